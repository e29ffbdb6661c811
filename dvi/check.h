// The check that both programs run over a DVI file before they use it: from the trailer back to the
// postamble and its font definitions, then the preamble. Each program plugs in its own reader of one
// font definition and its own way of reporting a failure.
#pragma once

#include <cstdint>
#include <string>

#include "dvi/bytes.h"

namespace dvi {

// What the check leaves behind, in the order it reads it.
struct DviValues {
  int32_t fsize = 0;
  int32_t curloc = 0;  // after the check: the offset of the first page's bop
  uint8_t id = 0;
  int32_t postpostloc = 0;
  int32_t postloc = 0;
  int32_t prevloc = 0;
  int32_t num = 0, den = 0, mag = 0;
  int32_t maxhd = 0, maxwidth = 0;
  uint16_t stackdepth = 0;  // the format stores it unsigned: TeX allows pushes beyond 32767
  int16_t pagecount = 0;
};

class DviCheckClient {
 public:
  virtual ~DviCheckClient() = default;
  // Called with `curloc` on a fnt_def1..fnt_def4 byte; the whole definition is known to lie before
  // post_post. Must leave `curloc` just past the definition. Giving false ends the check at once; the
  // reader has then reported its own failure.
  virtual bool DefineFont(const ByteReader& file, int32_t& curloc) = 0;
  // Reports the failure of one test of the check.
  virtual void Fail(const std::string& message) = 0;
};

// Runs the check. Gives true when every test passed, false after the first failure has been reported.
bool CheckDvi(const ByteReader& file, DviValues& v, DviCheckClient& client);

}  // namespace dvi
