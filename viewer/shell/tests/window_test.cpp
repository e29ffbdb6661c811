// The built lumora in a real X window (Xvfb): the page it shows holds ink where lumora-render draws the
// same page at the same resolution, its caption names the file, and without lumora.ini it says so and
// ends with status 1 before a frame shows. The last screenshot stays in the fixture folder to be looked
// at (shell_window/screen.png).
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "viewer/engine/testing/lumora_ini.h"

namespace {

const QString kBin = BIG5_BIN_DIR;
const QString kFixtures = BIG5_FIXTURE_DIR;

// Runs a helper program to its end and gives its standard output.
QByteArray Output(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int* status = nullptr, const QString& dir = QString()) {
  QProcess p;
  p.setProcessEnvironment(env);
  if (!dir.isEmpty()) p.setWorkingDirectory(dir);
  p.start(program, args);
  p.waitForFinished(30000);
  if (status) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput();
}

bool Red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }

// Starts Xvfb with a screen of `size`; gives its display (":N"), empty when it did not come up.
QString StartXvfb(QProcess& xvfb, const QString& size) {
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"});
  if (!xvfb.waitForStarted()) return {};
  QElapsedTimer waited;
  waited.start();
  while (!xvfb.canReadLine() && waited.elapsed() < 20000) xvfb.waitForReadyRead(200);
  const QString number = QString::fromUtf8(xvfb.readLine()).trimmed();
  return number.isEmpty() ? QString() : ":" + number;
}

// Where the paper's red edges stand on a screenshot: the right edge's column and the bottom edge's row
// (-1 where there is none), each a red line longer than `length`.
QPoint PaperEdges(const QImage& shot, int width, int height) {
  int xr = -1, yr = -1;
  for (int x = 0; x < shot.width(); ++x) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y) n += Red(shot.pixel(x, y));
    if (n > height / 2) xr = x;
  }
  for (int y = 0; y < shot.height(); ++y) {
    int n = 0;
    for (int x = 0; x < shot.width(); ++x) n += Red(shot.pixel(x, y));
    if (n > width / 2) yr = y;
  }
  return {xr, yr};
}
bool Dark(QRgb c) { return qGray(c) < 128; }

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

  QProcess xvfb_;
  QProcessEnvironment env_;
  std::unique_ptr<QTemporaryDir> dir_;

  QImage Screen(const QProcessEnvironment* env = nullptr) {
    QImage shot;
    shot.loadFromData(Output("import", {"-window", "root", "png:-"}, env ? *env : env_), "PNG");
    return shot.convertToFormat(QImage::Format_RGB32);
  }

  // The window whose name matches, waited for up to 20 seconds; empty when none came.
  QString WaitForWindow(const QString& pattern, const QProcessEnvironment* env = nullptr) {
    int status = 0;
    const QByteArray ids =
        Output("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name", pattern},
               env ? *env : env_, &status);
    return status == 0 ? QString::fromUtf8(ids).split('\n').front().trimmed() : QString();
  }

 private slots:
  void initTestCase() {
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1400x1400x24", "-nolisten", "tcp"});
    QVERIFY(xvfb_.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!xvfb_.canReadLine() && waited.elapsed() < 20000) xvfb_.waitForReadyRead(200);
    const QString display = ":" + QString::fromUtf8(xvfb_.readLine()).trimmed();
    QVERIFY2(display.size() > 1, "Xvfb gave no display");
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", display);
    env_.remove("QT_QPA_PLATFORM");
    env_.remove("XDG_CONFIG_HOME");

    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QDir d(dir_->path());
    QVERIFY(d.mkpath("ttf") && d.mkpath("tfm") && d.mkpath("empty"));
    QVERIFY(QFile::link(kFixtures + "/shell_pk", d.filePath("pk")));
    engine::testing::LumoraIni().Write(d.filePath("lumora.ini").toStdString());
  }

  void cleanupTestCase() {
    xvfb_.terminate();
    xvfb_.waitForFinished(5000);
  }

  // The Chinese document on screen, against lumora-render's page at 96 dpi.
  void pageOnScreen() {
    const QString dvi = kFixtures + "/shell_fixtures/chinese.dvi";
    const QString ref = dir_->filePath("ref.png");
    int status = -1;
    Output(kBin + "/lumora-render", {"--ini", "lumora.ini", "--dpi", "96", "--output", ref, dvi}, env_,
           &status, dir_->path());
    QCOMPARE(status, 0);
    QImage page(ref);
    QVERIFY(!page.isNull());
    page = page.convertToFormat(QImage::Format_RGB32);

    QProcess lumora;
    lumora.setProcessEnvironment(env_);
    lumora.setWorkingDirectory(dir_->path());
    lumora.start(kBin + "/lumora", {dvi});
    QVERIFY(lumora.waitForStarted());
    const QString id = WaitForWindow("^Lumora:");
    QVERIFY2(!id.isEmpty(), "no Lumora window");
    QCOMPARE(QString::fromUtf8(Output("xdotool", {"getwindowname", id}, env_)).trimmed(), "Lumora:" + dvi);

    // The paper's red edges tell where the page stands: its right edge at x0 + width, its bottom at
    // y0 + height. Wait until they show.
    const int pw = 816, ph = 1056;  // 8.5 x 11 inches at 96 dpi
    QImage shot;
    int xr = -1, yr = -1;
    for (int tries = 0; tries < 50 && (xr < 0 || yr < 0); ++tries) {
      QThread::msleep(100);
      shot = Screen();
      xr = yr = -1;
      for (int x = 0; x < shot.width(); ++x) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) n += Red(shot.pixel(x, y));
        if (n > ph / 2) xr = x;
      }
      for (int y = 0; y < shot.height(); ++y) {
        int n = 0;
        for (int x = 0; x < shot.width(); ++x) n += Red(shot.pixel(x, y));
        if (n > pw / 2) yr = y;
      }
    }
    shot.save(kFixtures + "/shell_window/screen.png");
    QVERIFY2(xr >= 0 && yr >= 0, "no paper edges on the screen");
    const int x0 = xr - pw, y0 = yr - ph;
    QVERIFY(x0 >= 0 && y0 >= 0);

    // Ink where lumora-render has ink, and none where it has none, pixel for pixel.
    long ink = 0, missed = 0, extra = 0;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const bool want = Dark(page.pixel(x, y));
        const bool got = Dark(shot.pixel(x0 + x, y0 + y));
        ink += want;
        missed += want && !got;
        extra += got && !want;
      }
    }
    QVERIFY2(ink > 2000, qPrintable(QString("only %1 pixels of ink on the reference page").arg(ink)));
    QVERIFY2(missed * 100 <= ink, qPrintable(QString("%1 of %2 ink pixels missing").arg(missed).arg(ink)));
    QVERIFY2(extra * 100 <= ink, qPrintable(QString("%1 pixels of ink beyond the reference").arg(extra)));

    // File, Exit, as a person leaves: the program ends with status 0, and under LeakSanitizer with
    // nothing left unreleased.
    Output("xdotool", {"windowfocus", "--sync", id, "key", "alt+f", "sleep", "0.3", "key", "x"}, env_);
    QVERIFY(lumora.waitForFinished(20000));
    QCOMPARE(lumora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumora.exitCode(), 0);
  }

  // The Chinese page zoomed in with smooth text, as a person sees it (shell_window/zoomed.png): grey
  // levels on screen, in a page larger by the step. The fonts at the new resolution are made by
  // mktexpk into a TeX Live cache of the test's own.
  void zoomedSmoothPage() {
    QDir d(dir_->path());
    QVERIFY(d.mkpath("smooth") && d.mkpath("texmf-var"));
    engine::testing::LumoraIni smooth;
    smooth.pkdir = "../pk/dpi$d";
    smooth.ttfdir = "../ttf";
    smooth.tfmdir = "../tfm";
    smooth.extra = "smoothtext 1\n";
    smooth.Write(d.filePath("smooth/lumora.ini").toStdString());
    QProcessEnvironment env = env_;
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"})
      env.insert(var, d.filePath("texmf-var"));
    env.remove("MKTEXPK");
    QProcess lumora;
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(d.filePath("smooth"));
    lumora.start(kBin + "/lumora", {kFixtures + "/shell_fixtures/chinese.dvi"});
    QVERIFY(lumora.waitForStarted());
    const QString id = WaitForWindow("^Lumora:");
    QVERIFY2(!id.isEmpty(), "no Lumora window");
    QThread::msleep(500);
    Output("xdotool", {"windowfocus", "--sync", id, "key", "ctrl+plus"}, env_);
    // Wait for the page at 120 dpi: the paper's right edge, reduced to a light red, stands at 1020
    // pixels from the page's left edge instead of 816.
    auto pink = [](QRgb c) { return qRed(c) > 200 && qRed(c) - qGreen(c) > 20 && qGreen(c) == qBlue(c); };
    QImage shot;
    int edge = -1;
    for (int tries = 0; tries < 150 && edge < 0; ++tries) {
      QThread::msleep(200);
      shot = Screen();
      for (int x = 900; x < shot.width() && edge < 0; ++x) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y) n += pink(shot.pixel(x, y));
        if (n > 600) edge = x;
      }
    }
    long grey = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb c = shot.pixel(x, y);
        grey += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qGray(c) > 40 && qGray(c) < 215;
      }
    }
    shot.save(kFixtures + "/shell_window/zoomed.png");
    QVERIFY2(edge > 0, "the zoomed page's right edge is not on the screen");
    QVERIFY2(grey >= 500, qPrintable(QString("%1 grey pixels on the smooth page").arg(grey)));
    Output("xdotool", {"windowfocus", "--sync", id, "key", "alt+f", "sleep", "0.3", "key", "x"}, env_);
    QVERIFY(lumora.waitForFinished(20000));
    QCOMPARE(lumora.exitCode(), 0);
  }

  void highResolutionScreen_data() {
    QTest::addColumn<QString>("smooth");  // lumora.ini's smoothtext line; empty: none
    QTest::addColumn<QString>("shot");
    QTest::newRow("smooth text by default") << ""
                                            << "hidpi.png";
    QTest::newRow("smoothtext 0 in lumora.ini") << "smoothtext 0"
                                                << "hidpi-crisp.png";
  }

  // A screen of twice the pixels (QT_SCALE_FACTOR=2): the page is drawn at its real resolution, 192
  // dpi, not the 96 dpi page magnified; its paper takes 1632 by 2112 of the screen's pixels, and without
  // smooth text it is lumora-render's page at 192 dpi pixel for pixel. Smooth text is on unless
  // lumora.ini says otherwise. The screenshot stays in shell_window/ to be looked at.
  void highResolutionScreen() {
    QFETCH(QString, smooth);
    QFETCH(QString, shot);
    const QString shot_name = shot;
    QProcess xvfb;
    const QString display = StartXvfb(xvfb, "2000x2600");
    QVERIFY2(!display.isEmpty(), "Xvfb gave no display");
    QDir d(dir_->path());
    const QString work = "hidpi-" + QString::number(smooth.isEmpty());
    QVERIFY(d.mkpath(work) && d.mkpath("texmf-var"));
    engine::testing::LumoraIni ini;
    ini.pkdir = "../pk/dpi$d";
    ini.ttfdir = "../ttf";
    ini.tfmdir = "../tfm";
    if (!smooth.isEmpty()) ini.extra = smooth.toStdString() + "\n";
    ini.Write(d.filePath(work + "/lumora.ini").toStdString());
    QProcessEnvironment env = env_;
    env.insert("DISPLAY", display);
    env.insert("QT_SCALE_FACTOR", "2");
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"})
      env.insert(var, d.filePath("texmf-var"));
    env.remove("MKTEXPK");
    const QString dvi = kFixtures + "/shell_fixtures/three.dvi";
    QProcess lumora;
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(d.filePath(work));
    lumora.start(kBin + "/lumora", {dvi});
    QVERIFY(lumora.waitForStarted());
    const QString id = WaitForWindow("^Lumora:", &env);
    QVERIFY2(!id.isEmpty(), "no Lumora window");
    const int pw = 1632, ph = 2112;  // 8.5 x 11 inches at 192 dpi
    QImage screen;
    QPoint edges(-1, -1);
    for (int tries = 0; tries < 150 && (edges.x() < 0 || edges.y() < 0); ++tries) {
      QThread::msleep(200);
      screen = Screen(&env);
      edges = PaperEdges(screen, pw, ph);
    }
    screen.save(kFixtures + "/shell_window/" + shot_name);
    QVERIFY2(edges.x() >= pw && edges.y() >= ph, "no paper edges of 192 dpi on the screen");
    const QPoint origin = edges - QPoint(pw, ph);
    long grey = 0, dark = 0;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const QRgb c = screen.pixel(origin.x() + x, origin.y() + y);
        dark += Dark(c);
        grey += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qGray(c) > 40 && qGray(c) < 215;
      }
    }
    QVERIFY2(dark > 4000, qPrintable(QString("%1 dark pixels").arg(dark)));
    if (smooth.isEmpty()) {
      QVERIFY2(grey > 1000, qPrintable(QString("%1 grey pixels on the smooth page").arg(grey)));
    } else {
      QCOMPARE(grey, 0L);
      const QString ref = d.filePath(work + "/ref.png");
      int status = -1;
      Output(kBin + "/lumora-render",
             {"--ini", "lumora.ini", "--dpi", "192", "--page", "1", "--output", ref, dvi}, env, &status,
             d.filePath(work));
      QCOMPARE(status, 0);
      const QImage page = QImage(ref).convertToFormat(QImage::Format_RGB32);
      QVERIFY(!page.isNull());
      long ink = 0, missed = 0, extra = 0;
      for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
          const bool want = Dark(page.pixel(x, y));
          const bool got = Dark(screen.pixel(origin.x() + x, origin.y() + y));
          ink += want;
          missed += want && !got;
          extra += got && !want;
        }
      }
      QVERIFY2(ink > 4000, qPrintable(QString("only %1 pixels of ink on the reference page").arg(ink)));
      QVERIFY2(missed * 100 <= ink, qPrintable(QString("%1 of %2 ink pixels missing").arg(missed).arg(ink)));
      QVERIFY2(extra * 100 <= ink, qPrintable(QString("%1 pixels of ink beyond the reference").arg(extra)));
    }
    Output("xdotool", {"windowfocus", "--sync", id, "key", "alt+f", "sleep", "0.3", "key", "x"}, env);
    QVERIFY(lumora.waitForFinished(20000));
    QCOMPARE(lumora.exitCode(), 0);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
  }

  // Without lumora.ini: the message box alone, then exit status 1 once it is answered.
  void missingConfiguration() {
    QProcess lumora;
    QProcessEnvironment env = env_;
    env.insert("XDG_CONFIG_HOME", dir_->filePath("empty"));
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(dir_->filePath("empty"));
    lumora.start(kBin + "/lumora", {kFixtures + "/shell_fixtures/one.dvi"});
    QVERIFY(lumora.waitForStarted());
    int status = 0;
    const QString box =
        QString::fromUtf8(
            Output("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--classname", "lumora"},
                   env_, &status))
            .split('\n')
            .front()
            .trimmed();
    QVERIFY2(status == 0 && !box.isEmpty(), "no message box");
    // Qt names a window without a caption after the program.
    QVERIFY(!QString::fromUtf8(Output("xdotool", {"getwindowname", box}, env_)).startsWith("Lumora"));
    // xdotool matches names without regard to case: compare them here.
    for (const QString& w :
         QString::fromUtf8(Output("xdotool", {"search", "--onlyvisible", "--name", "."}, env_))
             .split('\n', Qt::SkipEmptyParts)) {
      const QString name = QString::fromUtf8(Output("xdotool", {"getwindowname", w}, env_)).trimmed();
      QVERIFY2(!name.startsWith("Lumora"), "a frame showed before the message");
    }
    Output("xdotool", {"windowfocus", "--sync", box, "key", "Return"}, env_);
    QVERIFY(lumora.waitForFinished(20000));
    QCOMPARE(lumora.exitCode(), 1);
    QVERIFY(lumora.readAllStandardError().contains("Can't loacte file lumora.ini"));
  }
};

QTEST_GUILESS_MAIN(WindowTest)
#include "window_test.moc"
