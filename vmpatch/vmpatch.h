// Writes a new "%%VMusage" comment line into a PFA font file in place.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vmpatch {

// The length of the line that Fontiva writes, "%%VMusage: 030000 030000", and so of every patch.
inline constexpr size_t kVmlineLength = 24;
// A line that begins with these characters is the one to patch.
inline constexpr std::string_view kVmKeyword = "%%VMu";

struct Vmline {
  std::array<char, kVmlineLength + 1> text{};  // blank-padded, terminated
  bool empty = true;                           // nothing, or only a line end, was read
};

// Fills `vmline` from at most 24 characters of the first line of `in` (a newline ends the line and is
// read); the rest of the input stays unread. A line end and the positions not read become blanks.
Vmline ReadVmline(std::FILE* in);
Vmline ReadVmline(std::string_view input);

// True when the line is a VM usage comment, as Ghostscript and the font's users read it: "%%VMusage:",
// two unsigned numbers separated by blanks, then only blanks. Anything else written into the font would
// break it for the PostScript interpreter.
bool IsVmusageLine(const Vmline& vmline);

struct VmusageLine {
  bool found = false;
  int64_t at = 0;      // offset of the line's first '%'
  int64_t length = 0;  // characters before its line end ("\n" or "\r\n") or the end of the file
};

// Scans the file from its start for the first line after the first that begins with "%%VMu".
// The file is read `block` bytes at a time. Gives false on a read error.
inline constexpr size_t kScanBlock = size_t{1} << 16;
bool FindVmusageLine(std::FILE* pfa, VmusageLine& line, size_t block = kScanBlock);

enum class PatchResult { kPatched, kNotFound, kOtherLength, kReadError, kWriteError };

// Overwrites the first such line with the 24 characters of `vmline`, when the line holds exactly 24
// characters: another length would overwrite the next line or keep part of the old text, so such a
// file is left unchanged. `line` tells what was found.
PatchResult Patch(std::FILE* pfa, const Vmline& vmline, VmusageLine& line);

}  // namespace vmpatch
