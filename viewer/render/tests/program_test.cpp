// lumora-render as a program: its output files, options, messages and exit status.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

TEST(LumoraRender, WritesEveryPageAsAWhitePaperOfTheSettingsSizeWithNoEdges) {
  const TempDir tmp("program_default");
  const std::string& dir = tmp.path();
  WriteIni(dir, IniAt(300, "8.27 11.69"));
  fs::copy_file(FixtureDvi("pages"), dir + "/story.dvi");
  // From the folder of the settings (found as the viewer finds them), with no platform chosen.
  std::string err;
  // Neither --ini nor --output is given: the settings come from the current folder and the PNG
  // names from story.dvi. The display variables are removed so that the run can't lean on a
  // desktop session or on the test runner's own Qt platform.
  ASSERT_EQ(RunCommand("cd " + Quote(dir) + " && env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " +
                           Quote(LumoraRender()) + " story.dvi",
                       nullptr, &err),
            0)
      << err;
  for (int page : {1, 2}) {
    QImage img(QString::fromStdString(dir + "/story-" + std::to_string(page) + ".png"));
    ASSERT_FALSE(img.isNull()) << page;
    EXPECT_EQ(img.size(), QSize(2481, 3507));  // trunc(300 x 8.27) x trunc(300 x 11.69)
    // White paper and black ink only: no red edges, no grey in PK pages.
    int black = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y);
        // An assertion that ends the test at the first odd pixel; a wrong background would
        // otherwise report up to 8.7 million failures a page.
        ASSERT_TRUE(c == qRgb(255, 255, 255) || c == qRgb(0, 0, 0)) << x << ',' << y;
        black += c == qRgb(0, 0, 0);
      }
    // A blank page would pass the colour check, so some ink is required too.
    EXPECT_GT(black, 1000);
  }
  EXPECT_FALSE(fs::exists(dir + "/story-3.png"));
}

TEST(LumoraRender, PageAndOutputChooseWhatIsWritten) {
  const TempDir tmp("program_page");
  const std::string& dir = tmp.path();
  const std::string ini = WriteIni(dir, IniAt(300));
  const std::string cmd = LumoraRenderIn(dir) + " --ini " + Quote(ini) + " ";
  std::string out, err;
  ASSERT_EQ(RunCommand(
                cmd + "--page 2 --output " + Quote(dir + "/only-%03d.png") + " " + Quote(FixtureDvi("pages")),
                &out, &err),
            0)
      << err;
  // The number in the name is the document's page, not a count of files written: page 2 alone
  // gives 002, and %03d pads it to three digits.
  EXPECT_TRUE(fs::exists(dir + "/only-002.png"));
  EXPECT_FALSE(fs::exists(dir + "/only-001.png"));
  EXPECT_EQ(QImage(QString::fromStdString(dir + "/only-002.png")).size(), QSize(2550, 3300));
  // --dpi overrides the settings' resolution; --trace lists page 2 alone.
  ASSERT_EQ(RunCommand(cmd + "--dpi 600 --page 2 --trace --output " + Quote(dir + "/small.png") + " " +
                           Quote(FixtureDvi("pages")),
                       &out, &err),
            0)
      << err;
  // 8.5 x 600 by 11 x 600, though the settings still say 300. The name small.png has no place for
  // a page number, which is accepted because --page leaves one page; the same kind of name without
  // --page is refused in the failure test below.
  EXPECT_EQ(QImage(QString::fromStdString(dir + "/small.png")).size(), QSize(5100, 6600));
  EXPECT_EQ(ParseTrace(out).pages, std::vector<int>{2});
}

TEST(LumoraRender, FailsWithAMessageAndStatus1) {
  const TempDir tmp("program_fail");
  const std::string& dir = tmp.path();
  const std::string good = WriteIni(dir, IniAt(300));
  // A PK folder whose cmr10.pk is another font's file: the checksum differs.
  fs::create_directories(dir + "/wrong/dpi300");
  // The other seven fonts are copied under their own names, so that cmr10 is the only one with a
  // wrong checksum.
  for (const char* name : {"cmbx10", "cmti10", "cmmi10", "cmsy10", "cmex10", "cmmi7", "cmr7"})
    fs::copy_file(PkDir() + "/dpi300/" + name + ".pk", dir + "/wrong/dpi300/" + name + ".pk");
  fs::copy_file(PkDir() + "/dpi300/cmbx10.pk", dir + "/wrong/dpi300/cmr10.pk");
  fs::create_directories(dir + "/wrongini");
  // Each faulty setup needs its own folder: WriteIni replaces lumora.ini and the pk link wherever
  // it is called, and would undo the good settings in dir.
  const std::string wrong = WriteIni(dir + "/wrongini", IniAt(300, "8.5 11", dir + "/wrong/dpi$d"));
  fs::create_directories(dir + "/emptyini");
  // The folder none is never created, so the pk link leads nowhere and no font can be opened.
  const std::string empty = WriteIni(dir + "/emptyini", IniAt(300, "8.5 11", dir + "/none/dpi$d"));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // any program reads it.
  std::ofstream(dir + "/lacking.ini") << "screendpi 300\n";
  const std::string pages = Quote(FixtureDvi("pages"));
  const std::string out = " --output " + Quote(dir + "/x-%d.png") + " ";

  // Paths such as lumora.ini and the pk link depend on cwd, so a case must run in the folder whose
  // setup it tests. An empty message means that the wording is left open.
  struct Case {
    std::string cwd;
    std::string args;
    std::string message;  // the start of standard error
  } cases[] = {
      {dir + "/emptyini", "--ini lumora.ini" + out + pages, "Open Error: pk/dpi300/"},
      {dir + "/wrongini", "--ini lumora.ini" + out + pages, "checksum error,"},
      {dir, "--ini " + Quote(good) + out + Quote(dir + "/missing.dvi"),
       "lumora-render: can't open " + dir + "/missing.dvi: No such file or directory"},
      {dir, "--ini " + Quote(dir + "/nothere.ini") + out + pages, ""},
      {dir, "--ini " + Quote(dir + "/lacking.ini") + out + pages, ""},
      {dir, "--ini " + Quote(good) + " --page 3" + out + pages, "lumora-render: "},
      // 14450 x 18700 pixels: some 270 million, beyond what a page may hold in memory.
      {dir, "--ini " + Quote(good) + " --dpi 1700" + out + pages,
       "lumora-render: a page of 8.5 x 11 inches at 1700 dpi is too large for an image"},
      {dir, "--ini " + Quote(good) + " --output " + Quote(dir + "/all.png") + " " + pages, "lumora-render: "},
      {dir, "--ini " + Quote(good) + " --output " + Quote(dir + "/%s.png") + " " + pages, "lumora-render: "},
      {dir, "--dpi -3 " + pages, "lumora-render: --dpi"},
      {dir, "--page 0 " + pages, "lumora-render: --page"},
      {dir, "--bogus " + pages, "lumora-render: unknown option --bogus"},
      {dir, "", "lumora-render: no DVI file given"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunCommand(LumoraRenderIn(c.cwd) + " " + c.args, nullptr, &err), 1) << c.args;
    // Only the start of standard error is compared, as long as the expected text. For an empty
    // message this holds for any output, and the next check still demands that something was
    // printed.
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << c.args << "\n" << err;
    EXPECT_FALSE(err.empty()) << c.args;
    // Calling back() on an empty string is undefined, and EXPECT_FALSE above does not stop the
    // test, so the guard is needed.
    if (!err.empty()) {
      EXPECT_EQ(err.back(), '\n');
    }
  }
  // The cases that share the x-%d.png pattern must leave no first page behind, even where the
  // fault lies in a font and not in the options.
  EXPECT_FALSE(fs::exists(dir + "/x-1.png"));
}

}  // namespace
}  // namespace render::testing
