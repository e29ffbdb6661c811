/*
 * Serves image buffers from a small pool. Image takes a spare block or allocates one, and Qt calls
 * GiveBack to return it with the last copy; the mutex guards the spares on both paths.
 */
#include "viewer/shell/page_memory.h"

#include <algorithm>
#include <cstdlib>

namespace shell {

PageMemory::~PageMemory() {
  for (const Block& b : spare_) std::free(b.data);
}

QImage PageMemory::Image(QSize size) {
  const int stride = size.width() * 4;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(size.height());
  Block block;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The smallest that fits: the larger ones stay for larger pages.
    auto fit = spare_.end();
    // With spares of 4 MB and 9 MB, a request for 3 MB takes the 4 and one for 5 MB takes the 9.
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (it->bytes >= bytes && (fit == spare_.end() || it->bytes < fit->bytes)) fit = it;
    }
    if (fit != spare_.end()) {
      block = *fit;
      spare_.erase(fit);
    }
  }
  if (block.data == nullptr) block = {static_cast<uchar*>(std::malloc(bytes)), bytes};
  if (block.data == nullptr) return QImage(size, QImage::Format_RGB32);
  auto* lease = new Lease{shared_from_this(), block};
  return QImage(block.data, size.width(), size.height(), stride, QImage::Format_RGB32, &GiveBack, lease);
}

void PageMemory::GiveBack(void* info) {
  // Declared before the lock, hence destroyed after it: the lease may hold the last reference to
  // the pool, whose mutex must be unlocked before it goes.
  std::unique_ptr<Lease> lease(static_cast<Lease*>(info));
  PageMemory& m = *lease->memory;
  const std::lock_guard<std::mutex> lock(m.mutex_);
  m.spare_.push_back(lease->block);
  if (m.spare_.size() > kKept) {
    auto smallest = std::min_element(m.spare_.begin(), m.spare_.end(),
                                     [](const Block& a, const Block& b) { return a.bytes < b.bytes; });
    std::free(smallest->data);
    m.spare_.erase(smallest);
  }
}

}  // namespace shell
