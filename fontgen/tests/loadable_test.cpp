// Fontiva's loadable fonts and TFM files, made by the library's Run and checked by the real peers:
// t1disasm gives back the clear text's charstrings, Ghostscript loads the fonts and draws every
// character, tftopl reads the TFM files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fontgen/fontiva.h"
#include "fontgen/tests/fixtures.h"

namespace fontgen {
namespace {

using testing::Fixture;
using testing::ReadText;
using testing::ScratchDir;
using testing::Shell;

// The status is what Run itself returns. No shell stands between, so a failed run is -1 here and
// not 255.
struct LibraryRun {
  int status = 0;
  std::string out, err;
};

// Takes over the file: it is read from the start and then closed, which also deletes a file made
// by tmpfile. The rewind is needed because writing left the position at the end, and C asks for a
// repositioning between writing and reading.
std::string Drain(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[1 << 16];
  // Appending by count keeps zero bytes, which the binary form of a font can hold. The loop ends
  // at the first read that gives nothing.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Calls the library in this process, with temporary files in place of the standard streams. `args`
// is a copy, so the program name can be put in front without touching the caller's list.
LibraryRun RunLibrary(std::vector<std::string> args) {
  args.insert(args.begin(), "fontiva");
  // These pointers lead into the strings of `args`, so `args` must not change between here and the
  // call of Run.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  LibraryRun r;
  r.status = Run(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = Drain(out);
  r.err = Drain(err);
  return r;
}

// The charstrings of a font text, clear or disassembled: for each "/name {" up to its "}", the words
// in between, one blank apart, a line per charstring.
std::string Charstrings(const std::string& text) {
  // Reading word by word drops all differences in blanks and line breaks, so two texts compare
  // equal when their commands and operands do.
  std::istringstream words(text);
  std::string result, word, name;
  bool inside = false;
  bool started = false;  // past /CharStrings
  while (words >> word) {
    if (word == "/CharStrings") started = true;
    // The Subrs before this point also use braces, as in "dup 0 {", and would otherwise be taken
    // for charstrings.
    if (!started) continue;
    if (!inside && word == "{") {
      inside = true;
      result += name + ":";
    } else if (inside && word == "}") {
      inside = false;
      result += "\n";
    } else if (inside) {
      result += " " + word;
    } else {
      // Keeps the last word seen outside braces. After a charstring's "}" that is first the
      // closing "|-" and then the next name, such as "/cjk2", which is the one standing when "{"
      // comes.
      name = word;
    }
  }
  return result;
}

TEST(Loadable, DisassembledFontsGiveBackTheClearTextsCharstrings) {
  const ScratchDir scratch("disasm");
  struct Case {
    const char* option;
    int subfont;
  };
  // Both forms of subfont 1 are compared with the same clear text; the other two cases add a
  // subfont from the middle and the last one.
  const Case cases[] = {{"--pfa", 1}, {"--pfb", 1}, {"--pfa", 30}, {"--pfb", 55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " subfont " + std::to_string(c.subfont));
    const std::string s = std::to_string(c.subfont);
    const auto clear = RunLibrary({Fixture(testing::kFixtureSet, "bsmi.ttf"), s, "Mingti", "4000"});
    const auto font = RunLibrary({c.option, Fixture(testing::kFixtureSet, "bsmi.ttf"), s, "Mingti", "4000"});
    ASSERT_EQ(font.status, 0) << font.err;
    // The messages concern the glyphs, so choosing a loadable form must not change them.
    EXPECT_EQ(font.err, clear.err);
    // Skipping one dash gives names such as font1-pfa and font1-pfb, so the two forms of one
    // subfont get separate files.
    const std::string path = scratch.path() + "/font" + s + (c.option + 1);
    testing::WriteText(path, font.out);
    int status = 0;
    const std::string disassembled = Shell("t1disasm " + path, &status);
    ASSERT_EQ(status, 0);
    const std::string expected = Charstrings(clear.out);
    // Also keeps the comparison below from passing on two empty results.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 257) << "256 characters and .notdef";
    EXPECT_EQ(Charstrings(disassembled), expected);
    // Everything before the private part stays as the clear text has it, VM line included.
    const size_t eexec = clear.out.find("currentfile eexec\n");
    // The comparison goes through std::string because two char pointers would compare as
    // addresses. A PFB segment header is six bytes: a marker, the type and a four-byte length.
    const size_t start = c.option == std::string("--pfb") ? 6 : 0;  // after the first segment's header
    EXPECT_EQ(font.out.substr(start, eexec), clear.out.substr(0, eexec));
  }
}

TEST(Loadable, GhostscriptLoadsBothFormsAndDrawsEveryCharacter) {
  const ScratchDir scratch("gs");
  // All four fonts go into one PostScript program, so Ghostscript starts only once.
  std::string job;
  for (const char* option : {"--pfa", "--pfb"}) {
    for (const int s : {2, 55}) {
      const auto font = RunLibrary(
          {option, Fixture(testing::kFixtureSet, "bsmi.ttf"), std::to_string(s), "Mingti", "4000"});
      ASSERT_EQ(font.status, 0) << font.err;
      const std::string path = scratch.path() + "/f" + std::to_string(s) + (option + 1);
      testing::WriteText(path, font.out);
      const std::string name = "Mingti" + std::string(s < 10 ? "0" : "") + std::to_string(s);
      // The two forms of a subfont have the same font name, so save and restore drop each font
      // before the next one loads. The FontName check catches a substitute that findfont might
      // give for an unknown name. The loop then puts each code from 0 to 255 into a one-character
      // string and takes its path, which makes the interpreter run that charstring without
      // painting.
      job += "save (" + path + ") (r) file .loadfont /" + name + " findfont dup /FontName get /" + name +
             " ne { (wrong font) = quit } if 10 scalefont setfont " +
             "0 1 255 { newpath 0 0 moveto 1 string dup 0 4 -1 roll put false charpath } for (" + name + " " +
             (option + 2) + " drawn) = restore\n";
    }
  }
  testing::WriteText(scratch.path() + "/job.ps", job);
  int status = 0;
  // Error output is merged into the text compared below, so a complaint from Ghostscript fails the
  // test even with status 0. The scratch directory has to be permitted by name because Ghostscript
  // restricts file reading.
  const std::string out = Shell("gs -q -dNODISPLAY -dBATCH -dNOPAUSE --permit-file-read=" + scratch.path() +
                                    "/ " + scratch.path() + "/job.ps 2>&1",
                                &status);
  EXPECT_EQ(status, 0) << out;
  // One line for each font, in the order of the two loops: the form outside, the subfont inside. A
  // font that failed would leave its line out.
  EXPECT_EQ(out, "Mingti02 pfa drawn\nMingti55 pfa drawn\nMingti02 pfb drawn\nMingti55 pfb drawn\n");
}

TEST(Loadable, TfmFilesThatTftoplReads) {
  const ScratchDir scratch("tfm");
  int status = 0;
  // The path comes back with the newline that kpsewhich prints; it is cut off where the path is
  // used as an argument.
  const std::string cmr10 = Shell("kpsewhich cmr10.tfm", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* width;  // as tftopl writes it
  };
  const Case cases[] = {
      {"one em", {}, "(CHARWD R 1.0)"},
      {"the M of cmr10", {"--width-from", cmr10.substr(0, cmr10.size() - 1)}, "(CHARWD R 0.916669)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tfm = scratch.path() + "/mingti05.tfm";
    std::vector<std::string> args = {"--tfm", tfm};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The empty string holds the place of the font path, which is a std::string and cannot stand
    // in this list of literals. Of the last four arguments it is the first, so the next line fills
    // it at size() - 4.
    for (const char* a : {"--pfb", "", "5", "mingti", "4000"}) args.push_back(a);
    args[args.size() - 4] = Fixture(testing::kFixtureSet, "bsmi.ttf");
    const auto r = RunLibrary(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pl = Shell("tftopl " + tfm + " 2>&1", &status);
    ASSERT_EQ(status, 0) << pl;
    // tftopl uses this word when it gives up on a file.
    EXPECT_EQ(pl.find("Sorry"), std::string::npos) << pl;
    size_t characters = 0;
    for (size_t at = 0; (at = pl.find("(CHARACTER ", at)) != std::string::npos; ++at) ++characters;
    EXPECT_EQ(characters, 256u);
    // Each of the 256 characters must have the same width, so the expected width has to occur
    // exactly as often as there are characters.
    size_t widths = 0;
    for (size_t at = 0; (at = pl.find(c.width, at)) != std::string::npos; ++at) ++widths;
    EXPECT_EQ(widths, 256u) << pl.substr(0, 800);
    // The font's box (AR PL Mingti2L: yMin -124, yMax 900 of 1024 units, one em) under the writer's
    // font matrix, which moves the box's bottom to -0.2 em.
    EXPECT_NE(pl.find("(CHARHT R 0.8)"), std::string::npos) << pl.substr(0, 800);
    // Depth and height together make the one em of the box: 0.2 below the baseline leaves 1.0 -
    // 0.2 = 0.8 above it.
    EXPECT_NE(pl.find("(CHARDP R 0.2)"), std::string::npos);
    EXPECT_NE(pl.find("(DESIGNSIZE R 10.0)"), std::string::npos);
  }
}

TEST(Loadable, RefusedOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::string ttf = Fixture(testing::kFixtureSet, "bsmi.ttf");
  // The fourth case gives the font itself as the width's TFM file: it can be opened, so it is the
  // content that must be refused.
  const Case cases[] = {
      {{"--pdf", ttf, "1", "M", "4000"}, "Unknown option --pdf\n"},
      {{"--tfm"}, "Option --tfm needs a file name\n"},
      {{"--width-from", "/nonexistent.tfm", ttf, "1", "M", "4000"}, "Can't open TFM file /nonexistent.tfm\n"},
      {{"--width-from", ttf, ttf, "1", "M", "4000"}, "not a TFM file\n"},
      {{"--tfm", "/nonexistent/dir/x.tfm", ttf, "1", "M", "4000"},
       "Can't create file /nonexistent/dir/x.tfm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    const auto r = RunLibrary(c.args);
    EXPECT_EQ(r.status, -1);
    // Searched for as a part of the text, since some of the expected messages are only the end or
    // the beginning of what is written.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The TFM output follows the rule of every named output: a character device is written in place and
// stays a device (a write that fails fails the run), and no output may be one of the run's inputs.
TEST(Loadable, TfmOutputNeverReplacesADeviceOrAnInput) {
  const ScratchDir scratch("outputs");
  const std::string ttf = scratch.path() + "/own.ttf";
  // The runs below name this file as their output, so a copy is used: a fault would spoil the copy
  // and not the fixture.
  std::filesystem::copy_file(Fixture(testing::kFixtureSet, "bsmi.ttf"), ttf);
  int status = 0;
  std::string cmr10 = Shell("kpsewhich cmr10.tfm", &status);
  ASSERT_EQ(status, 0);
  cmr10.pop_back();
  const std::string width = scratch.path() + "/width.tfm";
  std::filesystem::copy_file(cmr10, width);
  // Read before any run, to show afterwards that a refused run left both inputs as they were.
  const std::string font_before = ReadText(ttf), width_before = ReadText(width);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  // The second case spells the font's path with an extra "./", so a plain comparison of the two
  // names would not notice that it is the same file.
  const Case cases[] = {
      {"the font read", {"--pfb", "--tfm", ttf, ttf, "1", "M", "4000"}, "is the input file"},
      {"another name of it",
       {"--tfm", scratch.path() + "/./own.ttf", ttf, "1", "M", "4000"},
       "is the input file"},
      {"the width's TFM file",
       {"--tfm", width, "--width-from", width, ttf, "1", "M", "4000"},
       "is the input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = RunLibrary(c.args);
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing is written before the refusal";
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files.
  EXPECT_TRUE(ReadText(ttf) == font_before);
  EXPECT_TRUE(ReadText(width) == width_before);

  // Nodes of /dev/null and /dev/full of the test's own, so that a fault replaces no system file.
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  const std::string null = scratch.path() + "/null", full = scratch.path() + "/full";
  // On Linux, device 1,3 discards what is written to it and device 1,7 answers each write with "No
  // space left on device".
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const auto null_run = RunLibrary({"--pfb", "--tfm", null, ttf, "1", "M", "4000"});
  EXPECT_EQ(null_run.status, 0) << null_run.err;
  const auto full_run = RunLibrary({"--pfb", "--tfm", full, ttf, "1", "M", "4000"});
  EXPECT_EQ(full_run.status, -1);
  EXPECT_NE(full_run.err.find("Can't write file " + full + ": No space left on device"), std::string::npos)
      << full_run.err;
  // An output that was written beside the node and then renamed over it would have left a regular
  // file here.
  for (const std::string& node : {null, full}) {
    EXPECT_TRUE(std::filesystem::is_character_file(node)) << node;
  }
  // The four are own.ttf, width.tfm, null and full. A fifth would be a temporary file that a
  // refused or failed run left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 4)
      << "no file left beside";
}

}  // namespace
}  // namespace fontgen
