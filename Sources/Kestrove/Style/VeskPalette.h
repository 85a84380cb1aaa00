#pragma once

#include <QColor>

namespace kestrove {

// The eight base colours. Only BrowserTheme reads these; views read BrowserTheme.
namespace VeskPalette {

const QColor& canvas();
const QColor& ink();
const QColor& mint();
const QColor& secondaryInk();
const QColor& coral();
const QColor& blue();
const QColor& cyan();
const QColor& amber();

} // namespace VeskPalette

} // namespace kestrove
