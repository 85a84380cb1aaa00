#include "Kestrove/Style/ActivityHeatmap.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

constexpr int kDays = 7;
constexpr int kHours = 24;
constexpr qreal kNameColumn = 14;
constexpr qreal kSpacing = 2;
constexpr qreal kRowSpacing = 4;
constexpr qreal kMinRowHeight = 14;
constexpr qreal kCorner = 1.5;

QFont hourFont() {
    return VeskTypography::system(6);
}
QFont dayFont() {
    return VeskTypography::system(7);
}

} // namespace

ActivityHeatmap::ActivityHeatmap(std::vector<std::int64_t> cells,
                                 QStringList dayNames,
                                 QStringList dayFull,
                                 QWidget* parent)
    : QWidget(parent), cells_(std::move(cells)), dayNames_(std::move(dayNames)),
      dayFull_(std::move(dayFull)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

double ActivityHeatmap::scale() const {
    std::int64_t m = 0;
    for (std::int64_t c : cells_) {
        m = std::max(m, c);
    }
    return m >= 2 ? static_cast<double>(m) : 1.0;
}

double ActivityHeatmap::opacityFor(std::int64_t count) const {
    const double r = static_cast<double>(count) / scale();
    return r < 0.02 ? 0.08 : 0.88 * r + 0.12;
}

std::int64_t ActivityHeatmap::count(int day, int hour) const {
    const auto index = static_cast<size_t>(day * kHours + hour);
    return index < cells_.size() ? cells_[index] : 0;
}

QString ActivityHeatmap::toolTipFor(int day, int hour) const {
    const QString name = day < dayFull_.size() ? dayFull_.at(day) : QString();
    return QStringLiteral("%1 %2:00–%3:00 — %4 visits")
        .arg(name)
        .arg(hour)
        .arg(hour + 1)
        .arg(QLocale().toString(static_cast<qint64>(count(day, hour))));
}

ActivityHeatmap::Grid ActivityHeatmap::grid() const {
    Grid g;
    g.headerHeight = QFontMetricsF(hourFont()).height();
    const qreal rows = height() - g.headerHeight - kDays * kRowSpacing;
    g.rowHeight = std::max(kMinRowHeight, rows / kDays);
    g.cellsLeft = kNameColumn + kSpacing;
    g.cellWidth = std::max(0.0, (width() - g.cellsLeft - (kHours - 1) * kSpacing) / kHours);
    return g;
}

QRectF ActivityHeatmap::cellRect(int day, int hour) const {
    if (day < 0 || day >= kDays || hour < 0 || hour >= kHours) {
        return {};
    }
    const Grid g = grid();
    return {g.cellsLeft + hour * (g.cellWidth + kSpacing),
            g.headerHeight + kRowSpacing + day * (g.rowHeight + kRowSpacing),
            g.cellWidth,
            g.rowHeight};
}

QSize ActivityHeatmap::sizeHint() const {
    const qreal height = QFontMetricsF(hourFont()).height() + kDays * (kRowSpacing + kMinRowHeight);
    return {static_cast<int>(kNameColumn + kSpacing + kHours * (10 + kSpacing)),
            static_cast<int>(std::ceil(height))};
}

QSize ActivityHeatmap::minimumSizeHint() const {
    return {static_cast<int>(kNameColumn + kSpacing + kHours * (2 + kSpacing)), sizeHint().height()};
}

bool ActivityHeatmap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int d = 0; d < kDays; ++d) {
            for (int h = 0; h < kHours; ++h) {
                if (cellRect(d, h).contains(help->pos())) {
                    QToolTip::showText(
                        help->globalPos(), toolTipFor(d, h), this, cellRect(d, h).toAlignedRect());
                    return true;
                }
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void ActivityHeatmap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Grid g = grid();

    p.setFont(hourFont());
    p.setPen(BrowserTheme::secondaryInk());
    for (int h = 0; h < kHours; h += 6) {
        const QRectF column(g.cellsLeft + h * (g.cellWidth + kSpacing), 0, g.cellWidth, g.headerHeight);
        p.drawText(column, Qt::AlignCenter | Qt::TextDontClip, QString::number(h));
    }

    p.setFont(dayFont());
    for (int d = 0; d < kDays; ++d) {
        const QRectF first = cellRect(d, 0);
        const QString name = d < dayNames_.size() ? dayNames_.at(d) : QString();
        p.setPen(BrowserTheme::secondaryInk());
        p.drawText(
            QRectF(0, first.top(), kNameColumn, first.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        for (int h = 0; h < kHours; ++h) {
            QPainterPath cell;
            cell.addRoundedRect(cellRect(d, h), kCorner, kCorner);
            p.fillPath(cell, BrowserTheme::withOpacity(BrowserTheme::mintInk(), opacityFor(count(d, h))));
        }
    }
}

} // namespace kestrove
