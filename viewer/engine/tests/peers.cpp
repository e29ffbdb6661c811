/*
 * Runs the TeX tools on DVI, PK and GF files and reshapes their listings into vectors and maps
 * that tests can compare with the engine's results. The DVI and PK functions convert what the
 * shared listing readers return, while the GF function parses gftype's text itself, line by line.
 * No results are kept between calls, so each call runs its tool again.
 */
#include "peers.h"

#include <regex>
#include <sstream>

#include "dvi/testing/run.h"
#include "viewer/engine/testing/listings.h"

namespace engine::peers {

std::vector<std::vector<Placed>> ReplayDvitype(const std::string& dvi, int dpi, const Advance& advance) {
  const testing::DvitypeListing d = testing::RunDvitype(
      dvi, dpi, [&](const testing::DvitypeItem& c) { return advance(c.fontn, c.code, c.width); });
  std::vector<std::vector<Placed>> pages;
  for (const testing::DvitypePage& page : d.pages) {
    // A page without items still gets an empty vector, so an index here stays the page's position
    // in the listing.
    std::vector<Placed>& out = pages.emplace_back();
    for (const testing::DvitypeItem& item : page.items) {
      switch (item.kind) {
        case testing::DvitypeItem::kChar:
          out.push_back({item.fontn, item.code, item.replay_h, item.v});
          break;
        case testing::DvitypeItem::kRule:
          out.push_back({kRule, 0, item.replay_h, item.v, item.height, item.width});
          break;
        case testing::DvitypeItem::kSpecial:
          out.push_back({kSpecial, 0, item.replay_h, item.v});
          break;
      }
    }
  }
  return pages;
}

std::map<int, int64_t> PktypeDx(const std::string& pk) {
  std::map<int, int64_t> dx;
  for (const auto& [code, g] : testing::RunPktype(pk)) dx.emplace(code, g.dx);
  return dx;
}

std::map<int, std::set<std::pair<int, int>>> GftypeImages(const std::string& gf) {
  // gftype's mnemonic listing: each row's paint runs, white ones in parentheses.
  const std::string out = dvi::testing::ShellOutput("gftype -mnemonics " + dvi::testing::Quote(gf));
  std::map<int, std::set<std::pair<int, int>>> images;
  static const std::regex begin(R"(beginning of char (\d+): (-?\d+)<=m)");
  static const std::regex row(R"(n=(-?\d+)\))");
  static const std::regex newrow(R"(newrow (\d+))");
  static const std::regex run(R"(\((\d+)\)|(\d+))");
  std::istringstream in(out);
  std::string line;
  std::smatch m;
  int code = -1, min_m = 0, col = 0, n = 0;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, begin)) {
      code = std::stoi(m[1]);
      min_m = std::stoi(m[2]);
      // Creates the entry at once, so a character without black pixels is still listed, with an
      // empty set.
      images[code];
    }
    if (code < 0) continue;
    if (line.find("eoc") != std::string::npos) {
      code = -1;
      continue;
    }
    // A new row restarts at the character's left edge plus the white pixels newrow skips; a line
    // without a row number carries on from col. With min_m 2, "newrow 3" and "paint 2(4)3" start
    // at column 5, blacken 5 and 6, pass over 7 to 10 and blacken 11 to 13.
    if (std::regex_search(line, m, row)) {
      n = std::stoi(m[1]);
      col = min_m;
      if (std::regex_search(line, m, newrow)) col += std::stoi(m[1]);
    }
    const size_t paint = line.find("paint");
    if (paint == std::string::npos) continue;
    const std::string runs = line.substr(paint + 5);
    for (auto it = std::sregex_iterator(runs.begin(), runs.end(), run); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].matched) {
        col += std::stoi((*it)[1]);
      } else {
        const int len = std::stoi((*it)[2]);
        for (int i = 0; i < len; ++i) images[code].insert({col + i, n});
        col += len;
      }
    }
  }
  return images;
}

std::map<int, PktypeBitmap> PktypeBitmaps(const std::string& pk) {
  std::map<int, PktypeBitmap> bitmaps;
  for (const auto& [code, g] : testing::RunPktype(pk)) {
    if (g.dyn_f == 14) bitmaps[code] = {g.width, g.height, g.pixels};
  }
  return bitmaps;
}

}  // namespace engine::peers
