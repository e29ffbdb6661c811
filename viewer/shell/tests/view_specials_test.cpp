// The specials of LaTeX documents typeset by latex in Lumora's view, as the user meets them. Links: over
// one the pointer becomes a hand and the status bar names the target; a click on a \ref goes to the page
// of its label, a click on a \url hands the URL to the desktop (here a handler of the test's own
// scheme); the dvips driver's pdfmark specials and HyperTeX's html: specials alike. Colour: the page's
// hues, with smooth text and without, and the document's own paper size.
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>

#include "dvi/testing/files.h"
#include "viewer/shell/app.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/tests/prompt_guard.h"
#include "viewer/shell/view_window.h"

namespace fs = std::filesystem;
using namespace shell;

// Takes the URLs of the test's scheme that Lumora hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

class ViewSpecialsTest : public QObject {
  Q_OBJECT

  fs::path dir_;
  UrlCatcher catcher_;

  std::unique_ptr<OrvaneApp> Start(const std::string& file) {
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->CurrentFileName = file;
    app->SetupMainWindow();
    app->frame()->resize(1000, 800);
    app->frame()->show();
    if (!QTest::qWaitForWindowExposed(app->frame())) qWarning("frame not exposed");
    return app;
  }

  // The middle of the page's first link to `target`, as a point of the viewport.
  static QPoint LinkPoint(TMyWindow* view, const std::string& target) {
    view->viewport()->repaint();
    const double scale = view->DrawDpi() / view->ShownDpi();
    for (const engine::PageLink& l : view->eng().links()) {
      if (l.target != target) continue;
      const QPoint paper(static_cast<int>((l.left + l.right) / 2 / scale),
                         static_cast<int>((l.top + l.bottom) / 2 / scale));
      return paper - view->ScrollPosition() * kScrollUnit;
    }
    return {-1, -1};
  }

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("links-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "ttf");
    fs::create_directories(dir_ / "tfm");
    fs::create_directory_symlink(fs::path(BIG5_FIXTURE_DIR) / "shell_pk", dir_ / "pk");
    dvi::testing::WriteText((dir_ / "lumora.ini").string(),
                            "printerdpi 300\nscreendpi 96\npkdir pk/dpi$d\nttfdir ttf\ntfmdir tfm\n"
                            "hoff 0\nvoff 0\npapersize 8.27 11.69\n");
    fs::current_path(dir_);
    // Smooth text's fonts (at three times 96 dpi) are made by kpathsea into a TeX Live cache of the
    // test's own.
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"})
      qputenv(var, (dir_ / "texmf-var").string().c_str());
    qputenv("TEXMFHOME", (dir_ / "texmf-home").string().c_str());
    qunsetenv("MKTEXPK");
    // A PK prompt would wait for a user: it is a fault here, cancelled and failed.
    shell::testing::RejectUnexpectedPkPrompts(this);
    QStandardPaths::setTestModeEnabled(true);
    SetDesktopSettingsFolder(QString::fromStdString((dir_ / "settings").string()));
    SetConfigurationFailure([](const std::string& message) { QFAIL(message.c_str()); });
    QDesktopServices::setUrlHandler("lumora-test", &catcher_, "Open");
  }

  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("lumora-test");
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

  void links_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("ref");   // the \ref's target on page 1, whose label is on page 2
    QTest::addColumn<QString>("back");  // the \ref's target on page 2, back to page 1
    QTest::newRow("hyperref's dvips driver (pdfmark)") << "links"
                                                       << "section.2"
                                                       << "section.1";
    QTest::newRow("HyperTeX (html:)") << "hypertex"
                                      << "section.2"
                                      << "section.1";
  }

  void links() {
    QFETCH(QString, fixture);
    QFETCH(QString, ref);
    QFETCH(QString, back);
    const std::string file =
        std::string(BIG5_FIXTURE_DIR) + "/render_specials/" + fixture.toStdString() + ".dvi";
    auto app = Start(file);
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(view->eng().pagecount, int16_t{2});
    QCOMPARE(view->eng().curpagen, 0);

    // Over the \url: the hand, and the URL in the status bar; a click hands it to the desktop.
    const std::string url = "lumora-test://example.org/page";
    const QPoint at_url = LinkPoint(view, url);
    QVERIFY(at_url.x() >= 0);
    QTest::mouseMove(view->viewport(), at_url);
    QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), QString::fromStdString(url));
    QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    catcher_.urls.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at_url);
    QCOMPARE(catcher_.urls, QList<QUrl>{QUrl(QString::fromStdString(url))});
    QCOMPARE(view->eng().curpagen, 0);

    // Beside the links: the arrow, and the status bar clears.
    QTest::mouseMove(view->viewport(), QPoint(5, 5));
    QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), QString());
    QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);

    // The \ref goes to its label's page, and the one there comes back.
    const QPoint at_ref = LinkPoint(view, ref.toStdString());
    QVERIFY(at_ref.x() >= 0);
    QTest::mouseMove(view->viewport(), at_ref);
    QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), "#" + ref);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at_ref);
    QCOMPARE(view->eng().curpagen, 1);
    const QPoint at_back = LinkPoint(view, back.toStdString());
    QVERIFY(at_back.x() >= 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at_back);
    QCOMPARE(view->eng().curpagen, 0);
    QVERIFY(catcher_.urls.size() == 1);
  }

  void colour_data() {
    QTest::addColumn<bool>("smooth");
    QTest::newRow("plain text") << false;
    QTest::newRow("smooth text") << true;
  }

  // colour.tex: a red rule and red text, a blue box, on yellow!30 paper; the paper is letter, as its
  // papersize= special says, not lumora.ini's.
  void colour() {
    QFETCH(bool, smooth);
    auto app = Start(std::string(BIG5_FIXTURE_DIR) + "/render_specials/colour.dvi");
    TMyWindow* view = app->ViewWindow;
    view->SetSmoothText(smooth);
    view->viewport()->repaint();
    const QImage page = view->page_image().convertToFormat(QImage::Format_RGB32);
    // The paper with its red edges one pixel beyond: 8.5 x 11 inches at 96 dpi.
    QCOMPARE(page.size(), QSize(816 + 1, 1055 + 1));
    int red = 0, blue = 0, paper = 0;
    for (int y = 0; y < page.height() - 1; ++y) {
      for (int x = 0; x < page.width() - 1; ++x) {
        const QRgb c = page.pixel(x, y);
        red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
        blue += qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
        paper += qRed(c) > 245 && qGreen(c) > 245 && std::abs(qBlue(c) - 179) < 6;
      }
    }
    // The 2 x 1 cm rule alone is some 75 x 38 pixels; the blue box and rule twice that.
    QVERIFY2(red > 2500, qPrintable(QString::number(red)));
    QVERIFY2(blue > 5000, qPrintable(QString::number(blue)));
    QVERIFY2(paper > page.width() * page.height() * 9 / 10, qPrintable(QString::number(paper)));
  }

  // An EPS figure that Ghostscript takes its time over: the window draws the page at once without it
  // and says so in the status bar, and draws it again with the figure when Ghostscript is done.
  void figureDrawnWhenGhostscriptIsDone() {
    const fs::path doc = dir_ / "slow";
    fs::create_directories(doc);
    fs::copy_file(fs::path(BIG5_FIXTURE_DIR) / "render_specials" / "eps.dvi", doc / "eps.dvi");
    // A blue box over the bounding box, after a second and a half of Ghostscript's time.
    dvi::testing::WriteText((doc / "slow.eps").string(),
                            "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n"
                            "usertime 1500 add { dup usertime lt { exit } if } loop pop\n"
                            "0 0 1 setrgbcolor 10 20 100 50 rectfill showpage\n");
    const auto blue = [](const QImage& image) {
      const QImage page = image.convertToFormat(QImage::Format_RGB32);
      int n = 0;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
          const QRgb c = page.pixel(x, y);
          n += qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
        }
      return n;
    };
    auto app = Start((doc / "eps.dvi").string());
    TMyWindow* view = app->ViewWindow;
    QTRY_VERIFY(view->paint_count() >= 1);
    QCOMPARE(view->waiting_graphics(), 1);
    QCOMPARE(app->frame()->statusBar()->currentMessage(), QString("Drawing a graphic with Ghostscript..."));
    QCOMPARE(blue(view->page_image()), 0);
    // The page's text is there already.
    const QImage first = view->page_image().convertToFormat(QImage::Format_Grayscale8);
    int ink = 0;
    for (int y = 0; y < first.height() - 1; ++y)
      for (int x = 0; x < first.width() - 1; ++x) ink += qGray(first.pixel(x, y)) < 128;
    QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
    const int paints = view->paint_count();
    QTRY_VERIFY_WITH_TIMEOUT(view->waiting_graphics() == 0 && view->paint_count() > paints, 30000);
    // 4 cm by 2 at 96 dpi.
    const int drawn = blue(view->page_image());
    QVERIFY2(drawn > 4000, qPrintable(QString::number(drawn)));
    QCOMPARE(app->frame()->statusBar()->currentMessage(), QString());
  }
};

QTEST_MAIN(ViewSpecialsTest)
#include "view_specials_test.moc"
