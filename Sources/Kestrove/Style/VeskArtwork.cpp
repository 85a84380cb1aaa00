#include "Style/VeskArtwork.h"

#include "Style/VeskResources.h"

#include <QPainter>

namespace kestrove {

namespace {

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

const std::optional<QImage>& brandMark() {
    static const std::optional<QImage> image = load(QStringLiteral("KestroveIcon"));
    return image;
}

const std::optional<QImage>& mascot() {
    static const std::optional<QImage> image = load(QStringLiteral("KestroveScout"));
    return image;
}

} // namespace

const VeskArtworkImages& VeskArtworkImages::shared() {
    static const VeskArtworkImages images{kestrove::brandMark(), kestrove::mascot()};
    return images;
}

VeskArtwork::VeskArtwork(bool brand, QWidget* parent) : VeskArtwork(brand, VeskArtworkImages::shared(), parent) {}

VeskArtwork::VeskArtwork(bool brand, VeskArtworkImages images, QWidget* parent)
    : QWidget(parent), brand_(brand), images_(std::move(images)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QImage* VeskArtwork::shownImage() const {
    if (brand_ && images_.brandMark && !images_.brandMark->isNull()) {
        return &*images_.brandMark;
    }
    if (images_.mascot && !images_.mascot->isNull()) {
        return &*images_.mascot;
    }
    return nullptr;
}

QSize VeskArtwork::sizeHint() const { return {64, 64}; }

void VeskArtwork::paintEvent(QPaintEvent*) {
    const QImage* image = shownImage();
    if (image == nullptr || width() <= 0 || height() <= 0) {
        return;
    }
    const QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(target, *image);
}

} // namespace kestrove
