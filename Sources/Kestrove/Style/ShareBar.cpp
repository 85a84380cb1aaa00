/*
 * Paints a rounded bar over a faint full-width track, its length taken from barWidth(), which can
 * be called without a widget.
 */
#include "Kestrove/Style/ShareBar.h"

#include "Kestrove/Style/BrowserTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {
constexpr qreal kRadius = 3;
constexpr qreal kSliver = 3;
} // namespace

ShareBar::ShareBar(double fraction, const QColor& color, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// On a track of 80, a share of 0.5 gives 40, while 0.01 gives 0.8 and is raised to the sliver of
// 3, as are zero and negative shares. Shares of 1 or more, infinity included, stop at the track's
// width.
qreal ShareBar::barWidth(double fraction, qreal trackWidth) {
    if (fraction >= 1) {
        return trackWidth;
    }
    // A NaN share is drawn as no share: the sliver.
    const qreal share = std::isnan(fraction) ? 0.0 : fraction * trackWidth;
    return std::max(kSliver, share);
}

QSize ShareBar::sizeHint() const {
    return {80, 6};
}

void ShareBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, kRadius, kRadius);
    p.fillPath(trackShape, BrowserTheme::withOpacity(color_, 0.12));
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, barWidth(fraction_, track.width()), track.height()), kRadius, kRadius);
    p.fillPath(bar, color_);
}

} // namespace kestrove
