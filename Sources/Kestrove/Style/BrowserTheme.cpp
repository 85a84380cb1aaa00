/*
 * Each named colour is built on its first call and kept in a function-local static, so callers
 * share one object and a later palette change would not reach them. Washes and the divider fade
 * other theme colours through withOpacity.
 */
#include "Kestrove/Style/BrowserTheme.h"

#include "Kestrove/Style/VeskPalette.h"

#include <algorithm>

namespace kestrove::BrowserTheme {

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // Multiplies the existing alpha instead of replacing it: 0.5 at opacity 0.18 gives 0.09. The
    // clamp keeps the result in the 0 to 1 range setAlphaF accepts.
    c.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

const QColor& fog() {
    static const QColor c = VeskPalette::canvas();
    return c;
}

const QColor& surface() {
    static const QColor c = VeskPalette::canvas();
    return c;
}

const QColor& ink() {
    static const QColor c = VeskPalette::ink();
    return c;
}

const QColor& secondaryInk() {
    static const QColor c = VeskPalette::secondaryInk();
    return c;
}

const QColor& coral() {
    static const QColor c = VeskPalette::coral();
    return c;
}

const QColor& coralWash() {
    // Calling coral() here builds the base colour first, whatever order callers use.
    static const QColor c = withOpacity(coral(), 0.12);
    return c;
}

const QColor& mintInk() {
    static const QColor c = VeskPalette::mint();
    return c;
}

const QColor& mint() {
    static const QColor c = withOpacity(mintInk(), 0.18);
    return c;
}

const QColor& action() {
    static const QColor c = mintInk();
    return c;
}

const QColor& blue() {
    static const QColor c = VeskPalette::blue();
    return c;
}

const QColor& cyan() {
    static const QColor c = VeskPalette::cyan();
    return c;
}

const QColor& amber() {
    static const QColor c = VeskPalette::amber();
    return c;
}

const QColor& divider() {
    static const QColor c = withOpacity(secondaryInk(), 0.18);
    return c;
}

} // namespace kestrove::BrowserTheme
