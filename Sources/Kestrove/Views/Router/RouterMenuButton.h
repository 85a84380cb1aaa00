#pragma once

#include "Kestrove/Style/OutlinedMenuButton.h"
#include "Kestrove/Style/VeskTypography.h"

namespace kestrove {

// The router's pull-down menus (browser and profile): the current choice in the callout font with
// a trailing symbol.
class RouterMenuButton : public OutlinedMenuButton {
    Q_OBJECT
public:
    explicit RouterMenuButton(const QString& symbol, QWidget* parent = nullptr)
        : OutlinedMenuButton(symbol, {VeskTypography::font(TextStyle::callout), 5, 5, true}, parent) {}
};

} // namespace kestrove
