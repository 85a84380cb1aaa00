/*
 * Builds the dark palette from fixed greys and BrowserTheme colours, and installs it on the
 * application together with the button style and the body font. apply() is the entry point and
 * calls darkPalette() for the colours. secondaryLabel() stands apart, giving translucent white for
 * text that dims against whatever lies behind it.
 */
#include "Kestrove/Style/VeskAppearance.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QApplication>

namespace kestrove::VeskAppearance {

QColor secondaryLabel() {
    return QColor::fromRgbF(1, 1, 1, 0.55f);
}

QPalette darkPalette() {
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x14, 0x14, 0x14);
    const QColor raised(0x2c, 0x2c, 0x2c);
    const QColor text = BrowserTheme::ink();
    const QColor disabledText = QColor::fromRgbF(1, 1, 1, 0.3f);
    const QColor& accent = BrowserTheme::action();

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, raised);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, BrowserTheme::coral());
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::ToolTipBase, raised);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor::fromRgbF(1, 1, 1, 0.35f));
    p.setColor(QPalette::Light, QColor(0x44, 0x44, 0x44));
    p.setColor(QPalette::Midlight, QColor(0x38, 0x38, 0x38));
    p.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Shadow, Qt::black);
    // The two-argument setColor writes a role for the active, inactive and disabled groups alike,
    // so these Disabled overrides must come after the calls above; placed earlier, they would be
    // overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, BrowserTheme::withOpacity(accent, 0.4));
    return p;
}

void apply(QApplication& app) {
    // QApplication takes ownership of the style, so this object is separate from the ones
    // VeskButtonStyle::shared() hands out.
    app.setStyle(new VeskButtonStyle(false));
    app.setPalette(darkPalette());
    app.setFont(VeskTypography::font(TextStyle::body));
}

} // namespace kestrove::VeskAppearance
