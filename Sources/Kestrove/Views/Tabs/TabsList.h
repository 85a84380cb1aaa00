#pragma once

#include "Kestrove/Model/AppModel.h"
#include "KestroveCore/TabInventory.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>

class QMimeData;

namespace kestrove {

// The rows of the tab list, flattened: each browser's section is a header row followed by either
// its tab rows or one state row. Only tab rows can be selected and dragged.
class TabsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { header, state, tab };
    struct Row {
        RowKind kind = RowKind::header;
        int group = 0; // index into the groups
        BrowserTab tab;
        bool operator==(const Row&) const = default;
    };
    enum Role { kindRole = Qt::UserRole + 1, tabIdRole };

    // The transfer type of a dragged tab: its JSON record.
    static const QString& mimeType();
    // The first tab of a drop, when the data holds a readable tab record (or a list of them).
    static std::optional<BrowserTab> droppedTab(const QMimeData* data);

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; nothing is reset when the groups are unchanged.
    void setGroups(const QList<AppModel::TabGroup>& groups);
    const QList<AppModel::TabGroup>& groups() const { return groups_; }
    const Row& row(int index) const { return rows_[index]; }
    const QList<Row>& rows() const { return rows_; }
    // The row of the tab with that id; -1 when none is listed.
    int rowOf(const QString& tabID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    QList<AppModel::TabGroup> groups_;
    QList<Row> rows_;
};

// Draws a tab row: title over host, the window number and the close symbol at the trailing edge.
class TabsRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the close symbol of a tab row drawn in `rowRect` sits.
    static QRect closeRect(const QRect& rowRect);
    static int tabRowHeight();

    void
    paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list itself: section headers and state rows are widgets placed on their rows; a press on a
// row's close symbol closes that tab without selecting it; a drag carries the pressed tab only.
class TabsListView : public QListView {
    Q_OBJECT
public:
    explicit TabsListView(QWidget* parent = nullptr);

    TabsListModel* listModel() const { return model_; }
    // The tab drawn at that viewport point, when the point is on a tab row.
    std::optional<BrowserTab> tabAt(const QPoint& point) const;
    // Lays out again after the row widgets were placed.
    void relayout() { scheduleDelayedItemsLayout(); }

signals:
    void closeRequested(const BrowserTab& tab);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    bool viewportEvent(QEvent* event) override;

private:
    TabsListModel* model_;
    bool swallowRelease_ = false;
};

} // namespace kestrove
