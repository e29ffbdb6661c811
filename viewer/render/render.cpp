#include "viewer/render/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "dvi/output_file.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/settings.h"
#include "viewer/render/png_writer.h"

namespace render {
namespace {

void Hex(std::ostream& out, std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out << digits[b >> 4] << digits[b & 15];
  }
}

// The most pixels a page may have. A page takes a byte a pixel, and the PNG writer's buffers of an 8-bit
// grey page (the rows with their filter bytes, and the compressed data) about as much again each: some
// 750 MB at this cap, so one page stays below 1 GB with the program's own needs.
constexpr double kMaxPagePixels = 2.5e8;

// The paper in pixels: trunc(dpi x paper size), as the viewer's paper edges.
bool PaperSize(double dpi, const dvi::ViewerSettings& s, int& w, int& h) {
  const double fw = std::trunc(dpi * s.paperwidth), fh = std::trunc(dpi * s.paperheight);
  // QImage keeps its size in int.
  if (!(fw >= 1 && fh >= 1 && fw <= 1 << 20 && fh <= 1 << 20 && fw * fh <= kMaxPagePixels)) return false;
  w = static_cast<int>(fw);
  h = static_cast<int>(fh);
  return true;
}

// Why a file does not open for reading, in the system's words.
std::string OpenFailure(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "cannot be read";
}

}  // namespace

void TracePrinter::Page(int number) { out_ << "page " << number << '\n'; }

void TracePrinter::Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) {
  out_ << "char " << fontn << ' ' << code << ' ' << x << ' ' << y << ' ' << h << ' ' << v << '\n';
}

void TracePrinter::Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) {
  out_ << "text ";
  Hex(out_, bytes);
  out_ << ' ' << x << ' ' << y << ' ' << h << ' ' << v << '\n';
}

void TracePrinter::Rule(int x, int y, int wpx, int hpx, int32_t h, int32_t v) {
  out_ << "rule " << x << ' ' << y << ' ' << wpx << ' ' << hpx << ' ' << h << ' ' << v << '\n';
}

bool CancelPrompt::AskReplacement(const std::string&, const std::string&, std::string& path) {
  last_path_ = path;
  return false;
}

int Render(const Options& o, std::ostream& out, std::ostream& err) {
  dvi::ViewerSettings settings;
  std::string message;
  const bool loaded = o.ini.empty() ? dvi::LoadViewerSettings(settings, message)
                                    : dvi::LoadViewerSettingsFrom(o.ini, settings, message);
  if (!loaded) {
    err << message << '\n';
    return 1;
  }
  if (o.dpi) settings.dpi = *o.dpi;  // fonts are loaded for it, as when printing

  std::string pattern = o.output.empty() ? DefaultOutputPattern(o.dvi) : o.output;
  bool has_page = false;
  if (!CheckOutputPattern(pattern, has_page, message)) {
    err << "lumora-render: " << message << '\n';
    return 1;
  }

  int width = 0, height = 0;
  if (!PaperSize(settings.dpi, settings, width, height)) {
    err << "lumora-render: a page of " << settings.paperwidth << " x " << settings.paperheight
        << " inches at " << settings.dpi << " dpi is too large for an image\n";
    return 1;
  }

  engine::Engine engine(settings);
  engine.dpi = settings.dpi;
  CancelPrompt prompt;
  TracePrinter trace(out);
  // TrueType-drawn fonts are measured on an image like the pages.
  QImage metrics_image(8, 8, QImage::Format_Grayscale8);
  QPainter metrics_painter(&metrics_image);
  engine::qt::QtDeviceContext metrics_dc(metrics_painter);
  engine.SetPrompt(&prompt);
  engine.SetMetricsContext(&metrics_dc);
  if (o.trace) engine.SetTrace(&trace);
  engine.SetPrintingActive(true);
  engine.SetCurrentFileName(o.dvi);

  if (engine.LoadDvi(o.dvi) != 1) {
    if (engine.errorst.empty()) {
      // The engine leaves the reason empty when the file itself does not open; say which and why.
      err << "lumora-render: can't open " << o.dvi << ": " << OpenFailure(o.dvi) << '\n';
      return 1;
    }
    err << engine.errorst;
    // The dialog would have shown the path under the message.
    if (!prompt.last_path().empty() && engine.errorst.find(prompt.last_path()) == std::string::npos) {
      if (!engine.errorst.empty() && engine.errorst.back() != ' ') err << ' ';
      err << prompt.last_path();
    }
    err << '\n';
    return 1;
  }

  int first = 1, last = engine.pagecount;
  if (o.page) {
    if (*o.page > engine.pagecount) {
      err << "lumora-render: " << o.dvi << " has " << engine.pagecount << " page"
          << (engine.pagecount == 1 ? "" : "s") << ", no page " << *o.page << '\n';
      return 1;
    }
    first = last = *o.page;
  }
  if (!has_page && last > first) {
    err << "lumora-render: the output pattern \"" << pattern << "\" needs %d to name " << (last - first + 1)
        << " pages\n";
    return 1;
  }
  // Writing a page over the document would destroy what is being drawn: every name is checked before
  // the first page is written.
  for (int n = first; n <= last; ++n) {
    const std::string name = OutputName(pattern, n);
    if (dvi::SameFile(name, o.dvi)) {
      err << "lumora-render: output file " << name << " is the DVI file " << o.dvi
          << "; choose another name\n";
      return 1;
    }
  }

  QImage page(width, height, QImage::Format_Grayscale8);
  if (page.isNull()) {
    err << "lumora-render: no memory for an image of " << width << " x " << height << " pixels\n";
    return 1;
  }
  PngWriter png;
  for (int n = first; n <= last; ++n) {
    engine.curpagen = n - 1;
    if (engine.LoadPage(n - 1) != 1) {
      err << "lumora-render: cannot read page " << n << " of " << o.dvi << '\n';
      return 1;
    }
    page.fill(255);
    {
      QPainter painter(&page);
      engine::qt::QtDeviceContext dc(painter);
      engine.Paint(dc);
    }
    if (!png.Write(page, OutputName(pattern, n), message)) {
      err << "lumora-render: " << message << '\n';
      return 1;
    }
  }
  out.flush();
  return 0;
}

namespace {

// Qt's notes about the session (no runtime folder without a login, none made below /dev/null) are not
// the user's business.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if ((type == QtWarningMsg || type == QtCriticalMsg) && text.startsWith(QLatin1String("QStandardPaths: ")))
    return;
  std::cerr << "lumora-render: " << text.toLocal8Bit().constData() << '\n';
}

// Qt looks for a Flatpak marker in the session's runtime folder while it starts, and without
// XDG_RUNTIME_DIR it first makes a folder $TMPDIR/runtime-$USER for that look: a write beside the
// pictures by a program that should write nothing else. While the application is made, the temporary
// folder it would take is one in which no folder can be made (below /dev/null): the look finds no
// folder and so no marker, and nothing is written. TMPDIR is then given back as it was.
class NoRuntimeFolder {
 public:
  NoRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    active_ = true;
    if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    setenv("TMPDIR", "/dev/null", 1);
  }
  ~NoRuntimeFolder() {
    if (!active_) return;
    if (tmpdir_) {
      setenv("TMPDIR", tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  NoRuntimeFolder(const NoRuntimeFolder&) = delete;
  NoRuntimeFolder& operator=(const NoRuntimeFolder&) = delete;

 private:
  bool active_ = false;
  std::optional<std::string> tmpdir_;
};

}  // namespace

int RenderMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string message;
  if (!ParseOptions(args, options, message)) {
    std::cerr << "lumora-render: " << message << '\n' << kUsage << '\n';
    return 1;
  }
  // No display needed: Qt's offscreen platform unless the caller chose one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietMessages);
  std::optional<QGuiApplication> app;
  {
    const NoRuntimeFolder no_runtime_folder;
    app.emplace(argc, argv);
  }
  std::ios::sync_with_stdio(false);
  return Render(options, std::cout, std::cerr);
}

}  // namespace render
