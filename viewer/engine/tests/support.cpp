/*
 * Gives the engine tests one fixed setting: viewer settings over fixture fonts, the paths of those
 * fonts, and a font finder cut off from the user's own TeX folders. The finder, its cache folder
 * and the list of requested fonts are static, made at first use and shared by the whole test
 * program. TestFinder has to run before anything else starts kpathsea, because it sets the
 * environment kpathsea reads.
 */
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace engine::test {

engine::ViewerSettings TestSettings(double dpi, const std::string& ttfdir) {
  engine::ViewerSettings s;
  s.dpi = dpi;
  s.screendpi = std::to_string(static_cast<int>(dpi));
  s.printerdpi = s.screendpi;
  s.paperwidth = 8.5;
  s.paperheight = 11;
  s.defaultc = engine::kDefaultChineseFace;
  s.pkdir = kPkDir + "/dpi$d";
  s.ttfdir = ttfdir;
  s.tfmdir = kTexTfm;
  return s;
}

testing::RecordingTrace PaintAll(Engine& e, testing::RecordingDc& dc) {
  testing::RecordingTrace trace;
  testing::PaintAll(e, dc, trace);
  return trace;
}

// Adding 0.5 before floor rounds to the nearest whole dpi: a 10 pt font at 12 pt, with dpi 300 and
// mag 1000, gives 300 * 1.2 = 360.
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

const std::string& TexmfVar() {
  static const TempDir cache("engine_texmf_var");
  return cache.path();
}

std::vector<std::string>& Made() {
  static std::vector<std::string> made;
  return made;
}

const std::vector<std::string>& FontsMade() { return Made(); }

KpathseaFinder& TestFinder() {
  static const std::unique_ptr<KpathseaFinder> finder = [] {
    // These must be set before the KpathseaFinder below is constructed.
    for (const char* var : {"TEXMFVAR", "TEXMFCACHE", "TEXMFCONFIG"}) setenv(var, TexmfVar().c_str(), 1);
    setenv("TEXMFHOME", (TexmfVar() + "/home").c_str(), 1);
    unsetenv("MKTEXPK");
    // mktexpk leaves METAFONT's log of a font it fails on in this folder, instead of the current one.
    setenv("KPSE_DOT", TexmfVar().c_str(), 1);
    auto f = std::make_unique<KpathseaFinder>(std::vector<int>{96, 300});
    f->making = [](const std::string& name, int resolution) {
      Made().push_back(name + " " + std::to_string(resolution));
    };
    return f;
  }();
  return *finder;
}

}  // namespace engine::test
