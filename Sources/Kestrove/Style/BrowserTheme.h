#pragma once

#include <QColor>

namespace kestrove {

// The named colours every view takes, all derived from VeskPalette.
namespace BrowserTheme {

const QColor& fog();          // page backgrounds
const QColor& surface();      // card backgrounds (cards draw it at 0.82)
const QColor& ink();          // primary text
const QColor& secondaryInk(); // captions, card headings, axis labels
const QColor& coral();        // failures and warnings
const QColor& coralWash();    // faint fill behind a warning
const QColor& mintInk();      // the accent
const QColor& mint();         // faint accent fill
const QColor& action();       // tint of the stock controls
const QColor& blue();
const QColor& cyan();
const QColor& amber();
const QColor& divider(); // hairlines and card outlines

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

} // namespace BrowserTheme

} // namespace kestrove
