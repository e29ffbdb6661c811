// Writes page images as PNG: one bit per pixel when the page holds only black and white (PK glyphs
// and rules), eight-bit grey when TrueType text brought grey edges, for a page in colour a palette of
// its colours when it has at most 256, else RGB. The image data
// is compressed in one piece with libdeflate, which is several times faster than zlib's streaming deflate on
// pages that are mostly white, and the few PNG chunks are written here.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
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
  // Bytes kept from page to page and never filled: every byte used is written before it is read, so a
  // page's buffers cost no pass over memory that is then written again, and of the compressed data's
  // bound only what the compressor writes is touched.
  class Bytes {
   public:
    void resize(size_t n) {
      if (n > capacity_) {
        data_.reset(new uint8_t[n]);
        capacity_ = n;
      }
      size_ = n;
    }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data_[i]; }

   private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0, capacity_ = 0;
  };

  // A page in colour of at most 256 colours as palette indices in raw_, its palette in `plte`; false
  // for more colours.
  bool Indexed(const QImage& page, std::vector<uint8_t>& plte);

  libdeflate_compressor* compressor_;
  Bytes raw_;  // filter byte and pixels of every row, reused from page to page
  Bytes compressed_;
};

}  // namespace render
