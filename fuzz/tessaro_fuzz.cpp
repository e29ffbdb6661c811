// Tessaro's check and rewriting pass on any bytes, in memory. A pass that completes must have written a
// target that passes the same check and back-pointer walk as a source, and whose pages are DVI commands
// one after another up to its postamble, none of them an undefined opcode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "converter/change.h"
#include "converter/config.h"
#include "converter/source.h"
#include "dvi/commands.h"
#include "dvi/pages.h"

namespace {

class NullClient : public dvi::DviCheckClient {
 public:
  bool DefineFont(const dvi::ByteReader& file, int32_t& curloc) override {
    dvi::Command c;
    if (!dvi::DecodeCommand(file, curloc, c)) return false;
    curloc += static_cast<int32_t>(c.length);
    return true;
  }
  void Fail(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const converter::TessaroConfig config = converter::ReadTessaroConfig(
      "ecmap cmr song 655360\necmap cmbx hei 720000\ndefaultchinese kai 786432\n");
  const dvi::ByteReader file(std::span<const uint8_t>(data, size));
  converter::SourceDvi source;
  std::ostringstream messages;
  if (!converter::open(file, source, messages)) return 0;

  std::vector<uint8_t> target;
  std::string error;
  const bool ok = converter::change(
      file, source, config, [](const std::string& name) { return static_cast<uint32_t>(name.size()); },
      [&](std::span<const uint8_t> b) {
        target.insert(target.end(), b.begin(), b.end());
        return true;
      },
      error);
  if (!ok) return 0;

  const dvi::ByteReader out(target);
  dvi::DviValues v;
  NullClient client;
  if (!dvi::CheckDvi(out, v, client) || !dvi::WalkBackPointers(out, v, error) || target.size() % 4 != 0) {
    std::abort();
  }
  int64_t at = 0;
  while (at < v.postloc) {
    dvi::Command c;
    if (!dvi::DecodeCommand(out, at, c) || c.kind == dvi::Kind::Undefined || c.kind == dvi::Kind::Post ||
        c.kind == dvi::Kind::PostPost) {
      std::abort();
    }
    at += c.length;
  }
  if (at != v.postloc) std::abort();
  return 0;
}
