// Tessaro's two walks over the pages on the same bytes: the fast loop with the general walk, and the
// general walk alone (every command through dvi::DecodeCommand). They must agree on success, on the
// reason of a failure, on the checksums asked for, and byte for byte on the target; and so must the
// conversion on threads, one page to a range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "converter/change.h"
#include "converter/config.h"
#include "converter/source.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> target;
  std::vector<std::string> asked;
};

Outcome Walk(const dvi::ByteReader& file, const converter::SourceDvi& source,
             const converter::TessaroConfig& config, converter::Walk walk, unsigned jobs = 1,
             int64_t range_bytes = 0) {
  Outcome o;
  o.ok = converter::change(
      file, source, config,
      [&](const std::string& name) {
        o.asked.push_back(name);
        return static_cast<uint32_t>(name.size() * 2654435761u);
      },
      [&](std::span<const uint8_t> b) {
        o.target.insert(o.target.end(), b.begin(), b.end());
        return true;
      },
      o.error, walk, jobs, range_bytes);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Three families, one at two design sizes, and a default: markers meet new and known subfonts.
  static const converter::TessaroConfig config = converter::ReadTessaroConfig(
      "ecmap cmr song 655360\necmap cmbx hei 720000\necmap cmti song 720000\ndefaultchinese kai 786432\n");
  const dvi::ByteReader file(std::span<const uint8_t>(data, size));
  converter::SourceDvi source;
  std::ostringstream messages;
  if (!converter::open(file, source, messages)) return 0;

  const Outcome fast = Walk(file, source, config, converter::Walk::kFast);
  const Outcome decoded = Walk(file, source, config, converter::Walk::kDecoderOnly);
  if (fast.ok != decoded.ok || fast.error != decoded.error || fast.asked != decoded.asked ||
      (fast.ok && fast.target != decoded.target)) {
    std::abort();
  }
  // On threads, one page to a range: the same outcome, checksum lookups and target.
  const Outcome threaded = Walk(file, source, config, converter::Walk::kFast, 3, 1);
  if (fast.ok != threaded.ok || fast.error != threaded.error || fast.asked != threaded.asked ||
      (fast.ok && fast.target != threaded.target)) {
    std::abort();
  }
  return 0;
}
