/*
 * Turns the text printed by dvitype and pktype into records, one line at a time, by trying regular
 * expressions in a fixed order. ParseDvitype keeps a running item with the current font and
 * position; an item put on a page is a copy of it, taken before the line's own move is applied.
 * ParsePktype fills the glyph named by the latest character line. The Run functions get the text
 * through a shell command and pass it to these parsers.
 */
#include "viewer/engine/testing/listings.h"

#include <cstdio>
#include <regex>
#include <sstream>

#include "dvi/testing/run.h"

namespace engine::testing {
namespace {

int32_t Int(const std::ssub_match& m) { return static_cast<int32_t>(std::stoll(m.str())); }

}  // namespace

DvitypeListing ParseDvitype(const std::string& listing, const DvitypeAdvance& advance) {
  static const std::regex fontdef(R"(^Font (-?\d+): (\S+?)---)");
  static const std::regex bop(R"(^\d+: beginning of page (-?\d+))");
  static const std::regex level(
      R"(^level \d+:\(h=(-?\d+),v=(-?\d+),w=-?\d+,x=-?\d+,y=-?\d+,z=-?\d+,hh=(-?\d+),vv=(-?\d+)\))");
  static const std::regex font(R"(^\d+: fnt\S* current font is (\S+))");
  static const std::regex fontnum(R"(^\d+: fntnum(\d+) |^\d+: fnt\d (\d+) )");
  static const std::regex setchar(
      R"(^\d+: (setchar|set1 |put1 )(\d+) ?(h:=(-?\d+)([-+]\d+)=(-?\d+), hh:=(-?\d+))?)");
  // The signed step after the first number keeps this from matching at hh:=, which is followed by
  // one number only.
  static const std::regex hmove(R"(h:=(-?\d+)([-+]\d+)=(-?\d+), hh:=(-?\d+))");
  static const std::regex vmove(R"(v:=(-?\d+)([-+]\d+)=(-?\d+), vv:=(-?\d+))");
  static const std::regex rule(R"(^\d+: (set|put)rule height (-?\d+), width (-?\d+))");
  static const std::regex special(R"(^\d+: xxx)");
  static const std::regex push(R"(^\d+: push)");
  static const std::regex pop(R"(^\d+: pop)");

  DvitypeListing d;
  std::istringstream in(listing);
  std::string line;
  DvitypeItem at;  // the current font and position, copied into each item
  std::vector<int32_t> stack;
  bool after_push_or_pop = false;
  std::smatch m;
  auto add = [&](DvitypeItem::Kind kind) -> DvitypeItem& {
    DvitypeItem& item = d.pages.back().items.emplace_back(at);
    item.kind = kind;
    return item;
  };
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, fontdef)) {
      d.fonts[Int(m[1])] = m[2];
      continue;
    }
    if (std::regex_search(line, m, bop)) {
      d.pages.emplace_back().number = std::stoi(m[1]);
      // A page starts with no font and at position 0, and the stack is cleared so that nothing
      // carries over from the page before.
      at = DvitypeItem{};
      at.page = d.pages.back().number;
      stack.clear();
      continue;
    }
    // Font definitions are read above this test because they may come before the first page; below
    // it, add can rely on a page being there.
    if (d.pages.empty()) continue;  // the preamble and postamble
    // After push and pop dvitype shows its registers: dvitype's own h and v are taken from there; the
    // replayed h comes from the stack.
    if (std::regex_search(line, m, level)) {
      if (after_push_or_pop) {
        at.h = Int(m[1]);
        at.v = Int(m[2]);
        at.hh = Int(m[3]);
        at.vv = Int(m[4]);
      }
      after_push_or_pop = false;
      continue;
    }
    after_push_or_pop = false;
    if (std::regex_search(line, push)) {
      // Only replay_h needs saving, since the level line that follows brings the other positions.
      // With replay_h 90 at the push and 140 at the pop, it returns to 90.
      stack.push_back(at.replay_h);
      after_push_or_pop = true;
      continue;
    }
    if (std::regex_search(line, pop)) {
      if (!stack.empty()) {
        at.replay_h = stack.back();
        stack.pop_back();
      }
      after_push_or_pop = true;
      continue;
    }
    // No continue here: the same line also names the font, which the next test reads.
    if (std::regex_search(line, m, fontnum)) at.fontn = Int(m[1].matched ? m[1] : m[2]);
    if (std::regex_search(line, m, font)) {
      at.font = m[1];
      continue;
    }
    if (std::regex_search(line, m, setchar)) {
      DvitypeItem& c = add(DvitypeItem::kChar);
      c.code = std::stoi(m[2]);
      c.set = m[3].matched;
      if (c.set) {  // the position moves
        c.width = Int(m[5]);
        // advance sees the item with its font, code and width filled in, still at the position
        // before the move. Only then does the running position go on, for the next item.
        at.replay_h += advance(c);
        at.h = Int(m[6]);
        at.hh = Int(m[7]);
      }
      continue;
    }
    if (std::regex_search(line, m, rule)) {
      DvitypeItem& r = add(DvitypeItem::kRule);
      r.height = Int(m[2]);
      r.width = Int(m[3]);
      continue;  // a set rule's move follows on a line of its own
    }
    if (std::regex_search(line, special)) {
      add(DvitypeItem::kSpecial);
      continue;
    }
    if (std::regex_search(line, m, hmove)) {  // moves and set rules
      // For h:=100+50=150, hh:=9 with replay_h at 90, replay_h becomes 140 while h is taken as 150
      // and hh as 9. The replay adds the step because its start may differ from dvitype's.
      at.replay_h += Int(m[2]);
      at.h = Int(m[3]);
      at.hh = Int(m[4]);
    }
    if (std::regex_search(line, m, vmove)) {
      at.v = Int(m[3]);
      at.vv = Int(m[4]);
    }
  }
  return d;
}

std::map<int, PktypeGlyph> ParsePktype(const std::string& listing) {
  static const std::regex character(R"(Character = (\d+))");
  static const std::regex dyn_f(R"(Dynamic packing variable = (\d+))");
  static const std::regex escapement(R"(dx = (-?\d+))");
  static const std::regex box(R"(Height = (\d+)\s+Width = (\d+)\s+X-offset = (-?\d+)\s+Y-offset = (-?\d+))");
  static const std::regex row(R"(^  ([.*]+) ?$)");
  std::map<int, PktypeGlyph> glyphs;
  std::istringstream in(listing);
  std::string line;
  PktypeGlyph* g = nullptr;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, character)) {
      // Pointers to map elements stay valid as more glyphs are added; the lines that follow fill
      // this one.
      g = &glyphs[std::stoi(m[1])];
    } else if (g == nullptr) {
      continue;  // the preamble
    } else if (std::regex_search(line, m, dyn_f)) {
      g->dyn_f = std::stoi(m[1]);
    } else if (std::regex_search(line, m, escapement)) {
      g->dx = std::stoll(m[1]);
    } else if (std::regex_search(line, m, box)) {
      g->height = std::stoi(m[1]);
      g->width = std::stoi(m[2]);
      g->xoff = std::stoi(m[3]);
      g->yoff = std::stoi(m[4]);
    } else if (g->dyn_f == 14 && std::regex_match(line, m, row)) {
      // A row .*. adds 0, 1, 0. The packing variable must have been read before the rows, or they
      // are passed over.
      for (char c : std::string(m[1])) g->pixels.push_back(c == '*' ? 1 : 0);
    }
  }
  return glyphs;
}

DvitypeListing RunDvitype(const std::string& dvi, double dpi, const DvitypeAdvance& advance, bool* ok) {
  char dpitext[32];
  std::snprintf(dpitext, sizeof dpitext, "%.6f", dpi);
  int status = -1;
  const std::string out = dvi::testing::ShellOutput(
      "dvitype -output-level=4 -dpi=" + std::string(dpitext) + " " + dvi::testing::Quote(dvi), &status);
  if (ok != nullptr) *ok = status == 0;
  // A failed run and a listing without pages both give no pages; ok tells them apart.
  if (status != 0) return {};
  return ParseDvitype(out, advance);
}

std::map<int, PktypeGlyph> RunPktype(const std::string& pk) {
  int status = -1;
  const std::string out = dvi::testing::ShellOutput("pktype " + dvi::testing::Quote(pk), &status);
  if (status != 0) return {};
  return ParsePktype(out);
}

}  // namespace engine::testing
