// Linked into every program of a thread-sanitizer build that runs Qt: the test executables and the
// program the end-to-end tests start.
#if defined(__SANITIZE_THREAD__)
// Qt (whose GUI library also fills large areas on threads of its own), D-Bus and GLib are not built
// with the thread sanitizer: the locks and wake-ups inside them are invisible to it, so what they
// hand between threads reads as races. Calls made from inside these libraries go unchecked;
// everything of ours still is. QtDBus's own thread also reads the meta-object of an object a test
// exported when it disconnects from it, ordered after the export only by Qt's own locks.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "race:QObject::disconnect\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif
