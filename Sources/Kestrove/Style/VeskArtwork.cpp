/*
 * Loads the brand images once on a worker thread and paints one of them, centred, in a widget that
 * ignores the mouse. preload() stores a shared future, shared() waits on it and keeps the result,
 * and a VeskArtwork holds its own VeskArtworkImages value. Painting asks shownImage() which image
 * applies.
 */
#include "Kestrove/Style/VeskArtwork.h"

#include "Kestrove/Style/VeskResources.h"

#include <QPainter>

#include <future>
#include <mutex>

namespace kestrove {

namespace {

// Runs on the worker thread, which is why it yields a QImage and not a QPixmap, a type tied to the
// GUI thread.
std::optional<QImage> load(const QString& name) {
    const std::optional<QString> path = VeskResources::url(name);
    if (!path) {
        return std::nullopt;
    }
    QImage image(*path);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::shared_future<VeskArtworkImages>& pending() {
    static std::shared_future<VeskArtworkImages> images;
    return images;
}

} // namespace

void VeskArtworkImages::preload() {
    static std::once_flag once;
    std::call_once(once, [] {
        pending() = std::async(std::launch::async, [] {
                        return VeskArtworkImages{load(QStringLiteral("KestroveIcon")),
                                                 load(QStringLiteral("KestroveScout"))};
                    }).share();
    });
}

const VeskArtworkImages& VeskArtworkImages::shared() {
    preload();
    // preload() must have run first, because get() needs a future that has been assigned;
    // call_once also makes a concurrent caller wait for that assignment.
    static const VeskArtworkImages images = pending().get();
    return images;
}

VeskArtwork::VeskArtwork(bool brand, QWidget* parent)
    : VeskArtwork(brand, VeskArtworkImages::shared(), parent) {}

VeskArtwork::VeskArtwork(bool brand, VeskArtworkImages images, QWidget* parent)
    : QWidget(parent), brand_(brand), images_(std::move(images)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The pointer refers into images_, so it must not outlive the widget. The fallback runs one way: a
// missing mascot does not show the brand mark.
const QImage* VeskArtwork::shownImage() const {
    if (brand_ && images_.brandMark && !images_.brandMark->isNull()) {
        return &*images_.brandMark;
    }
    if (images_.mascot && !images_.mascot->isNull()) {
        return &*images_.mascot;
    }
    return nullptr;
}

QSize VeskArtwork::sizeHint() const {
    return {64, 64};
}

void VeskArtwork::paintEvent(QPaintEvent*) {
    const QImage* image = shownImage();
    if (image == nullptr || width() <= 0 || height() <= 0) {
        return;
    }
    // A 200 × 100 image in a 64 × 64 widget becomes 64 × 32 and is placed at (0, 16).
    const QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(target, *image);
}

} // namespace kestrove
