#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>
#include <string>

#include "big5/unicode.h"
#include "viewer/engine/qt/face_match.h"
#include "viewer/engine/qt/qt_device_context.h"
#include "viewer/engine/qt/tests/image_util.h"

namespace engine::qt {
namespace {

using testing::InkBox;
using testing::InkCount;
using testing::WhiteImage;

const char kDefaultChinese[] = "\xB2\xD3\xA9\xFA\xC5\xE9";             // 細明體 in Big5
const char kNewDefaultChinese[] = "\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9";  // 新細明體

LogFont Font(const std::string& face, int height, int width = 0, int weight = 400) {
  LogFont lf;
  lf.facename = face;
  lf.height = height;
  lf.width = width;
  lf.weight = weight;
  return lf;
}

QImage Text(const LogFont& lf, std::string_view bytes, int w = 200, int h = 200) {
  QImage img = WhiteImage(w, h);
  QPainter p(&img);
  QtDeviceContext dc(p);
  dc.SelectFont(lf);
  dc.TextOut(20, h * 3 / 4, bytes);
  p.end();
  return img;
}

TEST(QtFonts, TheDefaultChineseFaceIsAnInstalledMingFace) {
  for (const char* face : {kDefaultChinese, kNewDefaultChinese}) {
    const LogFont lf = Font(face, 48);
    const QFontInfo info(ResolveFont(lf).font);
    EXPECT_TRUE(info.family().startsWith("AR PL UMing")) << info.family().toStdString();
    FaceRequest request{big5::FaceNameToUtf8(face), true, false, false, false};
    EXPECT_NE(MatchFace(request).file.find("uming"), std::string::npos) << MatchFace(request).file;
    // 中 and 一 come out as ink, not as empty boxes.
    for (std::string_view ch : {"\xA4\xA4", "\xA4\x40"}) EXPECT_GT(InkCount(Text(lf, ch)), 20);
  }
}

TEST(QtFonts, CellHeightIsAscentPlusDescentInPixels) {
  struct Case {
    const char* face;
    int height;
    int cell;
  } cases[] = {
      {kDefaultChinese, 0, 16},    {kDefaultChinese, 12, 12}, {kDefaultChinese, 43, 43},
      {kDefaultChinese, 100, 100}, {"cmr10", 0, 16},          {"cmr10", 43, 43},
      {"cmr10", 87, 87},
  };
  for (const Case& c : cases) {
    QImage img = WhiteImage(8, 8);
    QPainter p(&img);
    QtDeviceContext dc(p);
    dc.SelectFont(Font(c.face, c.height));
    const TextMetrics m = dc.GetTextMetrics();
    EXPECT_EQ(m.height, c.cell) << c.face << ' ' << c.height;
    EXPECT_EQ(m.ascent + m.descent, m.height);
    EXPECT_GT(m.ascent, m.descent);
  }
}

// A cell far beyond any page (an ecmap scale, a huge font of the DVI file) gets the largest pixel size
// and sound metrics; Qt's own metrics overflow or fall back to a small size beyond it, where the search
// for the size never ended.
TEST(QtFonts, HugeCellsStopAtTheLargestPixelSize) {
  struct Case {
    const char* face;
    int height;
  } cases[] = {
      {"face", 41000},    {kDefaultChinese, 1000000},         {"cmr10", 2147483647},
      {"face", -1000000}, {kDefaultChinese, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
    QImage img = WhiteImage(8, 8);
    QPainter p(&img);
    QtDeviceContext dc(p);
    dc.SelectFont(Font(c.face, c.height));
    EXPECT_EQ(ResolveFont(Font(c.face, c.height)).font.pixelSize(), 1 << 14);
    const TextMetrics m = dc.GetTextMetrics();
    EXPECT_GT(m.height, 1 << 13);
    EXPECT_EQ(m.ascent + m.descent, m.height);
  }
}

TEST(QtFonts, AWidthMakesAFullWidthCharacterTwiceAsWide) {
  // 一 is one stroke across nearly the whole character box.
  const int narrow = InkBox(Text(Font(kDefaultChinese, 60, 15), "\xA4\x40")).width();
  const int wide = InkBox(Text(Font(kDefaultChinese, 60, 30), "\xA4\x40")).width();
  EXPECT_NEAR(wide, 2 * narrow, 2);
  EXPECT_LE(wide, 60);
  EXPECT_GE(wide, 48);
  // The height stays with the cell.
  EXPECT_NEAR(InkBox(Text(Font(kDefaultChinese, 60, 15), "\xA4\xA4")).height(),
              InkBox(Text(Font(kDefaultChinese, 60, 30), "\xA4\xA4")).height(), 1);
}

TEST(QtFonts, BoldAndItalicChangeTheDrawing) {
  const QImage normal = Text(Font(kDefaultChinese, 60), "\xA4\xA4");
  const QImage bold = Text(Font(kDefaultChinese, 60, 0, 700), "\xA4\xA4");
  EXPECT_GT(InkCount(bold), InkCount(normal) * 11 / 10);
  LogFont italic = Font(kDefaultChinese, 60);
  italic.italic = 1;
  EXPECT_NE(testing::Bits(Text(italic, "\xA4\xA4")), testing::Bits(normal));
}

TEST(QtFonts, TexCodesOfTheTrueTypeCmr10AllDraw) {
  const LogFont lf = Font("cmr10", 60);
  EXPECT_EQ(QFontInfo(ResolveFont(lf).font).family(), "cmr10");
  // The codes the engine sends for TeX codes 0 to 127: 0-9 at 161, 10-32 at 173, 127 at 196.
  for (int tex = 0; tex < 128; ++tex) {
    int code = tex <= 9 ? tex + 161 : tex <= 32 ? tex + 163 : tex == 127 ? 196 : tex;
    const char byte = static_cast<char>(code);
    EXPECT_GT(InkCount(Text(lf, std::string_view(&byte, 1))), 5) << "TeX code " << tex;
  }
  // Gamma (TeX code 0) and Omega (code 10, at the soft hyphen's place) are capitals as tall as H (the
  // round Omega overshoots a little).
  const int h = InkBox(Text(lf, "H")).height();
  EXPECT_NEAR(InkBox(Text(lf, "\xA1")).height(), h, 1);
  EXPECT_NEAR(InkBox(Text(lf, "\xAD")).height(), h, 3);
}

TEST(QtFonts, TextSitsOnItsBaseline) {
  // A capital H ends on the baseline; its left side bearing is small.
  QImage img = Text(Font("cmr10", 60), "H");
  const QRect box = InkBox(img);
  EXPECT_EQ(box.bottom(), 150 - 1);
  EXPECT_NEAR(box.left(), 20, 3);
}

}  // namespace
}  // namespace engine::qt
