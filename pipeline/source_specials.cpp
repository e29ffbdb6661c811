/*
 * Rewrites a DVI file command by command into a new byte string, changing the file names in source
 * specials and the offsets that shift with them. NameSourceFiles decodes a command, passes a
 * special's text to Named and copies ordinary commands as they are. The new offsets of the latest
 * page and of the postamble come from the length of the output so far and replace the old
 * pointers. Nothing is written to disk until the closing post_post command is reached.
 */
#include "pipeline/source_specials.h"

#include <cstring>

#include "dvi/commands.h"
#include "pipeline/files.h"

namespace pipeline {
namespace {

void Put4(std::string& out, int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((u >> shift) & 0xff);
}

// "src:12 ./doc.tex" (or "src:12doc.tex") with its file named by `namer`; "" when it is dropped; any
// other special unchanged.
std::string Named(const std::string& special, const SourceNamer& namer) {
  if (special.rfind("src:", 0) != 0) return special;
  size_t at = 4;
  while (at < special.size() && special[at] >= '0' && special[at] <= '9') ++at;
  // For "src:12doc.tex" this is 6, so the result is "src:12", a blank and the new name. The blank
  // keeps a name that starts with a digit apart from the line number.
  const size_t digits_end = at;
  if (at < special.size() && special[at] == ' ') ++at;
  if (at >= special.size()) return special;
  const std::string file = namer(special.substr(at));
  return file.empty() ? "" : special.substr(0, digits_end) + " " + file;
}

}  // namespace

bool NameSourceFiles(const std::string& from, const std::string& to, const SourceNamer& namer,
                     std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(from, bytes)) {
    error = "cannot read " + from;
    return false;
  }
  const dvi::ByteReader file(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  int64_t last_bop = -1, post = -1;
  for (int64_t at = 0;;) {
    dvi::Command c;
    if (!dvi::DecodeCommand(file, at, c) || c.kind == dvi::Kind::Undefined) {
      error = "no DVI command at offset " + std::to_string(at);
      return false;
    }
    const char* here = bytes.data() + at;
    switch (c.kind) {
      case dvi::Kind::Bop: {
        // The page's offset in the new file, which the next page or the postamble will point back
        // to; the first page points to -1. The 41 bytes copied are the opcode and ten four-byte
        // counts.
        const int64_t bop = static_cast<int64_t>(out.size());
        out.append(here, 41);
        Put4(out, last_bop);
        last_bop = bop;
        break;
      }
      case dvi::Kind::Xxx: {
        const std::string special = Named(bytes.substr(c.payload, c.payload_length), namer);
        if (special.empty()) break;
        if (special.size() < 256) {
          out += static_cast<char>(dvi::xxx1);
          out += static_cast<char>(special.size());
        } else {
          out += static_cast<char>(dvi::xxx4);
          Put4(out, static_cast<int64_t>(special.size()));
        }
        out += special;
        break;
      }
      case dvi::Kind::Post:
        post = static_cast<int64_t>(out.size());
        out += here[0];
        Put4(out, last_bop);
        out.append(here + 5, c.length - 5);
        break;
      case dvi::Kind::PostPost: {
        out += here[0];
        Put4(out, post);
        out += here[5];  // the format's identification byte
        // At least four 223s, and to a multiple of four bytes, as TeX ends the file.
        out.append(4, static_cast<char>(223));
        while (out.size() % 4 != 0) out += static_cast<char>(223);
        if (!WriteWholeFile(to, out, false)) {
          error = "cannot write " + to;
          return false;
        }
        return true;
      }
      default:
        out.append(here, c.length);
    }
    at += c.length;
  }
}

}  // namespace pipeline
