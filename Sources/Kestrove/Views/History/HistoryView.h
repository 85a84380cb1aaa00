#pragma once

#include "Kestrove/Model/AppModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace kestrove {

class FilterMenuButton;
class HistoryEvidence;
class HistoryFilterRow;
class HistoryRowModel;
class HistoryTagSheet;

// The history workspace: the search field and five filter menus bound to the model's search state,
// the result line, and either the list of the model's latest rows or the empty state. The view keeps
// only which row is expanded and which row's retag sheet is open; everything else is the model's.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);

    // Texts of the header, from the model's state.
    static QString resultSummary(qsizetype rows);
    static QString rangeTitle(std::int64_t days);
    static QString tagFilterLabel(ReportEngine::HistoryTagFilter filter);
    static QString filterChip(int activeFilters);
    // The range menu's entries, in order.
    static const std::vector<std::pair<std::int64_t, QString>>& ranges();
    static const std::vector<std::pair<ReportEngine::HistoryTagFilter, QString>>& tagStates();

    QLineEdit* searchField() const { return search_; }
    FilterMenuButton* browserMenu() const { return browser_; }
    FilterMenuButton* sourceMenu() const { return source_; }
    FilterMenuButton* rangeMenu() const { return range_; }
    FilterMenuButton* categoryMenu() const { return category_; }
    FilterMenuButton* tagMenu() const { return tag_; }
    // Shown only while a filter is active.
    QPushButton* clearFilters() const { return clear_; }
    HistoryFilterRow* filterRow() const { return filterRow_; }
    QLabel* summaryLabel() const { return summary_; }
    // Shown only while a filter is active.
    QLabel* filterChipLabel() const { return chip_; }

    QListView* historyList() const { return list_; }
    HistoryRowModel* rows() const { return rows_; }
    bool showsEmptyState() const;
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyExplanation() const { return emptyText_; }
    QPushButton* emptyClearButton() const { return emptyClear_; }

    // The expanded row's id and its evidence block.
    const std::optional<QString>& expandedRow() const;
    void setExpandedRow(const std::optional<QString>& id);
    // A click on the row's summary: expands it, or collapses it when it is the expanded one.
    void toggle(const QString& id);
    HistoryEvidence* evidence() const;

    // The row whose retag sheet is open, and the sheet.
    const std::optional<AppModel::HistoryRow>& tagTarget() const { return tagTarget_; }
    void setTagTarget(const AppModel::HistoryRow& row);
    HistoryTagSheet* tagSheet() const;

    // The row's context menu; the caller owns it.
    QMenu* rowActions(const AppModel::HistoryRow& row);
    void copyURL(const QString& url);

private:
    void refreshFilters();
    void rebuildListMenus();
    void refreshResults();
    void refreshEmptyState();
    void placeEvidence();
    void presentSheet();
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    FilterMenuButton* filterMenu(const QString& label, const QString& icon, const char* name);

    AppModel& model_;
    QLineEdit* search_ = nullptr;
    HistoryFilterRow* filterRow_ = nullptr;
    FilterMenuButton* browser_ = nullptr;
    FilterMenuButton* source_ = nullptr;
    FilterMenuButton* range_ = nullptr;
    FilterMenuButton* category_ = nullptr;
    FilterMenuButton* tag_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* chip_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    HistoryRowModel* rows_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* emptyClear_ = nullptr;
    QPointer<HistoryEvidence> evidence_;
    std::optional<AppModel::HistoryRow> tagTarget_;
    QPointer<HistoryTagSheet> sheet_;
};

// The five filter menus and the Clear button: on one line when they fit, else the browser, profile
// and range menus on a first line and the rest on a second.
class HistoryFilterRow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryFilterRow(QList<QWidget*> controls, QWidget* parent = nullptr);

    bool oneLine() const { return oneLine(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Re-measures after a control changed its label or visibility.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool oneLine(int width) const;
    int lineWidth(int from, int to) const;
    int lineHeight(int from, int to) const;

    QList<QWidget*> controls_;
};

} // namespace kestrove
