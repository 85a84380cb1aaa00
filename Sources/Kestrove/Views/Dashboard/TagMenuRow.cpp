/*
 * Builds a fresh menu for each context-menu request and lets the given fill function populate its
 * submenu, unless the model has been destroyed by then.
 */
#include "Kestrove/Views/Dashboard/TagMenuRow.h"

#include "Kestrove/Model/AppModel.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace kestrove {

TagMenuRow::TagMenuRow(AppModel& model, QString key, Fill fill)
    : model_(&model), key_(std::move(key)), fill_(fill) {}

void TagMenuRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!model_) {
        return;
    }
    QMenu menu;
    fill_(*menu.addMenu(QStringLiteral("Tag as…")), *model_, key_);
    menu.exec(event->globalPos());
}

} // namespace kestrove
