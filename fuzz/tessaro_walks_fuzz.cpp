// Tessaro's two walks over the pages on the same bytes: the fast loop with the general walk, and the
// general walk alone (every command through dvi::DecodeCommand). They must agree on success, on the
// reason of a failure, on the checksums asked for, and byte for byte on the target; and so must the
// conversion on threads, one page to a range, with the ranges handed on as they come or not. All of it again
// with exact widths, from made-up TFM widths (one text font and one subfont without any).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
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

// `streamed`: the target can be taken back, so that the ranges are handed on as they are walked.
Outcome Walk(const dvi::ByteReader& file, const converter::SourceDvi& source,
             const converter::TessaroConfig& config, converter::Walk walk, unsigned jobs = 1,
             int64_t range_bytes = 0, const converter::ExactWidths* exact = nullptr, bool streamed = false) {
  Outcome o;
  const converter::TargetRewind rewind = [&] {
    o.target.clear();
    return true;
  };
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
      o.error, walk, jobs, range_bytes, exact, streamed ? rewind : converter::TargetRewind());
  return o;
}

// TFM widths that differ from name to name and from code to code.
dvi::TfmWidths MadeUpWidths(const std::string& name) {
  dvi::TfmWidths w;
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  for (int c = 0; c < 256; ++c) {
    w.fix[c] = static_cast<int32_t>((h >> (c % 13)) & 0x1FFFFF);
    w.present[c] = (h + c) % 17 != 0;
  }
  return w;
}

const dvi::TfmWidths* Widths(const std::string& name) {
  // Made before the threads start, so that lookups from them only read.
  static const std::map<std::string, dvi::TfmWidths> made = [] {
    std::map<std::string, dvi::TfmWidths> m;
    for (const char* face : {"song", "hei", "kai"})
      for (int s = 0; s < 64; ++s)
        m[face + std::to_string(100 + s).substr(1)] = MadeUpWidths(face + std::to_string(s));
    return m;
  }();
  const auto it = made.find(name);
  return it == made.end() || name == "kai07" ? nullptr : &it->second;
}

const converter::ExactWidths kExact{[](const converter::TexFont& f) -> const dvi::TfmWidths* {
                                      static std::mutex lock;
                                      static std::map<std::string, dvi::TfmWidths> fonts;
                                      std::lock_guard<std::mutex> guard(lock);
                                      if (f.name == "cmti10") return nullptr;
                                      return &fonts.try_emplace(f.name, MadeUpWidths(f.name)).first->second;
                                    },
                                    [](const std::string& cname) { return Widths(cname); }};

bool Agree(const Outcome& a, const Outcome& b) {
  return a.ok == b.ok && a.error == b.error && a.asked == b.asked && (!a.ok || a.target == b.target);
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
  if (!Agree(fast, Walk(file, source, config, converter::Walk::kFast, 3, 1, nullptr, true))) std::abort();
  const Outcome exact = Walk(file, source, config, converter::Walk::kFast, 1, 0, &kExact);
  if (!Agree(exact, Walk(file, source, config, converter::Walk::kDecoderOnly, 1, 0, &kExact)) ||
      !Agree(exact, Walk(file, source, config, converter::Walk::kFast, 3, 1, &kExact)) ||
      exact.ok != fast.ok || exact.asked != fast.asked) {
    std::abort();
  }
  return 0;
}
