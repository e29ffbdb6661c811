// The page text of any bytes (the input of engine_input.h): every page read as text with the TFM boxes,
// searched, and its source specials indexed and looked up.
#include <string_view>
#include <vector>

#include "fuzz/engine_input.h"
#include "viewer/engine/page_text.h"
#include "viewer/engine/source_specials.h"
#include "viewer/engine/testing/recording_dc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const engine::ViewerSettings s = fuzzing::WriteInput(data, size);
  const fuzzing::Dirs& d = fuzzing::TempDirs();
  engine::Engine e(s);
  fuzzing::Prompt prompt(d.pk, d.pk2);
  engine::testing::NullDc dc;
  e.SetPrompt(&prompt);
  e.SetMetricsContext(&dc);
  if (e.LoadDvi(d.dvi) != 1) return 0;
  if (e.pagecount > 16) return 0;  // each page is read; a long document says nothing more
  const std::vector<engine::PageText> pages = engine::TextReader(e).ReadAll();
  for (std::string_view needle : {"e", "fi", "the ", "\xa4\x40", " "}) engine::FindText(pages, needle);
  const engine::SourceIndex index(pages, d.root);
  for (const engine::SourcePlace& place : index.places()) {
    index.PathOf(place);
    index.Find(place.line, place.file);
  }
  index.Before(0, 0);
  index.Before(static_cast<int>(pages.size()) - 1, 1 << 20);
  index.Find(1, "x.tex");
  return 0;
}
