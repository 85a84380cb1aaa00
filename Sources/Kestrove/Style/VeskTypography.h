#pragma once

#include <QFont>

namespace kestrove {

// The platform text styles the views name, as Qt fonts of the system family. Sizes are in
// device-independent pixels, one per point.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2,
};

namespace VeskTypography {

// The text style at its own weight.
QFont font(TextStyle style);
// The text style at another weight ("caption font at semibold weight").
QFont font(TextStyle style, QFont::Weight weight);
// "The system font at N points".
QFont system(qreal size, QFont::Weight weight = QFont::Normal);
// Figures of equal width, for columns of numbers and read-outs that change under the pointer.
QFont monospacedDigits(QFont font);

// Size of a text style.
qreal pointSize(TextStyle style);

} // namespace VeskTypography

} // namespace kestrove
