#include "support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace engine::test {

dvi::ViewerSettings TestSettings(double dpi, const std::string& ttfdir) {
  dvi::ViewerSettings s;
  s.dpi = dpi;
  s.screendpi = std::to_string(static_cast<int>(dpi));
  s.printerdpi = s.screendpi;
  s.paperwidth = 8.5;
  s.paperheight = 11;
  s.defaultc = dvi::kDefaultChineseFace;
  s.pkdir = kPkDir + "/dpi$d";
  s.ttfdir = ttfdir;
  s.tfmdir = kTexTfm;
  return s;
}

testing::RecordingTrace PaintAll(Engine& e, testing::RecordingDc& dc) {
  testing::RecordingTrace trace;
  e.SetTrace(&trace);
  for (int n = 0; n < e.pagecount; ++n) {
    e.LoadPage(n);
    e.curpagen = n;
    e.Paint(dc);
  }
  e.SetTrace(nullptr);
  return trace;
}

int FontResolution(double dpi, const dvi::TexFont& f, int32_t mag) {
  return static_cast<int>(std::floor(dpi * f.atsize / f.designsize * mag / 1000 + 0.5));
}

std::string FixturePk(double dpi, const dvi::TexFont& f, int32_t mag, const std::string& ext) {
  return kPkDir + "/dpi" + std::to_string(FontResolution(dpi, f, mag)) + "/" + f.name + ext;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace engine::test
