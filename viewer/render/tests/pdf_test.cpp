// lumora-render --pdf: the pages as Lumora prints them, in a PDF of our own. Rasterized by poppler at
// the drawing's resolution, each page of a TeX-made document is lumora-render's own picture of it pixel
// for pixel where it holds PK glyphs and rules; the Chinese markers' outlines are the same strokes.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

// Coordinates past the right or bottom edge count as white, so a raster smaller than the picture
// shows up as missing ink instead of an invalid pixel read. There is no check below zero: callers
// pass x and y from 0 up. Gray 127 is ink, 128 is not.
bool Ink(const QImage& img, int x, int y) {
  return x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 128;
}

TEST(LumoraRenderPdf, PagesAreThePicturesPixelForPixel) {
  struct Case {
    const char* fixture;
    int pages;
  } cases[] = {{"pages", 2}, {"roman", 1}, {"markers", 1}};  // markers: Chinese from a TrueType face
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const TempDir tmp("render_pdf");
    const std::string& dir = tmp.path();
    // The 300 here must equal the -r given to pdftoppm below, or the two rasters differ in size
    // and no pixel comparison holds: 8.5 x 11 inches gives 2550 x 3300 pixels.
    WriteIni(dir, IniAt(300));
    std::string err;
    ASSERT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini lumora.ini --output png-%d.png " +
                             Quote(FixtureDvi(c.fixture)),
                         nullptr, &err),
              0)
        << err;
    ASSERT_EQ(
        RunCommand(LumoraRenderIn(dir) + " --ini lumora.ini --pdf doc.pdf " + Quote(FixtureDvi(c.fixture)),
                   nullptr, &err),
        0)
        << err;
    std::string info;
    ASSERT_EQ(RunCommand("pdfinfo " + Quote(dir + "/doc.pdf"), &info), 0);
    // The newline closes the number, so that an expected 1 does not match a count of 10 or 12.
    EXPECT_NE(info.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos) << info;
    // PDF points are 1/72 inch: 8.5 x 72 = 612 and 11 x 72 = 792.
    EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
    std::string fonts;
    ASSERT_EQ(RunCommand("pdffonts " + Quote(dir + "/doc.pdf"), &fonts), 0);
    EXPECT_NE(fonts.find("Type 3"), std::string::npos) << fonts;
    // Smoothing is off for both glyphs and outlines, since gray edge pixels would fall on either
    // side of the ink threshold and break the exact comparison.
    ASSERT_EQ(RunCommand("pdftoppm -r 300 -gray -aa no -aaVector no " + Quote(dir + "/doc.pdf") + " " +
                         Quote(dir + "/pdf")),
              0);
    for (int n = 1; n <= c.pages; ++n) {
      SCOPED_TRACE(n);
      const QImage png(QString::fromStdString(dir + "/png-" + std::to_string(n) + ".png"));
      QString raster = QString::fromStdString(dir + "/pdf-" + std::to_string(n) + ".pgm");
      // pdftoppm pads page numbers to the width of the last one: page 3 of 12 is pdf-03.pgm.
      if (!fs::exists(raster.toStdString()))
        raster = QString::fromStdString(dir + "/pdf-" + (c.pages >= 10 && n < 10 ? "0" : "") +
                                        std::to_string(n) + ".pgm");
      const QImage pdf(raster);
      ASSERT_FALSE(png.isNull());
      ASSERT_FALSE(pdf.isNull());
      int wrong = 0, drawn = 0;
      for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
          const bool want = Ink(png, x, y), got = Ink(pdf, x, y);
          // Counts missing and surplus ink alike, as either makes the two values differ.
          wrong += want != got;
          drawn += want;
        }
      }
      // Two blank pages would agree everywhere, so the match counts only once enough ink was
      // drawn.
      ASSERT_GT(drawn, 1000);
      EXPECT_EQ(wrong, 0) << "of " << drawn << " ink pixels";
    }
  }
}

TEST(LumoraRenderPdf, RefusedWithAnotherOutputOrTheTextAndOverTheDocument) {
  const TempDir tmp("render_pdf_refused");
  const std::string& dir = tmp.path();
  WriteIni(dir, IniAt(300));
  fs::copy_file(FixtureDvi("roman"), dir + "/roman.dvi");
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--pdf a.pdf --output b-%d.png roman.dvi", "--pdf writes one file of every page: not with --output"},
      {"--pdf a.pdf --text roman.dvi",
       "--text prints the text and draws no pages: not with --trace, --output or --pdf"},
      {"--pdf roman.dvi roman.dvi", "output file roman.dvi is the DVI file roman.dvi; choose another name"},
      {"--pdf", "--pdf needs a value"},
  };
  // The cases share one folder, so an a.pdf left by one run would fail the later ones too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini lumora.ini " + c.args, nullptr, &err), 1);
    // Searched for within the output, so any prefix before the message is accepted.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir + "/a.pdf"));
  }
  // A PDF written over the document would change its size; the fixture it was copied from is the
  // reference.
  EXPECT_EQ(fs::file_size(dir + "/roman.dvi"), fs::file_size(FixtureDvi("roman")));
}

}  // namespace
}  // namespace render::testing
