// big5tex on a plain TeX page that mixes cmr10, cmr12, cmr8, bold and mathematics with Chinese under a
// set \hsize, written in UTF-8: every Chinese character of the PDF where TeX put its marker (dvitype of
// both DVI files), the PDF's text in reading order (pdftotext), no gap at a source line end between two
// Chinese characters, bold Chinese heavier than regular (pdftoppm), and the PDF's page on lumora-render's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/item_places.h"
#include "dvi/testing/run.h"
#include "pipeline/tests/pages.h"

namespace {

using dvi::testing::ItemPlaces;
using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::RunShell;
using dvi::testing::TempDir;
using dvi::testing::WriteText;
using pipeline::testing::Checked;
using pipeline::testing::Gray;
using pipeline::testing::InkNear;
using pipeline::testing::ReadPgm;
using pipeline::testing::WithoutBlanks;

const std::string kBin = BIG5_BIN_DIR;
const std::string kSource = BIG5_SOURCE_DIR;
constexpr int64_t kHsize = 200 * 65536;

const char kPage[] = R"(\input big5mark
\hsize=200pt \parindent=0pt \nopagenumbers
\font\twelve=cmr12 \font\eight=cmr8
$x^2+y$ 天地玄黃宇宙洪荒日月盈昃辰宿列張寒來暑往秋收冬藏 Latin 閏餘成歲律呂調陽雲騰致雨露結為霜金生麗水玉出崑岡

{\twelve 果珍李柰菜重芥薑海鹹河淡鱗潛羽翔 twelve 龍師火帝鳥官人皇}

{\eight 始制文字乃服衣裳推位讓國有虞陶唐弔民伐罪周發殷湯坐朝問道垂拱平章}

\hbox{劍號巨闕
珠稱夜光 word 果珍}

\vskip 12pt
\hbox{愛育黎首臣伏戎羌遐邇壹體率賓歸}

\vskip 12pt
\hbox{\bf 愛育黎首臣伏戎羌遐邇壹體率賓歸}
\bye
)";

class MixedPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("big5tex-mixed");
    WriteText(dir_->File("mixed.tex"), kPage);
    const auto r = RunShell(Quote(kBin + "/big5tex") + " --keep --cache " + Quote(dir_->File("cache")) + " " +
                            Quote(dir_->File("mixed.tex")));
    status_ = r.status;
    out_ = r.out + r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << out_; }
  static std::string File(const std::string& name) { return dir_->File(name); }
  static std::string TfmPath() {
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(File("cache")))
      if (e.is_directory()) path += e.path().string() + ":";
    return path;
  }
  static TempDir* dir_;
  static int status_;
  static std::string out_;
};
TempDir* MixedPage::dir_ = nullptr;
int MixedPage::status_ = -1;
std::string MixedPage::out_;

TEST_F(MixedPage, EveryCharacterWhereTexPutIt) {
  const std::string tfm = "TFMFONTS=" + Quote(TfmPath()) + " ";
  const std::vector<int64_t> marked = ItemPlaces(Checked(tfm + "dvitype " + Quote(File("mixed.dvi"))));
  const std::vector<int64_t> set = ItemPlaces(Checked(tfm + "dvitype " + Quote(File("mixed-subfonts.dvi"))));
  ASSERT_GT(marked.size(), 150u);
  EXPECT_EQ(set, marked);
  EXPECT_LE(*std::max_element(set.begin(), set.end()), kHsize);
}

TEST_F(MixedPage, PdftotextGivesTheTextInOrder) {
  const std::string text = WithoutBlanks(Checked("pdftotext " + Quote(File("mixed.pdf")) + " -"));
  for (const char* run :
       {"天地玄黃宇宙洪荒日月盈昃辰宿列張寒來暑往秋收冬藏Latin閏餘成歲律呂調陽",
        "果珍李柰菜重芥薑海鹹河淡鱗潛羽翔twelve龍師火帝鳥官人皇",
        "始制文字乃服衣裳推位讓國有虞陶唐弔民伐罪周發殷湯坐朝問道垂拱平章", "劍號巨闕珠稱夜光word果珍",
        "愛育黎首臣伏戎羌遐邇壹體率賓歸愛育黎首臣伏戎羌遐邇壹體率賓歸"})
    EXPECT_NE(text.find(run), std::string::npos) << run << " in\n" << text;
}

// 闕 and 珠 stand on two lines of the source: in the PDF they touch, as the characters of one word do,
// while the spaces around "word" stay.
TEST_F(MixedPage, NoGapAtASourceLineEnd) {
  const std::string text = Checked("pdftotext " + Quote(File("mixed.pdf")) + " -");
  EXPECT_NE(text.find("劍號巨闕珠稱夜光 word 果珍"), std::string::npos) << text;
}

// The ink of each run of rows with ink on `page`, top to bottom.
std::vector<long> InkBands(const Gray& page) {
  std::vector<long> bands;
  bool in = false;
  for (int y = 0; y < page.height; ++y) {
    long row = 0;
    for (int x = 0; x < page.width; ++x) row += page.ink(x, y);
    if (row > 0 && !in) bands.push_back(0);
    if (row > 0) bands.back() += row;
    in = row > 0;
  }
  return bands;
}

// The ink of each run of rows with ink on page 1 of `pdf`, rasterized at 300 dpi by pdftoppm.
std::vector<long> PdfInkBands(const std::string& pdf, const std::string& stem) {
  Checked("pdftoppm -gray -r 300 -f 1 -l 1 " + Quote(pdf) + " " + Quote(stem));
  return InkBands(ReadPgm(stem + "-1.pgm"));
}

// The last two boxes hold the same fifteen characters, regular and bold: the bold ones have at least a
// quarter more ink each, on the rasterized page.
TEST_F(MixedPage, BoldChineseHasMoreInk) {
  const std::vector<long> bands = PdfInkBands(File("mixed.pdf"), File("ink"));
  ASSERT_GE(bands.size(), 2u);
  const double regular = static_cast<double>(bands[bands.size() - 2]),
               bold = static_cast<double>(bands.back());
  std::printf("ink of the regular line %.0f, of the bold line %.0f: %.2f times\n", regular, bold,
              bold / regular);
  EXPECT_GE(bold, 1.25 * regular);
}

// The PostScript of --ps strokes the bold faces too: Ghostscript draws them with a quarter more ink.
TEST_F(MixedPage, PostScriptBoldChineseHasMoreInk) {
  Checked(Quote(kBin + "/big5tex") + " --ps --cache " + Quote(File("cache")) + " -o " +
          Quote(File("mixed.ps")) + " " + Quote(File("mixed.tex")));
  const auto r = RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pgmraw -r300 -dLastPage=1 -sOutputFile=" +
                          Quote(File("ps.pgm")) + " " + Quote(File("mixed.ps")) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  const std::vector<long> bands = InkBands(ReadPgm(File("ps.pgm")));
  ASSERT_GE(bands.size(), 2u);
  const double regular = static_cast<double>(bands[bands.size() - 2]),
               bold = static_cast<double>(bands.back());
  std::printf("PostScript: ink of the regular line %.0f, of the bold line %.0f: %.2f times\n", regular, bold,
              bold / regular);
  EXPECT_GE(bold, 1.25 * regular);
}

// With --bold-ttf the bold faces are made from that font (here a copy of the regular one, so that its
// subfonts are new) and not stroked: the two lines then have the same ink.
TEST_F(MixedPage, BoldTrueTypeFontIsUsedAsItIs) {
  std::filesystem::copy_file(BIG5_FIXTURE_DIR "/fontgen/bsmi.ttf", File("bold.ttf"));
  const std::string out =
      Checked(Quote(kBin + "/big5tex") + " --bold-ttf " + Quote(File("bold.ttf")) + " --cache " +
              Quote(File("cache")) + " -o " + Quote(File("bold-ttf.pdf")) + " " + Quote(File("mixed.tex")));
  EXPECT_NE(out.find("big5tex:   mingbold"), std::string::npos) << out;
  EXPECT_EQ(out.find("big5tex:   mingrel"), std::string::npos) << out;
  const std::vector<long> bands = PdfInkBands(File("bold-ttf.pdf"), File("bold-ttf"));
  ASSERT_GE(bands.size(), 2u);
  EXPECT_NEAR(static_cast<double>(bands.back()) / static_cast<double>(bands[bands.size() - 2]), 1.0, 0.1);
  EXPECT_NE(WithoutBlanks(Checked("pdftotext " + Quote(File("bold-ttf.pdf")) + " -"))
                .find("愛育黎首臣伏戎羌遐邇壹體率賓歸愛育黎首臣伏戎羌遐邇壹體率賓歸"),
            std::string::npos);
}

// A ToUnicode map in the cache that is cut short is made again, and the text comes back.
TEST_F(MixedPage, CachedToUnicodeMapCutShortIsMadeAgain) {
  std::string cut;
  for (const auto& face : std::filesystem::directory_iterator(File("cache")))
    if (face.is_directory())
      for (const auto& e : std::filesystem::directory_iterator(face.path()))
        if (e.path().string().ends_with("-UTF16") && cut.empty()) cut = e.path().string();
  ASSERT_FALSE(cut.empty());
  const std::string whole = ReadText(cut);
  WriteText(cut, whole.substr(0, whole.size() / 2));
  Checked(Quote(kBin + "/big5tex") + " --cache " + Quote(File("cache")) + " -o " + Quote(File("again.pdf")) +
          " " + Quote(File("mixed.tex")));
  EXPECT_EQ(ReadText(cut), whole);
  EXPECT_EQ(WithoutBlanks(Checked("pdftotext " + Quote(File("again.pdf")) + " -")),
            WithoutBlanks(Checked("pdftotext " + Quote(File("mixed.pdf")) + " -")));
}

// lumora-render draws the marked DVI; the PDF's ink lies within 3 pixels of its ink, and the other way.
TEST_F(MixedPage, PdfPageHasTheInkOfLumoraRendersPage) {
  constexpr int kDpi = 300;
  const std::string d = dir_->path();
  const std::string fonts =
      Checked("dvitype " + Quote(File("mixed.dvi")) +
              " | sed -n 's/^Font [0-9]*: \\([A-Za-z0-9]*\\)---.*/\\1/p' | sort -u | tr '\\n' ' '");
  Checked(Quote(kSource + "/scripts/make-pk-fonts") + " " + Quote(d + "/pk") + " " + std::to_string(kDpi) +
          " " + fonts + " >/dev/null");
  // lumora.ini's bold face is 5% taller; here the PDF's bold is the regular face stroked.
  Checked("cd " + Quote(d) + " && grep -v '^ecmap cmbx' " + Quote(kSource + "/examples/lumora.ini") +
          " > lumora.ini && " + Quote(kBin + "/lumora-render") + " --ini lumora.ini --dpi " +
          std::to_string(kDpi) + " --output lumora-%d.png mixed.dvi && pdftoppm -gray -r " +
          std::to_string(kDpi) + " mixed.pdf pdf && convert lumora-1.png -depth 8 pgm:lumora-1.pgm");
  const Gray lumora = ReadPgm(File("lumora-1.pgm"));
  const Gray pdf = ReadPgm(File("pdf-1.pgm"));
  const double pdf_in_lumora = InkNear(pdf, lumora, 3), lumora_in_pdf = InkNear(lumora, pdf, 3);
  std::printf("PDF ink near lumora-render's %.4f, lumora-render's near the PDF's %.4f\n", pdf_in_lumora,
              lumora_in_pdf);
  EXPECT_GT(pdf_in_lumora, 0.95);
  EXPECT_GT(lumora_in_pdf, 0.95);
}

}  // namespace
