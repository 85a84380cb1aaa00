/*
 * Paints a tool button by hand: a rounded outline, a tinted symbol and an elided title, with the
 * symbol on either side. sizeHint() and paintEvent() use the same paddings, gap and font from the
 * Look given at construction, so a spacing change in one must be matched in the other. setTitle()
 * serves both by asking for a new layout and a repaint.
 */
#include "Kestrove/Style/OutlinedMenuButton.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrove {

namespace {

constexpr int kPadX = 10;
constexpr qreal kCorner = 6;
// Text drawn at other pixel densities can come out a pixel wider than measured.
constexpr int kSlack = 4;

} // namespace

OutlinedMenuButton::OutlinedMenuButton(const QString& symbol, const Look& look, QWidget* parent)
    : QToolButton(parent), symbol_(symbol), look_(look) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void OutlinedMenuButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize OutlinedMenuButton::sizeHint() const {
    const QFontMetrics metrics(look_.font);
    const int side = VeskSymbols::side(look_.font);
    // With a 16-wide symbol, a gap of 4 and a 50-wide title, this gives 16 + 4 + 50 + 4 + 20 = 94.
    return {side + look_.labelGap + metrics.horizontalAdvance(text()) + kSlack + 2 * kPadX,
            qMax(side, metrics.height()) + 2 * look_.padY};
}

void OutlinedMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-pixel inset keeps the 1-wide pen, which is centred on the path, inside the widget.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    if (isDown()) {
        p.fillPath(outline, BrowserTheme::mint());
    }
    // The outline turns fully opaque only when focus was moved by keyboard, not by a click.
    const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    p.setPen(QPen(BrowserTheme::withOpacity(BrowserTheme::mintInk(), keyboardFocus ? 1.0 : 0.4), 1));
    p.drawPath(outline);

    const QColor tint =
        isEnabled() ? BrowserTheme::action() : BrowserTheme::withOpacity(BrowserTheme::action(), 0.4);
    const int side = VeskSymbols::side(look_.font);
    const QRect content = rect().adjusted(kPadX, look_.padY, -kPadX, -look_.padY);
    // QRect::right() is left + width - 1, hence the + 1: content spanning 10 to 83 puts a 16-wide
    // symbol at 68.
    const int symbolLeft = look_.symbolTrailing ? content.right() - side + 1 : content.left();
    const QRect textRect = look_.symbolTrailing ? content.adjusted(0, 0, -(side + look_.labelGap), 0)
                                                : content.adjusted(side + look_.labelGap, 0, 0, 0);
    p.drawPixmap(QPoint(symbolLeft, content.top() + (content.height() - side) / 2),
                 VeskSymbols::pixmap(symbol_, look_.font, tint, devicePixelRatioF()));
    p.setFont(look_.font);
    p.setPen(tint);
    p.drawText(textRect,
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(look_.font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace kestrove
