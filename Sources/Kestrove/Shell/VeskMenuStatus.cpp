#include "Kestrove/Shell/VeskMenuStatus.h"

#include <QAction>
#include <QMenu>

namespace kestrove {

QString VeskMenuStatus::accessibleLabel(const QString& message) {
    return QStringLiteral("Status: ") + message;
}

QAction* VeskMenuStatus::add(QMenu& menu, const QString& message) {
    QAction* line = menu.addAction(QString());
    line->setObjectName(QStringLiteral("menuStatus"));
    line->setEnabled(false);
    show(*line, message);
    return line;
}

void VeskMenuStatus::show(QAction& line, const QString& message) {
    // An ampersand in the message is text, not a mnemonic.
    QString text = message;
    text.replace(u'&', QStringLiteral("&&"));
    line.setText(text);
    // Menus read an item by its text; the label is kept where assistive tools look for details.
    line.setStatusTip(accessibleLabel(message));
    line.setToolTip(accessibleLabel(message));
}

} // namespace kestrove
