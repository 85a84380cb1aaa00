// The floor of the start-up benchmark: the least a Qt Widgets program does to map a window, named
// as the measured program's main window is and, when given, of its size.
//
//   MinimalQtWindow [width height]
#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrove"));
    const int width = argc > 2 ? std::atoi(argv[1]) : 0;
    const int height = argc > 2 ? std::atoi(argv[2]) : 0;
    window.resize(width > 0 ? width : 640, height > 0 ? height : 480);
    window.show();
    return application.exec();
}
