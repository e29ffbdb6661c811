#include "dvi/check.h"

#include <limits>

#include "dvi/commands.h"
#include "dvi/opcodes.h"

namespace dvi {

bool CheckDvi(const ByteReader& r, DviValues& v, DviCheckClient& client) {
  auto fail = [&](const char* message) {
    client.Fail(message);
    return false;
  };
  if (r.size() > std::numeric_limits<int32_t>::max()) return fail("file too large");
  v.fsize = static_cast<int32_t>(r.size());

  // 1-2. Trailing 223 bytes, then the identification byte. The scan stops at the start of the file, so
  // an empty file or one made only of 223 bytes has no identification byte.
  v.curloc = v.fsize - 1;
  while (v.curloc >= 0 && r.byte(v.curloc) == kTrailer) --v.curloc;
  if (v.curloc < 0 || r.byte(v.curloc) != kDviId) return fail("ID error");
  v.id = r.byte(v.curloc);

  // 3. post_post right before the pointer to post.
  v.curloc -= 4;
  if (v.curloc < 1 || r.byte(v.curloc - 1) != post_post) return fail("postpost error");
  v.postpostloc = v.curloc - 1;

  // 4. The pointer must lead to post, and the postamble's values must lie before post_post.
  const int32_t q = r.long4(v.curloc);
  if (!r.has(q, 1) || r.byte(q) != post || q > v.postpostloc - 29) return fail("post error");
  v.postloc = q;

  // 5. The postamble's values.
  const int64_t p = v.postloc + 1;
  v.prevloc = r.long4(p);
  v.num = r.long4(p + 4);
  v.den = r.long4(p + 8);
  v.mag = r.long4(p + 12);
  v.maxhd = r.long4(p + 16);
  v.maxwidth = r.long4(p + 20);
  v.stackdepth = r.uint2(p + 24);
  v.pagecount = r.int2(p + 26);
  v.curloc = v.postloc + 29;

  // 6. Font definitions and nops up to post_post.
  while (v.curloc < v.postpostloc) {
    const uint8_t op = r.byte(v.curloc);
    if (op == nop) {
      ++v.curloc;
    } else if (op >= fnt_def1 && op <= fnt_def4) {
      Command c;
      if (!DecodeCommand(r, v.curloc, c) || c.at + c.length > v.postpostloc) {
        return fail("font definition runs past post_post");
      }
      const int32_t before = v.curloc;
      if (!client.DefineFont(r, v.curloc)) return false;
      if (v.curloc <= before) return fail("post -- postpost error");  // a reader that did not advance
    } else {
      return fail("post -- postpost error");
    }
  }

  // 7. The preamble.
  v.curloc = 0;
  if (r.byte(0) != pre) return fail("pre error");
  if (!r.has(1, 1) || r.byte(1) != v.id) return fail("ID not match");
  if (!r.has(2, 4) || r.long4(2) != v.num) return fail("num not match");
  if (!r.has(6, 4) || r.long4(6) != v.den) return fail("den not match");
  if (!r.has(10, 4) || r.long4(10) != v.mag) return fail("mag not match");
  v.curloc = 15 + r.byte(14);
  return true;
}

}  // namespace dvi
