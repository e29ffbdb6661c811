/*
 * Decodes one DVI command into a Command, keeping no state between calls. The opcode picks a fixed
 * parameter length from a table, a first bounds check covers those bytes, and a chain of opcode
 * ranges fills in the operands. Specials, font definitions and the preamble then extend the length
 * by their variable part, which the last bounds check covers.
 */
#include "dvi/commands.h"

namespace dvi {
namespace {

// Unsigned for widths 1 to 3 and signed for 4, as the format has it for set, put, fnt, xxx and fnt_def.
int32_t CodeNumber(const ByteReader& r, int64_t at, int width) {
  return width == 4 ? r.long4(at) : static_cast<int32_t>(r.unsigned_n(at, width));
}

}  // namespace

bool DecodeCommand(const ByteReader& r, int64_t at, Command& c) {
  c = Command{};
  c.at = at;
  if (!r.has(at, 1)) return false;
  const uint8_t op = r.byte(at);
  c.op = op;
  const int64_t p = at + 1;
  c.length = 1 + kParamLength[op];
  if (!r.has(at, c.length)) return false;

  if (op <= set_char_127) {
    c.kind = Kind::SetChar;
    c.value = op;
  } else if (op <= set4) {
    c.kind = Kind::SetChar;
    c.value = CodeNumber(r, p, FamilyWidth(op, set1));
  } else if (op == set_rule || op == put_rule) {
    // set_rule (132) lies between set4 and put1, so it has to be caught before the `op <= put4`
    // test below.
    c.kind = op == set_rule ? Kind::SetRule : Kind::PutRule;
    c.a = r.long4(p);
    c.b = r.long4(p + 4);
  } else if (op <= put4) {
    c.kind = Kind::PutChar;
    c.value = CodeNumber(r, p, FamilyWidth(op, put1));
  } else if (op == nop) {
    c.kind = Kind::Nop;
  } else if (op == bop) {
    c.kind = Kind::Bop;
    c.payload = p;
    c.value = r.long4(p + 40);
  } else if (op == eop) {
    c.kind = Kind::Eop;
  } else if (op == push) {
    c.kind = Kind::Push;
  } else if (op == pop) {
    c.kind = Kind::Pop;
  } else if (op <= right4) {
    c.kind = Kind::Right;
    c.value = r.signed_n(p, FamilyWidth(op, right1));
  } else if (op <= z4) {
    // w, x, y and z share one layout: the 0 form, then four signed widths.
    static constexpr struct {
      uint8_t zero;
      Kind kind;
    } kFamilies[] = {{w0, Kind::W}, {x0, Kind::X}, {y0, Kind::Y}, {z0, Kind::Z}};
    // The down opcodes, 157 to 160, sit between x4 and y0 and have no register form, so they are
    // split off from the four families first.
    if (op <= down4 && op >= down1) {
      c.kind = Kind::Down;
      c.value = r.signed_n(p, FamilyWidth(op, down1));
    } else {
      for (const auto& f : kFamilies) {
        if (op >= f.zero && op <= f.zero + 4) {
          c.kind = f.kind;
          c.uses_register = op == f.zero;
          if (!c.uses_register) c.value = r.signed_n(p, op - f.zero);
        }
      }
    }
  } else if (op <= fnt_num_63) {
    c.kind = Kind::Fnt;
    c.value = op - fnt_num_0;
  } else if (op <= fnt4) {
    c.kind = Kind::Fnt;
    c.value = CodeNumber(r, p, FamilyWidth(op, fnt1));
  } else if (op <= xxx4) {
    c.kind = Kind::Xxx;
    const int width = FamilyWidth(op, xxx1);
    const int64_t k = width == 4 ? static_cast<int64_t>(r.long4(p)) : r.unsigned_n(p, width);
    // Only the four-byte length is read as signed, so only xxx4 can be negative here.
    if (k < 0) return false;
    c.payload = p + width;
    c.payload_length = k;
    c.length += k;
  } else if (op <= fnt_def4) {
    c.kind = Kind::FntDef;
    const int width = FamilyWidth(op, fnt_def1);
    c.value = CodeNumber(r, p, width);
    c.payload = p + width;
    // The two name lengths end the fixed part, which is already checked. An empty area and the
    // name cmr10 give 14 + 0 + 5 = 19, so a fnt_def1 is 1 + 1 + 19 = 21 bytes long.
    c.payload_length = 14 + r.byte(c.payload + 12) + r.byte(c.payload + 13);
    c.length = 1 + width + c.payload_length;
  } else if (op == pre) {
    c.kind = Kind::Pre;
    c.payload = p + 14;
    c.payload_length = r.byte(p + 13);
    c.length += c.payload_length;
  } else if (op == post) {
    c.kind = Kind::Post;
  } else if (op == post_post) {
    c.kind = Kind::PostPost;
  } else {
    c.kind = Kind::Undefined;
  }
  return r.has(at, c.length);
}

}  // namespace dvi
