#include "Kestrove/Style/VeskTypography.h"

#include <QFontDatabase>

namespace kestrove::VeskTypography {

namespace {

struct Row {
    TextStyle style;
    qreal size;
    QFont::Weight weight;
};

// The desktop platform's text style sizes.
constexpr Row kRows[] = {
    {TextStyle::largeTitle, 26, QFont::Normal},
    {TextStyle::title, 22, QFont::Normal},
    {TextStyle::title2, 17, QFont::Normal},
    {TextStyle::title3, 15, QFont::Normal},
    {TextStyle::headline, 13, QFont::Bold},
    {TextStyle::subheadline, 11, QFont::Normal},
    {TextStyle::body, 13, QFont::Normal},
    {TextStyle::callout, 12, QFont::Normal},
    {TextStyle::footnote, 10, QFont::Normal},
    {TextStyle::caption, 10, QFont::Normal},
    {TextStyle::caption2, 10, QFont::Medium},
};

const Row& row(TextStyle style) {
    for (const Row& r : kRows) {
        if (r.style == style) {
            return r;
        }
    }
    return kRows[6];
}

const QString& systemFamily() {
    static const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

} // namespace

qreal pointSize(TextStyle style) {
    return row(style).size;
}

QFont system(qreal size, QFont::Weight weight) {
    QFont f(systemFamily());
    f.setPixelSize(qMax(1, qRound(size)));
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style) {
    return system(row(style).size, row(style).weight);
}

QFont font(TextStyle style, QFont::Weight weight) {
    return system(row(style).size, weight);
}

QFont monospacedDigits(QFont font) {
    // Qt 6.4 cannot switch on the tabular-figures feature; the usual Linux system faces (DejaVu
    // Sans, Noto Sans) draw tabular figures by default, so the font is used as it is.
    return font;
}

} // namespace kestrove::VeskTypography
