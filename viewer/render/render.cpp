#include "viewer/render/render.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "dvi/bytes.h"
#include "dvi/settings.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/qt/qt_device_context.h"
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

// The paper in pixels: trunc(dpi x paper size), as the viewer's paper edges.
bool PaperSize(double dpi, const dvi::ViewerSettings& s, int& w, int& h) {
  const double fw = std::trunc(dpi * s.paperwidth), fh = std::trunc(dpi * s.paperheight);
  // QImage keeps its size in int and its bytes below 2 GiB.
  if (!(fw >= 1 && fh >= 1 && fw <= 1 << 20 && fh <= 1 << 20 && fw * fh < 2.0e9)) return false;
  w = static_cast<int>(fw);
  h = static_cast<int>(fh);
  return true;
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
      std::vector<uint8_t> bytes;
      std::string why = "cannot be read";
      dvi::ReadWholeFile(o.dvi, bytes, &why);
      err << "lumora-render: can't open " << o.dvi << ": " << why << '\n';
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

// Qt's notes about the session (no runtime folder without a login) are not the user's business.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: "))) return;
  std::cerr << "lumora-render: " << text.toLocal8Bit().constData() << '\n';
}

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
  QGuiApplication app(argc, argv);
  std::ios::sync_with_stdio(false);
  return Render(options, std::cout, std::cerr);
}

}  // namespace render
