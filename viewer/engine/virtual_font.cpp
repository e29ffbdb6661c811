/*
 * Splits a VF file into its local fonts and, by character code, the DVI bytes and width of each
 * packet. A single offset walks from the preamble over font definitions and packets; reaching post
 * is the one way to succeed. On failure vf may already hold what was read so far, so callers must
 * go by the result.
 */
#include "viewer/engine/virtual_font.h"

#include "dvi/bytes.h"
#include "dvi/opcodes.h"

namespace engine {
namespace {

constexpr uint8_t kVfId = 202;
constexpr uint8_t kLongChar = 242;

}  // namespace

bool ReadVf(const std::vector<uint8_t>& bytes, VfFile& vf, std::string& why) {
  vf = VfFile{};
  const dvi::ByteReader r(bytes);
  if (!r.has(0, 3) || r.byte(0) != dvi::pre || r.byte(1) != kVfId) {
    why = "not a VF file";
    return false;
  }
  // Byte 2 is the length of the comment that starts at byte 3; the checksum follows it.
  int64_t at = 3 + r.byte(2);
  vf.checksum = r.ulong(at);
  vf.designsize = r.long4(at + 4);
  at += 8;
  while (!r.failed() && r.has(at, 1)) {
    const uint8_t op = r.byte(at);
    if (op == dvi::post) return true;
    if (op >= dvi::fnt_def1 && op <= dvi::fnt_def1 + 3) {
      dvi::FontDef def;
      int64_t next = 0;
      if (!dvi::ReadFontDef(r, at, def, next)) break;
      vf.fonts.push_back(std::move(def));
      at = next;
      continue;
    }
    int64_t length = 0, code = 0, dvi_at = 0;
    int32_t tfm = 0;
    if (op < kLongChar) {
      length = op;
      code = r.byte(at + 1);
      tfm = static_cast<int32_t>(r.uint3(at + 2));
      dvi_at = at + 5;
    } else if (op == kLongChar) {
      length = r.long4(at + 1);
      code = r.ulong(at + 5);
      tfm = r.long4(at + 9);
      dvi_at = at + 13;
    } else {
      why = "bad command " + std::to_string(op);
      return false;
    }
    if (r.failed() || length < 0 || !r.has(dvi_at, length)) break;
    // The first packet of a code wins; a code above 255 is stepped over.
    if (code >= 0 && code < 256 && !vf.packets[static_cast<size_t>(code)].present) {
      VfPacket& p = vf.packets[static_cast<size_t>(code)];
      p.present = true;
      p.tfm = tfm;
      p.dvi.assign(bytes.begin() + dvi_at, bytes.begin() + dvi_at + length);
    }
    at = dvi_at + length;
  }
  why = "cut short";
  return false;
}

}  // namespace engine
