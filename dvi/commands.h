// One decoder for DVI commands. The viewer's renderer and the converter's rewriting pass both walk pages
// with it and differ only in what they do with each decoded command.
#pragma once

#include <cstdint>

#include "dvi/bytes.h"
#include "dvi/opcodes.h"

namespace dvi {

enum class Kind : uint8_t {
  SetChar,  // set_char_i and set1..set4: value = character code
  SetRule,  // a = height, b = width
  PutChar,  // put1..put4: value = character code
  PutRule,  // a = height, b = width
  Nop,
  Bop,  // payload = offset of c0; value = the back pointer p
  Eop,
  Push,
  Pop,
  Right,  // value = movement
  W,      // uses_register: w0; else value = new w
  X,
  Down,
  Y,
  Z,
  Fnt,     // fnt_num_i and fnt1..fnt4: value = font number
  Xxx,     // payload, payload_length = the special's bytes
  FntDef,  // value = font number; payload = offset of the checksum
  Pre,
  Post,
  PostPost,
  Undefined,  // 250..255
};

struct Command {
  uint8_t op = 0;
  Kind kind = Kind::Undefined;
  int64_t at = 0;      // offset of the opcode
  int64_t length = 0;  // bytes of the whole command, opcode included
  int32_t value = 0;
  bool uses_register = false;  // w0, x0, y0, z0
  int32_t a = 0, b = 0;        // rules
  int64_t payload = 0;         // offset of the variable part (special bytes, font definition body)
  int64_t payload_length = 0;
};

// Decodes the command at `at`. Gives false when the command does not fit in the buffer (its parameters
// or its variable part run past the end) or its length is negative; an undefined opcode decodes as
// Kind::Undefined of length 1 and gives true.
bool DecodeCommand(const ByteReader& file, int64_t at, Command& cmd);

}  // namespace dvi
