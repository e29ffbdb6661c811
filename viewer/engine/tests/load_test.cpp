// Loading: the check and the page table, PK files through the `pkdir` template and the replacement
// prompt, TrueType markers with their TFM files, and what a failed load leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dvi/testing/dvi_writer.h"
#include "support.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/pk_font.h"
#include "viewer/engine/tfm.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using dvi::testing::DviWriter;
using dvi::testing::FontSpec;
using testing::RecordingDc;
using testing::ScriptedPrompt;

uint32_t Cmr10Sum() { return PkChecksum(ReadBytes(kPkDir + "/dpi300/cmr10.pk")); }

FontSpec Spec(const std::string& name, uint32_t checksum, int32_t fontn = 0) {
  FontSpec f;
  f.fontn = fontn;
  f.name = name;
  f.checksum = checksum;
  return f;
}

// The resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Loading : public ::testing::Test {
 protected:
  std::string Doc(const std::vector<FontSpec>& fonts, int pages = 1, const std::string& name = "doc.dvi") {
    DviWriter w;
    for (const FontSpec& f : fonts) w.PostFont(f);
    for (int p = 0; p < pages; ++p) {
      w.BeginPage();
      if (!fonts.empty()) {
        w.Font(fonts[0].fontn);
        w.PutChar('a');
      }
      w.EndPage();
    }
    const std::string path = dir.File(name);
    EXPECT_TRUE(dvi::testing::WriteFile(path, w.Bytes()));
    return path;
  }
  engine::ViewerSettings Settings() { return TestSettings(300, ttf.path()); }

  TempDir dir{"engine_test"}, ttf{"engine_test"};
};

TEST_F(Loading, PageTableAndReloadingTheSameFile) {
  const std::string path = Doc({Spec("cmr10", Cmr10Sum())}, 3);
  Engine e(Settings());
  ASSERT_EQ(e.LoadDvi(path), 1) << e.errorst;
  EXPECT_EQ(e.pagecount, 3);
  EXPECT_EQ(e.curpagen, 0);
  EXPECT_TRUE(e.errorst.empty());
  const std::vector<int32_t> table = e.pages();
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[3], e.values().postloc);
  EXPECT_EQ(table[4], e.values().postpostloc);
  ASSERT_EQ(e.LoadDvi(path), 1);
  EXPECT_EQ(e.pages(), table);
  EXPECT_EQ(e.fonts().size(), 1u);
  EXPECT_EQ(e.fonts()[0].pklength, fs::file_size(kPkDir + "/dpi300/cmr10.pk"));
}

TEST_F(Loading, LoadPageOnlyInsideTheTable) {
  Engine e(Settings());
  EXPECT_EQ(e.LoadPage(0), 0);  // nothing loaded yet
  ASSERT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())}, 2)), 1);
  for (int n : {-1, 2, 3, 1000000}) EXPECT_EQ(e.LoadPage(n), 0) << n;
  EXPECT_EQ(e.LoadPage(1), 1);
  EXPECT_TRUE(e.CanClose());
  EXPECT_EQ(e.LoadPage(0), 0);  // the stream is released
}

// A failed load leaves no page table of the document before it behind.
TEST_F(Loading, AFailedLoadClearsTheDocument) {
  Engine e(Settings());
  ASSERT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())}, 4)), 1);
  std::vector<uint8_t> broken = ReadBytes(dir.File("doc.dvi"));
  broken[0] = 0;  // pre error
  ASSERT_TRUE(dvi::testing::WriteFile(dir.File("broken.dvi"), broken));
  EXPECT_EQ(e.LoadDvi(dir.File("broken.dvi")), 0);
  EXPECT_EQ(e.errorst, "pre error");
  EXPECT_EQ(e.pagecount, 0);
  EXPECT_TRUE(e.pages().empty());
  for (int n = 0; n < 4; ++n) EXPECT_EQ(e.LoadPage(n), 0);
  RecordingDc dc;
  testing::RecordingTrace trace;
  e.SetTrace(&trace);
  e.curpagen = 2;
  e.Paint(dc);
  EXPECT_TRUE(trace.lines.empty());

  EXPECT_EQ(e.LoadDvi(dir.File("none.dvi")), 0);
  EXPECT_TRUE(e.errorst.empty());
  EXPECT_EQ(e.LoadDvi(dir.path()), 0);  // opens, but a folder cannot be read
  EXPECT_EQ(e.errorst, "Can't read " + dir.path() + ": Is a directory");
}

// A device or a FIFO would be read for ever (or block the open), and a file beyond the format's 32-bit
// offsets would be taken into memory whole before the check refused it: all are refused from what the
// open file is, before a byte is read.
TEST_F(Loading, OnlyARegularFileWithinTheOffsetsIsReadAsTheDocument) {
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  { std::ofstream(dir.File("huge.dvi")).put('\367'); }
  fs::resize_file(dir.File("huge.dvi"), uint64_t{1} << 31);  // sparse: no block of it is written
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "Can't read /dev/zero: not a regular file"},
      {dir.File("fifo"), "Can't read " + dir.File("fifo") + ": not a regular file"},
      {dir.File("huge.dvi"), "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Engine e(Settings());
    EXPECT_EQ(e.LoadDvi(c.path), 0);
    EXPECT_EQ(e.errorst, c.message);
    EXPECT_EQ(e.pagecount, 0);
    EXPECT_EQ(e.LoadPage(0), 0);
  }
  fs::remove(dir.File("huge.dvi"));
}

TEST_F(Loading, MessagesOfTheCheckAndTheBackPointers) {
  DviWriter w;
  w.PostFont(Spec("cmr10", Cmr10Sum()));
  w.BeginPage();
  w.EndPage();
  w.BeginPage();
  w.EndPage();
  std::vector<uint8_t> bytes = w.Bytes();
  // Page 2's back pointer into the middle of page 1.
  const int32_t bop2 = w.bops()[1];
  dvi::long4set(bytes.data() + bop2 + 41, w.bops()[0] + 3);
  ASSERT_TRUE(dvi::testing::WriteFile(dir.File("bp.dvi"), bytes));
  Engine e(Settings());
  EXPECT_EQ(e.LoadDvi(dir.File("bp.dvi")), 0);
  EXPECT_EQ(e.errorst, "bop error at page 0");
  EXPECT_EQ(e.pagecount, 0);
}

TEST_F(Loading, PkDirTemplates) {
  // The fixture fonts copied under other layouts.
  fs::create_directories(dir.File("pk/360"));
  fs::create_directories(dir.File("plain/300"));
  fs::create_directories(dir.File("tail/r300x"));
  fs::copy_file(kPkDir + "/dpi360/cmr10.pk", dir.File("pk/360/cmr10.pk"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("plain/300/cmr10.pk"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("tail/r300x/cmr10.pk"));
  struct Case {
    std::string pkdir;
    int32_t atsize;
  };
  const std::vector<Case> cases = {
      {dir.File("pk/$$"), 786432},  // magstep 1 at 300 dpi: 360
      {dir.File("plain"), 655360},  // no '$': the resolution is a folder below
      {dir.File("plain/"), 655360},
      {dir.File("tail/r$dx"), 655360},  // text after the placeholder's two characters stays
  };
  for (const Case& c : cases) {
    FontSpec f = Spec("cmr10", Cmr10Sum());
    f.atsize = c.atsize;
    engine::ViewerSettings s = Settings();
    s.pkdir = c.pkdir;
    Engine e(s);
    EXPECT_EQ(e.LoadDvi(Doc({f})), 1) << c.pkdir << ": " << e.errorst;
  }
}

TEST_F(Loading, MagnificationChangesTheResolutionLookedFor) {
  DviWriter w;
  w.mag = 2000;
  w.PostFont(Spec("cmr10", Cmr10Sum()));
  w.BeginPage();
  w.EndPage();
  ASSERT_TRUE(dvi::testing::WriteFile(dir.File("mag.dvi"), w.Bytes()));
  engine::ViewerSettings s = Settings();
  s.pkdir = dir.File("pk$d");
  fs::create_directories(dir.File("pk600"));
  fs::copy_file(kPkDir + "/dpi600/cmr10.pk", dir.File("pk600/cmr10.pk"));
  Engine e(s);
  EXPECT_EQ(e.LoadDvi(dir.File("mag.dvi")), 1) << e.errorst;
}

TEST_F(Loading, EmNamesBecomeCmBeforeAnythingUsesThem) {
  engine::ViewerSettings s = Settings();
  s.maparray.push_back({"cmr", "mingface", 0, 1.0, 1.0});
  s.maparray.push_back({"cmbx", "heiface", 1, 1.0, 1.0});
  FontSpec upper = Spec("EMBX10", Cmr10Sum(), 1);
  fs::create_directories(dir.File("pk/dpi300"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("pk/dpi300/cmr10.pk"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("pk/dpi300/CMBX10.pk"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("pk/dpi300/cmr10a.pk"));
  s.pkdir = dir.File("pk/dpi$d");
  Engine e(s);
  ASSERT_EQ(e.LoadDvi(Doc({Spec("emr10", Cmr10Sum()), upper, Spec("cmr10a", Cmr10Sum(), 2)})), 1)
      << e.errorst;
  EXPECT_EQ(e.fonts()[0].name, "cmr10");
  EXPECT_EQ(e.fonts()[0].facename, "mingface");
  EXPECT_EQ(e.fonts()[1].name, "CMBX10");
  EXPECT_EQ(e.fonts()[1].facename, "heiface");
  EXPECT_EQ(e.fonts()[1].weight, 700);
  EXPECT_EQ(e.fonts()[2].facename, "mingface");
}

// Names that would reach outside the font folders are refused before any file is opened.
TEST_F(Loading, UnsafeFontNamesAreRefused) {
  for (const std::string& name :
       std::vector<std::string>{"../cmr10", "dpi300/cmr10", ".", "..", std::string("cmr10\0x", 7)}) {
    Engine e(Settings());
    ScriptedPrompt prompt;
    e.SetPrompt(&prompt);
    EXPECT_EQ(e.LoadDvi(Doc({Spec(name, Cmr10Sum())})), 0) << name;
    EXPECT_NE(e.errorst.find("is not a plain file name"), std::string::npos) << e.errorst;
    EXPECT_TRUE(prompt.prompts.empty());
    EXPECT_EQ(e.pagecount, 0);
  }
}

// The replacement prompt: a missing file, then one with the wrong checksum, then the right one.
TEST_F(Loading, ReplacementPromptUntilTheChecksumAgrees) {
  engine::ViewerSettings s = Settings();
  s.pkdir = dir.File("nowhere/dpi$d");
  Engine e(s);
  const std::string wrong = kPkDir + "/dpi300/cmbx10.pk", right = kPkDir + "/dpi300/cmr10.pk";
  ScriptedPrompt prompt({dir.File("missing.pk"), wrong, right});
  e.SetPrompt(&prompt);
  ASSERT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 1) << e.errorst;
  EXPECT_EQ(e.curpagen, 0);
  EXPECT_EQ(prompt.caption, "replacement of PK file");
  char want[80];
  std::snprintf(want, sizeof want, "checksum error,%08lx against %08lx",
                static_cast<unsigned long>(Cmr10Sum()),
                static_cast<unsigned long>(PkChecksum(ReadBytes(wrong))));
  EXPECT_EQ(prompt.prompts, (std::vector<std::string>{"Open Error: ", "Open Error: ", want}));
  EXPECT_EQ(prompt.offered,
            (std::vector<std::string>{dir.File("nowhere/dpi300/cmr10.pk"), dir.File("missing.pk"), wrong}));
  EXPECT_TRUE(e.errorst.empty());
}

TEST_F(Loading, WithoutAnAnswerTheLoadFailsNamingTheFile) {
  engine::ViewerSettings s = Settings();
  s.pkdir = dir.File("nowhere/dpi$d");
  const std::string tried = dir.File("nowhere/dpi300/cmr10.pk");
  {
    Engine e(s);  // no prompt
    EXPECT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 0);
    EXPECT_EQ(e.errorst, "Open Error: " + tried);
    EXPECT_EQ(e.curpagen, -1);
    EXPECT_EQ(e.pagecount, 0);
    EXPECT_TRUE(e.fonts().empty());
  }
  {
    Engine e(Settings());
    ScriptedPrompt cancel;
    e.SetPrompt(&cancel);
    EXPECT_EQ(e.LoadDvi(Doc({Spec("cmr10", 12345)})), 0);
    EXPECT_EQ(cancel.prompts.size(), 1u);
    EXPECT_EQ(e.errorst.rfind("checksum error,00003039 against ", 0), 0u) << e.errorst;
    EXPECT_NE(e.errorst.find(kPkDir + "/dpi300/cmr10.pk"), std::string::npos);
    RecordingDc dc;
    e.Paint(dc);
    EXPECT_TRUE(dc.calls.empty());  // curpagen -1: not even the paper edges
  }
  {
    Engine e(Settings());
    ScriptedPrompt emptied({""});
    e.SetPrompt(&emptied);
    EXPECT_EQ(e.LoadDvi(Doc({Spec("cmr10", 1)})), 0);
    EXPECT_EQ(emptied.prompts.size(), 1u);
  }
}

// One font defined under many numbers (2 MB of definitions): the PK file is read and decoded once for
// all of them, not once a definition.
TEST_F(Loading, ManyDefinitionsOfOneFontShareOneFile) {
  constexpr int kDefinitions = 100001;
  DviWriter w;
  const uint32_t sum = Cmr10Sum();
  for (int n = 0; n < kDefinitions; ++n) w.PostFont(Spec("cmr10", sum, n));
  w.BeginPage();
  for (int n : {0, 65536, kDefinitions - 1}) {
    w.Font(n);
    w.PutChar('a');
  }
  w.EndPage();
  ASSERT_TRUE(dvi::testing::WriteFile(dir.File("many.dvi"), w.Bytes()));
  w = DviWriter{};

  const long before = ResidentKiB();
  Engine e(Settings());
  ASSERT_EQ(e.LoadDvi(dir.File("many.dvi")), 1) << e.errorst;
  const long grown = ResidentKiB() - before;
  ASSERT_EQ(e.fonts().size(), size_t{kDefinitions});
  // Each definition keeps its record (a few hundred bytes; some more under a sanitizer), far less than
  // a copy of the file.
  const auto file_size = static_cast<long>(fs::file_size(kPkDir + "/dpi300/cmr10.pk"));
  EXPECT_LT(grown, kDefinitions * file_size / 1024) << "KiB";
  EXPECT_EQ(e.fonts().back().pklength, static_cast<uint32_t>(file_size));
  RecordingDc dc;
  PaintAll(e, dc);
  const auto bitmaps = dc.Of(testing::DcCall::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 3u);
  EXPECT_EQ(bitmaps[0].bitmap, bitmaps[1].bitmap);  // one decoded glyph of one loaded file
  EXPECT_EQ(bitmaps[0].bitmap, bitmaps[2].bitmap);
}

// A file read for one definition is checked again for each other definition that names it: a wrong
// checksum still prompts, and a file made anew is read again by the next load.
TEST_F(Loading, EachDefinitionOfASharedFileIsCheckedOnItsOwn) {
  const std::string cmbx = kPkDir + "/dpi300/cmbx10.pk";
  const uint32_t cmbx_sum = PkChecksum(ReadBytes(cmbx));
  ScriptedPrompt prompt({cmbx});
  Engine e(Settings());
  e.SetPrompt(&prompt);
  // Font 1 names cmr10 with cmbx10's checksum; the prompt's answer, cmbx10, agrees with it.
  ASSERT_EQ(e.LoadDvi(Doc(
                {Spec("cmr10", Cmr10Sum(), 0), Spec("cmr10", cmbx_sum, 1), Spec("cmr10", Cmr10Sum(), 2)})),
            1)
      << e.errorst;
  char want[80];
  std::snprintf(want, sizeof want, "checksum error,%08lx against %08lx", static_cast<unsigned long>(cmbx_sum),
                static_cast<unsigned long>(Cmr10Sum()));
  EXPECT_EQ(prompt.prompts, std::vector<std::string>{want});
  EXPECT_EQ(e.fonts()[1].pklength, fs::file_size(cmbx));
  EXPECT_EQ(e.fonts()[2].pklength, fs::file_size(kPkDir + "/dpi300/cmr10.pk"));

  fs::create_directories(dir.File("pk/dpi300"));
  fs::copy_file(kPkDir + "/dpi300/cmr10.pk", dir.File("pk/dpi300/cmr10.pk"));
  engine::ViewerSettings s = Settings();
  s.pkdir = dir.File("pk/dpi$d");
  Engine again(s);
  ASSERT_EQ(again.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 1) << again.errorst;
  fs::copy_file(cmbx, dir.File("pk/dpi300/cmr10.pk"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(again.LoadDvi(Doc({Spec("cmr10", cmbx_sum)})), 1) << again.errorst;
}

TEST_F(Loading, APkFileWithoutTheIdentificationHasChecksumZero) {
  std::vector<uint8_t> bytes = ReadBytes(kPkDir + "/dpi300/cmr10.pk");
  bytes[1] = 0;
  fs::create_directories(dir.File("pk/dpi300"));
  ASSERT_TRUE(dvi::testing::WriteFile(dir.File("pk/dpi300/cmr10.pk"), bytes));
  engine::ViewerSettings s = Settings();
  s.pkdir = dir.File("pk/dpi$d");
  Engine bad(s);
  EXPECT_EQ(bad.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 0);
  Engine zero(s);
  EXPECT_EQ(zero.LoadDvi(Doc({Spec("cmr10", 0)})), 1) << zero.errorst;
}

TEST_F(Loading, TrueTypeMarkersAndTheirTfmFiles) {
  fs::copy_file(kLyxTtf + "/cmr10.ttf", ttf.File("cmr10.ttf"));
  WriteText(ttf.File("cmbx10.ttf"), "");  // empty: counts as absent
  RecordingDc metrics;
  metrics.metrics = {20, 16, 4};
  Engine e(Settings());
  e.SetMetricsContext(&metrics);
  ASSERT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum(), 0),
                           Spec("cmbx10", PkChecksum(ReadBytes(kPkDir + "/dpi300/cmbx10.pk")), 1)})),
            1)
      << e.errorst;
  const dvi::TexFont& tt = e.fonts()[0];
  EXPECT_EQ(tt.truetype, 1);
  EXPECT_EQ(tt.firstchar, 0);
  EXPECT_EQ(tt.widthindex.size(), 128u);
  EXPECT_DOUBLE_EQ(tt.tfmdesign, 10.0);
  EXPECT_EQ(tt.ttheight, 18);  // 10 ÷ 10 × 20 × 0.9
  EXPECT_TRUE(tt.pkdata.empty());
  ASSERT_EQ(metrics.Of(testing::DcCall::SelectFont).size(), 1u);
  const LogFont asked = metrics.Of(testing::DcCall::SelectFont)[0].font;
  EXPECT_EQ(asked.facename, "cmr10");
  EXPECT_EQ(asked.height, 0);
  EXPECT_EQ(asked.weight, 400);
  EXPECT_EQ(asked.charset, 1);
  EXPECT_EQ(e.fonts()[1].truetype, 0);
}

// Without widths a TrueType-drawn font could not be placed: the load fails and says which file.
TEST_F(Loading, MissingOrInconsistentTfmOfATrueTypeFontFailsTheLoad) {
  WriteText(ttf.File("cmr10.ttf"), "marker");
  TempDir tfm("engine_test");
  engine::ViewerSettings s = Settings();
  s.tfmdir = tfm.path();
  {
    Engine e(s);
    EXPECT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 0);
    EXPECT_EQ(e.errorst, "Can't open TFM file " + tfm.File("cmr10.tfm"));
  }
  std::vector<uint8_t> bytes = ReadBytes(kTexTfm + "/cmr10.tfm");
  bytes[1] ^= 1;  // lf no longer the sum of the other lengths
  ASSERT_TRUE(dvi::testing::WriteFile(tfm.File("cmr10.tfm"), bytes));
  {
    Engine e(s);
    EXPECT_EQ(e.LoadDvi(Doc({Spec("cmr10", Cmr10Sum())})), 0);
    EXPECT_EQ(e.errorst, "Bad TFM file " + tfm.File("cmr10.tfm"));
    EXPECT_EQ(e.pagecount, 0);
  }
}

TEST(ReadTfm, TexLivesCmr10AndDamagedCopies) {
  uint32_t checksum = 0;
  std::vector<int32_t> widths;
  std::vector<uint8_t> index;
  double design = 0;
  uint8_t first = 99;
  ASSERT_EQ(ReadTfm(kTexTfm + "/cmr10.tfm", checksum, widths, index, design, first), 0);
  EXPECT_EQ(checksum, Cmr10Sum());
  EXPECT_EQ(first, 0);
  EXPECT_DOUBLE_EQ(design, 10.0);
  ASSERT_EQ(index.size(), 128u);
  EXPECT_EQ(widths[0], 0);
  // 'A' is 0.750002 design sizes wide in cmr10.
  EXPECT_EQ(widths[index['A']], 786434);
  EXPECT_EQ(ReadTfm("/nonexistent.tfm", checksum, widths, index, design, first), -1);

  const std::vector<uint8_t> good = ReadBytes(kTexTfm + "/cmr10.tfm");
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({good.begin(), good.begin() + 20});   // shorter than the length words
  bad.push_back({good.begin(), good.begin() + 400});  // shorter than lf says
  bad.push_back(good);
  bad.back()[7] = 200;  // ec 200 with lf unchanged
  bad.push_back(good);
  bad.back()[4] = 0, bad.back()[5] = 200;  // bc > ec + 1
  for (const auto& b : bad) {
    uint8_t f = 99;
    std::vector<int32_t> w{1};
    EXPECT_EQ(ReadTfmBytes(b, checksum, w, index, design, f), -2);
    EXPECT_EQ(f, 99);  // nothing filled
    EXPECT_EQ(w.size(), 1u);
  }
}

}  // namespace
}  // namespace engine::test
