#include "Shell/VeskMenuStatus.h"

#include <QAction>
#include <QMenu>

namespace kestrove {

QString VeskMenuStatus::accessibleLabel(const QString& message) {
    return QStringLiteral("Status: ") + message;
}

QAction* VeskMenuStatus::add(QMenu& menu, const QString& message) {
    // An ampersand in the message is text, not a mnemonic.
    QString text = message;
    text.replace(u'&', QStringLiteral("&&"));
    QAction* line = menu.addAction(text);
    line->setObjectName(QStringLiteral("menuStatus"));
    line->setEnabled(false);
    // Menus read an item by its text; the label is kept where assistive tools look for details.
    line->setStatusTip(accessibleLabel(message));
    line->setToolTip(accessibleLabel(message));
    return line;
}

} // namespace kestrove
