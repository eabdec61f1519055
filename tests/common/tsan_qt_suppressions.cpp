// ThreadSanitizer suppressions for every test program that runs Qt (and, in the
// thread-sanitizer build, the program itself, which the entry test starts). The
// system's Qt libraries are not built with ThreadSanitizer, so the locks and atomics
// inside them are invisible to it: the raster painter hands image work to Qt's own
// pooled threads, and the memory those threads share is allocated and freed through
// intercepted calls made from inside Qt. `called_from_lib:` ignores only the
// intercepted calls (allocation and release, memcpy and the like) that a Qt library
// makes itself; a race in which our own code takes part is still reported,
// even when Qt's event loop or QTest called that code (tests/common/tsan_canary.cpp
// proves it).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"     // event loop, timers, thread pool
         "called_from_lib:libQt6Gui.so.6\n"      // raster painting on pooled threads
         "called_from_lib:libQt6Widgets.so.6\n"  // widgets' painting and style caches
         "called_from_lib:libQt6Test.so.6\n"     // QTest's event simulation
         // Qt's event dispatcher runs on GLib's main loop; GLib's allocator hands
         // memory between Qt's threads under GLib's own (invisible) locks.
         "called_from_lib:libglib-2.0.so.0\n"
         // Qt's D-Bus module writes its messages on libdbus's own thread, under libdbus's
         // (invisible) locks: the desktop notifications of the link alerts.
         "called_from_lib:libQt6DBus.so.6\n"
         "called_from_lib:libdbus-1.so.3\n"
         // The socket-option test looks at every descriptor of its own process, while
         // the in-process simulated KDW's thread may close one of its own: a look at a
         // descriptor being closed is answered by the kernel (EBADF), not a race of ours.
         "race:connectedSockets\n";
}
#endif
