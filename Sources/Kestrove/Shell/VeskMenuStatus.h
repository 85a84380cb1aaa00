#pragma once

#include <QString>

class QAction;
class QMenu;

namespace kestrove {

// The tray menu's status line: the message verbatim, as a line that cannot be chosen.
namespace VeskMenuStatus {
QString accessibleLabel(const QString& message);
QAction* add(QMenu& menu, const QString& message);
// Says another message on a line made by add().
void show(QAction& line, const QString& message);
} // namespace VeskMenuStatus

} // namespace kestrove
