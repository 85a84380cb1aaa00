/*
 * Builds the plain widgets and short strings that bands are put together from. The factories
 * return widgets with no parent, so the caller owns them until a layout or parent takes them over.
 * Labels get font and ink through one shared helper that works by palette, which lets a later
 * paintText recolour them without touching the font. One-line labels, dividers and cards draw
 * themselves in paintEvent.
 */
#include "Kestrove/Views/BandContent.h"

#include "Kestrove/Style/BrowserTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kestrove::BandContent {

namespace {

// A one-line label that elides instead of growing: archive text can be of any length.
class ElidedLabel : public QLabel {
public:
    // The Ignored policy makes a layout disregard the width hint, so a long text cannot widen its
    // band; the label may shrink to 24.
    explicit ElidedLabel(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(24);
    }

    // Counts only where a caller replaces the Ignored policy; the cap of 480 then keeps a long
    // text from claiming the whole row.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {std::min(metrics.horizontalAdvance(text()), 480), metrics.height()};
    }

protected:
    // Elides for the current width at each paint, so text() keeps the full string and a resize
    // needs no bookkeeping. Only the horizontal part of the label's alignment is used; vertically
    // the text is centred.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(
            rect(), (alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// Painted directly: a style sheet costs its whole machinery on every paint of a one-point line.
class Rule : public QWidget {
public:
    Rule() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        // In eight bits a channel, as the line has always been drawn.
        static const QColor color = QColor::fromRgba(BrowserTheme::divider().rgba());
        QPainter p(this);
        p.fillRect(rect(), color);
    }
};

class MintCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 18, 18);
        p.fillPath(path, BrowserTheme::mint());
    }
};

// Changes a copy of the label's palette, so its other colours stay as they were.
void paint(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Inside an item view a label would take the view's text role, and with it the list's ink.
    label->setForegroundRole(QPalette::WindowText);
}

} // namespace

// The layout must stay a QVBoxLayout, since groupBand casts box->layout() to that type without a
// check.
QWidget* column(int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

QWidget* row(int spacing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return box;
}

QLabel* line(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new ElidedLabel(text);
    paint(label, font, color);
    return label;
}

QLabel* note(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    paint(label, font, color);
    return label;
}

QLabel* text(const QString& value, const QFont& font, const QColor& color, bool wrap) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    paint(label, font, color);
    return label;
}

QWidget* mintCard() {
    return new MintCard;
}

QWidget* rule() {
    return new Rule;
}

// Testing the total first avoids a division by zero. 2 of 3 reads "67%", 1 of 300 gives 0.33 and
// reads "<1%".
QString pct(std::int64_t part, std::int64_t total) {
    if (total <= 0) {
        return QStringLiteral("0%");
    }
    const double p = static_cast<double>(part) * 100.0 / static_cast<double>(total);
    if (p < 0.5) {
        return QStringLiteral("<1%");
    }
    return QString::asprintf("%.0f%%", p);
}

// The tab is named apart because Unicode counts it as a control character, not a space separator.
// A line break stops the scan, so a space before a final line break stays. In a text of blanks
// alone, begin reaches end and the result is empty.
QString trimBlanks(const QString& value) {
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && blank(value[begin])) {
        ++begin;
    }
    while (end > begin && blank(value[end - 1])) {
        --end;
    }
    return value.mid(begin, end - begin);
}

// Works on labels that draw with the WindowText role, as those from line, note and text do.
void paintText(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace kestrove::BandContent
