// GoogleTest entry for tests that need a Qt application object: a QApplication when the test
// program links Qt Widgets (views run on the offscreen platform), a QCoreApplication otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef KESTROVE_QT_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
// Qt (whose GUI library also fills large areas on threads of its own), D-Bus and GLib are not built
// with the thread sanitizer: the locks and wake-ups inside them are invisible to it, so what they
// hand between threads reads as races. Calls made from inside these libraries go unchecked;
// everything of ours still is.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KESTROVE_QT_WIDGETS
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
