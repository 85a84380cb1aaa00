/*
 * Measures and paints the router's menu buttons by hand, so that text, trailing symbol and outline
 * take their colours from the theme. setTitle() changes the text, then asks for a new layout and a
 * repaint. sizeHint() and paintEvent() rely on the same font, padding and gap, so a change to one
 * has to be matched in the other or the title gets elided.
 */
#include "Views/RouterMenuButton.h"

#include "Style/BrowserTheme.h"
#include "Style/VeskSymbols.h"
#include "Style/VeskTypography.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrove {

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 5;
constexpr int kLabelGap = 5;
constexpr qreal kCorner = 6;

QFont labelFont() {
    return VeskTypography::font(TextStyle::callout);
}

} // namespace

RouterMenuButton::RouterMenuButton(const QString& symbol, QWidget* parent)
    : QToolButton(parent), symbol_(symbol) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RouterMenuButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

// For text 80 wide and a symbol side of 16 the width is 80 + 4 + 5 + 16 + 20 = 125. paintEvent()
// takes off 20 of padding and 21 for symbol and gap, which leaves 84 for the text.
QSize RouterMenuButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    const int side = VeskSymbols::side(labelFont());
    // A little slack: text drawn at other pixel densities can come out a pixel wider.
    return {metrics.horizontalAdvance(text()) + 4 + kLabelGap + side + 2 * kPadX,
            qMax(side, metrics.height()) + 2 * kPadY};
}

void RouterMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    if (isDown()) {
        p.fillPath(outline, BrowserTheme::mint());
    }
    // Having focus is not enough: the window attribute must also say that focus was moved by
    // keyboard, so a button focused otherwise keeps the faint outline.
    const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    p.setPen(QPen(BrowserTheme::withOpacity(BrowserTheme::mintInk(), keyboardFocus ? 1.0 : 0.4), 1));
    p.drawPath(outline);

    const QColor tint =
        isEnabled() ? BrowserTheme::action() : BrowserTheme::withOpacity(BrowserTheme::action(), 0.4);
    const int side = VeskSymbols::side(labelFont());
    const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    p.setFont(labelFont());
    p.setPen(tint);
    const QRect textRect = content.adjusted(0, 0, -(side + kLabelGap), 0);
    p.drawText(textRect,
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, textRect.width()));
    // QRect::right() is left + width - 1, so the + 1 puts the symbol flush with the padding.
    p.drawPixmap(QPoint(content.right() - side + 1, content.top() + (content.height() - side) / 2),
                 VeskSymbols::pixmap(symbol_, labelFont(), tint, devicePixelRatioF()));
}

} // namespace kestrove
