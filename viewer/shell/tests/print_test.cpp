// Printing as a user meets it: the viewer under Qt's offscreen platform prints through a real CUPS
// server that the test starts with a configuration and spool folder of its own. Its queues are file
// devices whose driver passes the PDF through unchanged, so each job's document can be rasterized by
// pdftoppm and set against lumora-render's page of the same TeX-made document.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QImageReader>
#include <QInputDialog>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "dvi/testing/small_disk.h"
#include "viewer/engine/testing/lumora_ini.h"
#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/print_job.h"
#include "viewer/shell/printer.h"
#include "viewer/shell/view_window.h"

namespace fs = std::filesystem;
using dvi::testing::Quote;
using dvi::testing::RunShell;
using namespace shell;

namespace {

using dvi::testing::Fixture;
constexpr char kFixtureSet[] = "shell_fixtures";

// A PostScript printer description for a file queue that takes PDF (and PostScript, for the peers of
// the benchmark) and writes it out as it came, at `dpi`.
std::string PassThroughPpd(int dpi) {
  const std::string d = std::to_string(dpi);
  return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n*PCFileName: \"PDFFILE.PPD\"\n*Manufacturer: \"Lumora tests\"\n"
         "*Product: \"(PDF file)\"\n*ModelName: \"PDF file\"\n*ShortNickName: \"PDF file\"\n"
         "*NickName: \"PDF file " +
         d +
         " dpi\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
         "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
         "*cupsFilter2: \"application/pdf application/pdf 0 gziptoany\"\n"
         "*cupsFilter2: \"application/postscript application/postscript 0 gziptoany\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: Letter\n*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
         "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: "
         "Letter\n"
         "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
         "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
         "*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"0 0 612 792\"\n"
         "*ImageableArea A4/A4: \"0 0 595 842\"\n*DefaultPaperDimension: Letter\n"
         "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4/A4: \"595 842\"\n"
         "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 20 AnySetup *Resolution\n"
         "*DefaultResolution: " +
         d + "dpi\n*Resolution " + d + "dpi/" + d + " DPI: \"<</HWResolution[" + d + " " + d +
         "]>>setpagedevice\"\n*CloseUI: *Resolution\n";
}

// A cupsd of the test's own: its configuration, spool, cache, state and logs in one folder, listening
// on a socket there only. The machine's own server and printers are never touched; the server goes
// with the object, stopped by its process id.
class CupsServer {
 public:
  bool Start(const fs::path& dir, QString& why) {
    dir_ = dir;
    const char* cupsd = nullptr;
    for (const char* c : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"}) {
      if (access(c, X_OK) == 0) cupsd = c;
    }
    if (!cupsd || RunShell("command -v lpadmin lpstat cupsdisable cupsenable").status != 0) {
      why = "CUPS (cupsd, lpadmin, lpstat) is not installed";
      return false;
    }
    for (const char* sub : {"root/ppd", "spool/tmp", "cache", "state", "log", "out"})
      fs::create_directories(dir / sub);
    // The filters run as the server's user (lp when it runs as root): they must reach the folders.
    for (const fs::path& p : {dir, dir / "out"}) fs::permissions(p, fs::perms(0755));
    socket_ = (dir / "cups.sock").string();
    dvi::testing::WriteText(
        (dir / "root/cupsd.conf").string(),
        "Listen " + socket_ +
            "\nLogLevel info\nWebInterface No\nBrowsing No\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    const std::string d = dir.string();
    dvi::testing::WriteText((dir / "root/cups-files.conf").string(),
                            "FileDevice Yes\nServerRoot " + d + "/root\nRequestRoot " + d +
                                "/spool\nTempDir " + d + "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " +
                                d + "/state\nErrorLog " + d + "/log/error_log\nAccessLog " + d +
                                "/log/access_log\nPageLog " + d + "/log/page_log\nPrintcap " + d +
                                "/printcap\nServerBin /usr/lib/cups\n"
                                "DataDir /usr/share/cups\n");
    process_.setProgram(cupsd);
    process_.setArguments({"-f", "-c", QString::fromStdString(d + "/root/cupsd.conf"), "-s",
                           QString::fromStdString(d + "/root/cups-files.conf")});
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) {
      why = "cupsd did not start";
      return false;
    }
    for (int i = 0; i < 200; ++i) {
      if (RunShell("lpstat -r").out.find("is running") != std::string::npos) return true;
      QTest::qWait(50);
    }
    why = QString::fromStdString("cupsd did not answer on " + socket_ + "; see " + d + "/log/error_log");
    return false;
  }

  ~CupsServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();  // SIGTERM to the process we started, by its id
    if (!process_.waitForFinished(10000)) process_.kill();
  }

  const std::string& socket() const { return socket_; }
  std::string Output(const std::string& queue) const { return (dir_ / "out" / (queue + ".pdf")).string(); }

  // A file queue of `dpi`, enabled and accepting.
  bool AddQueue(const std::string& queue, int dpi) {
    const std::string ppd = (dir_ / (queue + ".ppd")).string();
    dvi::testing::WriteText(ppd, PassThroughPpd(dpi));
    return Admin("lpadmin -p " + queue + " -E -v " + Quote("file://" + Output(queue)) + " -P " + Quote(ppd));
  }
  bool Admin(const std::string& command) {
    const dvi::testing::Outcome o = RunShell(command + " 2>&1");
    if (o.status != 0) qWarning("%s: %s", command.c_str(), o.out.c_str());
    return o.status == 0;
  }
  // Waits until the queue has no job left to do.
  bool Drain(const std::string& queue) {
    for (int i = 0; i < 400; ++i) {
      const dvi::testing::Outcome o = RunShell("lpstat -o " + queue);
      if (o.status == 0 && o.out.empty()) return true;
      QTest::qWait(50);
    }
    return false;
  }
  int CompletedJobs(const std::string& queue) {
    const std::string out = RunShell("lpstat -W completed -o " + queue).out;
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  }

 private:
  fs::path dir_;
  std::string socket_;
  QProcess process_;
};

// Answers the next message box that comes up through the application's seam.
struct Boxes {
  int count = 0;
  QString caption, text;
};

// The ink of a page: its dark pixels (black; the red and grey of a screen's drawing are not ink).
struct InkMap {
  explicit InkMap(const QImage& image) : w(image.width()), h(image.height()), ink(size_t(w) * h) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < w; ++x)
        ink[size_t(y) * w + x] = qRed(line[x]) < 128 && qGreen(line[x]) < 128 && qBlue(line[x]) < 128;
    }
  }
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[size_t(y) * w + x]; }
  int w, h;
  std::vector<uint8_t> ink;
};

// How the ink of `printed` (a rasterized PDF page) agrees with `drawn` (lumora-render's page): the ink
// pixels of each, and those of either with no ink of the other within `slack` pixels (0: the same
// pixel). Ink of the printed page beyond the drawn page's area counts against it.
struct InkMatch {
  long printed = 0, drawn = 0, differ = 0;
};
InkMatch Compare(const InkMap& a, const InkMap& b, int slack) {
  auto near = [slack](const InkMap& m, int x, int y) {
    for (int dy = -slack; dy <= slack; ++dy)
      for (int dx = -slack; dx <= slack; ++dx)
        if (m.At(x + dx, y + dy)) return true;
    return false;
  };
  InkMatch m;
  const int w = std::max(a.w, b.w), h = std::max(a.h, b.h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool pa = a.At(x, y), pb = b.At(x, y);
      m.printed += pa;
      m.drawn += pb;
      if (pa != pb && !near(pa ? b : a, x, y)) ++m.differ;
    }
  }
  return m;
}

int PdfPages(const std::string& pdf) {
  const std::string info = RunShell("pdfinfo " + Quote(pdf)).out;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// A LaTeX document as a Chinese author writes it: `utf8` made Big5 by iconv, rewritten by the real
// scrivo and typeset by latex with the project's big5mark.sty, in `dir`. Gives the DVI file's path,
// empty when a step failed (said as a warning).
std::string TypesetChineseLatex(const fs::path& dir, const std::string& name, const std::string& utf8) {
  const std::string source = (dir / (name + "-utf8.tex")).string(),
                    big5 = (dir / (name + "-big5.tex")).string();
  dvi::testing::WriteText(source, utf8);
  for (const std::string& step :
       {"iconv -f UTF-8 -t CP950 " + Quote(source) + " > " + Quote(big5),
        Quote(std::string(BIG5_BIN_DIR) + "/scrivo") + " " + Quote(big5) + " " +
            Quote((dir / (name + ".tex")).string()),
        "cd " + Quote(dir.string()) + " && TEXINPUTS=" + Quote(std::string(BIG5_SOURCE_DIR) + "/tex") +
            ": latex -8bit -interaction=nonstopmode " + name + ".tex"}) {
    const dvi::testing::Outcome o = RunShell(step + " 2>&1");
    if (o.status != 0) {
      qWarning("%s: %s", step.c_str(), o.out.c_str());
      return {};
    }
  }
  return (dir / (name + ".dvi")).string();
}

}  // namespace

class PrintTest : public QObject {
  Q_OBJECT

 private:
  // lumora.ini with the printer resolution of the case, the screen's (96 dpi unless told) and `extra`
  // lines.
  void WriteIni(const std::string& printerdpi, const std::string& extra = "",
                const std::string& screendpi = "96") {
    engine::testing::LumoraIni ini;
    ini.printerdpi = printerdpi;
    ini.screendpi = screendpi;
    ini.kpathsea = false;  // only the test's own fonts, none made
    ini.extra = extra;
    ini.Write((dir_ / "lumora.ini").string());
  }

  // The viewer with a document, its dialogs answered by the test: the print dialog gives the range of
  // the case (or cancels), message boxes are recorded.
  std::unique_ptr<OrvaneApp> Start(const std::string& file, const std::string& printerdpi = "600",
                                   const std::string& extra = "", const std::string& screendpi = "96") {
    WriteIni(printerdpi, extra, screendpi);
    auto app = std::make_unique<OrvaneApp>();
    app->CurrentFileName = file;
    app->print_dialog = [this](QWidget*, QPrinter&, int min_page, int max_page, int& from, int& to) {
      ++dialogs_;
      dialog_bounds_ = {min_page, max_page};
      if (range_from_ < 0) return false;
      if (range_from_ > 0) {
        from = range_from_;
        to = range_to_;
      }
      return true;
    };
    app->print_message = [this](QWidget*, const QString& caption, const QString& text) {
      ++boxes_.count;
      boxes_.caption = caption;
      boxes_.text = text;
    };
    app->SetupMainWindow();
    app->frame()->resize(900, 700);
    app->frame()->show();
    if (!QTest::qWaitForWindowExposed(app->frame())) qWarning("frame not exposed");
    return app;
  }

  // Renders the document's pages with lumora-render at `dpi` with the same lumora.ini.
  std::vector<InkMap> Rendered(const std::string& file, int dpi) {
    const std::string out = (dir_ / ("render-" + std::to_string(dpi) + "-%d.png")).string();
    const auto o = RunShell(Quote(std::string(BIG5_BIN_DIR) + "/lumora-render") + " --ini lumora.ini --dpi " +
                            std::to_string(dpi) + " --output " + Quote(out) + " " + Quote(file));
    if (o.status != 0) qWarning("lumora-render: %s", o.err.c_str());
    std::vector<InkMap> pages;
    for (int n = 1;; ++n) {
      const QString png =
          QString::fromStdString(dir_ / ("render-" + std::to_string(dpi) + "-" + std::to_string(n) + ".png"));
      if (!QFile::exists(png)) break;
      pages.emplace_back(QImage(png));
      QFile::remove(png);
    }
    return pages;
  }

  // The pages of a printed PDF, rasterized at `dpi` without smoothing by pdftoppm or by Ghostscript.
  std::vector<InkMap> Rasterized(const std::string& pdf, int dpi, bool ghostscript = false) {
    const std::string prefix = (dir_ / "printed").string(), r = std::to_string(dpi);
    const auto o = RunShell(ghostscript ? "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r" + r +
                                              " -sOutputFile=" + Quote(prefix + "-%d.png") + " " + Quote(pdf)
                                        : "pdftoppm -r " + r + " -gray -aa no -aaVector no -png " +
                                              Quote(pdf) + " " + Quote(prefix));
    if (o.status != 0) qWarning("rasterizing: %s", o.err.c_str());
    // pdftoppm numbers its pages with as many digits as the count needs: 1, 2, 3 sort as names.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("printed-", 0) == 0) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<InkMap> pages;
    for (const std::string& n : names) {
      pages.emplace_back(QImage(QString::fromStdString(n)));
      fs::remove(n);
    }
    return pages;
  }

  // Prints with the frame's command and waits for the server to have written the queue's file.
  void PrintAndDrain(OrvaneApp& app, const std::string& queue) {
    fs::remove(cups_->Output(queue));
    app.frame()->Dispatch(CM_FILEPRINT);
    QVERIFY(cups_->Drain(queue));
  }

  fs::path dir_;
  std::unique_ptr<CupsServer> cups_;
  QString skip_;
  int range_from_ = 0, range_to_ = 0;  // 0: the dialog's preset (all pages); -1: Cancel
  int dialogs_ = 0;
  std::pair<int, int> dialog_bounds_;
  Boxes boxes_;

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("print-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ttf");
    fs::create_directories(dir_ / "tfm");
    fs::create_directory_symlink(fs::path(BIG5_FIXTURE_DIR) / "print_pk", dir_ / "pk");
    fs::current_path(dir_);
    // The recent files of the documents printed go to settings of this test's own.
    SetDesktopSettingsFolder(QString::fromStdString((dir_ / "settings").string()));
    QImageReader::setAllocationLimit(1024);  // pages at 600 dpi are large images
    SetConfigurationFailure([](const std::string& message) { QFAIL(message.c_str()); });
    cups_ = std::make_unique<CupsServer>();
    // Only this server, and no user's or system's choice of a default, is seen by the program.
    qputenv("CUPS_SERVER", (dir_ / "cups" / "cups.sock").string().c_str());
    qputenv("CUPS_SERVERROOT", (dir_ / "cups" / "root").string().c_str());
    qputenv("HOME", dir_.string().c_str());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    if (!cups_->Start(dir_ / "cups", skip_)) {
      cups_.reset();
      if (qEnvironmentVariableIsSet("BIG5_REQUIRE_CUPS"))
        QFAIL(qPrintable("CUPS is required here: " + skip_));
      return;
    }
  }

  void init() {
    if (!cups_) QSKIP(qPrintable("no CUPS server for the printing tests: " + skip_));
    // Each case starts from the same two queues, lumora-a the default, whatever the last one did.
    QVERIFY(cups_->AddQueue("lumora-a", 600) && cups_->AddQueue("lumora-b", 600));
    QVERIFY(cups_->Admin("lpadmin -d lumora-a"));
    range_from_ = range_to_ = 0;
    dialogs_ = 0;
    boxes_ = Boxes();
  }

  void cleanupTestCase() {
    cups_.reset();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

  void printedPages_data() {
    QTest::addColumn<QString>("printerdpi");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("drawn_at");  // lumora-render's resolution whose page the print must show
    QTest::newRow("the whole document at the queue's 600 dpi")
        << "600" << 0 << 0 << QList<int>{1, 2, 3} << 600;
    QTest::newRow("pages 2 to 2") << "600" << 2 << 2 << QList<int>{2} << 600;
    QTest::newRow("printerdpi 300 on the 600-dpi queue: half size")
        << "300" << 3 << 3 << QList<int>{3} << 300;
  }

  // Each printed page is the document's page drawn at `printerdpi` in printer pixels: rasterized at the
  // queue's 600 dpi its ink lies where lumora-render puts it at that resolution, in the document's order.
  void printedPages() {
    QFETCH(QString, printerdpi);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, pages);
    QFETCH(int, drawn_at);
    range_from_ = from;
    range_to_ = to;
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), printerdpi.toStdString());
    PrintAndDrain(*app, "lumora-a");
    QCOMPARE(boxes_.count, 0);
    QCOMPARE(dialogs_, 1);
    QCOMPARE(dialog_bounds_, std::make_pair(1, 3));
    const std::string pdf = cups_->Output("lumora-a");
    QCOMPARE(PdfPages(pdf), int(pages.size()));
    QVERIFY(RunShell("pdfinfo " + Quote(pdf)).out.find("612 x 792") !=
            std::string::npos);  // the queue's Letter
    const std::vector<InkMap> drawn = Rendered(Fixture(kFixtureSet, "three.dvi"), drawn_at);
    QCOMPARE(int(drawn.size()), 3);
    // pdftoppm places a glyph's image mask up to a pixel off; Ghostscript puts it on the same pixels.
    for (const bool ghostscript : {false, true}) {
      const std::vector<InkMap> printed = Rasterized(pdf, 600, ghostscript);
      QCOMPARE(int(printed.size()), int(pages.size()));
      QCOMPARE(QSize(printed[0].w, printed[0].h), QSize(5100, 6600));
      for (int i = 0; i < pages.size(); ++i) {
        for (int n = 1; n <= 3; ++n) {
          const InkMatch m = Compare(printed[i], drawn[n - 1], ghostscript ? 0 : 1);
          const QString what =
              QString("%1: printed page %2 against drawn page %3: %4 printed, %5 drawn, %6 differ")
                  .arg(ghostscript ? "gs" : "pdftoppm")
                  .arg(i + 1)
                  .arg(n)
                  .arg(m.printed)
                  .arg(m.drawn)
                  .arg(m.differ);
          QVERIFY2(m.drawn > 1000, qPrintable(what));
          if (n == pages[i]) {
            QVERIFY2(m.differ * 200 < m.drawn, qPrintable(what));  // the same page
          } else {
            QVERIFY2(m.differ * 10 > m.drawn, qPrintable(what));  // another page
          }
        }
      }
    }
  }

  // Smooth text is the screen's alone: with it on, each printed page is the page drawn at the printer's
  // resolution, in black and white without a grey level, and the view is smooth again after the job.
  // The screen is 100 dpi here, so that the smooth page's 300 dpi has fonts of its own.
  void smoothTextPrintsBlackAndWhite() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "600", "smoothtext 1\n", "100");
    TMyWindow* view = app->ViewWindow;
    QVERIFY(view->SmoothText());
    QCOMPARE(view->eng().dpi, 300.0);
    view->viewport()->repaint();
    int screen_grey = 0;
    for (int y = 0; y < view->page_image().height(); ++y) {
      for (int x = 0; x < view->page_image().width(); ++x) {
        const QRgb c = view->page_image().pixel(x, y);
        screen_grey += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 0 && qRed(c) < 255;
      }
    }
    QVERIFY(screen_grey > 1000);
    PrintAndDrain(*app, "lumora-a");
    QCOMPARE(boxes_.count, 0);
    const std::string pdf = cups_->Output("lumora-a");
    QCOMPARE(PdfPages(pdf), 3);
    // Ghostscript without anti-aliasing: the page's own grey levels would show as they are.
    const std::string prefix = (dir_ / "levels").string();
    QCOMPARE(RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r600 -sOutputFile=" +
                      Quote(prefix + "-%d.png") + " " + Quote(pdf))
                 .status,
             0);
    for (int n = 1; n <= 3; ++n) {
      const QString png = QString::fromStdString(prefix + "-" + std::to_string(n) + ".png");
      const QImage page = QImage(png).convertToFormat(QImage::Format_Grayscale8);
      QVERIFY(!page.isNull());
      long black = 0, grey = 0;
      for (int y = 0; y < page.height(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
          black += line[x] == 0;
          grey += line[x] != 0 && line[x] != 255;
        }
      }
      QFile::remove(png);
      QVERIFY2(black > 1000 && grey == 0,
               qPrintable(QString("page %1: %2 black, %3 grey").arg(n).arg(black).arg(grey)));
    }
    const std::vector<InkMap> drawn = Rendered(Fixture(kFixtureSet, "three.dvi"), 600);
    const std::vector<InkMap> printed = Rasterized(pdf, 600, true);
    QCOMPARE(int(drawn.size()), 3);
    QCOMPARE(int(printed.size()), 3);
    for (int i = 0; i < 3; ++i) {
      const InkMatch m = Compare(printed[i], drawn[i], 0);
      QVERIFY2(m.drawn > 1000 && m.differ * 200 < m.drawn,
               qPrintable(QString("page %1: %2 printed, %3 drawn, %4 differ")
                              .arg(i + 1)
                              .arg(m.printed)
                              .arg(m.drawn)
                              .arg(m.differ)));
    }
    QVERIFY(view->SmoothText());
    QCOMPARE(view->eng().dpi, 300.0);
  }

  // After the job the view shows the page it showed, at 96 dpi again, with its caption; while page 2
  // printed the caption said so, and nothing that would reload the document could act.
  void viewDuringAndAfterTheJob() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    app->frame()->Dispatch(CM_NEXTPAGE);
    view->viewport()->repaint();
    const QImage before = view->page_image();
    QVERIFY(!before.isNull());
    QStringList captions, disabled;
    QString progress_lines;
    int turned = -1;
    bool drop_taken = true;
    connect(app.get(), &OrvaneApp::pagePrinted, this, [&](int page) {
      captions << app->frame()->windowTitle();
      if (page != 2) return;
      for (int id : {CM_FILEOPEN, CM_NEXTPAGE, CM_PREVPAGE, CM_FILEPRINT, CM_FILEPRINTERSETUP}) {
        if (!app->frame()->Action(id)->isEnabled()) disabled << QString::number(id);
      }
      const int shown = view->eng().curpagen;
      app->frame()->Dispatch(CM_NEXTPAGE);
      app->frame()->Dispatch(CM_FILEPRINT);  // no second job inside this one
      turned = view->eng().curpagen - shown;
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Fixture(kFixtureSet, "one.dvi")))});
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(app->frame(), &enter);
      drop_taken = enter.isAccepted();
      QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(app->frame(), &drop);
      if (auto* dialog = app->frame()->findChild<PrintProgressDialog*>())
        progress_lines = dialog->Lines().join("|");
      QVERIFY(!view->isEnabled());
    });
    PrintAndDrain(*app, "lumora-a");
    QCOMPARE(dialogs_, 1);
    QCOMPARE(PdfPages(cups_->Output("lumora-a")), 3);
    QCOMPARE(captions, QStringList({"page 1 printing ...", "page 2 printing ...", "page 3 printing ..."}));
    QCOMPARE(disabled.join(" "), QString("24332 101 102 24337 24338"));
    QCOMPARE(turned, 0);
    QVERIFY(!drop_taken);
    QCOMPARE(progress_lines, QString::fromStdString("Printing|" + Fixture(kFixtureSet, "three.dvi") +
                                                    "|on the lumora-a Printer|"
                                                    "connected to file://" +
                                                    cups_->Output("lumora-a")));
    QCOMPARE(app->CurrentFileName, Fixture(kFixtureSet, "three.dvi"));
    QCOMPARE(view->eng().dpi, 96.0);
    QCOMPARE(view->eng().curpagen, 1);
    QVERIFY(view->isEnabled());
    view->viewport()->repaint();
    QVERIFY(view->page_image() == before);
    QCOMPARE(app->frame()->windowTitle(),
             QString::fromStdString("Lumora:" + Fixture(kFixtureSet, "three.dvi")));
    for (int id : {CM_FILEOPEN, CM_NEXTPAGE, CM_FILEPRINT, CM_FILEPRINTERSETUP})
      QVERIFY(app->frame()->Action(id)->isEnabled());
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 2);
  }

  void jobsThatPrintNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box");  // empty: none
    QTest::newRow("Cancel in the print dialog") << "dialog"
                                                << "";
    QTest::newRow("Cancel in the progress dialog after page 1") << "progress"
                                                                << "'%1' not printed. Printing canceled.";
    QTest::newRow("the queue disabled after page 1")
        << "disable"
        << "'%1' not printed. Printing aborted in Print Manager.";
    QTest::newRow("the queue deleted after page 1") << "delete"
                                                    << "'%1' not printed. Printing aborted in Print Manager.";
    QTest::newRow("a full disk for the document") << "disk"
                                                  << "'%1' not printed. Out of disk space.";
    QTest::newRow("no fonts at the printer's resolution") << "reload"
                                                          << "'%1' not printed. Open Error: ";
  }

  // A job that ends early hands nothing to the queue, says why (but for the user's own Cancel in the
  // print dialog), and leaves the viewer as it was: same page, screen resolution, commands working.
  void jobsThatPrintNothing() {
    QFETCH(QString, how);
    QFETCH(QString, box);
    const std::string queue = "lumora-a";
    if (how == "dialog") range_from_ = -1;
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), how == "reload" ? "1200" : "600");
    TMyWindow* view = app->ViewWindow;
    // The PK prompt at 1200 dpi, where no fonts were made: the user gives up.
    QTimer prompts;
    connect(&prompts, &QTimer::timeout, this, [] {
      if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    prompts.start(20);
    const auto interrupt = connect(app.get(), &OrvaneApp::pagePrinted, this, [&](int page) {
      if (page != 1) return;
      if (how == "progress") {
        auto* dialog = app->frame()->findChild<PrintProgressDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Print"));
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
      } else if (how == "disable") {
        QVERIFY(cups_->Admin("cupsdisable " + queue));
      } else if (how == "delete") {
        QVERIFY(cups_->Admin("lpadmin -x " + queue));
      }
    });
    const int completed = cups_->CompletedJobs(queue);
    fs::remove(cups_->Output(queue));
    // The document is written to the temporary folder first: here a disk of its own, full.
    std::optional<dvi::testing::SmallDisk> disk;
    const QByteArray tmpdir = qgetenv("TMPDIR");
    if (how == "disk") {
      disk.emplace((dir_ / "small").string(), "64k");
      if (!disk->mounted()) QSKIP("no tmpfs can be mounted here for a full disk");
      disk->Fill();
      qputenv("TMPDIR", (dir_ / "small").string().c_str());
    }
    app->frame()->Dispatch(CM_FILEPRINT);
    if (how == "disk") {
      if (tmpdir.isNull()) {
        qunsetenv("TMPDIR");
      } else {
        qputenv("TMPDIR", tmpdir);
      }
      disk.reset();
    }
    if (how == "disable") QVERIFY(cups_->Admin("cupsenable " + queue));
    if (how == "delete") QVERIFY(cups_->AddQueue(queue, 600) && cups_->Admin("lpadmin -d " + queue));
    QVERIFY(cups_->Drain(queue));
    QCOMPARE(dialogs_, how == "reload" ? 0 : 1);
    if (how != "delete") QCOMPARE(cups_->CompletedJobs(queue), completed);
    QVERIFY(!fs::exists(cups_->Output(queue)));
    if (box.isEmpty()) {
      QCOMPARE(boxes_.count, 0);
    } else {
      QCOMPARE(boxes_.count, 1);
      QCOMPARE(boxes_.caption, QString("Print Error"));
      QVERIFY2(boxes_.text.startsWith(box.arg(QString::fromStdString(Fixture(kFixtureSet, "three.dvi")))),
               qPrintable(boxes_.text));
    }
    QCOMPARE(view->eng().dpi, 96.0);
    QCOMPARE(view->eng().pagecount, 3);
    QCOMPARE(view->eng().curpagen, 0);
    QVERIFY(view->isEnabled());
    QVERIFY(!app->frame()->findChild<PrintProgressDialog*>() ||
            !app->frame()->findChild<PrintProgressDialog*>()->isVisible());
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 1);
    // The next job prints.
    if (how == "reload") return;
    disconnect(interrupt);
    range_from_ = 0;
    boxes_ = Boxes();
    PrintAndDrain(*app, queue);
    QCOMPARE(boxes_.count, 0);
    QCOMPARE(PdfPages(cups_->Output(queue)), 3);
  }

  void latexDocument_data() {
    QTest::addColumn<QString>("paper");  // the document's papersize= special; empty for none
    QTest::addColumn<QString>("size");   // what pdfinfo says of the printed pages
    QTest::newRow("lumora.ini's A4") << ""
                                     << "595.44 x 841.68 pts (A4)";
    QTest::newRow("the document's own paper over lumora.ini's") << "5.5in,8.5in"
                                                                << "396 x 612 pts";
  }

  // A LaTeX document with PK text in four fonts, rules and Chinese, printed on A4 as lumora.ini says
  // (or on the paper its papersize= special names): rasterized at the queue's 600 dpi by poppler and by
  // Ghostscript, each page is lumora-render's page pixel for pixel, Chinese included; its glyphs are
  // Type 3 characters, and no glyph is an image of its own.
  void latexDocument() {
    QFETCH(QString, paper);
    QFETCH(QString, size);
    const std::string special = paper.isEmpty() ? "" : "\\special{papersize=" + paper.toStdString() + "}\n";
    const std::string dvi = TypesetChineseLatex(dir_, "report", R"(\documentclass{article}
\usepackage{big5mark}
\begin{document}
)" + special + R"(\noindent\textbf{Printing} a page of \emph{Lumora}: 中文印刷測試，這是一段中文的文字。
The quick brown fox jumps over the lazy dog, and $x+y=z$ in the line.

\noindent\rule{\linewidth}{0.4pt}

\begin{tabular}{|l|r|}
\hline
名稱 & Value \\
\hline
\textbf{字型} & $a=b$ \\
\hline
\end{tabular}

\medskip\hrule\medskip
臺灣的書法與印刷：一段較長的中文，讓整行都有墨。And a last line of roman text.
\end{document}
)");
    QVERIFY(!dvi.empty());
    auto app = Start(dvi, "600", "papersize 8.27 11.69\n");
    QCOMPARE(app->ViewWindow->eng().pagecount, int16_t{1});
    PrintAndDrain(*app, "lumora-a");
    QCOMPARE(boxes_.count, 0);
    const std::string pdf = cups_->Output("lumora-a");
    QCOMPARE(PdfPages(pdf), 1);
    const std::string info = RunShell("pdfinfo " + Quote(pdf)).out;
    QVERIFY2(info.find("Page size:       " + size.toStdString()) != std::string::npos, info.c_str());
    QVERIFY2(RunShell("pdffonts " + Quote(pdf)).out.find("Type 3") != std::string::npos, "no Type 3 font");
    // pdfimages lists its two heading lines and nothing else: no JPEG, no image a glyph.
    const std::string images = RunShell("pdfimages -list " + Quote(pdf)).out;
    QCOMPARE(std::count(images.begin(), images.end(), '\n'), 2L);
    // The page drew its Chinese characters (lumora-render traces them as text).
    const std::string trace = RunShell(Quote(std::string(BIG5_BIN_DIR) + "/lumora-render") +
                                       " --ini lumora.ini --dpi 600 --trace " + Quote(dvi))
                                  .out;
    size_t chinese = 0;
    for (size_t at = trace.find("\ntext "); at != std::string::npos; at = trace.find("\ntext ", at + 1))
      ++chinese;
    QVERIFY2(chinese >= 40, qPrintable(QString("%1 Chinese characters drawn").arg(chinese)));
    const std::vector<InkMap> drawn = Rendered(dvi, 600);
    QCOMPARE(int(drawn.size()), 1);
    for (const bool ghostscript : {false, true}) {
      const std::vector<InkMap> printed = Rasterized(pdf, 600, ghostscript);
      QCOMPARE(int(printed.size()), 1);
      // A4 is 7014.0 pixels high at 600 dpi: poppler rounds the page up, Ghostscript to the nearest.
      QCOMPARE(printed[0].w, drawn[0].w);
      QVERIFY(printed[0].h == drawn[0].h || printed[0].h == drawn[0].h + 1);
      const InkMatch m = Compare(printed[0], drawn[0], 0);
      QVERIFY2(m.drawn > 20000 && m.differ == 0, qPrintable(QString("%1: %2 printed, %3 drawn, %4 differ")
                                                                .arg(ghostscript ? "gs" : "pdftoppm")
                                                                .arg(m.printed)
                                                                .arg(m.drawn)
                                                                .arg(m.differ)));
    }
  }

  // A coloured LaTeX page with figures prints in its colours, its figures drawn: the paper's colour,
  // the red text, the green rule and the figures' blue (a PNG, and an EPS turned by graphicx and drawn
  // by Ghostscript) where lumora-render's page at the printer's resolution has them.
  void colourAndFiguresPrinted() {
    const fs::path doc = dir_ / "colourfig";
    fs::create_directories(doc);
    for (const char* figure : {"figure.png", "figure.eps"})
      fs::copy_file(fs::path(BIG5_FIXTURE_DIR) / "render_specials" / figure, doc / figure,
                    fs::copy_options::overwrite_existing);
    dvi::testing::WriteText((doc / "page.tex").string(), R"(\documentclass{article}
\usepackage{xcolor,graphicx}
\pagestyle{empty}
\begin{document}
\pagecolor{yellow!30}
{\color{red}Red text on the page.} {\color{green}\rule{3cm}{5mm}}

\includegraphics[bb=0 0 100 50,width=4cm]{figure.png}

\rotatebox{90}{\includegraphics[width=3cm]{figure.eps}}
\end{document}
)");
    const dvi::testing::Outcome made =
        RunShell("cd " + Quote(doc.string()) + " && latex -interaction=nonstopmode page.tex 2>&1");
    QVERIFY2(made.status == 0, made.out.c_str());
    const std::string dvi = (doc / "page.dvi").string();
    auto app = Start(dvi, "600");
    PrintAndDrain(*app, "lumora-a");
    QCOMPARE(boxes_.count, 0);
    const std::string pdf = cups_->Output("lumora-a");
    QCOMPARE(PdfPages(pdf), 1);
    // Each figure one image, with no soft mask (both are opaque).
    const std::string images = RunShell("pdfimages -list " + Quote(pdf)).out;
    QCOMPARE(std::count(images.begin(), images.end(), '\n'), 4L);
    QVERIFY2(images.find("smask") == std::string::npos, images.c_str());
    const std::string png = (dir_ / "colourfig-%d.png").string();
    const auto rendered = RunShell(Quote(std::string(BIG5_BIN_DIR) + "/lumora-render") +
                                   " --ini lumora.ini --dpi 600 --output " + Quote(png) + " " + Quote(dvi));
    QVERIFY2(rendered.status == 0 && rendered.err.empty(), rendered.err.c_str());
    const QImage drawn = QImage(QString::fromStdString((dir_ / "colourfig-1.png").string()))
                             .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!drawn.isNull());
    // Where each colour lies: the pixels of a strong red, green or blue, and their bounding box.
    struct Hue {
      long pixels = 0;
      QRect box;
    };
    const auto hue = [](const QImage& image, int r, int g, int b) {
      Hue h;
      for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          const auto strong = [](int v, int want) { return want ? v >= 200 : v <= 60; };
          if (strong(qRed(line[x]), r) && strong(qGreen(line[x]), g) && strong(qBlue(line[x]), b)) {
            ++h.pixels;
            h.box = h.box.united(QRect(x, y, 1, 1));
          }
        }
      }
      return h;
    };
    for (const bool ghostscript : {false, true}) {
      const std::string out = (dir_ / "colourfig-printed.png").string();
      const auto run = RunShell(
          ghostscript ? "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r600 -sOutputFile=" + Quote(out) +
                            " " + Quote(pdf)
                      : "pdftoppm -r 600 -png -singlefile " + Quote(pdf) + " " +
                            Quote(out.substr(0, out.size() - 4)));
      QVERIFY2(run.status == 0, run.err.c_str());
      const QImage printed = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
      QVERIFY(!printed.isNull());
      const char* rasterizer = ghostscript ? "gs" : "pdftoppm";
      // The paper's colour at the far corner (yellow!30: 255, 255, 179).
      const QRgb paper = printed.pixel(printed.width() - 20, printed.height() - 20);
      QVERIFY2(std::abs(qBlue(paper) - qBlue(drawn.pixel(drawn.width() - 20, drawn.height() - 20))) <= 2 &&
                   qRed(paper) == 255 && qGreen(paper) == 255,
               qPrintable(QString("%1: paper %2").arg(rasterizer).arg(paper, 0, 16)));
      for (const auto& [name, r, g, b, least] :
           {std::tuple{"red", 1, 0, 0, 5000L}, {"green", 0, 1, 0, 50000L}, {"blue", 0, 0, 1, 200000L}}) {
        const Hue want = hue(drawn, r, g, b), got = hue(printed, r, g, b);
        const QString what = QString("%1, %2: %3 pixels in (%4,%5 %6x%7) against %8 in (%9,%10 %11x%12)")
                                 .arg(rasterizer, name)
                                 .arg(got.pixels)
                                 .arg(got.box.x())
                                 .arg(got.box.y())
                                 .arg(got.box.width())
                                 .arg(got.box.height())
                                 .arg(want.pixels)
                                 .arg(want.box.x())
                                 .arg(want.box.y())
                                 .arg(want.box.width())
                                 .arg(want.box.height());
        QVERIFY2(want.pixels > least, qPrintable(what));
        QVERIFY2(std::abs(got.pixels - want.pixels) * 50 < want.pixels, qPrintable(what));
        QVERIFY2(std::abs(got.box.left() - want.box.left()) <= 2 &&
                     std::abs(got.box.top() - want.box.top()) <= 2 &&
                     std::abs(got.box.right() - want.box.right()) <= 2 &&
                     std::abs(got.box.bottom() - want.box.bottom()) <= 2,
                 qPrintable(what));
      }
    }
  }

  void jobPaper_data() {
    QTest::addColumn<QSizeF>("document");  // inches
    QTest::addColumn<QString>("chosen");   // the printer's paper after a dialog; empty: the queue's own
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QSizeF>("paper");  // the job's, in points
    QTest::addColumn<QString>("media");
    QTest::newRow("lumora.ini's A4 on a Letter queue")
        << QSizeF(8.27, 11.69) << "" << false << QSizeF(595.44, 841.68) << "A4";
    QTest::newRow("the document's Letter") << QSizeF(8.5, 11) << "" << false << QSizeF(612, 792) << "Letter";
    QTest::newRow("a document wider than high: the server told upright")
        << QSizeF(11.69, 8.27) << "" << false << QSizeF(841.68, 595.44) << "A4";
    QTest::newRow("a size of no name")
        << QSizeF(5, 7.5) << "" << false << QSizeF(360, 540) << "Custom.360x540";
    QTest::newRow("A4 chosen in a dialog over the document's Letter")
        << QSizeF(8.5, 11) << "A4" << false << QSizeF(595, 842) << "A4";
    QTest::newRow("the queue's Letter turned in a dialog")
        << QSizeF(8.27, 11.69) << "Letter" << true << QSizeF(792, 612) << "Letter";
    QTest::newRow("the queue's own Letter chosen again: the document's paper")
        << QSizeF(8.27, 11.69) << "Letter" << false << QSizeF(595.44, 841.68) << "A4";
  }

  // The job's paper: the document's unless a dialog chose another paper or turned it, with the name
  // the server is told.
  void jobPaper() {
    QFETCH(QSizeF, document);
    QFETCH(QString, chosen);
    QFETCH(bool, landscape);
    QFETCH(QSizeF, paper);
    QFETCH(QString, media);
    struct Document : Printout {
      explicit Document(QSizeF paper) : Printout("doc"), paper_(paper) {}
      bool GetDialogInfo(int&, int&, int&, int&) override { return true; }
      bool HasPage(int) override { return true; }
      void PrintPage(int, const QRect&) override {}
      QSizeF Paper() const override { return paper_; }
      QSizeF paper_;
    } printout(document);
    Printer printer("lumora-a");
    QCOMPARE(printer.Error(), 0);
    if (chosen == "A4") printer.Device().setPageSize(QPageSize(QPageSize::A4));
    if (chosen == "Letter") printer.Device().setPageSize(QPageSize(QPageSize::Letter));
    if (landscape) printer.Device().setPageOrientation(QPageLayout::Landscape);
    printer.Chosen();
    const PrintPaper job = JobPaper(printout, printer);
    QCOMPARE(QSizeF(std::round(job.width * 7200) / 100, std::round(job.height * 7200) / 100), paper);
    QCOMPARE(job.media, media);
  }

  // Print and Print Setup follow the system's default printer: none disables them, a new default gets
  // the next job. A printer chosen in Print Setup stays for later jobs while the default stays the same.
  void defaultPrinterChanges() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    app->printer_watch().setInterval(50);
    QAction* print = app->frame()->Action(CM_FILEPRINT);
    QAction* setup = app->frame()->Action(CM_FILEPRINTERSETUP);
    QTRY_VERIFY(print->isEnabled() && setup->isEnabled());
    QCOMPARE(app->printer_object()->Device().printerName(), QString("lumora-a"));
    QCOMPARE(app->printer_object()->Device().resolution(), 600);

    // Print Setup: the other queue on A4 paper; the choice outlives the watch's checks.
    app->setup_dialog = [](QWidget*, QPrinter& printer) {
      printer.setPrinterName("lumora-b");
      printer.setPageSize(QPageSize(QPageSize::A4));
      return true;
    };
    app->frame()->Dispatch(CM_FILEPRINTERSETUP);
    QTest::qWait(300);
    PrintAndDrain(*app, "lumora-b");
    QCOMPARE(PdfPages(cups_->Output("lumora-b")), 3);
    QVERIFY(RunShell("pdfinfo " + Quote(cups_->Output("lumora-b"))).out.find("595 x 842") !=
            std::string::npos);

    // No default printer: both commands go grey.
    QVERIFY(cups_->Admin("lpadmin -x lumora-a"));
    QTRY_VERIFY(!print->isEnabled());
    QVERIFY(!setup->isEnabled());
    QVERIFY(app->printer_object()->Error() != 0);
    // Another default: enabled again, and the next job goes there, on the queue's own paper.
    QVERIFY(cups_->Admin("lpadmin -d lumora-b"));
    QTRY_VERIFY(print->isEnabled());
    QVERIFY(setup->isEnabled());
    PrintAndDrain(*app, "lumora-b");
    QCOMPARE(PdfPages(cups_->Output("lumora-b")), 3);
    QVERIFY(RunShell("pdfinfo " + Quote(cups_->Output("lumora-b"))).out.find("612 x 792") !=
            std::string::npos);
    QVERIFY(cups_->AddQueue("lumora-a", 600));
    QVERIFY(cups_->Admin("lpadmin -d lumora-a"));
    QTRY_COMPARE(app->printer_object()->Device().printerName(), QString("lumora-a"));
  }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
