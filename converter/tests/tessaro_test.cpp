// The tessaro program as a user runs it: messages and exit codes, the target's safety, and TeX-made
// sources whose targets dvitype reads from end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "converter/tests/tfm_writer.h"
#include "converter/tfm.h"
#include "dvi/bytes.h"
#include "dvi/opcodes.h"
#include "dvi/testing/dvi_writer.h"
#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace converter {
namespace {

namespace fs = std::filesystem;
using dvi::testing::DviWriter;

const char kUsage[] = "  USAGE: Tessaro inifile sourcedvi targetdvi\n";

std::string Fixture(const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/converter_fixtures/" + name;
}

using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::WriteText;

struct Result {
  int status = -1;
  std::string output;
};

Result Shell(const std::string& command) {
  Result r;
  r.output = dvi::testing::ShellOutput(command, &r.status);
  return r;
}

// Tessaro writes its messages to standard output only.
Result Tessaro(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(BIG5_BIN_DIR) + "/tessaro"};
  argv.insert(argv.end(), args.begin(), args.end());
  const dvi::testing::Outcome o = dvi::testing::RunProgram(argv);
  std::cerr << o.err;
  return {o.status, o.out};
}

// The checksum the tests' TFM file of a subfont carries.
uint32_t SubfontChecksum(const std::string& face, int s) {
  return static_cast<uint32_t>(std::hash<std::string>{}(face)) ^ static_cast<uint32_t>(s * 0x10001);
}

class TessaroRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_ + "/tessaro.ini";
    WriteText(ini_, "tfmdir " + dir_ + "/\necmap cmbx heavy 655360\n");
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteSubfontTfms() {
    for (const char* face : {"mingrel", "heavy"}) {
      for (int s = 1; s <= 58; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d.tfm", face, s);
        ASSERT_TRUE(testing::WriteTfm(Path(name), SubfontChecksum(face, s)));
      }
    }
  }

  // Files other than the ones named, left in the directory.
  std::vector<std::string> Strays(const std::vector<std::string>& known) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".tfm") || n == "tessaro.ini") continue;
      if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    return out;
  }

  const dvi::testing::TempDir temp_{"tessaro-test"};
  std::string dir_ = temp_.path();
  std::string ini_;
};

TEST_F(TessaroRun, WrongArgumentCountsPrintUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {ini_}, {ini_, Fixture("markers.dvi")}, {ini_, Fixture("markers.dvi"), Path("t.dvi"), "x"}}) {
    const Result r = Tessaro(args);
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(Strays({}).empty());
}

TEST_F(TessaroRun, MissingConfigurationIsNamedThenAnEmptyLine) {
  const Result r = Tessaro({Path("none.ini"), Fixture("markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(r.output, "Can't locate file " + Path("none.ini") + "\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(Path("t.dvi")));
}

std::vector<uint8_t> SmallSource(std::function<void(DviWriter&)> tweak = nullptr,
                                 DviWriter::Finish finish = DviWriter::Finish{}) {
  DviWriter w;
  if (tweak) tweak(w);
  for (int page = 0; page < 2; ++page) {
    w.BeginPage();
    w.Font(0);
    w.Marker(0xA4, 0x40);
    w.EndPage();
  }
  w.PostFont({0, 0, 655360, 655360, "", "cmr10"});
  return w.Bytes(finish);
}

TEST_F(TessaroRun, FailedChecksPrintOneMessageAndLeaveTheTarget) {
  DviWriter::Finish bad_id;
  bad_id.id = 3;
  DviWriter::Finish long_count;
  long_count.pagecount = 3;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {SmallSource(nullptr, bad_id), "ID error"},
      {SmallSource([](DviWriter& w) { w.pre_id = 3; }), "ID not match"},
      {SmallSource([](DviWriter& w) { w.comment = ""; }, long_count), "prevloc error"},
      {std::vector<uint8_t>(8, 223), "ID error"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(dvi::testing::WriteFile(Path("s.dvi"), k.bytes));
    WriteText(Path("t.dvi"), "previous target");
    const Result r = Tessaro({ini_, Path("s.dvi"), Path("t.dvi")});
    EXPECT_EQ(r.output, std::string(k.message) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadText(Path("t.dvi")), "previous target");
  }
  const Result missing = Tessaro({ini_, Path("none.dvi"), Path("u.dvi")});
  EXPECT_EQ(missing.output, "file open error\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Strays({"s.dvi", "t.dvi"}), std::vector<std::string>{});
}

TEST_F(TessaroRun, TargetThatIsTheSourceIsRefused) {
  const std::string source = ReadText(Fixture("markers.dvi"));
  WriteText(Path("s.dvi"), source);
  ASSERT_EQ(link(Path("s.dvi").c_str(), Path("hard.dvi").c_str()), 0);
  ASSERT_EQ(symlink("s.dvi", Path("soft.dvi").c_str()), 0);
  for (const std::string& target : {Path("s.dvi"), dir_ + "/./s.dvi", Path("hard.dvi"), Path("soft.dvi")}) {
    const Result r = Tessaro({ini_, Path("s.dvi"), target});
    EXPECT_EQ(r.output, "Target file " + target + " is the source file; choose another name\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadText(Path("s.dvi")), source);
  }
}

TEST_F(TessaroRun, SourceWithoutMarkersComesOutIdentical) {
  const Result r = Tessaro({ini_, Fixture("knuthstory.dvi"), Path("t.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "fontname= cmsl10 atsize=655360 designsize=655360\n"
            "fontname= cmbx10 atsize=655360 designsize=655360\n"
            "fontname= cmr10 atsize=655360 designsize=655360\n");
  EXPECT_EQ(ReadText(Path("t.dvi")), ReadText(Fixture("knuthstory.dvi")));
}

TEST_F(TessaroRun, TargetReplacedOnlyWhenThePassCompletes) {
  // A source that passes the check but whose last page runs into the postamble.
  DviWriter w;
  w.BeginPage();
  w.Font(0);
  w.Marker(0xA4, 0x40);
  w.Raw({dvi::xxx1, 40});
  w.PostFont({0, 0, 655360, 655360, "", "cmr10"});
  ASSERT_TRUE(dvi::testing::WriteFile(Path("bad.dvi"), w.Bytes()));
  WriteText(Path("t.dvi"), "previous target");
  chmod(Path("t.dvi").c_str(), 0640);

  const Result bad = Tessaro({ini_, Path("bad.dvi"), Path("t.dvi")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.output.ends_with(" not written\n")) << bad.output;
  EXPECT_EQ(ReadText(Path("t.dvi")), "previous target");

  const Result good = Tessaro({ini_, Fixture("markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_EQ(ReadText(Path("t.dvi")).substr(0, 1), "\xF7");
  struct stat st {};
  ASSERT_EQ(stat(Path("t.dvi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the existing target's mode is kept
  EXPECT_EQ(Strays({"bad.dvi", "t.dvi"}), std::vector<std::string>{});
}

TEST_F(TessaroRun, SourcesCutShortAreRefused) {
  const std::string whole = ReadText(Fixture("markers.dvi"));
  // Every cut that takes more than the trailing 223 bytes: one message, exit code 1, no target.
  for (size_t size = 0; size + 8 < whole.size(); size += 53) {
    WriteText(Path("cut.dvi"), whole.substr(0, size));
    const Result r = Tessaro({ini_, Path("cut.dvi"), Path("t.dvi")});
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << size << ": " << r.output;
    EXPECT_FALSE(fs::exists(Path("t.dvi"))) << size;
  }
  EXPECT_EQ(Strays({"cut.dvi"}), std::vector<std::string>{});
}

TEST_F(TessaroRun, TargetThatIsALinkIsWrittenWhereItPoints) {
  fs::create_directory(Path("elsewhere"));
  WriteText(Path("elsewhere/t.dvi"), "previous target");
  ASSERT_EQ(symlink("elsewhere/t.dvi", Path("link.dvi").c_str()), 0);
  EXPECT_EQ(Tessaro({ini_, Fixture("knuthstory.dvi"), Path("link.dvi")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.dvi")));
  EXPECT_EQ(ReadText(Path("elsewhere/t.dvi")), ReadText(Fixture("knuthstory.dvi")));
}

TEST_F(TessaroRun, TargetThatCannotBeCreatedIsAnError) {
  const std::string target = Path("no/such/dir/t.dvi");
  const Result r = Tessaro({ini_, Fixture("markers.dvi"), target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("Can't create file " + target + "\n")) << r.output;
}

TEST_F(TessaroRun, LongPaths) {
  // A target name near the file system's limit still gets its temporary file beside it.
  const std::string longname = Path(std::string(250, 'n') + ".dvi");
  EXPECT_EQ(Tessaro({ini_, Fixture("knuthstory.dvi"), longname}).status, 0);
  EXPECT_EQ(ReadText(longname), ReadText(Fixture("knuthstory.dvi")));
  // Paths beyond every limit fail with a message.
  const std::string deep = dir_ + "/" + std::string(5000, 'd') + ".dvi";
  EXPECT_EQ(Tessaro({ini_, deep, Path("t.dvi")}).output, "file open error\n");
  const Result r = Tessaro({ini_, Fixture("knuthstory.dvi"), deep});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("Can't create file " + deep + "\n"));
  WriteText(Path("long.ini"), "tfmdir " + std::string(200, 'x') + "/\n");
  const Result tfm = Tessaro({Path("long.ini"), Fixture("markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(tfm.status, 0);
}

struct TexCase {
  const char* dvi;
  int subfonts;
  int specials;  // left in the target: those that are no markers
  std::vector<std::string> in_listing;  // lines dvitype must show for the target
};

void PrintTo(const TexCase& c, std::ostream* os) { *os << c.dvi; }

class TexMade : public TessaroRun, public ::testing::WithParamInterface<TexCase> {};

TEST_P(TexMade, TargetsPassDvitypeFromEndToEnd) {
  const TexCase& k = GetParam();
  WriteSubfontTfms();
  const std::string source = Fixture(k.dvi);
  const std::string target = Path("t.dvi");
  const Result r = Tessaro({ini_, source, target});
  ASSERT_EQ(r.status, 0) << r.output;

  // One font line per source font, then one TFM line per subfont, each found.
  const std::string tfmfonts = "TFMFONTS=" + Quote(dir_ + ":") + " ";
  const Result before = Shell(tfmfonts + "dvitype " + Quote(source) + " 2>&1");
  std::smatch m;
  const std::regex font_line(R"(Font (-?\d+): (\S+)(?: scaled \d+)?---loaded at size (\d+) DVI units)");
  std::string expected_fonts;
  for (auto it = std::sregex_iterator(before.output.begin(), before.output.end(), font_line);
       it != std::sregex_iterator(); ++it) {
    if (before.output.find("Postamble") > static_cast<size_t>(it->position())) continue;  // postamble order
    expected_fonts += "fontname= " + (*it)[2].str() + " atsize=" + (*it)[3].str();
  }
  std::string got_fonts;
  std::istringstream lines(r.output);
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("fontname=")) got_fonts += line.substr(0, line.find(" designsize"));
    if (line.starts_with("TFM file " + dir_ + "/") && line.ends_with(".tfm is found")) ++found;
  }
  EXPECT_EQ(got_fonts, expected_fonts);
  EXPECT_EQ(found, k.subfonts) << r.output;

  const Result after = Shell(tfmfonts + "dvitype " + Quote(target) + " 2>&1");
  EXPECT_EQ(after.status, 0);
  for (const char* bad : {"!", "error", "beware", "invalid"}) {
    EXPECT_EQ(after.output.find(bad), std::string::npos) << bad << " in\n" << after.output;
  }
  ASSERT_TRUE(std::regex_search(after.output, m, std::regex(R"(totalpages=(\d+))")));
  EXPECT_EQ(std::regex_search(before.output, m, std::regex("totalpages=" + m[1].str())), true);
  for (const std::string& s : k.in_listing) {
    EXPECT_NE(after.output.find(s), std::string::npos) << s;
  }
  // The subfonts' definitions came with the checksums of their TFM files: dvitype would have said
  // "beware" otherwise. Every marker's special is gone.
  const std::regex xxx("xxx '");
  EXPECT_EQ(std::distance(std::sregex_iterator(after.output.begin(), after.output.end(), xxx),
                          std::sregex_iterator()),
            k.specials);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TexMade,
    ::testing::Values(
        // Subfonts 1 to 40 of mingrel at 10 pt, 41 to 55 of heavy (bold), 1 to 7 of mingrel at 12 pt.
        TexCase{"markers.dvi", 40 + 15 + 7, 3,
                {"xxx 'not a marker'", "xxx 'abc'", "xxx 'ab'", "setchar77", "Font 51: mingrel01", "Font 52: mingrel02",
                 "fntdef1 51: mingrel01", "Font 91: heavy41", "Font 50: cmr10 scaled 1200", "Font 23: cmbx10"}},
        // Subfonts 1 and 2 at 10 pt and at 15 pt.
        TexCase{"font63.dvi", 4, 0,
                {"Font 63: cmr10 scaled 1500", "fntdef1 64: mingrel01", "fnt1 64", "fnt1 65", "Font 67: mingrel02"}}),
    [](const auto& p) { return std::string(p.param.dvi).substr(0, std::string(p.param.dvi).find('.')); });

TEST(Getchecksum, ReadsTheHeaderWordOrGivesZero) {
  const dvi::testing::TempDir temp("tessaro-tfm");
  const char* name = temp.path().c_str();
  const std::string dir = std::string(name) + "/";
  ASSERT_TRUE(testing::WriteTfm(dir + "kai07.tfm", 0x89ABCDEF));
  WriteText(dir + "short01.tfm", "tiny");
  struct Case {
    std::string tfmdir, font;
    uint32_t checksum;
    std::string line;
  };
  const std::vector<Case> cases = {
      {dir, "kai07", 0x89ABCDEF, "TFM file " + dir + "kai07.tfm is found\n"},
      {dir, "kai08", 0, "TFM file " + dir + "kai08.tfm not found\n"},
      {dir, "short01", 0, "TFM file " + dir + "short01.tfm is found\n"},
      // No separator is put in: a tfmdir without one names other files.
      {std::string(name), "kai07", 0, "TFM file " + std::string(name) + "kai07.tfm not found\n"},
  };
  for (const Case& k : cases) {
    std::ostringstream out;
    EXPECT_EQ(getchecksum(k.tfmdir, k.font, out), k.checksum) << k.font;
    EXPECT_EQ(out.str(), k.line);
  }
}

}  // namespace
}  // namespace converter
