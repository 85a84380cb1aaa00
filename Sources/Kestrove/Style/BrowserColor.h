#pragma once

#include <QColor>
#include <QString>

namespace kestrove {

namespace BrowserColor {

// The series colour of a browser identifier ("chrome", "safari", …), compared lower-cased.
QColor forBrowser(const QString& browser);

} // namespace BrowserColor

} // namespace kestrove
