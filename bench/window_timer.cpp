// window-timer: times a viewer's start-up and its page turns on an X display by what the display shows.
//
//   window-timer [--quiet MS] [--settle MS] [--turns N] [--open-key KEYS] [--turn-key KEYS]
//                [--turn-command COMMAND] [--trace] -- PROGRAM ARG...
//
// It watches the whole screen through DAMAGE on the root window (every drawing into any window lands
// there when nothing composites) and the top-level windows through SubstructureNotify, then runs
// PROGRAM in its own process group. Printed, in milliseconds:
//   map T    from the fork that runs PROGRAM to the first map of a top-level window that is not
//            override-redirect;
//   drawn T  from that fork to the last drawing before the screen stays unchanged for --quiet ms
//            (default 300);
//   turn T   for each of --turns page turns: from the moment the --turn-key press is sent through XTEST
//            to the last drawing before the screen is quiet again. --open-key, sent first and waited
//            out untimed, opens a menu that the turn key then chooses from.
// --turn-command times, instead of a key, what a shell command starts (a file the program watches,
// replaced): from the command's end to the last drawing.
// KEYS is a chord like "n" or "alt+p"; --turn-key may list several, "n,p", taken in turn. After start-up
// the screen must stay unchanged for --settle ms more (default 1000), and every turn must change what
// the screen shows (a hash of the whole screen): otherwise the run fails rather than print a figure
// that measured the wrong thing. --trace writes every event with its time to standard error. The
// program's process group is ended with SIGTERM (SIGKILL after two seconds) when the run is over.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "window-timer: %s\n", message.c_str());
  std::exit(1);
}

struct Options {
  int quiet_ms = 300;
  int settle_ms = 1000;
  int turns = 0;
  std::string open_key;
  std::string turn_key;
  std::string turn_command;
  bool trace = false;
  std::vector<char*> command;
};

Options ReadOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) Fail(std::string(name) + " needs a value");
    return argv[++i];
  };
  auto number = [&](const char* name) {
    const std::string v = value(name);
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 0 || n > 1000000) Fail(std::string(name) + ": not a count: " + v);
    return static_cast<int>(n);
  };
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--quiet") {
      o.quiet_ms = number("--quiet");
    } else if (a == "--settle") {
      o.settle_ms = number("--settle");
    } else if (a == "--turns") {
      o.turns = number("--turns");
    } else if (a == "--open-key") {
      o.open_key = value("--open-key");
    } else if (a == "--turn-key") {
      o.turn_key = value("--turn-key");
    } else if (a == "--turn-command") {
      o.turn_command = value("--turn-command");
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--") {
      ++i;
      break;
    } else {
      Fail("unknown option " + std::string(a));
    }
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty()) Fail("no program to run (window-timer [options] -- PROGRAM ARG...)");
  if (o.turns > 0 && o.turn_key.empty() == o.turn_command.empty())
    Fail("--turns needs --turn-key or --turn-command");
  if (o.quiet_ms == 0) Fail("--quiet must be at least 1 ms");
  o.command.push_back(nullptr);
  return o;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* p) {
  return Reply<T>(p, &std::free);
}

class Display {
 public:
  Display() {
    int screen_number = 0;
    c_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c_)) Fail("cannot open the display $DISPLAY");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int n = 0; n < screen_number; ++n) xcb_screen_next(&it);
    screen_ = it.data;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!damage || !damage->present) Fail("the display has no DAMAGE extension");
    damage_event_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
    if (!xtest || !xtest->present) Fail("the display has no XTEST extension");
    // DAMAGE takes requests only after the version is agreed.
    Own(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));

    // Raw rectangles: an event for every drawing, so the last one is never folded into an earlier
    // report as it could be with the other levels.
    const xcb_damage_damage_t d = xcb_generate_id(c_);
    xcb_damage_create(c_, d, screen_->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    // The pointer rests over the middle of the screen: keys go there, and no tooltip or hover comes.
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0,
                     static_cast<int16_t>(screen_->width_in_pixels / 2),
                     static_cast<int16_t>(screen_->height_in_pixels / 2));
    Sync();
    ReadKeyboardMapping();
  }
  ~Display() { xcb_disconnect(c_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // A round trip: every request sent so far has been carried out.
  void Sync() { Own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // The next event, waited for until `deadline`; null at the deadline.
  Reply<xcb_generic_event_t> Next(Clock::time_point deadline) {
    for (;;) {
      if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if (trace_) Trace(*e);
        return Own(e);
      }
      if (xcb_connection_has_error(c_)) Fail("the display connection broke");
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Own<xcb_generic_event_t>(nullptr);
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (r < 0 && errno != EINTR) Fail(std::string("poll: ") + std::strerror(errno));
    }
  }

  // With tracing, every event goes to standard error with its time from `origin`.
  void SetTrace(Clock::time_point origin) {
    trace_ = true;
    origin_ = origin;
  }

  bool IsDamage(const xcb_generic_event_t& e) const { return (e.response_type & 0x7f) == damage_event_; }

  // Presses the chord (modifiers first, in order) and releases it in reverse; flushed at once.
  void SendChord(const std::string& chord) {
    std::vector<xcb_keycode_t> codes;
    size_t start = 0;
    for (;;) {
      const size_t plus = chord.find('+', start);
      const std::string part =
          chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      codes.push_back(KeyCode(part));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    for (xcb_keycode_t k : codes)
      xcb_test_fake_input(c_, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto k = codes.rbegin(); k != codes.rend(); ++k)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, *k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

  void Focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    Sync();
  }

  // FNV-1a of the whole screen's pixels.
  uint64_t ScreenHash() {
    auto image =
        Own(xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                                              screen_->width_in_pixels, screen_->height_in_pixels, ~0u),
                                nullptr));
    if (!image) Fail("cannot read the screen's image");
    const uint8_t* p = xcb_get_image_data(image.get());
    const int n = xcb_get_image_data_length(image.get());
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  }

 private:
  void Trace(const xcb_generic_event_t& e) const {
    const double t = Ms(Clock::now() - origin_);
    if (IsDamage(e)) {
      const auto& a = reinterpret_cast<const xcb_damage_notify_event_t&>(e).area;
      std::fprintf(stderr, "%10.2f damage %dx%d+%d+%d\n", t, a.width, a.height, a.x, a.y);
    } else {
      std::fprintf(stderr, "%10.2f event %d\n", t, e.response_type & 0x7f);
    }
  }

  xcb_keycode_t KeyCode(const std::string& name) {
    uint32_t sym;
    if (name == "alt") {
      sym = 0xffe9;  // Alt_L
    } else if (name == "ctrl") {
      sym = 0xffe3;  // Control_L
    } else if (name == "shift") {
      sym = 0xffe1;  // Shift_L
    } else if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
      sym = static_cast<uint8_t>(name[0]);  // Latin-1 keysyms are the characters
    } else if (name == "space") {
      sym = 0x20;
    } else if (name == "minus") {
      sym = 0x2d;
    } else if (name == "equal") {
      sym = 0x3d;
    } else if (name == "0") {
      sym = 0x30;
    } else if (name == "Next") {
      sym = 0xff56;
    } else if (name == "Down") {
      sym = 0xff54;
    } else if (name == "Up") {
      sym = 0xff52;
    } else {
      Fail("unknown key " + name);
    }
    for (size_t i = 0; i < keysyms_.size(); ++i) {
      if (keysyms_[i] == sym) return static_cast<xcb_keycode_t>(min_keycode_ + i / per_keycode_);
    }
    Fail("no key of the keyboard gives " + name);
  }

  void ReadKeyboardMapping() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_keycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map = Own(xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
    if (!map) Fail("cannot read the keyboard mapping");
    per_keycode_ = map->keysyms_per_keycode ? map->keysyms_per_keycode : 1;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
  }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  uint8_t damage_event_ = 0;
  xcb_keycode_t min_keycode_ = 0;
  size_t per_keycode_ = 1;
  std::vector<xcb_keysym_t> keysyms_;
  bool trace_ = false;
  Clock::time_point origin_;
};

// The program's process group, ended when the timer itself is stopped by a signal.
volatile sig_atomic_t g_group = 0;

void EndGroup(int sig) {
  if (g_group > 0) kill(-g_group, SIGTERM);
  signal(sig, SIG_DFL);
  raise(sig);
}

class Program {
 public:
  explicit Program(std::vector<char*>& command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      setpgid(0, 0);
      close(fds[0]);
      execvp(command[0], command.data());
      const int e = errno;
      (void)!write(fds[1], &e, sizeof e);
      _exit(127);
    }
    setpgid(pid_, pid_);
    g_group = pid_;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, EndGroup);
    close(fds[1]);
    int e = 0;
    if (read(fds[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e))
      Fail(std::string("cannot run ") + command[0] + ": " + std::strerror(e));
    close(fds[0]);
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        kill(-pid_, SIGKILL);  // anything it started and left
        return;
      }
      usleep(10000);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Clock::time_point Started() const { return started_; }

  void CheckRunning() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      Fail("the program ended (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
           ") before the run was over");
    }
  }

 private:
  pid_t pid_ = 0;
  Clock::time_point started_;
};

// Reads events until the screen has been unchanged for `quiet` after at least one drawing that came
// after `since`; gives the time of the last drawing. `map`, if given, receives the first map of a
// top-level window (and its id) and the wait for drawings starts only after it.
struct Drawn {
  Clock::time_point last;
  int drawings = 0;
};

std::optional<Drawn> WaitForQuiet(Display& d, Program& p, std::chrono::milliseconds quiet,
                                  Clock::duration limit, Clock::time_point* map = nullptr,
                                  xcb_window_t* window = nullptr) {
  const Clock::time_point give_up = Clock::now() + limit;
  bool mapped = map == nullptr;
  Drawn drawn;
  for (;;) {
    const Clock::time_point deadline = drawn.drawings ? std::min(give_up, drawn.last + quiet) : give_up;
    // A program that ended is noticed within a tenth of a second, not at the deadline.
    auto e = d.Next(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    const Clock::time_point now = Clock::now();
    p.CheckRunning();
    if (!e) {
      if (drawn.drawings && now >= drawn.last + quiet) return drawn;
      if (now >= give_up) return std::nullopt;
      continue;
    }
    const uint8_t type = e->response_type & 0x7f;
    if (type == 0) {
      const auto* err = reinterpret_cast<const xcb_generic_error_t*>(e.get());
      Fail("X error " + std::to_string(err->error_code) + " on request " + std::to_string(err->major_code));
    }
    if (!mapped && type == XCB_MAP_NOTIFY) {
      const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(e.get());
      if (!m->override_redirect) {
        mapped = true;
        *map = now;
        if (window) *window = m->window;
      }
    } else if (mapped && d.IsDamage(*e)) {
      drawn.last = now;
      ++drawn.drawings;
    }
  }
}

// The drawings within `span`: none when the screen stays as it is.
int CountDrawings(Display& d, Program& p, Clock::duration span) {
  const Clock::time_point until = Clock::now() + span;
  int n = 0;
  while (auto e = d.Next(until)) {
    p.CheckRunning();
    n += d.IsDamage(*e);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ReadOptions(argc, argv);
  const std::chrono::milliseconds quiet(o.quiet_ms);
  Display d;
  // Whatever the warp or an earlier client drew is over before the program starts.
  {
    Clock::time_point until = Clock::now() + quiet;
    while (d.Next(until)) until = Clock::now() + quiet;
  }
  Program p(o.command);
  if (o.trace) {
    d.SetTrace(p.Started());
    std::fprintf(stderr, "fork at %.3f ms of CLOCK_MONOTONIC\n", Ms(p.Started().time_since_epoch()));
  }
  Clock::time_point map;
  xcb_window_t window = XCB_NONE;
  const auto first = WaitForQuiet(d, p, quiet, std::chrono::seconds(60), &map, &window);
  if (!first) Fail("no top-level window was mapped and drawn within 60 seconds");
  std::printf("map %.1f\ndrawn %.1f\n", Ms(map - p.Started()), Ms(first->last - p.Started()));
  std::fflush(stdout);

  // The first page has to stay as it is: a drawing later than the quiet period means that the
  // program was still at work and the figure above ended too early.
  if (o.settle_ms > 0) {
    if (const int late = CountDrawings(d, p, std::chrono::milliseconds(o.settle_ms))) {
      Fail("the screen changed " + std::to_string(late) + " times within " + std::to_string(o.settle_ms) +
           " ms after it had been quiet for " + std::to_string(o.quiet_ms) + " ms; raise --quiet");
    }
  }
  if (o.turns == 0) return 0;

  d.Focus(window);
  // The first fake key makes the server send MappingNotify for the XTEST keyboard, which some
  // programs answer by reading the keymap again: that happens here, untimed.
  d.SendChord("shift");
  WaitForQuiet(d, p, quiet, quiet * 4);  // a repaint for the focus, if any
  std::vector<std::string> keys;
  for (size_t start = 0; o.turn_command.empty();) {
    const size_t comma = o.turn_key.find(',', start);
    keys.push_back(o.turn_key.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  uint64_t before = d.ScreenHash();
  for (int turn = 1; turn <= o.turns; ++turn) {
    const std::string& key = o.turn_command.empty() ? keys[(turn - 1) % keys.size()] : o.turn_command;
    if (!o.open_key.empty()) {
      d.SendChord(o.open_key);
      if (!WaitForQuiet(d, p, quiet, std::chrono::seconds(10)))
        Fail("nothing was drawn after " + o.open_key + " (turn " + std::to_string(turn) + ")");
    }
    if (!o.turn_command.empty() && std::system(key.c_str()) != 0) Fail("the command failed: " + key);
    const Clock::time_point sent = Clock::now();
    if (o.trace) std::fprintf(stderr, "%10.2f sent %s\n", Ms(sent - p.Started()), key.c_str());
    if (o.turn_command.empty()) d.SendChord(key);
    const auto done = WaitForQuiet(d, p, quiet, std::chrono::seconds(10));
    if (!done) Fail("nothing was drawn after " + key + " (turn " + std::to_string(turn) + ")");
    const uint64_t after = d.ScreenHash();
    if (after == before) Fail("turn " + std::to_string(turn) + " left the screen as it was");
    before = after;
    std::printf("turn %.2f\n", Ms(done->last - sent));
    std::fflush(stdout);
  }
  return 0;
}
