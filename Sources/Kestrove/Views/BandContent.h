#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QLabel;
class QWidget;

namespace kestrove::BandContent {

// A band's content container: a leading-aligned column or a top-aligned row.
QWidget* column(int spacing);
QWidget* row(int spacing);
// Outside text as plain text on one line, elided at the right when the room runs out.
QLabel* line(const QString& text, const QFont& font, const QColor& color);
// A one-point divider across the band.
QWidget* rule();
// Fixed text that wraps.
QLabel* note(const QString& text, const QFont& font, const QColor& color);
// Text as plain text in the given font and colour, wrapping only when asked.
QLabel* text(const QString& value, const QFont& font, const QColor& color, bool wrap = false);
// A share as whole percent: "0%" for a total of 0 or less, "<1%" below half a percent.
QString pct(std::int64_t part, std::int64_t total);
// The text without the spaces and tabs at its ends; line breaks stay.
QString trimBlanks(const QString& value);
// The label's text in `colour`, by palette, not by style sheet: a style sheet makes the label resolve
// its font anew, and text whose colour changes would leave its size after the first change.
void paintText(QLabel* label, const QColor& colour);
// A rounded card filled with the faint accent, for a view's leading figure.
QWidget* mintCard();

} // namespace kestrove::BandContent
