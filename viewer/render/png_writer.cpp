#include "viewer/render/png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "io/output_file.h"

namespace render {
namespace {

// Packs a row of grey pixels into bits (1 white, 0 black); false when a pixel is neither.
bool PackRow(const uchar* row, int width, const std::vector<uchar>& white, uint8_t* bits) {
  const size_t nbytes = static_cast<size_t>(width + 7) / 8;
  if (std::memcmp(row, white.data(), static_cast<size_t>(width)) == 0) {  // most rows of a page
    std::memset(bits, 0xFF, nbytes);
    return true;
  }
  const size_t full = static_cast<size_t>(width) / 8;
  for (size_t i = 0; i < full; ++i) {
    uint64_t w;
    std::memcpy(&w, row + 8 * i, 8);
    // Every byte 0x00 or 0xFF: its seven lower bits equal their upper neighbours.
    if (((w ^ (w >> 1)) & 0x7F7F7F7F7F7F7F7FULL) != 0) return false;
    // The top bit of each byte gathered into one byte, the first pixel in the top bit.
    const uint64_t msb = __builtin_bswap64(w) & 0x8080808080808080ULL;
    bits[i] = static_cast<uint8_t>((msb * 0x0002040810204081ULL) >> 56);
  }
  if (full < nbytes) {
    unsigned byte = 0;
    for (int k = 0; k < 8; ++k) {
      const int x = static_cast<int>(8 * full) + k;
      const unsigned v = x < width ? row[x] : 255u;
      if (((v + 1) & 0xFE) != 0) return false;  // neither 0 nor 255
      byte = byte << 1 | (v >> 7);
    }
    bits[full] = static_cast<uint8_t>(byte);
  }
  return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length, type and CRC of a chunk around its data (`n` below 2^31, as PNG asks).
void ChunkFrame(const char type[4], const uint8_t* data, size_t n, std::vector<uint8_t>& head,
                std::vector<uint8_t>& tail) {
  head.clear();
  Put32(head, static_cast<uint32_t>(n));
  head.insert(head.end(), type, type + 4);
  uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, type, 4));
  if (n > 0) crc = static_cast<uint32_t>(libdeflate_crc32(crc, data, n));  // a null buffer would reset it
  tail.clear();
  Put32(tail, crc);
}

}  // namespace

PngWriter::PngWriter() : compressor_(libdeflate_alloc_compressor(1)) {}

PngWriter::~PngWriter() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

bool PngWriter::Indexed(const QImage& page, std::vector<uint8_t>& plte) {
  // The colours by an open-addressed table of 1024 places; a pixel like the one before takes its index.
  constexpr size_t kPlaces = 1024;
  std::array<QRgb, kPlaces> keys{};
  std::array<uint8_t, kPlaces> values{};
  size_t count = 0;
  const int width = page.width(), height = page.height();
  const size_t stride = static_cast<size_t>(width) + 1;
  raw_.resize(stride * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* out = raw_.data() + stride * static_cast<size_t>(y);
    *out++ = 0;
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    QRgb last = 0;
    uint8_t last_index = 0;
    for (int x = 0; x < width; ++x) {
      const QRgb c = line[x] | 0xFF000000u;  // never 0, the table's empty place
      if (c != last) {
        size_t at = (c * 2654435761u) >> 22 & (kPlaces - 1);
        while (keys[at] != 0 && keys[at] != c) at = (at + 1) & (kPlaces - 1);
        if (keys[at] == 0) {
          if (count == 256) return false;
          keys[at] = c;
          values[at] = static_cast<uint8_t>(count++);
          plte.push_back(static_cast<uint8_t>(qRed(c)));
          plte.push_back(static_cast<uint8_t>(qGreen(c)));
          plte.push_back(static_cast<uint8_t>(qBlue(c)));
        }
        last = c;
        last_index = values[at];
      }
      *out++ = last_index;
    }
  }
  return true;
}

bool PngWriter::Write(const QImage& page, const std::string& path, std::string& message) {
  if (compressor_ == nullptr) {
    message = "cannot write " + path + ": out of memory";
    return false;
  }
  const int width = page.width(), height = page.height();
  const auto rows = static_cast<size_t>(height);
  const bool colour = page.format() != QImage::Format_Grayscale8;
  // Each row: filter type 0 (none), then its pixels.
  size_t stride = static_cast<size_t>(width + 7) / 8 + 1;
  raw_.resize(stride * rows);
  const std::vector<uchar> white(static_cast<size_t>(width), uchar{255});
  bool mono = !colour;
  std::vector<uint8_t> plte;
  const bool indexed = colour && Indexed(page, plte);
  if (indexed) stride = static_cast<size_t>(width) + 1;
  if (colour && !indexed) {
    // Eight bits of red, green and blue a pixel, from a 32-bit RGB image.
    stride = static_cast<size_t>(width) * 3 + 1;
    raw_.resize(stride * rows);
    for (size_t y = 0; y < rows; ++y) {
      uint8_t* out = raw_.data() + stride * y;
      *out++ = 0;
      const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(static_cast<int>(y)));
      for (int x = 0; x < width; ++x) {
        *out++ = static_cast<uint8_t>(qRed(line[x]));
        *out++ = static_cast<uint8_t>(qGreen(line[x]));
        *out++ = static_cast<uint8_t>(qBlue(line[x]));
      }
    }
  }
  for (size_t y = 0; y < rows && mono; ++y) {
    raw_[stride * y] = 0;
    mono = PackRow(page.constScanLine(static_cast<int>(y)), width, white, raw_.data() + stride * y + 1);
  }
  if (!mono && !colour) {
    stride = static_cast<size_t>(width) + 1;
    raw_.resize(stride * rows);
    for (size_t y = 0; y < rows; ++y) {
      raw_[stride * y] = 0;
      std::memcpy(raw_.data() + stride * y + 1, page.constScanLine(static_cast<int>(y)),
                  static_cast<size_t>(width));
    }
  }
  compressed_.resize(libdeflate_zlib_compress_bound(compressor_, raw_.size()));
  const size_t n =
      libdeflate_zlib_compress(compressor_, raw_.data(), raw_.size(), compressed_.data(), compressed_.size());
  // The bound always suffices; a page whose data would not fit one PNG chunk is refused here.
  if (n == 0 || n > 0x7FFFFFFFu) {
    message = "cannot write " + path + ": the page does not compress into one PNG chunk";
    return false;
  }

  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(width));
  Put32(ihdr, static_cast<uint32_t>(height));
  ihdr.push_back(mono ? 1 : 8);                  // bit depth
  ihdr.push_back(indexed ? 3 : colour ? 2 : 0);  // palette, truecolour or grey
  ihdr.push_back(0);                             // deflate
  ihdr.push_back(0);                             // adaptive filtering, all rows "none"
  ihdr.push_back(0);                             // not interlaced

  // Written beside the target and renamed into place once complete and closed: a full disk or a failed
  // run leaves an existing picture of that name as it was.
  io::OutputFile file(path, ".lumora-render-");
  std::string why;
  if (!file.Create(&why)) {
    message = "cannot write " + path + ": " + why;
    return false;
  }
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> head, tail;
  bool ok = file.Write(kSignature);
  const struct {
    const char* type;
    const uint8_t* data;
    size_t n;
  } chunks[] = {{"IHDR", ihdr.data(), ihdr.size()},
                {"PLTE", plte.data(), plte.size()},
                {"IDAT", compressed_.data(), n},
                {"IEND", nullptr, 0}};
  for (const auto& c : chunks) {
    if (!ok) break;
    if (c.type[0] == 'P' && !indexed) continue;
    ChunkFrame(c.type, c.data, c.n, head, tail);
    ok = file.Write(head) && file.Write({c.data, c.n}) && file.Write(tail);
  }
  // errno is taken where the call failed, before anything else can change it.
  if (!ok || !file.Close()) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!file.Commit()) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace render
