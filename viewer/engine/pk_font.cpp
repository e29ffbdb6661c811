#include "viewer/engine/pk_font.h"

#include <algorithm>
#include <cmath>

#include "dvi/bytes.h"
#include "viewer/engine/numbers.h"

namespace engine {
namespace {

constexpr uint8_t kPkPost = 245;
constexpr uint8_t kPkPre = 247;
constexpr uint8_t kPkId = 89;

// The preamble of one character packet, in any of its three forms.
struct Packet {
  int code = 0;        // the low byte of the character code
  int64_t raster = 0;  // offset of the raster
  int64_t end = 0;     // offset just past the packet
  int64_t tfm = 0, dx = 0, w = 0, h = 0, hoff = 0, voff = 0;
  int dyn_f = 0;
  bool turn_on = false;
};

// Reads the packet whose flag byte lies at `at`. Gives false when its preamble runs past the end of the
// file or its length is negative.
bool ReadPacket(dvi::ByteReader r, int64_t at, Packet& p) {
  r.clear_failure();
  const uint8_t flag = r.byte(at);
  p.dyn_f = flag >> 4;
  p.turn_on = (flag & 8) != 0;
  const int form = flag & 7;
  int64_t length = 0, after_code = 0;
  if (form < 4) {
    length = (flag & 3) * 256 + r.byte(at + 1);
    p.code = r.byte(at + 2);
    after_code = at + 3;
    p.tfm = r.uint3(after_code);
    p.dx = r.byte(after_code + 3);
    p.w = r.byte(after_code + 4);
    p.h = r.byte(after_code + 5);
    p.hoff = static_cast<int8_t>(r.byte(after_code + 6));
    p.voff = static_cast<int8_t>(r.byte(after_code + 7));
    p.raster = after_code + 8;
  } else if (form < 7) {
    length = (flag & 3) * 65536 + r.uint2(at + 1);
    p.code = r.byte(at + 3);
    after_code = at + 4;
    p.tfm = r.uint3(after_code);
    p.dx = r.uint2(after_code + 3);
    p.w = r.uint2(after_code + 5);
    p.h = r.uint2(after_code + 7);
    p.hoff = r.int2(after_code + 9);
    p.voff = r.int2(after_code + 11);
    p.raster = after_code + 13;
  } else {
    length = r.long4(at + 1);
    p.code = static_cast<int>(r.ulong(at + 5) & 0xFF);
    after_code = at + 9;
    p.tfm = r.long4(after_code);
    // dx is in 2^-16 pixels here; the escapement is taken in whole pixels.
    p.dx = r.long4(after_code + 4) / 65536;
    p.w = r.long4(after_code + 12);
    p.h = r.long4(after_code + 16);
    p.hoff = r.long4(after_code + 20);
    p.voff = r.long4(after_code + 24);
    p.raster = after_code + 28;
  }
  p.end = after_code + length;
  const bool ok = !r.failed() && length >= 0;
  r.clear_failure();
  return ok;
}

// Nybbles of a run-length raster, never past its end.
class Nybbles {
 public:
  Nybbles(const dvi::ByteReader& r, int64_t begin, int64_t end) : r_(r), pos_(begin * 2), end_(end * 2) {}
  // -1 once the raster is used up.
  int Get() {
    if (pos_ >= end_) return -1;
    const uint8_t b = r_.byte(pos_ / 2);
    const int n = (pos_ & 1) ? (b & 15) : (b >> 4);
    ++pos_;
    return n;
  }

 private:
  const dvi::ByteReader& r_;
  int64_t pos_, end_;
};

// One packed number of the run-length encoding; nybbles 14 and 15 before it set the repeat count of the
// row in progress. Gives false at the end of the raster or on a malformed number.
bool PackedNumber(Nybbles& n, int dyn_f, int64_t& repeat, int64_t& out, bool allow_repeat = true) {
  for (;;) {
    const int i = n.Get();
    if (i < 0) return false;
    if (i == 0) {
      int zeros = 1;
      int j;
      while ((j = n.Get()) == 0) ++zeros;
      if (j < 0 || zeros > 7) return false;  // more digits than any real raster needs
      int64_t v = j;
      for (int k = 0; k < zeros; ++k) {
        const int d = n.Get();
        if (d < 0) return false;
        v = v * 16 + d;
      }
      out = v - 15 + (13 - dyn_f) * 16 + dyn_f;
      return true;
    }
    if (i <= dyn_f) {
      out = i;
      return true;
    }
    if (i < 14) {
      const int d = n.Get();
      if (d < 0) return false;
      out = (i - dyn_f - 1) * 16 + d + dyn_f + 1;
      return true;
    }
    if (!allow_repeat) return false;
    if (i == 14) {
      if (!PackedNumber(n, dyn_f, repeat, repeat, false)) return false;
    } else {
      repeat = 1;
    }
  }
}

void DecodeBitmap(const dvi::ByteReader& r, const Packet& p, int64_t end, GlyphBitmap& g) {
  const int64_t bits = std::min<int64_t>(static_cast<int64_t>(g.width) * g.height, (end - p.raster) * 8);
  for (int64_t bit = 0; bit < bits; ++bit) {
    if (r.byte(p.raster + bit / 8) & (128 >> (bit % 8))) g.pixels[static_cast<size_t>(bit)] = 1;
  }
}

void DecodeRuns(const dvi::ByteReader& r, const Packet& p, int64_t end, GlyphBitmap& g) {
  const int64_t w = g.width, h = g.height;
  Nybbles nybbles(r, p.raster, end);
  std::vector<uint8_t> row(static_cast<size_t>(w), 0);
  int64_t rows_done = 0, col = 0, repeat = 0;
  uint8_t color = p.turn_on ? 1 : 0;
  while (rows_done < h) {
    int64_t count = 0;
    if (!PackedNumber(nybbles, p.dyn_f, repeat, count) || count < 0) break;
    while (count > 0 && rows_done < h) {
      const int64_t take = std::min(count, w - col);
      if (color) std::fill_n(row.begin() + col, take, uint8_t{1});
      col += take;
      count -= take;
      if (col == w) {
        // The finished row, then as many copies as the repeat count asks for.
        for (int64_t k = 0; k <= repeat && rows_done < h; ++k, ++rows_done) {
          std::copy(row.begin(), row.end(), g.pixels.begin() + rows_done * w);
        }
        repeat = 0;
        col = 0;
        std::fill(row.begin(), row.end(), uint8_t{0});
      }
    }
    color ^= 1;
  }
}

// Where the preamble's four words (design size, checksum, hppp, vppp) start, after its comment; -1 when
// the file does not start with a PK preamble.
int64_t PreambleWords(const dvi::ByteReader& r) {
  if (!r.has(0, 3) || r.byte(0) != kPkPre || r.byte(1) != kPkId) return -1;
  return 3 + r.byte(2);
}

// Integer division rounded down and up, for offsets of either sign.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

PkGlyph ShrinkGlyph(const PkGlyph& big, int shrink, double design_pixels) {
  PkGlyph g = big;
  if (shrink <= 1) return g;
  const int64_t k = shrink;
  g.dx = design_pixels > 0 ? Round<int32_t>(big.tfm / 1048576.0 * design_pixels / shrink)
                           : Round<int32_t>(static_cast<double>(big.dx) / shrink);
  // The reference point is the left edge of column hoff and the bottom edge of row voff. Blocks start
  // there, so the smaller glyph's reference pixel is the block right of it and above it: column
  // ceil(hoff / k), row floor(voff / k). `left` and `top` are the big pixels that pad the raster to
  // whole blocks.
  const int64_t hoff = CeilDiv(big.hoff, k), voff = FloorDiv(big.voff, k);
  const int64_t left = hoff * k - big.hoff, top = (voff + 1) * k - 1 - big.voff;
  g.hoff = static_cast<int32_t>(hoff);
  g.voff = static_cast<int32_t>(voff);
  g.bitmap = {};
  const GlyphBitmap& b = big.bitmap;
  if (b.width <= 0 || b.height <= 0) return g;
  const int64_t w = CeilDiv(left + b.width, k), h = CeilDiv(top + b.height, k);
  g.bitmap.width = static_cast<int>(w);
  g.bitmap.height = static_cast<int>(h);
  g.bitmap.pixels.assign(static_cast<size_t>(w * h), 0);
  // Black pixels of each block, counted row by row of the big raster.
  std::vector<int32_t> count(static_cast<size_t>(w * h), 0);
  for (int64_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.pixels.data() + y * b.width;
    int32_t* out = count.data() + (y + top) / k * w;
    for (int64_t x = 0; x < b.width; ++x) out[(x + left) / k] += row[x] != 0;
  }
  // A glyph with ink keeps some: a thin one (a dot, a hairline) keeps its densest blocks.
  const int32_t most = *std::max_element(count.begin(), count.end());
  const int64_t need = std::min<int64_t>((kShrinkDensityPercent * k * k + 99) / 100, std::max(most, 1));
  for (size_t i = 0; i < count.size(); ++i) g.bitmap.pixels[i] = count[i] >= need;
  return g;
}

PkFont::PkFont(std::vector<uint8_t> data, int shrink) : data_(std::move(data)), shrink_(std::max(shrink, 1)) {
  const dvi::ByteReader r(data_);
  const int64_t at = PreambleWords(r);
  if (shrink_ > 1 && at >= 0 && r.has(at, 16))
    design_pixels_ = r.long4(at) / 1048576.0 * (r.long4(at + 8) / 65536.0);
}

void PkFont::BuildIndex() {
  indexed_ = true;
  const dvi::ByteReader r(data_);
  int64_t pos = 0;
  while (pos < r.size()) {
    const uint8_t op = r.byte(pos);
    if (op >= 240 && op <= 243) {
      const int n = op - 239;
      const int64_t k = n == 4 ? static_cast<int64_t>(r.long4(pos + 1)) : r.unsigned_n(pos + 1, n);
      if (k < 0) return;
      pos += 1 + n + k;
    } else if (op == 244) {
      pos += 5;
    } else if (op == kPkPost || op > kPkPre) {
      return;
    } else if (op == 246) {
      pos += 1;
    } else if (op == kPkPre) {
      pos += 3 + r.byte(pos + 2) + 16;
    } else {
      Packet p;
      if (!ReadPacket(r, pos, p)) return;
      if (!index_[p.code].present) index_[p.code] = {true, pos};
      pos = p.end;
    }
  }
}

std::unique_ptr<PkGlyph> PkFont::Decode(int64_t flag_at) const {
  const dvi::ByteReader r(data_);
  Packet p;
  ReadPacket(r, flag_at, p);
  auto g = std::make_unique<PkGlyph>();
  g->dx = static_cast<int32_t>(p.dx);
  g->tfm = static_cast<int32_t>(p.tfm);
  g->hoff = static_cast<int32_t>(p.hoff);
  g->voff = static_cast<int32_t>(p.voff);
  g->dyn_f = p.dyn_f;
  // A raster is read only inside its packet and the file.
  const int64_t end = std::min(p.end, r.size());
  if (p.w <= 0 || p.h <= 0 || p.w > kMaxGlyphPixels || p.h > kMaxGlyphPixels || p.w * p.h > kMaxGlyphPixels ||
      end <= p.raster) {
    if (shrink_ > 1) *g = ShrinkGlyph(*g, shrink_, design_pixels_);
    return g;
  }
  g->bitmap.width = static_cast<int>(p.w);
  g->bitmap.height = static_cast<int>(p.h);
  g->bitmap.pixels.assign(static_cast<size_t>(p.w * p.h), 0);
  if (p.dyn_f == 14) {
    DecodeBitmap(r, p, end, g->bitmap);
  } else {
    DecodeRuns(r, p, end, g->bitmap);
  }
  if (shrink_ > 1) *g = ShrinkGlyph(*g, shrink_, design_pixels_);
  MakeSpans(g->bitmap);
  return g;
}

const PkGlyph* PkFont::Glyph(int code) {
  if (code < 0 || code > 255) return nullptr;
  if (!indexed_) BuildIndex();
  if (!index_[code].present) return nullptr;
  if (!decoded_[code]) {
    glyphs_[code] = Decode(index_[code].flag_at);
    decoded_[code] = true;
  }
  return glyphs_[code].get();
}

void PkFont::DecodeAll() {
  for (int code = 0; code < 256; ++code) Glyph(code);
}

void MakeSpans(GlyphBitmap& g) {
  g.spans.clear();
  if (g.width <= 0 || g.height <= 0 || g.pixels.size() < static_cast<size_t>(g.width) * g.height) return;
  for (int r = 0; r < g.height; ++r) {
    const uint8_t* row = g.pixels.data() + static_cast<size_t>(r) * g.width;
    int c = 0;
    while (c < g.width) {
      while (c < g.width && row[c] == 0) ++c;
      const int left = c;
      while (c < g.width && row[c] != 0) ++c;
      if (c > left) g.spans.push_back({r, left, c});
    }
  }
  g.spans.shrink_to_fit();
}

uint32_t PkChecksum(const std::vector<uint8_t>& data) {
  const dvi::ByteReader r(data);
  const int64_t at = PreambleWords(r);
  return at < 0 ? 0 : r.ulong(at + 4);
}

}  // namespace engine
