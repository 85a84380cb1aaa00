/*
 * Makes the quit item's text and adds the item to a menu, with its trigger tied to a callback that
 * runs later from the event loop, provided the menu still exists then.
 */
#include "Kestrove/Shell/VeskMenuQuitButton.h"

#include <QAction>
#include <QMenu>

namespace kestrove {

QString VeskMenuQuitButton::title(const QString& appName) {
    return QStringLiteral("Quit ") + appName;
}

QAction* VeskMenuQuitButton::add(QMenu& menu, const QString& appName, std::function<void()> terminate) {
    QAction* item = menu.addAction(title(appName));
    item->setObjectName(QStringLiteral("quit"));
    item->setMenuRole(QAction::QuitRole);
    // Queued: the menu closes before the review's alert can show.
    QObject::connect(
        item,
        &QAction::triggered,
        &menu,
        [terminate = std::move(terminate)] {
            // Calling an empty std::function would throw, so without a callback the item does
            // nothing.
            if (terminate) {
                terminate();
            }
        },
        Qt::QueuedConnection);
    return item;
}

} // namespace kestrove
