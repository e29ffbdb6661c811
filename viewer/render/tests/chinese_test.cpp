// Chinese markers of a TeX-made page: drawn as Big5 text with the default Ming face.
#include <gtest/gtest.h>

#include <QImage>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

TEST(ChineseMarkers, EachMarkerIsOneTextOfItsBig5BytesWithInkInItsBox) {
  const TempDir tmp("chinese");
  const std::string& dir = tmp.path();
  const std::string ini = WriteIni(dir, IniAt(300));
  std::string out, err;
  ASSERT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --trace --output " +
                           Quote(dir + "/m-%d.png") + " " + Quote(FixtureDvi("markers")),
                       &out, &err),
            0)
      << err;
  const Trace trace = ParseTrace(out);
  // 中文字型顯示, 功許 (trail bytes written as the digit 6), 一二三 (no move after the M), 粗體.
  const std::vector<std::string> expected = {"a4a4", "a4e5", "a672", "abac", "c5e3", "a5dc", "a55c",
                                             "b35c", "a440", "a447", "a454", "b2ca", "c5e9"};
  ASSERT_EQ(trace.texts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(trace.texts[i].hex, expected[i]) << i;
  // The hidden M draws nothing: every M traced is a real letter of "Markers".
  int ms = 0;
  for (const TraceChar& c : trace.chars) ms += c.code == 'M';
  EXPECT_EQ(ms, 1);

  const QImage img =
      QImage(QString::fromStdString(dir + "/m-1.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_FALSE(img.isNull());
  // At 300 dpi a ten-point font's Chinese characters are about 41 pixels high.
  constexpr int kSize = 41;
  for (const TraceText& t : trace.texts) {
    int ink = 0;
    for (int y = t.y - kSize; y < t.y + kSize / 4; ++y)
      for (int x = t.x; x < t.x + kSize; ++x) ink += img.constScanLine(y)[x] < 128;
    EXPECT_GT(ink, 40) << t.hex;
  }
  // Successive markers of a line follow one another by their M width and move (1em in all).
  EXPECT_EQ(trace.texts[1].v, trace.texts[0].v);
  EXPECT_NEAR(trace.texts[1].x - trace.texts[0].x, kSize, 1);
}

// The Chinese characters of a font are as large as its size, whatever its name: cmr17's, ecrm2488's and
// ec-lmr17's (at 24.88 pt) alike, each 2.488 times as high as those of its ten-point font. Sized by the
// number in the font's name, EC's came out at 2488 points and Latin Modern's at none.
TEST(ChineseMarkers, SizedByTheFontsSizeWhateverItsName) {
  const TempDir tmp("chinese_sizes");
  const std::string& dir = tmp.path();
  IniFields f = IniAt(300);
  f.kpathsea = true;
  const std::string ini = WriteIni(dir, f);
  std::string out, err;
  ASSERT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --trace --output " +
                           Quote(dir + "/s-%d.png") + " " +
                           Quote(std::string(RENDER_LATEX_DIR) + "/chinese_sizes.dvi"),
                       &out, &err),
            0)
      << err;
  const Trace trace = ParseTrace(out);
  ASSERT_EQ(trace.texts.size(), 6u);
  const QImage img =
      QImage(QString::fromStdString(dir + "/s-1.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_FALSE(img.isNull());
  // The height of the ink of text k, each on a line of its own: between the line above's baseline (a
  // little below it, past that line's descent) and a little below its own.
  const auto inked = [&](size_t k) {
    const TraceText& t = trace.texts[k];
    const int above = k > 0 ? trace.texts[k - 1].y + 15 : 0;
    int top = img.height(), bottom = -1;
    for (int y = std::max(0, above); y < std::min(img.height(), t.y + 15); ++y)
      for (int x = t.x; x < std::min(img.width(), t.x + 200); ++x)
        if (img.constScanLine(y)[x] < 128) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return bottom - top + 1;
  };
  const char* kLines[] = {"Computer Modern", "EC", "Latin Modern"};
  const int cm = inked(0);
  EXPECT_GT(cm, 25);
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(kLines[line]);
    const int small = inked(2 * line), huge = inked(2 * line + 1);
    EXPECT_NEAR(small, cm, 2);
    EXPECT_NEAR(static_cast<double>(huge) / small, 2.488, 0.15);
  }
}

}  // namespace
}  // namespace render::testing
