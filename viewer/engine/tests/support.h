// What the engine tests share: settings over the build's fixture fonts, the shared temporary folders,
// and a renderer of whole documents onto a recording device context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/settings.h"
#include "viewer/engine/testing/paint_all.h"
#include "viewer/engine/testing/recording_dc.h"

namespace engine::test {

inline const std::string kPkDir = ENGINE_PK_DIR;
inline const std::string kFixtures = std::string(BIG5_FIXTURE_DIR) + "/engine_fixtures";
inline const std::string kTexTfm = "/usr/share/texlive/texmf-dist/fonts/tfm/public/cm";
inline const std::string kLyxTtf = "/usr/share/fonts/truetype/lyx";

using dvi::testing::TempDir;

// Settings of a test: the fixture PK fonts under <dir>/dpi$d, no TrueType markers, TeX Live's TFM files,
// hoff and voff 0.
engine::ViewerSettings TestSettings(double dpi, const std::string& ttfdir);

// Paints every page with a fresh trace; gives the trace.
testing::RecordingTrace PaintAll(Engine& e, testing::RecordingDc& dc);

// The resolution a font is loaded at, and its PK file among the fixtures.
int FontResolution(double dpi, const dvi::TexFont& f, int32_t mag);
std::string FixturePk(double dpi, const dvi::TexFont& f, int32_t mag, const std::string& ext = ".pk");

using dvi::testing::WriteText;
std::vector<uint8_t> ReadBytes(const std::string& path);

// The look-up of fonts through kpathsea as the viewer has it on a 96-dpi screen with a 300-dpi printer,
// mktexpk making into a TeX Live cache of this test program's own, empty at the first call (kpathsea
// keeps its paths for the whole process). TexmfVar() is that cache; FontsMade() lists the fonts mktexpk
// was asked to make so far, as "name resolution".
KpathseaFinder& TestFinder();
const std::string& TexmfVar();
const std::vector<std::string>& FontsMade();

}  // namespace engine::test
