/*
 * Draws small shapes through a QtDeviceContext onto white images and checks which pixels turned to
 * ink or took a colour. Paint sets up the image, painter and context for most tests, and many of
 * them repeat over several formats, so that direct writing and drawing through the painter must
 * agree. Expected pixels come from a second drawing made another way, or from coordinates worked
 * out by hand.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <random>

#include "viewer/engine/pk_font.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/tests/image_util.h"

namespace engine::qt {
namespace {

using testing::Bits;
using testing::IsInk;
using testing::WhiteImage;

// Paints on a fresh white image through a device context.
QImage Paint(QImage::Format format, const std::function<void(QtDeviceContext&)>& draw, int w = 64, int h = 48,
             const std::function<void(QPainter&)>& setup = nullptr) {
  QImage img = WhiteImage(w, h, format);
  QPainter p(&img);
  // Runs before the context is built, because the context takes the painter's transformation at
  // that moment as its base.
  if (setup) setup(p);
  QtDeviceContext dc(p);
  draw(dc);
  p.end();
  return img;
}

// A fixed seed gives the same glyph on every run, with about a third of its pixels set. Pixels are
// stored row by row, so row r, column c is at r * w + c.
GlyphBitmap RandomGlyph(int w, int h, unsigned seed) {
  GlyphBitmap g{w, h, {}};
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; ++i) g.pixels.push_back(static_cast<uint8_t>(rng() % 3 == 0));
  return g;
}

// The formats written straight into the image and one that goes through QPainter::drawImage.
const QImage::Format kFormats[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                   QImage::Format_Grayscale8, QImage::Format_RGB16};

// Drawn from its pixels or from its spans (as the PK decoder gives them), whole or cut by an edge.
TEST(QtDeviceContext, ABitmapBlackensTheSamePixelsAsSetPixel) {
  // For the 17 by 13 glyph on the 64 by 48 image, {-4, -3} leaves 13 columns and 10 rows visible,
  // and {50, 40} leaves 14 columns and 8 rows.
  struct Place {
    int x, y;
  } places[] = {{5, 7}, {-4, -3}, {50, 40}, {0, 0}, {-10, 20}, {30, -8}};  // inside, and cut at every edge
  const GlyphBitmap plain = RandomGlyph(17, 13, 7);
  GlyphBitmap spanned = plain;
  MakeSpans(spanned);
  // Without spans the second round would only repeat the first.
  ASSERT_FALSE(spanned.spans.empty());
  for (const GlyphBitmap* g : {&plain, static_cast<const GlyphBitmap*>(&spanned)}) {
    for (QImage::Format format : kFormats) {
      for (const Place& at : places) {
        QImage by_bitmap = Paint(format, [&](QtDeviceContext& dc) { dc.DrawBitmap(at.x, at.y, *g); });
        QImage by_pixel = Paint(format, [&](QtDeviceContext& dc) {
          for (int r = 0; r < g->height; ++r)
            for (int c = 0; c < g->width; ++c)
              if (g->pixels[r * g->width + c]) dc.SetPixel(at.x + c, at.y + r);
        });
        EXPECT_EQ(Bits(by_bitmap), Bits(by_pixel)) << "format " << format << " at " << at.x << ',' << at.y
                                                   << (g == &spanned ? " by spans" : " by pixels");
        // Two blank images would also be equal, so some ink is required.
        EXPECT_GT(testing::InkCount(by_bitmap), 0);
      }
    }
  }
}

TEST(QtDeviceContext, ABitmapFollowsThePainterOrigin) {
  const GlyphBitmap g = RandomGlyph(9, 9, 3);
  for (QImage::Format format : kFormats) {
    QImage moved = Paint(
        format, [&](QtDeviceContext& dc) { dc.DrawBitmap(0, 0, g); }, 64, 48,
        [](QPainter& p) { p.translate(10, 20); });
    QImage placed = Paint(format, [&](QtDeviceContext& dc) { dc.DrawBitmap(10, 20, g); });
    EXPECT_EQ(Bits(moved), Bits(placed)) << "format " << format;
  }
}

TEST(QtDeviceContext, ABitmapChangedInPlaceIsDrawnAsItIsNow) {
  GlyphBitmap g = RandomGlyph(8, 8, 1);
  for (QImage::Format format : kFormats) {
    QImage img = WhiteImage(20, 20, format);
    QPainter p(&img);
    QtDeviceContext dc(p);
    dc.DrawBitmap(0, 0, g);
    GlyphBitmap other = g;
    for (auto& px : other.pixels) px = !px;
    // The assignment keeps the address of g, so a glyph image remembered by address alone would
    // still show the old pixels.
    g = other;  // same object, new pixels
    dc.DrawBitmap(10, 10, g);
    p.end();
    // The second copy covers 10 to 17 both ways, clear of the first at 0 to 7.
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) EXPECT_EQ(IsInk(img, 10 + c, 10 + r), g.pixels[r * 8 + c] != 0);
  }
}

TEST(QtDeviceContext, RectanglesCoverTheirCornersButNotTheRightColumnAndBottomRow) {
  struct Case {
    int l, t, r, b;
    QRect black;
  } cases[] = {
      {10, 20, 15, 17, QRect(10, 17, 5, 3)},  // a rule: drawn upwards from its baseline
      {3, 4, 9, 10, QRect(3, 4, 6, 6)},
      {30, 30, 31, 31, QRect(30, 30, 1, 1)},  // the one-pixel rule
      {5, 5, 5, 9, QRect()},                  // no width: nothing
  };
  for (QImage::Format format : kFormats) {
    for (const Case& c : cases) {
      // Corners may come in either order: top 20 and bottom 17 fill rows 17 to 19, and columns 10
      // to 14.
      QImage img = Paint(format, [&](QtDeviceContext& dc) { dc.Rectangle(c.l, c.t, c.r, c.b); });
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          ASSERT_EQ(IsInk(img, x, y), c.black.contains(x, y))
              << "format " << format << " rect " << c.l << ',' << c.t << ',' << c.r << ',' << c.b << " at "
              << x << ',' << y;
    }
  }
}

TEST(QtDeviceContext, RectangleEdgesTakeThePenAndTheInsideTheBlackBrush) {
  // Only formats that can hold red, one written directly and one drawn through the painter.
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB16}) {
    QImage img = Paint(format, [](QtDeviceContext& dc) {
      dc.SelectPen({255, 0, 0});
      dc.Rectangle(10, 10, 20, 16);
    });
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(19, 15), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(15, 13), QColor(0, 0, 0));
    // Column 20 is the right edge, which is left out.
    EXPECT_EQ(img.pixelColor(20, 13), QColor(255, 255, 255));
  }
}

TEST(QtDeviceContext, LinesLeaveOutTheirLastPoint) {
  // The red paper edges: along the bottom, then up the right side.
  QImage img = Paint(QImage::Format_RGB32, [](QtDeviceContext& dc) {
    dc.SelectPen({255, 0, 0});
    dc.MoveTo(0, 30);
    dc.LineTo(40, 30);
    // The corner (40, 30) is left out by the first line and drawn as the starting point of this
    // one.
    dc.LineTo(40, 0);
  });
  const QColor red(255, 0, 0), white(255, 255, 255);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(img.pixelColor(x, 30), red) << x;
  for (int y = 30; y > 0; --y) EXPECT_EQ(img.pixelColor(40, y), red) << y;
  EXPECT_EQ(img.pixelColor(40, 0), white);
  EXPECT_EQ(img.pixelColor(0, 29), white);
  EXPECT_EQ(img.pixelColor(39, 31), white);
  EXPECT_EQ(img.pixelColor(41, 15), white);
}

TEST(QtDeviceContext, ThePenColourDoesNotTintText) {
  LogFont lf;
  lf.height = 40;
  lf.facename = "\xB2\xD3\xA9\xFA\xC5\xE9";
  QImage img = Paint(
      QImage::Format_RGB32,
      [&](QtDeviceContext& dc) {
        dc.SelectPen({255, 0, 0});
        dc.SelectFont(lf);
        dc.TextOut(5, 40, "\xA4\xA4");
      },
      64, 48);
  bool black = false, red = false;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      // Smoothed edges of black text are grey, with equal channels, so they don't count as red.
      QColor c = img.pixelColor(x, y);
      black |= c == QColor(0, 0, 0);
      red |= c.red() > 200 && c.green() < 50;
    }
  EXPECT_TRUE(black);
  EXPECT_FALSE(red);
}

}  // namespace
}  // namespace engine::qt
