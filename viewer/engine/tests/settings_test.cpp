/*
 * Feeds small settings texts to ReadSettings and checks what lands in ViewerSettings, what
 * MissingSettings then reports, and where LocateIni finds the file. The parsing tests go through
 * Read, which starts from fresh defaults, so a value that no line sets shows its default. The
 * tests that need files share a fixture that works inside a scratch tree, because the current
 * directory is itself one of the places searched. The last test joins both halves by loading named
 * files and reading the error message.
 */
#include "viewer/engine/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace engine {
namespace {

ViewerSettings Read(const std::string& text) {
  ViewerSettings s;
  ReadSettings(text, s);
  return s;
}

// Gives a usable value to each of the seven settings MissingSettings asks for. It ends in a
// newline because other tests append a line to it, which then overrides the earlier one.
const char kComplete[] =
    "printerdpi 300\nscreendpi 96\npapersize 8.27 11.69\npkdir /pk/dpi$d\nttfdir /ttf\n"
    "tfmdir /tfm\nhoff 1\nvoff 1\necmap cmbx heiface b h1.1 w0.9\n";

TEST(Settings, CompleteFile) {
  ViewerSettings s = Read(kComplete);
  EXPECT_EQ(s.printerdpi, "300");
  EXPECT_EQ(s.screendpi, "96");
  EXPECT_DOUBLE_EQ(s.dpi, 96);
  EXPECT_DOUBLE_EQ(s.paperwidth, 8.27);
  EXPECT_DOUBLE_EQ(s.paperheight, 11.69);
  EXPECT_EQ(s.pkdir, "/pk/dpi$d");
  EXPECT_EQ(s.ttfdir, "/ttf");
  EXPECT_EQ(s.tfmdir, "/tfm");
  EXPECT_DOUBLE_EQ(s.hoff, 1);
  EXPECT_DOUBLE_EQ(s.voff, 1);
  // kComplete has no defaultchinese line, so these bytes are the default.
  EXPECT_EQ(s.defaultc, "\xB2\xD3\xA9\xFA\xC5\xE9");
  ASSERT_EQ(s.maparray.size(), 1u);
  EXPECT_EQ(s.maparray[0].prefix, "cmbx");
  EXPECT_EQ(s.maparray[0].facename, "heiface");
  EXPECT_EQ(s.maparray[0].style, 1);
  EXPECT_DOUBLE_EQ(s.maparray[0].heightscale, 1.1);
  EXPECT_DOUBLE_EQ(s.maparray[0].widthscale, 0.9);
  EXPECT_TRUE(MissingSettings(s).empty());
}

// Width and height are judged separately, and one that is refused ends at its default, 8.5 or 11.
// Widths up to 20 and heights up to 30 pass here, 21 and 31 do not: "5 31" keeps the width 5 and
// gets the height 11. With one number missing the whole line is dropped, so "papersize 6" gives no
// width of 6.
TEST(Settings, PaperSizeCheck) {
  struct Case {
    const char* line;
    double w, h;
  } cases[] = {
      {"papersize 0 11", 8.5, 11},
      {"papersize 21 11", 8.5, 11},
      {"papersize 20 30", 20, 30},
      {"papersize 5 31", 5, 11},
      {"papersize -1 -1", 8.5, 11},
      {"papersize 6", 8.5, 11},
      {"", 8.5, 11},
      {"papersize nan 12", 8.5, 12},
      {"papersize a4 x", 8.5, 11},
  };
  for (const Case& c : cases) {
    ViewerSettings s = Read(c.line);
    EXPECT_DOUBLE_EQ(s.paperwidth, c.w) << c.line;
    EXPECT_DOUBLE_EQ(s.paperheight, c.h) << c.line;
  }
}

// paperfromlocale takes the locale's paper (here the C locale's A4) over papersize, in either order;
// screenfromdisplay is read for the viewer, which asks its display.
TEST(Settings, PaperFromTheLocaleAndScreenFromTheDisplay) {
  // Switch values other than 0 and 1 are not taken: in the last row "yes" leaves the paper at its
  // default and "2" leaves display false.
  struct Case {
    const char* text;
    double w, h;
    bool display;
  } cases[] = {
      {"papersize 8.5 11\npaperfromlocale 1\n", 8.27, 11.69, false},
      {"paperfromlocale 1\npapersize 8.5 11\n", 8.27, 11.69, false},
      {"papersize 8.5 11\npaperfromlocale 0\nscreenfromdisplay 1\n", 8.5, 11, true},
      {"paperfromlocale yes\nscreenfromdisplay 2\n", 8.5, 11, false},
  };
  for (const Case& c : cases) {
    const ViewerSettings s = Read(c.text);
    EXPECT_DOUBLE_EQ(s.paperwidth, c.w) << c.text;
    EXPECT_DOUBLE_EQ(s.paperheight, c.h) << c.text;
    EXPECT_EQ(s.screenfromdisplay, c.display) << c.text;
  }
}

// The style is a sum, 1 for each b and 2 for an i, so "b b" gives 2, the same as a single i. "b b
// b b" stops at 3 because the fourth b is the seventh word. A letter counts as a whole word, so
// "bold" adds nothing, and h and w need a number straight after them: "height2" leaves the scale
// at 1.
TEST(Settings, EcmapOptions) {
  struct Case {
    const char* line;
    size_t entries;
    int style;
    double hs, ws;
  } cases[] = {
      {"ecmap cmr", 0, 0, 1, 1},
      {"ecmap cmr face x y z", 1, 0, 1, 1},
      {"ecmap cmr face b b", 1, 2, 1, 1},
      {"ecmap cmr face bold", 1, 0, 1, 1},
      {"ecmap cmr face i", 1, 2, 1, 1},
      {"ecmap cmr face b i", 1, 3, 1, 1},
      {"ecmap cmr face h", 1, 0, 1, 1},
      {"ecmap cmr face hx", 1, 0, 1, 1},
      {"ecmap cmr face h1.2 w0.8", 1, 0, 1.2, 0.8},
      {"ecmap cmr face height2 wide", 1, 0, 1, 1},
      {"ecmap cmr face b b b b", 1, 3, 1, 1},  // only the 4th to 6th words are options
  };
  for (const Case& c : cases) {
    ViewerSettings s = Read(c.line);
    ASSERT_EQ(s.maparray.size(), c.entries) << c.line;
    if (!c.entries) continue;
    EXPECT_EQ(s.maparray[0].style, c.style) << c.line;
    EXPECT_DOUBLE_EQ(s.maparray[0].heightscale, c.hs) << c.line;
    EXPECT_DOUBLE_EQ(s.maparray[0].widthscale, c.ws) << c.line;
  }
}

TEST(Settings, SixtyEcmapLinesKeepTheirOwnTexts) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "ecmap fam" + std::to_string(i) + " face" + std::to_string(i) + "\n";
  ViewerSettings s = Read(text);
  ASSERT_EQ(s.maparray.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(s.maparray[i].prefix, "fam" + std::to_string(i));
    EXPECT_EQ(s.maparray[i].facename, "face" + std::to_string(i));
  }
}

TEST(Settings, LastLineWinsAndShortLinesAreIgnored) {
  ViewerSettings s = Read("screendpi 96\nscreendpi 120\nscreendpi\nScreendpi 50\nhoff 2\nhoff x\n");
  EXPECT_EQ(s.screendpi, "120");
  EXPECT_DOUBLE_EQ(s.dpi, 120);
  EXPECT_DOUBLE_EQ(s.hoff, 2);  // a word that is no number leaves the setting as it was
  // A screendpi word that is not a number is kept as text but leaves dpi alone.
  s = Read("screendpi 96\nscreendpi abc\n");
  EXPECT_EQ(s.screendpi, "abc");
  EXPECT_DOUBLE_EQ(s.dpi, 96);
}

// Two limits apply: these text values are cut to 19 characters, while directories may have 29 and
// are refused beyond that.
TEST(Settings, LongValuesAreCut) {
  const std::string face(25, 'F');
  ViewerSettings s = Read("defaultchinese " + face + "\nscreendpi 1234567890123456789012345\n");
  EXPECT_EQ(s.defaultc, std::string(19, 'F'));
  EXPECT_EQ(s.screendpi, "1234567890123456789");
  // A directory cut short would name another folder: it is refused instead.
  s = Read("pkdir /pk/dpi$d\npkdir /" + std::string(40, 'd') + "/dpi$d\n");
  // The second path has 1 + 40 + 6 = 47 characters. Refusing it leaves the earlier pkdir in force
  // and puts the key into too_long.
  EXPECT_EQ(s.pkdir, "/pk/dpi$d");
  EXPECT_EQ(s.too_long, std::vector<std::string>{"pkdir"});
  s = Read("tfmdir /" + std::string(28, 't') + "\n");  // exactly 29 characters: kept
  EXPECT_EQ(s.tfmdir.size(), 29u);
  EXPECT_TRUE(s.too_long.empty());
}

// With no lines, kpathsea and postscript are on and the other two off. A word that is not taken
// keeps the value as it was, and words after the first value are ignored, so "kpathsea 0 1" means
// 0.
TEST(Settings, ViewerSwitches) {
  struct Case {
    const char* text;
    bool kpathsea, smoothtext, exactpositions;
    bool postscript = true;
  } cases[] = {
      {"", true, false, false},
      {"kpathsea 0\nsmoothtext 1\nexactpositions 1\n", false, true, true},
      {"kpathsea 0\nkpathsea 1\nsmoothtext 1\nsmoothtext 0\n", true, false, false},  // the last line wins
      {"kpathsea no\nsmoothtext yes\nexactpositions 2\n", true, false, false},       // only 0 and 1 count
      {"kpathsea\nsmoothtext\n", true, false, false},
      {"Kpathsea 0\nSmoothText 1\n", true, false, false},  // keys compare exactly
      {"kpathsea 0 1\n", false, false, false},
      {"postscript 0\n", true, false, false, false},
      {"postscript 0\npostscript 1\n", true, false, false, true},
      {"postscript off\n", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ViewerSettings s = Read(c.text);
    EXPECT_EQ(s.kpathsea, c.kpathsea);
    EXPECT_EQ(s.smoothtext, c.smoothtext);
    EXPECT_EQ(s.exactpositions, c.exactpositions);
    EXPECT_EQ(s.postscript, c.postscript);
  }
}

// The order of the names is fixed, and LoadFromNamedFile relies on it. Paper size and the switches
// have defaults and are not asked for.
TEST(Settings, MissingSettingsAreNamed) {
  EXPECT_EQ(MissingSettings(Read("")), (std::vector<std::string>{"printerdpi", "screendpi", "pkdir", "ttfdir",
                                                                 "tfmdir", "hoff", "voff"}));
  std::string text = kComplete;
  // A value that is present can still count as missing: the appended line overrides 96 with 0,
  // which is no usable resolution.
  EXPECT_EQ(MissingSettings(Read(text + "screendpi 0\n")), std::vector<std::string>{"screendpi"});
  EXPECT_EQ(MissingSettings(Read(text + "printerdpi none\n")), std::vector<std::string>{"printerdpi"});
}

class IniLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("lumora-ini-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "cwd");
    std::filesystem::current_path(dir_ / "cwd");
  }
  void TearDown() override {
    // Leave the tree before deleting it, or the next SetUp would ask for a current directory that
    // no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // An ofstream does not create folders, so the parents are made first. The temporary stream
  // closes at the end of its statement, so the text is in the file before the caller goes on.
  void Write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::filesystem::path old_, dir_;
};

// Files are added from the last of these places to the first, so each new one has to win over
// those already there. Messages are compared letter for letter, so the engine's wording and these
// strings must change together.
TEST_F(IniLocationTest, SearchOrderAndMessages) {
  const std::string xdg = (dir_ / "xdg").string();
  const std::string home = (dir_ / "home").string();

  IniLocation loc = LocateIni(nullptr, nullptr);
  EXPECT_FALSE(loc.found);
  EXPECT_EQ(loc.message, "Can't loacate Windows's directory");
  // Empty strings count as unset, like null.
  EXPECT_EQ(LocateIni("", "").message, "Can't loacate Windows's directory");
  EXPECT_EQ(LocateIni(("/" + std::string(90, 'x')).c_str(), nullptr).message,
            "Buffer for Windows's directory is not large enough");
  EXPECT_EQ(LocateIni(xdg.c_str(), home.c_str()).message, "Can't loacte file lumora.ini");

  Write(dir_ / "home/.config/lumora/lumora.ini", "screendpi 1\n");
  loc = LocateIni("", home.c_str());
  EXPECT_TRUE(loc.found);
  EXPECT_EQ(loc.path, home + "/.config/lumora/lumora.ini");
  // XDG_CONFIG_HOME, when set, is the only other place.
  EXPECT_FALSE(LocateIni(xdg.c_str(), home.c_str()).found);

  Write(dir_ / "xdg/lumora/lumora.ini", "screendpi 2\n");
  loc = LocateIni((xdg + "/").c_str(), home.c_str());
  EXPECT_EQ(loc.path, xdg + "/lumora/lumora.ini");  // no second separator

  Write(dir_ / "cwd/lumora.ini", "screendpi 3\n");
  loc = LocateIni(xdg.c_str(), home.c_str());
  // The current directory's file wins over both others, and its path comes back relative.
  EXPECT_EQ(loc.path, "lumora.ini");
}

// After the design's two places, the installed defaults: $XDG_CONFIG_DIRS' lumora/lumora.ini, then
// share/lumora beside the program; the design's message only when none is there.
TEST_F(IniLocationTest, InstalledDefaultsComeLast) {
  const std::string xdg = (dir_ / "xdg").string();
  const std::string home = (dir_ / "home").string();
  const std::string dirs = (dir_ / "etc1").string() + ":" + (dir_ / "etc2").string();
  // One place for each directory in the list plus the one beside the program, 2 + 1 = 3.
  const std::vector<std::string> places = DefaultIniPlaces(dirs.c_str());
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], (dir_ / "etc1/lumora/lumora.ini").string());
  EXPECT_EQ(places[1], (dir_ / "etc2/lumora/lumora.ini").string());
  EXPECT_TRUE(places[2].ends_with("/share/lumora/lumora.ini")) << places[2];
  EXPECT_EQ(DefaultIniPlaces(nullptr).front(), "/etc/xdg/lumora/lumora.ini");
  EXPECT_EQ(DefaultIniPlaces("").front(), "/etc/xdg/lumora/lumora.ini");

  const char* saved = std::getenv("XDG_CONFIG_DIRS");
  // Copied because setenv may invalidate the pointer from getenv; after that, saved only tells
  // whether the variable was set.
  const std::string kept = saved ? saved : "";
  setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
  EXPECT_EQ(LocateIni(xdg.c_str(), home.c_str()).message, "Can't loacte file lumora.ini");
  // etc1 has no file, so the search has to go on past a directory without one.
  Write(dir_ / "etc2/lumora/lumora.ini", "screendpi 4\n");
  IniLocation loc = LocateIni(xdg.c_str(), home.c_str());
  EXPECT_TRUE(loc.found);
  EXPECT_EQ(loc.path, (dir_ / "etc2/lumora/lumora.ini").string());
  loc = LocateIni(nullptr, nullptr);  // no Windows directory: the defaults still serve
  EXPECT_EQ(loc.path, (dir_ / "etc2/lumora/lumora.ini").string());
  Write(dir_ / "xdg/lumora/lumora.ini", "screendpi 5\n");
  EXPECT_EQ(LocateIni(xdg.c_str(), home.c_str()).path, xdg + "/lumora/lumora.ini");
  // A variable that was unset is removed again, not left empty. The checks since setenv are all
  // EXPECTs, which do not leave the function, so a failure among them still reaches this restore.
  if (saved) {
    setenv("XDG_CONFIG_DIRS", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_DIRS");
  }
}

// The first argument gets /lumora; when it is null, the second gets /.config/lumora. A trailing
// slash is not doubled, and with neither the result is empty.
TEST_F(IniLocationTest, WindowsDirectoryJoins) {
  EXPECT_EQ(WindowsDirectory("/cfg", "/home/u"), "/cfg/lumora");
  EXPECT_EQ(WindowsDirectory("/cfg/", "/home/u"), "/cfg/lumora");
  EXPECT_EQ(WindowsDirectory(nullptr, "/home/u/"), "/home/u/.config/lumora");
  EXPECT_EQ(WindowsDirectory(nullptr, nullptr), "");
}

TEST_F(IniLocationTest, LoadFromNamedFile) {
  Write(dir_ / "a.ini", kComplete);
  ViewerSettings s;
  std::string message;
  EXPECT_TRUE(LoadViewerSettingsFrom((dir_ / "a.ini").string(), s, message)) << message;
  Write(dir_ / "b.ini", "screendpi 96\n");
  ViewerSettings t;
  EXPECT_FALSE(LoadViewerSettingsFrom((dir_ / "b.ini").string(), t, message));
  // b.ini gives screendpi alone, so the other six are listed, separated by spaces.
  EXPECT_NE(message.find("printerdpi pkdir ttfdir tfmdir hoff voff"), std::string::npos) << message;
  // The appended path has 37 characters; cut to 29 it would read /usr/share/fonts/truetype/lyx, a
  // different folder. The load fails even though kComplete has already given a ttfdir that fits.
  Write(dir_ / "c.ini", std::string(kComplete) + "ttfdir /usr/share/fonts/truetype/lyx/markers\n");
  ViewerSettings u;
  EXPECT_FALSE(LoadViewerSettingsFrom((dir_ / "c.ini").string(), u, message));
  EXPECT_NE(message.find("the value of ttfdir is longer than 29 characters"), std::string::npos) << message;
}

}  // namespace
}  // namespace engine
