#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace kestrove {

// The application's button look for QPushButton, over Fusion: a rounded rectangle of radius 7
// with a 13-point medium label inset 11 × 7. Ordinary buttons are mint text on black with a faint
// mint outline that brightens, with a mint wash, while hovered; prominent buttons are black text
// on mint. Disabled buttons are drawn at 0.4 opacity, pressed ones at 0.8. Flat push buttons
// (the plain look) and every other control are left to Fusion.
//
// Set as the application style it is the default look of every push button; a single button
// takes the prominent look with PrimaryActionButtonStyle::applyTo().
class VeskButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit VeskButtonStyle(bool prominent = false);

    bool prominent() const { return prominent_; }

    // Gives `button` this look. Buttons of one look share one style object, which lives as long as
    // the application object; the hover state belongs to each button.
    static void applyTo(QAbstractButton* button, bool prominent);
    static VeskButtonStyle* shared(bool prominent);

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void drawControl(ControlElement element,
                     const QStyleOption* option,
                     QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type,
                           const QStyleOption* option,
                           const QSize& contentsSize,
                           const QWidget* widget) const override;

    // The hover transition's progress of a styled button, 0 (not hovered) to 1 (hovered).
    static qreal hoverProgress(const QWidget* button);

    static constexpr int kHoverMilliseconds = 120;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool prominent_;
};

// The call-to-action look: exactly VeskButtonStyle with `prominent` set.
class PrimaryActionButtonStyle : public VeskButtonStyle {
    Q_OBJECT
public:
    PrimaryActionButtonStyle() : VeskButtonStyle(true) {}

    static void applyTo(QAbstractButton* button) { VeskButtonStyle::applyTo(button, true); }
};

} // namespace kestrove
