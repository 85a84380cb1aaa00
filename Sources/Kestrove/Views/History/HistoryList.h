#pragma once

#include "Kestrove/Model/AppModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace kestrove {

// The history list's texts, shared by the rows, the evidence block and the tests.
namespace HistoryText {

// Abbreviated date and short time in the user's locale and time zone; "—" without a time.
QString summaryTime(const std::optional<QDateTime>& time);
// Full date and time with seconds; "Unavailable" without a time.
QString visitedTime(const std::optional<QDateTime>& time);
// Line breaks and tabs from the archive become spaces, so one line stays one line.
QString oneLine(QString text);
// The title, or the address when the title is empty.
QString mainLine(const AppModel::HistoryRow& row);
// A tag with where it came from, or "Untagged".
QString scopedTag(const std::optional<QString>& tag,
                  const std::optional<QString>& source,
                  const QString& serviceHost);
QString accessibleLabel(const AppModel::HistoryRow& row);

} // namespace HistoryText

// The rows of the history list: the model's latest accepted search, replaced as a whole.
class HistoryRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ExpandedRole = Qt::UserRole + 1 };

    explicit HistoryRowModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const AppModel::HistoryRow& row(int index) const { return rows_[index]; }
    // The position of the row with that id, or -1.
    int position(const QString& id) const;

    const std::optional<QString>& expandedRow() const { return expanded_; }
    void setExpandedRow(const std::optional<QString>& id);

private:
    void reload();

    AppModel& model_;
    QList<AppModel::HistoryRow> rows_;
    std::optional<QString> expanded_;
};

// The evidence block of the one expanded row. It covers the whole row: its top part is left clear
// so the summary painted beneath shows through, and a click there collapses the row.
class HistoryEvidence : public QWidget {
    Q_OBJECT
public:
    HistoryEvidence(const AppModel::HistoryRow& row,
                    const QString& serviceHost,
                    int summaryHeight,
                    QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QPushButton* retagButton() const { return retag_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openButton() const { return open_; }
    // The five values, in order: source, visited, address, page tag, domain.
    QStringList values() const { return values_; }

    static constexpr int kIndent = 252;

signals:
    void collapseRequested();
    void retagRequested();
    void copyRequested();
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueWidth(int width) const;
    // The value's lines at that width: at most two, shortened in the middle.
    QString fitted(const QString& value, int width) const;
    int place(int width, bool apply) const;

    int summaryHeight_;
    QStringList values_;
    QList<QLabel*> captions_;
    QList<QLabel*> valueLabels_;
    QPushButton* retag_;
    QPushButton* copy_;
    QPushButton* open_;
    QLabel* note_;
};

// Paints a row's one-line summary; the expanded row is taller by its evidence block.
class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HistoryRowDelegate(QListView* view);

    void
    paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int summaryHeight();

private:
    QListView* view_;
};

} // namespace kestrove
