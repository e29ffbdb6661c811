// The text of TeX-made pages as the engine reads it back, and the search over it: the words of the
// fixtures in order with their ligatures as letters and their accents on their letters, the Chinese
// markers as the characters of their Big5 bytes (converted by iconv, the peer), and the boxes of search
// hits where dvitype puts their characters.
#include "viewer/engine/page_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "big5/trail_escape.h"
#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/settings.h"
#include "viewer/engine/testing/listings.h"

namespace engine {
namespace {

const std::string kTfm = "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm";

using dvi::testing::Fixture;

engine::ViewerSettings Settings(double dpi, const std::string& ttfdir, const std::string& tfmdir) {
  engine::ViewerSettings s;
  s.dpi = dpi;
  s.screendpi = s.printerdpi = std::to_string(static_cast<int>(dpi));
  s.paperwidth = 8.5;
  s.paperheight = 11;
  s.defaultc = engine::kDefaultChineseFace;
  s.pkdir = std::string(TEXT_PK_DIR) + "/dpi$d";
  s.ttfdir = ttfdir;
  s.tfmdir = tfmdir;
  return s;
}

// A document loaded at 300 dpi with its pages read.
struct Document {
  explicit Document(const std::string& dvi, const std::string& tfmdir = kTfm)
      : ttf("page-text-ttf"), engine(Settings(300, ttf.path(), tfmdir)) {
    engine.dpi = 300;
    loaded = engine.LoadDvi(dvi) == 1;
    if (loaded) pages = TextReader(engine).ReadAll();
  }
  dvi::testing::TempDir ttf;
  Engine engine;
  bool loaded = false;
  std::vector<PageText> pages;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PageText, PagesComeBackAsTyped) {
  struct Case {
    const char* set;
    const char* dvi;
    bool tfm;  // the fonts' TFM files at hand; else the glyphs' ink measures them
    int page;
    std::vector<std::string> lines;  // the page's first lines
  } cases[] = {
      {"engine_fixtures",
       "story.dvi",
       true,
       0,
       {"Typesetting with bold words, italic shapes and a larger size.",
        "Kerning in AVAWAY and ligatures in office affine fluffy. Numbers",
        "0123456789 and punctuation: ; , . ! ? ( ) [ ]."}},
      {"engine_fixtures",
       "story.dvi",
       false,
       0,
       {"Typesetting with bold words, italic shapes and a larger size.",
        "Kerning in AVAWAY and ligatures in office affine fluffy. Numbers",
        "0123456789 and punctuation: ; , . ! ? ( ) [ ]."}},
      {"text_fixtures",
       "letters.dvi",
       true,
       0,
       {"Office affine fluffy baffle shuffle.",
        "Café, naïve, façade, ête, señor, ångström, český, ő, ā, ă, ż.",
        "“Quoted” and ‘single’ text – an en dash — and an em dash; ¡Olé! ¿Qué?",
        "Straße, æon, œuvre, øre, Æ, Œ, Ø, łódź, Ł.",
        "typewriter {braces} and back\\slash; italic £5 and slanted.", "1"}},
      {"text_fixtures",
       "letters.dvi",
       false,
       0,
       {"Office affine fluffy baffle shuffle.",
        "Café, naïve, façade, ête, señor, ångström, český, ő, ā, ă, ż."}},
      {"text_fixtures", "letters.dvi", true, 2, {"Third page: Alpha and gamma again, alpha.", "3"}},
      {"engine_fixtures", "chinese.dvi", true, 0, {"Moves: 一中 and 文."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dvi) + (c.tfm ? "" : " without TFM files") + ", page " +
                 std::to_string(c.page + 1));
    dvi::testing::TempDir no_tfm("page-text-no-tfm");
    Document doc(Fixture(c.set, c.dvi), c.tfm ? kTfm : no_tfm.path());
    ASSERT_TRUE(doc.loaded) << doc.engine.errorst;
    ASSERT_LT(static_cast<size_t>(c.page), doc.pages.size());
    const std::vector<std::string> lines = Lines(doc.pages[static_cast<size_t>(c.page)].text);
    ASSERT_GE(lines.size(), c.lines.size()) << doc.pages[static_cast<size_t>(c.page)].text;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]);
  }
}

// Each item's text sits at its offset, its box reaches up from its baseline, and a line's boxes go left to
// right.
TEST(PageText, ItemsAndTextAgree) {
  Document doc(Fixture("engine_fixtures", "story.dvi"));
  ASSERT_TRUE(doc.loaded);
  for (const PageText& page : doc.pages) {
    ASSERT_EQ(page.offsets.size(), page.items.size());
    for (size_t i = 0; i < page.items.size(); ++i) {
      const TextItem& item = page.items[i];
      EXPECT_EQ(page.text.compare(page.offsets[i], item.text.size(), item.text), 0) << i;
      EXPECT_LT(item.box.left, item.box.right);
      EXPECT_LT(item.box.top, item.box.bottom);
      EXPECT_LE(item.box.top, doc.engine.ToPixels(item.v))
          << item.text;  // "=" lies wholly above its baseline
      if (i > 0 && !item.line_before && !page.items[i - 1].line_before) {
        EXPECT_GE(item.box.left, page.items[i - 1].box.left - 2) << item.text;
      }
    }
  }
}

// The characters of the markers of a Chinese source, in order, as iconv converts their Big5 bytes.
std::string SourceCharacters(const std::string& tex_path) {
  std::ifstream in(tex_path, std::ios::binary);
  const std::string tex{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string big5;
  for (size_t i = 0; i + 3 < tex.size(); ++i) {
    if (tex[i] != '\\' || tex[i + 1] != 'a' || static_cast<unsigned char>(tex[i + 2]) < 0x81) continue;
    big5 += tex[i + 2];
    big5 += static_cast<char>(big5::UnescapeTrail(static_cast<uint8_t>(tex[i + 3])));
    i += 3;
  }
  const dvi::testing::Outcome run = dvi::testing::RunProgram({"iconv", "-f", "CP950", "-t", "UTF-8"}, big5);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(PageText, ChineseMarkersGiveTheirCharacters) {
  struct Case {
    const char* set;
    const char* name;
    const char* source;  // below viewer/engine/tests
  } cases[] = {{"engine_fixtures", "chinese", "fixtures/chinese.tex"},
               {"text_fixtures", "running", "text_fixtures/running.tex"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc(Fixture(c.set, std::string(c.name) + ".dvi"));
    ASSERT_TRUE(doc.loaded) << doc.engine.errorst;
    std::string chinese;
    for (const PageText& page : doc.pages) {
      for (const TextItem& item : page.items) {
        if (item.chinese) chinese += item.text;
      }
    }
    const std::string expected =
        SourceCharacters(std::string(BIG5_SOURCE_DIR) + "/viewer/engine/tests/" + c.source);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(chinese, expected);
  }
}

// The hits of a search, page by page.
std::vector<int> HitsPerPage(const std::vector<TextHit>& hits, size_t pages) {
  std::vector<int> per(pages, 0);
  for (const TextHit& h : hits) ++per[static_cast<size_t>(h.page)];
  return per;
}

TEST(PageText, SearchFindsEveryPlace) {
  struct Case {
    const char* set;
    const char* dvi;
    const char* needle;
    std::vector<int> hits;  // per page
  } cases[] = {
      {"text_fixtures", "letters.dvi", "alpha", {0, 1, 2}},
      {"text_fixtures", "letters.dvi", "ALPHA", {0, 1, 2}},
      {"text_fixtures", "letters.dvi", "gamma again", {0, 0, 1}},
      {"text_fixtures", "letters.dvi", "  gamma \n again ", {0, 0, 1}},
      {"text_fixtures", "letters.dvi", "fi", {2, 0, 0}},    // in the ffi ligatures of Office and affine
      {"text_fixtures", "letters.dvi", "ffl", {2, 0, 0}},   // the ffl ligatures of baffle and shuffle
      {"text_fixtures", "letters.dvi", "CAFÉ", {1, 0, 0}},  // É folds to é
      {"text_fixtures", "letters.dvi", "ŁÓDŹ", {1, 0, 0}},  // so do Ł Ó Ź
      {"text_fixtures", "letters.dvi", "dash; ¡olé", {1, 0, 0}},
      {"text_fixtures", "letters.dvi", "omega", {0, 0, 0}},
      {"text_fixtures", "letters.dvi", " ", {0, 0, 0}},
      {"engine_fixtures", "story.dvi", "size. kerning", {1, 0}},  // across a line end
      {"engine_fixtures", "chinese.dvi", "一中", {1}},
      {"text_fixtures", "running.dvi", "度一切苦厄", {2}},  // once over a line end: no space between Chinese
      {"engine_fixtures", "chinese.dvi", "文.", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dvi) + ": \"" + c.needle + "\"");
    Document doc(Fixture(c.set, c.dvi));
    ASSERT_TRUE(doc.loaded);
    ASSERT_EQ(doc.pages.size(), c.hits.size());
    EXPECT_EQ(HitsPerPage(FindText(doc.pages, c.needle), doc.pages.size()), c.hits);
  }
}

// The box of a hit runs from its first character's reference point to its last one's width, as dvitype
// places them; a hit over a line end has a box on each line.
TEST(PageText, HitBoxesLieWhereDvitypePutsTheCharacters) {
  Document doc(Fixture("engine_fixtures", "story.dvi"));
  ASSERT_TRUE(doc.loaded);
  // The engine moves after a PK glyph by its escapement in whole pixels, as pktype gives it; dvitype's
  // positions are replayed with those moves.
  std::map<int32_t, std::map<int, testing::PktypeGlyph>> glyphs;
  const int32_t mag = doc.engine.values().mag;
  for (const dvi::TexFont& f : doc.engine.fonts()) {
    const int res = static_cast<int>(std::floor(300.0 * f.atsize / f.designsize * mag / 1000 + 0.5));
    glyphs[f.fontn] =
        testing::RunPktype(std::string(TEXT_PK_DIR) + "/dpi" + std::to_string(res) + "/" + f.name + ".pk");
  }
  const auto advance = [&](const testing::DvitypeItem& i) -> int32_t {
    const auto& font = glyphs[i.fontn];
    const auto g = font.find(i.code);
    if (g == font.end()) return i.width;
    return static_cast<int32_t>(static_cast<double>(g->second.dx / 65536) * 4736286720.0 / mag / 300);
  };
  bool ok = false;
  const testing::DvitypeListing listing =
      testing::RunDvitype(Fixture("engine_fixtures", "story.dvi"), 300, advance, &ok);
  ASSERT_TRUE(ok);
  // "office" in cmr10 on page 1: o, the ffi ligature, c, e.
  const std::vector<testing::DvitypeItem>& items = listing.pages.at(0).items;
  size_t at = 0;
  for (; at + 3 < items.size(); ++at) {
    if (items[at].code == 'o' && items[at + 1].code == 016 && items[at + 2].code == 'c' &&
        items[at + 3].code == 'e')
      break;
  }
  ASSERT_LT(at + 3, items.size());
  const std::vector<TextHit> hits = FindText(doc.pages, "office");
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_EQ(hits[0].boxes.size(), 1u);
  const TextBox& box = hits[0].boxes[0];
  const Engine& e = doc.engine;
  EXPECT_EQ(box.left, e.ToPixels(items[at].replay_h));
  EXPECT_EQ(box.right, e.ToPixels(items[at + 3].replay_h + items[at + 3].width));
  EXPECT_LT(box.top, e.ToPixels(items[at].v));
  EXPECT_GE(box.bottom, e.ToPixels(items[at].v));
  EXPECT_EQ(doc.pages[0].items[hits[0].first].text, "o");
  EXPECT_EQ(doc.pages[0].items[hits[0].first + 1].text, "ffi");

  const std::vector<TextHit> across = FindText(doc.pages, "size. Kerning");
  ASSERT_EQ(across.size(), 1u);
  ASSERT_EQ(across[0].boxes.size(), 2u);
  EXPECT_LT(across[0].boxes[0].bottom, across[0].boxes[1].bottom);
}

// A rectangle over part of the page gives the text of the characters in it, with their spaces and line
// ends; the nearest item of a point is the one under it.
TEST(PageText, RectangleSelection) {
  Document doc(Fixture("text_fixtures", "letters.dvi"));
  ASSERT_TRUE(doc.loaded);
  const PageText& page = doc.pages.at(0);
  auto box = [&](const char* words) {
    const std::vector<TextHit> hits = FindInPage(page, 0, words);
    EXPECT_EQ(hits.size(), 1u) << words;
    return hits.empty() ? TextBox{} : hits[0].boxes[0];
  };
  const std::string first = "Office affine fluffy baffle shuffle.";
  const std::string second = "Café, naïve, façade, ête, señor, ångström, český, ő, ā, ă, ż.";
  EXPECT_EQ(page.TextIn(box("affine fluffy")), "affine fluffy");
  EXPECT_EQ(page.TextIn(box(first.c_str()).United(box(second.c_str()))), first + "\n" + second);
  EXPECT_EQ(page.TextIn(TextBox{0, 0, 1, 1}), "");
  const TextBox a = box("affine");
  const int item = page.ItemAt((a.left + a.right) / 2, (a.top + a.bottom) / 2);
  EXPECT_EQ(page.items.at(static_cast<size_t>(item)).text, "ffi");
  EXPECT_EQ(page.ItemAt(-1000, -1000), 0);
}

TEST(PageText, EncodingByFontName) {
  struct Case {
    const char* font;
    int code;
    const char* text;
  } cases[] = {
      {"cmr10", 014, "fi"},  {"cmbx12", 016, "ffi"}, {"cmr10", 020, "ı"},   {"cmr10", 042, "”"},
      {"cmr10", 0x7B, "–"},  {"cmti10", 0x24, "£"},  {"cmr10", 0x24, "$"},  {"cmtt10", 014, "↓"},
      {"cmtt10", 0x7B, "{"}, {"cmtt10", 0x20, "␣"},  {"cmmi10", 013, "α"},  {"cmmi10", 'x', "x"},
      {"cmsy10", 0x14, "≤"}, {"cmex10", 0x50, "∑"},  {"ptmr8r", 0xE9, "é"}, {"ptmr8r", 0x41, "A"},
      {"ptmr8r", 0x05, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.code));
    EXPECT_EQ(CodeText(EncodingOfFont(c.font), c.code), c.text);
  }
}

}  // namespace
}  // namespace engine
