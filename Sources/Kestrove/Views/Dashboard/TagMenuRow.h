#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QContextMenuEvent;
class QMenu;

namespace kestrove {

class AppModel;

// A dashboard row whose context menu offers a "Tag as…" submenu for its host or site.
class TagMenuRow : public QWidget {
public:
    using Fill = void (*)(QMenu& menu, AppModel& model, const QString& key);

    TagMenuRow(AppModel& model, QString key, Fill fill);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<AppModel> model_;
    QString key_;
    Fill fill_;
};

} // namespace kestrove
