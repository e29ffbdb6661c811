// The fonts of today's TeX Live beyond the PK files: virtual fonts and Type 1 fonts drawn as dvipng
// draws them, fonts that cannot be had left out on request, fonts made at a resolution without a
// METAFONT mode of its own, and the cell height of TrueType-drawn TeX fonts.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

std::string LatexDvi(const std::string& name) { return std::string(RENDER_LATEX_DIR) + "/" + name + ".dvi"; }

// Black (dark below half) pixels of a picture.
struct Ink {
  QImage img;
  explicit Ink(const std::string& path)
      : img(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8)) {}
  bool at(int x, int y) const {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    return img.constScanLine(y)[x] < 128;
  }
  int64_t Count() const {
    int64_t n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += at(x, y);
    return n;
  }
  // The first and last rows with ink, or {-1, -1}.
  std::pair<int, int> Rows() const {
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (at(x, y)) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    return {top, bottom};
  }
};

// The overlap of the inked blocks of two pictures (intersection over union): a block of `size` pixels
// is inked when an eighth of its pixels are black. At 300 dpi with blocks of 8, the same page drawn 3
// pixels to the side overlaps by 0.65 to 0.75.
double BlockOverlap(const Ink& a, const Ink& b, int size) {
  int64_t both = 0, either = 0;
  const int w = std::max(a.img.width(), b.img.width()), h = std::max(a.img.height(), b.img.height());
  for (int by = 0; by < h; by += size)
    for (int bx = 0; bx < w; bx += size) {
      int na = 0, nb = 0;
      for (int y = by; y < by + size; ++y)
        for (int x = bx; x < bx + size; ++x) {
          na += a.at(x, y);
          nb += b.at(x, y);
        }
      const bool ia = na * 8 >= size * size, ib = nb * 8 >= size * size;
      both += ia && ib;
      either += ia || ib;
    }
  return either == 0 ? 0 : static_cast<double>(both) / static_cast<double>(either);
}

// Fonts found and made only inside the test's folder: no TeX Live cache of the machine is read or
// written for what the test makes.
std::string FreshTexmf(const std::string& dir) {
  return "env TEXMFVAR=" + Quote(dir + "/texmf-var") + " TEXMFCACHE=" + Quote(dir + "/texmf-var") +
         " TEXMFHOME=" + Quote(dir + "/texmf-home") + " ";
}

std::string RenderIn(const std::string& dir) {
  return "cd " + Quote(dir) + " && " + FreshTexmf(dir) + Quote(LumoraRender());
}

struct DvipngCase {
  const char* doc;
  const char* kind;
};
void PrintTo(const DvipngCase& c, std::ostream* os) { *os << c.doc << " (" << c.kind << ")"; }

class TodaysFonts : public ::testing::TestWithParam<DvipngCase> {};

// Each document's page inks the blocks dvipng inks, drawing every font from what TeX Live has (the
// Computer Modern ones from the tests' PK files), and lumora-render says nothing about its fonts.
TEST_P(TodaysFonts, InkAsDvipngs) {
  const DvipngCase& c = GetParam();
  const TempDir tmp(std::string("fonts_") + c.doc);
  const std::string& dir = tmp.path();
  IniFields f = IniAt(300);
  f.kpathsea = true;
  const std::string ini = WriteIni(dir, f);
  std::string out, err;
  ASSERT_EQ(RunCommand(RenderIn(dir) + " --exact --ini " + Quote(ini) + " --output " +
                           Quote(dir + "/lumora-%d.png") + " " + Quote(LatexDvi(c.doc)),
                       &out, &err),
            0)
      << err;
  // Nothing said about any font (sanitizer builds add their own report).
  EXPECT_EQ(err.find("lumora-render:"), std::string::npos) << err;
  std::string dvipng_out;
  ASSERT_EQ(RunCommand(DvipngEnv() + " dvipng -q -D 300 -O 0in,0in -T 8.5in,11in -o " +
                           Quote(dir + "/dvipng-%d.png") + " " + Quote(LatexDvi(c.doc)),
                       &dvipng_out, &err),
            0)
      << dvipng_out << err;
  const Ink mine(dir + "/lumora-1.png"), theirs(dir + "/dvipng-1.png");
  ASSERT_EQ(mine.img.size(), theirs.img.size());
  const int64_t ours = mine.Count(), peer = theirs.Count();
  ASSERT_GT(peer, 5000) << "dvipng drew too little to judge";
  EXPECT_NEAR(static_cast<double>(ours) / static_cast<double>(peer), 1.0, 0.15)
      << ours << " black pixels against " << peer;
  EXPECT_GE(BlockOverlap(mine, theirs, 8), 0.85);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TodaysFonts,
                         ::testing::Values(DvipngCase{"times", "virtual"},
                                           DvipngCase{"helvet", "virtual, scaled"},
                                           DvipngCase{"lmodern", "Type 1"},
                                           DvipngCase{"fraktur", "Type 1 and PK"}),
                         [](const auto& test) { return std::string(test.param.doc); });

// A pkdir with every PK file of the tests' but those of `left_out`.
std::string PkdirWithout(const std::string& dir, const std::string& left_out) {
  const std::string pk = dir + "/pkfiles/dpi300";
  fs::create_directories(pk);
  for (const auto& e : fs::directory_iterator(PkDir() + "/dpi300")) {
    if (e.path().filename() == left_out + ".pk") continue;
    fs::create_symlink(e.path(), pk + "/" + e.path().filename().string());
  }
  return dir + "/pkfiles/dpi$d";
}

std::string TexLiveTfmFolder(const std::string& font) {
  std::string tfm;
  EXPECT_EQ(RunCommand("kpsewhich " + font + ".tfm", &tfm), 0);
  return fs::path(tfm.substr(0, tfm.find('\n'))).parent_path().string();
}

// A font of which no file can be had (kpathsea off, no PK file) fails the document as ever; asked
// for by option or by lumora.ini, it is left out instead: said once, its characters keep their TFM
// widths, and every other character is drawn where and as it is drawn with the font there.
TEST(MissingFonts, LeftOutOnRequestWithEveryOtherCharacterDrawn) {
  const TempDir tmp("fonts_missing");
  const std::string& dir = tmp.path();
  const std::string dvi = FixtureDvi("pages");
  IniFields whole = IniAt(300);
  whole.tfmdir = TexLiveTfmFolder("cmbx10");
  const std::string full_dir = dir + "/full";
  fs::create_directories(full_dir);
  std::string full_trace, err;
  ASSERT_EQ(
      RunCommand(LumoraRenderIn(full_dir) + " --exact --trace --ini " + Quote(WriteIni(full_dir, whole)) +
                     " --output " + Quote(dir + "/full-%d.png") + " " + Quote(dvi),
                 &full_trace, &err),
      0)
      << err;
  const Trace full = ParseTrace(full_trace);
  PkGlyphs bold = ReadPkGlyphs(PkDir() + "/dpi300/cmbx10.pk");
  ASSERT_FALSE(bold.empty());

  struct Case {
    const char* name;
    const char* option;
    const char* key;
    bool drawn;
  } cases[] = {
      {"as the design has it", "", "", false},
      {"by option", " --skip-missing-fonts", "", true},
      {"by lumora.ini", "", "skipmissingfonts 1\n", true},
      {"turned off in lumora.ini", "", "skipmissingfonts 0\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = dir + "/run" + std::to_string(n++);
    fs::create_directories(run);
    IniFields f = whole;
    f.pkdir = PkdirWithout(run, "cmbx10");
    f.extra = c.key;
    std::string out;
    const int status =
        RunCommand(LumoraRenderIn(run) + " --exact --trace" + c.option + " --ini " + Quote(WriteIni(run, f)) +
                       " --output " + Quote(run + "/page-%d.png") + " " + Quote(dvi),
                   &out, &err);
    if (!c.drawn) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err.rfind("Open Error: ", 0), 0u) << err;
      EXPECT_NE(err.find("cmbx10.pk"), std::string::npos) << err;
      continue;
    }
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("Font cmbx10 cannot be had"), std::string::npos) << err;
    EXPECT_EQ(err.find("cmr10"), std::string::npos) << err;
    const Trace left = ParseTrace(out);
    ASSERT_EQ(left.chars.size(), full.chars.size());
    // The bold font's number, from the characters only it draws.
    std::set<int32_t> bold_fonts;
    for (size_t i = 0; i < full.chars.size(); ++i) {
      EXPECT_EQ(left.chars[i].x, full.chars[i].x) << i;
      EXPECT_EQ(left.chars[i].y, full.chars[i].y) << i;
    }
    std::string dvitype_fonts;
    const DvitypeListing listing = ReadDvitype(dvi, 300, {});
    for (const auto& [number, name] : listing.fonts)
      if (name == "cmbx10") bold_fonts.insert(number);
    ASSERT_FALSE(bold_fonts.empty());
    for (int page : full.pages) {
      SCOPED_TRACE("page " + std::to_string(page));
      const Ink with(dir + "/full-" + std::to_string(page) + ".png");
      const Ink without(run + "/page-" + std::to_string(page) + ".png");
      ASSERT_EQ(with.img.size(), without.img.size());
      // Every pixel that differs lies in a bold glyph's box, and the bold glyphs' ink is gone.
      std::vector<QRect> boxes;
      for (const TraceChar& t : full.chars) {
        if (t.page != page || !bold_fonts.contains(t.fontn) || !bold.contains(t.code)) continue;
        const PkGlyph& g = bold.at(t.code);
        boxes.push_back(QRect(t.x - g.xoff, t.y - g.yoff, g.width, g.height));
      }
      ASSERT_FALSE(boxes.empty());
      int64_t outside = 0, gone = 0;
      for (int y = 0; y < with.img.height(); ++y)
        for (int x = 0; x < with.img.width(); ++x) {
          if (with.at(x, y) == without.at(x, y)) continue;
          bool in_box = false;
          for (const QRect& b : boxes) in_box = in_box || b.contains(x, y);
          outside += !in_box;
          gone += in_box && with.at(x, y);
        }
      EXPECT_EQ(outside, 0);
      EXPECT_GT(gone, 100);
    }
  }
}

// On a fresh machine fonts are made at any resolution: at 150 dpi, where no METAFONT mode of TeX
// Live's usual ones is the base, mktexpk gets the nearest mode and makes the font.
TEST(MetafontModes, AFontIsMadeAtAResolutionWithoutAModeOfItsOwn) {
  const TempDir tmp("fonts_modes");
  const std::string& dir = tmp.path();
  fs::create_directories(dir + "/empty/dpi150");
  IniFields f = IniAt(150);
  f.pkdir = dir + "/empty/dpi$d";
  f.kpathsea = true;
  std::string out, err;
  ASSERT_EQ(RunCommand(RenderIn(dir) + " --ini " + Quote(WriteIni(dir, f)) + " --output " +
                           Quote(dir + "/page-%d.png") + " " + Quote(FixtureDvi("roman")),
                       &out, &err),
            0)
      << err;
  // Made in the test's own font cache, in a mode of 150 dpi.
  bool made = false;
  for (const auto& e : fs::recursive_directory_iterator(dir + "/texmf-var")) {
    if (e.path().filename() == "cmr10.150pk") made = true;
  }
  EXPECT_TRUE(made) << err;
  EXPECT_GT(Ink(dir + "/page-1.png").Count(), 1000);
}

// A TrueType-drawn cmr10 inks as high and as deep as its PK glyphs: the face's cell is sized from its
// OS/2 winAscent and winDescent, as the design's platform sized it.
TEST(TrueTypeCell, InkHeightIsThePkGlyphs) {
  for (double dpi : {300.0, 600.0}) {
    SCOPED_TRACE(dpi);
    const TempDir tmp("fonts_cell_" + std::to_string(static_cast<int>(dpi)));
    const std::string& dir = tmp.path();
    fs::create_directories(dir + "/markers");
    fs::copy_file("/usr/share/fonts/truetype/lyx/cmr10.ttf", dir + "/markers/cmr10.ttf");
    IniFields pk = IniAt(dpi);
    IniFields ttf = pk;
    ttf.ttfdir = dir + "/markers";
    ttf.tfmdir = TexLiveTfmFolder("cmr10");
    std::pair<int, int> rows[2];
    int k = 0;
    for (const IniFields& f : {pk, ttf}) {
      const std::string run = dir + "/run" + std::to_string(k);
      fs::create_directories(run);
      std::string out, err;
      ASSERT_EQ(RunCommand(LumoraRenderIn(run) + " --ini " + Quote(WriteIni(run, f)) + " --output " +
                               Quote(run + "/page-%d.png") + " " + Quote(FixtureDvi("capitals")),
                           &out, &err),
                0)
          << err;
      rows[k++] = Ink(run + "/page-1.png").Rows();
    }
    ASSERT_GE(rows[0].first, 0);
    ASSERT_GE(rows[1].first, 0);
    const int pk_height = rows[0].second - rows[0].first + 1, ttf_height = rows[1].second - rows[1].first + 1;
    // Within 6 %: the design's cell (tfmdesign / 10 x the default cell x 0.9, truncated, times dpi / 96)
    // is 43 pixels at 300 dpi for an em of 41.5, and outlines differ from METAFONT's raster by a pixel;
    // hhea's cell made the face 16 % taller.
    EXPECT_NEAR(ttf_height, pk_height, 0.06 * pk_height)
        << "PK rows " << rows[0].first << ".." << rows[0].second;
  }
}

}  // namespace
}  // namespace render::testing
