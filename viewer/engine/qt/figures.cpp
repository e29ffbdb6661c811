/*
 * Turns a figure file into an image of exactly the requested pixel size, through one cache shared
 * by all threads. The file's size and modification time go into the cache key, so a changed file
 * is loaded anew. On a miss the file's first bytes choose the route: PostScript goes to a
 * Ghostscript child process that returns a PNG, anything else to Qt's image readers. A failed load
 * is a null image with its reason, and is cached like a success.
 */
#include "viewer/engine/qt/figures.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <list>
#include <mutex>
#include <tuple>

namespace engine::qt {
namespace {

// Two requests share an image only when every field is equal; another pixel size or bounding box
// makes another entry.
struct Key {
  std::string path;
  int64_t size = 0, modified_ns = 0;
  int width = 0, height = 0;
  double llx = 0, lly = 0, urx = 0, ury = 0;
  bool operator==(const Key&) const = default;
};

struct Entry {
  Key key;
  QImage image;
  std::string why;
};

// The images kept stay below this many bytes together; the least recently used go first.
constexpr qsizetype kCacheBytes = qsizetype{256} << 20;

std::mutex cache_lock;
std::list<Entry> cache;  // most recently used first

bool IsPostScript(const QByteArray& head) {
  if (head.startsWith("%!")) return true;
  // The binary header of a DOS EPS file, which Ghostscript reads itself.
  return head.size() >= 4 && static_cast<uint8_t>(head[0]) == 0xC5 && static_cast<uint8_t>(head[1]) == 0xD0 &&
         static_cast<uint8_t>(head[2]) == 0xD3 && static_cast<uint8_t>(head[3]) == 0xC6;
}

QString Number(double v) { return QString::number(v, 'f', 4); }

// Ghostscript draws the EPS at the resolution that makes its box the figure's size, moved so the box's
// lower-left corner is the image's; the file's own showpage is taken away so one page comes out.
QImage RunGhostscript(const FigureDraw& f, std::string& why) {
  const double bw = f.urx - f.llx, bh = f.ury - f.lly;
  // Written as a negation so that a NaN corner is refused too; the divisions below need both sides
  // positive.
  if (!(bw > 0 && bh > 0)) {
    why = "its bounding box is empty";
    return {};
  }
  // A box of 144 x 72 points on 600 x 300 pixels gives 600 * 72 / 144 = 300 and 300 * 72 / 72 =
  // 300 dpi; the two differ when the figure is stretched.
  const double xres = f.width * 72.0 / bw, yres = f.height * 72.0 / bh;
  // The PNG comes back on standard output, so whatever the PostScript prints is sent to standard
  // error, where it cannot mix with the image.
  QStringList args{"-q",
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
  QProcess gs;
  // Runs in the child before gs starts, so the memory limit binds Ghostscript and not the viewer.
  gs.setChildProcessModifier([] {
    const rlimit limit{static_cast<rlim_t>(kGhostscriptBytes), static_cast<rlim_t>(kGhostscriptBytes)};
    setrlimit(RLIMIT_AS, &limit);
  });
  gs.start("gs", args);
  if (!gs.waitForStarted()) {
    why = "Ghostscript (gs) could not be started";
    return {};
  }
  gs.closeWriteChannel();
  if (!gs.waitForFinished(kGhostscriptMilliseconds)) {
    gs.kill();
    gs.waitForFinished();
    why = "Ghostscript took longer than " + std::to_string(kGhostscriptMilliseconds / 1000) + " s";
    return {};
  }
  const QByteArray png = gs.readAllStandardOutput();
  QImage image;
  if (gs.exitStatus() != QProcess::NormalExit || gs.exitCode() != 0 || !image.loadFromData(png, "PNG")) {
    QByteArray err = gs.readAllStandardError().trimmed();
    const qsizetype nl = err.indexOf('\n');
    if (nl >= 0) err.truncate(nl);
    why = "Ghostscript failed" + (err.isEmpty() ? std::string() : ": " + err.toStdString());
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

}  // namespace

QImage LoadFigure(const FigureDraw& f, std::string& why) {
  // The product is taken in double because two large ints could overflow; 10000 x 10000 is the
  // largest square let through.
  if (f.width <= 0 || f.height <= 0 || static_cast<double>(f.width) * f.height > 1e8) {
    why = "its size is out of range";
    return {};
  }
  struct stat st {};
  if (::stat(f.path.c_str(), &st) != 0) {
    why = "not found";
    return {};
  }
  const Key key{f.path,  st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                f.width, f.height,   f.llx,
                f.lly,   f.urx,      f.ury};
  {
    const std::lock_guard<std::mutex> hold(cache_lock);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->key == key) {
        cache.splice(cache.begin(), cache, it);
        why = it->why;
        return it->image;
      }
    }
  }
  // Loaded without the lock, so a slow Ghostscript run does not hold up other threads' figures;
  // two threads missing the same key may both load it.
  QImage image = Load(f, why);
  const std::lock_guard<std::mutex> hold(cache_lock);
  cache.push_front(Entry{key, image, why});
  qsizetype total = 0;
  for (auto it = cache.begin(); it != cache.end();) {
    total += it->image.sizeInBytes();
    // The newest entry stays even when it alone exceeds the limit: 1e8 pixels of 4 bytes are 400
    // MB against 256 MiB.
    if (total > kCacheBytes && it != cache.begin()) {
      total -= it->image.sizeInBytes();
      it = cache.erase(it);
    } else {
      ++it;
    }
  }
  return image;
}

}  // namespace engine::qt
