// The block-wise scan and the patch against a plain search of the whole text, with the block size and
// the replacement line taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vmpatch/vmpatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t block = 1 + data[0] % 32;
  const size_t split = 2 + data[1] % 32 < size ? 2 + data[1] % 32 : size;
  const std::string input(reinterpret_cast<const char*>(data) + 2, split - 2);
  std::string file(reinterpret_cast<const char*>(data) + split, size - split);

  const vmpatch::Vmline vmline = vmpatch::ReadVmline(input);
  for (size_t i = 0; i < vmpatch::kVmlineLength; ++i) {
    if (vmline.text[i] == '\0' && (i >= input.size() || input[i] != '\0')) std::abort();
  }

  // The plain reading: the first "\n%%VMu", and the length up to "\n" or "\r\n" or the end.
  const size_t nl = file.find("\n%%VMu");
  std::string expected = file;
  bool found = nl != std::string::npos;
  int64_t at = 0, length = 0;
  if (found) {
    at = static_cast<int64_t>(nl + 1);
    size_t end = file.find('\n', nl + 1);
    if (end == std::string::npos) {
      length = static_cast<int64_t>(file.size()) - at;
    } else {
      length = static_cast<int64_t>(end) - at - (file[end - 1] == '\r' ? 1 : 0);
    }
    if (length == static_cast<int64_t>(vmpatch::kVmlineLength)) {
      expected.replace(nl + 1, vmpatch::kVmlineLength, vmline.text.data(), vmpatch::kVmlineLength);
    }
  }

  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  vmpatch::VmusageLine line;
  if (!vmpatch::FindVmusageLine(f, line, block)) std::abort();
  if (line.found != found || (found && (line.at != at || line.length != length))) std::abort();
  vmpatch::Patch(f, vmline, line);
  std::string after(file.size() + 1, '\0');
  std::rewind(f);
  after.resize(std::fread(after.data(), 1, after.size(), f));
  std::fclose(f);
  if (after != expected) std::abort();
  return 0;
}
