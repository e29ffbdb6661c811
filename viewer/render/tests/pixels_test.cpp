// Glyph pixels of lumora-render against dvipng's rendering of the same page from the same PK files.
// The two place glyphs differently by design (lumora-render moves by the PK escapements), so each
// glyph is compared on its own: the glyph's box at lumora-render's position must equal, pixel for
// pixel, a box of dvipng's picture near dvitype's pixel position of the character.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

const char* const kPkFonts[] = {"cmr10", "cmbx10", "cmti10", "cmmi10", "cmsy10", "cmex10", "cmmi7", "cmr7"};

// Black (1) or white (0) per pixel; outside the image counts as white.
struct Ink {
  QImage img;
  explicit Ink(const QString& path) : img(QImage(path).convertToFormat(QImage::Format_Grayscale8)) {}
  bool at(int x, int y) const {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    return img.constScanLine(y)[x] < 128;
  }
  std::vector<uint8_t> Box(const QRect& r) const {
    std::vector<uint8_t> b;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) b.push_back(at(x, y));
    return b;
  }
};

class Pixels : public ::testing::TestWithParam<double> {};

TEST_P(Pixels, EveryGlyphEqualsDvipngsGlyph) {
  const double dpi = GetParam();
  const int res = static_cast<int>(dpi);
  const TempDir tmp("pixels_" + std::to_string(res));
  const std::string& dir = tmp.path();
  const std::string dvi = FixtureDvi("pages");
  const std::string ini = WriteIni(dir, IniAt(dpi));
  std::string out, err;
  ASSERT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --trace --output " +
                           Quote(dir + "/lumora-%d.png") + " " + Quote(dvi),
                       &out, &err),
            0)
      << err;
  // dvipng monochrome (no subsampling), PK fonts only, the paper with the DVI origin at its corner.
  std::string dvipng_out;
  ASSERT_EQ(RunCommand(DvipngEnv() + " dvipng --freetype0 -Q 1 --strict -v -D " + std::to_string(res) +
                           " -O 0in,0in -T 8.5in,11in -o " + Quote(dir + "/dvipng-%d.png") + " " + Quote(dvi),
                       &dvipng_out, &err),
            0)
      << dvipng_out << err;
  // It read our PK files and no others.
  EXPECT_NE(dvipng_out.find(PkDir() + "/dpi" + std::to_string(res) + "/cmr10." + std::to_string(res) + "pk"),
            std::string::npos)
      << dvipng_out;

  std::map<std::string, PkGlyphs> fonts;
  for (const char* name : kPkFonts)
    fonts[name] = ReadPkGlyphs(PkDir() + "/dpi" + std::to_string(res) + "/" + name + ".pk");
  const Trace trace = ParseTrace(out);
  const DvitypeListing listing = ReadDvitype(dvi, dpi, fonts);
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(trace.chars.size(), listing.chars.size());

  for (int page : trace.pages) {
    SCOPED_TRACE("page " + std::to_string(page));
    const Ink lumora(QString::fromStdString(dir + "/lumora-" + std::to_string(page) + ".png"));
    const Ink dvipng(QString::fromStdString(dir + "/dvipng-" + std::to_string(page) + ".png"));
    ASSERT_EQ(lumora.img.size(), QSize(static_cast<int>(8.5 * dpi), 11 * res));
    ASSERT_EQ(dvipng.img.size(), lumora.img.size());

    // Each glyph's box at lumora-render's position and at dvitype's pixel position. Pixels of a box that
    // another glyph's box (or a rule) covers in either picture are left out of the comparison, as the
    // two programs place neighbours differently by design.
    struct Item {
      size_t index;
      QRect mine;    // in lumora-render's picture
      QRect theirs;  // in dvipng's, before the search
    };
    std::vector<Item> items;
    std::vector<QRect> rules;
    for (size_t i = 0; i < trace.chars.size(); ++i) {
      const TraceChar& t = trace.chars[i];
      if (t.page != page) continue;
      const DviChar& d = listing.chars[i];
      const PkGlyph& g = fonts.at(d.font).at(d.code);
      if (g.width == 0 || g.height == 0) continue;
      items.push_back({i, QRect(t.x - g.xoff, t.y - g.yoff, g.width, g.height),
                       QRect(d.hh - g.xoff, d.vv - g.yoff, g.width, g.height)});
    }
    for (const TraceRule& r : trace.rules)
      if (r.page == page) rules.push_back(QRect(r.x, r.y - r.h, r.w, r.h).adjusted(-2, -2, 2, 2));
    ASSERT_GT(items.size(), 50u);

    constexpr int kSearch = 2;  // how far dvipng's glyph may lie from dvitype's pixel position
    size_t compared = 0;
    int failures = 0;
    for (size_t k = 0; k < items.size(); ++k) {
      const Item& it = items[k];
      // The box's own pixels: covered by no other box in either picture.
      std::vector<uint8_t> own;
      size_t own_count = 0;
      for (int y = 0; y < it.mine.height(); ++y)
        for (int x = 0; x < it.mine.width(); ++x) {
          const QPoint pm = it.mine.topLeft() + QPoint(x, y), pt = it.theirs.topLeft() + QPoint(x, y);
          bool mine_only = true;
          for (size_t j = 0; j < items.size() && mine_only; ++j) {
            if (j == k) continue;
            mine_only = !items[j].mine.contains(pm) &&
                        !items[j].theirs.adjusted(-kSearch, -kSearch, kSearch, kSearch).contains(pt);
          }
          for (const QRect& r : rules) mine_only = mine_only && !r.contains(pm) && !r.contains(pt);
          own.push_back(mine_only);
          own_count += mine_only;
        }
      if (own_count * 2 < own.size()) continue;  // mostly shared with a neighbour: nothing to learn
      ++compared;
      const std::vector<uint8_t> mine = lumora.Box(it.mine);
      auto same_at = [&](QPoint at) {
        const std::vector<uint8_t> theirs = dvipng.Box(QRect(at, it.mine.size()));
        for (size_t p = 0; p < own.size(); ++p)
          if (own[p] && theirs[p] != mine[p]) return false;
        return true;
      };
      bool found = false;
      for (int r = 0; r <= kSearch && !found; ++r)
        for (int dy = -r; dy <= r && !found; ++dy)
          for (int dx = -r; dx <= r && !found; ++dx)
            if (std::max(std::abs(dx), std::abs(dy)) == r)
              found = same_at(it.theirs.topLeft() + QPoint(dx, dy));
      if (!found && ++failures <= 10) {
        const DviChar& d = listing.chars[it.index];
        ADD_FAILURE() << "glyph " << d.code << " of " << d.font << " at lumora-render (" << it.mine.x() << ','
                      << it.mine.y() << ") differs from dvipng's near (" << it.theirs.x() << ','
                      << it.theirs.y() << ")";
      }
    }
    EXPECT_EQ(failures, 0);
    // Running text leaves most of each glyph's box to the glyph.
    EXPECT_GT(compared, items.size() * 9 / 10) << compared << " of " << items.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, Pixels, ::testing::Values(300.0, 600.0));

}  // namespace
}  // namespace render::testing
