#pragma once

class QWidget;

namespace kestrove::AppWindows {

// A window the user sees and could work in: shown, not minimised, and a main window or dialog
// rather than a tool panel (the link picker), a popup or a menu.
bool isUserVisible(const QWidget& widget);
// Any of the program's top-level windows is; what completion notices ask before posting.
bool anyUserVisible();

} // namespace kestrove::AppWindows
