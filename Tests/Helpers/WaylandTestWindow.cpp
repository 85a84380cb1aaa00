// A plain window for the desktop tests: shows itself under the application id given as its one
// argument and stays until it is ended.
#include <QGuiApplication>
#include <QRasterWindow>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc > 1) {
        QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    }
    QRasterWindow window;
    window.resize(320, 200);
    window.show();
    return app.exec();
}
