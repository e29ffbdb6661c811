// A check client for tests: records each font definition and the failure message.
#pragma once

#include <string>
#include <vector>

#include "dvi/check.h"
#include "dvi/fontdef.h"

namespace dvi::testing {

class RecordingClient : public DviCheckClient {
 public:
  bool DefineFont(const ByteReader& file, int32_t& curloc) override {
    FontDef def;
    int64_t next = 0;
    if (!ReadFontDef(file, curloc, def, next)) {
      Fail("font definition error");
      return false;
    }
    fonts.push_back(def);
    curloc = static_cast<int32_t>(next);
    return true;
  }
  void Fail(const std::string& m) override { messages.push_back(m); }

  std::vector<FontDef> fonts;
  std::vector<std::string> messages;
};

// Runs the check and gives its one message, or "" when it passed.
inline std::string CheckMessage(const std::vector<uint8_t>& bytes, DviValues* values = nullptr,
                                RecordingClient* out = nullptr) {
  RecordingClient local;
  RecordingClient& client = out ? *out : local;
  DviValues v;
  ByteReader r(bytes);
  bool ok = CheckDvi(r, v, client);
  if (values) *values = v;
  if (ok) return client.messages.empty() ? "" : "passed with a message";
  return client.messages.size() == 1 ? client.messages[0] : "not exactly one message";
}

}  // namespace dvi::testing
