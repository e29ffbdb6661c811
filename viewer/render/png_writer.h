// Writes page images as PNG: one bit per pixel when the page holds only black and white (PK glyphs
// and rules), eight-bit grey when TrueType text brought grey edges, RGB for a page in colour. The image data
// is compressed in one piece with libdeflate, which is several times faster than zlib's streaming deflate on
// pages that are mostly white, and the few PNG chunks are written here.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace render {

class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // `page` is a Format_Grayscale8 image, or a Format_RGB32 one (pages in colour), written as 8-bit RGB. Gives
  // false with a message when the file cannot be written.
  bool Write(const QImage& page, const std::string& path, std::string& message);

 private:
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> raw_;  // filter byte and pixels of every row, reused from page to page
  std::vector<uint8_t> compressed_;
};

}  // namespace render
