#include "Style/RankRow.h"

#include "Style/BrowserTheme.h"
#include "Style/VeskAppearance.h"
#include "Style/VeskTypography.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

constexpr qreal kValueColumn = 62;
// An absurd figure is shortened rather than pushing the row out of its card.
constexpr qreal kValueColumnMost = 160;
constexpr qreal kSpacing = 10;

QFont valueFont() { return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout)); }
QFont labelFont() { return VeskTypography::font(TextStyle::body); }
QFont noteFont() { return VeskTypography::font(TextStyle::caption); }

} // namespace

RankRow::RankRow(const QString& value, const QString& label, const QString& note, const QColor& color, QWidget* parent)
    : QWidget(parent), value_(value), label_(label), note_(note), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QString());
}

RankRow::Geometry RankRow::geometry() const {
    const QFontMetricsF value(valueFont());
    const QFontMetricsF label(labelFont());
    const QFontMetricsF note(noteFont());
    const qreal ascent = std::max({value.ascent(), label.ascent(), note.ascent()});
    const qreal descent = std::max({value.descent(), label.descent(), note.descent()});

    Geometry g;
    g.baseline = ascent;
    const qreal valueWidth = std::clamp(std::ceil(value.horizontalAdvance(value_)), kValueColumn, kValueColumnMost);
    g.value = QRectF(0, 0, valueWidth, ascent + descent);
    const qreal labelLeft = valueWidth + kSpacing;
    // A note keeps its width while the row has room; when it does not, the note gives up width down to
    // half of what follows the figure, so neither text can push the row wider than its column.
    const qreal fullNote = std::ceil(note.horizontalAdvance(note_));
    const qreal room = std::max<qreal>(0, width() - labelLeft - (note_.isEmpty() ? 0 : kSpacing));
    const qreal labelNeeds = std::ceil(label.horizontalAdvance(label_));
    const qreal noteWidth = std::min(fullNote, std::max(room / 2, room - labelNeeds));
    g.note = QRectF(width() - noteWidth, 0, noteWidth, ascent + descent);
    const qreal labelRight = std::max(labelLeft, g.note.left() - (note_.isEmpty() ? 0 : kSpacing));
    g.label = QRectF(labelLeft, 0, labelRight - labelLeft, ascent + descent);
    return g;
}

QString RankRow::shownLabel() const {
    return QFontMetricsF(labelFont()).elidedText(label_, Qt::ElideMiddle, geometry().label.width());
}

QString RankRow::shownNote() const {
    return QFontMetricsF(noteFont()).elidedText(note_, Qt::ElideRight, geometry().note.width());
}

QSize RankRow::sizeHint() const {
    const Geometry g = geometry();
    const qreal labelWidth = QFontMetricsF(labelFont()).horizontalAdvance(label_);
    const qreal noteWidth = std::ceil(QFontMetricsF(noteFont()).horizontalAdvance(note_));
    const qreal width = g.value.width() + kSpacing + labelWidth + kSpacing + noteWidth;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(g.value.height()))};
}

QSize RankRow::minimumSizeHint() const {
    const Geometry g = geometry();
    const qreal ellipsis = QFontMetricsF(labelFont()).horizontalAdvance(QStringLiteral("…"));
    const qreal noteWidth = std::min(std::ceil(QFontMetricsF(noteFont()).horizontalAdvance(note_)), 2 * ellipsis);
    const qreal width = g.value.width() + kSpacing + ellipsis + kSpacing + noteWidth;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(g.value.height()))};
}

void RankRow::paintEvent(QPaintEvent*) {
    const Geometry g = geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setFont(valueFont());
    p.setPen(BrowserTheme::mintInk());
    const QString value = QFontMetricsF(valueFont()).elidedText(value_, Qt::ElideRight, g.value.width());
    const qreal valueWidth = QFontMetricsF(valueFont()).horizontalAdvance(value);
    p.drawText(QPointF(g.value.right() - valueWidth, g.baseline), value);

    p.setFont(labelFont());
    p.setPen(color_);
    p.drawText(QPointF(g.label.left(), g.baseline), shownLabel());

    if (!note_.isEmpty()) {
        p.setFont(noteFont());
        p.setPen(VeskAppearance::secondaryLabel());
        p.drawText(QPointF(g.note.left(), g.baseline), shownNote());
    }
}

} // namespace kestrove
