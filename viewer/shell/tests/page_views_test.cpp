// Continuous pages, the strip of thumbnails and the desk, under Qt's offscreen platform: which page is
// current as the window scrolls, the stacked pages against the page alone, the thumbnails against
// lumora-render's pages at their resolution, a click on one, and the desk against the paper's edges.
// Documents are typeset by TeX and drawn with PK fonts made by METAFONT at the tests' 96 dpi.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "viewer/engine/testing/lumora_ini.h"
#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/continuous_view.h"
#include "viewer/shell/find_bar.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/tests/prompt_guard.h"
#include "viewer/shell/text_selection.h"
#include "viewer/shell/thumbnails.h"
#include "viewer/shell/view_window.h"

namespace fs = std::filesystem;
using namespace shell;

namespace {

using dvi::testing::Fixture;
constexpr char kFixtureSet[] = "shell_fixtures";

// The three-page fixture at 96 dpi on 8.5 x 11 inch paper: each page 816 x 1056 pixels and its edges.
constexpr int kPageHeight = 1057;
constexpr int kStep = kPageHeight + kPageGap;

// What the window shows, as drawn now.
QImage Shown(TMyWindow* view) {
  return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The page alone, as the view draws it without continuous pages.
QImage PageAlone(TMyWindow* view, int page) {
  view->ShowPage(page);
  view->viewport()->repaint();
  return view->page_image().convertToFormat(QImage::Format_RGB32);
}

long Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

bool HasRed(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == qRgb(255, 0, 0)) return true;
    }
  }
  return false;
}

}  // namespace

class PageViewsTest : public QObject {
  Q_OBJECT

 private:
  // The application started in the suite's folder with `extra` lines in its lumora.ini, its frame shown
  // with a viewport `view_size` large, and `file` opened.
  std::unique_ptr<OrvaneApp> Start(const std::string& file, const std::string& extra = "",
                                   QSize view_size = QSize(900, 600), const std::string& papersize = "") {
    engine::testing::LumoraIni ini;
    ini.extra = extra;
    ini.papersize = papersize;
    ini.Write((dir_ / "lumora.ini").string());
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->CurrentFileName = file;
    app->SetupMainWindow();
    SDIDecFrame* frame = app->frame();
    frame->resize(1200, 900);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame)) qWarning("frame not exposed");
    QCoreApplication::processEvents();
    // The frame's size that gives the viewport the size asked for.
    const QSize around = frame->size() - app->ViewWindow->viewport()->size();
    frame->resize(around + view_size);
    QCoreApplication::processEvents();
    return app;
  }

  // Scrolls as the user does, so that content height `middle` is at the window's middle.
  static void ScrollMiddleTo(TMyWindow* view, int middle) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setSliderPosition((middle - view->viewport()->height() / 2) / kScrollUnit);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCoreApplication::processEvents();
  }

  fs::path dir_;

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("page-views-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "ttf");
    fs::create_directories(dir_ / "tfm");
    fs::create_directory_symlink(fs::path(BIG5_FIXTURE_DIR) / "shell_pk", dir_ / "pk");
    fs::current_path(dir_);
    // The thumbnails' fonts are made by kpathsea into a TeX Live cache of the test's own.
    fs::create_directories(dir_ / "texmf-var");
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"})
      qputenv(var, (dir_ / "texmf-var").string().c_str());
    qputenv("TEXMFHOME", (dir_ / "texmf-home").string().c_str());
    qunsetenv("MKTEXPK");
    QStandardPaths::setTestModeEnabled(true);
    SetDesktopSettingsFolder(QString::fromStdString((dir_ / "settings").string()));
    SetConfigurationFailure([](const std::string& message) { QFAIL(message.c_str()); });
    shell::testing::RejectUnexpectedPkPrompts(this);
  }

  void cleanupTestCase() {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

  void currentPage_data() {
    QTest::addColumn<int>("height");  // the window's, which sets the pixel at its middle
    QTest::addColumn<int>("middle");  // the height of the pages there, in pixels; -1 for the last position
    QTest::addColumn<int>("page");    // 1-based
    QTest::newRow("top of the document") << 600 << 300 << 1;
    QTest::newRow("inside page 1") << 600 << 800 << 1;
    QTest::newRow("the gap's upper half") << 616 << kPageHeight + 1 << 1;
    QTest::newRow("the gap's lower half") << 604 << kPageHeight + kPageGap / 2 << 2;
    QTest::newRow("inside page 2") << 600 << kStep + 493 << 2;
    QTest::newRow("the end of page 2") << 608 << 2 * kStep - kPageGap << 2;
    QTest::newRow("page 3") << 600 << 2 * kStep + 296 << 3;
    QTest::newRow("the last position") << 600 << -1 << 3;
  }

  // The page under the window's middle is current for the status bar, Go to Page, the strip and the
  // document model that printing the current page reads.
  void currentPage() {
    QFETCH(int, height);
    QFETCH(int, middle);
    QFETCH(int, page);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "continuous 1\n", QSize(900, height));
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(view->viewport()->height(), height);
    QVERIFY(view->Continuous());
    QCOMPARE(view->ScrollRange().height(), (3 * kStep - kPageGap + kScrollUnit - 1) / kScrollUnit);
    QScrollBar* bar = view->verticalScrollBar();
    const int position = middle < 0 ? bar->maximum() : (middle - height / 2) / kScrollUnit;
    if (middle >= 0) QCOMPARE(position * kScrollUnit + height / 2, middle);
    bar->setSliderPosition(position);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), position);
    QCOMPARE(view->eng().curpagen, page - 1);
    QCOMPARE(app->frame()->PageLabel(), QString("Page %1 of 3").arg(page));
    QCOMPARE(app->Document().page(), page - 1);
    int offered = 0;
    view->goto_dialog = [&](QWidget*, const QString& current, int, QString&) {
      offered = current.toInt();  // TeX's page numbers of this document are the pages' own
      return false;
    };
    app->frame()->Dispatch(CM_GOTOPAGE);
    QCOMPARE(offered, page);
  }

  // A command that goes to a page puts its top at the window's top and keeps it current, even the last
  // page, whose top the window's middle never reaches; the ring turns as ever. The user's next scroll
  // gives the current page back to the middle.
  void pageCommands() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "continuous 1\n", QSize(900, 1300));
    TMyWindow* view = app->ViewWindow;
    SDIDecFrame* frame = app->frame();
    frame->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 1);
    QCOMPARE(view->verticalScrollBar()->value(), kStep / kScrollUnit);
    frame->Dispatch(CM_GOLASTPAGE);
    QCOMPARE(view->eng().curpagen, 2);
    QCOMPARE(frame->PageLabel(), QString("Page 3 of 3"));
    frame->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    frame->Dispatch(CM_PREVPAGE);
    QCOMPARE(view->eng().curpagen, 2);
    // The last page's top is out of reach of a 1300-pixel window: the window's end is shown.
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    frame->Dispatch(CM_GOFIRSTPAGE);
    QCOMPARE(view->eng().curpagen, 0);
    // A window's height down: page 2 is under the middle.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(view->verticalScrollBar()->value(), 1300 / kScrollUnit);
    QCOMPARE(view->eng().curpagen, 1);
  }

  // Zooming keeps the page at the window's middle there, and current, however many gaps lie above it.
  void zoomKeepsThePage() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "continuous 1\n", QSize(900, 600));
    TMyWindow* view = app->ViewWindow;
    ScrollMiddleTo(view, 2 * kStep + 100);
    QCOMPARE(view->eng().curpagen, 2);
    for (int command : {CM_VIEWZOOMOUT, CM_VIEWZOOMIN, CM_VIEWZOOMIN}) {
      app->frame()->Dispatch(command);
      const int middle = view->verticalScrollBar()->value() * kScrollUnit + view->viewport()->height() / 2;
      const QRect third = view->Layout().Page(2);
      QCOMPARE(view->eng().curpagen, 2);
      QVERIFY(middle >= third.top() && middle < third.top() + third.height() / 4);
    }
    QCOMPARE(view->zoom(), 1.25);
  }

  void stackedPages_data() {
    QTest::addColumn<bool>("in_parts");  // pages drawn around the window rather than whole
    QTest::addColumn<int>("top");        // the scroll position, in pixels
    QTest::newRow("whole pages, across 1 and 2") << false << kPageHeight - 300;
    QTest::newRow("whole pages, across 2 and 3") << false << 2 * kStep - 450;
    QTest::newRow("parts, across 1 and 2") << true << kPageHeight - 300;
    QTest::newRow("parts, inside page 2") << true << kStep + 200;
  }

  // What continuous pages show is the pages alone stacked with white gaps, pixel for pixel.
  void stackedPages() {
    QFETCH(bool, in_parts);
    QFETCH(int, top);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "", QSize(700, 600));
    TMyWindow* view = app->ViewWindow;
    QImage alone[3];
    for (int n = 0; n < 3; ++n) alone[n] = PageAlone(view, n);
    view->ShowPage(0);
    if (in_parts) view->SetWholePageLimit(1);
    view->SetContinuous(true);
    view->verticalScrollBar()->setValue(top / kScrollUnit);
    QCoreApplication::processEvents();
    const QImage shown = Shown(view);
    QImage expected(shown.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
      QPainter painter(&expected);
      for (int n = 0; n < 3; ++n)
        painter.drawImage(0, n * kStep - (top / kScrollUnit) * kScrollUnit, alone[n]);
    }
    QCOMPARE(Differing(shown, expected), 0L);
    // Only what shows was drawn: the pages in the window, and at most the one beyond each end of it.
    QVERIFY(view->drawn_pages().size() <= 3);
    for (int n = 0; n < 3; ++n) {
      const DrawnPages::Entry* d = view->drawn_pages().Of(n);
      if (d && in_parts) QVERIFY(d->part.height() < kPageHeight);
    }
  }

  // Large pages drawn whole (20 x 30 inches, 5.5 million pixels each, with the whole-page limit raised),
  // six of them: what is kept stays within its most, however far the window goes, and pages are drawn
  // ahead only within their budget.
  void drawingsKept() {
    std::string tex = "\\hsize=5in \\vsize=7in \\parindent=0pt\n";
    for (int i = 1; i <= 6; ++i) tex += "{\\bf Page} " + std::to_string(i) + ".\\vfill\\eject\n";
    dvi::testing::WriteText((dir_ / "six.tex").string(), tex + "\\bye\n");
    const auto run = dvi::testing::RunShell("cd " + dvi::testing::Quote(dir_.string()) +
                                            " && tex -interaction=batchmode six.tex");
    QVERIFY2(run.status == 0, run.out.c_str());
    auto app = Start((dir_ / "six.dvi").string(), "continuous 1\n", QSize(900, 1000), "20 30");
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(view->eng().pagecount, int16_t{6});
    view->SetWholePageLimit(1 << 24);
    const long long page = 1921LL * 2881;
    QCOMPARE(static_cast<long long>(view->Layout().paper.width()) * view->Layout().paper.height(), page);
    QScrollBar* bar = view->verticalScrollBar();
    long long most = 0;
    for (int position = 0; position <= bar->maximum(); position += 100) {
      bar->setValue(position);
      QTest::qWait(1);  // the pages ahead, if any
      most = std::max(most, view->drawn_pages().pixels());
    }
    QVERIFY(most <= DrawnPages::kMostPixels);
    QVERIFY(most > DrawnPages::kAheadPixels);  // pages were drawn ahead up to the budget
    QVERIFY(view->drawn_pages().Of(5));
    QVERIFY(!view->drawn_pages().Of(0));
  }

  void thumbnails_data() {
    QTest::addColumn<bool>("continuous");
    QTest::newRow("page alone") << false;
    QTest::newRow("continuous pages") << true;
  }

  // The strip's thumbnails are lumora-render's pages at the strip's resolution; the current page is
  // marked and a click on another goes to it.
  void thumbnails() {
    QFETCH(bool, continuous);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), continuous ? "continuous 1\n" : "");
    TMyWindow* view = app->ViewWindow;
    view->SetThumbnails(true);
    ThumbnailStrip* strip = view->thumbnails();
    QVERIFY(strip);
    QSignalSpy finished(strip, &ThumbnailStrip::finished);
    QVERIFY(finished.wait(120000));
    QVERIFY2(strip->complete(), qPrintable(strip->failure()));
    QCOMPARE(strip->count(), 3);
    const double dpi = ThumbnailStrip::Resolution(96);
    QCOMPARE(dpi, 24.0);
    const dvi::testing::TempDir out("thumbnails");
    const auto run = dvi::testing::RunShell(
        dvi::testing::Quote(std::string(BIG5_BIN_DIR) + "/lumora-render") +
        " --ini lumora.ini --dpi 24 --output " + dvi::testing::Quote(out.File("page-%d.png")) + " " +
        dvi::testing::Quote(Fixture(kFixtureSet, "three.dvi")));
    QVERIFY2(run.status == 0, run.err.c_str());
    for (int n = 0; n < 3; ++n) {
      const QImage rendered(QString::fromStdString(out.File("page-" + std::to_string(n + 1) + ".png")));
      QVERIFY(!rendered.isNull());
      QCOMPARE(strip->Image(n).size(), QSize(204, 264));
      QCOMPARE(Differing(strip->Image(n).convertToFormat(QImage::Format_RGB32),
                         rendered.convertToFormat(QImage::Format_RGB32)),
               0L);
    }
    QCOMPARE(strip->marked(), 0);
    QListWidget* list = strip->list();
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(view->eng().curpagen, 2);
    QCOMPARE(strip->marked(), 2);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 3 of 3"));
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(strip->marked(), 0);
    // Hidden and shown again through the View menu, it keeps its pages.
    app->frame()->Dispatch(CM_VIEWTHUMBNAILS);
    QVERIFY(!view->ThumbnailsShown());
    QVERIFY(!strip->isVisible());
    app->frame()->Dispatch(CM_VIEWTHUMBNAILS);
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->count(), 3);
  }

  // Another document opened: the strip draws its pages instead.
  void thumbnailsFollowTheDocument() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "thumbnails 1\n");
    TMyWindow* view = app->ViewWindow;
    QTRY_VERIFY_WITH_TIMEOUT(view->thumbnails() && view->thumbnails()->complete(), 120000);
    QCOMPARE(view->thumbnails()->count(), 3);
    QVERIFY(view->thumbnails()->isVisible());
    QCOMPARE(app->frame()->Action(CM_VIEWTHUMBNAILS)->isChecked(), true);
    app->CurrentFileName = Fixture(kFixtureSet, "one.dvi");
    app->OpenDocument();
    QTRY_VERIFY_WITH_TIMEOUT(view->thumbnails()->complete(), 120000);
    QCOMPARE(view->thumbnails()->count(), 1);
    QCOMPARE(view->thumbnails()->marked(), 0);
  }

  void desk_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("toggle");  // the View menu's Desk after the start
    QTest::addColumn<bool>("desk");
    QTest::newRow("default: the paper's edges") << "" << false << false;
    QTest::newRow("desk 1") << "desk 1\n" << false << true;
    QTest::newRow("desk 0") << "desk 0\n" << false << false;
    QTest::newRow("the menu's Desk") << "" << true << true;
    QTest::newRow("desk 1, then the menu's") << "desk 1\n" << true << false;
  }

  // On the desk the page stands centred on grey with a shadow right and down, without its red edges;
  // its ink is that of the page with them.
  void desk() {
    QFETCH(QString, ini);
    QFETCH(bool, toggle);
    QFETCH(bool, desk);
    QImage plain;
    {
      auto app = Start(Fixture(kFixtureSet, "one.dvi"));
      plain = PageAlone(app->ViewWindow, 0);
    }
    auto app = Start(Fixture(kFixtureSet, "one.dvi"), ini.toStdString(), QSize(1100, 700));
    TMyWindow* view = app->ViewWindow;
    if (toggle) app->frame()->Dispatch(CM_VIEWDESK);
    QCOMPARE(view->Desk(), desk);
    QCOMPARE(app->frame()->Action(CM_VIEWDESK)->isChecked(), desk);
    const QImage page = PageAlone(view, 0);
    const QImage shown = Shown(view);
    const QPoint origin = view->PageOrigin();
    QCOMPARE(HasRed(shown), !desk);
    if (!desk) {
      QCOMPARE(origin, QPoint(0, 0));
      QCOMPARE(Differing(page, plain), 0L);
      QCOMPARE(shown.pixel(1050, 300), qRgb(255, 255, 255));  // right of the paper
      return;
    }
    // Centred across the window, a margin from the desk's top.
    QCOMPARE(origin, QPoint((1100 - 817) / 2, kDeskMargin));
    QCOMPARE(QColor(shown.pixel(origin.x() - 5, 300)), kDeskColour);
    QCOMPARE(QColor(shown.pixel(origin.x() + 817 + 1, 300)), kShadowColour);
    QCOMPARE(QColor(shown.pixel(origin.x() + 817 + 1, origin.y() + 1)), kDeskColour);  // above the shadow
    // The page's ink is the plain page's: only the edges' pixels differ, white here and red there.
    QImage edged = page.copy();
    for (int y = 0; y < edged.height(); ++y)
      edged.setPixel(edged.width() - 1, y, plain.pixel(plain.width() - 1, y));
    for (int x = 0; x < edged.width(); ++x)
      edged.setPixel(x, edged.height() - 1, plain.pixel(x, plain.height() - 1));
    QCOMPARE(Differing(edged, plain), 0L);
    QCOMPARE(page.pixel(page.width() - 1, 10), qRgb(255, 255, 255));
    // The page on screen is the page drawn.
    QCOMPARE(Differing(shown.copy(QRect(QPoint(0, 0) + origin, QSize(817, 600))), page.copy(0, 0, 817, 600)),
             0L);
  }

  // A link of continuous pages on the desk: over it the status bar says its target, a click goes to
  // its page (its top at the window's top, current), and the link there comes back.
  void links() {
    const std::string file = std::string(BIG5_FIXTURE_DIR) + "/render_specials/links.dvi";
    auto app = Start(file, "continuous 1\ndesk 1\n", QSize(1000, 700));
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(view->eng().pagecount, int16_t{2});
    // The middle of a page's first link to `target`, as a point of the viewport.
    auto link_point = [view](int page, const std::string& target) {
      view->viewport()->repaint();
      const DrawnPages::Entry* d = view->drawn_pages().Of(page);
      if (!d) return QPoint(-1, -1);
      const QPoint place = view->Layout().Page(page).topLeft() - view->ScrollPosition() * kScrollUnit;
      for (const engine::PageLink& l : d->links) {
        if (l.target == target) return place + QPoint((l.left + l.right) / 2, (l.top + l.bottom) / 2);
      }
      return QPoint(-1, -1);
    };
    const QPoint at_ref = link_point(0, "section.2");
    QVERIFY(at_ref.x() >= 0 && view->viewport()->rect().contains(at_ref));
    QTest::mouseMove(view->viewport(), at_ref);
    QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), QString("#section.2"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at_ref);
    QCOMPARE(view->eng().curpagen, 1);
    // Its top a desk's margin below the window's top, to the scroll unit, as far as the scroll bar goes.
    const int top = view->Layout().Page(1).top();
    QCOMPARE(view->PageOrigin().y(),
             top - std::min(view->verticalScrollBar()->maximum(), (top - kDeskMargin) / kScrollUnit) *
                       kScrollUnit);
    const QPoint at_back = link_point(1, "section.1");
    QVERIFY(at_back.x() >= 0 && view->viewport()->rect().contains(at_back));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at_back);
    QCOMPARE(view->eng().curpagen, 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
  }

  // A rectangle dragged over a line of page 2 while page 1 is under the window's middle selects and
  // copies page 2's text: the page pressed on becomes current.
  void selectionOnAnotherPage() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "continuous 1\n", QSize(900, 600));
    TMyWindow* view = app->ViewWindow;
    TextTools* tools = app->text_tools();
    tools->find_bar()->field()->setText("The text of page one");
    tools->FindNext();
    QCOMPARE(int(tools->hits().size()), 1);
    const engine::TextBox box = tools->hits()[0].boxes[0];
    tools->find_bar()->field()->clear();
    ScrollMiddleTo(view, 1000);
    QCOMPARE(view->eng().curpagen, 0);
    // The same line of page 2, a page's step further down.
    const QRect line = tools->ToViewport(box).translated(0, kStep);
    QVERIFY(view->viewport()->rect().contains(line));
    const QPoint start = line.topLeft() - QPoint(1, 1);
    const QPoint end(view->viewport()->width() - 2, line.bottom() + 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(view->eng().curpagen, 1);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 2 of 3"));
    QMouseEvent move(QEvent::MouseMove, QPointF(end), view->viewport()->mapToGlobal(QPointF(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    QVERIFY(tools->selection());
    QCOMPARE(tools->SelectedText(),
             QString("The text of page two of three: a paragraph of roman type long enough to fill a few"));
    // The user's next scroll gives the current page back to the window's middle.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->eng().curpagen, 0);
  }

  void fitOnTheDesk_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Fit Width") << int(CM_VIEWFITWIDTH);
    QTest::newRow("Fit Page") << int(CM_VIEWFITPAGE);
  }

  // Fitted on the desk, the page and the desk's margins fill the window: nothing to scroll across.
  void fitOnTheDesk() {
    QFETCH(int, command);
    auto app = Start(Fixture(kFixtureSet, "one.dvi"), "desk 1\n", QSize(700, 600));
    TMyWindow* view = app->ViewWindow;
    app->frame()->Dispatch(command);
    QCoreApplication::processEvents();
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    if (command == CM_VIEWFITPAGE) QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QVERIFY(view->PageOrigin().x() >= kDeskMargin);
  }

  // Continuous pages on the desk: each page with its shadow, a gap of desk between them.
  void continuousDesk() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), "continuous 1\ndesk 1\n", QSize(1100, 700));
    TMyWindow* view = app->ViewWindow;
    QVERIFY(view->Continuous() && view->Desk());
    ScrollMiddleTo(view, kDeskMargin + kStep + 100);
    QCOMPARE(view->eng().curpagen, 1);
    const QImage shown = Shown(view);
    QVERIFY(!HasRed(shown));
    const PageLayout layout = view->Layout();
    const QPoint scroll = view->ScrollPosition() * kScrollUnit;
    const QRect first = layout.Page(0).translated(-scroll), second = layout.Page(1).translated(-scroll);
    QCOMPARE(second.top() - first.bottom() - 1, kPageGap);
    QCOMPARE(first.left(), (1100 - 817) / 2);
    // The gap: the shadow under page 1, then desk.
    QCOMPARE(QColor(shown.pixel(first.left() + 100, first.bottom() + 2)), kShadowColour);
    QCOMPARE(QColor(shown.pixel(first.left() + 100, first.bottom() + kDeskShadow + 2)), kDeskColour);
    QCOMPARE(view->PageOrigin(), second.topLeft());
  }
};

QTEST_MAIN(PageViewsTest)
#include "page_views_test.moc"
