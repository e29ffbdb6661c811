// What ThreadSanitizer is told to ignore in the programs that draw with Qt on several threads
// (lumora-render and the tests that judge its pictures with Qt's image functions).
#if defined(__SANITIZE_THREAD__)
// Qt and GLib are not built with ThreadSanitizer: the hand-offs between Qt's own pooled threads (large
// image operations, font loading) and GLib's allocator under them are invisible to it and would be
// reported as races.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libglib-2.0.so.0\n";
}
#endif
