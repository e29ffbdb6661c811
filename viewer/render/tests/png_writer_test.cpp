/*
 * Checks PngWriter by writing generated greyscale pages and loading them again with QImage,
 * comparing both the pixels and the bit depth. Page builds its picture from the seed alone, so a
 * failure can be repeated. An unwritable path must give false and a message.
 */
#include "viewer/render/png_writer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "dvi/testing/run.h"

namespace render {
namespace {

QImage Page(int w, int h, bool grey, unsigned seed) {
  QImage img(w, h, QImage::Format_Grayscale8);
  img.fill(255);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    if (y % 3 == 0) continue;  // white rows, as most of a page
    for (int x = 0; x < w; ++x) {
      const unsigned r = rng() % 4;
      // About a quarter of these pixels are black and, on a grey page, another quarter take a
      // random level; the rest stay white.
      img.scanLine(y)[x] = r == 0 ? 0 : (grey && r == 1) ? static_cast<uchar>(rng() % 256) : 255;
    }
  }
  return img;
}

TEST(PngWriter, PagesReadBackPixelForPixel) {
  // Widths 61, 13 and 2550 are not multiples of 8, so at one bit per pixel the last byte of a row
  // is only partly used: 61 pixels fill 7 bytes and 5 bits.
  struct Case {
    int w, h;
    bool grey;
    int depth;  // bits per pixel in the file
  } cases[] = {
      {64, 40, false, 1}, {61, 17, false, 1}, {1, 1, false, 1}, {13, 9, true, 8}, {2550, 50, false, 1}};
  const dvi::testing::TempDir tmp("png_writer");
  const std::string& dir = tmp.path();
  // The 8-bit page comes between 1-bit ones of other sizes, so anything wrongly carried over from
  // the page before shows up.
  PngWriter writer;  // one writer for all, as for the pages of a document
  unsigned seed = 1;
  for (const Case& c : cases) {
    const QImage page = Page(c.w, c.h, c.grey, seed++);
    const std::string path = dir + "/p" + std::to_string(seed) + ".png";
    std::string message;
    ASSERT_TRUE(writer.Write(page, path, message)) << message;
    const QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull()) << c.w << 'x' << c.h;
    // Any depth other than 1 in the loaded image counts as 8, so only the 1-bit case is told
    // apart.
    EXPECT_EQ(back.depth() == 1 ? 1 : 8, c.depth) << c.w << 'x' << c.h;
    EXPECT_EQ(back.convertToFormat(QImage::Format_Grayscale8), page) << c.w << 'x' << c.h;
  }
}

TEST(PngWriter, AnUnwritablePathIsAMessage) {
  PngWriter writer;
  std::string message;
  EXPECT_FALSE(writer.Write(Page(8, 8, false, 1), "/nonexistent-folder/p.png", message));
  EXPECT_NE(message.find("/nonexistent-folder/p.png"), std::string::npos);
}

}  // namespace
}  // namespace render
