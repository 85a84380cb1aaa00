// A plain window for the desktop tests: shows itself under the application id given as its first
// argument and stays until it is ended. With "--silent-clipboard" after it, it takes the clipboard
// once it has the focus and never hands its text over, as a hung program would.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <unistd.h>

namespace {

// Offers text, and blocks whoever asks for it for good.
class SilentText : public QMimeData {
public:
    QStringList formats() const override { return {"text/plain;charset=utf-8", "text/plain"}; }

protected:
    QVariant retrieveData(const QString&, QMetaType) const override {
        for (;;) {
            ::pause();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc > 1) {
        QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[1]));
    }
    QRasterWindow window;
    window.resize(320, 200);
    window.show();
    if (argc > 2 && QByteArray(argv[2]) == "--silent-clipboard") {
        // A client may take the clipboard only while it has the focus.
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                QGuiApplication::clipboard()->setMimeData(new SilentText);
            }
        });
    }
    return app.exec();
}
