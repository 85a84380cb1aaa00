#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace kestrove {

// The application-wide look: Fusion with a dark palette whose accent is BrowserTheme::action, and
// VeskButtonStyle as the ordinary push-button look.
namespace VeskAppearance {

void apply(QApplication& app);
QPalette darkPalette();

// The platform's secondary text style on a dark background.
QColor secondaryLabel();

} // namespace VeskAppearance

} // namespace kestrove
