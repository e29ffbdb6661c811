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

}  // namespace
}  // namespace render::testing
