// lumora-render: draws the pages of a DVI file to PNG images as Lumora prints them.
#include "viewer/render/render.h"

#if defined(__SANITIZE_THREAD__)
// Qt and GLib are not built with ThreadSanitizer: the hand-offs between Qt's own pooled threads (large
// image operations, font loading) and GLib's allocator under them are invisible to it and would be
// reported as races.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) { return render::RenderMain(argc, argv); }
