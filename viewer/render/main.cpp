// lumora-render: draws the pages of a DVI file to PNG images as Lumora prints them.
#include "viewer/render/render.h"

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer: the hand-offs between its own pooled threads (large image
// operations, font loading) are invisible to it and would be reported as races.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\nrace:libQt6Gui.so.6\n";
}
#endif

int main(int argc, char** argv) { return render::RenderMain(argc, argv); }
