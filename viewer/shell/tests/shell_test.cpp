// The viewer as a person meets it, under Qt's offscreen platform: the frame's commands and their
// enabling, the page ring, captions, opening by argument, dialog and drop, hints and the about box.
// Documents are typeset by TeX and drawn with PK fonts made by METAFONT at the tests' 96 dpi.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "viewer/engine/testing/lumora_ini.h"
#include "viewer/shell/about_dialog.h"
#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/document_model.h"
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

// Answers the next message box that comes up (OK) and remembers its caption and text.
class BoxWatcher : public QObject {
 public:
  BoxWatcher() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      ++count;
      caption = box->windowTitle();
      text = box->text();
      box->accept();
    });
    timer_.start();
  }
  int count = 0;
  QString caption, text;

 private:
  QTimer timer_;
};

// The view's page as it stands after the pending repaints.
QImage ShownPage(TMyWindow* view) {
  view->viewport()->repaint();
  return view->page_image();
}

// The ink's bounding box (pixels darker than mid-grey).
QRect InkBox(const QImage& page) {
  QRect box;
  for (int y = 0; y < page.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x) {
      if (qGray(line[x]) < 128 && qRed(line[x]) < 128) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// How many pixels are neither white, black nor the paper's red edge: the grey of anti-aliasing.
int GreyPixels(const QImage& page) {
  int n = 0;
  for (int y = 0; y < page.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x) {
      const QRgb c = line[x];
      const bool plain = c == qRgb(255, 255, 255) || c == qRgb(0, 0, 0) || c == qRgb(255, 0, 0);
      const bool grey = qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
      n += !plain && grey;
    }
  }
  return n;
}

// How many pixels of two images of one size differ, and by how much at most in a channel.
struct Difference {
  long pixels = 0;
  int most = 0;
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  if (a.size() != b.size()) return {long(a.width()) * a.height() + 1, 255};
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      ++d.pixels;
      d.most = std::max({d.most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return d;
}

bool HasInk(const QImage& page) {
  for (int y = 0; y < page.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x) {
      if (qGray(line[x]) < 128) return true;
    }
  }
  return false;
}

// A plain TeX document of `pages` pages, each with its number and `word` in bold.
std::string PagesTex(int pages, const std::string& word) {
  std::string tex = "\\hsize=5in \\vsize=7in \\parindent=0pt\n";
  for (int i = 1; i <= pages; ++i)
    tex += "{\\bf " + word + "} is the word of page " + std::to_string(i) + ".\\vfill\\eject\n";
  return tex + "\\bye\n";
}

// TeX writes doc.dvi in `dir` from doc.tex; gives whether it did.
bool RunTex(const fs::path& dir, const std::string& tex) {
  dvi::testing::WriteText((dir / "doc.tex").string(), tex);
  const dvi::testing::Outcome run = dvi::testing::RunShell("cd " + dvi::testing::Quote(dir.string()) +
                                                           " && tex -interaction=batchmode doc.tex");
  return run.status == 0;
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private:
  // A frame as the program builds it, with or without a default printer; shown, as the user sees it.
  std::unique_ptr<OrvaneApp> Start(const std::string& file = "", bool printer = false, bool show = true) {
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [printer] { return printer ? QString("office") : QString(); };
    app->open_dialog = [this](QWidget*, const OpenDialogData& data, std::string& name) {
      dialog_filters_ = data.filters;
      if (dialog_answer_.empty()) return false;
      name = dialog_answer_;
      return true;
    };
    app->CurrentFileName = file;
    app->SetupMainWindow();
    if (show) {
      app->frame()->resize(900, 700);
      app->frame()->show();
      app->frame()->DragAcceptFiles(true);
      if (!QTest::qWaitForWindowExposed(app->frame())) qWarning("frame not exposed");
    }
    return app;
  }

  // The application started in `work` (where its lumora.ini lies), the frame shown and `file` opened;
  // the view's font messages that say something are gathered in `progress`. The current folder is the
  // suite's again afterwards.
  std::unique_ptr<OrvaneApp> OpenIn(const fs::path& work, const std::string& file, QStringList& progress) {
    fs::current_path(work);
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->SetupMainWindow();
    connect(app->ViewWindow, &TMyWindow::fontProgress, [&progress](const QString& text) {
      if (!text.isEmpty()) progress << text;
    });
    app->frame()->resize(900, 700);
    app->frame()->show();
    if (!QTest::qWaitForWindowExposed(app->frame())) qWarning("frame not exposed");
    app->CurrentFileName = file;
    app->OpenDocument();
    fs::current_path(dir_);
    return app;
  }

  fs::path dir_;
  int prompts_ = 0;  // PK prompts that came up (and were cancelled)
  std::string dialog_answer_;
  QStringList dialog_filters_;

 private slots:
  void initTestCase() {
    // lumora.ini in the folder the program runs in, naming the fonts relative to it.
    dir_ = fs::temp_directory_path() / ("shell-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "ttf");
    fs::create_directories(dir_ / "tfm");
    fs::create_directory_symlink(fs::path(BIG5_FIXTURE_DIR) / "shell_pk", dir_ / "pk");
    engine::testing::LumoraIni().Write((dir_ / "lumora.ini").string());
    fs::current_path(dir_);
    // Fonts that kpathsea makes go to a TeX Live cache of the test's own, empty at its start.
    fs::create_directories(dir_ / "texmf-var");
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"})
      qputenv(var, (dir_ / "texmf-var").string().c_str());
    qputenv("TEXMFHOME", (dir_ / "texmf-home").string().c_str());
    qunsetenv("MKTEXPK");
    // The recent files go to the desktop settings of a test profile, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    // The profile is a folder of this test's own: the test programs run side by side and clear it.
    SetDesktopSettingsFolder(QString::fromStdString((dir_ / "settings").string()));
    QFile::remove(DesktopSettingsFile());
    SetConfigurationFailure([](const std::string& message) { QFAIL(message.c_str()); });
    // Every font of the fixtures is made for the tests: a PK prompt means a fault, not a question.
    shell::testing::RejectUnexpectedPkPrompts(this, &prompts_);
  }

  void cleanupTestCase() {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

  void cleanup() { dialog_answer_.clear(); }

  void enablingAtStart_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<bool>("enabled");
    struct Row {
      const char* name;
      int id;
      bool with_printer, without_printer;
    } rows[] = {
        {"New", CM_FILENEW, false, false},
        {"Open", CM_FILEOPEN, true, true},
        {"Close", CM_FILECLOSE, false, false},
        {"Save", CM_FILESAVE, false, false},
        {"Save As", CM_FILESAVEAS, false, false},
        {"Print Preview", CM_FILEPRINTPREVIEW, false, false},
        {"Print", CM_FILEPRINT, true, false},
        {"Print Setup", CM_FILEPRINTERSETUP, true, false},
        {"Exit", CM_EXIT, true, true},
        {"Undo", CM_EDITUNDO, false, false},
        {"Cut", CM_EDITCUT, false, false},
        {"Copy", CM_EDITCOPY, false, false},
        {"Paste", CM_EDITPASTE, false, false},
        {"Clear All", CM_EDITCLEAR, false, false},
        {"Delete", CM_EDITDELETE, false, false},
        {"Next Page", CM_NEXTPAGE, true, true},
        {"Previous Page", CM_PREVPAGE, true, true},
        {"About", CM_HELPABOUT, true, true},
        {"Find", CM_EDITFIND, false, false},
        {"Find Next", CM_EDITFINDNEXT, false, false},
        {"Zoom In", CM_VIEWZOOMIN, true, true},
        {"Zoom Out", CM_VIEWZOOMOUT, true, true},
        {"Actual Size", CM_VIEWACTUALSIZE, true, true},
        {"Fit Width", CM_VIEWFITWIDTH, true, true},
        {"Fit Page", CM_VIEWFITPAGE, true, true},
        {"Smooth Text", CM_VIEWSMOOTH, true, true},
        {"Exact Positions", CM_VIEWEXACT, true, true},
        {"Reload", CM_VIEWRELOAD, true, true},
        {"First Page", CM_GOFIRSTPAGE, true, true},
        {"Last Page", CM_GOLASTPAGE, true, true},
        {"Go to Page", CM_GOTOPAGE, true, true},
    };
    for (const Row& r : rows) {
      QTest::addRow("%s, printer", r.name) << r.id << true << r.with_printer;
      QTest::addRow("%s, no printer", r.name) << r.id << false << r.without_printer;
    }
  }

  // Menu items and buttons share one action per command, so the menu and the bar agree.
  void enablingAtStart() {
    QFETCH(int, command);
    QFETCH(bool, printer);
    QFETCH(bool, enabled);
    auto app = Start("", printer, false);
    QAction* action = app->frame()->Action(command);
    QVERIFY(action);
    // The default printer is asked just after start (here, with no window shown, on its timer): until
    // then Print and Print Setup are grey.
    if (command == CM_FILEPRINT || command == CM_FILEPRINTERSETUP) QVERIFY(!action->isEnabled());
    QTRY_VERIFY(app->printer_asked());
    QCOMPARE(action->isEnabled(), enabled);
    for (QAction* shown : app->frame()->ControlBar()->actions()) {
      if (shown == action) {
        auto* button = qobject_cast<QToolButton*>(app->frame()->ControlBar()->widgetForAction(action));
        QVERIFY(button);
        QCOMPARE(button->isEnabled(), enabled);
      }
    }
  }

  // The default printer is asked only once the first page has been drawn (not while it is), and Print
  // and Print Setup then settle on their state; a document or none, a printer or none.
  void printerAskedAfterTheFirstPage_data() {
    QTest::addColumn<bool>("document");
    QTest::addColumn<bool>("printer");
    QTest::newRow("document, printer") << true << true;
    QTest::newRow("document, no printer") << true << false;
    QTest::newRow("empty view, printer") << false << true;
    QTest::newRow("empty view, no printer") << false << false;
  }
  void printerAskedAfterTheFirstPage() {
    QFETCH(bool, document);
    QFETCH(bool, printer);
    auto app = std::make_unique<OrvaneApp>();
    int questions = 0;
    app->default_printer_name = [&questions, printer] {
      ++questions;
      return printer ? QString("office") : QString();
    };
    app->CurrentFileName = document ? Fixture("shell_fixtures", "three.dvi") : "";
    app->SetupMainWindow();
    int questions_at_first_page = -1;
    bool asked_at_first_page = true, done_at_first_page = true;
    connect(app->frame()->Client(), &TMyWindow::firstPainted, this, [&] {
      questions_at_first_page = questions;
      asked_at_first_page = app->printer_asked();
      done_at_first_page = app->first_page_done();
    });
    QAction* print = app->frame()->Action(CM_FILEPRINT);
    QAction* setup = app->frame()->Action(CM_FILEPRINTERSETUP);
    QVERIFY(!print->isEnabled() && !setup->isEnabled());
    app->frame()->resize(900, 700);
    app->frame()->show();
    QTRY_VERIFY(app->first_page_done());
    QCOMPARE(questions_at_first_page, 0);
    QVERIFY(!asked_at_first_page);
    QVERIFY(!done_at_first_page);
    QVERIFY(app->printer_asked());
    QCOMPARE(questions, 1);
    QCOMPARE(print->isEnabled(), printer);
    QCOMPARE(setup->isEnabled(), printer);
  }

  // What waits for the first page runs once, in the order given; given later, at once.
  void tasksAfterTheFirstPage() {
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->CurrentFileName = Fixture("shell_fixtures", "one.dvi");
    app->SetupMainWindow();
    QStringList ran;
    app->AfterFirstPage([&ran] { ran << "first"; });
    app->AfterFirstPage([&ran] { ran << "second"; });
    QCoreApplication::processEvents();
    QVERIFY(ran.isEmpty());  // nothing drawn yet
    app->frame()->resize(900, 700);
    app->frame()->show();
    QTRY_VERIFY(app->first_page_done());
    QCOMPARE(ran, QStringList({"first", "second"}));
    app->AfterFirstPage([&ran] { ran << "late"; });
    QCOMPARE(ran, QStringList({"first", "second", "late"}));
    app->frame()->Client()->CmNextPage();
    QTest::qWait(50);
    QCOMPARE(ran.size(), 3);
  }

  // A frame that draws no page (never shown, as a minimized start) runs them a moment after start.
  void tasksWithoutAFirstPage() {
    auto app = Start("", false, false);
    bool ran = false;
    app->AfterFirstPage([&ran] { ran = true; });
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
    QVERIFY(app->printer_asked());
    QCOMPARE(app->frame()->Client()->paint_count(), 0);
  }

  // Menu 100 as the resource lays it out: popups, item texts with their shortcut texts, separators.
  void menuAndControlBar() {
    auto app = Start("", false, false);
    QStringList menu;
    for (QAction* popup : app->frame()->menuBar()->actions()) {
      QStringList items;
      for (QAction* item : popup->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
      menu << popup->text() + ": " + items.join(" | ");
    }
    QCOMPARE(menu,
             QStringList({
                 "&File: &New | &Open... | &Close | - | &Save | Save &As... | - | Print Pre&view... | "
                 "&Print... | P&rint Setup... | - | E&xit\tAlt+F4 | - | Recent &Files",
                 "&Edit: &Undo\tAlt+BkSp | - | Cu&t\tShift+Del | &Copy\tCtrl+Ins | &Paste\tShift+Ins | - "
                 "| Clear &All\tCtrl+Del | &Delete\tDel",
                 "&Page: &Next Page | &Previous Page",
                 "&View: Zoom &In\tCtrl++ | Zoom &Out\tCtrl+- | &Actual Size\tCtrl+0 | - | Fit &Width\tW | "
                 "Fit &Page\tF | - | &Smooth Text\tCtrl+Shift+A | &Exact Positions\tCtrl+Shift+E | - | "
                 "&Reload\tF5 | - | &Continuous | &Thumbnails | &Desk | - | F&ull Screen\tF11",
                 "&Go: &First Page\tHome | &Last Page\tEnd | - | &Go to Page...\tCtrl+G",
                 "&Search: &Find Text...\tCtrl+F | Find &Next\tF4 | Find &Previous\tShift+F4 | - | "
                 "&Copy Text\tCtrl+C",
                 "&Help: &About...",
             }));
    QStringList bar;
    for (QAction* a : app->frame()->ControlBar()->actions()) {
      bar << (a->data().isValid() ? QString::number(a->data().toInt()) : QString("sep"));
    }
    QCOMPARE(bar.join(" "), QString("24331 24332 24333 sep 24322 24323 24324 sep 24321 sep 24351 24353 sep "
                                    "24337 24340"));
    QStringList modes;
    for (const char* m : {"CAPS", "NUM", "SCRL", "OVR"}) {
      if (app->frame()->ModeIndicator(m)) modes << m;
    }
    QCOMPARE(modes.join(" "), QString("CAPS NUM SCRL OVR"));
    QVERIFY(!app->frame()->ModeIndicator("EXT"));
    QVERIFY(!app->frame()->windowIcon().isNull());
  }

  // The accelerators of commands nobody handles do nothing: the page stays, nothing opens.
  void acceleratorsDoNothing() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    view->setFocus();
    const int paints = (ShownPage(view), view->paint_count());
    BoxWatcher boxes;
    for (const char* keys : {"Shift+Del", "Ctrl+Ins", "Shift+Ins", "Ctrl+Del", "Alt+Backspace", "F3"}) {
      QTest::keySequence(app->frame(), QKeySequence(keys));
    }
    QCoreApplication::processEvents();
    ShownPage(view);
    QCOMPARE(view->eng().curpagen, 0);
    QCOMPARE(view->paint_count(), paints);
    QCOMPARE(boxes.count, 0);
    QCOMPARE(app->CurrentFileName, Fixture(kFixtureSet, "three.dvi"));
  }

  void pageRing_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("page");
    QTest::newRow("3 pages: next from the first") << "three.dvi" << 0 << int(CM_NEXTPAGE) << 1;
    QTest::newRow("3 pages: next from the last gives the first") << "three.dvi" << 2 << int(CM_NEXTPAGE) << 0;
    QTest::newRow("3 pages: previous from the first gives the last")
        << "three.dvi" << 0 << int(CM_PREVPAGE) << 2;
    QTest::newRow("3 pages: previous from the second") << "three.dvi" << 1 << int(CM_PREVPAGE) << 0;
    QTest::newRow("1 page: next") << "one.dvi" << 0 << int(CM_NEXTPAGE) << 0;
    QTest::newRow("1 page: previous") << "one.dvi" << 0 << int(CM_PREVPAGE) << 0;
  }

  // Each turn reloads and repaints, and the window then shows what the page's own drawing shows.
  void pageRing() {
    QFETCH(QString, file);
    QFETCH(int, start);
    QFETCH(int, command);
    QFETCH(int, page);
    auto app = Start(Fixture(kFixtureSet, file.toStdString()));
    TMyWindow* view = app->ViewWindow;
    std::vector<QImage> pages;
    for (int n = 0; n < view->eng().pagecount; ++n) {
      view->eng().curpagen = n;
      view->LoadPage(n);
      view->Invalidate();
      pages.push_back(ShownPage(view));
      QVERIFY(HasInk(pages.back()));
    }
    view->eng().curpagen = start;
    view->LoadPage(start);
    view->Invalidate();
    ShownPage(view);
    const int paints = view->paint_count();
    app->frame()->Dispatch(command);
    const QImage shown = ShownPage(view);
    QCOMPARE(view->eng().curpagen, page);
    QCOMPARE(view->paint_count(), paints + 1);
    QVERIFY(shown == pages[page]);
    if (pages.size() > 1) QVERIFY(pages[0] != pages[1]);
  }

  void pageCommandsWithoutDocument() {
    auto app = Start();
    TMyWindow* view = app->ViewWindow;
    ShownPage(view);
    const int paints = view->paint_count();
    app->frame()->Dispatch(CM_NEXTPAGE);
    app->frame()->Dispatch(CM_PREVPAGE);
    ShownPage(view);
    QCOMPARE(view->paint_count(), paints);
    QCOMPARE(view->eng().curpagen, 0);
  }

  // The document model: every page shown is its change, which the page label and the enabling follow; a
  // print job set through it holds exactly the commands of the table's held column (and the text's),
  // and a caption said through it is the frame's.
  void documentModel() {
    const std::string file = Fixture(kFixtureSet, "three.dvi");
    auto app = Start(file);
    DocumentModel& model = app->Document();
    QCOMPARE(model.path(), file);
    QCOMPARE(model.page_count(), 3);
    QCOMPARE(model.page(), 0);
    QCOMPARE(model.dpi(), 96.0);
    QSignalSpy changed(&model, &DocumentModel::documentChanged);
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.page(), 1);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 2 of 3"));

    QSignalSpy printing(&model, &DocumentModel::printingChanged);
    model.SetPrinting(true);
    QCOMPARE(printing.count(), 1);
    QCOMPARE(app->PrintingActive, 1);
    QVERIFY(model.printing());
    int held = 0;
    for (const CommandRow& row : Commands()) {
      if (!row.held_while_printing) continue;
      ++held;
      QVERIFY2(!app->frame()->Action(row.id)->isEnabled(), row.name);
    }
    QCOMPARE(held, 16);  // Open, the page ring, View (but the strip of thumbnails) and Go
    QVERIFY(app->frame()->Action(CM_HELPABOUT)->isEnabled());
    QVERIFY(!app->frame()->Action(CM_SEARCHFIND)->isEnabled());
    model.SetPrinting(false);
    QCOMPARE(printing.count(), 2);
    QCOMPARE(app->PrintingActive, 0);
    for (int id : {CM_FILEOPEN, CM_NEXTPAGE, CM_VIEWZOOMIN, CM_GOTOPAGE, CM_SEARCHFIND})
      QVERIFY2(app->frame()->Action(id)->isEnabled(), qPrintable(QString::number(id)));

    model.SetCaption("Lumora:x.dvi");
    QCOMPARE(app->frame()->windowTitle(), QString("Lumora:x.dvi"));
  }

  // The paper at 96 dpi: 8.5 x 11 inches in units of 10 pixels, whatever the window's size; arrow
  // keys move a unit, Page Down a window's height.
  void scrolling() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(view->ScrollRange(), QSize(81, 105));
    app->frame()->resize(600, 500);
    QCoreApplication::processEvents();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->ScrollPosition(), QPoint(1, 1));
    QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(view->ScrollPosition().y(), 1 + view->viewport()->height() / kScrollUnit);
    // Scrolled to the end, the paper's bottom edge is in the window.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const int bottom = 105 * kScrollUnit - view->ScrollPosition().y() * kScrollUnit;
    QVERIFY(bottom <= view->viewport()->height());
    QVERIFY(bottom > view->viewport()->height() - kScrollUnit);
    // A taller window scrolls less; one taller than the paper not at all.
    const int before = view->verticalScrollBar()->maximum();
    app->frame()->resize(900, 1400);
    QCoreApplication::processEvents();
    QVERIFY(view->verticalScrollBar()->maximum() < before);
    QCOMPARE(view->ScrollRange(), QSize(81, 105));
  }

  void pageKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("from_bottom");  // else from the page's top
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("then");  // where the new view stands: "top", "bottom" or "scrolled"
    struct Row {
      const char* name;
      int start;
      bool from_bottom;
      const char* input;
      int page;
      const char* then;
    } rows[] = {
        {"Page Down inside a page scrolls", 0, false, "PgDown", 0, "scrolled"},
        {"Page Down at the bottom turns", 0, true, "PgDown", 1, "top"},
        {"Page Down at the last page's bottom stays", 2, true, "PgDown", 2, "bottom"},
        {"Space at the bottom turns", 1, true, "Space", 2, "top"},
        {"Space inside a page scrolls", 1, false, "Space", 1, "scrolled"},
        {"Shift+Space at the top turns back", 1, false, "Shift+Space", 0, "bottom"},
        {"Page Up at the top turns back", 2, false, "PgUp", 1, "bottom"},
        {"Page Up at the first page's top stays", 0, false, "PgUp", 0, "top"},
        {"Page Up inside a page scrolls", 1, true, "PgUp", 1, "scrolled"},
        {"Home", 2, true, "Home", 0, "bottom"},
        {"End", 0, false, "End", 2, "top"},
        {"wheel down inside a page scrolls", 0, false, "WheelDown", 0, "scrolled"},
        {"wheel down at the bottom turns", 0, true, "WheelDown", 1, "top"},
        {"wheel up at the top turns back", 1, false, "WheelUp", 0, "bottom"},
        {"wheel up at the first page's top stays", 0, false, "WheelUp", 0, "top"},
    };
    for (const Row& r : rows)
      QTest::newRow(r.name) << r.start << r.from_bottom << r.input << r.page << r.then;
  }

  // The page keys and the wheel on a three-page document: they scroll a page and turn it at its ends;
  // the status bar says where the view stands.
  void pageKeys() {
    QFETCH(int, start);
    QFETCH(bool, from_bottom);
    QFETCH(QString, input);
    QFETCH(int, page);
    QFETCH(QString, then);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    view->setFocus();
    view->ShowPage(start);
    QScrollBar* bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(from_bottom ? bar->maximum() : 0);
    const int before = bar->value();
    if (input.startsWith("Wheel")) {
      const QPoint at = view->viewport()->rect().center();
      QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(),
                        QPoint(0, input == "WheelUp" ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(view->viewport(), &wheel);
    } else {
      // Home and End are the Go menu's shortcuts; the other keys belong to the view.
      const QKeySequence keys(input);
      if (input == "Home" || input == "End") {
        QTest::keySequence(app->frame(), keys);
      } else {
        QTest::keyClick(view, keys[0].key(), keys[0].keyboardModifiers());
      }
    }
    QCoreApplication::processEvents();
    QCOMPARE(view->eng().curpagen, page);
    const int now = bar->value();
    if (then == "top") QCOMPARE(now, 0);
    if (then == "bottom") QCOMPARE(now, bar->maximum());
    if (then == "scrolled") QVERIFY(now != before);
    QCOMPARE(app->frame()->PageLabel(), QString("Page %1 of 3").arg(page + 1));
    QVERIFY(HasInk(ShownPage(view)));
  }

  // Go to Page asks for a number from 1 to the page count; Cancel leaves the page.
  void gotoPage() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    int offered = 0, count = 0, answer = 0;
    view->goto_dialog = [&](QWidget*, const QString& current, int pages, QString& chosen) {
      offered = current.toInt();
      count = pages;
      if (answer == 0) return false;
      chosen = QString::number(answer);
      return true;
    };
    answer = 3;
    QTest::keySequence(app->frame(), QKeySequence("Ctrl+G"));
    QCOMPARE(offered, 1);
    QCOMPARE(count, 3);
    QCOMPARE(view->eng().curpagen, 2);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 3 of 3"));
    answer = 0;
    app->frame()->Dispatch(CM_GOTOPAGE);
    QCOMPARE(offered, 3);
    QCOMPARE(view->eng().curpagen, 2);
    // The design's ring still turns from the last page to the first.
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 1 of 3"));
    auto empty = Start();
    QCOMPARE(empty->frame()->PageLabel(), QString());
  }

  void reloadAfterTeX_data() {
    QTest::addColumn<int>("before");  // pages
    QTest::addColumn<int>("shown");   // 0-based
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("page");  // shown after the reload
    QTest::newRow("same length: the same page") << 3 << 1 << 3 << 1;
    QTest::newRow("longer: the same page") << 3 << 2 << 5 << 2;
    QTest::newRow("shorter: the last page") << 3 << 2 << 2 << 1;
  }

  // TeX rewrites the open document: the view reads it again by itself and shows the new text on the
  // same page, as a fresh opening of the new file draws it.
  void reloadAfterTeX() {
    QFETCH(int, before);
    QFETCH(int, shown);
    QFETCH(int, after);
    QFETCH(int, page);
    const fs::path work = dir_ / ("reload-" + std::string(QTest::currentDataTag()).substr(0, 4));
    fs::create_directories(work);
    QVERIFY(RunTex(work, PagesTex(before, "Old")));
    const std::string dvi = (work / "doc.dvi").string();
    auto app = Start(dvi);
    TMyWindow* view = app->ViewWindow;
    view->ShowPage(shown);
    const QImage old_page = ShownPage(view);
    QVERIFY(RunTex(work, PagesTex(after, "New")));
    QTRY_COMPARE(view->reload_count(), 1);
    QCOMPARE(view->eng().pagecount, after);
    QCOMPARE(view->eng().curpagen, page);
    QCOMPARE(app->frame()->PageLabel(), QString("Page %1 of %2").arg(page + 1).arg(after));
    const QImage now = ShownPage(view);
    QVERIFY(now != old_page);
    auto fresh = Start(dvi);
    fresh->ViewWindow->ShowPage(page);
    QVERIFY(now == ShownPage(fresh->ViewWindow));
    // It goes on watching: a second run is read as well.
    QVERIFY(RunTex(work, PagesTex(after, "Third")));
    QTRY_COMPARE(view->reload_count(), 2);
  }

  // While the file is half written it fails the check: the old document stays, page and all, until the
  // file is whole.
  void reloadWaitsForWholeFile() {
    const fs::path work = dir_ / "half";
    fs::create_directories(work);
    const std::string dvi = (work / "doc.dvi").string();
    fs::copy_file(Fixture(kFixtureSet, "three.dvi"), dvi, fs::copy_options::overwrite_existing);
    auto app = Start(dvi);
    TMyWindow* view = app->ViewWindow;
    view->ShowPage(1);
    const QImage old_page = ShownPage(view);
    const std::string one = dvi::testing::ReadText(Fixture(kFixtureSet, "one.dvi"));
    dvi::testing::WriteText(dvi, one.substr(0, one.size() / 2));
    QTest::qWait(1000);
    QCOMPARE(view->reload_count(), 0);
    QCOMPARE(view->eng().pagecount, 3);
    QCOMPARE(view->eng().curpagen, 1);
    QVERIFY(ShownPage(view) == old_page);
    QCOMPARE(app->frame()->PageLabel(), QString("Page 2 of 3"));
    dvi::testing::WriteText(dvi, one);
    QTRY_COMPARE(view->reload_count(), 1);
    QCOMPARE(view->eng().pagecount, 1);
    QCOMPARE(view->eng().curpagen, 0);
    QVERIFY(HasInk(ShownPage(view)));
  }

  void reloadReadsEachVersionOnce_data() {
    // Each step: "rename WORD" (TeX's output elsewhere, renamed over the file), "tex WORD" (TeX writes
    // it in place), "pieces WORD" (written where it is in many small writes), "hold" (another program
    // opens the file shown and keeps it open) or "other" (a new file beside it).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("reloads");  // after each step
    QTest::addColumn<int>("reads");           // at most, in all
    QTest::newRow("renamed into place: one read") << QStringList{"rename New"} << QList<int>{1} << 1;
    QTest::newRow("written in place by TeX") << QStringList{"tex New"} << QList<int>{1} << 2;
    QTest::newRow("another file of the folder: none") << QStringList{"other"} << QList<int>{0} << 0;
    QTest::newRow("renamed over a file held open, then written in place")
        << QStringList{"hold", "rename New", "tex Third"} << QList<int>{0, 1, 2} << 4;
    // A long TeX run writing its output piece by piece is read early once, then when it is quiet.
    QTest::newRow("written in many pieces") << QStringList{"pieces New"} << QList<int>{1} << 5;
  }

  // Every new version of the file is read and shown, once, however it reaches the disk; what leaves it
  // as it was reads nothing.
  void reloadReadsEachVersionOnce() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, reloads);
    QFETCH(int, reads);
    static int row = 0;
    const fs::path work = dir_ / ("once-" + std::to_string(++row));
    const fs::path elsewhere = work / "elsewhere";
    fs::create_directories(elsewhere);
    QVERIFY(RunTex(work, PagesTex(3, "Old")));
    const std::string dvi = (work / "doc.dvi").string();
    auto app = Start(dvi);
    TMyWindow* view = app->ViewWindow;
    view->ShowPage(1);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(nullptr, &std::fclose);
    for (int i = 0; i < steps.size(); ++i) {
      const std::string step = steps[i].section(' ', 0, 0).toStdString();
      const std::string word = steps[i].section(' ', 1).toStdString();
      std::string made;
      if (!word.empty() && step != "tex") {
        QVERIFY(RunTex(elsewhere, PagesTex(3, word)));
        made = dvi::testing::ReadText((elsewhere / "doc.dvi").string());
      }
      if (step == "rename") {
        dvi::testing::WriteText((work / ".next.dvi").string(), made);
        fs::rename(work / ".next.dvi", dvi);
        // Whole as it arrives: shown as soon as the change is seen, not after a wait for quiet.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(view->reload_count(), reloads[i]);
      } else if (step == "tex") {
        QVERIFY(RunTex(work, PagesTex(3, word)));
      } else if (step == "pieces") {
        constexpr int kPieces = 20;
        const size_t piece = made.size() / kPieces + 1;
        for (size_t at = 0; at < made.size(); at += piece) {
          std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(dvi.c_str(), at == 0 ? "wb" : "ab"),
                                                              &std::fclose);
          QVERIFY(out);
          const size_t n = std::min(piece, made.size() - at);
          QCOMPARE(std::fwrite(made.data() + at, 1, n, out.get()), n);
          out.reset();
          // The view sees each piece on its own, as it would the writes of a long run.
          QCoreApplication::processEvents();
          QCoreApplication::processEvents();
        }
      } else if (step == "hold") {
        held.reset(std::fopen(dvi.c_str(), "rb"));
        QVERIFY(held);
      } else if (step == "other") {
        dvi::testing::WriteText((work / "notes.txt").string(), "beside the document\n");
      }
      QTRY_COMPARE(view->reload_count(), reloads[i]);
      QTest::qWait(400);  // nothing more comes of the step
      QCOMPARE(view->reload_count(), reloads[i]);
    }
    QVERIFY2(view->read_count() <= reads, qPrintable(QString("%1 reads").arg(view->read_count())));
    QCOMPARE(view->eng().curpagen, 1);
    const QImage now = ShownPage(view);
    auto fresh = Start(dvi);
    fresh->ViewWindow->ShowPage(1);
    QVERIFY(now == ShownPage(fresh->ViewWindow));
  }

  // Each document opened goes first in File's recent list, once; the list outlives the program, is
  // kept out of lumora.ini, opens its files, and drops one that no longer opens.
  void recentFiles() {
    QFile::remove(DesktopSettingsFile());
    const std::string ini = dvi::testing::ReadText((dir_ / "lumora.ini").string());
    const QString three = QString::fromStdString(Fixture(kFixtureSet, "three.dvi"));
    const QString one = QString::fromStdString(Fixture(kFixtureSet, "one.dvi"));
    const std::string gone = (dir_ / "gone.dvi").string();
    fs::copy_file(Fixture(kFixtureSet, "one.dvi"), gone, fs::copy_options::overwrite_existing);
    {
      auto app = Start(Fixture(kFixtureSet, "three.dvi"));
      // The file of the start goes into the list once the first page is on the screen.
      QTRY_VERIFY(app->first_page_done());
      QCOMPARE(app->RecentFiles(), QStringList{three});
      QVERIFY(app->frame()->RecentMenu()->menuAction()->isEnabled());
      for (const std::string& name :
           {Fixture(kFixtureSet, "one.dvi"), gone, Fixture(kFixtureSet, "three.dvi")}) {
        dialog_answer_ = name;
        app->frame()->Dispatch(CM_FILEOPEN);
      }
      dialog_answer_ = (dir_ / "never.dvi").string();
      BoxWatcher boxes;
      app->frame()->Dispatch(CM_FILEOPEN);  // fails: not listed
      QCOMPARE(boxes.count, 1);
    }
    auto app = Start();
    const QString gone_q = QString::fromStdString(gone);
    QCOMPARE(app->RecentFiles(), QStringList({three, gone_q, one}));
    QMenu* recent = app->frame()->RecentMenu();
    emit recent->aboutToShow();
    QStringList items;
    for (QAction* a : recent->actions()) items << a->text();
    QCOMPARE(items, QStringList({"&1 " + three, "&2 " + gone_q, "&3 " + one}));
    recent->actions()[2]->trigger();
    QCOMPARE(app->CurrentFileName, Fixture(kFixtureSet, "one.dvi"));
    QCOMPARE(app->ViewWindow->eng().pagecount, 1);
    QCOMPARE(app->RecentFiles(), QStringList({one, three, gone_q}));
    fs::remove(gone);
    BoxWatcher boxes;
    emit recent->aboutToShow();
    recent->actions()[2]->trigger();
    QCOMPARE(boxes.count, 1);
    QCOMPARE(app->RecentFiles(), QStringList({one, three}));
    // At most eight, newest first.
    for (int i = 0; i < 10; ++i) {
      const std::string copy = (dir_ / ("copy" + std::to_string(i) + ".dvi")).string();
      fs::copy_file(Fixture(kFixtureSet, "one.dvi"), copy, fs::copy_options::overwrite_existing);
      dialog_answer_ = copy;
      app->frame()->Dispatch(CM_FILEOPEN);
    }
    QCOMPARE(app->RecentFiles().size(), 8);
    QCOMPARE(app->RecentFiles().front(), QString::fromStdString((dir_ / "copy9.dvi").string()));
    QCOMPARE(dvi::testing::ReadText((dir_ / "lumora.ini").string()), ini);
  }

  // A settings file that is no regular file (a FIFO, a device) is never opened: the program starts at
  // once, keeps the recent files for the session, says so, and leaves the node as it was.
  void recentFilesWithoutARegularStore() {
    const QString store = DesktopSettingsFile();
    QFile::remove(store);
    fs::create_directories(fs::path(store.toStdString()).parent_path());
    QCOMPARE(mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    const QString three = QString::fromStdString(Fixture(kFixtureSet, "three.dvi"));
    const QString one = QString::fromStdString(Fixture(kFixtureSet, "one.dvi"));
    {
      auto app = Start(Fixture(kFixtureSet, "three.dvi"));
      QTRY_VERIFY(app->first_page_done());
      QCOMPARE(app->frame()->statusBar()->currentMessage(),
               "Recent files kept for this session only: " + store + " is not a regular file");
      QCOMPARE(app->RecentFiles(), QStringList{three});
      dialog_answer_ = Fixture(kFixtureSet, "one.dvi");
      app->frame()->Dispatch(CM_FILEOPEN);
      QCOMPARE(app->RecentFiles(), QStringList({one, three}));
      QVERIFY(app->frame()->RecentMenu()->menuAction()->isEnabled());
    }
    QVERIFY(fs::is_fifo(store.toStdString()));
    QFile::remove(store);
  }

  void zoom_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("factor");
    QTest::newRow("Zoom In") << "Ctrl++" << 1.25;
    QTest::newRow("Zoom In twice") << "Ctrl++, Ctrl++" << 1.5;
    QTest::newRow("Zoom Out") << "Ctrl+-" << 0.75;
    QTest::newRow("Zoom In, then Actual Size") << "Ctrl++, Ctrl+0" << 1.0;
    QTest::newRow("Ctrl+wheel up") << "wheel" << 1.25;
  }

  // Each step draws the page larger or smaller by the step: the paper, the scroll range and the ink
  // alike. The fonts at the new resolution are found through kpathsea (made by mktexpk).
  void zoom() {
    QFETCH(QString, keys);
    QFETCH(double, factor);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    const QRect ink = InkBox(ShownPage(view));
    if (keys == "wheel") {
      const QPoint at = view->viewport()->rect().center();
      QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view->viewport(), &wheel);
    } else {
      QTest::keySequence(app->frame(), QKeySequence(keys));
    }
    QCOMPARE(view->zoom(), factor);
    QCOMPARE(view->eng().dpi, 96 * factor);
    const QImage page = ShownPage(view);
    QCOMPARE(page.width(), int(96 * factor * 8.5) + 1);
    QCOMPARE(page.height(), int(96 * factor * 11) + 1);
    QCOMPARE(view->ScrollRange(), QSize(int(96 * factor * 0.85), int(96 * factor * 1.1)));
    // Lines start and stand where TeX put them, scaled; along a line the glyphs' own pixel escapements
    // at the new resolution add up, so the width follows less closely.
    const QRect now = InkBox(page);
    QVERIFY2(std::abs(now.width() - ink.width() * factor) <= 0.05 * ink.width() * factor,
             qPrintable(QString("ink %1 wide, was %2").arg(now.width()).arg(ink.width())));
    QVERIFY(std::abs(now.left() - ink.left() * factor) <= 3);
    QVERIFY(std::abs(now.top() - ink.top() * factor) <= 3);
    QVERIFY(std::abs(now.bottom() - ink.bottom() * factor) <= 3);
    // The page keeps its number and turns as before.
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 1);
    QVERIFY(HasInk(ShownPage(view)));
  }

  // Fit Width puts the paper's width in the window, Fit Page the whole paper.
  void fitToWindow() {
    auto app = Start(Fixture(kFixtureSet, "one.dvi"));
    TMyWindow* view = app->ViewWindow;
    app->frame()->Dispatch(CM_VIEWFITWIDTH);
    ShownPage(view);
    QVERIFY(view->page_image().width() <= view->viewport()->width());
    QVERIFY(view->page_image().width() >= view->viewport()->width() - 2);
    app->frame()->Dispatch(CM_VIEWFITPAGE);
    ShownPage(view);
    QVERIFY(view->page_image().height() <= view->viewport()->height());
    QVERIFY(view->page_image().height() >= view->viewport()->height() - 2);
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
  }

  void partDrawn_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<bool>("exact");  // else a grey level here and there may differ
    for (const char* file : {"corner.dvi", "chinese.dvi"}) {
      for (double factor : {3.0, 4.0}) {
        for (bool smooth : {false, true}) {
          // PK glyphs and rules are the same pixels wherever the part starts. Qt's anti-aliased outlines
          // of the TrueType Chinese face, drawn from another origin, may round a pixel's coverage of an
          // edge otherwise.
          const bool exact = std::string(file) == "corner.dvi";
          QTest::addRow("%s at %g%s", file, factor, smooth ? ", smooth text" : "")
              << QString(file) << factor << smooth << exact;
        }
      }
    }
  }

  // A page above the whole-page limit is drawn around the window, on a paper of 5 x 3 inches: at every
  // scroll position, the far corner with the paper's red edges among them, the part drawn holds what
  // the window shows and equals the same rectangle of the page drawn whole (smooth text's reduction
  // too), and the window shows it in its place. Scrolling within the part is a copy; past it, the part
  // is drawn anew.
  void partDrawn() {
    QFETCH(QString, file);
    QFETCH(double, factor);
    QFETCH(bool, smooth);
    QFETCH(bool, exact);
    const fs::path work = dir_ / "part";
    fs::create_directories(work / "ttf");
    fs::create_directories(work / "tfm");
    if (!fs::exists(work / "pk")) fs::create_directory_symlink(dir_ / "pk", work / "pk");
    engine::testing::LumoraIni small;
    small.papersize = "5 3";
    small.Write((work / "lumora.ini").string());
    fs::current_path(work);
    auto app = Start(Fixture(kFixtureSet, file.toStdString()));
    fs::current_path(dir_);
    app->frame()->resize(600, 450);
    QCoreApplication::processEvents();
    TMyWindow* view = app->ViewWindow;
    view->SetSmoothText(smooth);
    QVERIFY(view->SetZoom(factor));
    const QSize paper(int(96 * factor * 5) + 1, int(96 * factor * 3) + 1);

    view->SetWholePageLimit(std::numeric_limits<long long>::max());
    const QImage whole = ShownPage(view);
    QCOMPARE(view->page_rect(), QRect(QPoint(0, 0), paper));
    QVERIFY(HasInk(whole));
    view->SetWholePageLimit(0);

    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    QVERIFY(h->maximum() > 0 && v->maximum() > 0);
    const QPoint places[] = {{0, 0},
                             {h->maximum() / 2, v->maximum() / 2},
                             {h->maximum(), v->maximum()},
                             {h->maximum() / 3, v->maximum()}};
    QRect before;  // the part drawn at the place before (none after the change of limit)
    for (const QPoint& at : places) {
      h->setValue(at.x());
      v->setValue(at.y());
      const QRect shown = QRect(at * kScrollUnit, view->viewport()->size()) & QRect(QPoint(0, 0), paper);
      const int paints = view->paint_count() + (before.contains(shown) ? 0 : 1);
      const QImage part = ShownPage(view);
      const QRect drawn = view->page_rect();
      const QString where = QString("at %1,%2, drawn %3x%4+%5+%6")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(drawn.x())
                                .arg(drawn.y());
      QVERIFY2(drawn.width() < paper.width() && drawn.height() < paper.height(), qPrintable(where));
      QVERIFY2(drawn.contains(shown), qPrintable(where));
      const QImage screen = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      for (const Difference& d :
           {Compare(part, whole.copy(drawn)),
            Compare(screen.copy(shown.translated(-at * kScrollUnit)), whole.copy(shown))}) {
        const QString how = where + QString(": %1 pixels differ, by up to %2").arg(d.pixels).arg(d.most);
        if (exact) QVERIFY2(d.pixels == 0, qPrintable(how));
        QVERIFY2(d.most <= 2 && d.pixels * 10000 <= long(drawn.width()) * drawn.height(), qPrintable(how));
      }
      if (at == QPoint(h->maximum(), v->maximum())) {
        // The red edges: the paper's last column and row.
        QCOMPARE(part.pixel(paper.width() - 1 - drawn.x(), paper.height() - 1 - drawn.y()), qRgb(255, 0, 0));
        QCOMPARE(part.pixel(paper.width() - 1 - drawn.x(), 0), qRgb(255, 0, 0));
        QCOMPARE(part.pixel(0, paper.height() - 1 - drawn.y()), qRgb(255, 0, 0));
      }
      // Drawn anew only when the window left the part before; a unit back stays within the part, and
      // the image is copied again, not drawn.
      QCOMPARE(view->paint_count(), paints);
      h->setValue(at.x() - (at.x() > 0 ? 1 : -1));
      ShownPage(view);
      QCOMPARE(view->page_rect(), drawn);
      QCOMPARE(view->paint_count(), paints);
      before = drawn;
    }
  }

  void fontSearch_data() {
    QTest::addColumn<QString>("ini");  // lines added to the settings
    QTest::addColumn<bool>("made");    // mktexpk makes the fonts, and says so in the status bar
    QTest::addColumn<bool>("loaded");
    QTest::newRow("missing from pkdir: made by mktexpk") << "" << true << true;
    QTest::newRow("made before: found in the cache") << "" << false << true;
    QTest::newRow("kpathsea 0: the prompt") << "kpathsea 0\n" << false << false;
  }

  // A font missing from pkdir is found through kpathsea, made by mktexpk into TeX Live's cache the
  // first time; the page is the one drawn from pkdir's own METAFONT fonts of the same mode. The key
  // turns the look-up off, and the replacement prompt comes as before.
  void fontSearch() {
    QFETCH(QString, ini);
    QFETCH(bool, made);
    QFETCH(bool, loaded);
    QImage reference;
    {
      auto app = Start(Fixture(kFixtureSet, "one.dvi"));
      reference = ShownPage(app->ViewWindow);
    }
    const fs::path work = dir_ / "search";
    fs::create_directories(work / "nopk");
    engine::testing::LumoraIni search;
    search.pkdir = "nopk/dpi$d";
    search.ttfdir = (dir_ / "ttf").string();
    search.tfmdir = (dir_ / "tfm").string();
    search.extra = ini.toStdString();
    search.Write((work / "lumora.ini").string());
    BoxWatcher boxes;
    QStringList progress;
    auto app = OpenIn(work, Fixture(kFixtureSet, "one.dvi"), progress);
    QCOMPARE(app->ViewWindow->eng().pagecount, loaded ? 1 : 0);
    QCOMPARE(boxes.count, loaded ? 0 : 1);  // "Open fail !" once the prompt is cancelled
    QCOMPARE(progress.contains("Making font cmr10 at 96 dpi..."), made);
    if (made) QVERIFY(fs::exists(dir_ / "texmf-var/fonts/pk/atarins/public/cm/cmr10.96pk"));
    if (loaded) QVERIFY(ShownPage(app->ViewWindow) == reference);
  }

  // The strip of thumbnails on a machine without fonts at its resolution: mktexpk makes them, and the
  // status bar says so while it does, as for the page itself.
  void thumbnailFontsMade() {
    const fs::path work = dir_ / "thumbsearch";
    fs::create_directories(work / "nopk");
    engine::testing::LumoraIni search;
    search.pkdir = "nopk/dpi$d";
    search.ttfdir = (dir_ / "ttf").string();
    search.tfmdir = (dir_ / "tfm").string();
    search.extra = "thumbnails 1\n";
    search.Write((work / "lumora.ini").string());
    QStringList progress;
    auto app = OpenIn(work, Fixture(kFixtureSet, "one.dvi"), progress);
    TMyWindow* view = app->ViewWindow;
    QTRY_VERIFY_WITH_TIMEOUT(view->thumbnails() && view->thumbnails()->complete(), 120000);
    QVERIFY2(progress.contains("Thumbnails: making font cmr10 at 24 dpi..."),
             qPrintable(progress.join(" | ")));
    QCOMPARE(view->thumbnails()->count(), 1);
  }

  // screenfromdisplay 1 (the installed default's) takes the display's resolution over screendpi.
  void screenFromTheDisplay() {
    const fs::path work = dir_ / "display";
    fs::create_directories(work / "nopk");
    engine::testing::LumoraIni ini;
    ini.screendpi = "150";
    ini.pkdir = "nopk/dpi$d";
    ini.kpathsea = false;
    ini.extra = "screenfromdisplay 1\n";
    ini.Write((work / "lumora.ini").string());
    fs::current_path(work);
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->SetupMainWindow();
    fs::current_path(dir_);
    const double display = std::round(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    QVERIFY(display != 150);
    QCOMPARE(app->ViewWindow->eng().dpi, display);
  }

  // With skipmissingfonts 1 a font that cannot be had (no PK file, no look-up) is left out: no prompt,
  // no failure, the page loads without its ink, and the status bar (and standard error) names it.
  void leftOutFont() {
    const fs::path work = dir_ / "leftout";
    fs::create_directories(work / "nopk");
    engine::testing::LumoraIni ini;
    ini.pkdir = "nopk/dpi$d";
    ini.ttfdir = (dir_ / "ttf").string();
    ini.tfmdir = (dir_ / "tfm").string();
    ini.kpathsea = false;
    ini.extra = "skipmissingfonts 1\n";
    ini.Write((work / "lumora.ini").string());
    BoxWatcher boxes;
    const int prompts = prompts_;
    QStringList progress;
    auto app = OpenIn(work, Fixture(kFixtureSet, "one.dvi"), progress);
    QCOMPARE(app->ViewWindow->eng().pagecount, 1);
    QCOMPARE(boxes.count, 0);
    QCOMPARE(prompts_, prompts);
    QVERIFY2(
        std::any_of(progress.begin(), progress.end(),
                    [](const QString& p) { return p.startsWith("Font cmr10 cannot be had (Open Error: "); }),
        qPrintable(progress.join('\n')));
    QVERIFY(app->frame()->statusBar()->currentMessage().startsWith("Font cmr10 cannot be had"));
  }

  // Zoomed out to 0.5 on the 96-dpi screen, the subscripts are cmmi7 and cmr7 at 48 dpi, which mktexpk
  // fails to make (METAFONT stops on a strange path); neither is under pkdir. They come from the 96-dpi
  // files instead, reduced, with no prompt: the page is the one at 1 at half the size, its last line
  // (cmmi7 alone) with it. Fonts made here go to the test's cache, none of them cmr10 at 96 dpi.
  void zoomOutToSubscripts() {
    BoxWatcher boxes;
    const int prompts = prompts_;
    auto app = Start(std::string(BIG5_FIXTURE_DIR) + "/engine_fixtures/subscripts.dvi");
    TMyWindow* view = app->ViewWindow;
    QStringList progress;
    connect(view, &TMyWindow::fontProgress, [&](const QString& text) {
      if (!text.isEmpty()) progress << text;
    });
    const QImage full = ShownPage(view);
    QTest::keySequence(app->frame(), QKeySequence("Ctrl+-"));
    QTest::keySequence(app->frame(), QKeySequence("Ctrl+-"));
    QCOMPARE(view->zoom(), 0.5);
    QCOMPARE(view->eng().dpi, 48.0);
    QCOMPARE(view->eng().pagecount, 1);
    QCOMPARE(prompts_, prompts);
    QCOMPARE(boxes.count, 0);
    QVERIFY(progress.contains("Making font cmmi7 at 48 dpi..."));
    // The stand-ins are said, and stay in the status bar; METAFONT's logs of the failures stay out of
    // the current folder.
    for (const char* font : {"cmmi7", "cmr7"}) {
      const QString said = QString("No PK file of %1 at 48 dpi; drawing ").arg(font);
      QVERIFY2(std::any_of(progress.begin(), progress.end(),
                           [&](const QString& p) {
                             return p.startsWith(said) && p.endsWith(" reduced 2 times instead");
                           }),
               qPrintable(progress.join('\n')));
      QVERIFY(!fs::exists(dir_ / (std::string(font) + ".log")));
    }
    QVERIFY(app->frame()->statusBar()->currentMessage().startsWith("No PK file of "));
    const QImage half = ShownPage(view);
    // The ink of the page and of its last line, which begins below the last blank row above it.
    const auto last_line = [](const QImage& page, const QRect& ink) {
      int top = ink.bottom();
      while (top > ink.top() && !InkBox(page.copy(ink.left(), top - 1, ink.width(), 1)).isEmpty()) --top;
      return InkBox(page.copy(ink.left(), top, ink.width(), ink.bottom() - top + 1))
          .translated(ink.left(), top);
    };
    const QRect a = InkBox(full), b = InkBox(half);
    const QRect line_a = last_line(full, a), line_b = last_line(half, b);
    QVERIFY(line_a.height() >= 4 && line_a.top() > a.top() + 20);
    for (const auto& [at_one, at_half] : {std::pair{a, b}, std::pair{line_a, line_b}}) {
      QVERIFY2(std::abs(at_half.left() - at_one.left() * 0.5) <= 2 &&
                   std::abs(at_half.right() - at_one.right() * 0.5) <= 3 &&
                   std::abs(at_half.top() - at_one.top() * 0.5) <= 2 &&
                   std::abs(at_half.bottom() - at_one.bottom() * 0.5) <= 2,
               qPrintable(QString("ink (%1, %2)-(%3, %4) at 0.5, (%5, %6)-(%7, %8) at 1")
                              .arg(at_half.left())
                              .arg(at_half.top())
                              .arg(at_half.right())
                              .arg(at_half.bottom())
                              .arg(at_one.left())
                              .arg(at_one.top())
                              .arg(at_one.right())
                              .arg(at_one.bottom())));
    }
  }

  // Smooth text: the page on screen has grey levels where glyphs cut pixels, with the ink where it
  // was; off again, black and white only. What goes to a printer stays black and white.
  void smoothText() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    const QImage plain = ShownPage(view);
    QCOMPARE(GreyPixels(plain), 0);
    QTest::keySequence(app->frame(), QKeySequence("Ctrl+Shift+A"));
    QVERIFY(view->SmoothText());
    QVERIFY(app->frame()->Action(CM_VIEWSMOOTH)->isChecked());
    QCOMPARE(view->eng().dpi, 96.0 * TMyWindow::kSmoothFactor);
    const QImage smooth = ShownPage(view);
    QCOMPARE(smooth.size(), plain.size());
    QVERIFY(GreyPixels(smooth) > 1000);
    const QRect a = InkBox(plain), b = InkBox(smooth);
    QVERIFY(std::abs(a.left() - b.left()) <= 2 && std::abs(a.right() - b.right()) <= 2);
    QVERIFY(std::abs(a.top() - b.top()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2);
    // The paper's edges stay red lines of one pixel, the last row and column as on the plain page, with
    // no pink beside them.
    const int right = plain.width() - 1, bottom = plain.height() - 1;
    for (int x = 0; x < right; ++x) {
      QCOMPARE(plain.pixel(x, bottom), qRgb(255, 0, 0));
      QCOMPARE(smooth.pixel(x, bottom), qRgb(255, 0, 0));
      QVERIFY(qGreen(smooth.pixel(x, bottom - 1)) == qBlue(smooth.pixel(x, bottom - 1)));
    }
    for (int y = 1; y <= bottom; ++y) {
      QCOMPARE(plain.pixel(right, y), qRgb(255, 0, 0));
      QCOMPARE(smooth.pixel(right, y), qRgb(255, 0, 0));
      QVERIFY(qGreen(smooth.pixel(right - 1, y)) == qBlue(smooth.pixel(right - 1, y)));
    }
    app->frame()->Dispatch(CM_VIEWSMOOTH);
    QVERIFY(!app->frame()->Action(CM_VIEWSMOOTH)->isChecked());
    QVERIFY(ShownPage(view) == plain);
  }

  // Exact positions: the toggle redraws the page with characters at TeX's positions, and off again the
  // design's page comes back. Every engine the view makes has it: the zoom's and the reload's, and the
  // printer's pages are drawn by the same engine.
  void exactPositions() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    view->Watch(Fixture(kFixtureSet, "three.dvi"));
    const QImage plain = ShownPage(view);
    QVERIFY(!view->ExactPositions());
    QVERIFY(!app->frame()->Action(CM_VIEWEXACT)->isChecked());
    QTest::keySequence(app->frame(), QKeySequence("Ctrl+Shift+E"));
    QVERIFY(view->ExactPositions());
    QVERIFY(app->frame()->Action(CM_VIEWEXACT)->isChecked());
    QVERIFY(view->eng().exact_positions());
    const QImage exact = ShownPage(view);
    QCOMPARE(exact.size(), plain.size());
    QVERIFY(exact != plain);
    // The same ink, moved by a few pixels at most: the line ends stay within the design's.
    const QRect a = InkBox(plain), b = InkBox(exact);
    QVERIFY(std::abs(a.left() - b.left()) <= 2 && std::abs(a.top() - b.top()) <= 2);
    app->frame()->Dispatch(CM_VIEWZOOMIN);
    QVERIFY(view->eng().exact_positions());
    app->frame()->Dispatch(CM_VIEWACTUALSIZE);
    QVERIFY(ShownPage(view) == exact);
    app->frame()->Dispatch(CM_VIEWEXACT);
    QVERIFY(!app->frame()->Action(CM_VIEWEXACT)->isChecked());
    QVERIFY(ShownPage(view) == plain);
    // The zoomed engine kept from before follows the toggle too.
    app->frame()->Dispatch(CM_VIEWZOOMIN);
    QVERIFY(!view->eng().exact_positions());
    app->frame()->Dispatch(CM_VIEWACTUALSIZE);
    app->frame()->Dispatch(CM_VIEWEXACT);
    QVERIFY(view->Reload());
    QVERIFY(view->eng().exact_positions());
    QVERIFY(ShownPage(view) == exact);
  }

  // `exactpositions 1` in lumora.ini starts the view with the toggle on.
  void exactPositionsKey() {
    const fs::path work = dir_ / "exact";
    fs::create_directories(work);
    engine::testing::LumoraIni exact;
    exact.pkdir = "../pk/dpi$d";
    exact.ttfdir = "../ttf";
    exact.tfmdir = "../tfm";
    exact.extra = "exactpositions 1\n";
    exact.Write((work / "lumora.ini").string());
    fs::current_path(work);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    fs::current_path(dir_);
    QVERIFY(app->ViewWindow->ExactPositions());
    QVERIFY(app->frame()->Action(CM_VIEWEXACT)->isChecked());
    QVERIFY(app->ViewWindow->eng().exact_positions());
  }

  void captions() {
    {
      auto app = Start("", false, false);
      QCOMPARE(app->frame()->windowTitle(), QString("Lumora"));
      app->frame()->show();
      QVERIFY(QTest::qWaitForWindowExposed(app->frame()));
      ShownPage(app->ViewWindow);
      QCOMPARE(app->frame()->windowTitle(), QString("Lumora:"));
    }
    {
      // Named on the command line: caption and page 1 are in place before the frame shows.
      auto app = Start(Fixture(kFixtureSet, "three.dvi"), false, false);
      QCOMPARE(app->frame()->windowTitle(),
               QString::fromStdString("Lumora:" + Fixture(kFixtureSet, "three.dvi")));
      QCOMPARE(app->ViewWindow->eng().pagecount, 3);
      QCOMPARE(app->ViewWindow->eng().curpagen, 0);
    }
    {
      BoxWatcher boxes;
      const std::string missing = (dir_ / "missing.dvi").string();
      auto app = Start(missing);
      QCOMPARE(boxes.count, 1);
      QCOMPARE(boxes.caption, QString::fromStdString(missing));
      QCOMPARE(boxes.text, QString("Open fail !"));
      ShownPage(app->ViewWindow);
      QCOMPARE(app->frame()->windowTitle(), QString::fromStdString("Lumora:" + missing));
    }
  }

  void openFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty: no such file
    QTest::addColumn<QString>("reason");    // the status bar's line after the box; %1 the file
    const std::string three = dvi::testing::ReadText(Fixture(kFixtureSet, "three.dvi"));
    std::string flipped = three;
    flipped[flipped.size() - 10] ^= 0x5A;  // inside the postamble's trailer
    QTest::newRow("missing") << "missing.dvi" << QByteArray() << "Can't open %1: No such file or directory";
    QTest::newRow("not DVI") << "text.dvi" << QByteArray("This is not a DVI file.\n") << "ID error";
    QTest::newRow("truncated") << "half.dvi" << QByteArray::fromStdString(three.substr(0, three.size() / 2))
                               << "ID error";
    QTest::newRow("fails the check") << "flipped.dvi" << QByteArray::fromStdString(flipped) << "post error";
    QTest::newRow("a folder") << "folder.dvi" << QByteArray("/") << "Can't read %1: Is a directory";
  }

  // A file that cannot be loaded says so with its name as the caption, and the program goes on: the
  // next good file opens.
  void openFailures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const std::string path = (dir_ / name.toStdString()).string();
    if (bytes == "/") {
      fs::create_directories(path);
    } else if (!bytes.isEmpty()) {
      dvi::testing::WriteText(path, bytes.toStdString());
    }
    auto app = Start();
    BoxWatcher boxes;
    dialog_answer_ = path;
    app->frame()->Dispatch(CM_FILEOPEN);
    QCOMPARE(boxes.count, 1);
    QCOMPARE(boxes.caption, QString::fromStdString(path));
    QCOMPARE(boxes.text, QString("Open fail !"));
    QCOMPARE(app->ViewWindow->eng().pagecount, 0);
    // Then the reason stays in the status bar.
    QCOMPARE(app->frame()->statusBar()->currentMessage(), reason.arg(QString::fromStdString(path)));
    dialog_answer_ = Fixture(kFixtureSet, "three.dvi");
    app->frame()->Dispatch(CM_FILEOPEN);
    QCOMPARE(boxes.count, 1);
    QCOMPARE(app->ViewWindow->eng().pagecount, 3);
    QCOMPARE(app->frame()->windowTitle(),
             QString::fromStdString("Lumora:" + Fixture(kFixtureSet, "three.dvi")));
  }

  // Open replaces the document and shows page 1; a cancelled dialog leaves the document as it was.
  void openDialog() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    app->frame()->Dispatch(CM_NEXTPAGE);
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 2);
    dialog_answer_.clear();  // cancel
    app->frame()->Dispatch(CM_FILEOPEN);
    QCOMPARE(dialog_filters_.front(), QString("All Files (*.dvi)"));
    QCOMPARE(app->CurrentFileName, Fixture(kFixtureSet, "three.dvi"));
    QCOMPARE(view->eng().curpagen, 2);
    app->frame()->Dispatch(CM_NEXTPAGE);
    QCOMPARE(view->eng().curpagen, 0);
    QVERIFY(HasInk(ShownPage(view)));
    app->frame()->Dispatch(CM_NEXTPAGE);
    dialog_answer_ = Fixture(kFixtureSet, "one.dvi");
    app->frame()->Dispatch(CM_FILEOPEN);
    QCOMPARE(view->eng().pagecount, 1);
    QCOMPARE(view->eng().curpagen, 0);
    QCOMPARE(app->frame()->windowTitle(),
             QString::fromStdString("Lumora:" + Fixture(kFixtureSet, "one.dvi")));
  }

  void drops_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("onto the page") << "view";
    QTest::newRow("onto the control bar") << "bar";
    QTest::newRow("onto the status bar") << "status";
  }

  // Three files dropped at once: the first opens, and the caption names it.
  void drops() {
    QFETCH(QString, target);
    auto app = Start(Fixture(kFixtureSet, "one.dvi"));
    QWidget* where = target == "view"  ? app->ViewWindow->viewport()
                     : target == "bar" ? static_cast<QWidget*>(app->frame()->ControlBar())
                                       : app->frame()->statusBar();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Fixture(kFixtureSet, "three.dvi"))),
                  QUrl::fromLocalFile(QString::fromStdString(Fixture(kFixtureSet, "one.dvi"))),
                  QUrl::fromLocalFile(QString::fromStdString(Fixture(kFixtureSet, "chinese.dvi")))});
    const QPoint at = where->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(where, &drop);
    QCOMPARE(app->ViewWindow->eng().pagecount, 3);
    QCOMPARE(app->CurrentFileName, Fixture(kFixtureSet, "three.dvi"));
    QCOMPARE(app->frame()->windowTitle(),
             QString::fromStdString("Lumora:" + Fixture(kFixtureSet, "three.dvi")));
  }

  void hitOnTheCharacters_data() {
    QTest::addColumn<QString>("tex");  // a plain TeX or LaTeX source; empty: the three-page fixture
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("exact");  // characters at TeX's positions
    const QString latex =
        "\\documentclass{article}\\usepackage[T1]{fontenc}\\usepackage{lmodern}\\begin{document}\n"
        "Some words of a LaTeX paragraph, and \\emph{emphasised} ones, with \\textbf{bold} too.\n"
        "\\end{document}\n";
    const QString cm =
        "\\documentclass{article}\\begin{document}\n"
        "Some words of a LaTeX paragraph, and \\emph{emphasised} ones, with \\textbf{bold} too.\n"
        "\\end{document}\n";
    QTest::newRow("plain TeX, roman") << ""
                                      << "paragraph" << 1.0 << false;
    QTest::newRow("plain TeX, italic") << ""
                                       << "italic" << 1.0 << false;
    QTest::newRow("plain TeX, exact positions") << ""
                                                << "paragraph" << 1.0 << true;
    QTest::newRow("LaTeX, Computer Modern, exact positions, zoomed") << cm << "emphasised" << 1.5 << true;
    QTest::newRow("plain TeX, zoomed") << ""
                                       << "paragraph" << 2.0 << false;
    QTest::newRow("LaTeX, Computer Modern") << cm << "paragraph" << 1.0 << false;
    QTest::newRow("LaTeX, Computer Modern, emphasis") << cm << "emphasised" << 1.0 << false;
    QTest::newRow("LaTeX, Latin Modern T1") << latex << "words" << 1.0 << false;
    QTest::newRow("plain TeX, zoomed out") << ""
                                           << "paragraph" << 0.5 << false;
    QTest::newRow("LaTeX, Computer Modern, zoomed") << cm << "emphasised" << 2.0 << false;
    QTest::newRow("LaTeX, Latin Modern T1, emphasis") << latex << "emphasised" << 1.0 << false;
    QTest::newRow("LaTeX, Latin Modern T1, zoomed") << latex << "words" << 1.5 << false;
  }

  // A hit's highlight lies on its characters as the view draws them at any zoom: it starts and ends
  // where the word's ink does, within the characters' side bearings.
  void hitOnTheCharacters() {
    QFETCH(QString, tex);
    QFETCH(QString, text);
    QFETCH(double, zoom);
    QFETCH(bool, exact);
    std::string file = Fixture(kFixtureSet, "three.dvi");
    if (!tex.isEmpty()) {
      const fs::path work = dir_ / ("hit-" + std::to_string(QTest::currentDataTag()[0] == 'L'));
      fs::create_directories(work);
      dvi::testing::WriteText((work / "doc.tex").string(), tex.toStdString());
      const dvi::testing::Outcome run = dvi::testing::RunShell("cd " + dvi::testing::Quote(work.string()) +
                                                               " && latex -interaction=batchmode doc.tex");
      QCOMPARE(run.status, 0);
      file = (work / "doc.dvi").string();
    }
    auto app = Start(file);
    TMyWindow* view = app->ViewWindow;
    TextTools* tools = app->text_tools();
    view->SetExactPositions(exact);
    QVERIFY(view->SetZoom(zoom));
    tools->find_bar()->field()->setText(text);
    tools->FindNext();
    QVERIFY(!tools->hits().empty());
    const engine::TextHit& hit = tools->hits()[static_cast<size_t>(tools->current_hit())];
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const QRect band = tools->ShownRects(hit).front();
    // The highlight as the window shows it, and the ink of the page under it, column by column from the
    // word space before the word to the one after it.
    const QImage shot = view->viewport()->grab().toImage();
    const QImage page = view->page_image();
    const QPoint origin = view->ScrollPosition() * kScrollUnit - view->page_rect().topLeft();
    auto tinted = [](QRgb c) { return qBlue(c) < qRed(c) - 40 && qGreen(c) > 60; };
    const int reach = 40;
    int ink_left = -1, ink_right = -1, tint_left = -1, tint_right = -1;
    QString columns;
    for (int x = band.left() - reach; x <= band.right() + reach; ++x) {
      bool ink = false, tint = false;
      for (int y = band.top(); y <= band.bottom(); ++y) {
        const QPoint at = QPoint(x, y) + origin;
        ink = ink || (page.rect().contains(at) && qGray(page.pixel(at)) < 128);
        tint = tint || (shot.rect().contains(x, y) && tinted(shot.pixel(x, y)));
      }
      columns += tint ? (ink ? '#' : '=') : (ink ? 'x' : '.');
      if (tint && tint_left < 0) tint_left = x;
      if (tint) tint_right = x;
    }
    // The word's ink: the columns of ink from the highlight's start (or just before it) to its end.
    for (int x = band.left() - reach; x <= band.right() + reach; ++x) {
      const QChar c = columns[x - band.left() + reach];
      const bool ink = c == '#' || c == 'x';
      if (!ink) continue;
      if (ink_left < 0 && x >= tint_left - 2) ink_left = x;
      if (ink_left >= 0 && x <= tint_right + 2) ink_right = x;
    }
    QVERIFY2(tint_left >= 0 && ink_left >= 0, qPrintable(columns));
    // The boxes are TeX's (the characters' widths from their reference points): the ink keeps its side
    // bearings inside them, a pixel or two at the screen's resolution, more when it is zoomed.
    const int slack = static_cast<int>(std::ceil(2 * std::max(1.0, zoom)));
    QVERIFY2(std::abs(ink_left - tint_left) <= slack && std::abs(ink_right - tint_right) <= slack,
             qPrintable(QString("highlight %1..%2, ink %3..%4: %5")
                            .arg(tint_left)
                            .arg(tint_right)
                            .arg(ink_left)
                            .arg(ink_right)
                            .arg(columns)));
  }

  void standardShortcuts_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("standard");
    QTest::addColumn<QString>("keeps");  // the menu resource's own key the command keeps; empty: none
    QTest::newRow("Open") << int(CM_FILEOPEN) << int(QKeySequence::Open) << "";
    QTest::newRow("Print") << int(CM_FILEPRINT) << int(QKeySequence::Print) << "";
    QTest::newRow("Close") << int(CM_FILECLOSE) << int(QKeySequence::Close) << "";
    QTest::newRow("Exit") << int(CM_EXIT) << int(QKeySequence::Quit) << "Alt+F4";
    QTest::newRow("Full Screen") << int(CM_VIEWFULLSCREEN) << int(QKeySequence::FullScreen) << "F11";
  }

  // The desktop's keys reach the commands beside the resource's accelerators, and none of them takes a
  // key another command has.
  void standardShortcuts() {
    QFETCH(int, command);
    QFETCH(int, standard);
    QFETCH(QString, keeps);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"), true);
    QTRY_VERIFY(app->printer_asked());
    QAction* action = app->frame()->Action(command);
    const QList<QKeySequence> bindings =
        QKeySequence::keyBindings(static_cast<QKeySequence::StandardKey>(standard));
    QList<QKeySequence> others;
    for (const CommandRow& row : Commands()) {
      if (row.id != command) others << app->frame()->Action(row.id)->shortcuts();
    }
    for (const QKeySequence& key : bindings) {
      QCOMPARE(action->shortcuts().contains(key), !others.contains(key));
    }
    if (!keeps.isEmpty()) QVERIFY(action->shortcuts().contains(QKeySequence(keeps)));
    QVERIFY(!bindings.isEmpty() || !keeps.isEmpty());
    const QKeySequence key = bindings.isEmpty() ? QKeySequence(keeps) : bindings.front();
    QSignalSpy triggered(action, &QAction::triggered);
    int printed = 0;
    app->print_dialog = [&printed](QWidget*, QPrinter&, int, int, int&, int&) {
      ++printed;
      return false;
    };
    BoxWatcher boxes;
    QTest::keySequence(app->frame(), key);
    QCoreApplication::processEvents();
    // Close stays grey (nobody handles it): its key does nothing, like its menu item.
    QCOMPARE(triggered.count(), command == CM_FILECLOSE ? 0 : 1);
    if (command == CM_FILEOPEN) QCOMPARE(dialog_filters_.front(), QString("All Files (*.dvi)"));
    if (command == CM_EXIT) QTRY_VERIFY(!app->frame()->isVisible());
    if (command == CM_VIEWFULLSCREEN) {
      QVERIFY(app->frame()->isFullScreen());
      QVERIFY(action->isChecked());
      QTest::keySequence(app->frame(), key);
      QVERIFY(!app->frame()->isFullScreen());
      QVERIFY(!action->isChecked());
    }
    QCOMPARE(app->ViewWindow->eng().pagecount, 3);
  }

  void zoomKeepsThePoint_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QPoint>("at");  // where the point kept is in the viewport
    QTest::newRow("wheel up, the point under the mouse") << "WheelUp" << 1.0 << 1.25 << QPoint(300, 200);
    QTest::newRow("wheel up, near the corner") << "WheelUp" << 1.0 << 1.25 << QPoint(40, 30);
    QTest::newRow("wheel down, the point under the mouse") << "WheelDown" << 2.0 << 1.5 << QPoint(250, 320);
    QTest::newRow("Ctrl++ keeps the top-left corner") << "Ctrl++" << 1.0 << 1.25 << QPoint(0, 0);
    QTest::newRow("Ctrl+- keeps the top-left corner") << "Ctrl+-" << 2.0 << 1.5 << QPoint(0, 0);
  }

  // The paper's point under the mouse (or at the window's corner, for the keys) stays where it was,
  // within the scroller's unit; the status bar shows the new magnification.
  void zoomKeepsThePoint() {
    QFETCH(QString, input);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QPoint, at);
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    app->frame()->resize(600, 500);
    TMyWindow* view = app->ViewWindow;
    QVERIFY(view->SetZoom(from));
    QCOMPARE(app->frame()->ZoomLabel(), QString("%1%").arg(from * 100));
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QVERIFY(view->horizontalScrollBar()->value() > 0 && view->verticalScrollBar()->value() > 0);
    auto paper = [&] { return (QPointF(view->ScrollPosition() * kScrollUnit) + at) / view->zoom(); };
    const QPointF before = paper();
    if (input.startsWith("Wheel")) {
      QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(),
                        QPoint(0, input == "WheelUp" ? 120 : -120), Qt::NoButton, Qt::ControlModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(view->viewport(), &wheel);
    } else {
      QTest::keySequence(app->frame(), QKeySequence(input));
    }
    QCOMPARE(view->zoom(), to);
    const QPointF moved = (paper() - before) * to;  // in pixels of the new page
    QVERIFY2(std::abs(moved.x()) <= kScrollUnit / 2.0 && std::abs(moved.y()) <= kScrollUnit / 2.0,
             qPrintable(QString("moved by %1, %2 pixels").arg(moved.x()).arg(moved.y())));
    QCOMPARE(app->frame()->ZoomLabel(), QString("%1%").arg(to * 100));
  }

  void texPageNumbers_data() {
    QTest::addColumn<int>("from");  // 0-based
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("page");  // 0-based; -1: none
    QTest::addColumn<QString>("status");
    // Pages i, ii, iii, then 1, 2, 3: TeX's \count0 runs 1 2 3 1 2 3.
    QTest::newRow("a number of the front matter") << 0 << "2" << 1 << "";
    QTest::newRow("the same number again: the text's page") << 1 << "2" << 4 << "";
    QTest::newRow("and again: round to the front matter") << 4 << "2" << 1 << "";
    QTest::newRow("the number of the page shown: the other one") << 2 << "3" << 5 << "";
    QTest::newRow("blanks around it") << 0 << " 1 " << 3 << "";
    QTest::newRow("=5 is the fifth page") << 0 << "=5" << 4 << "";
    QTest::newRow("= 1 with a blank") << 5 << "= 1" << 0 << "";
    QTest::newRow("=7 past the end") << 0 << "=7" << -1 << "No page =7: the document has 6 pages";
    QTest::newRow("=0") << 3 << "=0" << -1 << "No page =0: the document has 6 pages";
    QTest::newRow("a number no page has") << 0 << "9" << -1 << "No page 9 in the document";
    QTest::newRow("no number") << 0 << "iv" << -1 << "\"iv\" is no page number";
  }

  // Go to Page takes TeX's page numbers as the DVI's bops carry them (dvitype's "beginning of page"),
  // or =N for the Nth page, on a LaTeX book with roman front matter.
  void texPageNumbers() {
    QFETCH(int, from);
    QFETCH(QString, typed);
    QFETCH(int, page);
    QFETCH(QString, status);
    const fs::path work = dir_ / "roman";
    if (!fs::exists(work / "doc.dvi")) {
      fs::create_directories(work);
      dvi::testing::WriteText((work / "doc.tex").string(),
                              "\\documentclass{article}\\begin{document}\\pagenumbering{roman}\n"
                              "Front one.\\newpage Front two.\\newpage Front three.\\newpage\n"
                              "\\pagenumbering{arabic}\n"
                              "Text one.\\newpage Text two.\\newpage Text three.\n\\end{document}\n");
      const dvi::testing::Outcome run = dvi::testing::RunShell("cd " + dvi::testing::Quote(work.string()) +
                                                               " && latex -interaction=batchmode doc.tex");
      QCOMPARE(run.status, 0);
    }
    const std::string file = (work / "doc.dvi").string();
    auto app = Start(file);
    TMyWindow* view = app->ViewWindow;
    QCOMPARE(int(view->eng().pagecount), 6);
    // TeX's numbers as dvitype reads them.
    const dvi::testing::Outcome listing = dvi::testing::RunProgram({"dvitype", file});
    std::vector<int> expected;
    for (size_t at = listing.out.find("beginning of page "); at != std::string::npos;
         at = listing.out.find("beginning of page ", at + 1))
      expected.push_back(std::atoi(listing.out.c_str() + at + 18));
    QCOMPARE(expected, std::vector<int>({1, 2, 3, 1, 2, 3}));
    for (int n = 0; n < 6; ++n) QCOMPARE(int(view->TexPageNumber(n)), expected[static_cast<size_t>(n)]);
    view->ShowPage(from);
    QString offered;
    view->goto_dialog = [&](QWidget*, const QString& current, int, QString& answer) {
      offered = current;
      answer = typed;
      return true;
    };
    app->frame()->statusBar()->clearMessage();
    app->frame()->Dispatch(CM_GOTOPAGE);
    QCOMPARE(offered, QString::number(expected[static_cast<size_t>(from)]));
    QCOMPARE(int(view->eng().curpagen), page < 0 ? from : page);
    QCOMPARE(app->frame()->statusBar()->currentMessage(), status);
    const int shown = view->eng().curpagen;
    QString label = QString("Page %1 of 6").arg(shown + 1);
    if (expected[static_cast<size_t>(shown)] != shown + 1)
      label += QString(" (TeX page %1)").arg(expected[static_cast<size_t>(shown)]);
    QCOMPARE(app->frame()->PageLabel(), label);
  }

  void selectionClearedOnOpen_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("another file by Open") << "open";
    QTest::newRow("the same file again by Open") << "same";
    QTest::newRow("another file dropped") << "drop";
    QTest::newRow("Next Page") << "page";
  }

  // A rectangle selected on one document's page is gone once another document (or the same file anew)
  // is opened, or another page shown.
  void selectionClearedOnOpen() {
    QFETCH(QString, how);
    const std::string three = Fixture(kFixtureSet, "three.dvi");
    auto app = Start(three);
    TMyWindow* view = app->ViewWindow;
    TextTools* tools = app->text_tools();
    const QPoint start(60, 60), end(400, 300);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), view->viewport()->mapToGlobal(QPointF(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    QVERIFY(tools->selection());
    QVERIFY(!tools->SelectedText().isEmpty());
    if (how == "open" || how == "same") {
      dialog_answer_ = how == "same" ? three : Fixture(kFixtureSet, "one.dvi");
      app->frame()->Dispatch(CM_FILEOPEN);
    } else if (how == "drop") {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Fixture(kFixtureSet, "one.dvi")))});
      QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &enter);
      QDropEvent drop(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &drop);
    } else {
      app->frame()->Dispatch(CM_NEXTPAGE);
    }
    QVERIFY(!tools->selection());
    QVERIFY(tools->SelectedText().isEmpty());
    if (how != "page") QCOMPARE(int(view->eng().curpagen), 0);
  }

  // On a screen of twice the pixels (run with QT_SCALE_FACTOR=2): the page is drawn at 192 dpi into an
  // image of that ratio, smooth by default, over the same scroll range as at 96 dpi; a search hit's
  // highlight lies on its ink in the screen's own pixels.
  void highResolutionView() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    TMyWindow* view = app->ViewWindow;
    if (view->devicePixelRatioF() != 2)
      QSKIP("the screen's pixel ratio is not 2 (QT_SCALE_FACTOR=2 runs this)");
    QCOMPARE(view->pixel_ratio(), 2.0);
    QVERIFY(view->SmoothText());
    QCOMPARE(view->SmoothFactor(), 2);
    QCOMPARE(view->eng().dpi, 96.0 * 2 * 2);
    QCOMPARE(view->ScrollRange(), QSize(81, 105));
    view->SetSmoothText(false);
    QCOMPARE(view->eng().dpi, 192.0);
    const QImage page = ShownPage(view);
    QCOMPARE(page.devicePixelRatio(), 2.0);
    QCOMPARE(page.size(), QSize(1633, 2113));
    QCOMPARE(view->page_rect().size(), QSize(817, 1057));
    QCOMPARE(GreyPixels(page), 0);
    TextTools* tools = app->text_tools();
    tools->find_bar()->field()->setText("paragraph");
    tools->FindNext();
    QVERIFY(!tools->hits().empty());
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const QRect band = tools->ShownRects(tools->hits().front()).front();
    const QImage shot = view->viewport()->grab().toImage();
    QCOMPARE(shot.devicePixelRatio(), 2.0);
    const QPoint origin = (view->ScrollPosition() * kScrollUnit - view->page_rect().topLeft()) * 2;
    int ink_left = -1, ink_right = -1, tint_left = -1, tint_right = -1;
    for (int x = 2 * band.left() - 80; x <= 2 * band.right() + 80; ++x) {
      bool ink = false, tint = false;
      for (int y = 2 * band.top(); y <= 2 * band.bottom() + 1; ++y) {
        const QPoint at = QPoint(x, y) + origin;
        ink = ink || (page.rect().contains(at) && qGray(page.pixel(at)) < 128);
        const QRgb c = shot.rect().contains(x, y) ? shot.pixel(x, y) : qRgb(255, 255, 255);
        tint = tint || (qBlue(c) < qRed(c) - 40 && qGreen(c) > 60);
      }
      if (tint && tint_left < 0) tint_left = x;
      if (tint) tint_right = x;
      if (ink && tint_left >= 0 && ink_left < 0) ink_left = x;
      if (ink && tint_left >= 0 && x <= tint_right + 4) ink_right = x;
    }
    QVERIFY(tint_left >= 0 && ink_left >= 0);
    QVERIFY2(std::abs(ink_left - tint_left) <= 4 && std::abs(ink_right - tint_right) <= 4,
             qPrintable(QString("highlight %1..%2, ink %3..%4")
                            .arg(tint_left)
                            .arg(tint_right)
                            .arg(ink_left)
                            .arg(ink_right)));
  }

  void hints_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Next Page in the menu") << "menu" << int(CM_NEXTPAGE) << "View next page" << true << true;
    QTest::newRow("About in the menu")
        << "menu" << int(CM_HELPABOUT) << "About the Lumora application" << true << true;
    QTest::newRow("Open on the bar") << "bar" << int(CM_FILEOPEN) << "Opens a window" << true << true;
    QTest::newRow("New on the bar, disabled")
        << "bar" << int(CM_FILENEW) << "Creates a new window" << true << false;
    QTest::newRow("Print on the bar") << "bar" << int(CM_FILEPRINT) << "Print this document" << true << true;
    QTest::newRow("Zoom In in the menu")
        << "menu" << int(CM_VIEWZOOMIN) << "Shows the page larger" << true << true;
    QTest::newRow("Go to Page in the menu")
        << "menu" << int(CM_GOTOPAGE) << "View the page of a given number" << true << true;
    QTest::newRow("Full Screen in the menu")
        << "menu" << int(CM_VIEWFULLSCREEN) << "Shows the page on the whole screen" << true << true;
    // The grey items of the four menus of the resource, under the mouse and under the keyboard's
    // highlight alike.
    struct Grey {
      const char* name;
      int id;
      const char* hint;
      bool printer;
    } greys[] = {
        {"New", CM_FILENEW, "Creates a new window", true},
        {"Close", CM_FILECLOSE, "Close this document", true},
        {"Save", CM_FILESAVE, "Saves this document", true},
        {"Save As", CM_FILESAVEAS, "Saves this document with a new name", true},
        {"Print Preview", CM_FILEPRINTPREVIEW, "Display full pages as read-only", true},
        {"Print without a printer", CM_FILEPRINT, "Print this document", false},
        {"Print Setup without a printer", CM_FILEPRINTERSETUP, "Setup this document print characteristics",
         false},
        {"Undo", CM_EDITUNDO, "Reverses the last operation", true},
        {"Cut", CM_EDITCUT, "Cuts the selection and puts it on the Clipboard", true},
        {"Copy", CM_EDITCOPY, "Copies the selection and puts it on the Clipboard", true},
        {"Paste", CM_EDITPASTE, "Inserts the clipboard contents at the insertion point", true},
        {"Clear All", CM_EDITCLEAR, "Clear the document", true},
        {"Delete", CM_EDITDELETE, "Deletes the selection", true},
    };
    for (const Grey& g : greys) {
      QTest::addRow("%s, grey, under the mouse", g.name) << "menu" << g.id << g.hint << g.printer << false;
      QTest::addRow("%s, grey, under the keys", g.name) << "keys" << g.id << g.hint << g.printer << false;
    }
    QTest::newRow("Next Page under the keys")
        << "keys" << int(CM_NEXTPAGE) << "View next page" << true << true;
  }

  // The status bar shows the hint of the item under the mouse, in the menu and on the bar alike.
  void hints() {
    QFETCH(QString, where);
    QFETCH(int, command);
    QFETCH(QString, hint);
    QFETCH(bool, printer);
    QFETCH(bool, enabled);
    auto app = Start("", printer);
    QTRY_VERIFY(app->printer_asked());
    QAction* action = app->frame()->Action(command);
    if (where == "menu" || where == "keys") {
      QMenu* popup = nullptr;
      for (QAction* p : app->frame()->menuBar()->actions()) {
        if (p->menu()->actions().contains(action)) popup = p->menu();
      }
      QVERIFY(popup);
      popup->popup(app->frame()->mapToGlobal(QPoint(20, 20)));
      QVERIFY(QTest::qWaitForWindowExposed(popup));
      QCOMPARE(action->isEnabled(), enabled);
      app->frame()->statusBar()->clearMessage();
      if (where == "menu") {
        QTest::mouseMove(popup, popup->actionGeometry(action).center());
      } else {
        // Down from the top, as far as the item.
        for (int i = 0; i < popup->actions().size() && popup->activeAction() != action; ++i)
          QTest::keyClick(popup, Qt::Key_Down);
        QCOMPARE(popup->activeAction(), action);
      }
      QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), hint);
      // Choosing a grey item still does nothing.
      if (!enabled) {
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(triggered.count(), 0);
      }
      popup->close();
    } else {
      QWidget* button = app->frame()->ControlBar()->widgetForAction(action);
      QVERIFY(button);
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
      QApplication::sendEvent(button, &enter);
      QTRY_COMPARE(app->frame()->statusBar()->currentMessage(), hint);
    }
  }

  void aboutBox_data() {
    QTest::addColumn<int>("block");  // 0 the program's, 1 with a special build, 2 none
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("special");
    const QString credit = QString::fromStdString(CreditText());
    QTest::newRow("the program's entries")
        << 0 << "Lumora Version 1.04"
        << "Copyright (C) 2026 the Big5 TeX tools authors. FREE WARE" + credit << "";
    QTest::newRow("with a special build") << 1 << "Lumora Version 1.04"
                                          << "(C) us FREE WARE" + credit << "test build";
    QTest::newRow("no version entries") << 2 << " Version "
                                        << " FREE WARE" + credit << "";
  }

  // The texts are the same at every showing, and the picture button leaves the box open.
  void aboutBox() {
    QFETCH(int, block);
    QFETCH(QString, version);
    QFETCH(QString, copyright);
    QFETCH(QString, special);
    QCOMPARE(CreditText().size(), size_t{23});
    QCOMPARE(QString::fromStdString(CreditText()), QString("\nFor all Big5 TeX users"));
    VersionBlock special_block;
    special_block.entries = {{"ProductName", "Lumora"},
                             {"ProductVersion", "1.04"},
                             {"LegalCopyright", "(C) us"},
                             {"SpecialBuild", "test build"}};
    const VersionBlock* blocks[] = {&ProgramVersionBlock(), &special_block, nullptr};
    for (int showing = 0; showing < 2; ++showing) {
      OrvaneAboutDlg dialog(nullptr, blocks[block]);
      QCOMPARE(dialog.windowTitle(), QString("About Lumora"));
      QCOMPARE(dialog.VersionLine(), version);
      QCOMPARE(dialog.CopyrightLine(), copyright);
      QCOMPARE(dialog.SpecialBuildNote(), special);
      auto* note = dialog.findChild<QLabel*>("22003");
      QVERIFY(note->alignment() & Qt::AlignRight);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QTest::mouseClick(dialog.PictureButton(), Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.VersionLine(), version);
      QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
      QVERIFY(!dialog.isVisible());
    }
  }

  // The About command runs the box modally over the frame.
  void aboutCommand() {
    auto app = Start();
    QString title;
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<OrvaneAboutDlg*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        box->accept();
      }
    });
    app->frame()->Dispatch(CM_HELPABOUT);
    QCOMPARE(title, QString("About Lumora"));
  }

  void arguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("minimized");
    const QString three = QString::fromStdString(Fixture(kFixtureSet, "three.dvi"));
    const QString one = QString::fromStdString(Fixture(kFixtureSet, "one.dvi"));
    QTest::newRow("none") << QStringList() << "" << false;
    QTest::newRow("one") << QStringList({three}) << three << false;
    QTest::newRow("two: only the first counts") << QStringList({three, one}) << three << false;
    QTest::newRow("-iconic first") << QStringList({"-iconic", one}) << one << true;
  }

  // The built program's start: it runs until its frame closes, with the file of argument 1 on screen.
  void arguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(bool, minimized);
    const StartArguments start = ReadStartArguments(args);
    QCOMPARE(QString::fromStdString(start.file), file);
    QCOMPARE(start.minimized, minimized);
    auto app = Start(start.file, false, false);
    app->InitInstance(start.minimized);
    QCOMPARE(app->ViewWindow->eng().pagecount, file.isEmpty() ? 0 : file.endsWith("three.dvi") ? 3 : 1);
    QCOMPARE(app->frame()->isMinimized(), minimized);
    QVERIFY(app->frame()->acceptDrops());
  }

  // Without lumora.ini the view ends the program with the search's message before any window shows.
  void missingConfiguration() {
    const fs::path empty = dir_ / "empty";
    fs::create_directories(empty);
    fs::current_path(empty);
    qputenv("XDG_CONFIG_HOME", (empty / "config").string().c_str());
    std::string message;
    SetConfigurationFailure([&](const std::string& m) { message = m; });
    {
      OrvaneApp app;
      app.SetupMainWindow();
      QVERIFY(!app.frame()->isVisible());
    }
    SetConfigurationFailure([](const std::string& m) { QFAIL(m.c_str()); });
    qunsetenv("XDG_CONFIG_HOME");
    fs::current_path(dir_);
    QCOMPARE(QString::fromStdString(message), QString("Can't loacte file lumora.ini"));
  }

  // Exit closes the frame after the view has let go of its document.
  void exitCommand() {
    auto app = Start(Fixture(kFixtureSet, "three.dvi"));
    app->frame()->Dispatch(CM_EXIT);
    QVERIFY(!app->frame()->isVisible());
    QCOMPARE(app->ViewWindow->LoadPage(0), 0);  // the document file is released
  }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
