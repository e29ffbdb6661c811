/*
 * Turns the clear text of a font into PFA or PFB with two layers of encryption: AssemblePrivate
 * first encodes and encrypts each braced charstring by itself, then AssembleType1 encrypts the
 * whole private part around them. The text up to and including the eexec line stays readable, and
 * the trailer follows unencrypted. The caller's output is appended to only once all parsing has
 * succeeded, so a false result leaves it as it was.
 */
#include "fontgen/type1_assembler.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace fontgen {

namespace {

constexpr std::string_view kEexecLine = "currentfile eexec\n";
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharstringKey = 4330;
constexpr int kLenIV = 4;  // the private dictionary sets no lenIV, so the format's default holds

// Escaped codes have a number space of their own: 1 alone is hstem, while 12 1 is vstem3.
struct Command {
  std::string_view name;
  uint8_t code;
  bool escaped;
};

// The charstring commands of the format; escaped ones are written after the byte 12.
constexpr std::array<Command, 25> kCommands = {{
    {"rlineto", 5, false},
    {"rrcurveto", 8, false},
    {"rmoveto", 21, false},
    {"closepath", 9, false},
    {"hsbw", 13, false},
    {"endchar", 14, false},
    {"hlineto", 6, false},
    {"vlineto", 7, false},
    {"hmoveto", 22, false},
    {"vmoveto", 4, false},
    {"vhcurveto", 30, false},
    {"hvcurveto", 31, false},
    {"hstem", 1, false},
    {"vstem", 3, false},
    {"callsubr", 10, false},
    {"return", 11, false},
    {"dotsection", 0, true},
    {"vstem3", 1, true},
    {"hstem3", 2, true},
    {"seac", 6, true},
    {"sbw", 7, true},
    {"div", 12, true},
    {"callothersubr", 16, true},
    {"pop", 17, true},
    {"setcurrentpoint", 33, true},
}};

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Small values take fewer bytes: one for -107..107, two up to 1131 either way, five beyond that.
// The first byte tells a reader which form follows: 1000 gives w = 892, so 892 / 256 + 247 = 250
// and then 124; -1000 gives 254 and 124.
void EncodeNumber(int32_t v, std::string& out) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    const int32_t w = v - 108;
    out.push_back(static_cast<char>(w / 256 + 247));
    out.push_back(static_cast<char>(w % 256));
  } else if (v >= -1131 && v <= -108) {
    const int32_t w = -v - 108;
    out.push_back(static_cast<char>(w / 256 + 251));
    out.push_back(static_cast<char>(w % 256));
  } else {
    const uint32_t u = static_cast<uint32_t>(v);
    out.push_back(static_cast<char>(255));
    out.push_back(static_cast<char>(u >> 24));
    out.push_back(static_cast<char>(u >> 16));
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u));
  }
}

// One charstring body (between its braces) to plain charstring bytes, lenIV zeros first.
bool EncodeCharstring(std::string_view body, std::string& bytes, std::string& error) {
  bytes.assign(kLenIV, '\0');
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && IsSpace(body[i])) ++i;
    if (i == body.size()) break;
    size_t end = i;
    while (end < body.size() && !IsSpace(body[end])) ++end;
    const std::string_view word = body.substr(i, end - i);
    i = end;
    int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // A word counts as a number only if it parses to its end. One too large for 32 bits falls
    // through to the command lookup and is refused there.
    if (ec == std::errc() && ptr == word.data() + word.size()) {
      EncodeNumber(value, bytes);
      continue;
    }
    const Command* found = nullptr;
    for (const Command& c : kCommands) {
      if (c.name == word) {
        found = &c;
        break;
      }
    }
    if (found == nullptr) {
      error = "Unknown charstring command " + std::string(word);
      return false;
    }
    if (found->escaped) bytes.push_back(12);
    bytes.push_back(static_cast<char>(found->code));
  }
  return true;
}

// The encryption of the format, in place: c = p ^ (r >> 8), r = (c + r) * 52845 + 22719.
void Encrypt(char* data, size_t size, uint16_t r) {
  for (size_t k = 0; k < size; ++k) {
    const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(data[k]) ^ (r >> 8));
    data[k] = static_cast<char>(c);
    // The key moves on by the encrypted byte, not the plain one, and keeps its low 16 bits. With
    // key 4330 a first zero byte becomes 4330 >> 8 = 16, and the next r is 48945.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
}

// The private part with every charstring in its binary form. Braces open a charstring once /Subrs has
// been seen; the OtherSubrs before it are PostScript procedures and stay as they are.
bool AssemblePrivate(std::string_view text, std::string& out, std::string& error) {
  // The slash keeps this from matching inside /OtherSubrs, which comes earlier.
  const size_t subrs = text.find("/Subrs");
  if (subrs == std::string_view::npos) {
    error = "No /Subrs in the private part";
    return false;
  }
  out.append(text.substr(0, subrs));
  std::string bytes;
  char digits[16];
  size_t at = subrs;
  while (true) {
    const size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    // The first closing brace ends the charstring, so a body cannot hold nested braces.
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      error = "A charstring's brace is left open";
      return false;
    }
    out.append(text.substr(at, open - at));
    if (!EncodeCharstring(text.substr(open + 1, close - open - 1), bytes, error)) return false;
    Encrypt(bytes.data(), bytes.size(), kCharstringKey);
    // The count includes the lenIV bytes: "0 1000 hsbw" makes 4 + 4 = 8 bytes and becomes "8 -| "
    // and the data. Exactly one space may follow -|, because its readstring takes the bytes right
    // after that delimiter.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, bytes.size()).ptr);
    out.append(" -| ");
    out.append(bytes);
    at = close + 1;
  }
  out.append(text.substr(at));
  return true;
}

void AppendHex(std::string_view data, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr size_t kPerLine = 32;  // 64 hexadecimal digits a line
  out.reserve(out.size() + data.size() * 2 + data.size() / kPerLine + 2);
  for (size_t k = 0; k < data.size(); ++k) {
    const auto b = static_cast<uint8_t>(data[k]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
    if (k % kPerLine == kPerLine - 1) out.push_back('\n');
  }
  // A full last line already has its line end: 64 bytes give two lines, 65 give three.
  if (data.size() % kPerLine != 0) out.push_back('\n');
}

// A PFB segment starts with 0x80, the type (1 text, 2 binary) and the length, low byte first, so
// 300 is written 44 1 0 0.
void AppendSegment(uint8_t type, std::string_view data, std::string& out) {
  const auto n = static_cast<uint32_t>(data.size());
  const char head[6] = {static_cast<char>(0x80),   static_cast<char>(type),    static_cast<char>(n),
                        static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
  out.append(head, sizeof head);
  out.append(data);
}

// A PostScript interpreter reads the zeros as numbers; cleartomark drops them together with the
// mark that writetrailer's text pushes before it closes the file.
std::string Trailer() {
  std::string zeros;
  for (int line = 0; line < 8; ++line) zeros += std::string(64, '0') + "\n";
  return zeros + "cleartomark\n";
}

}  // namespace

bool AssembleType1(std::string_view clear, FontFormat format, std::string& out, std::string& error) {
  if (format == FontFormat::kClearText) {
    out.append(clear);
    return true;
  }
  const size_t eexec = clear.find(kEexecLine);
  if (eexec == std::string_view::npos) {
    error = "No \"currentfile eexec\" line";
    return false;
  }
  const std::string_view head = clear.substr(0, eexec + kEexecLine.size());
  std::string priv(kLenIV, '\0');  // the eexec part starts with four bytes that decryption drops
  priv.reserve(clear.size());
  if (!AssemblePrivate(clear.substr(head.size()), priv, error)) return false;
  Encrypt(priv.data(), priv.size(), kEexecKey);
  if (format == FontFormat::kPfa) {
    out.append(head);
    AppendHex(priv, out);
    out.append(Trailer());
  } else {
    AppendSegment(1, head, out);
    AppendSegment(2, priv, out);
    AppendSegment(1, Trailer(), out);
    out.append("\x80\x03", 2);
  }
  return true;
}

}  // namespace fontgen
