/*
 * Holds the fixed base colours and hands each out by const reference, so callers share one object
 * that stays valid until static destruction at exit.
 */
#include "Kestrove/Style/VeskPalette.h"

namespace kestrove::VeskPalette {

// Function-local statics: built once, thread-safely, on first use.
const QColor& canvas() {
    static const QColor c(Qt::black);
    return c;
}

const QColor& ink() {
    static const QColor c(Qt::white);
    return c;
}

const QColor& mint() {
    // Components run from 0 to 1 and alpha defaults to 1, so the colour is opaque; 0.42 is about
    // 107 of 255.
    static const QColor c = QColor::fromRgbF(0.42f, 0.79f, 0.62f);
    return c;
}

const QColor& secondaryInk() {
    static const QColor c = QColor::fromRgbF(0.78f, 0.90f, 0.86f);
    return c;
}

const QColor& coral() {
    static const QColor c = QColor::fromRgbF(0.90f, 0.46f, 0.40f);
    return c;
}

const QColor& blue() {
    static const QColor c = QColor::fromRgbF(0.33f, 0.58f, 0.83f);
    return c;
}

const QColor& cyan() {
    static const QColor c = QColor::fromRgbF(0.27f, 0.70f, 0.75f);
    return c;
}

const QColor& amber() {
    static const QColor c = QColor::fromRgbF(0.87f, 0.67f, 0.28f);
    return c;
}

} // namespace kestrove::VeskPalette
