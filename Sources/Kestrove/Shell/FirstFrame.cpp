#include "Kestrove/Shell/FirstFrame.h"

#include "Kestrove/Shell/AppWindows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace kestrove::FirstFrame {

namespace {

// Waits for the paint of each watched window; the last one, or the patience running out, lets `next`
// run after the frame it began has been drawn and flushed.
class Watch : public QObject {
public:
    Watch(QObject* context, std::function<void()> next) : QObject(context), next_(std::move(next)) {}

    void watch(QWidget* window) {
        ++waiting_;
        window->installEventFilter(this);
    }

    bool watching() const { return waiting_ > 0; }

    void release() {
        if (released_)
            return;
        released_ = true;
        // Queued: the paint that released it is drawn and flushed before `next` takes the thread.
        QTimer::singleShot(0, parent(), std::move(next_));
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !released_) {
            watched->removeEventFilter(this);
            if (--waiting_ == 0)
                release();
        }
        return false;
    }

private:
    std::function<void()> next_;
    int waiting_ = 0;
    bool released_ = false;
};

} // namespace

void after(QObject* context, std::function<void()> next, int patienceMs) {
    auto* watch = new Watch(context, std::move(next));
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (AppWindows::isUserVisible(*window))
            watch->watch(window);
    }
    if (!watch->watching()) {
        watch->release();
        return;
    }
    QTimer::singleShot(patienceMs, watch, [watch] { watch->release(); });
}

} // namespace kestrove::FirstFrame
