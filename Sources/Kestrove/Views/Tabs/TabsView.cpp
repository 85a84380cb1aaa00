#include "Kestrove/Views/Tabs/TabsView.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Tabs/TabsList.h"
#include "KestroveCore/BrowserKind.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <set>

namespace kestrove {

namespace {

QString displayName(BrowserKind kind) {
    return QString::fromStdString(browser_kind::displayName(kind));
}

using BandContent::text;

QHBoxLayout* row(QWidget* box, int spacing, int top, int bottom) {
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, top, 0, bottom);
    layout->setSpacing(spacing);
    return layout;
}

// A button drawn as tinted text, as links are.
QPushButton* linkButton(const QString& title, const QFont& font) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; background: transparent; }")
            .arg(BrowserTheme::action().name()));
    return button;
}

// The centred placeholder of an empty or unmatched list.
QWidget* placeholder(const QString& symbol,
                     const QString& title,
                     const QString& description,
                     const QColor& titleColor) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->addStretch(1);
    auto* image = new QLabel;
    image->setPixmap(VeskSymbols::pixmap(
        symbol, VeskTypography::system(40), BrowserTheme::secondaryInk(), image->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    auto* heading = text(title, VeskTypography::font(TextStyle::title2, QFont::Bold), titleColor);
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(heading);
    auto* detail = text(description, VeskTypography::font(TextStyle::body), BrowserTheme::secondaryInk());
    detail->setAlignment(Qt::AlignCenter);
    detail->setObjectName(QStringLiteral("placeholderDescription"));
    column->addWidget(detail);
    column->addStretch(1);
    return box;
}

// A browser section's heading; the one place a dragged tab can be dropped.
class SectionHeader : public QWidget {
public:
    SectionHeader(BrowserKind kind, std::function<bool(const BrowserTab&)> drop)
        : kind_(kind), drop_(std::move(drop)) {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        const auto tab = TabsListModel::droppedTab(event->mimeData());
        if (tab && tab->browser != kind_) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        const auto tab = TabsListModel::droppedTab(event->mimeData());
        if (tab && tab->browser != kind_) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override {
        const auto tab = TabsListModel::droppedTab(event->mimeData());
        if (tab && drop_(*tab)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

private:
    BrowserKind kind_;
    std::function<bool(const BrowserTab&)> drop_;
};

using BandContent::trimBlanks;

} // namespace

TabsView::TabsView(AppModel& model, std::shared_ptr<RepeatingTimers> timers, QWidget* parent)
    : QWidget(parent), model_(model),
      timers_(timers ? std::move(timers) : std::make_shared<QtRepeatingTimers>()) {
    setAutoFillBackground(true);
    QPalette fog = palette();
    fog.setColor(QPalette::Window, BrowserTheme::fog());
    setPalette(fog);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(toolbar());

    content_ = new QStackedWidget;
    content_->addWidget(emptyState());
    noMatch_ = placeholder(QStringLiteral("magnifyingglass"),
                           QStringLiteral("No matching tabs"),
                           QStringLiteral("Try another title or site."),
                           BrowserTheme::ink());
    noMatch_->setObjectName(QStringLiteral("noMatchingTabs"));
    content_->addWidget(noMatch_);
    list_ = new TabsListView;
    list_->setObjectName(QStringLiteral("tabList"));
    content_->addWidget(list_);
    stack->addWidget(content_, 1);

    connect(
        list_, &TabsListView::closeRequested, this, [this](const BrowserTab& tab) { model_.closeTab(tab); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto tab = list_->tabAt(list_->visualRect(index).center())) {
            model_.focusTab(*tab);
        }
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (auto tab = list_->tabAt(point)) {
            QMenu* menu = tabMenu(*tab);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(list_->viewport()->mapToGlobal(point));
        }
    });
    connect(
        list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { pushSelection(); });

    connect(&model_, &AppModel::tabGroupsChanged, this, [this] {
        refreshContent();
        refreshToolbar();
    });
    connect(&model_, &AppModel::tabSearchChanged, this, [this] {
        if (search_->text() != model_.tabSearch()) {
            search_->setText(model_.tabSearch());
        }
        refreshContent();
        refreshToolbar();
    });
    connect(&model_, &AppModel::tabSelectionChanged, this, [this] {
        pullSelection();
        refreshToolbar();
    });
    connect(&model_, &AppModel::tabsRefreshingChanged, this, [this] {
        refreshToolbar();
        refreshContent();
        for (const auto& retry : retryButtons_) {
            if (retry) {
                retry->setEnabled(!model_.tabsRefreshing());
            }
        }
    });

    search_->setText(model_.tabSearch());
    refreshContent();
    refreshToolbar();

    timers_->schedule(refreshInterval, this, [this] { tick(); });
}

void TabsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_.isPreviewFixture()) {
        model_.refreshTabs();
    }
}

void TabsView::tick() {
    if (isVisible() && !model_.isPreviewFixture()) {
        model_.refreshTabs();
    }
}

void TabsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeToolbar();
}

// Toolbar

QWidget* TabsView::toolbar() {
    toolbar_ = new QWidget;
    toolbar_->setObjectName(QStringLiteral("tabsToolbar"));
    toolbarLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, toolbar_);
    toolbarLayout_->setContentsMargins(20, 16, 20, 16);
    toolbarLayout_->setSpacing(12);

    title_ = new QWidget;
    auto* titleColumn = new QVBoxLayout(title_);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    titleColumn->addWidget(text(QStringLiteral("Open tabs"),
                                VeskTypography::font(TextStyle::title2, QFont::DemiBold),
                                BrowserTheme::ink()));
    summary_ = text(QString(), VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
    summary_->setObjectName(QStringLiteral("tabSummary"));
    titleColumn->addWidget(summary_);
    toolbarLayout_->addWidget(title_);
    toolbarSpacer_ = new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    toolbarLayout_->addItem(toolbarSpacer_);

    controls_ = new QWidget;
    // The spacer, not the buttons, takes the room left over.
    controls_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* controls = new QHBoxLayout(controls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("tabSearch"));
    search_->setPlaceholderText(QStringLiteral("Search title or site"));
    search_->setAccessibleName(QStringLiteral("Search open tabs"));
    search_->setMinimumWidth(160);
    search_->setMaximumWidth(240);
    connect(
        search_, &QLineEdit::textEdited, this, [this](const QString& value) { model_.setTabSearch(value); });
    controls->addWidget(search_, 1);

    clear_ = new QToolButton;
    clear_->setObjectName(QStringLiteral("clearTabSearch"));
    clear_->setAutoRaise(true);
    clear_->setIcon(QIcon(VeskSymbols::pixmap(QStringLiteral("xmark.circle.fill"),
                                              VeskTypography::font(TextStyle::body),
                                              BrowserTheme::secondaryInk(),
                                              2.0)));
    clear_->setToolTip(QStringLiteral("Clear search"));
    clear_->setAccessibleName(QStringLiteral("Clear tab search"));
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(clear_, &QToolButton::clicked, this, [this] { model_.setTabSearch(QString()); });
    controls->addWidget(clear_);

    focus_ = new QPushButton(QStringLiteral("Focus"));
    focus_->setObjectName(QStringLiteral("focusSelected"));
    connect(focus_, &QPushButton::clicked, this, &TabsView::focusSelected);
    controls->addWidget(focus_);
    closeSelected_ = new QPushButton;
    closeSelected_->setObjectName(QStringLiteral("closeSelected"));
    PrimaryActionButtonStyle::applyTo(closeSelected_);
    connect(closeSelected_, &QPushButton::clicked, this, &TabsView::closeSelected);
    controls->addWidget(closeSelected_);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("tabsProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(40, 6);
    progress_->setAccessibleName(QStringLiteral("Refreshing tabs"));
    controls->addWidget(progress_);

    refresh_ = new QPushButton(QStringLiteral("Refresh"));
    refresh_->setObjectName(QStringLiteral("refreshTabs"));
    refresh_->setIcon(QIcon(VeskSymbols::pixmap(QStringLiteral("arrow.clockwise"),
                                                VeskTypography::font(TextStyle::body),
                                                BrowserTheme::mintInk(),
                                                2.0)));
    connect(refresh_, &QPushButton::clicked, this, [this] { model_.refreshTabs(); });
    controls->addWidget(refresh_);

    toolbarLayout_->addWidget(controls_);
    return toolbar_;
}

void TabsView::arrangeToolbar() {
    const int needed = 40 + title_->sizeHint().width() + 12 + 16 + 12 + controls_->sizeHint().width();
    const bool wide = width() >= needed;
    const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (toolbarLayout_->direction() == direction) {
        return;
    }
    toolbarLayout_->setDirection(direction);
    toolbarLayout_->setSpacing(wide ? 12 : 10);
    toolbarSpacer_->changeSize(
        wide ? 16 : 0, 0, wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolbarLayout_->setAlignment(controls_, wide ? Qt::Alignment() : Qt::AlignLeft);
    toolbarLayout_->setAlignment(title_, wide ? Qt::Alignment() : Qt::AlignLeft);
    toolbarLayout_->invalidate();
}

void TabsView::refreshToolbar() {
    summary_->setText(tabSummary());
    clear_->setVisible(!model_.tabSearch().isEmpty());
    const auto count = model_.tabSelection().size();
    focus_->setVisible(count > 0);
    closeSelected_->setVisible(count > 0);
    closeSelected_->setText(QStringLiteral("Close ") + QLocale().toString(qlonglong(count)) +
                            QStringLiteral(" tabs"));
    progress_->setVisible(model_.tabsRefreshing());
    refresh_->setEnabled(!model_.tabsRefreshing() && !model_.isPreviewFixture());
    arrangeToolbar();
}

QString TabsView::tabSummary() const {
    const QList<BrowserTab> all = model_.allTabs();
    if (all.isEmpty()) {
        return QStringLiteral("No regular tabs shared yet");
    }
    std::set<BrowserKind> browsers;
    for (const BrowserTab& tab : all) {
        browsers.insert(tab.browser);
    }
    const QString scope =
        browsers.size() < 2 ? displayName(all.first().browser) : QStringLiteral("across browsers");
    const QLocale locale;
    if (!trimBlanks(model_.tabSearch()).isEmpty()) {
        qlonglong shown = 0;
        for (const AppModel::TabGroup& group : model_.filteredTabGroups()) {
            if (group.state.kind == TabSourceState::Kind::tabs) {
                shown += qlonglong(group.state.tabs.size());
            }
        }
        return locale.toString(shown) + QStringLiteral(" of ") + locale.toString(qlonglong(all.size())) +
               QStringLiteral(" tabs shown");
    }
    return locale.toString(qlonglong(all.size())) +
           (all.size() == 1 ? QStringLiteral(" tab ") : QStringLiteral(" tabs ")) + scope;
}

QString TabsView::targetLabel(const LinkTarget& target) const {
    const QString name = displayName(target.browser);
    if (target.profile.empty()) {
        return name;
    }
    const QString directory = QString::fromStdString(target.profile);
    const QMap<QString, QString> names = model_.routerProfileNames();
    const auto found = names.find(QString::fromStdString(target.id()));
    if (found == names.end()) {
        return name + QStringLiteral(" · ") + directory;
    }
    if (found.value() == directory) {
        return name + QStringLiteral(" · ") + directory;
    }
    return name + QStringLiteral(" · ") + found.value() + QStringLiteral(" (") + directory +
           QStringLiteral(")");
}

// Content

QWidget* TabsView::emptyState() {
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("tabsEmptyState"));
    auto* column = new QVBoxLayout(empty_);
    column->setContentsMargins(0, 0, 0, 0);

    reading_ = new QWidget;
    reading_->setObjectName(QStringLiteral("readingTabs"));
    auto* readingColumn = new QVBoxLayout(reading_);
    readingColumn->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(80, 6);
    readingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* reading = text(QStringLiteral("Reading open tabs…"),
                         VeskTypography::font(TextStyle::body),
                         BrowserTheme::secondaryInk());
    reading->setAlignment(Qt::AlignCenter);
    readingColumn->addWidget(reading);
    readingColumn->addStretch(1);
    column->addWidget(reading_);

    noBrowsers_ = placeholder(QStringLiteral("macwindow.on.rectangle"),
                              QStringLiteral("No browsers available"),
                              QStringLiteral("Open Chrome or Safari to see tabs."),
                              BrowserTheme::secondaryInk());
    noBrowsers_->setObjectName(QStringLiteral("noBrowsers"));
    column->addWidget(noBrowsers_);
    return empty_;
}

QString TabsView::contentState() const {
    if (content_->currentWidget() == empty_) {
        return QStringLiteral("empty");
    }
    return content_->currentWidget() == noMatch_ ? QStringLiteral("noMatch") : QStringLiteral("list");
}

void TabsView::refreshContent() {
    if (model_.tabGroups().isEmpty()) {
        reading_->setVisible(model_.tabsRefreshing());
        noBrowsers_->setVisible(!model_.tabsRefreshing());
        content_->setCurrentWidget(empty_);
        return;
    }
    const QList<AppModel::TabGroup> groups = model_.filteredTabGroups();
    if (groups.isEmpty()) {
        content_->setCurrentWidget(noMatch_);
        return;
    }
    content_->setCurrentWidget(list_);
    if (groups == list_->listModel()->groups() && !list_->listModel()->rows().isEmpty()) {
        return;
    }
    pulling_ = true;
    list_->listModel()->setGroups(groups);
    pulling_ = false;
    placeRowWidgets();
    pullSelection();
}

void TabsView::placeRowWidgets() {
    retryButtons_.clear();
    TabsListModel* rows = list_->listModel();
    for (int i = 0; i < rows->rowCount(); ++i) {
        const TabsListModel::Row& row = rows->row(i);
        const AppModel::TabGroup& group = rows->groups()[row.group];
        if (row.kind == TabsListModel::RowKind::header) {
            list_->setIndexWidget(rows->index(i), sectionHeader(group));
        } else if (row.kind == TabsListModel::RowKind::state) {
            list_->setIndexWidget(rows->index(i), stateRow(group));
        }
    }
    list_->relayout();
}

QWidget* TabsView::sectionHeader(const AppModel::TabGroup& group) {
    const BrowserKind kind = group.kind;
    auto* header =
        new SectionHeader(kind, [this, kind](const BrowserTab& tab) { return dropTab(kind, tab); });
    header->setObjectName(QStringLiteral("sectionHeader-") +
                          QString::fromStdString(browser_kind::rawValue(kind)));
    header->setToolTip(QStringLiteral("Drop a tab here to move it to ") + displayName(kind));
    auto* layout = row(header, 8, 4, 4);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(
        text(displayName(kind), VeskTypography::font(TextStyle::headline), BrowserTheme::secondaryInk()));
    if (group.state.kind == TabSourceState::Kind::tabs) {
        auto* count = text(QLocale().toString(qlonglong(group.state.tabs.size())),
                           VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption)),
                           BrowserTheme::mintInk());
        count->setObjectName(QStringLiteral("sectionCount"));
        layout->addWidget(count);
    }
    layout->addStretch(1);
    return header;
}

QWidget* TabsView::stateRow(const AppModel::TabGroup& group) {
    const BrowserKind kind = group.kind;
    const QFont caption = VeskTypography::font(TextStyle::caption);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("stateRow-") + QString::fromStdString(browser_kind::rawValue(kind)));
    if (group.state.kind == TabSourceState::Kind::failed) {
        auto* layout = row(box, 10, 6, 6);
        layout->setContentsMargins(10, 6, 10, 6);
        auto* icon = new QLabel;
        icon->setPixmap(VeskSymbols::pixmap(QStringLiteral("exclamationmark.triangle"),
                                            caption,
                                            BrowserTheme::amber(),
                                            icon->devicePixelRatioF()));
        layout->addWidget(icon);
        layout->addWidget(text(QStringLiteral("Couldn’t read tabs"), caption, BrowserTheme::ink()));
        const QString message = QString::fromStdString(group.state.message);
        auto* detail = BandContent::line(message, caption, BrowserTheme::secondaryInk());
        detail->setObjectName(QStringLiteral("failureMessage"));
        detail->setToolTip(message);
        layout->addWidget(detail, 1);
        auto* retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("retryTabs"));
        retry->setEnabled(!model_.tabsRefreshing());
        connect(retry, &QPushButton::clicked, this, [this] { model_.refreshTabs(); });
        retryButtons_.append(retry);
        layout->addWidget(retry);
        return box;
    }
    const QColor dim = BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.7);
    auto* layout = row(box, 8, 4, 4);
    layout->setContentsMargins(10, 4, 10, 4);
    auto note = [&](const QString& value) {
        auto* label = text(value, caption, dim);
        label->setObjectName(QStringLiteral("stateText"));
        layout->addWidget(label);
    };
    switch (group.state.kind) {
    case TabSourceState::Kind::notRunning:
        note(QStringLiteral("browser is closed"));
        break;
    case TabSourceState::Kind::noWindows:
        note(kind == BrowserKind::safari
                 ? QStringLiteral("no regular tabs shared — check Safari website access")
                 : QStringLiteral("no open windows"));
        break;
    case TabSourceState::Kind::unsupported:
        note(QStringLiteral("not scriptable — tabs can't be listed"));
        break;
    case TabSourceState::Kind::needsConsent:
        if (kind == BrowserKind::safari) {
            note(QStringLiteral("Enable Kestrove Safari Tabs in Safari Settings — "));
            auto* open = linkButton(QStringLiteral("Open Safari Extensions"), caption);
            open->setObjectName(QStringLiteral("openSafariExtensions"));
            connect(
                open, &QPushButton::clicked, this, [this] { model_.requestTabConsent(BrowserKind::safari); });
            layout->addWidget(open);
        } else {
            note(desktopText(QStringLiteral("needs Automation permission — ")));
            auto* allow = linkButton(QStringLiteral("Allow ") + displayName(kind), caption);
            allow->setObjectName(QStringLiteral("allowAutomation"));
            connect(allow, &QPushButton::clicked, this, [this, kind] { model_.requestTabConsent(kind); });
            layout->addWidget(allow);
            note(QStringLiteral("·"));
            // This desktop has no settings pane for this consent: the browser bridge grants it.
            auto* settings = linkButton(QStringLiteral("Open Settings"), caption);
            settings->setObjectName(QStringLiteral("openAutomationSettings"));
            layout->addWidget(settings);
        }
        break;
    case TabSourceState::Kind::tabs:
    case TabSourceState::Kind::failed:
        break;
    }
    layout->addStretch(1);
    return box;
}

// Selection

void TabsView::pushSelection() {
    if (pulling_) {
        return;
    }
    QSet<QString> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        const QVariant id = index.data(TabsListModel::tabIdRole);
        if (id.isValid()) {
            ids.insert(id.toString());
        }
    }
    model_.setTabSelection(ids);
}

void TabsView::pullSelection() {
    pulling_ = true;
    QItemSelection selection;
    TabsListModel* rows = list_->listModel();
    for (const QString& id : model_.tabSelection()) {
        const int at = rows->rowOf(id);
        if (at >= 0) {
            selection.select(rows->index(at), rows->index(at));
        }
    }
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    pulling_ = false;
}

void TabsView::focusSelected() {
    const QSet<QString>& selected = model_.tabSelection();
    for (const BrowserTab& tab : model_.allTabs()) {
        if (selected.contains(QString::fromStdString(tab.id()))) {
            model_.focusTab(tab);
            return;
        }
    }
}

void TabsView::closeSelected() {
    const QSet<QString> selected = model_.tabSelection();
    QList<BrowserTab> tabs;
    for (const BrowserTab& tab : model_.allTabs()) {
        if (selected.contains(QString::fromStdString(tab.id()))) {
            tabs.append(tab);
        }
    }
    model_.closeTabs(tabs);
    model_.setTabSelection({});
}

// Tab actions

QMenu* TabsView::tabMenu(const BrowserTab& tab) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tabMenu"));
    connect(menu->addAction(QStringLiteral("Focus tab")), &QAction::triggered, this, [this, tab] {
        model_.focusTab(tab);
    });
    connect(menu->addAction(QStringLiteral("Close tab")), &QAction::triggered, this, [this, tab] {
        model_.closeTab(tab);
    });
    menu->addSeparator();
    QMenu* sendTo = menu->addMenu(QStringLiteral("Send to"));
    for (const LinkTarget& target : model_.routerTargets()) {
        if (target.browser == tab.browser) {
            continue;
        }
        QString title = targetLabel(target);
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        connect(sendTo->addAction(title), &QAction::triggered, this, [this, tab, target] {
            model_.moveTab(tab, target);
        });
    }
    menu->addSeparator();
    const QString url = QString::fromStdString(tab.url);
    connect(menu->addAction(QStringLiteral("Copy URL")), &QAction::triggered, this, [url] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(url);
    });
    return menu;
}

bool TabsView::dropTab(BrowserKind section, const BrowserTab& tab) {
    if (tab.browser == section) {
        return false;
    }
    model_.moveTab(tab, model_.firstTarget(section));
    return true;
}

} // namespace kestrove
