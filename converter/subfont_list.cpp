/*
 * Checks a DVI file and runs the converter's pass over it for callers that want a result and a
 * reason instead of printed messages. Both entry points map and check the source first, then hand
 * it to `change` with callbacks that decide what becomes of the target. Listing drops the bytes
 * and learns the names from the checksum requests; converting writes them to an output that
 * replaces the target only at Commit.
 */
#include "converter/subfont_list.h"

#include <set>
#include <sstream>

#include "converter/change.h"
#include "converter/source.h"
#include "converter/tessaro.h"
#include "io/mapped_file.h"
#include "io/output_file.h"
#include "io/whole_file.h"

namespace converter {
namespace {

// Maps the DVI file and runs the converter's check over it, its first message as the reason.
bool OpenChecked(const std::string& path, io::MappedFile& mapped, SourceDvi& source, std::string& error) {
  // The mapping belongs to the caller, so the bytes outlive this call and the pass can read them.
  if (!mapped.Open(path, io::MappedFile::Loading::kAll, io::kMaxFileSize)) {
    error = mapped.too_large() ? "file too large" : "file open error";
    return false;
  }
  std::ostringstream messages;
  if (!open(dvi::ByteReader(mapped.bytes()), source, messages)) {
    error = messages.str();
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  return true;
}

}  // namespace

// `maparray` must not be empty: its last entry is the default, which the loop leaves out.
const map& FaceOf(const TessaroConfig& config, const TexFont& font) {
  for (int j = 0; j < config.mapcount; ++j) {
    if (config.maparray[j].prefix == font.prefix) return config.maparray[j];
  }
  return config.maparray.back();
}

bool ListSubfonts(const std::string& path, const TessaroConfig& config, DviSubfonts& needs,
                  std::string& error) {
  io::MappedFile mapped;
  SourceDvi source;
  if (!OpenChecked(path, mapped, source, error)) return false;
  const dvi::ByteReader file(mapped.bytes());
  // Cleared only once the check has passed; a refused file leaves the caller's `needs` untouched.
  needs = DviSubfonts();
  needs.fonts = source.fontarray;
  std::set<std::string> seen;
  // The pass asks for a checksum once for every subfont it creates; 0 tells nothing to a reader, and the
  // target is dropped as it is made.
  const ChecksumLookup collect = [&](const std::string& name) -> uint32_t {
    // Dropping the two digits gives the face: "mingrel03" has 9 characters, the first 7 are
    // "mingrel".
    if (seen.insert(name).second) needs.subfonts.push_back({name, name.substr(0, name.size() - 2)});
    return 0;
  };
  const TargetFlush drop = [](std::span<const uint8_t>) { return true; };
  return change(file, source, config, collect, drop, error);
}

bool ConvertDvi(const std::string& sourcename, const std::string& targetname, const TessaroConfig& config,
                const std::function<uint32_t(const std::string&)>& getchecksum, std::string& error,
                const ExactWidths* exact) {
  // Tested before the output is created, so the source cannot be replaced by its own conversion.
  if (io::SameFile(sourcename, targetname)) {
    error = "target file " + targetname + " is the source file";
    return false;
  }
  io::MappedFile mapped;
  SourceDvi source;
  if (!OpenChecked(sourcename, mapped, source, error)) return false;
  const dvi::ByteReader file(mapped.bytes());
  io::OutputFile target(targetname, ".tessaro-");
  std::string why;
  if (!target.Create(&why)) {
    error = "can't create file " + targetname + ": " + why;
    return false;
  }
  bool write_failed = false;
  const bool done = change(
      file, source, config, getchecksum,
      [&](std::span<const uint8_t> bytes) {
        if (!target.Write(bytes)) write_failed = true;
        return !write_failed;
      },
      error, Walk::kFast, AvailableCores(), 0, exact,
      target.in_place() ? TargetRewind() : TargetRewind([&target] { return target.Rewind(); }));
  // A failed write also stops the pass, so it is tested before `done` and its message replaces the
  // pass's reason. Close runs only after a complete pass.
  if (write_failed || (done && !target.Close())) {
    error = "can't write file " + targetname;
    return false;
  }
  if (!done) return false;
  if (!target.Commit()) {
    error = "can't create file " + targetname;
    return false;
  }
  return true;
}

}  // namespace converter
