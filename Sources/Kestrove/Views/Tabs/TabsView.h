#pragma once

#include "Kestrove/Model/AppModel.h"
#include "KestroveCore/LinkRouter.h"
#include "KestroveCore/TabInventory.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QToolButton;

namespace kestrove {

class RepeatingTimers;
class TabsListView;

// The "Tabs" workspace: the open tabs the model gathered, one section per browser, with search,
// several-row selection, focus, close, send-to and dragging a tab onto another browser's section.
// All of its state lives in the model; it refreshes the tabs when it comes on screen and every
// 15 seconds while shown, except over the preview fixture.
class TabsView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds refreshInterval{15};

    // `timers` drives the periodic refresh; none gives main-thread QTimers.
    TabsView(AppModel& model, std::shared_ptr<RepeatingTimers> timers = {}, QWidget* parent = nullptr);

    QString tabSummary() const;
    QString targetLabel(const LinkTarget& target) const;
    // The context menu of one tab row, parented to the view.
    QMenu* tabMenu(const BrowserTab& tab);
    // Moves a dropped tab to the section's browser; false when the drop is refused.
    bool dropTab(BrowserKind section, const BrowserTab& tab);
    void focusSelected();
    void closeSelected();

    TabsListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    // Which content is shown: "empty", "noMatch" or "list".
    QString contentState() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* toolbar();
    QWidget* emptyState();
    void refreshToolbar();
    void refreshContent();
    void placeRowWidgets();
    void pushSelection();
    void pullSelection();
    void arrangeToolbar();
    void tick();
    QWidget* sectionHeader(const AppModel::TabGroup& group);
    QWidget* stateRow(const AppModel::TabGroup& group);

    AppModel& model_;
    std::shared_ptr<RepeatingTimers> timers_;

    QWidget* toolbar_ = nullptr;
    QBoxLayout* toolbarLayout_ = nullptr;
    QSpacerItem* toolbarSpacer_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QPushButton* focus_ = nullptr;
    QPushButton* closeSelected_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* refresh_ = nullptr;

    QStackedWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* reading_ = nullptr;
    QWidget* noBrowsers_ = nullptr;
    QWidget* noMatch_ = nullptr;
    TabsListView* list_ = nullptr;
    QList<QPointer<QPushButton>> retryButtons_;
    bool pulling_ = false;
};

} // namespace kestrove
