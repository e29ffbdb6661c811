// The viewer engine's load and paint on any bytes (the input of engine_input.h), drawn page by page on a
// device context that draws nothing.
#include "fuzz/engine_input.h"
#include "viewer/engine/testing/recording_dc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const engine::ViewerSettings s = fuzzing::WriteInput(data, size);
  const fuzzing::Dirs& d = fuzzing::TempDirs();
  engine::Engine e(s);
  fuzzing::Prompt prompt(d.pk, d.pk2);
  fuzzing::NullTrace trace;
  engine::testing::NullDc dc;
  e.SetPrompt(&prompt);
  e.SetTrace(&trace);
  e.SetMetricsContext(&dc);
  e.LoadDvi(d.dvi);
  for (int n = -1; n <= e.pagecount && n < 16; ++n) {
    e.LoadPage(n);
    e.curpagen = n;
    e.Paint(dc);
  }
  // A second load of the same file, then a page turn through whatever table is left.
  e.LoadDvi(d.dvi);
  e.LoadPage(0);
  e.curpagen = 0;
  e.Paint(dc);
  return 0;
}
