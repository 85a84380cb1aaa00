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

// The thread sanitizer's suppressions come with the program's: Platform/ThreadSanitizer.

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KESTROVE_QT_WIDGETS
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
