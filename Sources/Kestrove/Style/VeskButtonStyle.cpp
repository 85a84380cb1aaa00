/*
 * Sizes and paints non-flat push buttons itself and passes other work to Fusion. polish() gives a
 * button a hover animation and an event filter; Enter and Leave events run the animation, whose
 * ticks store the progress in a property on the button and request a repaint. drawControl() then
 * reads that property to blend the colours. Since hover state lives on the button, one style
 * object can serve many buttons. sizeFromContents() and drawControl() must agree on font, insets
 * and icon spacing, or labels will not fit.
 */
#include "Kestrove/Style/VeskButtonStyle.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVariantAnimation>

#include <cmath>

namespace kestrove {

namespace {

constexpr qreal kRadius = 7;
constexpr int kInsetX = 11;
constexpr int kInsetY = 7;
constexpr int kIconSpacing = 6;
constexpr char kProgressProperty[] = "kestroveHoverProgress";
constexpr char kAnimationName[] = "kestroveHoverAnimation";

QFont labelFont() {
    return VeskTypography::system(13, QFont::Medium);
}

// False for a null widget too. Sizing and drawing both test this, so a button is never measured by
// one look and painted by the other.
bool styled(const QWidget* widget) {
    const auto* button = qobject_cast<const QPushButton*>(widget);
    return button != nullptr && !button->isFlat();
}

// Finding this child also tells polish() that the button is already set up.
QVariantAnimation* hoverAnimation(const QWidget* button) {
    return button->findChild<QVariantAnimation*>(kAnimationName, Qt::FindDirectChildrenOnly);
}

QColor mix(const QColor& from, const QColor& to, qreal t) {
    auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()),
                            lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()),
                            lerp(from.alphaF(), to.alphaF()));
}

// SourceIn keeps the icon's alpha and replaces its colour, so the icon acts as a stencil. The fill
// rectangle is in device pixels while the painter uses logical ones; above a ratio of 1 it
// overshoots and is clipped.
QPixmap tinted(const QIcon& icon, QSize size, qreal dpr, const QColor& color) {
    QPixmap pixmap = icon.pixmap(size, dpr);
    if (pixmap.isNull()) {
        return pixmap;
    }
    QPainter p(&pixmap);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

// With no icon the result is a default QSize, which is invalid; callers test isValid() to leave
// out both the icon and its spacing.
QSize iconSize(const QStyleOptionButton& option) {
    if (option.icon.isNull()) {
        return {};
    }
    return option.iconSize.isValid() ? option.iconSize : QSize(13, 13);
}

} // namespace

VeskButtonStyle::VeskButtonStyle(bool prominent)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), prominent_(prominent) {}

VeskButtonStyle* VeskButtonStyle::shared(bool prominent) {
    static QPointer<VeskButtonStyle> styles[2];
    // The QPointer turns null when the application object deletes its child style, so a later call
    // creates a new one instead of returning a dangling pointer.
    QPointer<VeskButtonStyle>& style = styles[prominent ? 1 : 0];
    if (style.isNull()) {
        style = new VeskButtonStyle(prominent);
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

void VeskButtonStyle::applyTo(QAbstractButton* button, bool prominent) {
    // QWidget::setStyle does not take ownership, which is what allows many buttons to share the
    // object.
    button->setStyle(shared(prominent));
}

void VeskButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    auto* button = qobject_cast<QPushButton*>(widget);
    // Without the second test, polishing a button again would add another animation. Flat buttons
    // are set up as well, since flatness is only examined when sizing and drawing.
    if (button == nullptr || hoverAnimation(button) != nullptr) {
        return;
    }
    button->setProperty(kProgressProperty, 0.0);
    auto* animation = new QVariantAnimation(button);
    animation->setObjectName(kAnimationName);
    animation->setDuration(kHoverMilliseconds);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    // The curve rises quickly and settles slowly. A Bezier easing curve has to end at (1, 1).
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation->setEasingCurve(easeOut);
    // Passing the button as context drops the connection when it is destroyed, so the lambda never
    // runs with a dangling pointer.
    connect(animation, &QVariantAnimation::valueChanged, button, [button](const QVariant& value) {
        button->setProperty(kProgressProperty, value.toDouble());
        button->update();
    });
    button->installEventFilter(this);
}

void VeskButtonStyle::unpolish(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->removeEventFilter(this);
        // Deleted at once, not later, so that a following polish() finds no animation and sets up
        // its own. Writing an invalid QVariant below removes the dynamic property.
        delete hoverAnimation(button);
        button->setProperty(kProgressProperty, QVariant());
    }
    QProxyStyle::unpolish(widget);
}

qreal VeskButtonStyle::hoverProgress(const QWidget* button) {
    // A button without the property yields an invalid QVariant, which converts to 0.
    return button == nullptr ? 0.0 : button->property(kProgressProperty).toDouble();
}

bool VeskButtonStyle::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QPushButton*>(watched);
    QVariantAnimation* animation = button != nullptr ? hoverAnimation(button) : nullptr;
    if (animation == nullptr) {
        return QProxyStyle::eventFilter(watched, event);
    }
    // Starts from the current progress so that a reversal does not jump: leaving at 0.6 runs from
    // 0.6 to 0, still over the full duration.
    auto animateTo = [&](qreal target) {
        animation->stop();
        animation->setStartValue(hoverProgress(button));
        animation->setEndValue(target);
        animation->start();
    };
    switch (event->type()) {
    case QEvent::Enter:
        animateTo(1.0);
        break;
    case QEvent::Leave:
        animateTo(0.0);
        break;
    case QEvent::Show:
        // Hover state starts afresh each time the button is shown.
        animation->stop();
        // Has to follow stop(), or the next tick of a running animation would overwrite the zero.
        button->setProperty(kProgressProperty, 0.0);
        break;
    default:
        break;
    }
    // The events are only observed here; the base class decides whether they go on to the button.
    return QProxyStyle::eventFilter(watched, event);
}

QSize VeskButtonStyle::sizeFromContents(ContentsType type,
                                        const QStyleOption* option,
                                        const QSize& contentsSize,
                                        const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || buttonOption == nullptr || !styled(widget)) {
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    }
    // Text 40 wide and 16 high with a 13 × 13 icon gives 40 + 13 + 6 = 59 by 16, so 81 × 30 with
    // the insets.
    const QFontMetrics metrics(labelFont());
    const QSize icon = iconSize(*buttonOption);
    int width = metrics.horizontalAdvance(buttonOption->text);
    int height = metrics.height();
    if (icon.isValid()) {
        width += icon.width() + (buttonOption->text.isEmpty() ? 0 : kIconSpacing);
        height = qMax(height, icon.height());
    }
    return {width + 2 * kInsetX, height + 2 * kInsetY};
}

void VeskButtonStyle::drawControl(ControlElement element,
                                  const QStyleOption* option,
                                  QPainter* painter,
                                  const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || buttonOption == nullptr || !styled(widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state.testFlag(State_Enabled);
    const bool pressed = option->state.testFlag(State_Sunken);
    // The checked button of a checkable group (a segmented picker's selected segment) takes the
    // prominent look, so the selection shows.
    const bool filled = prominent_ || option->state.testFlag(State_On);
    const qreal hover = enabled && !filled ? hoverProgress(widget) : 0.0;

    // The button is drawn whole into a layer first so its opacity applies to the composite, not
    // to fill, outline and label one by one.
    const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect rect = option->rect;
    // Allocated in device pixels but painted in logical ones: a 100 × 30 button at ratio 2 gets a
    // 200 × 60 layer. A new QImage has undefined contents, hence the transparent fill.
    QImage layer(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn onto the target.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in, the 1-wide outline centred on the path covers exactly the outermost
        // pixel and is not cut off at the edge.
        const QRectF shapeRect = QRectF(0, 0, rect.width(), rect.height()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(shapeRect, kRadius, kRadius);

        const QColor& mintInk = BrowserTheme::mintInk();
        const QColor fill = filled ? mintInk : mix(QColor(Qt::black), BrowserTheme::mint(), hover);
        p.fillPath(shape, fill);

        const QColor labelColor = filled ? QColor(Qt::black) : mintInk;
        const QRect content =
            QRect(0, 0, rect.width(), rect.height()).adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
        const QFontMetrics metrics(labelFont());
        const QSize icon = iconSize(*buttonOption);
        const int textWidth = metrics.horizontalAdvance(buttonOption->text);
        const int spacing = icon.isValid() && !buttonOption->text.isEmpty() ? kIconSpacing : 0;
        const int total = (icon.isValid() ? icon.width() : 0) + spacing + textWidth;
        // Centres icon, spacing and text as one group: a button 100 wide has 78 of content, so a
        // group of 59 starts 9 past the left inset.
        int x = content.left() + (content.width() - total) / 2;
        if (icon.isValid()) {
            const QPixmap pixmap = tinted(buttonOption->icon, icon, dpr, labelColor);
            p.drawPixmap(QPoint(x, content.top() + (content.height() - icon.height()) / 2), pixmap);
            x += icon.width() + spacing;
        }
        p.setFont(labelFont());
        p.setPen(labelColor);
        // QRect::right() is left + width - 1, so the + 1 restores the last pixel column.
        p.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   buttonOption->text);

        // Half-way through the hover the outline opacity is 0.525.
        const qreal outline = filled ? 1.0 : 0.35 + (0.7 - 0.35) * hover;
        p.setPen(QPen(BrowserTheme::withOpacity(mintInk, outline), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        if (option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange)) {
            // Keyboard focus: a second ring inside the outline.
            QPainterPath ring;
            // The radius shrinks by the same 1.5 as the rectangle, keeping the ring's corners
            // concentric with the outline.
            ring.addRoundedRect(shapeRect.adjusted(1.5, 1.5, -1.5, -1.5), kRadius - 1.5, kRadius - 1.5);
            p.setPen(QPen(filled ? QColor(Qt::black) : mintInk, 1.5));
            p.drawPath(ring);
        }
    }
    painter->save();
    // Multiplies any opacity the caller has set, and disabled takes precedence over pressed: a
    // pressed button under a painter at 0.5 is drawn at 0.4.
    painter->setOpacity(painter->opacity() * (!enabled ? 0.4 : pressed ? 0.8 : 1.0));
    painter->drawImage(rect.topLeft(), layer);
    painter->restore();
}

} // namespace kestrove
