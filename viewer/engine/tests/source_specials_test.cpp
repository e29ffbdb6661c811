// Source specials of documents typeset with tex -src-specials (and of one that writes them by hand):
// forward search lands on the page and at the place dvitype shows for the line's special, inverse
// search finds the special before a word, bad specials are never taken, and the editor's command is
// built word by word.
#include "viewer/engine/source_specials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/page_text.h"
#include "viewer/engine/settings.h"
#include "viewer/engine/testing/listings.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

using dvi::testing::Fixture;

// A DVI file loaded at 300 dpi with the text of its pages read out. The order of the members
// matters: ttf is built before engine, because Settings() asks for ttf.path() while engine is
// being initialised, and it is destroyed after engine. When loading fails, pages stays empty and
// engine.errorst tells why, so tests check loaded first.
struct Document {
  explicit Document(const std::string& dvi) : ttf("source-ttf"), engine(Settings()) {
    engine.dpi = 300;
    loaded = engine.LoadDvi(dvi) == 1;
    if (loaded) pages = TextReader(engine).ReadAll();
  }
  engine::ViewerSettings Settings() const {
    // Lookup of a name before :: considers no data members, so this means the namespace although a
    // member is called engine too.
    engine::ViewerSettings s;
    // Filled in by hand, without ReadSettings, so the number and its text forms must be set
    // separately and agree.
    s.dpi = 300;
    s.screendpi = s.printerdpi = "300";
    s.paperwidth = 8.5;
    s.paperheight = 11;
    s.defaultc = engine::kDefaultChineseFace;
    s.pkdir = std::string(TEXT_PK_DIR) + "/dpi$d";
    s.ttfdir = ttf.path();
    s.tfmdir = "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm";
    return s;
  }
  dvi::testing::TempDir ttf;
  Engine engine;
  bool loaded = false;
  std::vector<PageText> pages;
};

// dvitype's specials: each one's text, the page it is on (\count0) and its position.
struct DvitypeSpecial {
  std::string text;
  int page = 0;
  // Positions as dvitype reports them, not pixels; a test converts them with the engine's ToPixels
  // before it compares.
  int32_t h = 0, v = 0;
};

// Joins two runs of dvitype: the raw output gives the texts, the parsed listing gives pages and
// positions. They are paired by order alone, the first xxx line with the first special in the
// listing and so on, so nothing may be skipped or sorted in between.
std::vector<DvitypeSpecial> DvitypeSpecials(const std::string& dvi) {
  const dvi::testing::Outcome run = dvi::testing::RunProgram({"dvitype", "-output-level=4", dvi});
  EXPECT_EQ(run.status, 0);
  std::vector<DvitypeSpecial> out;
  // The group is greedy, so a text that itself has an apostrophe, as in "it's", runs on to the
  // last quote that can close it.
  static const std::regex xxx(R"(^\d+: xxx '(.*)'(\s.*)?$)");
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, xxx)) out.push_back({m[1], 0, 0, 0});
  }
  bool ok = false;
  const testing::DvitypeListing listing = testing::RunDvitype(
      dvi, 300, [](const testing::DvitypeItem& i) { return i.width; }, &ok);
  EXPECT_TRUE(ok);
  size_t k = 0;
  for (const testing::DvitypePage& page : listing.pages) {
    for (const testing::DvitypeItem& item : page.items) {
      if (item.kind != testing::DvitypeItem::kSpecial || k >= out.size()) continue;
      out[k].page = page.number;
      out[k].h = item.h;
      out[k].v = item.v;
      ++k;
    }
  }
  // Fewer specials in the listing than texts would leave the last ones with page 0 and no
  // position.
  EXPECT_EQ(k, out.size());
  return out;
}

// The tables below keep c_str() pointers into this string, so it has to outlive them and stay
// unchanged.
const std::string kSourceTex =
    std::string(BIG5_SOURCE_DIR) + "/viewer/engine/tests/source_fixtures/source.tex";

TEST(SourceSpecials, ForwardSearchLandsWhereDvitypeShowsTheSpecial) {
  const std::string dvi = Fixture("source_fixtures", "source.dvi");
  Document doc(dvi);
  ASSERT_TRUE(doc.loaded) << doc.engine.errorst;
  const std::vector<DvitypeSpecial> specials = DvitypeSpecials(dvi);
  ASSERT_EQ(specials.size(), 7u);
  std::map<int32_t, DvitypeSpecial> by_line;
  // Skips the four characters of "src:"; stoi stops at the first character that is no digit, so a
  // file name straight after the number does no harm.
  for (const DvitypeSpecial& s : specials) by_line[std::stoi(s.text.substr(4))] = s;
  const SourceIndex index(doc.pages, fs::path(dvi).parent_path().string());

  const fs::path here = fs::current_path();
  // The relative names in the table start from the folder of source.tex; the old working directory
  // is put back at the end.
  fs::current_path(fs::path(kSourceTex).parent_path());
  // The target is the last special at or before the line asked for: 10 has none of its own and
  // lands on 9, 15 lands on 13, and 400, past them all, on 19.
  struct Case {
    int32_t line;
    const char* file;
    int32_t special;  // the special's line it lands on
  } cases[] = {
      {4, kSourceTex.c_str(), 4},       {5, kSourceTex.c_str(), 4},
      {7, kSourceTex.c_str(), 7},       {9, kSourceTex.c_str(), 9},
      {10, kSourceTex.c_str(), 9},      {11, kSourceTex.c_str(), 11},
      {15, kSourceTex.c_str(), 13},     {17, kSourceTex.c_str(), 17},
      {19, kSourceTex.c_str(), 19},     {400, kSourceTex.c_str(), 19},
      {1, kSourceTex.c_str(), 4},  // before the first: the first
      {15, "source.tex", 13},           {15, "./../source_fixtures/source.tex", 13},
      {15, "elsewhere/source.tex", 13},  // not that file, but one of its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + c.file);
    const std::optional<SourcePlace> place = index.Find(c.line, c.file);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->line, c.special);
    const DvitypeSpecial& s = by_line.at(c.special);
    // Pages count from 0 in a SourcePlace, while dvitype's \count0 starts at 1 in this document.
    EXPECT_EQ(place->page + 1, s.page);
    EXPECT_EQ(place->x, doc.engine.ToPixels(s.h));
    EXPECT_EQ(place->y, doc.engine.ToPixels(s.v));
  }
  // No special carries this file name, so there is no nearest line to offer either.
  EXPECT_FALSE(index.Find(15, "other.tex"));
  fs::current_path(here);
}

TEST(SourceSpecials, InverseSearchFindsTheSpecialBeforeAWord) {
  const std::string dvi = Fixture("source_fixtures", "source.dvi");
  Document doc(dvi);
  ASSERT_TRUE(doc.loaded) << doc.engine.errorst;
  const SourceIndex index(doc.pages, fs::path(dvi).parent_path().string());
  struct Case {
    const char* word;
    int32_t line;
  } cases[] = {{"First paragraph", 4}, {"of the page.", 4}, {"Second paragraph", 7},
               {"marmalade", 9},       {"Fourth", 11},      {"fifteen", 13},
               {"of the source.", 13}, {"Sixth", 17},       {"Seventh", 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::vector<TextHit> hits = FindText(doc.pages, c.word);
    // Each phrase must occur once in the document, or the expected line would be ambiguous.
    ASSERT_EQ(hits.size(), 1u);
    const PageText& page = doc.pages[static_cast<size_t>(hits[0].page)];
    // Where the user clicks: the middle of the word's first letter.
    const TextBox& b = page.items[hits[0].first].box;
    const int item = page.ItemAt((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    // The click has to lead back to the very letter the search found, since Before works from that
    // item's index.
    EXPECT_EQ(item, static_cast<int>(hits[0].first));
    const std::optional<SourcePlace> place = index.Before(hits[0].page, item);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->line, c.line);
    EXPECT_EQ(index.PathOf(*place), kSourceTex);
  }
}

// Of the hand-written specials only the well-formed ones are taken, the file name with its spaces and
// quotes whole; one without a name takes the name before it.
TEST(SourceSpecials, BadSpecialsAreIgnored) {
  const std::string dvi = Fixture("text_fixtures", "names.dvi");
  Document doc(dvi);
  ASSERT_TRUE(doc.loaded) << doc.engine.errorst;
  // dvitype sees all twelve, so the ten that the index lacks were turned down and not merely
  // absent from the file.
  ASSERT_EQ(DvitypeSpecials(dvi).size(), 12u);
  const SourceIndex index(doc.pages, "/work");
  ASSERT_EQ(index.places().size(), 2u);
  const std::string name = "folder with spaces/it's a \"quoted\" name.tex";
  EXPECT_EQ(index.places()[0].line, 5);
  EXPECT_EQ(index.places()[0].file, name);
  EXPECT_EQ(index.places()[1].line, 11);
  EXPECT_EQ(index.places()[1].file, name);
  // PathOf puts the folder given to SourceIndex in front of a relative name.
  EXPECT_EQ(index.PathOf(index.places()[0]), "/work/" + name);
}

// Both forms take line numbers from 1 to 9999999, so eight digits are refused, and so are control
// characters in the name. They differ on a missing name: "src:12" is accepted with an empty file,
// "12:" is not. A position splits at its first colon, which leaves "C:/x.tex" whole.
TEST(SourceSpecials, SpecialsAndPositionsRead) {
  struct Case {
    const char* text;
    bool special;  // read as a special, else as --source-position's LINE:FILE
    bool ok;
    int32_t line;
    const char* file;
  } cases[] = {
      {"src:12 a.tex", true, true, 12, "a.tex"},
      {"src:12a.tex", true, true, 12, "a.tex"},
      {"src:12", true, true, 12, ""},
      {"src:9999999 a.tex", true, true, 9999999, "a.tex"},
      {"src:10000000 a.tex", true, false, 0, ""},
      {"src:4294967308 a.tex", true, false, 0, ""},  // 2^32 + 12: no wrap to 12
      {"src:0 a.tex", true, false, 0, ""},
      {"src: 12 a.tex", true, false, 0, ""},
      {"src:12 a\x1b[2J.tex", true, false, 0, ""},
      {"SRC:12 a.tex", true, false, 0, ""},
      {"color push rgb 1 0 0", true, false, 0, ""},
      {"12:a.tex", false, true, 12, "a.tex"},
      {"12:C:/x.tex", false, true, 12, "C:/x.tex"},
      {"12:", false, false, 0, ""},
      {":a.tex", false, false, 0, ""},
      {"0:a.tex", false, false, 0, ""},
      {"12345678:a.tex", false, false, 0, ""},
      {"12:a\nb.tex", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SourceSpecial> s =
        c.special ? ParseSourceSpecial(c.text) : ParseSourcePosition(c.text);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!s) continue;
    EXPECT_EQ(s->line, c.line);
    EXPECT_EQ(s->file, c.file);
  }
}

// The spaces, quotes and $(rm) in the name must not split it or be changed: %f becomes the name
// inside a single argument, even when joined to other text as in %f:%l. A doubled %% gives one
// percent sign; an unknown %x and a lone % stay as they are.
TEST(SourceSpecials, EditorCommandKeepsTheFileOneArgument) {
  struct Case {
    const char* ini;
    // Empty means no command at all: no editor line, one without words, or a word that is too
    // long.
    std::vector<std::string> command;  // for line 12 of the file below
  } cases[] = {
      {"editor emacsclient +%l %f\n", {"emacsclient", "+12", "dir with space/it's \"q\";$(rm).tex"}},
      {"editor code --goto %f:%l\n", {"code", "--goto", "dir with space/it's \"q\";$(rm).tex:12"}},
      {"editor vi +%l\neditor ed 100%% %x %\n", {"ed", "100%", "%x", "%"}},  // the last line counts
      {"screendpi 96\n", {}},
      {"editor\n", {}},
      {"editor /a/folder/name/longer/than/a/word/may/be/vi %f\n", {}},  // a cut word: no command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    engine::ViewerSettings s;
    // The template goes through ReadSettings, so the table covers the reading of editor lines as
    // well as the filling in.
    engine::ReadSettings(c.ini, s);
    EXPECT_EQ(EditorCommand(s.editor, 12, "dir with space/it's \"q\";$(rm).tex"), c.command);
  }
}

}  // namespace
}  // namespace engine
