// The encodings of the TeX fonts the text reader knows, as tables of 128 codes, and the letters with
// accents that Unicode has precomposed.
#include <algorithm>
#include <iterator>

#include "dvi/fontdef.h"
#include "viewer/engine/page_text.h"

namespace engine {
namespace {

// OT1, the text encoding of Computer Modern's roman, bold, slanted and sans-serif faces. Code 32 is the
// stroke of \l and \L: an accent of its own (below), no text.
const char* const kOt1[128] = {
    "Γ", "Δ", "Θ", "Λ", "Ξ", "Π", "Σ", "Υ", "Φ", "Ψ", "Ω", "ff", "fi", "fl", "ffi", "ffl", "ı", "ȷ", "`",
    "´", "ˇ", "˘", "¯", "˚", "¸", "ß", "æ", "œ", "ø", "Æ", "Œ",  "Ø",  "",   "!",   "”",   "#", "$", "%",
    "&", "’", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1",  "2",  "3",  "4",   "5",   "6", "7", "8",
    "9", ":", ";", "¡", "=", "¿", "?", "@", "A", "B", "C", "D",  "E",  "F",  "G",   "H",   "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W",  "X",  "Y",  "Z",   "[",   "“", "]", "ˆ",
    "˙", "‘", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",  "k",  "l",  "m",   "n",   "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "–", "—", "˝",  "˜",  "¨",
};

// The typewriter faces: ASCII where OT1 has ligatures, dashes and quotes.
const char* const kOt1Typewriter[128] = {
    "Γ", "Δ", "Θ", "Λ", "Ξ", "Π", "Σ", "Υ", "Φ", "Ψ", "Ω", "↑", "↓", "'", "¡", "¿",  "ı",  "ȷ", "`",
    "´", "ˇ", "˘", "¯", "˚", "¸", "ß", "æ", "œ", "ø", "Æ", "Œ", "Ø", "␣", "!", "\"", "#",  "$", "%",
    "&", "’", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "‘", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "¨",
};

// cmmi: the letters of mathematics as plain letters, so that a search for x finds $x$.
const char* const kMathItalic[128] = {
    "Γ", "Δ", "Θ", "Λ", "Ξ", "Π", "Σ", "Υ", "Φ", "Ψ", "Ω", "α", "β", "γ", "δ", "ϵ", "ζ", "η", "θ",
    "ι", "κ", "λ", "μ", "ν", "ξ", "π", "ρ", "σ", "τ", "υ", "ϕ", "χ", "ψ", "ω", "ε", "ϑ", "ϖ", "ϱ",
    "ς", "φ", "↼", "↽", "⇀", "⇁", "",  "",  "▹", "◃", "0", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", ".", ",", "<", "/", ">", "⋆", "∂", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "♭", "♮", "♯", "⌣",
    "⌢", "ℓ", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "ı", "ȷ", "℘", "",  "",
};

// cmsy: operators, relations, arrows, calligraphic capitals (as plain ones).
const char* const kMathSymbols[128] = {
    "−", "·", "×", "∗", "÷", "⋄", "±", "∓", "⊕", "⊖", "⊗", "⊘", "⊙", "◯", "∘", "∙",  "≍", "≡", "⊆",
    "⊇", "≤", "≥", "⪯", "⪰", "∼", "≈", "⊂", "⊃", "≪", "≫", "≺", "≻", "←", "→", "↑",  "↓", "↔", "↗",
    "↘", "≃", "⇐", "⇒", "⇑", "⇓", "⇔", "↖", "↙", "∝", "′", "∞", "∈", "∋", "△", "▽",  "",  "",  "∀",
    "∃", "¬", "∅", "ℜ", "ℑ", "⊤", "⊥", "ℵ", "A", "B", "C", "D", "E", "F", "G", "H",  "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "∪",  "∩", "⊎", "∧",
    "∨", "⊢", "⊣", "⌊", "⌋", "⌈", "⌉", "{", "}", "⟨", "⟩", "|", "‖", "↕", "⇕", "\\", "≀", "√", "⨿",
    "∇", "∫", "⊔", "⊓", "⊑", "⊒", "§", "†", "‡", "¶", "♣", "♢", "♡", "♠",
};

// cmex: the large delimiters and operators by what they stand for; the pieces of extensible ones are
// no text.
const char* const kMathExtension[128] = {
    "(", ")", "[", "]", "⌊", "⌋", "⌈", "⌉",  "{", "}",  "⟨", "⟩", "|",  "‖", "/", "\\", "(", ")", "(",
    ")", "[", "]", "⌊", "⌋", "⌈", "⌉", "{",  "}", "⟨",  "⟩", "/", "\\", "(", ")", "[",  "]", "⌊", "⌋",
    "⌈", "⌉", "{", "}", "⟨", "⟩", "/", "\\", "/", "\\", "",  "",  "",   "",  "",  "",   "",  "",  "",
    "",  "",  "",  "",  "",  "",  "",  "",   "",  "",   "",  "⟨", "⟩",  "⨆", "⨆", "∮",  "∮", "⨀", "⨀",
    "⨁", "⨁", "⨂", "⨂", "∑", "∏", "∫", "⋃",  "⋂", "⨄",  "⋀", "⋁", "∑",  "∏", "∫", "⋃",  "⋂", "⨄", "⋀",
    "⋁", "∐", "∐", "ˆ", "ˆ", "ˆ", "˜", "˜",  "˜", "[",  "]", "⌊", "⌋",  "⌈", "⌉", "{",  "}", "√", "√",
    "√", "√", "√", "",  "",  "",  "",  "",   "",  "",   "",  "",  "",   "",
};

// AccentMark scans these rows in sequence, so their order is free, but a code may stand only once
// in a table: the first row found wins.
struct Accent {
  int code;
  char32_t mark;
};
// Code 0x20 and code 0x7D are accents here only. In the typewriter table the same codes are the
// visible space and the closing brace, so kTypewriterAccents leaves them out.
constexpr Accent kOt1Accents[] = {{0x12, 0x300}, {0x13, 0x301}, {0x14, 0x30C}, {0x15, 0x306}, {0x16, 0x304},
                                  {0x17, 0x30A}, {0x18, 0x327}, {0x20, 0x337}, {0x5E, 0x302}, {0x5F, 0x307},
                                  {0x7D, 0x30B}, {0x7E, 0x303}, {0x7F, 0x308}};
// In the typewriter faces ^ and ~ are ASCII too; where TeX puts one over a letter it is the accent.
constexpr Accent kTypewriterAccents[] = {{0x12, 0x300}, {0x13, 0x301}, {0x14, 0x30C}, {0x15, 0x306},
                                         {0x16, 0x304}, {0x17, 0x30A}, {0x18, 0x327}, {0x5E, 0x302},
                                         {0x7E, 0x303}, {0x7F, 0x308}};

struct Composed {
  // Upper and lower case have rows of their own. A dotless i or j is looked up under the plain
  // letter.
  char letter;
  // Compared for equality with what AccentMark returns, so a new accent there needs rows here
  // before it can give precomposed letters.
  char32_t mark;
  char32_t composed;
};
// Every precomposed Latin letter of Latin-1 to Latin Extended-B and Latin Extended Additional that is an
// ASCII letter and one of the accents above, in the order of letter and mark; then the slashed l.
constexpr Composed kComposed[] = {
    {'A', 0x300, 0x00C0}, {'A', 0x301, 0x00C1}, {'A', 0x302, 0x00C2}, {'A', 0x303, 0x00C3},
    {'A', 0x304, 0x0100}, {'A', 0x306, 0x0102}, {'A', 0x307, 0x0226}, {'A', 0x308, 0x00C4},
    {'A', 0x30A, 0x00C5}, {'A', 0x30C, 0x01CD}, {'B', 0x307, 0x1E02}, {'C', 0x301, 0x0106},
    {'C', 0x302, 0x0108}, {'C', 0x307, 0x010A}, {'C', 0x30C, 0x010C}, {'C', 0x327, 0x00C7},
    {'D', 0x307, 0x1E0A}, {'D', 0x30C, 0x010E}, {'D', 0x327, 0x1E10}, {'E', 0x300, 0x00C8},
    {'E', 0x301, 0x00C9}, {'E', 0x302, 0x00CA}, {'E', 0x303, 0x1EBC}, {'E', 0x304, 0x0112},
    {'E', 0x306, 0x0114}, {'E', 0x307, 0x0116}, {'E', 0x308, 0x00CB}, {'E', 0x30C, 0x011A},
    {'E', 0x327, 0x0228}, {'F', 0x307, 0x1E1E}, {'G', 0x301, 0x01F4}, {'G', 0x302, 0x011C},
    {'G', 0x304, 0x1E20}, {'G', 0x306, 0x011E}, {'G', 0x307, 0x0120}, {'G', 0x30C, 0x01E6},
    {'G', 0x327, 0x0122}, {'H', 0x302, 0x0124}, {'H', 0x307, 0x1E22}, {'H', 0x308, 0x1E26},
    {'H', 0x30C, 0x021E}, {'H', 0x327, 0x1E28}, {'I', 0x300, 0x00CC}, {'I', 0x301, 0x00CD},
    {'I', 0x302, 0x00CE}, {'I', 0x303, 0x0128}, {'I', 0x304, 0x012A}, {'I', 0x306, 0x012C},
    {'I', 0x307, 0x0130}, {'I', 0x308, 0x00CF}, {'I', 0x30C, 0x01CF}, {'J', 0x302, 0x0134},
    {'K', 0x301, 0x1E30}, {'K', 0x30C, 0x01E8}, {'K', 0x327, 0x0136}, {'L', 0x301, 0x0139},
    {'L', 0x30C, 0x013D}, {'L', 0x327, 0x013B}, {'M', 0x301, 0x1E3E}, {'M', 0x307, 0x1E40},
    {'N', 0x300, 0x01F8}, {'N', 0x301, 0x0143}, {'N', 0x303, 0x00D1}, {'N', 0x307, 0x1E44},
    {'N', 0x30C, 0x0147}, {'N', 0x327, 0x0145}, {'O', 0x300, 0x00D2}, {'O', 0x301, 0x00D3},
    {'O', 0x302, 0x00D4}, {'O', 0x303, 0x00D5}, {'O', 0x304, 0x014C}, {'O', 0x306, 0x014E},
    {'O', 0x307, 0x022E}, {'O', 0x308, 0x00D6}, {'O', 0x30B, 0x0150}, {'O', 0x30C, 0x01D1},
    {'P', 0x301, 0x1E54}, {'P', 0x307, 0x1E56}, {'R', 0x301, 0x0154}, {'R', 0x307, 0x1E58},
    {'R', 0x30C, 0x0158}, {'R', 0x327, 0x0156}, {'S', 0x301, 0x015A}, {'S', 0x302, 0x015C},
    {'S', 0x307, 0x1E60}, {'S', 0x30C, 0x0160}, {'S', 0x327, 0x015E}, {'T', 0x307, 0x1E6A},
    {'T', 0x30C, 0x0164}, {'T', 0x327, 0x0162}, {'U', 0x300, 0x00D9}, {'U', 0x301, 0x00DA},
    {'U', 0x302, 0x00DB}, {'U', 0x303, 0x0168}, {'U', 0x304, 0x016A}, {'U', 0x306, 0x016C},
    {'U', 0x308, 0x00DC}, {'U', 0x30A, 0x016E}, {'U', 0x30B, 0x0170}, {'U', 0x30C, 0x01D3},
    {'V', 0x303, 0x1E7C}, {'W', 0x300, 0x1E80}, {'W', 0x301, 0x1E82}, {'W', 0x302, 0x0174},
    {'W', 0x307, 0x1E86}, {'W', 0x308, 0x1E84}, {'X', 0x307, 0x1E8A}, {'X', 0x308, 0x1E8C},
    {'Y', 0x300, 0x1EF2}, {'Y', 0x301, 0x00DD}, {'Y', 0x302, 0x0176}, {'Y', 0x303, 0x1EF8},
    {'Y', 0x304, 0x0232}, {'Y', 0x307, 0x1E8E}, {'Y', 0x308, 0x0178}, {'Z', 0x301, 0x0179},
    {'Z', 0x302, 0x1E90}, {'Z', 0x307, 0x017B}, {'Z', 0x30C, 0x017D}, {'a', 0x300, 0x00E0},
    {'a', 0x301, 0x00E1}, {'a', 0x302, 0x00E2}, {'a', 0x303, 0x00E3}, {'a', 0x304, 0x0101},
    {'a', 0x306, 0x0103}, {'a', 0x307, 0x0227}, {'a', 0x308, 0x00E4}, {'a', 0x30A, 0x00E5},
    {'a', 0x30C, 0x01CE}, {'b', 0x307, 0x1E03}, {'c', 0x301, 0x0107}, {'c', 0x302, 0x0109},
    {'c', 0x307, 0x010B}, {'c', 0x30C, 0x010D}, {'c', 0x327, 0x00E7}, {'d', 0x307, 0x1E0B},
    {'d', 0x30C, 0x010F}, {'d', 0x327, 0x1E11}, {'e', 0x300, 0x00E8}, {'e', 0x301, 0x00E9},
    {'e', 0x302, 0x00EA}, {'e', 0x303, 0x1EBD}, {'e', 0x304, 0x0113}, {'e', 0x306, 0x0115},
    {'e', 0x307, 0x0117}, {'e', 0x308, 0x00EB}, {'e', 0x30C, 0x011B}, {'e', 0x327, 0x0229},
    {'f', 0x307, 0x1E1F}, {'g', 0x301, 0x01F5}, {'g', 0x302, 0x011D}, {'g', 0x304, 0x1E21},
    {'g', 0x306, 0x011F}, {'g', 0x307, 0x0121}, {'g', 0x30C, 0x01E7}, {'g', 0x327, 0x0123},
    {'h', 0x302, 0x0125}, {'h', 0x307, 0x1E23}, {'h', 0x308, 0x1E27}, {'h', 0x30C, 0x021F},
    {'h', 0x327, 0x1E29}, {'i', 0x300, 0x00EC}, {'i', 0x301, 0x00ED}, {'i', 0x302, 0x00EE},
    {'i', 0x303, 0x0129}, {'i', 0x304, 0x012B}, {'i', 0x306, 0x012D}, {'i', 0x308, 0x00EF},
    {'i', 0x30C, 0x01D0}, {'j', 0x302, 0x0135}, {'j', 0x30C, 0x01F0}, {'k', 0x301, 0x1E31},
    {'k', 0x30C, 0x01E9}, {'k', 0x327, 0x0137}, {'l', 0x301, 0x013A}, {'l', 0x30C, 0x013E},
    {'l', 0x327, 0x013C}, {'m', 0x301, 0x1E3F}, {'m', 0x307, 0x1E41}, {'n', 0x300, 0x01F9},
    {'n', 0x301, 0x0144}, {'n', 0x303, 0x00F1}, {'n', 0x307, 0x1E45}, {'n', 0x30C, 0x0148},
    {'n', 0x327, 0x0146}, {'o', 0x300, 0x00F2}, {'o', 0x301, 0x00F3}, {'o', 0x302, 0x00F4},
    {'o', 0x303, 0x00F5}, {'o', 0x304, 0x014D}, {'o', 0x306, 0x014F}, {'o', 0x307, 0x022F},
    {'o', 0x308, 0x00F6}, {'o', 0x30B, 0x0151}, {'o', 0x30C, 0x01D2}, {'p', 0x301, 0x1E55},
    {'p', 0x307, 0x1E57}, {'r', 0x301, 0x0155}, {'r', 0x307, 0x1E59}, {'r', 0x30C, 0x0159},
    {'r', 0x327, 0x0157}, {'s', 0x301, 0x015B}, {'s', 0x302, 0x015D}, {'s', 0x307, 0x1E61},
    {'s', 0x30C, 0x0161}, {'s', 0x327, 0x015F}, {'t', 0x307, 0x1E6B}, {'t', 0x308, 0x1E97},
    {'t', 0x30C, 0x0165}, {'t', 0x327, 0x0163}, {'u', 0x300, 0x00F9}, {'u', 0x301, 0x00FA},
    {'u', 0x302, 0x00FB}, {'u', 0x303, 0x0169}, {'u', 0x304, 0x016B}, {'u', 0x306, 0x016D},
    {'u', 0x308, 0x00FC}, {'u', 0x30A, 0x016F}, {'u', 0x30B, 0x0171}, {'u', 0x30C, 0x01D4},
    {'v', 0x303, 0x1E7D}, {'w', 0x300, 0x1E81}, {'w', 0x301, 0x1E83}, {'w', 0x302, 0x0175},
    {'w', 0x307, 0x1E87}, {'w', 0x308, 0x1E85}, {'w', 0x30A, 0x1E98}, {'x', 0x307, 0x1E8B},
    {'x', 0x308, 0x1E8D}, {'y', 0x300, 0x1EF3}, {'y', 0x301, 0x00FD}, {'y', 0x302, 0x0177},
    {'y', 0x303, 0x1EF9}, {'y', 0x304, 0x0233}, {'y', 0x307, 0x1E8F}, {'y', 0x308, 0x00FF},
    {'y', 0x30A, 0x1E99}, {'z', 0x301, 0x017A}, {'z', 0x302, 0x1E91}, {'z', 0x307, 0x017C},
    {'z', 0x30C, 0x017E},

    {'L', 0x337, 0x0141}, {'l', 0x337, 0x0142}};

}  // namespace

// The tests go from the special families to the general one. Typewriter, mathematics and italic
// names begin with "cm" too, so the catch-all for that beginning must stay last or it would take
// them all.
TextEncoding EncodingOfFont(std::string_view font_name) {
  const std::string prefix = dvi::FontPrefix(std::string(font_name));
  // Compares the whole prefix, by content and not by pointer. A family is therefore found only
  // under its exact name: "cmmib" needs its own entry beside "cmmi".
  auto is = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return prefix == n; });
  };
  // As plain OT1 these faces would read wrongly in program text: code 0x7B would give an en dash
  // instead of an opening brace, and code 0x3C an inverted exclamation mark instead of a less-than
  // sign.
  if (is({"cmtt", "cmsltt", "cmitt", "cmtcsc", "cmvtt"})) return TextEncoding::kOt1Typewriter;
  if (is({"cmmi", "cmmib"})) return TextEncoding::kMathItalic;
  // Code 0 shows why the symbols need their own table: it is a minus sign here and a capital gamma
  // in OT1.
  if (is({"cmsy", "cmbsy"})) return TextEncoding::kMathSymbols;
  if (is({"cmex"})) return TextEncoding::kMathExtension;
  // The italic faces have the pound sterling where the others have the dollar.
  if (is({"cmti", "cmbxti", "cmu", "cmfi"})) return TextEncoding::kOt1Italic;
  // Takes the remaining families, such as cmr or cmbx. The length test asks for at least one
  // character after "cm", so a bare "cm" goes on to Latin-1.
  if (prefix.size() > 2 && prefix.compare(0, 2, "cm") == 0) return TextEncoding::kOt1;
  return TextEncoding::kLatin1;
}

// The two early returns are what keeps the table lookups in bounds: past them the code lies in 0
// to 127 and the encoding has a table of 128 entries.
std::string CodeText(TextEncoding encoding, int code) {
  // A two-byte code or a negative one has no text in these encodings and gives the empty string.
  if (code < 0 || code > 255) return {};
  // Codes above 127 lie past the end of the tables, so they are read as Latin-1 in the TeX
  // encodings too: 0xE9 gives "é" whatever the font.
  if (encoding == TextEncoding::kLatin1 || code > 127) {
    // The control ranges 0 to 31 and 127 to 159 have no text. For an encoding with a table only
    // 128 to 159 can get here, because its lower codes skip this branch.
    if (code < 32 || (code >= 127 && code < 160)) return {};
    std::string s;
    // Latin-1 codes equal the first 256 Unicode code points, so the cast is the whole conversion.
    // Code 0xE9 becomes the bytes C3 A9.
    AppendUtf8(static_cast<char32_t>(code), s);
    return s;
  }
  // Each table entry becomes a std::string here, so none may be a null pointer. A table with fewer
  // than 128 initialisers would end in nulls; codes without text therefore hold "" explicitly.
  switch (encoding) {
    case TextEncoding::kOt1Italic:
      // The italic faces share the OT1 table and override this one code, where the table has the
      // dollar sign. A change to the OT1 table reaches them as well.
      if (code == 0x24) return "\u00a3";
      return kOt1[code];
    case TextEncoding::kOt1:
      return kOt1[code];
    case TextEncoding::kOt1Typewriter:
      return kOt1Typewriter[code];
    case TextEncoding::kMathItalic:
      return kMathItalic[code];
    case TextEncoding::kMathSymbols:
      return kMathSymbols[code];
    case TextEncoding::kMathExtension:
      return kMathExtension[code];
    // Latin-1 has returned above. The case is listed so that the switch names every encoding.
    case TextEncoding::kLatin1:
      break;
  }
  return {};
}

// Gives the mark only for the text encodings. In the mathematics fonts the same codes are ordinary
// symbols: 0x5E is the circumflex in OT1 but the logical and in cmsy.
char32_t AccentMark(TextEncoding encoding, int code) {
  // Both pointers stay null for an encoding without accents. They are then equal, the loop below
  // does not run, and the result is 0.
  const Accent* begin = nullptr;
  const Accent* end = nullptr;
  if (encoding == TextEncoding::kOt1 || encoding == TextEncoding::kOt1Italic) {
    begin = std::begin(kOt1Accents);
    end = std::end(kOt1Accents);
  } else if (encoding == TextEncoding::kOt1Typewriter) {
    begin = std::begin(kTypewriterAccents);
    end = std::end(kTypewriterAccents);
  }
  // For OT1, code 0x13 stops at the second row and gives 0x301. No row has the mark 0, so 0 can
  // stand for "no accent".
  for (const Accent* a = begin; a != end; ++a) {
    if (a->code == code) return a->mark;
  }
  return 0;
}

// Looks for a precomposed character first and falls back to a combining sequence. "e" with 0x301
// finds 0x00E9 and gives C3 A9, while the ligature "ffi" has no base letter, skips the table and
// keeps its three letters before the mark.
std::string ComposeAccent(std::string_view letter, char32_t mark) {
  // Stays 0 for anything but a single ASCII letter or a dotless i or j, and 0 means that the table
  // is not searched.
  char base = 0;
  // The size is tested before letter[0] is read, so an empty view is never indexed.
  if (letter.size() == 1 &&
      ((letter[0] >= 'a' && letter[0] <= 'z') || (letter[0] >= 'A' && letter[0] <= 'Z'))) {
    base = letter[0];
  } else if (letter == "\u0131") {
    // The dotless i takes two bytes in UTF-8 and so fails the one-byte test above. Under 'i' it
    // finds the same rows: with 0x301 it gives "í".
    base = 'i';
  } else if (letter == "\u0237") {
    // Only the circumflex 0x302 and the caron 0x30C have rows for this letter.
    base = 'j';
  }
  std::string out;
  if (base) {
    for (const Composed& c : kComposed) {
      if (c.letter == base && c.mark == mark) {
        AppendUtf8(c.composed, out);
        return out;
      }
    }
  }
  // The text starts from the letter as it was passed, not from `base`, so a dotless i without a
  // matching row stays dotless. In Unicode a combining mark follows its letter, hence this order.
  out = std::string(letter);
  // The stroke 0x337 has rows for L and l alone. With any other letter it is dropped, and "o"
  // stays "o". The mark must not be 0, which would be appended as a NUL byte.
  if (mark != 0x337) AppendUtf8(mark, out);
  return out;
}

// Adds to the end of `out` and keeps what is there. The value is not checked: it must be a Unicode
// scalar value, since a surrogate would be encoded like any other three-byte code.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Five bits go into the lead byte and six into the next. For 0xE9 they are 3 and 0x29, which
    // gives C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Four, six and six bits: 0x1E02 splits into 1, 0x38 and 2 and gives E1 B8 82.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bits and then three times six, for code points beyond the 16-bit plane: 0x20000 gives
    // F0 A0 80 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace engine
