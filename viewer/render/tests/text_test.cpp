// lumora-render --text: the pages' text on standard output, page after page, and no pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

// Each row is one run on the same two-page document: the first two are accepted and print text,
// the other three are refused with status 1, either for an option that clashes with --text or for
// a page past the end.
TEST(LumoraRenderText, PrintsThePagesText) {
  struct Case {
    const char* options;
    int status;
    const char* out;  // what standard output begins with
    const char* err;  // what standard error holds
  } cases[] = {
      {"--text", 0,
       "page 1\nLumora and its peers. AVAVA Tower Wolf: office, affluent, “quoted” — dashes – and italic\n"
       "shapes with ff and fi and the accents é à ô ü ç. Math sets in its own font: x2+y1 = α and f(x) ≤ "
       "g(x).\n",
       ""},
      {"--page 2 --text", 0, "page 2\nPage two\nSecond page text in several lines, with bold words", ""},
      {"--text --trace", 1, "",
       "--text prints the text and draws no pages: not with --trace, --output or --pdf"},
      {"--text --output x%d.png", 1, "", "--text prints the text and draws no pages"},
      {"--page 3 --text", 1, "", "has 2 pages, no page 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // A fresh folder for each row, so a picture left by one run cannot be counted against the
    // next.
    const TempDir tmp("render_text");
    const std::string& dir = tmp.path();
    const std::string ini = WriteIni(dir, IniAt(300));
    std::string out, err;
    EXPECT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " " + c.options + " " +
                             Quote(FixtureDvi("pages")),
                         &out, &err),
              c.status)
        << err;
    // Only as many bytes as the row gives are compared, so a row can quote the start of a page and
    // leave the rest open.
    EXPECT_EQ(out.substr(0, std::string(c.out).size()), c.out);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (c.status == 0) {
      // Both accepted rows print page 2, so its number must stand alone on a line in either.
      EXPECT_NE(out.find("\n2\n"), std::string::npos);  // the page number at the foot of page 2
      for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".png");
    }
  }
}

}  // namespace
}  // namespace render::testing
