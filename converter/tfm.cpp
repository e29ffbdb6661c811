/*
 * Reads TeX font metric files in two ways: a one-off read of the header checksum, reported on a
 * stream, and a mutex-guarded cache of parsed widths.
 */
#include "converter/tfm.h"

#include <cstdio>
#include <memory>
#include <span>
#include <vector>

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
  // A short read needs no test here: the reader spans just the bytes that arrived, so a 20-byte
  // file fails the read at 24 and gives 0.
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  dvi::ByteReader r(std::span<const uint8_t>(head, got));
  const uint32_t checksum = r.ulong(24);
  return r.failed() ? 0 : checksum;
}

const dvi::TfmWidths* TfmWidthFiles::Get(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // The entry is made before the file is opened, so a file that fails stays cached as nullptr and
  // is not tried again.
  auto [it, made] = files_.try_emplace(path);
  if (made) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (f) {
      uint8_t buf[4096];
      for (size_t got; (got = std::fread(buf, 1, sizeof buf, f.get())) > 0;)
        bytes.insert(bytes.end(), buf, buf + got);
    }
    auto widths = std::make_unique<dvi::TfmWidths>();
    std::string why;
    if (f && dvi::ReadTfmWidths(bytes, *widths, why)) it->second = std::move(widths);
  }
  return it->second.get();
}

}  // namespace converter
