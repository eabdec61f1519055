// The system's Qt libraries are not built with ThreadSanitizer: the locks of their
// own thread pool (the raster painter hands image work to pooled threads) are
// invisible to it, so races it reports inside Qt are not ours. Linked into every
// test program that runs widgets.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Widgets.so.6\nrace:libQt6Test.so.6\n";
}
#endif
