// The floor of the start-up benchmark: the least a Qt Widgets program does to map a window, named
// as the measured program's main window is.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("kestrove"));
    window.resize(640, 480);
    window.show();
    return application.exec();
}
