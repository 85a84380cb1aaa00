#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;

namespace kestrove {

// The quit item: "Quit " and the application's name. Choosing it asks the application to terminate,
// which reviews running work before anything quits.
namespace VeskMenuQuitButton {
QString title(const QString& appName);
QAction* add(QMenu& menu, const QString& appName, std::function<void()> terminate);
} // namespace VeskMenuQuitButton

} // namespace kestrove
