/*
 * Takes one line of input, pads or cuts it to a fixed length and writes it over the first line
 * after the file's opening one that starts with the keyword, moving no other byte. ReadVmline
 * makes the padded line and IsVmusageLine checks its form; Patch does not repeat that check, so
 * callers make it first. Patch gets position and length from FindVmusageLine and writes only when
 * the length is exactly the padded one.
 */
#include "vmpatch/vmpatch.h"

#include <memory>
#include <string_view>

namespace vmpatch {
namespace {

// Pads what was read to the whole line: from the end back, a newline or an unread position becomes a
// blank, up to the first position that holds anything else.
Vmline Pad(const char* read, size_t count) {
  Vmline v;
  for (size_t i = 0; i < count; ++i) v.text[i] = read[i];
  for (size_t i = kVmlineLength; i-- > 0;) {
    if (i < count && v.text[i] != '\n') break;
    v.text[i] = ' ';
  }
  v.text[kVmlineLength] = '\0';
  // Judged by what was read, not by the padded text: a line of one blank is not empty.
  v.empty = count == 0 || (count == 1 && read[0] == '\n');
  return v;
}

}  // namespace

bool IsVmusageLine(const Vmline& vmline) {
  const std::string_view line(vmline.text.data(), kVmlineLength);
  constexpr std::string_view kKey = "%%VMusage:";
  if (!line.starts_with(kKey)) return false;
  size_t i = kKey.size();
  const auto blanks = [&] {
    const size_t from = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i - from;
  };
  const auto digits = [&] {
    const size_t from = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    return i - from;
  };
  // Blanks may be missing after the colon but not between the numbers. The last call skips Pad's
  // filling, so a third number stops short of the end and fails.
  blanks();
  if (digits() == 0 || blanks() == 0 || digits() == 0) return false;
  blanks();
  return i == line.size();
}

Vmline ReadVmline(std::FILE* in) {
  // Unbuffered, so that a file on standard input is left right after the characters taken.
  std::setvbuf(in, nullptr, _IONBF, 0);
  char read[kVmlineLength];
  size_t count = 0;
  while (count < kVmlineLength) {
    const int c = std::getc(in);
    if (c == EOF) break;
    read[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return Pad(read, count);
}

Vmline ReadVmline(std::string_view input) {
  size_t count = 0;
  while (count < input.size() && count < kVmlineLength) {
    if (input[count++] == '\n') break;
  }
  return Pad(input.data(), count);
}

bool FindVmusageLine(std::FILE* pfa, VmusageLine& line, size_t block) {
  line = VmusageLine{};
  if (std::fseek(pfa, 0, SEEK_SET) != 0) return false;
  std::unique_ptr<char[]> buf(new char[block]);
  // matched: how many characters of "\n%%VMu" end at the current position.
  size_t matched = 0;
  char previous = '\0';
  int64_t offset = 0;
  for (;;) {
    const size_t n = std::fread(buf.get(), 1, block, pfa);
    for (size_t i = 0; i < n; ++i, ++offset) {
      const char c = buf[i];
      if (line.found) {
        if (c == '\n') {
          line.length = offset - line.at - (previous == '\r' ? 1 : 0);
          return true;
        }
      } else if (c == '\n') {
        matched = 1;
      } else if (matched > 0 && c == kVmKeyword[matched - 1]) {
        if (++matched == kVmKeyword.size() + 1) {
          line.found = true;
          // `offset` is at the keyword's last character: in "%!PS\n%%VMu" that is 9, so the line
          // starts at 9 - 5 + 1 = 5.
          line.at = offset - static_cast<int64_t>(kVmKeyword.size()) + 1;
        }
      } else {
        matched = 0;
      }
      previous = c;
    }
    if (n < block) {
      if (std::ferror(pfa)) return false;
      if (std::feof(pfa)) break;
    }
  }
  if (line.found) line.length = offset - line.at;
  return true;
}

PatchResult Patch(std::FILE* pfa, const Vmline& vmline, VmusageLine& line) {
  if (!FindVmusageLine(pfa, line)) return PatchResult::kReadError;
  if (!line.found) return PatchResult::kNotFound;
  if (line.length != static_cast<int64_t>(kVmlineLength)) return PatchResult::kOtherLength;
  // C requires a seek between reading and writing a stream. The flush makes a failed write show
  // here.
  if (std::fseek(pfa, static_cast<long>(line.at), SEEK_SET) != 0 ||
      std::fwrite(vmline.text.data(), 1, kVmlineLength, pfa) != kVmlineLength || std::fflush(pfa) != 0) {
    return PatchResult::kWriteError;
  }
  return PatchResult::kPatched;
}

}  // namespace vmpatch
