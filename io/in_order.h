// Work on the pieces of a file on several threads, each piece's result handed on in the file's order on
// the calling thread: the way the rewriting programs keep their writes going while the pieces after the
// one being written are being made.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace io {

// Waits until ready() gives true, which another thread brings about by storing a new value in `a`
// before it calls a.notify_*() (a notification without a new value does not wake the waiter): spinning
// a little first, since a thread put to sleep takes long to wake (most of all on a virtual machine), and
// the wait is mostly short.
template <class Ready>
void AwaitChange(std::atomic<size_t>& a, Ready ready) {
  for (int spin = 0; spin < 1000; ++spin) {
    if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (size_t v = a.load(std::memory_order_acquire); !ready(); v = a.load(std::memory_order_acquire)) {
    a.wait(v, std::memory_order_acquire);
  }
}

// Runs make(i, slot) for every i from 0 to n - 1 on `jobs` threads, and take(i, slot) for each i in
// order on the calling thread once make(i, slot) is done. `slot` is i % window: a piece's result lives
// in slot `slot` from its make until its take, so at most `window` pieces are made ahead of the last one
// taken and each slot's buffers can be used again. The threads claim the pieces in order and nothing is
// handed from the calling thread to them: the calling thread only waits for the next piece and takes
// it. take giving false stops the run (the pieces not yet begun are never made) and gives false.
template <class Make, class Take>
bool InOrder(unsigned jobs, size_t n, size_t window, Make make, Take take) {
  constexpr size_t kStop = std::numeric_limits<size_t>::max();
  window = std::max<size_t>(window, 1);
  std::atomic<size_t> next{0};
  // Per slot: turn, the piece that may be made there now (kStop once the run stops), and made, i + 1
  // once piece i is made there. Only the threads whose pieces share the slot wait for its turn, and
  // only the calling thread for its made, so a hand-over wakes one thread, seldom two.
  std::unique_ptr<std::atomic<size_t>[]> turn(new std::atomic<size_t>[window]);
  std::unique_ptr<std::atomic<size_t>[]> made(new std::atomic<size_t>[window]);
  for (size_t s = 0; s < window; ++s) {
    turn[s].store(s, std::memory_order_relaxed);
    made[s].store(0, std::memory_order_relaxed);
  }

  auto worker = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      std::atomic<size_t>& t = turn[i % window];
      AwaitChange(t, [&] {
        const size_t v = t.load(std::memory_order_acquire);
        return v == i || v == kStop;
      });
      if (t.load(std::memory_order_acquire) == kStop) return;
      make(i, i % window);
      made[i % window].store(i + 1, std::memory_order_release);
      made[i % window].notify_one();
    }
  };
  // The calling thread starts one thread, which starts the others: the calling thread goes on to wait
  // for the first piece at once, rather than after every start, each of which waits its turn for the
  // process's memory map (measured: a millisecond or more while other threads load memory).
  const size_t count = std::min<size_t>(std::max(jobs, 1u), n);
  std::vector<std::thread> threads;
  std::thread starter([&] {
    threads.reserve(count > 0 ? count - 1 : 0);
    for (size_t t = 1; t < count; ++t) threads.emplace_back(worker);
    worker();
  });
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    std::atomic<size_t>& m = made[i % window];
    AwaitChange(m, [&] { return m.load(std::memory_order_acquire) == i + 1; });
    ok = take(i, i % window);
    if (ok) {
      // More than one thread may wait for one slot (pieces i + window and i + 2 * window, with more
      // threads than slots): all are woken, and the one whose turn it is goes on.
      turn[i % window].store(i + window, std::memory_order_release);
      turn[i % window].notify_all();
    }
  }
  if (!ok) {
    for (size_t s = 0; s < window; ++s) {
      turn[s].store(kStop, std::memory_order_release);
      turn[s].notify_all();
    }
  }
  starter.join();
  for (std::thread& t : threads) t.join();
  return ok;
}

}  // namespace io
