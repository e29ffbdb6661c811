/*
 * Writes PK fonts byte by byte and reads the short-form glyphs of existing ones back into the same
 * raw structure. A glyph read from a real font, or one whose raster the run-length encoder made,
 * can thus be altered, wrapped in a packet of a chosen form and joined with others into a file.
 * Values are not checked against their field widths, so the caller picks a form that fits.
 */
#include "pk_builder.h"

#include <utility>

namespace engine::test {
namespace {

// Big-endian, keeping the low bytes only; a negative value comes out in two's complement.
void Put(std::vector<uint8_t>& out, int64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 255));
}

uint64_t Get(const std::vector<uint8_t>& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

}  // namespace

std::vector<uint8_t> PkPacket(const RawGlyph& g, PkForm form) {
  std::vector<uint8_t> out;
  const int64_t r = static_cast<int64_t>(g.raster.size());
  const int flag = (g.dyn_f << 4) | (g.turn_on ? 8 : 0);
  if (form == PkForm::Short) {
    // The length counts the bytes after the code: 3 of TFM width, 5 of metrics, then the raster.
    // Its upper two bits go into the flag: 300 raster bytes give 308, so 1 in the flag and 52
    // here.
    const int64_t pl = 8 + r;
    out.push_back(static_cast<uint8_t>(flag | ((pl >> 8) & 3)));
    Put(out, pl, 1);
    Put(out, g.code, 1);
    Put(out, 0, 3);
    Put(out, g.dx, 1);
    Put(out, g.w, 1);
    Put(out, g.h, 1);
    Put(out, g.hoff, 1);
    Put(out, g.voff, 1);
  } else if (form == PkForm::ExtendedShort) {
    const int64_t pl = 13 + r;
    out.push_back(static_cast<uint8_t>(flag | 4 | ((pl >> 16) & 3)));
    Put(out, pl, 2);
    Put(out, g.code, 1);
    Put(out, 0, 3);
    Put(out, g.dx, 2);
    Put(out, g.w, 2);
    Put(out, g.h, 2);
    Put(out, g.hoff, 2);
    Put(out, g.voff, 2);
  } else {
    out.push_back(static_cast<uint8_t>(flag | 7));
    // Seven four-byte fields precede the raster, hence 28.
    Put(out, 28 + r, 4);
    Put(out, g.code, 4);
    Put(out, 0, 4);
    // This form holds dx in 2^-16 pixels, the shorter ones in whole pixels.
    Put(out, g.dx * 65536, 4);
    Put(out, 0, 4);
    Put(out, g.w, 4);
    Put(out, g.h, 4);
    Put(out, g.hoff, 4);
    Put(out, g.voff, 4);
  }
  out.insert(out.end(), g.raster.begin(), g.raster.end());
  return out;
}

std::vector<uint8_t> PkFile(const std::vector<std::vector<uint8_t>>& packets, uint32_t checksum, bool post) {
  std::vector<uint8_t> out{247, 89, 0};
  Put(out, 10 << 20, 4);
  Put(out, checksum, 4);
  Put(out, 272046, 4);
  Put(out, 272046, 4);
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  if (post) out.push_back(245);
  return out;
}

std::vector<RawGlyph> ShortGlyphs(const std::vector<uint8_t>& pk) {
  std::vector<RawGlyph> glyphs;
  // Skips the three opening bytes, the comment and four four-byte preamble fields.
  size_t pos = 3 + pk.at(2) + 16;
  while (pos < pk.size()) {
    const uint8_t op = pk[pos];
    if (op >= 240 && op <= 243) {
      const int n = op - 239;
      pos += 1 + n + Get(pk, pos + 1, n);
    } else if (op == 244) {
      pos += 5;
    } else if (op == 246) {
      ++pos;
    } else if (op >= 240) {
      break;
    } else if ((op & 7) < 4) {
      RawGlyph g;
      g.dyn_f = op >> 4;
      g.turn_on = (op & 8) != 0;
      const size_t pl = (op & 3) * 256 + pk[pos + 1];
      g.code = pk[pos + 2];
      g.dx = pk[pos + 6];
      g.w = pk[pos + 7];
      g.h = pk[pos + 8];
      g.hoff = static_cast<int8_t>(pk[pos + 9]);
      g.voff = static_cast<int8_t>(pk[pos + 10]);
      // The length counts from byte 3 and the raster starts at byte 11, so it has pl - 8 bytes.
      g.raster.assign(pk.begin() + static_cast<long>(pos + 11), pk.begin() + static_cast<long>(pos + 3 + pl));
      glyphs.push_back(std::move(g));
      pos += 3 + pl;
    } else {
      break;  // the fixture fonts use the short form only
    }
  }
  return glyphs;
}

std::vector<uint8_t> RunLengthRaster(int dyn_f, const std::vector<int64_t>& runs,
                                     const std::vector<std::pair<size_t, int64_t>>& repeats) {
  std::vector<int> nyb;
  auto packed = [&](int64_t n) {
    // The largest run that fits two nybbles; with dyn_f 8 it is 88, written 13, 15. First nybbles
    // thus stay below 14 and 15, which mark repeats.
    const int64_t two = (13 - dyn_f) * 16 + dyn_f;
    if (n <= dyn_f) {
      nyb.push_back(static_cast<int>(n));
    } else if (n <= two) {
      const int64_t m = n - dyn_f - 1;
      nyb.push_back(static_cast<int>(m / 16 + dyn_f + 1));
      nyb.push_back(static_cast<int>(m % 16));
    } else {
      // The leading zeros number one less than the hex digits. With dyn_f 8, 1500 becomes 1427,
      // hex 593, written 0 0 5 9 3. Runs must be at least 1, since a zero nybble opens this form.
      int64_t m = n - two + 15;
      std::vector<int> digits;
      for (; m > 0; m /= 16) digits.insert(digits.begin(), static_cast<int>(m % 16));
      for (size_t i = 1; i < digits.size(); ++i) nyb.push_back(0);
      nyb.insert(nyb.end(), digits.begin(), digits.end());
    }
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    for (const auto& [at, count] : repeats) {
      if (at == i) {
        if (count == 1) {
          nyb.push_back(15);
        } else {
          nyb.push_back(14);
          packed(count);
        }
      }
    }
    packed(runs[i]);
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < nyb.size(); i += 2) {
    // An odd last nybble is paired with a zero to fill its byte.
    const int lo = i + 1 < nyb.size() ? nyb[i + 1] : 0;
    out.push_back(static_cast<uint8_t>((nyb[i] << 4) | lo));
  }
  return out;
}

}  // namespace engine::test
