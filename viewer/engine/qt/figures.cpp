#include "viewer/engine/qt/figures.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "viewer/engine/postscript.h"

namespace engine::qt {
namespace {

// A result kept: an image, or why there is none; `pending` while Ghostscript works on it off the
// thread that asked.
struct Entry {
  std::string key;
  QImage image;
  std::string why;
  bool pending = false;
};

// The images kept stay below this many bytes together; the least recently used go first.
constexpr qsizetype kCacheBytes = qsizetype{256} << 20;

// Made once and never destroyed: Ghostscript's work on the thread pool may still end while the program
// exits.
std::mutex& cache_lock = *new std::mutex;
std::condition_variable& cache_changed = *new std::condition_variable;
std::list<Entry>& cache = *new std::list<Entry>;  // most recently used first

struct Listener {
  QObject* context = nullptr;
  std::function<void()> done;
};
std::mutex& listeners_lock = *new std::mutex;
std::vector<Listener>& listeners = *new std::vector<Listener>;

void Store(const std::string& key, const QImage& image, const std::string& why) {
  {
    const std::lock_guard<std::mutex> hold(cache_lock);
    auto it = std::find_if(cache.begin(), cache.end(), [&](const Entry& e) { return e.key == key; });
    if (it == cache.end()) {
      cache.push_front(Entry{key, image, why});
    } else {
      it->image = image;
      it->why = why;
      it->pending = false;
      cache.splice(cache.begin(), cache, it);
    }
    qsizetype total = 0;
    for (it = cache.begin(); it != cache.end();) {
      total += it->image.sizeInBytes();
      if (total > kCacheBytes && it != cache.begin() && !it->pending) {
        total -= it->image.sizeInBytes();
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
    // Under the lock: a waiter that takes the result finds this call done.
    cache_changed.notify_all();
  }
}

// Every listener told, on its own thread.
void Notify() {
  const std::lock_guard<std::mutex> hold(listeners_lock);
  for (const Listener& l : listeners) QMetaObject::invokeMethod(l.context, l.done, Qt::QueuedConnection);
}

// The result of `key`, made by `make` when it is not kept. With `later`, a result not kept is made on
// the thread pool: the call gives a null image and sets *later.
QImage Cached(const std::string& key, std::function<QImage(std::string&)> make, std::string& why,
              bool* later) {
  {
    std::unique_lock<std::mutex> hold(cache_lock);
    for (;;) {
      auto it = std::find_if(cache.begin(), cache.end(), [&](const Entry& e) { return e.key == key; });
      if (it == cache.end()) break;
      if (it->pending) {
        if (later) {
          *later = true;
          return {};
        }
        // Another caller's work on the same result: waited for rather than done twice.
        cache_changed.wait(hold);
        continue;
      }
      cache.splice(cache.begin(), cache, it);
      why = it->why;
      return it->image;
    }
    // Being made from now on: another thread that asks for it waits instead of making it too.
    Entry e;
    e.key = key;
    e.pending = true;
    cache.push_front(std::move(e));
  }
  if (later) {
    *later = true;
    QThreadPool::globalInstance()->start([key, make = std::move(make)] {
      std::string w;
      const QImage image = make(w);
      Store(key, image, w);
      Notify();
    });
    return {};
  }
  QImage image = make(why);
  Store(key, image, why);
  return image;
}

bool IsPostScript(const QByteArray& head) {
  if (head.startsWith("%!")) return true;
  // The binary header of a DOS EPS file, which Ghostscript reads itself.
  return head.size() >= 4 && static_cast<uint8_t>(head[0]) == 0xC5 && static_cast<uint8_t>(head[1]) == 0xD0 &&
         static_cast<uint8_t>(head[2]) == 0xD3 && static_cast<uint8_t>(head[3]) == 0xC6;
}

QString Number(double v) { return QString::number(v, 'f', 4); }

// Ghostscript with `args`, `input` on its standard input, bounded in time and memory; false with the
// reason in `why`. Started by posix_spawn, which does not copy the process as fork does: the pages'
// threads go on with their memory while it starts.
bool RunGs(const QStringList& args, const QByteArray& input, QByteArray& out, QByteArray& err,
           std::string& why) {
  // Qt's own processes take SIGPIPE the same way: a Ghostscript that ends before reading all of its
  // input is a failure said below, not the end of this program.
  static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipe_ignored;
  int in[2] = {-1, -1}, outp[2] = {-1, -1}, errp[2] = {-1, -1};
  const auto close_all = [&] {
    for (int* p : {in, outp, errp})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) {
          ::close(p[i]);
          p[i] = -1;
        }
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(outp, O_CLOEXEC) != 0 || ::pipe2(errp, O_CLOEXEC) != 0) {
    close_all();
    why = "Ghostscript (gs) could not be started: " + std::string(std::strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outp[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errp[1], 2);
  std::vector<std::string> words{"gs"};
  for (const QString& a : args) words.push_back(a.toLocal8Bit().toStdString());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close_all();
    why = "Ghostscript (gs) could not be started: " + std::string(std::strerror(spawned));
    return false;
  }
  // Its memory bounded before it has read a byte of the page.
  const rlimit limit{static_cast<rlim_t>(kGhostscriptBytes), static_cast<rlim_t>(kGhostscriptBytes)};
  ::prlimit(pid, RLIMIT_AS, &limit, nullptr);
  ::close(in[0]);
  ::close(outp[1]);
  ::close(errp[1]);
  in[0] = outp[1] = errp[1] = -1;
  for (int fd : {in[1], outp[0], errp[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (input.isEmpty()) {
    ::close(in[1]);
    in[1] = -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kGhostscriptMilliseconds);
  qsizetype written = 0;
  bool timed_out = false;
  char buffer[1 << 16];
  while (outp[0] >= 0 || errp[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (outp[0] >= 0) fds[n++] = {outp[0], POLLIN, 0};
    if (errp[0] >= 0) fds[n++] = {errp[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w =
            ::write(in[1], input.constData() + written, static_cast<size_t>(input.size() - written));
        if (w > 0) written += w;
        if ((w < 0 && errno != EAGAIN) || written == input.size()) {
          ::close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      int& fd = fds[i].fd == outp[0] ? outp[0] : errp[0];
      QByteArray& to = fds[i].fd == outp[0] ? out : err;
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        to.append(buffer, r);
      } else if (r == 0 || errno != EAGAIN) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  close_all();
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    why = "Ghostscript took longer than " + std::to_string(kGhostscriptMilliseconds / 1000) + " s";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Ghostscript's own error line, else its first line.
    QByteArray first = err.trimmed();
    const qsizetype error = first.indexOf("Error: ");
    if (error >= 0) first = first.mid(error);
    const qsizetype nl = first.indexOf('\n');
    if (nl >= 0) first.truncate(nl);
    why = "Ghostscript failed" + (first.isEmpty() ? std::string() : ": " + first.toStdString());
    return false;
  }
  return true;
}

// Ghostscript draws the EPS at the resolution that makes its box the figure's size, moved so the box's
// lower-left corner is the image's; the file's own showpage is taken away so one page comes out.
QImage RunGhostscript(const FigureDraw& f, std::string& why) {
  const double bw = f.urx - f.llx, bh = f.ury - f.lly;
  if (!(bw > 0 && bh > 0)) {
    why = "its bounding box is empty";
    return {};
  }
  const double xres = f.width * 72.0 / bw, yres = f.height * 72.0 / bh;
  const QStringList args{"-q",
                         "-dSAFER",
                         "-dBATCH",
                         "-dNOPAUSE",
                         "-dNOPROMPT",
                         "-sstdout=%stderr",
                         "-sDEVICE=pngalpha",
                         "-dTextAlphaBits=4",
                         "-dGraphicsAlphaBits=4",
                         "-r" + Number(xres) + "x" + Number(yres),
                         "-g" + QString::number(f.width) + "x" + QString::number(f.height),
                         "-sOutputFile=-",
                         "-c",
                         "/showpage {} def " + Number(-f.llx) + " " + Number(-f.lly) + " translate",
                         "-f",
                         QString::fromStdString(f.path),
                         "-c",
                         "systemdict /showpage get exec"};
  QByteArray png, err;
  if (!RunGs(args, {}, png, err, why)) return {};
  QImage image;
  if (!image.loadFromData(png, "PNG")) {
    why = "Ghostscript gave no picture";
    return {};
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Load(const FigureDraw& f, std::string& why) {
  QFile file(QString::fromStdString(f.path));
  if (!file.open(QIODevice::ReadOnly)) {
    why = "cannot be opened";
    return {};
  }
  const QByteArray head = file.read(4);
  file.close();
  if (IsPostScript(head)) return RunGhostscript(f, why);
  QImageReader reader(QString::fromStdString(f.path));
  // Applies the orientation stored in the file before the scaling below, so width and height refer
  // to the upright picture.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) {
    why = "not an image Qt reads (" + reader.errorString().toStdString() + ")";
    return {};
  }
  return image.scaled(f.width, f.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The part of a page of Ghostscript's pcx24b device (a 128-byte header, then each row's red, green and
// blue bytes run-length coded) that is not the paper, as an image whose offset() is its place on the
// page (a pixel of paper for a page that is all paper); a null image when the page is not such a picture
// of that size. Rows are decoded one at a time, so a page costs a row of memory besides the part. The
// page starts at `from`; `next` receives where the page after it would start.
QImage PaintedPart(const QByteArray& pcx, size_t from, int width, int height, Rgb paper, size_t& next) {
  if (from > static_cast<size_t>(pcx.size())) return {};
  const auto* const data = reinterpret_cast<const uint8_t*>(pcx.constData()) + from;
  const size_t size = static_cast<size_t>(pcx.size()) - from;
  const auto word = [&](size_t at) { return static_cast<int>(data[at] | data[at + 1] << 8); };
  if (size < 128 || data[0] != 0x0A || data[2] != 1 || data[3] != 8 || data[65] != 3) return {};
  const int line = word(66);
  if (word(8) - word(4) + 1 != width || word(10) - word(6) + 1 != height || line < width) return {};
  std::vector<uint8_t> row(static_cast<size_t>(line) * 3);
  // Decodes the row starting at `at` into `row`; gives where the next one starts, 0 when cut short.
  const auto decode = [&](size_t at) -> size_t {
    size_t n = 0;
    while (n < row.size()) {
      if (at >= size) return 0;
      uint8_t b = data[at++];
      size_t count = 1;
      if ((b & 0xC0) == 0xC0) {
        count = b & 0x3F;
        if (at >= size) return 0;
        b = data[at++];
      }
      count = std::min(count, row.size() - n);
      std::memset(row.data() + n, b, count);
      n += count;
    }
    return at;
  };
  const size_t plane = static_cast<size_t>(line);
  const auto painted = [&](int x) {
    const size_t i = static_cast<size_t>(x);
    return row[i] != paper.r || row[plane + i] != paper.g || row[2 * plane + i] != paper.b;
  };
  std::vector<size_t> starts(static_cast<size_t>(height));
  int left = width, right = -1, top = height, bottom = -1;
  size_t at = 128;
  for (int y = 0; y < height; ++y) {
    starts[static_cast<size_t>(y)] = at;
    at = decode(at);
    if (at == 0) return {};
    int first = 0;
    while (first < width && !painted(first)) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (!painted(last)) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  next = from + at;
  if (right < 0) {
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(QColor(paper.r, paper.g, paper.b));
    return one;
  }
  // In the pages' own format: drawn by a copy, not a conversion.
  QImage part(right - left + 1, bottom - top + 1, QImage::Format_RGB32);
  for (int y = 0; y < part.height(); ++y) {
    decode(starts[static_cast<size_t>(top + y)]);
    auto* out = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      const size_t i = static_cast<size_t>(left + x);
      out[x] = qRgb(row[i], row[plane + i], row[2 * plane + i]);
    }
  }
  part.setOffset(QPoint(left, top));
  return part;
}

// The names of the errors Ghostscript said for the parts that failed, each once, as a reason.
std::string ErrorNames(const std::vector<QByteArray>& lines) {
  std::vector<std::string> errors;
  for (const QByteArray& line : lines) {
    const qsizetype at = line.indexOf(kPostScriptErrorMark);
    if (at < 0) continue;
    std::string name =
        line.mid(at + static_cast<qsizetype>(std::strlen(kPostScriptErrorMark))).trimmed().toStdString();
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    if (std::find(errors.begin(), errors.end(), name) == errors.end()) errors.push_back(name);
  }
  if (errors.empty()) return {};
  std::string why = errors.size() > 1 ? "Ghostscript's errors " : "Ghostscript's error ";
  for (size_t i = 0; i < errors.size(); ++i) why += (i ? ", " : "") + errors[i];
  return why;
}

// What Ghostscript prints before each page's program of a run of several.
constexpr char kPageMark[] = "lumora-postscript-page: ";

// Pages' PostScript drawn by one Ghostscript, opaque, the paper painted by each program itself, and of
// each the part that is not its paper; the names of the errors of the parts that failed in its `why`.
// Every page has the first one's size and resolution. Each program runs inside a save and restore of its
// own, so none sees what the one before it defined. False with the reason in `why` when Ghostscript
// failed as a whole (a page's program that broke out of its parts ends the run).
bool RunPostScriptPages(const std::vector<PostScriptDraw>& pages, std::vector<QImage>& images,
                        std::vector<std::string>& whys, std::string& why) {
  const PostScriptDraw& p = pages.front();
  QStringList args{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dFIXEDMEDIA", "-sstdout=%stderr"};
  // DeviceRGB as it is, as dvips' colours mean it, without ICC conversions.
  args << "-dUseFastColor";
  // Run-length coded rows: a page that is mostly paper comes through the pipe in a fraction of its size.
  args << "-sDEVICE=pcx24b";
  args << "-dTextAlphaBits=4"
       << "-dGraphicsAlphaBits=4";
  args << "-r" + Number(p.dpi) << "-g" + QString::number(p.width) + "x" + QString::number(p.height);
  args << "-sOutputFile=-"
       << "-";
  QByteArray input;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages.size() > 1) {
      input += "(" + QByteArray(kPageMark) + QByteArray::number(static_cast<qulonglong>(i)) +
               "\\n) print flush globaldict /lumora-save save put\n";
    }
    input += QByteArray::fromStdString(pages[i].program);
    if (pages.size() > 1) input += "\nclear cleardictstack globaldict /lumora-save get restore\n";
  }
  QByteArray pcx, err;
  if (!RunGs(args, input, pcx, err, why)) return false;
  // Ghostscript's messages by page.
  std::vector<std::vector<QByteArray>> said(pages.size());
  size_t page = 0;
  for (const QByteArray& line : err.split('\n')) {
    const qsizetype at = line.indexOf(kPageMark);
    if (at >= 0) {
      page = std::min(pages.size() - 1,
                      static_cast<size_t>(line.mid(at + qsizetype{sizeof kPageMark} - 1).toULongLong()));
      continue;
    }
    said[page].push_back(line);
  }
  images.assign(pages.size(), QImage());
  whys.assign(pages.size(), std::string());
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    size_t next = 0;
    images[i] = PaintedPart(pcx, at, p.width, p.height, pages[i].paper, next);
    if (images[i].isNull()) {
      why = "Ghostscript gave no picture";
      return false;
    }
    at = next;
    whys[i] = ErrorNames(said[i]);
  }
  return true;
}

QImage RunPostScript(const PostScriptDraw& p, std::string& why) {
  std::vector<QImage> images;
  std::vector<std::string> whys;
  if (!RunPostScriptPages({p}, images, whys, why)) return {};
  why = whys.front();
  return images.front();
}

std::string PostScriptKey(const PostScriptDraw& p) {
  // The program holds every place, the prologue with the headers' contents and the page's size.
  return "postscript\n" + std::to_string(std::hash<std::string>{}(p.program)) + " " +
         std::to_string(p.program.size()) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
         " " + Number(p.dpi).toStdString();
}

bool InRange(const PostScriptDraw& p) {
  return p.width > 0 && p.height > 0 && static_cast<double>(p.width) * p.height <= 2.5e8 && p.dpi > 0;
}

}  // namespace

QImage LoadFigure(const FigureDraw& f, std::string& why, bool* later) {
  if (f.width <= 0 || f.height <= 0 || static_cast<double>(f.width) * f.height > 1e8) {
    why = "its size is out of range";
    return {};
  }
  struct stat st {};
  if (::stat(f.path.c_str(), &st) != 0) {
    why = "not found";
    return {};
  }
  const std::string key =
      "figure\n" + f.path + "\n" + std::to_string(st.st_size) + " " + std::to_string(st.st_ino) + " " +
      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
      std::to_string(f.width) + "x" + std::to_string(f.height) + " " + Number(f.llx).toStdString() + " " +
      Number(f.lly).toStdString() + " " + Number(f.urx).toStdString() + " " + Number(f.ury).toStdString();
  // Only Ghostscript's work waits: an image file is read at once.
  QFile file(QString::fromStdString(f.path));
  const bool postscript = file.open(QIODevice::ReadOnly) && IsPostScript(file.read(4));
  file.close();
  return Cached(
      key, [f](std::string& w) { return Load(f, w); }, why, postscript ? later : nullptr);
}

QImage LoadPostScript(const PostScriptDraw& p, std::string& why, bool* later) {
  if (!InRange(p)) {
    why = "the page's size is out of range";
    return {};
  }
  return Cached(
      PostScriptKey(p), [p](std::string& w) { return RunPostScript(p, w); }, why, later);
}

void StartPostScript(std::vector<PostScriptDraw> pages) {
  // Those not kept nor being made, of the first page's size and resolution.
  std::vector<PostScriptDraw> run;
  std::vector<std::string> keys;
  {
    const std::lock_guard<std::mutex> hold(cache_lock);
    for (PostScriptDraw& p : pages) {
      if (!InRange(p) || p.width != pages.front().width || p.height != pages.front().height ||
          p.dpi != pages.front().dpi)
        continue;
      std::string key = PostScriptKey(p);
      if (std::any_of(cache.begin(), cache.end(), [&](const Entry& e) { return e.key == key; }) ||
          std::find(keys.begin(), keys.end(), key) != keys.end())
        continue;
      Entry e;
      e.key = key;
      e.pending = true;
      cache.push_front(std::move(e));
      keys.push_back(std::move(key));
      run.push_back(std::move(p));
    }
  }
  if (run.empty()) return;
  QThreadPool::globalInstance()->start([run = std::move(run), keys = std::move(keys)] {
    std::vector<QImage> images;
    std::vector<std::string> whys;
    std::string why;
    if (RunPostScriptPages(run, images, whys, why)) {
      for (size_t i = 0; i < run.size(); ++i) Store(keys[i], images[i], whys[i]);
    } else if (run.size() == 1) {
      Store(keys[0], {}, why);
    } else {
      // A page that broke the run: each page on its own, which says which.
      for (size_t i = 0; i < run.size(); ++i) {
        std::string w;
        const QImage image = RunPostScript(run[i], w);
        Store(keys[i], image, w);
      }
    }
    Notify();
  });
}

void WhenReady(QObject* context, std::function<void()> done) {
  {
    const std::lock_guard<std::mutex> hold(listeners_lock);
    listeners.push_back(Listener{context, std::move(done)});
  }
  QObject::connect(context, &QObject::destroyed, [context] {
    const std::lock_guard<std::mutex> hold(listeners_lock);
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [&](const Listener& l) { return l.context == context; }),
                    listeners.end());
  });
}

int PendingWork() {
  const std::lock_guard<std::mutex> hold(cache_lock);
  return static_cast<int>(
      std::count_if(cache.begin(), cache.end(), [](const Entry& e) { return e.pending; }));
}

}  // namespace engine::qt
