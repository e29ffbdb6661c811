// The readers of the font kinds on any bytes: a VF file, a line of a font map, an encoding vector.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/engine/font_map.h"
#include "viewer/engine/virtual_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  engine::VfFile vf;
  std::string why;
  if (engine::ReadVf(bytes, vf, why)) {
    // A packet's bytes stay inside the file they came from.
    size_t total = 0;
    for (const engine::VfPacket& p : vf.packets) total += p.dvi.size();
    if (total > size) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::FontMapEntry entry;
  engine::ParseFontMapLine(text, entry);
  const std::vector<std::string> names = engine::ParseEncoding(text);
  if (!names.empty() && names.size() != 256) __builtin_trap();
  return 0;
}
