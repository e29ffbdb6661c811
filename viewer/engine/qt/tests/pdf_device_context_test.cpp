// The printed document of our own PDF: each glyph raster and each Chinese character once as a Type 3
// character, set wherever it stands; rules as rectangles; the page the paper asked for. Rasterized by
// poppler and by Ghostscript at the drawing's resolution, glyphs, Chinese and rules are the drawing's
// pixels exactly.
#include "viewer/engine/qt/pdf_device_context.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <random>
#include <string>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/tests/image_util.h"

namespace engine::qt {
namespace {

using dvi::testing::Quote;
using dvi::testing::RunShell;
using testing::IsInk;

GlyphBitmap RandomGlyph(int w, int h, unsigned seed) {
  GlyphBitmap g{w, h, {}};
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; ++i) g.pixels.push_back(static_cast<uint8_t>(rng() % 2));
  return g;
}

// What a page draws, on any device context.
void DrawPage(DeviceContext& dc, const GlyphBitmap& a, const GlyphBitmap& b, bool chinese) {
  dc.DrawBitmap(100, 200, a);
  dc.DrawBitmap(400, 200, b);
  dc.DrawBitmap(700, 900, a);  // the same glyph again
  dc.Rectangle(300, 400, 350, 380);
  dc.SetPixel(1000, 1000);
  dc.MoveTo(50, 1200);
  dc.LineTo(250, 1200);
  if (chinese) {
    LogFont lf;
    lf.height = 60;
    lf.facename = "\xB2\xD3\xA9\xFA\xC5\xE9";  // the Big5 name of the Ming face
    dc.SelectFont(lf);
    dc.TextOut(500, 600, "\xA4\xA4");
    // A code of a TrueType version of a TeX font (Debian's fonts-lyx), twice, and the Chinese again.
    LogFont tex;
    tex.height = 50;
    tex.outprecision = 4;
    tex.facename = "cmr10";
    dc.SelectFont(tex);
    dc.TextOut(800, 600, "g");
    dc.TextOut(900, 700, "g");
    dc.SelectFont(lf);
    dc.TextOut(600, 1100, "\xA4\xA4");
  }
}

TEST(PdfDocument, GlyphsAndRulesAreTheDrawingsPixelsUnderBothRasterizers) {
  const dvi::testing::TempDir dir("pdf-dc");
  const std::string pdf = dir.File("page.pdf");
  const GlyphBitmap a = RandomGlyph(23, 17, 11), b = RandomGlyph(31, 40, 12);
  {
    std::FILE* f = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    PdfDocument doc(f, 300, 8.27, 11.69, "p\xC3\xA1ge (1)");
    for (int page = 0; page < 2; ++page) {
      DrawPage(doc.BeginPage(), a, b, true);
      doc.EndPage();
    }
    EXPECT_TRUE(doc.Finish());
    EXPECT_EQ(doc.pages(), 2);
    EXPECT_EQ(doc.glyphs(), 4);  // each raster and each character once, whatever the pages
    ASSERT_EQ(std::fclose(f), 0);
  }
  // The drawing itself, as lumora-render makes it.
  QImage drawn = testing::WhiteImage(2481, 3507, QImage::Format_Grayscale8);
  {
    QPainter p(&drawn);
    QtDeviceContext dc(p);
    DrawPage(dc, a, b, true);
  }
  // A4 is 3507.0 pixels high at 300 dpi: poppler rounds the page up, Ghostscript to the nearest.
  struct Raster {
    const char* name;
    std::string command;
    std::string file;
    int height;
  } rasters[] = {
      {"poppler",
       "pdftoppm -r 300 -gray -aa no -aaVector no -f 1 -l 1 " + Quote(pdf) + " " + Quote(dir.File("pp")),
       dir.File("pp-1.pgm"), 3508},
      {"Ghostscript",
       "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r300 -dLastPage=1 -sOutputFile=" +
           Quote(dir.File("gs.png")) + " " + Quote(pdf),
       dir.File("gs.png"), 3507},
  };
  for (const Raster& r : rasters) {
    SCOPED_TRACE(r.name);
    const auto run = RunShell(r.command);
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage page(QString::fromStdString(r.file));
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(page.size(), QSize(2481, r.height));
    int wrong = 0, text_ink = 0, tex_ink = 0;
    for (int y = 0; y < 1300; ++y) {
      for (int x = 0; x < 1100; ++x) {
        const bool got = IsInk(page, x, y), want = IsInk(drawn, x, y);
        if (x >= 490 && x < 580 && y >= 530 && y < 620) text_ink += want;
        if (x >= 790 && x < 850 && y >= 560 && y < 640) tex_ink += want;
        if (got != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " against " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(text_ink, 300);  // the Chinese character is there, in the drawing's own pixels
    EXPECT_GT(tex_ink, 100);   // and the TeX font's letter
  }
  const auto fonts = RunShell("pdffonts " + Quote(pdf));
  EXPECT_NE(fonts.out.find("Type 3"), std::string::npos) << fonts.out;
  const auto images = RunShell("pdfimages -list " + Quote(pdf));
  EXPECT_EQ(images.out.find('\n', images.out.find("----")), images.out.size() - 1) << images.out;
  const auto info = RunShell("pdfinfo " + Quote(pdf));
  for (const char* line : {"Page size:       595.44 x 841.68 pts (A4)", "Pages:           2",
                           "Title:           p\xC3\xA1ge (1)"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
}

// Glyphs set in runs: lines of many glyphs at irregular advances, the same glyphs raised and lowered,
// moved back, overlapping, after rules, in a line longer than one TJ array holds. Whatever the
// positions the content learns, poppler and Ghostscript put every glyph on the drawing's own pixels.
TEST(PdfDocument, GlyphRunsKeepTheirPixelsWhereverTheyStand) {
  const dvi::testing::TempDir dir("pdf-runs");
  const std::string pdf = dir.File("runs.pdf");
  std::vector<GlyphBitmap> glyphs;
  for (unsigned k = 0; k < 7; ++k)
    glyphs.push_back(RandomGlyph(3 + static_cast<int>(k) * 2, 4 + static_cast<int>(k), 40 + k));
  auto draw = [&](DeviceContext& dc) {
    std::mt19937 rng(7);
    // A line of 1500 glyphs on one baseline, each glyph's top at its height above it, overlapping at
    // advances of one or two pixels: far more strings and numbers than one TJ array takes.
    int x = 10;
    for (int i = 0; i < 1500; ++i) {
      const GlyphBitmap& g = glyphs[rng() % glyphs.size()];
      dc.DrawBitmap(x, 60 - g.height, g);
      x += 1 + static_cast<int>(rng() % 2);
    }
    // Lines of the same glyphs at irregular advances.
    for (int i = 0; i < 1500; ++i) {
      const GlyphBitmap& g = glyphs[rng() % glyphs.size()];
      const int line = 120 + (x / 2400) * 40;
      dc.DrawBitmap(x % 2400, line - g.height, g);
      x += g.width + static_cast<int>(rng() % 5);
    }
    // The same glyphs anywhere: raised, lowered, backwards, on one another, between rules.
    for (int i = 0; i < 400; ++i) {
      const GlyphBitmap& g = glyphs[rng() % glyphs.size()];
      if (i % 37 == 0)
        dc.Rectangle(static_cast<int>(rng() % 1100), 1000 + static_cast<int>(rng() % 300), 1150, 1305);
      dc.DrawBitmap(static_cast<int>(rng() % 1150), 700 + static_cast<int>(rng() % 600), g);
    }
  };
  {
    std::FILE* f = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    PdfDocument doc(f, 300, 8.5, 5.5, "runs");
    draw(doc.BeginPage());
    doc.EndPage();
    EXPECT_TRUE(doc.Finish());
    EXPECT_EQ(doc.glyphs(), 7);
    ASSERT_EQ(std::fclose(f), 0);
  }
  QImage drawn = testing::WhiteImage(2550, 1650, QImage::Format_Grayscale8);
  {
    QPainter p(&drawn);
    QtDeviceContext dc(p);
    draw(dc);
  }
  const struct {
    const char* name;
    std::string command, file;
  } rasters[] = {
      {"poppler", "pdftoppm -r 300 -gray -aa no -aaVector no " + Quote(pdf) + " " + Quote(dir.File("pp")),
       dir.File("pp-1.pgm")},
      {"Ghostscript",
       "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r300 -sOutputFile=" + Quote(dir.File("gs.png")) +
           " " + Quote(pdf),
       dir.File("gs.png")},
  };
  for (const auto& r : rasters) {
    SCOPED_TRACE(r.name);
    const auto run = RunShell(r.command);
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage page(QString::fromStdString(r.file));
    ASSERT_FALSE(page.isNull());
    int wrong = 0, ink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const bool want = IsInk(drawn, x, y);
        ink += want;
        if (IsInk(page, x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ink, 10000);
  }
}

// Colour, turned drawing and figures: the paper's colour, coloured glyphs and rules, a line of glyphs
// before, inside and after a turned and a scaled state (the ink set inside stays after it, the text
// position comes back), and a PNG figure with transparent parts drawn twice. Rasterized by poppler and
// by Ghostscript, the page is the Qt device context's picture of it, pixel for pixel outside the turned
// and scaled drawing and within a pixel's edge inside it; the figure is one image with a soft mask.
TEST(PdfDocument, ColourTurnedDrawingAndFiguresAreTheDrawingsPixels) {
  const dvi::testing::TempDir dir("pdf-gfx");
  const std::string pdf = dir.File("gfx.pdf");
  // A figure: a blue square with a transparent hole and a red bar.
  QImage figure(40, 30, QImage::Format_ARGB32);
  figure.fill(QColor(0, 0, 255));
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) figure.setPixel(x, y, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 40; ++x) figure.setPixel(x, y, qRgb(255, 0, 0));
  ASSERT_TRUE(figure.save(QString::fromStdString(dir.File("figure.png"))));
  std::vector<GlyphBitmap> glyphs;
  for (unsigned k = 0; k < 4; ++k) glyphs.push_back(RandomGlyph(9 + static_cast<int>(k), 14, 70 + k));
  auto line = [&](DeviceContext& dc, int x, int y) {
    for (int i = 0; i < 30; ++i) {
      const GlyphBitmap& g = glyphs[static_cast<size_t>(i) % glyphs.size()];
      dc.DrawBitmap(x, y - g.height, g);
      x += g.width + 1;
    }
    return x;
  };
  auto draw = [&](DeviceContext& dc) {
    EXPECT_TRUE(dc.FillPaper(Rgb{255, 255, 200}, 1200, 1500));
    EXPECT_TRUE(dc.SetInk(Rgb{200, 0, 0}));
    int x = line(dc, 50, 100);
    dc.Rectangle(50, 120, 400, 140);
    dc.SaveState();
    EXPECT_TRUE(dc.TransformAbout(600, 400, 90, 1, 1));
    line(dc, 600, 400);
    EXPECT_TRUE(dc.SetInk(Rgb{0, 0, 220}));
    dc.Rectangle(600, 410, 800, 420);
    dc.RestoreState();
    x = line(dc, x, 100);  // the same line goes on, in the ink set inside
    dc.SaveState();
    EXPECT_TRUE(dc.TransformAbout(100, 900, 0, 2, 2));
    line(dc, 100, 900);
    dc.RestoreState();
    EXPECT_TRUE(dc.SetInk(Rgb{}));
    line(dc, 50, 1000);
    FigureDraw f;
    f.path = dir.File("figure.png");
    f.urx = 40;
    f.ury = 30;
    f.width = 80;
    f.height = 60;
    std::string why;
    for (const int left : {100, 300}) {
      f.left = left;
      f.top = 1100;
      EXPECT_TRUE(dc.DrawFigure(f, why)) << why;
    }
    f.path = dir.File("missing.png");
    EXPECT_FALSE(dc.DrawFigure(f, why));
    EXPECT_EQ(why, "not found");
  };
  {
    std::FILE* file = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    PdfDocument doc(file, 300, 4, 5, "gfx");
    draw(doc.BeginPage());
    doc.EndPage();
    EXPECT_TRUE(doc.Finish());
    EXPECT_EQ(doc.images(), 1);  // the figure once, drawn twice
    ASSERT_EQ(std::fclose(file), 0);
  }
  QImage drawn = testing::WhiteImage(1200, 1500);
  {
    QPainter p(&drawn);
    QtDeviceContext dc(p);
    draw(dc);
  }
  const auto images = RunShell("pdfimages -list " + Quote(pdf));
  EXPECT_NE(images.out.find(" image "), std::string::npos) << images.out;
  EXPECT_NE(images.out.find(" smask "), std::string::npos) << images.out;
  const struct {
    const char* name;
    std::string command, file;
  } rasters[] = {
      {"poppler", "pdftoppm -r 300 -png -aa no -aaVector no " + Quote(pdf) + " " + Quote(dir.File("pp")),
       dir.File("pp-1.png")},
      {"Ghostscript",
       "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r300 -sOutputFile=" + Quote(dir.File("gs.png")) +
           " " + Quote(pdf),
       dir.File("gs.png")},
  };
  // The same colour, but for the rounding of a soft mask's blend.
  const auto same = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
  };
  // The turned and the scaled drawing.
  const QRect turned(580, 150, 260, 280), scaled(90, 850, 900, 70);
  for (const auto& r : rasters) {
    SCOPED_TRACE(r.name);
    const auto run = RunShell(r.command);
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage page = QImage(QString::fromStdString(r.file)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), drawn.size());
    int wrong = 0, inside = 0, inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb want = drawn.pixel(x, y), got = page.pixel(x, y);
        if (turned.contains(x, y) || scaled.contains(x, y)) {
          // Within a pixel, some pixel of the same colour.
          inked += want != qRgb(255, 255, 200);
          bool near = false;
          for (int dy = -1; dy <= 1 && !near; ++dy)
            for (int dx = -1; dx <= 1 && !near; ++dx) near = same(page.pixel(x + dx, y + dy), want);
          inside += !near;
          continue;
        }
        if (!same(got, want) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " against " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 5000);
    EXPECT_EQ(inside, 0);
  }
}

// JPEG figures: one of grey or colour samples is the file itself (pdfimages lists it as a jpeg), a
// CMYK one is drawn from Qt's picture of it; each where the Qt device context draws it, in its colour.
TEST(PdfDocument, JpegFiguresAreTheFileOrItsPicture) {
  const dvi::testing::TempDir dir("pdf-jpeg");
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("colour.jpg")), "JPEG", 95));
  ASSERT_TRUE(picture.convertToFormat(QImage::Format_Grayscale8)
                  .save(QString::fromStdString(dir.File("grey.jpg")), "JPEG", 95));
  const auto cmyk = RunShell("convert " + Quote(dir.File("colour.jpg")) + " -colorspace CMYK -quality 95 " +
                             Quote(dir.File("cmyk.jpg")));
  ASSERT_EQ(cmyk.status, 0) << cmyk.err;
  const struct {
    const char* file;
    const char* listed;  // pdfimages' encoding
  } rows[] = {{"colour.jpg", "jpeg"}, {"grey.jpg", "jpeg"}, {"cmyk.jpg", "image"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string pdf = dir.File(std::string(row.file) + ".pdf");
    FigureDraw f;
    f.path = dir.File(row.file);
    f.urx = 60;
    f.ury = 40;
    f.left = 100;
    f.top = 200;
    f.width = 240;
    f.height = 160;
    std::string why;
    {
      std::FILE* file = std::fopen(pdf.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      PdfDocument doc(file, 300, 2, 2, "jpeg");
      DeviceContext& dc = doc.BeginPage();
      EXPECT_TRUE(dc.DrawFigure(f, why)) << why;
      f.left = 350;
      EXPECT_TRUE(dc.DrawFigure(f, why)) << why;
      doc.EndPage();
      EXPECT_TRUE(doc.Finish());
      EXPECT_EQ(doc.images(), 1);
      ASSERT_EQ(std::fclose(file), 0);
    }
    QImage drawn = testing::WhiteImage(600, 600);
    {
      QPainter p(&drawn);
      QtDeviceContext dc(p);
      f.left = 100;
      EXPECT_TRUE(dc.DrawFigure(f, why));
      f.left = 350;
      EXPECT_TRUE(dc.DrawFigure(f, why));
    }
    const auto images = RunShell("pdfimages -list " + Quote(pdf));
    EXPECT_NE(images.out.find(std::string(" ") + row.listed + " "), std::string::npos) << images.out;
    const auto run = RunShell("pdftoppm -r 300 -png -singlefile " + Quote(pdf) + " " + Quote(dir.File("pp")));
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage page =
        QImage(QString::fromStdString(dir.File("pp.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), drawn.size());
    // Away from the edges of the figures and of their red and blue, the colours of the drawing.
    int wrong = 0, inside = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 600; ++x) {
        const bool edge = std::abs(y - 200) < 3 || std::abs(y - 360) < 3 || std::abs(x - 100) < 3 ||
                          std::abs(x - 180) < 3 || std::abs(x - 340) < 3 || std::abs(x - 350) < 3 ||
                          std::abs(x - 430) < 3 || std::abs(x - 590) < 3;
        if (edge) continue;
        const QRgb want = drawn.pixel(x, y), got = page.pixel(x, y);
        inside += want != qRgb(255, 255, 255);
        if (std::abs(qRed(got) - qRed(want)) > 40 || std::abs(qGreen(got) - qGreen(want)) > 40 ||
            std::abs(qBlue(got) - qBlue(want)) > 40) {
          if (++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << got << " against " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 60000);
  }
}

}  // namespace
}  // namespace engine::qt
