/*
 * Draws a series as a filled area with a line on top, and maps pointer positions back to value
 * indices. The area and line are kept in an image that is redrawn when the values, size or device
 * scale change; the hover dot is painted over it, so moving the pointer leaves the image alone.
 * Pointer events go through writeHover(), which tells listeners, while setHoverIndex() changes the
 * index silently.
 */
#include "Kestrove/Style/Sparkline.h"

#include "Kestrove/Style/BrowserTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

// Values that are not finite are drawn as 0 so the paths stay drawable.
double drawable(double v) {
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

Sparkline::Sparkline(std::vector<double> values, const QColor& color, bool tracksHover, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), color_(color), tracksHover_(tracksHover) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(tracksHover_);
}

void Sparkline::setValues(std::vector<double> values) {
    values_ = std::move(values);
    // A new series can have the same pixel size as the old one, so the size check in paintEvent()
    // would not notice the change.
    bodyStale_ = true;
    update();
}

// Emits nothing, so a slot connected to hoverIndexChanged can call it without setting off another
// signal.
void Sparkline::setHoverIndex(std::optional<int> index) {
    if (hoverIndex_ == index) {
        return;
    }
    hoverIndex_ = index;
    update();
}

double Sparkline::scale() const {
    // Starting at 1 keeps an all-zero or empty series from causing a division by zero in
    // pointAt().
    double m = 1;
    for (double v : values_) {
        m = std::max(m, drawable(v));
    }
    return m;
}

QPointF Sparkline::pointAt(int index, QSizeF size) const {
    return pointAt(index, size, scale());
}

// The index must lie within the values; it is not checked here. In a chart 56 high, the largest
// value lands at y = 0.12 * 56 = 6.72, half of it at 31.36, and 0 at 56. A single value sits at x
// = 0, which avoids dividing by n - 1 = 0.
QPointF Sparkline::pointAt(int index, QSizeF size, double scale) const {
    const auto n = static_cast<qreal>(values_.size());
    const qreal x = n <= 1 ? 0 : index * size.width() / (n - 1);
    const qreal y = (1 - 0.88 * drawable(values_[static_cast<size_t>(index)]) / scale) * size.height();
    return {x, y};
}

// Picks the nearest point by adding a half and rounding down. With 5 values over a width of 100, x
// = 60 gives 2.9 and index 2, while x = 63 gives 3.02 and index 3. Positions outside the chart
// clamp to the first or last index, before the cast to int; an empty series gives 0.
int Sparkline::indexAt(qreal x, qreal width) const {
    const int n = static_cast<int>(values_.size());
    const double position = (n - 1) * x / std::max(width, 1.0) + 0.5;
    const double clamped = std::clamp(std::floor(position), 0.0, static_cast<double>(std::max(n - 1, 0)));
    return static_cast<int>(clamped);
}

QSize Sparkline::sizeHint() const {
    return {160, 56};
}

void Sparkline::writeHover(std::optional<int> index) {
    if (hoverIndex_ == index) {
        return;
    }
    hoverIndex_ = index;
    update();
    emit hoverIndexChanged(index);
}

void Sparkline::mouseMoveEvent(QMouseEvent* event) {
    if (tracksHover_ && values_.size() >= 2) {
        writeHover(indexAt(event->position().x(), width()));
    }
    QWidget::mouseMoveEvent(event);
}

void Sparkline::leaveEvent(QEvent* event) {
    if (tracksHover_ && values_.size() >= 2) {
        writeHover(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

// Needs at least one value, which paintEvent() ensures by returning early. For a single value the
// area has no width and the line is skipped, so nothing shows.
void Sparkline::paintBody(QPainter& p, QSizeF size) const {
    const int n = static_cast<int>(values_.size());
    const qreal h = size.height();
    // The scale reads every value: once per drawing, not once per point.
    const double top = scale();
    const auto pointAt = [&](int index) { return this->pointAt(index, size, top); };

    QPainterPath line;
    line.moveTo(pointAt(0));
    for (int i = 1; i < n; ++i) {
        line.lineTo(pointAt(i));
    }
    QPainterPath area;
    // The area runs from the bottom edge up to the first point, along the series, and back down
    // under the last.
    area.moveTo(pointAt(0).x(), h);
    for (int i = 0; i < n; ++i) {
        area.lineTo(pointAt(i));
    }
    area.lineTo(pointAt(n - 1).x(), h);
    area.closeSubpath();
    p.fillPath(area, BrowserTheme::withOpacity(color_, 0.12));

    if (n >= 2) {
        p.strokePath(line, QPen(color_, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

void Sparkline::paintEvent(QPaintEvent*) {
    const int n = static_cast<int>(values_.size());
    if (n == 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(this->size());

    // Antialiased area and line fills cost milliseconds on shallow or jagged series, far too much
    // for every frame of a scroll: the body is drawn once per values, size and device scale, and
    // copied from then on. A painter that rotates, shears or sits between device pixels would
    // resample the copy, so it draws the body itself.
    const QTransform device = p.deviceTransform();
    const qreal ratio = device.m11();
    const QSize pixels = (size * ratio).toSize();
    const bool copyable = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio &&
                          device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy()) &&
                          QSizeF(pixels) == size * ratio;
    if (!copyable) {
        paintBody(p, size);
    } else {
        if (bodyStale_ || body_.size() != pixels || body_.devicePixelRatio() != ratio) {
            body_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so paintBody() works in the same logical coordinates
            // as when it draws on the widget.
            body_.setDevicePixelRatio(ratio);
            body_.fill(Qt::transparent);
            QPainter bodyPainter(&body_);
            bodyPainter.setRenderHint(QPainter::Antialiasing);
            paintBody(bodyPainter, size);
            bodyStale_ = false;
        }
        p.drawImage(QPointF(0, 0), body_);
    }

    // Callers may set any index, and setValues() can shorten the series under an existing one, so
    // the range is checked before pointAt() reads the value.
    if (tracksHover_ && hoverIndex_ && *hoverIndex_ >= 0 && *hoverIndex_ < n) {
        const double top = scale();
        const auto pointAt = [&](int index) { return this->pointAt(index, size, top); };
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(color_);
        p.drawEllipse(pointAt(*hoverIndex_), 3.5, 3.5);
    }
}

} // namespace kestrove
