#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace kestrove {

// The symbol images the views name ("chevron.down", "calendar", …): each maps to a freedesktop
// icon name looked up in the desktop's theme, with a monochrome SVG of ours in the resources
// (":/Kestrove/Symbols/<name>.svg") when the theme lacks it. Symbols are drawn as templates, in
// whatever colour the view gives them.
namespace VeskSymbols {

// Every symbol name the views use.
QStringList names();
// The freedesktop icon name for a symbol; empty for an unknown symbol.
QString themeName(const QString& symbol);
// The bundled fallback image's resource path.
QString resourcePath(const QString& symbol);
// The theme's icon, else ours; a null icon for an unknown symbol.
QIcon icon(const QString& symbol);
// The symbol as a square image sized to `font`, filled with `color`.
QPixmap pixmap(const QString& symbol, const QFont& font, const QColor& color, qreal devicePixelRatio = 1.0);
// The side of a symbol's square drawn at `font`.
int side(const QFont& font);
// Drops every resolved symbol, so the next use looks the theme up again; a theme or palette change
// of the application does this by itself.
void forget();

} // namespace VeskSymbols

} // namespace kestrove
