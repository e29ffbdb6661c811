// The viewer reading the text it shows, under Qt's offscreen platform: the find bar across pages, a
// rectangle of the page copied to the clipboard, Ctrl+click running a recording editor at the source
// line (never through a shell), forward search on the page dvitype shows, and a second lumora handing
// its --source-position to the first through the user's socket. Documents are TeX-made; the fonts are
// METAFONT's at 96 dpi.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "viewer/engine/testing/lumora_ini.h"
#include "viewer/shell/app.h"
#include "viewer/shell/commands.h"
#include "viewer/shell/find_bar.h"
#include "viewer/shell/frame.h"
#include "viewer/shell/source_link.h"
#include "viewer/shell/tests/prompt_guard.h"
#include "viewer/shell/text_selection.h"
#include "viewer/shell/view_window.h"

namespace fs = std::filesystem;
using namespace shell;

namespace {

using dvi::testing::Fixture;

const std::string kSourceTex =
    std::string(BIG5_SOURCE_DIR) + "/viewer/engine/tests/source_fixtures/source.tex";

// The page (\count0) of each source special's line, as dvitype lists them.
std::map<int, int> DvitypeSourcePages(const std::string& dvi) {
  const dvi::testing::Outcome run = dvi::testing::RunProgram({"dvitype", dvi});
  std::map<int, int> pages;
  std::istringstream in(run.out);
  static const std::regex bop(R"(beginning of page (-?\d+))"), src(R"(xxx 'src:(\d+) )");
  int page = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, bop)) page = std::stoi(m[1]);
    if (std::regex_search(line, m, src)) pages.emplace(std::stoi(m[1]), page);
  }
  return pages;
}

// Whether the viewport shows the overlay's colour (a tint over white) inside `r`.
bool Tinted(QWidget* viewport, const QRect& r, QColor (*expected)(QRgb)) {
  const QImage shot = viewport->grab().toImage();
  for (int y = std::max(0, r.top()); y <= std::min(shot.height() - 1, r.bottom()); ++y) {
    for (int x = std::max(0, r.left()); x <= std::min(shot.width() - 1, r.right()); ++x) {
      if (expected(shot.pixel(x, y)).isValid()) return true;
    }
  }
  return false;
}

// Whether a program listens at the socket `path` (a connection is taken, and closed at once).
bool Listened(const QString& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", QFile::encodeName(path).constData());
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool taken = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (s >= 0) ::close(s);
  return taken;
}

QColor Yellowish(QRgb c) { return qBlue(c) < qRed(c) - 40 && qGreen(c) > 60 ? QColor(c) : QColor(); }
QColor Bluish(QRgb c) { return qBlue(c) > qRed(c) + 30 ? QColor(c) : QColor(); }

}  // namespace

class TextTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<OrvaneApp> Start(const std::string& file) {
    auto app = std::make_unique<OrvaneApp>();
    app->default_printer_name = [] { return QString(); };
    app->CurrentFileName = file;
    app->SetupMainWindow();
    app->frame()->resize(900, 700);
    app->frame()->show();
    if (!QTest::qWaitForWindowExposed(app->frame())) qWarning("frame not exposed");
    return app;
  }

  fs::path dir_;

 private slots:
  void initTestCase() {
    dir_ = fs::temp_directory_path() / ("text-test-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "ttf");
    fs::create_directory_symlink(fs::path(BIG5_FIXTURE_DIR) / "shell_pk", dir_ / "pk");
    fs::create_directory_symlink("/usr/share/texlive/texmf-dist/fonts/tfm/public/cm", dir_ / "tfm");
    // The editor records its arguments, one a line; a program, no shell, reads them.
    dvi::testing::WriteText((dir_ / "record-editor").string(),
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    fs::permissions(dir_ / "record-editor", fs::perms::owner_all);
    engine::testing::LumoraIni ini;
    ini.kpathsea = false;
    ini.extra = "editor ./record-editor +%l %f\n";
    ini.Write((dir_ / "lumora.ini").string());
    fs::current_path(dir_);
    // The socket of the single instance goes to a runtime folder of the test's own.
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", (dir_ / "run").string().c_str());
    QStandardPaths::setTestModeEnabled(true);
    // Settings in a folder of this test's own: the test programs run side by side and clear them.
    SetDesktopSettingsFolder(QString::fromStdString((dir_ / "settings").string()));
    QFile::remove(DesktopSettingsFile());
    SetConfigurationFailure([](const std::string& message) { QFAIL(message.c_str()); });
    shell::testing::RejectUnexpectedPkPrompts(this);
  }

  void cleanupTestCase() {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

  // Search reads the version the view shows: a document replaced by one of the same size and the same
  // modification time ("italic" made "itelic" in the DVI bytes) is searched anew once it is shown.
  void findAfterReload() {
    const fs::path live = dir_ / "live.dvi";
    fs::copy_file(Fixture("shell_fixtures", "three.dvi"), live, fs::copy_options::overwrite_existing);
    auto app = Start(live.string());
    TMyWindow* view = app->frame()->Client();
    TextTools* tools = app->text_tools();
    auto find = [&](const char* text) {
      tools->find_bar()->field()->setText(text);
      app->frame()->Dispatch(CM_SEARCHNEXT);
      return app->frame()->statusBar()->currentMessage();
    };
    app->frame()->Dispatch(CM_SEARCHFIND);
    QCOMPARE(find("italic"), QString("\"italic\": 1 of 3, page 1"));
    QCOMPARE(find("itelic"), QString("\"itelic\" not found"));

    std::string bytes = dvi::testing::ReadText(live.string());
    for (size_t at = bytes.find("italic"); at != std::string::npos; at = bytes.find("italic", at))
      bytes[at + 2] = 'e';
    const fs::path next = dir_ / ".live.dvi";
    dvi::testing::WriteText(next.string(), bytes);
    fs::last_write_time(next, fs::last_write_time(live));
    fs::rename(next, live);
    QTRY_COMPARE(view->reload_count(), 1);
    QCOMPARE(find("itelic"), QString("\"itelic\": 1 of 3, page 1"));
    QCOMPARE(find("italic"), QString("\"italic\" not found"));
  }

  // Ctrl+F opens the bar; Enter goes from hit to hit across the pages, turning to each page, drawing
  // the hits; a text that is nowhere is "not found" in the status bar; F3 stays the inert Find Next.
  void findAcrossPages() {
    auto app = Start(Fixture("shell_fixtures", "three.dvi"));
    TMyWindow* view = app->frame()->Client();
    TextTools* tools = app->text_tools();
    QVERIFY(app->frame()->Action(CM_SEARCHFIND)->isEnabled());
    QTest::keyClick(app->frame(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(tools->find_bar()->isVisible());
    QTRY_VERIFY(tools->find_bar()->field()->hasFocus());
    QTest::keyClicks(tools->find_bar()->field(), "PAGE TWO OF");
    QTest::keyClick(tools->find_bar()->field(), Qt::Key_Return);
    QCOMPARE(view->eng().curpagen, 1);
    QCOMPARE(int(tools->hits().size()), 1);
    QCOMPARE(app->frame()->statusBar()->currentMessage(), QString("\"PAGE TWO OF\": 1 of 1, page 2"));
    view->viewport()->repaint();
    QVERIFY(Tinted(view->viewport(), tools->ToViewport(tools->hits()[0].boxes[0]), Yellowish));

    tools->find_bar()->field()->setText("italic");
    QTest::keyClick(tools->find_bar()->field(), Qt::Key_Return);  // from the page shown on
    QCOMPARE(tools->current_hit(), 1);
    QCOMPARE(view->eng().curpagen, 1);
    app->frame()->Dispatch(CM_SEARCHNEXT);
    QCOMPARE(view->eng().curpagen, 2);
    app->frame()->Dispatch(CM_SEARCHNEXT);  // round to the first
    QCOMPARE(view->eng().curpagen, 0);
    QTest::keyClick(tools->find_bar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(view->eng().curpagen, 2);

    QTest::keyClick(app->frame(), Qt::Key_F3);
    QCOMPARE(view->eng().curpagen, 2);
    QVERIFY(!app->frame()->Action(CM_EDITFINDNEXT)->isEnabled());

    tools->find_bar()->field()->setText("page four");
    QTest::keyClick(tools->find_bar()->field(), Qt::Key_Return);
    QCOMPARE(app->frame()->statusBar()->currentMessage(), QString("\"page four\" not found"));
    QCOMPARE(view->eng().curpagen, 2);
  }

  // A Chinese phrase of the marker document is found, across the line end that TeX put in it.
  void findChinese() {
    auto app = Start(Fixture("shell_fixtures", "chinese.dvi"));
    TextTools* tools = app->text_tools();
    app->frame()->Dispatch(CM_SEARCHFIND);
    tools->find_bar()->field()->setText(QString::fromUtf8("度一切苦厄"));
    app->frame()->Dispatch(CM_SEARCHNEXT);
    QVERIFY2(!tools->hits().empty(), qPrintable(app->frame()->statusBar()->currentMessage()));
    QCOMPARE(tools->hits()[0].page, 0);
    QCOMPARE(int(tools->hits().size()), 2);  // over a line end in the first paragraph, whole in the second
    QCOMPARE(int(tools->hits()[0].boxes.size()), 2);
    QCOMPARE(int(tools->hits()[1].boxes.size()), 1);
    tools->find_bar()->field()->setText(QString::fromUtf8("色即是空"));
    app->frame()->Dispatch(CM_SEARCHNEXT);
    QCOMPARE(int(tools->hits().size()), 1);
  }

  // A rectangle dragged from the first word of a paragraph over two lines to the viewport's right copies
  // their characters, with the line end, as UTF-8; the rectangle is drawn.
  void copySelection() {
    auto app = Start(Fixture("shell_fixtures", "three.dvi"));
    TMyWindow* view = app->frame()->Client();
    TextTools* tools = app->text_tools();
    tools->find_bar()->field()->setText("The text of page one");
    tools->FindNext();
    QCOMPARE(int(tools->hits().size()), 1);
    const QRect from = tools->ToViewport(tools->hits()[0].boxes[0]);
    tools->find_bar()->field()->setText("lines, so");
    tools->FindNext();
    QCOMPARE(tools->hits()[static_cast<size_t>(tools->current_hit())].page, 0);
    const QRect second = tools->ToViewport(tools->hits()[static_cast<size_t>(tools->current_hit())].boxes[0]);
    const QPoint start = from.topLeft() - QPoint(1, 1);
    const QPoint end(view->viewport()->width() - 2, second.bottom() + 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), view->viewport()->mapToGlobal(QPointF(end)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    QVERIFY(tools->selection());
    QTest::keyClick(app->frame(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QString("The text of page one of three: a paragraph of roman type long enough to fill a few\n"
                     "lines, so the page shows ink across its width; italic and bold words as well."));
    tools->find_bar()->field()->clear();
    view->viewport()->repaint();
    QVERIFY(Tinted(view->viewport(), QRect(start, end), Bluish));
    // Another page: no selection.
    app->frame()->Dispatch(CM_NEXTPAGE);
    QVERIFY(!tools->selection());
  }

  void inverseSearch_data() {
    QTest::addColumn<QString>("dvi");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("file");
    QTest::addRow("tex -src-specials")
        << QString::fromStdString(Fixture("source_fixtures", "source.dvi")) << "marmalade"
        << "+9" << QString::fromStdString(kSourceTex);
    // A name with spaces and quotes arrives whole, as one argument.
    QTest::addRow("spaces and quotes")
        << QString::fromStdString(Fixture("text_fixtures", "names.dvi")) << "Named paragraph"
        << "+5"
        << QString::fromStdString(Fixture("text_fixtures", "folder with spaces/it's a \"quoted\" name.tex"));
  }

  // Ctrl+click on a word runs the editor of lumora.ini with the line and the file of the special before.
  void inverseSearch() {
    QFETCH(QString, dvi);
    QFETCH(QString, word);
    QFETCH(QString, line);
    QFETCH(QString, file);
    const QString record = QString::fromStdString((dir_ / "record-editor.args").string());
    QFile::remove(record);
    auto app = Start(dvi.toStdString());
    TMyWindow* view = app->frame()->Client();
    TextTools* tools = app->text_tools();
    tools->find_bar()->field()->setText(word);
    tools->FindNext();
    QCOMPARE(int(tools->hits().size()), 1);
    const QPoint at = tools->ToViewport(tools->hits()[0].boxes[0]).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 5000);
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), line + "\n" + file + "\n");
  }

  // Forward search shows the page dvitype shows for the special of the line (or the one before it)
  // and marks the line.
  void forwardSearch() {
    const std::string dvi = Fixture("source_fixtures", "source.dvi");
    const std::map<int, int> pages = DvitypeSourcePages(dvi);
    QCOMPARE(int(pages.size()), 7);
    auto app = Start(dvi);
    TMyWindow* view = app->frame()->Client();
    TextTools* tools = app->text_tools();
    const std::pair<int, int> cases[] = {{13, 13}, {15, 13}, {4, 4}, {19, 19}, {9, 9}};
    for (const auto& [line, special] : cases) {
      QVERIFY(tools->ShowSource(line, QString::fromStdString(kSourceTex)));
      QCOMPARE(view->eng().curpagen + 1, pages.at(special));
      QVERIFY(tools->source_mark());
    }
    QVERIFY(!tools->ShowSource(3, "unknown.tex"));
  }

  // The request socket's folder: the runtime folder when it is the user's alone, else lumora-UID of
  // the temporary folder, made with mode 700 or refused when it is a link, open to others, or another
  // user's.
  void requestFolder_data() {
    QTest::addColumn<QString>("runtime");   // XDG_RUNTIME_DIR: "own", "open", "link" or "" (unset)
    QTest::addColumn<QString>("fallback");  // lumora-UID beforehand: "", "link", "open" or "other"
    QTest::addColumn<QString>("expected");  // "runtime", "fallback" or "" (none)
    QTest::newRow("own runtime folder") << "own"
                                        << ""
                                        << "runtime";
    QTest::newRow("runtime folder open to others") << "open"
                                                   << ""
                                                   << "fallback";
    QTest::newRow("runtime folder a link") << "link"
                                           << ""
                                           << "fallback";
    QTest::newRow("no runtime folder") << ""
                                       << ""
                                       << "fallback";
    QTest::newRow("fallback a link") << ""
                                     << "link"
                                     << "";
    QTest::newRow("fallback open to others") << ""
                                             << "open"
                                             << "";
    QTest::newRow("fallback of another user") << ""
                                              << "other"
                                              << "";
  }
  void requestFolder() {
    QFETCH(QString, runtime);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    if (fallback == "other" && geteuid() != 0) QSKIP("a folder of another user needs root");
    const fs::path root = dir_ / "folders";
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "mine");
    fs::permissions(root / "mine", fs::perms::owner_all);
    const fs::path run = root / "run";
    if (runtime == "own" || runtime == "open") {
      fs::create_directories(run);
      fs::permissions(run, runtime == "own" ? fs::perms::owner_all : fs::perms(0755));
    } else if (runtime == "link") {
      fs::create_directory_symlink(root / "mine", run);
    }
    const fs::path own = root / "tmp" / ("lumora-" + std::to_string(geteuid()));
    if (fallback == "link") {
      fs::create_directory_symlink(root / "mine", own);
    } else if (fallback == "open" || fallback == "other") {
      fs::create_directories(own);
      fs::permissions(own, fallback == "open" ? fs::perms(0777) : fs::perms::owner_all);
      if (fallback == "other") QCOMPARE(chown(own.c_str(), 65534, 65534), 0);
    }
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR"), saved_tmp = qgetenv("TMPDIR");
    if (runtime.isEmpty()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", run.string().c_str());
    }
    qputenv("TMPDIR", (root / "tmp").string().c_str());
    QString why;
    const QString name = RequestServerName(&why);
    const auto restore = [](const char* variable, const QByteArray& value) {
      if (value.isNull()) {
        qunsetenv(variable);
      } else {
        qputenv(variable, value);
      }
    };
    restore("XDG_RUNTIME_DIR", saved_runtime);
    restore("TMPDIR", saved_tmp);
    const QString want = expected == "runtime"    ? QString::fromStdString((run / "lumora-requests").string())
                         : expected == "fallback" ? QString::fromStdString((own / "requests").string())
                                                  : QString();
    QCOMPARE(name, want);
    if (expected.isEmpty()) {
      QVERIFY2(why.startsWith(QString::fromStdString(own.string())), qPrintable(why));
    } else if (expected == "fallback") {
      struct stat st {};
      QCOMPARE(lstat(own.c_str(), &st), 0);
      QVERIFY(S_ISDIR(st.st_mode));
      QCOMPARE(st.st_mode & 0777, 0700u);
    }
    fs::remove_all(root);
  }

  // A listener of another user at the request socket's name (a folder the user shares, or a runtime
  // folder another user handed over) hears nothing: the client asks the socket who listens first.
  void requestToAnotherUsersListener() {
    if (geteuid() != 0) QSKIP("a listener of another user needs root");
    const fs::path folder = dir_ / "shared-run";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0777));
    const std::string socket_path = (folder / "lumora-requests").string();
    int ready[2], got[2];
    QCOMPARE(pipe(ready), 0);
    QCOMPARE(pipe(got), 0);
    const pid_t child = fork();
    if (child == 0) {
      // As nobody: listen, take one connection, count what arrives, answer "ok".
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
      if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) _exit(3);
      if (write(ready[1], "r", 1) != 1) _exit(4);
      pollfd p{s, POLLIN, 0};
      long count = 0;
      if (poll(&p, 1, 5000) == 1) {
        const int c = accept(s, nullptr, nullptr);
        char buf[4096];
        for (pollfd q{c, POLLIN, 0}; poll(&q, 1, 2000) == 1;) {
          const ssize_t n = read(c, buf, sizeof buf);
          if (n <= 0) break;
          count += n;
        }
        // The answer that once made the client exit as if its request was taken.
        (void)send(c, "ok\n", 3, MSG_NOSIGNAL);
      } else {
        count = -2;  // no one came
      }
      if (write(got[1], &count, sizeof count) != sizeof count) _exit(5);
      _exit(0);
    }
    close(ready[1]);
    close(got[1]);
    char r = 0;
    if (read(ready[0], &r, 1) != 1) {
      int status = 0;
      waitpid(child, &status, 0);
      QFAIL(qPrintable(QString("the listener did not start: status %1").arg(WEXITSTATUS(status))));
    }
    fs::permissions(folder, fs::perms::owner_all);  // root's own from now on, as a runtime folder is
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder.string().c_str());
    QCOMPARE(RequestServerName(), QString::fromStdString(socket_path));
    const bool sent = SendToRunning({17, QString::fromStdString(kSourceTex), "/tmp/doc.dvi"}, 2000);
    qputenv("XDG_RUNTIME_DIR", saved);
    long count = -3;
    QCOMPARE(read(got[0], &count, sizeof count), ssize_t(sizeof count));
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(got[0]);
    QVERIFY(!sent);
    QCOMPARE(count, 0L);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // lumora --source-position hands the request to the lumora that listens, which opens the document
  // and shows the line; the socket goes with that lumora. It listens from the start, or, as the
  // program does, once its first page is on the screen.
  void singleInstance_data() {
    QTest::addColumn<bool>("late");
    QTest::newRow("listening at once") << false;
    QTest::newRow("listening after the first page") << true;
  }
  void singleInstance() {
    QFETCH(bool, late);
    const std::string dvi = Fixture("source_fixtures", "source.dvi");
    const std::map<int, int> pages = DvitypeSourcePages(dvi);
    QString socket;
    {
      std::unique_ptr<OrvaneApp> app;
      if (late) {
        app = std::make_unique<OrvaneApp>();
        app->default_printer_name = [] { return QString(); };
        app->CurrentFileName = Fixture("shell_fixtures", "one.dvi");
        app->SetupMainWindow();
        bool listening = false;
        app->AfterFirstPage([&app, &listening] { listening = app->text_tools()->Listen(); });
        QVERIFY(!QFileInfo::exists(RequestServerName()));
        app->frame()->resize(900, 700);
        app->frame()->show();
        QTRY_VERIFY(app->first_page_done());
        QVERIFY(listening);
        QVERIFY(app->text_tools()->Listen());  // asked again: it listens already
      } else {
        app = Start(Fixture("shell_fixtures", "one.dvi"));
        QVERIFY(app->text_tools()->Listen());
      }
      socket = RequestServerName();
      QVERIFY(QFileInfo::exists(socket));
      QProcess second;
      second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
      second.start(
          QString(BIG5_BIN_DIR) + "/lumora",
          {"--source-position", "17:" + QString::fromStdString(kSourceTex), QString::fromStdString(dvi)});
      QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
      QCOMPARE(second.exitCode(), 0);
      QCOMPARE(QString::fromStdString(app->CurrentFileName), QString::fromStdString(dvi));
      QCOMPARE(app->frame()->Client()->eng().curpagen + 1, pages.at(17));
      QVERIFY(app->text_tools()->source_mark());
      // A bad position is refused by the program itself.
      QCOMPARE(QProcess::execute(QString(BIG5_BIN_DIR) + "/lumora",
                                 {"--source-position", "0:x.tex", QString::fromStdString(dvi)}),
               1);
    }
    QVERIFY(!QFileInfo::exists(socket));
  }

  // A file that is no socket where the socket goes stays as it is, and forward search between runs is
  // off (said on standard error); a socket no one answers is taken over (below).
  void requestSocketNameTaken() {
    const QString socket = RequestServerName();
    QFile::remove(socket);
    dvi::testing::WriteText(socket.toStdString(), "a user's file\n");
    {
      RequestServer server;
      QVERIFY(!server.Listen());
      QVERIFY(!server.listening());
    }
    QCOMPARE(dvi::testing::ReadText(socket.toStdString()), std::string("a user's file\n"));
    QFile::remove(socket);
    RequestServer server;
    QVERIFY(server.Listen());
    QVERIFY(server.Listen());
    QVERIFY(Listened(socket));
  }

  // The program itself takes requests once its first page shows: a later run with --source-position
  // hands its request over and ends at once. Ended by a signal, the program leaves its socket behind,
  // and the next one takes it over.
  void programTakesRequests() {
    const std::string dvi = Fixture("source_fixtures", "source.dvi");
    const QString socket = RequestServerName();
    QFile::remove(socket);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (int run = 0; run < 2; ++run) {
      QProcess first;
      first.setProcessEnvironment(env);
      first.setWorkingDirectory(QString::fromStdString(dir_.string()));
      first.start(QString(BIG5_BIN_DIR) + "/lumora",
                  {QString::fromStdString(Fixture("shell_fixtures", "one.dvi"))});
      QVERIFY(first.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(Listened(socket) || first.state() == QProcess::NotRunning, 10000);
      QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
      QProcess second;
      second.setProcessEnvironment(env);
      second.start(
          QString(BIG5_BIN_DIR) + "/lumora",
          {"--source-position", "17:" + QString::fromStdString(kSourceTex), QString::fromStdString(dvi)});
      if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished();
        first.kill();
        first.waitForFinished();
        QFAIL(qPrintable("the second run did not hand its request over: " + second.readAllStandardError() +
                         "; the first said: " + first.readAllStandardError()));
      }
      QCOMPARE(second.exitCode(), 0);
      QCOMPARE(first.state(), QProcess::Running);
      first.terminate();
      QVERIFY(first.waitForFinished(10000));
      // Left behind for the next run to take over.
      QVERIFY(QFileInfo::exists(socket));
      QVERIFY(!Listened(socket));
    }
    QFile::remove(socket);
  }
};

QTEST_MAIN(TextTest)
#include "text_test.moc"
