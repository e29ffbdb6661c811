#include "converter/tfm.h"

#include <cstdio>
#include <memory>
#include <span>

#include "dvi/bytes.h"

namespace converter {

uint32_t getchecksum(const std::string& tfmdir, const std::string& name, std::ostream& out) {
  const std::string path = tfmdir + name + ".tfm";
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    out << "TFM file " << path << " not found\n";
    return 0;
  }
  out << "TFM file " << path << " is found\n";
  // The checksum is the first header word, at byte 24.
  uint8_t head[28];
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  dvi::ByteReader r(std::span<const uint8_t>(head, got));
  const uint32_t checksum = r.ulong(24);
  return r.failed() ? 0 : checksum;
}

}  // namespace converter
