/*
 * Recovers a page's text by painting it into a PageBuilder, which is the device context and the
 * paint trace at once. Its Char and Text calls become glyphs, Add joins accents to letters, Emit
 * decides where spaces and lines begin, and Finish writes one UTF-8 string with each item's byte
 * offset. The searches fold that string and the needle alike and use the offsets to get from a
 * match back to items and their boxes. TextReader drives the engine page by page and keeps the TFM
 * metrics it has read for all pages.
 */
#include "viewer/engine/page_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include "big5/unicode.h"
#include "dvi/bytes.h"
#include "dvi/config_line.h"
#include "io/whole_file.h"
#include "viewer/engine/device_context.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"

namespace engine {

// A font's character dimensions and quad from its TFM file, as fix_words of its design size.
struct TextReader::Metrics {
  // While this is false the other fields mean nothing: a failed read can leave them partly filled.
  bool found = false;
  int bc = 0;
  std::vector<int32_t> width, height, depth;  // by code - bc; 0 without a character
  std::vector<bool> present;
  int32_t quad = 0;
};

namespace {

// A TFM gives its length as a 16-bit count of 4-byte words, so 262144 bytes is more than one can
// hold.
constexpr uint64_t kTfmLimit = uint64_t{4} << 16;

bool ReadMetrics(const std::string& path, TextReader::Metrics& m) {
  std::vector<uint8_t> data;
  if (path.empty() || !io::ReadWholeFile(path, data, nullptr, kTfmLimit)) return false;
  const dvi::ByteReader r(data);
  if (!r.has(0, 24)) return false;
  int64_t w[12];
  for (int i = 0; i < 12; ++i) w[i] = r.uint2(2 * i);
  const int64_t lf = w[0], lh = w[1], bc = w[2], ec = w[3], nw = w[4], nh = w[5], nd = w[6], ni = w[7],
                nl = w[8], nk = w[9], ne = w[10], np = w[11];
  // The file's length in words must equal the 6 words of counts, the header, one word per
  // character and the eight tables counted by w[4] to w[11]. Together with the size test below,
  // this keeps the table offsets inside the file.
  int64_t sum = 6 + lh + (ec - bc + 1);
  for (int i = 4; i < 12; ++i) sum += w[i];
  if (lf != sum || ec - bc + 1 < 0 || ec > 255 || !r.has(0, 4 * lf)) return false;
  // Byte offsets from here on. With lh 18, bc 0 and ec 127, the character words begin at 24 + 72 =
  // 96 and the widths at 96 + 512 = 608.
  const int64_t info = 24 + 4 * lh;
  const int64_t widths = info + 4 * (ec - bc + 1);
  const int64_t heights = widths + 4 * nw, depths = heights + 4 * nh;
  const int64_t params = depths + 4 * (nd + ni + nl + nk + ne);
  m.bc = static_cast<int>(bc);
  for (int64_t code = bc; code <= ec; ++code) {
    const int64_t at = info + 4 * (code - bc);
    // The second byte packs two indexes: 0x73 means height 7 and depth 3. Width index 0 marks a
    // code without a character.
    const int wi = r.byte(at), hi = r.byte(at + 1) >> 4, di = r.byte(at + 1) & 15;
    const bool present = wi != 0 && wi < nw && hi < nh && di < nd;
    m.present.push_back(present);
    m.width.push_back(present ? r.long4(widths + 4 * wi) : 0);
    m.height.push_back(present ? r.long4(heights + 4 * hi) : 0);
    m.depth.push_back(present ? r.long4(depths + 4 * di) : 0);
  }
  // The quad is the sixth parameter, five words in. With fewer parameters it stays 0 and Char uses
  // the at size instead.
  if (np >= 6) m.quad = r.long4(params + 4 * 5);
  m.found = !r.failed();
  return m.found;
}

// A fix_word of a font at `atsize` in DVI units.
int32_t Scaled(int32_t fix, int32_t atsize) {
  // A fix_word of 524288 is one half, so at size 655360 it gives 327680. The clamp is needed
  // because converting a double outside the range of int32_t is undefined.
  const double v = std::trunc(static_cast<double>(fix) * atsize / 1048576.0);
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// One character as it comes from the trace, before accents are joined to their letters.
struct Glyph {
  std::string text;
  // Nonzero makes the glyph an accent, which Add joins to a letter or holds back; FlushAccent
  // clears it to send the glyph on as ordinary text.
  char32_t mark = 0;
  TextBox box;
  int32_t h = 0, v = 0;
  double end_h = 0;  // where the character ends, in DVI units
  double quad = 0;   // DVI units
  bool chinese = false;
};

// The device context and the trace of one page: the trace says which character is drawn where, the
// drawing calls just before it give its ink and its face.
class PageBuilder : public DeviceContext, public PaintTrace {
 public:
  PageBuilder(const Engine& engine,
              const std::function<const TextReader::Metrics*(const std::string&)>& metrics)
      : engine_(engine), metrics_(metrics) {
    const dvi::DviValues& dv = engine.values();
    // Stays 0 when den is 0; the places that divide by it test for that first.
    px_per_unit_ = dv.den != 0 ? engine.dpi * 100.0 * dv.mag / 1000.0 / dv.den : 0;
  }

  void SetPixel(int, int) override {}
  void DrawBitmap(int x, int y, const GlyphBitmap& g) override {
    ink_ = TextBox{x, y, x + g.width, y + g.height};
  }
  void SelectPen(Rgb) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void SelectFont(const LogFont& font) override { selected_ = font; }
  // Copied at the moment of drawing, so that selecting another font before Text is called does not
  // change the face it measures.
  void TextOut(int, int, std::string_view) override { face_ = selected_; }
  TextMetrics GetTextMetrics() override {
    // The two parts add up to the height exactly, 16 giving 12 and 4, and Text splits its box the
    // same way.
    const int h = selected_.height > 0 ? selected_.height : 16;
    return {h, h * 4 / 5, h - h * 4 / 5};
  }

  void Page(int) override {}
  void Char(int32_t fontn, int code, int x, int y, int32_t h, int32_t v) override;
  void Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) override;
  void Rule(int, int, int, int, int32_t, int32_t) override {}
  void Special(std::string_view bytes, int x, int y, int32_t h, int32_t v) override {
    // A waiting accent goes out first, so that the item count stored with the special covers all
    // that was drawn before it.
    FlushAccent();
    page_.specials.push_back(PageSpecial{std::string(bytes), x, y, h, v, page_.items.size()});
  }

  PageText Finish();

 private:
  void Add(Glyph g);
  void Emit(Glyph g);
  void FlushAccent();
  int Px(double units) const {
    return static_cast<int>(std::clamp(std::floor(px_per_unit_ * units + 0.5), -32768.0, 32767.0));
  }

  // What a character needs of its font, looked up once a page for each font number.
  struct FontInfo {
    // Null when the DVI file defines no such font; Char then drops the character.
    const dvi::TexFont* font = nullptr;
    TextEncoding encoding = TextEncoding::kLatin1;
    const TextReader::Metrics* metrics = nullptr;
  };
  const FontInfo& Font(int32_t fontn);

  const Engine& engine_;
  // Only a reference is kept, so the function passed to the constructor must outlive the builder.
  // Read holds it in a named local for that reason.
  const std::function<const TextReader::Metrics*(const std::string&)>& metrics_;
  std::unordered_map<int32_t, FontInfo> fonts_;
  int32_t last_fontn_ = 0;
  // Points into fonts_, which is sound because an unordered_map does not move its elements when it
  // grows.
  const FontInfo* last_font_ = nullptr;
  double px_per_unit_ = 0;
  std::optional<TextBox> ink_;
  LogFont selected_, face_;
  std::optional<Glyph> accent_;  // an accent waiting for the letter after it
  // Emit has moved its text into the item by then; only its position, box, quad and flags still
  // count.
  std::optional<Glyph> last_;    // the item emitted last, as a glyph
  PageText page_;
};

// Whether an accent stands over (or under) a letter: its middle within the letter's width, and its
// baseline no further than a quad from the letter's.
bool Over(const Glyph& accent, const Glyph& letter) {
  // Boxes are in pixels and baselines in DVI units. A letter from 100 to 110 takes an accent whose
  // middle lies from 99 to 111.
  const double middle = (accent.box.left + accent.box.right) / 2.0;
  return middle >= letter.box.left - 1 && middle <= letter.box.right + 1 &&
         std::abs(static_cast<double>(accent.v) - letter.v) <= std::max(letter.quad, 1.0);
}

const PageBuilder::FontInfo& PageBuilder::Font(int32_t fontn) {
  if (last_font_ && last_fontn_ == fontn) return *last_font_;
  auto it = fonts_.find(fontn);
  if (it == fonts_.end()) {
    FontInfo info;
    info.font = dvi::FindFont(engine_.fonts(), fontn);
    if (info.font) {
      info.encoding = EncodingOfFont(info.font->name);
      info.metrics = metrics_(info.font->name);
    }
    // A number without a font is stored too, so it is not looked up again for each character.
    it = fonts_.emplace(fontn, info).first;
  }
  last_fontn_ = fontn;
  last_font_ = &it->second;
  return it->second;
}

void PageBuilder::Char(int32_t fontn, int code, int x, int /*y*/, int32_t h, int32_t v) {
  // The ink is taken and cleared even if the font turns out to be unknown; otherwise a character
  // that draws no bitmap would get the box of the one before.
  const std::optional<TextBox> ink = ink_;
  ink_.reset();
  const FontInfo& info = Font(fontn);
  const dvi::TexFont* font = info.font;
  if (!font) return;
  const TextEncoding encoding = info.encoding;
  Glyph g;
  g.text = CodeText(encoding, code);
  g.mark = AccentMark(encoding, code);
  g.h = h;
  g.v = v;
  const TextReader::Metrics* m = info.metrics;
  const int64_t i = static_cast<int64_t>(code) - (m ? m->bc : 0);
  if (m && m->found && i >= 0 && i < static_cast<int64_t>(m->present.size()) &&
      m->present[static_cast<size_t>(i)]) {
    const auto k = static_cast<size_t>(i);
    const int32_t wd = Scaled(m->width[k], font->atsize), ht = Scaled(m->height[k], font->atsize),
                  dp = Scaled(m->depth[k], font->atsize);
    // Kept in DVI units and unrounded, since Emit compares it with the next character's h to find
    // word spaces.
    g.end_h = static_cast<double>(h) + wd;
    g.box = TextBox{x, Px(static_cast<double>(v) - ht), std::max(x + 1, Px(g.end_h)),
                    Px(static_cast<double>(v) + dp)};
    // A flat character still gets one row of pixels, as the width above gets at least one column.
    if (g.box.bottom <= g.box.top) g.box.bottom = g.box.top + 1;
    g.quad = m->quad > 0 ? Scaled(m->quad, font->atsize) : font->atsize;
  } else {
    // No TFM file: the glyph's ink, or its advance in the record of a TrueType-drawn font.
    const double size = font->atsize;
    g.quad = size;
    int right = x + 1;
    const int64_t t = static_cast<int64_t>(code) - font->firstchar;
    if (font->truetype && t >= 0 && t < static_cast<int64_t>(font->widthindex.size()) &&
        font->widthindex[static_cast<size_t>(t)] < font->tfmwidths.size()) {
      const double wd = font->tfmwidths[font->widthindex[static_cast<size_t>(t)]] / 16.0 * font->tfmdesign *
                        font->atsize / font->designsize;
      right = std::max(right, Px(static_cast<double>(h) + wd));
    }
    // A guess from the at size: 0.7 of it above the baseline and 0.2 below, v growing downwards.
    g.box = TextBox{x, Px(v - 0.7 * size), right, Px(v + 0.2 * size)};
    // Ink sets the sides of the box but can only extend its top and bottom, so a full stop still
    // has about the height of a line.
    if (ink && ink->right > ink->left)
      g.box = TextBox{ink->left, ink->top, ink->right, ink->bottom}.United(
          TextBox{ink->left, g.box.top, ink->right, g.box.bottom});
    // The right edge goes back from pixels to DVI units, the unit in which Emit measures gaps.
    g.end_h = px_per_unit_ > 0 ? g.box.right / px_per_unit_ : h;
  }
  Add(std::move(g));
}

void PageBuilder::Text(std::string_view bytes, int x, int y, int32_t h, int32_t v) {
  Glyph g;
  if (bytes.size() == 2) {
    AppendUtf8(
        big5::Big5PairToUnicode(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1])),
        g.text);
  } else {
    // One byte: a character of a TrueType-drawn TeX font, which Char has reported.
    return;
  }
  const int height = face_.height > 0 ? face_.height : 16;
  // The face's width is half a Chinese character's: 10 gives a box 20 wide. Without a width the
  // character is taken as square.
  const int width = face_.width > 0 ? 2 * face_.width : height;
  g.box = TextBox{x, y - height * 4 / 5, x + width, y + height - height * 4 / 5};
  g.h = h;
  g.v = v;
  g.chinese = true;
  g.quad = px_per_unit_ > 0 ? width / px_per_unit_ : 0;
  g.end_h = static_cast<double>(h) + g.quad;
  Add(std::move(g));
}

// TeX draws an accent before its letter, so an accent is held in accent_ until the next glyph
// shows whether it stands over it. Any earlier accent still waiting is sent out first, which keeps
// the items in drawing order.
void PageBuilder::Add(Glyph g) {
  if (g.mark) {
    FlushAccent();
    // An accent drawn after its letter (a cedilla that plain TeX overlays) joins the letter before it.
    if (last_ && !last_->chinese && !last_->mark && Over(g, *last_) && !page_.items.empty()) {
      TextItem& item = page_.items.back();
      item.text = ComposeAccent(item.text, g.mark);
      item.box = item.box.United(g.box);
      // Keeps last_ in step with its item, so a second mark is tested against the enlarged box.
      // Its end_h stays the letter's, and so the spacing after it does not change.
      last_->box = item.box;
      return;
    }
    accent_ = std::move(g);
    return;
  }
  if (accent_) {
    // A Chinese character or one without text takes no accent. When joined, the glyph keeps the
    // letter's own h, and the gap before it is measured from the letter, not the accent.
    if (!g.chinese && !g.text.empty() && Over(*accent_, g)) {
      g.text = ComposeAccent(g.text, accent_->mark);
      g.box = g.box.United(accent_->box);
      accent_.reset();
    } else {
      FlushAccent();
    }
  }
  Emit(std::move(g));
}

void PageBuilder::FlushAccent() {
  if (!accent_) return;
  Glyph a = std::move(*accent_);
  accent_.reset();
  a.mark = 0;  // an accent on its own: its spacing form
  Emit(std::move(a));
}

void PageBuilder::Emit(Glyph g) {
  // Leaving before last_ changes means the gap to the next item is measured from the last
  // character that had text.
  if (g.text.empty()) return;
  TextItem item;
  item.text = std::move(g.text);
  item.box = g.box;
  item.h = g.h;
  item.v = g.v;
  item.chinese = g.chinese;
  if (last_) {
    const Glyph& p = *last_;
    const double quad = std::max(p.quad, 1.0);
    const double dv = std::abs(static_cast<double>(g.v) - p.v);
    // Sub- and superscripts stay in their line; a move back left past a quad starts another.
    if (dv >= 0.5 * std::max(quad, g.quad) || static_cast<double>(g.h) < p.h - quad) {
      item.line_before = true;
    } else {
      // Stretched glue between Chinese characters is not a word space until it passes half a quad.
      const double share = p.chinese && g.chinese ? 0.5 : kWordSpaceQuads;
      item.space_before = g.h - p.end_h > share * quad;
    }
  }
  page_.items.push_back(std::move(item));
  last_ = std::move(g);
}

// Empties page_, so it can be called once per builder. The accent must be flushed first or a page
// ending in one would lose it.
PageText PageBuilder::Finish() {
  FlushAccent();
  PageText out = std::move(page_);
  for (const TextItem& item : out.items) {
    if (item.line_before) {
      out.text += '\n';
    } else if (item.space_before) {
      out.text += ' ';
    }
    // Taken after the separator, so it is the first byte of the item itself: items "a" and "b"
    // with a space between get offsets 0 and 2.
    out.offsets.push_back(out.text.size());
    out.text += item.text;
  }
  return out;
}

// Decodes one UTF-8 sequence at `i`; a byte that begins none stands for itself.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The number of bytes that must follow the first: 0xE4 calls for 2. A sequence cut off by the
  // end of the text counts as malformed.
  const int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (n <= 0 || i + static_cast<size_t>(n) >= s.size()) {
    ++i;
    return b;
  }
  // Keeps the payload bits of the first byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
  // following bytes.
  char32_t c = b & (0x3Fu >> n);
  for (int k = 1; k <= n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((t & 0xC0) != 0x80) {
      // Moves on by a single byte, so the byte that broke the sequence is tried as a beginning
      // itself.
      ++i;
      return b;
    }
    c = (c << 6) | (t & 0x3Fu);
  }
  i += static_cast<size_t>(n) + 1;
  return c;
}

// Lower case for the alphabets with case: Latin (Basic, Latin-1, Extended-A), Greek and Cyrillic.
char32_t Fold(char32_t c) {
  // One code point gives exactly one, which lets FoldText keep its list of items parallel to the
  // folded text.
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Pairs of capital and small letter, the capital first, except where the block shifts by one.
    const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Here capitals are odd: 0x141 becomes 0x142, and 0x142 stays.
    if (odd_pairs) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The scripts written without spaces, whose lines TeX breaks between any two characters.
bool IsWide(char32_t c) {
  return (c >= 0x2E80 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFE30 && c < 0xFF70);
}

// The folded code points of a text, spaces run together; `item` gives each one's item (or -1 for a
// space) when `offsets` are given.
void FoldText(std::string_view text, std::u32string& out, std::vector<int>* item,
              const std::vector<size_t>* offsets) {
  size_t next_item = 0;
  int current = -1;
  bool space = false, only_line_ends = true;
  for (size_t i = 0; i < text.size();) {
    if (offsets) {
      // Moves to the last item that begins at or before byte i; this relies on the offsets
      // ascending.
      while (next_item < offsets->size() && (*offsets)[next_item] <= i)
        current = static_cast<int>(next_item++);
    }
    const char32_t c = NextCodePoint(text, i);
    if (IsSpace(c)) {
      only_line_ends = only_line_ends && c == '\n';
      // A space is only noted here and written when another character follows. Leading and
      // trailing spaces thus vanish, and a run of them becomes one.
      space = true;
      continue;
    }
    // A line end between two Chinese characters is no space: the text runs on.
    if (space && !out.empty() && !(only_line_ends && IsWide(out.back()) && IsWide(c))) {
      out.push_back(' ');
      if (item) item->push_back(-1);
    }
    space = false;
    only_line_ends = true;
    out.push_back(Fold(c));
    if (item) item->push_back(current);
  }
}

}  // namespace

TextBox TextBox::United(const TextBox& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

std::string PageText::TextIn(const TextBox& area) const {
  std::string out;
  std::optional<size_t> prev;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextBox& b = items[i].box;
    // An item belongs to the area if the middle of its box does, so one merely touched at the edge
    // is left out.
    if (!area.Contains((b.left + b.right) / 2, (b.top + b.bottom) / 2)) continue;
    if (prev) {
      // Looks at the items passed over as well: from item 3 to item 6 it checks 4, 5 and 6. A line
      // begun by a skipped item still breaks the line, and any skipped item gives at least a
      // space.
      bool line = false, space = *prev + 1 < i;
      for (size_t k = *prev + 1; k <= i; ++k) {
        line = line || items[k].line_before;
        space = space || items[k].space_before;
      }
      if (line) {
        out += '\n';
      } else if (space) {
        out += ' ';
      }
    }
    out += items[i].text;
    prev = i;
  }
  return out;
}

int PageText::ItemAt(int x, int y) const {
  int best = -1;
  double best_distance = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextBox& b = items[i].box;
    if (b.Contains(x, y)) return static_cast<int>(i);
    // The right and bottom edges lie outside the box: with right at 110, x = 110 is at distance 1.
    // A tie goes to the earlier item, and -1 is returned only for a page without items.
    const double dx = x < b.left ? b.left - x : x >= b.right ? x - b.right + 1 : 0;
    const double dy = y < b.top ? b.top - y : y >= b.bottom ? y - b.bottom + 1 : 0;
    const double d = dx * dx + dy * dy;
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  return best;
}

std::vector<TextHit> FindInPage(const PageText& page, int page_index, std::string_view needle) {
  std::vector<TextHit> hits;
  std::u32string want;
  FoldText(needle, want, nullptr, nullptr);
  // A needle of nothing but spaces folds to nothing and finds nothing.
  if (want.empty()) return hits;
  std::u32string have;
  std::vector<int> item;
  FoldText(page.text, have, &item, &page.offsets);
  const std::boyer_moore_horspool_searcher searcher(want.begin(), want.end());
  for (auto it = have.begin();;) {
    const auto found = std::search(it, have.end(), searcher);
    if (found == have.end()) break;
    const auto s = static_cast<size_t>(found - have.begin());
    const size_t e = s + want.size() - 1;
    TextHit hit;
    hit.page = page_index;
    // Folded text neither begins nor ends with a space, so the first and last characters of a
    // match have an item and never the -1 of a space.
    hit.first = static_cast<size_t>(item[s]);
    hit.last = static_cast<size_t>(item[e]);
    for (size_t k = hit.first; k <= hit.last; ++k) {
      const TextItem& t = page.items[k];
      // A hit that runs over a line end gets one box per line, each the union of whole items, even
      // where the match covers only part of one.
      if (hit.boxes.empty() || (k > hit.first && t.line_before)) {
        hit.boxes.push_back(t.box);
      } else {
        hit.boxes.back() = hit.boxes.back().United(t.box);
      }
    }
    hits.push_back(std::move(hit));
    // Goes on one character after the start of the hit, not after its end, so "aa" is found twice
    // in "aaa".
    it = found + 1;
  }
  return hits;
}

std::vector<TextHit> FindText(const std::vector<PageText>& pages, std::string_view needle) {
  std::vector<TextHit> hits;
  for (size_t p = 0; p < pages.size(); ++p) {
    // Pages are searched one at a time, so a phrase that runs over a page end is not found.
    std::vector<TextHit> on = FindInPage(pages[p], static_cast<int>(p), needle);
    hits.insert(hits.end(), std::make_move_iterator(on.begin()), std::make_move_iterator(on.end()));
  }
  return hits;
}

TextReader::TextReader(Engine& engine, FontFinder* finder) : engine_(engine), finder_(finder) {}

TextReader::~TextReader() = default;

const TextReader::Metrics* TextReader::MetricsOf(const std::string& font_name) {
  // Failures are kept too, so a missing TFM is looked for once per reader.
  auto it = metrics_.find(font_name);
  if (it != metrics_.end()) return it->second.get();
  auto m = std::make_unique<Metrics>();
  // The configured folder comes first, the finder second. The metrics are reset in between because
  // the failed read may have left entries that the second would append to.
  if (!ReadMetrics(dvi::JoinPath(engine_.settings().tfmdir, font_name + ".tfm"), *m) && finder_) {
    *m = Metrics{};
    ReadMetrics(finder_->FindTfm(font_name), *m);
  }
  return metrics_.emplace(font_name, std::move(m)).first->second.get();
}

std::optional<PageText> TextReader::Read(int n) {
  const std::function<const Metrics*(const std::string&)> metrics = [this](const std::string& name) {
    return MetricsOf(name);
  };
  PageBuilder builder(engine_, metrics);
  engine_.curpagen = n;
  // Leaves before the trace is set. The engine's current page has already changed to n and is not
  // put back.
  if (engine_.LoadPage(n) != 1) return std::nullopt;
  engine_.SetTrace(&builder);
  engine_.Paint(builder);
  // The builder is a local, so the engine must let go of it before this returns.
  engine_.SetTrace(nullptr);
  return builder.Finish();
}

std::vector<PageText> TextReader::ReadAll() {
  std::vector<PageText> pages;
  pages.reserve(static_cast<size_t>(std::max<int>(0, engine_.pagecount)));
  // A page that cannot be loaded leaves an empty entry, so that the index stays the page number
  // FindText reports.
  for (int n = 0; n < engine_.pagecount; ++n) pages.push_back(Read(n).value_or(PageText{}));
  return pages;
}

}  // namespace engine
