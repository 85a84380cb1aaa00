#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/SafariTabsBridge.h"
#include "KestroveCore/BrowserOpener.h"
#include "KestroveCore/TabInventory.h"
#include "KestroveCore/URLParts.h"

#include <algorithm>
#include <vector>

namespace kestrove {

namespace {

QString label(const LinkTarget& target) {
    return QString::fromStdString(target.label());
}

QString textOf(const std::string& value) {
    return QString::fromStdString(value);
}

bool succeeded(const TabSourceState& state) {
    return state.kind == TabSourceState::Kind::tabs;
}

// Highest window first, then highest index, so closing one tab never shifts the position of a tab
// still to be closed. Browsers are not compared: equal positions keep their order.
std::vector<BrowserTab> closingOrder(const QList<BrowserTab>& tabs) {
    std::vector<BrowserTab> sorted(tabs.begin(), tabs.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const BrowserTab& a, const BrowserTab& b) {
        if (a.window != b.window)
            return a.window > b.window;
        return a.index > b.index;
    });
    return sorted;
}

// Spaces and tabs, not line breaks.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString tabSearchTerm(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toLower();
}

// The bridge waits for Safari's answer; that waiting never happens on the main thread.
TabSourceState operateSafari(const SafariTabsBridge& safari, const char* action, const BrowserTab& tab) {
    return safari.operate(action, tab);
}

TabSourceState
closeAnywhere(const platform::Services& services, const SafariTabsBridge& safari, const BrowserTab& tab) {
    return tab.browser == BrowserKind::safari ? operateSafari(safari, "close", tab)
                                              : TabInventory::close(services, tab);
}

} // namespace

void AppModel::setTabsRefreshing(bool value) {
    publish(tabsRefreshing_, value, &AppModel::tabsRefreshingChanged);
}

void AppModel::setTabStatus(const QString& value) {
    publish(routerStatus_, value, &AppModel::routerStatusChanged);
}

void AppModel::refreshTabs() {
    if (tabsRefreshing_)
        return;
    setTabsRefreshing(true);
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [services = environment_.services, safari = safariTabs_] {
            QList<TabGroup> groups;
            for (auto& entry : TabInventory::inventory(services))
                groups.append(TabGroup{entry.kind, std::move(entry.state)});
            if (BrowserOpener::appURL(services, BrowserKind::safari)) {
                groups.append(TabGroup{BrowserKind::safari, safari->inventory()});
            }
            return groups;
        },
        [](AppModel& model, QList<TabGroup> groups) {
            model.setTabGroups(groups);
            model.setTabsRefreshing(false);
        });
}

void AppModel::requestTabConsent(BrowserKind kind) {
    if (kind == BrowserKind::safari) {
        safariTabs_->openExtensionPreferences();
        return;
    }
    pool().run(
        TaskPriority::defaultPriority,
        QPointer<AppModel>(this),
        [services = environment_.services, kind] { TabInventory::requestConsent(services, kind); },
        [](AppModel& model) { model.refreshTabs(); });
}

void AppModel::closeTab(const BrowserTab& tab) {
    if (tab.browser != BrowserKind::safari) {
        runTabOp(true,
                 [services = environment_.services, tab] { return TabInventory::close(services, tab); });
        return;
    }
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [safari = safariTabs_, tab] { return operateSafari(*safari, "close", tab); },
        [](AppModel& model, TabSourceState state) {
            if (state.kind == TabSourceState::Kind::failed)
                model.setTabStatus(QStringLiteral("✗ ") + textOf(state.message));
            model.refreshTabs();
        });
}

void AppModel::focusTab(const BrowserTab& tab) {
    if (tab.browser != BrowserKind::safari) {
        runTabOp(false,
                 [services = environment_.services, tab] { return TabInventory::focus(services, tab); });
        return;
    }
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [safari = safariTabs_, tab] { return operateSafari(*safari, "focus", tab); },
        [](AppModel& model, TabSourceState state) {
            if (state.kind == TabSourceState::Kind::failed)
                model.setTabStatus(QStringLiteral("✗ ") + textOf(state.message));
        });
}

void AppModel::closeTabs(const QList<BrowserTab>& tabs) {
    const bool withSafari = std::any_of(
        tabs.begin(), tabs.end(), [](const BrowserTab& tab) { return tab.browser == BrowserKind::safari; });
    if (!withSafari) {
        // Only the last close can reach the status line on this path.
        runTabOp(true, [services = environment_.services, tabs] {
            TabSourceState last = TabSourceState::withTabs({});
            for (const auto& tab : closingOrder(tabs))
                last = TabInventory::close(services, tab);
            return last;
        });
        return;
    }
    // One tab after another in closing order, each waiting for its browser's answer.
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [services = environment_.services, safari = safariTabs_, tabs] {
            int failures = 0;
            for (const auto& tab : closingOrder(tabs)) {
                if (!succeeded(closeAnywhere(services, *safari, tab)))
                    ++failures;
            }
            return failures;
        },
        [](AppModel& model, int failures) {
            if (failures > 0)
                model.setTabStatus(QString::number(failures) + QStringLiteral(" tab(s) could not be closed"));
            model.refreshTabs();
        });
}

void AppModel::moveTab(const BrowserTab& tab, const LinkTarget& target) {
    QPointer<AppModel> weak(this);
    pool().run(TaskPriority::userInitiated,
               [weak, services = environment_.services, safari = safariTabs_, tab, target] {
                   if (!parseURL(tab.url))
                       return;
                   bool opened = true;
                   try {
                       BrowserOpener::open(services, tab.url, target, true);
                   } catch (const std::exception&) {
                       opened = false;
                   }
                   if (!opened) {
                       // The opener's own text is not shown: the line says what happened to the tab.
                       background::onMain(weak, [target](AppModel& model) {
                           model.setTabStatus(QStringLiteral("✗ couldn't open in ") + label(target) +
                                              QStringLiteral(" — tab kept"));
                       });
                   } else {
                       const bool closed = succeeded(closeAnywhere(services, *safari, tab));
                       background::onMain(weak, [target, closed](AppModel& model) {
                           model.setTabStatus(closed ? QStringLiteral("→ ") + label(target)
                                                     : QStringLiteral("opened in ") + label(target) +
                                                           QStringLiteral("; source tab stayed open"));
                       });
                   }
                   // Clearing the flag first lets this refresh run even while an earlier one is still going.
                   background::onMain(weak, [](AppModel& model) {
                       model.setTabsRefreshing(false);
                       model.refreshTabs();
                   });
               });
}

LinkTarget AppModel::firstTarget(BrowserKind kind) const {
    for (const auto& target : routerTargets()) {
        if (target.browser == kind)
            return target;
    }
    return LinkTarget(kind, "");
}

QList<BrowserTab> AppModel::allTabs() const {
    QList<BrowserTab> tabs;
    for (const auto& group : tabGroups_) {
        if (group.state.kind != TabSourceState::Kind::tabs)
            continue;
        for (const auto& tab : group.state.tabs)
            tabs.append(tab);
    }
    return tabs;
}

QList<AppModel::TabGroup> AppModel::filteredTabGroups() const {
    const QString term = tabSearchTerm(tabSearch_);
    if (term.isEmpty())
        return tabGroups_;
    QList<TabGroup> groups;
    for (const auto& group : tabGroups_) {
        if (group.state.kind != TabSourceState::Kind::tabs)
            continue;
        std::vector<BrowserTab> kept;
        for (const auto& tab : group.state.tabs) {
            if (textOf(tab.title).toLower().contains(term) || textOf(tab.url).toLower().contains(term)) {
                kept.push_back(tab);
            }
        }
        if (!kept.empty())
            groups.append(TabGroup{group.kind, TabSourceState::withTabs(std::move(kept))});
    }
    return groups;
}

void AppModel::runTabOp(bool refreshAfter, std::function<TabSourceState()> operation) {
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [operation = std::move(operation)] { return operation(); },
        [refreshAfter](AppModel& model, TabSourceState state) {
            if (state.kind == TabSourceState::Kind::failed) {
                model.setTabStatus(QStringLiteral("✗ ") + textOf(state.message));
            } else if (state.kind == TabSourceState::Kind::needsConsent) {
                model.setTabStatus(
                    desktopText(QStringLiteral("needs Automation consent — approve it in System Settings")));
            }
            if (refreshAfter)
                model.refreshTabs();
        });
}

} // namespace kestrove
