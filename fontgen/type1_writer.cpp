/*
 * Builds the clear PostScript text piece by piece, each call appending to the same string. The
 * order is fixed: writeheader once, then charbegin, the outline and charend for each character,
 * then writetrailer, which closes the dictionaries that the header leaves open. AssembleType1
 * depends on this text: on the eexec line, on /Subrs, and on braces after it holding only
 * charstrings.
 */
#include "fontgen/type1_writer.h"

#include <charconv>
#include <cstdio>

namespace fontgen {

namespace {

// The format must take the string first. One without %d still gets a number, which snprintf
// ignores. With %s%02d, subfont 7 is written 07.
void Format(std::string& out, const char* format, const std::string& text, int32_t number) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, text.c_str(), number);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  // A family name too long for the buffer: format again into a buffer of the right size.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, text.c_str(), number);
  big.pop_back();
  out += big;
}

// Prefix 51 and subfont 7 give 51007. The header calls this twice because the font and private
// dictionaries must carry the same ID.
void FormatUniqueID(std::string& out, int32_t uidprefix, int subfont) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "/UniqueID %d%03d def\n", uidprefix, subfont);
  out.append(buf, static_cast<size_t>(n));
}

// From "/FontMatrix" to "/FontBBox": every line of the header between the names and the unique ID.
constexpr const char* kHeaderMiddle =
    "/PaintType 0 def\n"
    "/FontType 1 def\n"
    "/FontMatrix [0.001 0 0 0.001 0 -0.2] readonly def\n"
    "/Encoding 256 array def\n"
    "1 1 256 {dup 10 lt {\n"
    "(cjk )}{dup 100 lt {\n"
    "(cjk  )}{(cjk   )} ifelse\n"
    "} ifelse dup 3 -1 roll 3 string cvs\n"
    "3 exch putinterval cvn} for\n"
    "Encoding astore pop\n"
    "/FontBBox [0 -200 1000 900] readonly def\n";

// AssembleType1 searches for the eexec line exactly as written here and encrypts what follows it.
// "currentdict end" leaves the font dictionary on the operand stack for the trailer's puts.
constexpr const char* kPrivateStart =
    "currentdict end\n"
    "currentfile eexec\n"
    "dup /Private 14 dict dup begin\n"
    "/-| { string currentfile exch readstring pop } executeonly def\n"
    "/|- { noaccess def } executeonly def\n"
    "/| { noaccess put } executeonly def\n"
    "/BlueValues [ ] |-\n"
    "/MinFeature{16 16} |-\n"
    "/StdHW [ 24 ] |-\n"
    "/StdVW [ 48 ] |-\n"
    "/ForceBold false def\n"
    "/password 5839 def\n";

// The standard OtherSubrs and Subrs 0 to 3 of the format, for flex and hint replacement.
constexpr const char* kSubrs =
    "/OtherSubrs \n"
    "[ {} {} {} \n"
    "{systemdict /internaldict known not\n"
    "{pop 3}\n"
    "{1183615869 systemdict /internaldict get exec\n"
    "dup /startlock known\n"
    "{/startlock get exec}\n"
    "{dup /strtlck known\n"
    "{/strtlck get exec}\n"
    "{pop 3}\n"
    "ifelse}\n"
    "ifelse}\n"
    "ifelse\n"
    "} executeonly\n"
    "]|-\n"
    "/Subrs 4 array\n"
    "dup 0 {\n"
    "3 0 callothersubr\n"
    "pop\n"
    "pop\n"
    "setcurrentpoint\n"
    "return\n"
    "} |\n"
    "dup 1 {\n"
    "0 1 callothersubr\n"
    "return\n"
    "} |\n"
    "dup 2 {\n"
    "0 2 callothersubr\n"
    "return\n"
    "} |\n"
    "dup 3 {\n"
    "return\n"
    "} |\n"
    "|-\n"
    "2 index /CharStrings 257 dict dup begin\n";

}  // namespace

void writeheader(std::string& out, int subfont, const std::string& fontname, int32_t uidprefix) {
  Format(out, "%%!FontType1-1.0: CJK%s 001.001\n", fontname, 0);
  // Appended without formatting, so %% stays two percent signs, unlike in the line above.
  out.append(
      "%%CreationDate: December 20, 1994\n"
      "%%VMusage: 030000 030000\n"
      "11 dict begin\n"
      "/FontInfo 8 dict dup begin\n"
      "/version (001.001) readonly def\n");
  Format(out, "/FullName (%s%02d) readonly def\n", fontname, subfont);
  Format(out, "/FamilyName (%s) readonly def\n", fontname, 0);
  out.append(
      "/Weight (Regular) readonly def\n"
      "/ItalicAngle 0 def\n"
      "/isFixedPitch true def\n"
      "/UnderlinePosition -215 def\n"
      "/UnderlineThickness 50 def\n"
      "end readonly def\n");
  Format(out, "/FontName /%s%02d def\n", fontname, subfont);
  out.append(kHeaderMiddle);
  FormatUniqueID(out, uidprefix, subfont);
  out.append(kPrivateStart);
  FormatUniqueID(out, uidprefix, subfont);
  out.append(kSubrs);
}

// The Encoding loop names cjk1 to cjk256, so n must lie in that range, and character n sits at
// code n - 1. hsbw sets side bearing 0 and width 1000 and puts the point at (0, 0), hence the
// reset of current.
void charbegin(std::string& out, int n, CurrentPoint& current) {
  char buf[16];
  out.append("/cjk");
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  out.append(" {\n0 1000 hsbw\n");
  current = CurrentPoint{};
}

void charend(std::string& out) { out.append("closepath\nendchar } |-\n"); }

// .notdef fills the last of the 257 CharStrings entries. The two ends close CharStrings and
// Private; the puts then store them in the font in that order.
void writetrailer(std::string& out) {
  out.append(
      "/.notdef { 0 250 hsbw endchar } |-\n"
      "end end readonly put noaccess put\n"
      "dup /FontName get exch definefont pop\n"
      "mark currentfile closefile\n");
}

}  // namespace fontgen
