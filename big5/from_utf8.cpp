#include "big5/from_utf8.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace big5 {
namespace {

// One iconv descriptor for one call: a call may run on any thread, and opening two converters per file
// costs nothing beside the conversion.
class Encoder {
 public:
  explicit Encoder(const char* to) : cd_(iconv_open(to, "UTF-8")) {}
  ~Encoder() {
    if (ok()) iconv_close(cd_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts from `*in` onward, appending to `out`, until the input ends (true) or a character does not
  // convert (false, with `*in` at that character).
  bool Convert(const char** in, const char* end, std::string& out) {
    while (*in < end) {
      // Big5 never takes more bytes than UTF-8 for the same text, so one step usually does it all.
      const size_t used = out.size();
      out.resize(used + static_cast<size_t>(end - *in) + 16);
      char* inp = const_cast<char*>(*in);  // iconv's signature; it does not write the input
      size_t inleft = static_cast<size_t>(end - *in);
      char* outp = out.data() + used;
      size_t outleft = out.size() - used;
      const size_t r = iconv(cd_, &inp, &inleft, &outp, &outleft);
      *in = inp;
      out.resize(static_cast<size_t>(outp - out.data()));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF), with its code point; 0 when the bytes there are not UTF-8, `bad` then the length of
// the ill-formed part (at least 1).
size_t DecodeOne(const unsigned char* p, const unsigned char* end, char32_t& code, size_t& bad) {
  const unsigned char b0 = p[0];
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t i = 1; i < n; ++i) {
    const bool in_range = p + i < end && p[i] >= (i == 1 ? lo : 0x80) && p[i] <= (i == 1 ? hi : 0xBF);
    if (!in_range) {
      bad = i;
      return 0;
    }
    code = code << 6 | (p[i] & 0x3F);
  }
  return n;
}

// The offset of the first ill-formed byte, or npos when all of `text` is UTF-8; counts the multi-byte
// sequences on the way.
size_t FirstInvalid(std::string_view text, size_t& multibyte, size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  multibyte = 0;
  const auto* q = p;
  while (q < end) {
    if (*q < 0x80) {
      ++q;
      continue;
    }
    char32_t code;
    const size_t n = DecodeOne(q, end, code, bad);
    if (n == 0) return static_cast<size_t>(q - p);
    ++multibyte;
    q += n;
  }
  return std::string_view::npos;
}

// Line and column (1-based, columns in code points) of byte `offset`, counted from `start`.
void Locate(std::string_view text, size_t start, size_t offset, Utf8Error& error) {
  error.line = 1;
  size_t line_start = start;
  for (size_t i = start; i < offset; ++i) {
    if (text[i] == '\n') {
      ++error.line;
      line_start = i + 1;
    }
  }
  error.column = 1;
  for (size_t i = line_start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++error.column;
  }
}

}  // namespace

bool Utf8ToBig5(std::string_view utf8, std::string& big5, Utf8Error& error) {
  big5.clear();
  error = Utf8Error{};
  // A byte order mark, which some Windows editors put first, is not text.
  const size_t start = utf8.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const std::string_view text = utf8.substr(start);
  auto fail = [&](size_t at, size_t length, char32_t code, const char* reason) {
    Locate(utf8, start, start + at, error);
    error.character = std::string(text.substr(at, length));
    error.code = code;
    error.reason = reason;
    return false;
  };

  // The well-formed part is converted first, so that the error named is the first one in the text.
  size_t multibyte = 0, bad = 0;
  const size_t invalid = FirstInvalid(text, multibyte, bad);
  const std::string_view good = text.substr(0, invalid);
  std::string out;
  if (multibyte == 0) {  // ASCII: the same bytes in Big5
    out.assign(good);
  } else {
    Encoder cp950("CP950");
    Encoder plain("BIG5");
    Encoder* first = cp950.ok() ? &cp950 : &plain;
    if (!first->ok()) return fail(0, 0, 0, "no Big5 converter in iconv");
    out.reserve(good.size());
    const char* in = good.data();
    const char* const end = in + good.size();
    while (!first->Convert(&in, end, out)) {
      // `in` stands at a character that the first converter lacks: ask plain BIG5 for it alone.
      char32_t code = 0;
      const size_t n = DecodeOne(reinterpret_cast<const unsigned char*>(in),
                                 reinterpret_cast<const unsigned char*>(end), code, bad);
      const char* one = in;
      if (first == &plain || !plain.ok() || !plain.Convert(&one, in + n, out)) {
        return fail(static_cast<size_t>(in - text.data()), n, code, "not in Big5");
      }
      in += n;
    }
  }
  if (invalid != std::string_view::npos) return fail(invalid, bad, 0, "not UTF-8");
  big5.swap(out);
  return true;
}

bool LooksLikeUtf8(std::string_view bytes) {
  size_t multibyte = 0, bad = 0;
  return FirstInvalid(bytes, multibyte, bad) == std::string_view::npos && multibyte > 0;
}

}  // namespace big5
