#include "viewer/render/render.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dvi/config_line.h"
#include "io/output_file.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/page_text.h"
#include "viewer/engine/qt/engine_kit.h"
#include "viewer/engine/qt/figures.h"
#include "viewer/engine/qt/pdf_device_context.h"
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

// The pages in flight of the threads together (each a page image and about twice its size in the PNG
// writer's buffers) stay below this.
constexpr double kMaxBytesInFlight = 4.0 * (1 << 30);

// The cores this process may run on (taskset and cgroups' cpusets narrow them), at least 1.
int Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The threads to draw `pages` pages of w x h pixels on: the asked number (or one per core), no more
// than there are pages, and no more than kMaxBytesInFlight allows.
int ThreadCount(const std::optional<int>& jobs, int pages, int w, int h) {
  int n = jobs ? *jobs : Cores();
  const double per_thread = 3.0 * w * h;
  n = std::min(n, static_cast<int>(std::max(1.0, kMaxBytesInFlight / per_thread)));
  return std::max(1, std::min(n, pages));
}

// Pages drawn and written on `threads` threads at once: each thread takes the next page, draws it on its
// own image from the state the pages before left (see Engine::PreparePages) and writes it. A page that
// fails stops the pages after it; those already written by other threads are removed again, so that the
// outcome is the single-threaded one: the pages before the failure written, none after it.
bool RenderInParallel(engine::Engine& engine, const std::vector<engine::PreparedPage>& pages,
                      const std::string& pattern, int width, int height, QImage::Format format, int threads,
                      std::vector<engine::UndrawnList>& undrawn, std::string& message) {
  std::vector<QImage> images;
  undrawn.assign(pages.size(), {});
  for (int t = 0; t < threads; ++t) {
    QImage image(width, height, format);
    if (image.isNull()) break;  // fewer threads rather than none
    images.push_back(std::move(image));
  }
  if (images.empty()) {
    message =
        "no memory for an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  const int count = static_cast<int>(pages.size());
  std::atomic<int> next{0};
  std::atomic<int> first_failure{INT_MAX};
  std::vector<char> written(pages.size(), 0);
  std::mutex failure_lock;
  std::string failure_message;
  auto work = [&](QImage& image) {
    PngWriter png;
    for (int i = next++; i < count && i < first_failure.load(); i = next++) {
      image.fill(Qt::white);
      {
        QPainter painter(&image);
        engine::qt::QtDeviceContext dc(painter);
        engine.PaintPage(pages[static_cast<size_t>(i)], dc, &undrawn[static_cast<size_t>(i)]);
      }
      std::string why;
      if (png.Write(image, OutputName(pattern, pages[static_cast<size_t>(i)].index + 1), why)) {
        written[static_cast<size_t>(i)] = 1;
        continue;
      }
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (i < first_failure.load()) {
        first_failure = i;
        failure_message = why;
      }
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 1; t < images.size(); ++t) workers.emplace_back(work, std::ref(images[t]));
  work(images[0]);
  for (std::thread& w : workers) w.join();
  if (first_failure.load() == INT_MAX) return true;
  for (int i = first_failure.load() + 1; i < count; ++i) {
    if (written[static_cast<size_t>(i)])
      std::remove(OutputName(pattern, pages[static_cast<size_t>(i)].index + 1).c_str());
  }
  message = failure_message;
  return false;
}

// Why a file does not open for reading, in the system's words.
std::string OpenFailure(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "cannot be read";
}

// What the pages asked for and their fonts could not draw, once per font.
void SayUndrawn(const engine::Engine& engine, std::ostream& err) {
  for (const std::string& line : engine.UndrawnCharacters()) err << "lumora-render: " << line << '\n';
}

// What a page's specials left undrawn, once per kind.
void SaySpecialsUndrawn(std::ostream& err, int page, const engine::UndrawnList& undrawn) {
  for (const std::string& what : undrawn)
    err << "lumora-render: page " << page << ": not drawn: " << what << '\n';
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

namespace {

// The pages first to last as one PDF, drawn as the printed pages are, written whole or not at all.
int WritePdf(engine::Engine& engine, double dpi, const Options& o, int first, int last, std::ostream& err) {
  if (io::SameFile(o.pdf, o.dvi)) {
    err << "lumora-render: output file " << o.pdf << " is the DVI file " << o.dvi
        << "; choose another name\n";
    return 1;
  }
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) {
    err << "lumora-render: no memory for the PDF\n";
    return 1;
  }
  bool drawn = true;
  {
    // The document's own paper when it names one, as on screen.
    engine::qt::PdfDocument doc(memory, dpi, engine.paperwidth(), engine.paperheight(), o.dvi);
    for (int n = first; n <= last && drawn; ++n) {
      engine.curpagen = n - 1;
      if (engine.LoadPage(n - 1) != 1) {
        err << "lumora-render: cannot read page " << n << " of " << o.dvi << '\n';
        drawn = false;
        break;
      }
      engine.Paint(doc.BeginPage());
      doc.EndPage();
      SaySpecialsUndrawn(err, n, engine.undrawn());
    }
    drawn = drawn && doc.Finish();
  }
  std::fclose(memory);
  const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (!drawn) return 1;
  io::OutputFile file(o.pdf, ".lumora-render-");
  std::string why;
  if (!file.Create(&why)) {
    err << "lumora-render: can't create " << o.pdf << ": " << why << '\n';
    return 1;
  }
  const bool written = file.Write({reinterpret_cast<const uint8_t*>(buffer), size});
  if (!file.Close() || !written || !file.Commit()) {
    err << "lumora-render: can't write " << o.pdf << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int Render(const Options& o, std::ostream& out, std::ostream& err) {
  engine::ViewerSettings settings;
  std::string message;
  const bool loaded = o.ini.empty() ? engine::LoadViewerSettings(settings, message)
                                    : engine::LoadViewerSettingsFrom(o.ini, settings, message);
  if (!loaded) {
    err << message << '\n';
    return 1;
  }
  // Fonts made as the viewer makes them: as magnifications of the screen's or the printer's base.
  const engine::qt::EngineKit kit(std::move(settings));
  const engine::ViewerSettings& s = kit.settings();
  const double dpi = o.dpi ? *o.dpi : s.dpi;  // fonts are loaded for it, as when printing

  std::string pattern = o.output.empty() ? DefaultOutputPattern(o.dvi) : o.output;
  bool has_page = false;
  if (!CheckOutputPattern(pattern, has_page, message)) {
    err << "lumora-render: " << message << '\n';
    return 1;
  }

  int width = 0, height = 0;
  if (!engine::qt::PagePixels(dpi, s.paperwidth, s.paperheight, width, height)) {
    err << "lumora-render: a page of " << s.paperwidth << " x " << s.paperheight << " inches at " << dpi
        << " dpi is too large for an image\n";
    return 1;
  }

  CancelPrompt prompt;
  TracePrinter trace(out);
  const std::unique_ptr<engine::Engine> made = kit.MakeEngine(dpi);
  engine::Engine& engine = *made;
  engine.SetPrompt(&prompt);
  engine.SetExactPositions(o.exact || s.exactpositions);
  engine.SetSkipMissingFonts(o.skip_missing_fonts || s.skipmissingfonts);
  if (o.trace) engine.SetTrace(&trace);
  engine.SetPrintingActive(true);
  engine.SetCurrentFileName(o.dvi);

  const int loaded_dvi = engine.LoadDvi(o.dvi);
  for (const std::string& notice : engine.notices()) err << "lumora-render: " << notice << '\n';
  if (loaded_dvi != 1) {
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

  // The document's own paper (its papersize= special) sizes the pages.
  if (!engine::qt::PagePixels(dpi, engine.paperwidth(), engine.paperheight(), width, height)) {
    err << "lumora-render: a page of " << engine.paperwidth() << " x " << engine.paperheight()
        << " inches at " << dpi << " dpi is too large for an image\n";
    return 1;
  }
  // Pages in colour when the specials bring it; grey, as always, when not.
  const QImage::Format format = engine.uses_colour() ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
  int first = 1, last = engine.pagecount;
  if (o.page) {
    if (*o.page > engine.pagecount) {
      err << "lumora-render: " << o.dvi << " has " << engine.pagecount << " page"
          << (engine.pagecount == 1 ? "" : "s") << ", no page " << *o.page << '\n';
      return 1;
    }
    first = last = *o.page;
  }
  if (o.text) {
    // TeX's TFM files give the characters' boxes and the fonts' quads; kpathsea finds those not under
    // tfmdir, and makes nothing.
    engine::KpathseaFinder tfm_finder({});
    engine::TextReader reader(engine, &tfm_finder);
    for (int n = first; n <= last; ++n) {
      const std::optional<engine::PageText> text = reader.Read(n - 1);
      if (!text) {
        err << "lumora-render: cannot read page " << n << " of " << o.dvi << '\n';
        return 1;
      }
      out << "page " << n << '\n' << text->text << (text->text.empty() ? "" : "\n");
    }
    out.flush();
    return 0;
  }
  if (!o.pdf.empty()) {
    const int status = WritePdf(engine, dpi, o, first, last, err);
    SayUndrawn(engine, err);
    return status;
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
    if (io::SameFile(name, o.dvi)) {
      err << "lumora-render: output file " << name << " is the DVI file " << o.dvi
          << "; choose another name\n";
      return 1;
    }
  }

  const int threads = o.trace ? 1 : ThreadCount(o.jobs, last - first + 1, width, height);
  if (threads > 1) {
    // The font system is warmed on this thread while the pages are prepared.
    QImage warm(1, 1, QImage::Format_Grayscale8);
    QPainter warm_painter(&warm);
    engine::qt::QtDeviceContext warm_dc(warm_painter);
    const std::vector<engine::PreparedPage> pages = engine.PreparePages(first - 1, last - 1, warm_dc);
    // Ghostscript starts on the pages' PostScript at once on Qt's thread pool, the pages shared among
    // as many runs as there are threads (each run starts Ghostscript once): while it works, the threads
    // draw and write the pages before, and a page's thread takes its picture when it is in.
    std::vector<engine::PostScriptDraw> postscript;
    for (const engine::PreparedPage& p : pages) {
      if (std::optional<engine::PostScriptDraw> d = engine.PagePostScript(p))
        postscript.push_back(std::move(*d));
    }
    if (!postscript.empty()) {
      const size_t runs = static_cast<size_t>(std::max(1, threads));
      const size_t per_run = (postscript.size() + runs - 1) / runs;
      for (size_t i = 0; i < postscript.size(); i += per_run) {
        engine::qt::StartPostScript(std::vector<engine::PostScriptDraw>(
            postscript.begin() + static_cast<std::ptrdiff_t>(i),
            postscript.begin() + static_cast<std::ptrdiff_t>(std::min(postscript.size(), i + per_run))));
      }
    }
    std::vector<engine::UndrawnList> undrawn;
    const bool written = pages.empty() || RenderInParallel(engine, pages, pattern, width, height, format,
                                                           threads, undrawn, message);
    // Ghostscript's runs of pages not drawn (after a failure) end before the program does.
    QThreadPool::globalInstance()->waitForDone();
    for (size_t i = 0; i < undrawn.size(); ++i) SaySpecialsUndrawn(err, pages[i].index + 1, undrawn[i]);
    if (!written) {
      err << "lumora-render: " << message << '\n';
      return 1;
    }
    SayUndrawn(engine, err);
    if (static_cast<int>(pages.size()) < last - first + 1) {
      err << "lumora-render: cannot read page " << first + static_cast<int>(pages.size()) << " of " << o.dvi
          << '\n';
      return 1;
    }
    out.flush();
    return 0;
  }

  QImage page(width, height, format);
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
    page.fill(Qt::white);
    {
      QPainter painter(&page);
      engine::qt::QtDeviceContext dc(painter);
      engine.Paint(dc);
    }
    SaySpecialsUndrawn(err, n, engine.undrawn());
    if (!png.Write(page, OutputName(pattern, n), message)) {
      err << "lumora-render: " << message << '\n';
      return 1;
    }
  }
  SayUndrawn(engine, err);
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
  if (options.help || options.version) {
    std::cout << (options.help ? kHelp : "lumora-render (Big5 TeX tools) " BIG5_VERSION "\n");
    return 0;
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
