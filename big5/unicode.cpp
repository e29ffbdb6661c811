/*
 * Converts Big5 strings to UTF-8 in two steps: iconv turns the bytes into big-endian UTF-32 code
 * points, which are then encoded by hand. Two process-wide converters, CP950 and plain BIG5, share
 * one mutex because an iconv descriptor carries state between calls. Face names go through the
 * same path only when they hold a high byte.
 */
#include "big5/unicode.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace big5 {
namespace {

// One converter per source encoding, opened once and used under `Lock`: lumora-render draws pages on
// several threads.
class Converter {
 public:
  // A failed open leaves -1 in cd_; Convert then returns false, which lets the other encoding be
  // tried.
  explicit Converter(const char* from) : cd_(iconv_open("UTF-32BE", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The code points of `bytes`, or false when any byte sequence does not convert.
  bool Convert(std::string_view bytes, std::u32string& out) {
    out.clear();
    if (!ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    std::string in(bytes);
    char* inp = in.data();
    size_t inleft = in.size();
    std::array<char, 256> buf;
    // The buffer holds 64 code points. E2BIG only means it is full: inp and inleft have advanced,
    // so the next round goes on from there. On any other error, out keeps what was converted so
    // far.
    while (inleft > 0) {
      char* outp = buf.data();
      size_t outleft = buf.size();
      size_t r = iconv(cd_, &inp, &inleft, &outp, &outleft);
      Append(buf.data(), outp, out);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    // A call without input makes iconv write out anything it still holds back.
    char* outp = buf.data();
    size_t outleft = buf.size();
    if (iconv(cd_, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) return false;
    Append(buf.data(), outp, out);
    return true;
  }

 private:
  static void Append(const char* begin, const char* end, std::u32string& out) {
    for (const char* p = begin; p + 4 <= end; p += 4) {
      auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
      out.push_back(static_cast<char32_t>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)));
    }
  }

  iconv_t cd_;
};

Converter& Cp950() {
  static Converter c("CP950");
  return c;
}

Converter& PlainBig5() {
  static Converter c("BIG5");
  return c;
}

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// The fallback is for the whole string: one sequence that CP950 refuses sends all the bytes
// through BIG5, and Convert first clears the partial result.
bool ToCodePoints(std::string_view bytes, std::u32string& out) {
  return Cp950().Convert(bytes, out) || PlainBig5().Convert(bytes, out);
}

// U+4E2D takes the three-byte branch and becomes E4 B8 AD.
void AppendUtf8(char32_t c, std::string& s) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool Big5ToUtf8(std::string_view bytes, std::string& utf8) {
  std::u32string cps;
  {
    // Held only while the shared descriptors are in use; the encoding below works on local data.
    // On failure utf8 is left untouched.
    const std::lock_guard<std::mutex> hold(Lock());
    if (!ToCodePoints(bytes, cps)) return false;
  }
  utf8.clear();
  for (char32_t c : cps) AppendUtf8(c, utf8);
  return true;
}

bool IsBig5Name(std::string_view name) {
  for (char c : name) {
    // Without the cast, a signed char such as 0xB7 would be negative and never reach 0x81.
    if (static_cast<unsigned char>(c) >= 0x81) return true;
  }
  return false;
}

std::string FaceNameToUtf8(std::string_view name) {
  std::string utf8;
  if (IsBig5Name(name) && Big5ToUtf8(name, utf8)) return utf8;
  return std::string(name);
}

}  // namespace big5
