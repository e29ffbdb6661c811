// The same device context on a printer: a PDF printed through QPrinter at 300 dpi and rasterized by
// Ghostscript at that resolution shows the glyphs, rules and text where an image would.
#include <gtest/gtest.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/tests/image_util.h"

namespace engine::qt {
namespace {

using testing::IsInk;

TEST(QtPrinter, PrintedPagesCarryTheSamePixels) {
  const std::string dir = std::string(BIG5_FIXTURE_DIR) + "/engine_qt_printer";
  std::filesystem::create_directories(dir);
  const std::string pdf = dir + "/page.pdf", png = dir + "/page.png";

  GlyphBitmap g{23, 17, {}};
  // The fixed seed gives the same noise bitmap on every run, so a mismatch can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < g.width * g.height; ++i) g.pixels.push_back(static_cast<uint8_t>(rng() % 2));
  {
    // The inner scope destroys the painter before the printer, which finishes the PDF before
    // Ghostscript opens it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    // Full page puts the origin at the paper's corner instead of inside the margins, so device and
    // image coordinates agree.
    printer.setFullPage(true);
    QPainter painter(&printer);
    ASSERT_EQ(printer.width(), 2550);
    QtDeviceContext dc(painter);
    dc.DrawBitmap(100, 200, g);
    dc.Rectangle(300, 400, 350, 380);  // a rule drawn upwards from its baseline
    LogFont lf;
    lf.height = 60;
    lf.facename = "\xB2\xD3\xA9\xFA\xC5\xE9";
    dc.SelectFont(lf);
    dc.TextOut(500, 600, "\xA4\xA4");
  }
  ASSERT_EQ(std::system(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r300 -sOutputFile='" + png +
                         "' '" + pdf + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const QImage page(QString::fromStdString(png));
  // Letter at 300 dpi is 8.5 * 300 = 2550 by 11 * 300 = 3300 pixels.
  ASSERT_EQ(page.size(), QSize(2550, 3300));

  for (int r = 0; r < g.height; ++r)
    for (int c = 0; c < g.width; ++c)
      EXPECT_EQ(IsInk(page, 100 + c, 200 + r), g.pixels[r * g.width + c] != 0) << c << ',' << r;
  // The scan goes five pixels past the rule on each side: ink must fill x 300 to 349 and y 380 to
  // 399 and nothing around them.
  for (int y = 375; y < 405; ++y)
    for (int x = 295; x < 355; ++x)
      EXPECT_EQ(IsInk(page, x, y), x >= 300 && x < 350 && y >= 380 && y < 400) << x << ',' << y;
  // Glyph shapes depend on the installed font, so only an amount of ink is asked for.
  int ink = 0;
  for (int y = 540; y < 615; ++y)
    for (int x = 500; x < 570; ++x) ink += IsInk(page, x, y);
  EXPECT_GT(ink, 200);
}

}  // namespace
}  // namespace engine::qt
