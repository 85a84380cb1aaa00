/*
 * Narrows Qt's list of top-level widgets by state and window type, stopping at the first match.
 */
#include "Kestrove/Shell/AppWindows.h"

#include <QApplication>
#include <QWidget>

namespace kestrove::AppWindows {

bool isUserVisible(const QWidget& widget) {
    if (!widget.isWindow() || !widget.isVisible() || widget.isMinimized() || widget.inherits("QMenu"))
        return false;
    // Compared whole: Qt::Tool and Qt::Popup include the Qt::Window bit, so a bit test would admit
    // them.
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool anyUserVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isUserVisible(*widget))
            return true;
    }
    return false;
}

} // namespace kestrove::AppWindows
