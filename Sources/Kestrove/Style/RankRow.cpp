/*
 * Lays out and paints a figure, a label and an optional note from one calculation, geometryAt(),
 * which the height, the shown texts and the painting all go through. It works from text
 * measurements cached per row and from the width asked about. Rows joined by layOutAlike() also
 * consult each other, so one row that has to wrap its note wraps the notes of the whole group.
 */
#include "Kestrove/Style/RankRow.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

constexpr qreal kValueColumn = 62;
// An absurd figure is shortened rather than pushing the row out of its card.
constexpr qreal kValueColumnMost = 160;
constexpr qreal kSpacing = 10;
// Between the label and a note wrapped under it.
constexpr qreal kLineGap = 2;

QFont valueFont() {
    return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout));
}
QFont labelFont() {
    return VeskTypography::font(TextStyle::body);
}
QFont noteFont() {
    return VeskTypography::font(TextStyle::caption);
}

} // namespace

RankRow::RankRow(
    const QString& value, const QString& label, const QString& note, const QColor& color, QWidget* parent)
    : QWidget(parent), value_(value), label_(label), note_(note), color_(color) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setToolTip(QString());
}

// Fills the cache on first use and keeps it until changeEvent() drops it. The texts and colour are
// set only in the constructor, so a setter added for a text would have to reset the cache too.
const RankRow::Measures& RankRow::measures() const {
    if (!measures_) {
        const QFontMetricsF value(valueFont());
        const QFontMetricsF label(labelFont());
        const QFontMetricsF note(noteFont());
        Measures m;
        // The tallest of the three fonts sets the line, so all texts can share a baseline without
        // being clipped.
        m.ascent = std::max({value.ascent(), label.ascent(), note.ascent()});
        m.descent = std::max({value.descent(), label.descent(), note.descent()});
        m.value = value.horizontalAdvance(value_);
        m.label = label.horizontalAdvance(label_);
        m.note = note.horizontalAdvance(note_);
        m.ellipsis = label.horizontalAdvance(QStringLiteral("…"));
        measures_ = m;
    }
    return *measures_;
}

void RankRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange ||
        event->type() == QEvent::StyleChange) {
        // Dropped before the base class handles the event, so a size asked for from there on is
        // measured in the new fonts.
        measures_.reset();
    }
    QWidget::changeEvent(event);
}

// The rows share one list of QPointers, so a row destroyed later reads as null in the others
// instead of dangling. A second call puts its rows in a new group. updateGeometry() makes the
// layout ask for heights again, since joining a group can change them.
void RankRow::layOutAlike(const QList<RankRow*>& rows) {
    auto alike = std::make_shared<std::vector<QPointer<RankRow>>>(rows.begin(), rows.end());
    for (RankRow* row : rows) {
        row->alike_ = alike;
        row->updateGeometry();
    }
}

// Uses the same column and room as geometryAt(); the two must change together. At width 300 with a
// 40-wide value, the label starts at 62 + 10 = 72, leaving 228. A 150-wide label and a 60-wide
// note need 220 and fit; a 70-wide note needs 230 and wraps.
bool RankRow::needsTwoLines(int width) const {
    if (note_.isEmpty()) {
        return false;
    }
    const Measures& m = measures();
    const qreal labelLeft = std::clamp(std::ceil(m.value), kValueColumn, kValueColumnMost) + kSpacing;
    const qreal room = std::max<qreal>(0, width - labelLeft);
    return std::ceil(m.label) + kSpacing + std::ceil(m.note) > room;
}

RankRow::Geometry RankRow::geometryAt(int width) const {
    // Laying out a list asks every row for its height many times: the text is measured once.
    const Measures& m = measures();
    const qreal ascent = m.ascent;
    const qreal line = m.ascent + m.descent;

    Geometry g;
    g.baseline = ascent;
    // A value 40 wide gets a column of 62, one of 75.3 gets 76, and one of 400 gets 160 and is
    // elided when painted.
    const qreal valueWidth = std::clamp(std::ceil(m.value), kValueColumn, kValueColumnMost);
    g.value = QRectF(0, 0, valueWidth, line);
    const qreal labelLeft = valueWidth + kSpacing;
    const qreal room = std::max<qreal>(0, width - labelLeft);
    bool twoLines = needsTwoLines(width);
    // A row without a note stays on one line even in a group that wraps. The others are asked
    // through needsTwoLines(), which looks only at their own text; calling their geometryAt()
    // would lead back to this row without end.
    if (!note_.isEmpty() && !twoLines && alike_) {
        twoLines = std::any_of(alike_->begin(), alike_->end(), [width](const QPointer<RankRow>& row) {
            return row && row->needsTwoLines(width);
        });
    }
    if (!twoLines) {
        const qreal noteWidth = note_.isEmpty() ? 0 : std::ceil(m.note);
        g.note = QRectF(width - noteWidth, 0, noteWidth, line);
        g.label = QRectF(
            labelLeft, 0, std::max<qreal>(0, room - (note_.isEmpty() ? 0 : noteWidth + kSpacing)), line);
        g.height = line;
        return g;
    }
    // Too narrow for both on one line: the note goes under the label, so both read whole.
    g.label = QRectF(labelLeft, 0, room, line);
    g.note = QRectF(labelLeft, line + kLineGap, room, line);
    // Stays 0 on one line, which is how paintEvent() tells the two layouts apart. With a line of
    // 20, the note's line starts at 22 and the row is 42 high.
    g.noteBaseline = line + kLineGap + ascent;
    g.height = 2 * line + kLineGap;
    return g;
}

RankRow::Geometry RankRow::geometry() const {
    return geometryAt(width());
}

bool RankRow::wrapped() const {
    // The value's rectangle is one line high in both layouts, so a taller row means a wrapped
    // note.
    return geometry().height > geometry().value.height();
}

QString RankRow::shownLabel() const {
    return QFontMetricsF(labelFont()).elidedText(label_, Qt::ElideMiddle, geometry().label.width());
}

QString RankRow::shownNote() const {
    return QFontMetricsF(noteFont()).elidedText(note_, Qt::ElideRight, geometry().note.width());
}

bool RankRow::hasHeightForWidth() const {
    return true;
}

int RankRow::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(geometryAt(width).height));
}

// At this width label and note just fit side by side. The height is that of a single line; the
// extra height of a wrapped note is reported through heightForWidth().
QSize RankRow::sizeHint() const {
    const Geometry g = geometry();
    const qreal width = g.value.width() + kSpacing + measures().label + kSpacing + std::ceil(measures().note);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(g.value.height()))};
}

QSize RankRow::minimumSizeHint() const {
    const Geometry g = geometry();
    // Enough for the value column and an ellipsis, so a layout may squeeze the row until the label
    // is elided.
    const qreal width = g.value.width() + kSpacing + measures().ellipsis;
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
    // drawText() with a point takes the left end of the baseline, so right alignment is worked out
    // from the width of the elided text.
    p.drawText(QPointF(g.value.right() - valueWidth, g.baseline), value);

    p.setFont(labelFont());
    p.setPen(color_);
    p.drawText(QPointF(g.label.left(), g.baseline), shownLabel());

    if (!note_.isEmpty()) {
        p.setFont(noteFont());
        p.setPen(VeskAppearance::secondaryLabel());
        p.drawText(QPointF(g.note.left(), g.noteBaseline > 0 ? g.noteBaseline : g.baseline), shownNote());
    }
}

} // namespace kestrove
