#include "viewer/engine/tfm.h"

#include "dvi/bytes.h"
#include "io/whole_file.h"

namespace engine {

// A TFM file holds at most 2^16 words (lf is a 16-bit count); anything larger is not one.
constexpr uint64_t kTfmLimit = uint64_t{4} << 16;

int ReadTfm(const std::string& path, uint32_t& checksum, std::vector<int32_t>& tfmwidths,
            std::vector<uint8_t>& widthindex, double& tfmdesign, uint8_t& firstchar, std::string* why) {
  std::vector<uint8_t> data;
  if (!io::ReadWholeFile(path, data, why, kTfmLimit)) return -1;
  return ReadTfmBytes(data, checksum, tfmwidths, widthindex, tfmdesign, firstchar);
}

int ReadTfmBytes(const std::vector<uint8_t>& data, uint32_t& checksum, std::vector<int32_t>& tfmwidths,
                 std::vector<uint8_t>& widthindex, double& tfmdesign, uint8_t& firstchar) {
  const dvi::ByteReader r(data);
  if (!r.has(0, 24)) return -2;
  int64_t word[12];
  for (int i = 0; i < 12; ++i) word[i] = r.uint2(2 * i);
  const int64_t lf = word[0], lh = word[1], bc = word[2], ec = word[3], nw = word[4];
  int64_t sum = 6 + lh + (ec - bc + 1);
  for (int i = 4; i < 12; ++i) sum += word[i];
  if (lf != sum) return -2;
  // Beyond the sum the format asks for: a character range inside 0..255 (or empty) and tables that lie
  // inside the file, so no read below can leave it.
  if (ec - bc + 1 < 0 || ec > 255 || lh < 2 || !r.has(0, 4 * lf)) return -2;
  const int64_t info = 24 + 4 * lh;
  const int64_t widths = info + 4 * (ec - bc + 1);
  std::vector<int32_t> w(static_cast<size_t>(nw));
  for (int64_t i = 0; i < nw; ++i) w[static_cast<size_t>(i)] = r.long4(widths + 4 * i);
  std::vector<uint8_t> index;
  for (int64_t code = bc; code <= ec; ++code) index.push_back(r.byte(info + 4 * (code - bc)));
  if (r.failed()) return -2;
  checksum = r.ulong(24);
  tfmdesign = r.long4(28) / 1048576.0;
  tfmwidths = std::move(w);
  widthindex = std::move(index);
  firstchar = static_cast<uint8_t>(bc);
  return 0;
}

}  // namespace engine
