#pragma once

#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Services/SafariTabsBridge.h"
#include "KestroveCore/AlertEngine.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/BrowserOpener.h"
#include "KestroveCore/FocusWatcher.h"
#include "KestroveCore/LinkRouter.h"
#include "KestroveCore/Permissions.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/TabInventory.h"
#include "Platform/Services.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrove {

namespace platform {
class Clock;
class URLHandlers;
class UserDefaults;
} // namespace platform

class ApplicationActivation;
class FolderChooser;
class Notifications;
class Pasteboard;
class RepeatingTimers;

// What the model reaches outside itself. Every member may stay empty; the model then uses
// main-thread QTimers and the default classification service, and has no login item (the switch
// stays off and a change is refused). Without an activation source or a folder chooser there is no
// sync on activation and no folder panel.
// What a sync's thread hands back to the main thread.
struct ExtractOutcome;

struct AppModelEnvironment {
    // The platform the model and the parts it owns work on: its clock, settings, files and programs.
    platform::Services services;
    std::shared_ptr<RepeatingTimers> timers;
    QPointer<ApplicationActivation> activation;
    std::shared_ptr<LoginItemService> loginItemService;
    std::shared_ptr<FolderChooser> folderChooser;
    std::string classifierEndpoint;
    // Routing: the pasteboard (none: never a copied link), the registry of default applications
    // (none: no default browser, and making this one the default does nothing) and the identifier
    // this application is registered under.
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<platform::URLHandlers> urlHandlers;
    std::string applicationIdentifier = "kestrove.desktop";
    // The receiver of clicked links the model registers with and whose picker it shows; none: links
    // reach the model only through `route`.
    std::shared_ptr<LinkRouterService> linkRouter;
    // Where alerts and completion notices are shown; none shows none.
    std::shared_ptr<Notifications> notifications;
    // Whether some window of the program is one the user can see, which holds completion notices
    // back; none: no window is.
    std::function<bool()> anyWindowVisible;
    // Where the model's background work runs; it outlives the model. None: the process pool, the one
    // quitting waits for.
    background::Pool* pool = nullptr;
    // The wait between two looks for Safari's answer; none: a sleep on the monotonic clock.
    SafariTabsBridge::Pause safariPause;
};

// The one application model of a run: owns the core services, holds every piece of state the views
// show and carries every user action. It lives on the main thread; background work hands its results
// back there. Every published property has a getter and a …Changed signal, and willChange() is
// emitted before any of them changes.
class AppModel : public QObject, public LinkReceiver {
    Q_OBJECT

public:
    // One browser's group in the tab list; its identity is the kind.
    struct TabGroup {
        BrowserKind kind = BrowserKind::chrome;
        TabSourceState state;

        BrowserKind id() const { return kind; }
        bool operator==(const TabGroup&) const = default;
    };

    // One row of the history list.
    struct HistoryRow {
        QString id; // browser/profile/visit id
        std::optional<QDateTime> time;
        QString browser;
        QString profile;
        QString title;
        QString url;
        QString host;
        std::optional<QString> category;
        std::optional<QString> tagSource;
        std::optional<QString> tagScope;
        std::optional<QString> pageCategory;
        std::optional<QString> pageTagSource;
        std::optional<QString> domainCategory;
        std::optional<QString> domainTagSource;

        bool operator==(const HistoryRow&) const = default;
    };

    // How broadly a local tag applies.
    enum class HistoryTagScope { page, domain, rollup };
    static const QList<HistoryTagScope>& historyTagScopes();
    static QString rawValue(HistoryTagScope scope);

    static constexpr std::chrono::seconds syncInterval{1800};
    static constexpr std::chrono::seconds alertInterval{30};
    static constexpr std::int64_t historyLimit = 500;
    static constexpr std::int64_t classificationPageLimit = 5000;

    // Main thread, once per run, over the opened archive. `startCollection`, when given, replaces the
    // whole collection start (preview mode).
    AppModel(std::shared_ptr<ArchiveStore> store,
             std::function<void()> startCollection,
             bool previewFixture,
             std::shared_ptr<BrowserGrantStore> browserGrantStore,
             AppModelEnvironment environment = {},
             QObject* parent = nullptr);
    ~AppModel() override;

    // Published state.
    const std::optional<ReportEngine::Report>& report() const { return report_; }
    bool extracting() const { return extracting_; }
    // A report reload is running; until its report arrives the shown one (if any) is the last.
    bool buildingReport() const { return reportsBuilding_ > 0; }
    const std::optional<QDateTime>& lastSuccessfulSyncAt() const { return lastSuccessfulSyncAt_; }
    bool lastSyncNeedsAttention() const { return lastSyncNeedsAttention_; }
    const QStringList& extractLog() const { return extractLog_; }
    const QMap<QString, Permissions::AutomationState>& automation() const { return automation_; }
    const QList<BrowserAccessStatus>& browserAccess() const { return browserAccess_; }
    const QString& browserAccessError() const { return browserAccessError_; }
    // Set once at start when the settings file could not be read: where it was kept, and that the
    // folders connected before must be connected again. Empty otherwise.
    const QString& settingsNotice() const { return settingsNotice_; }
    const QList<HistoryRow>& historyRows() const { return historyRows_; }
    const QStringList& browsers() const { return browsers_; }
    const QStringList& historySources() const { return historySources_; }
    const QStringList& historyCategories() const { return historyCategories_; }
    const std::optional<QString>& historyActionError() const { return historyActionError_; }
    const QString& searchTerm() const { return searchTerm_; }
    const QString& browserFilter() const { return browserFilter_; }
    const QString& historySourceFilter() const { return historySourceFilter_; }
    std::int64_t historyDaysFilter() const { return historyDaysFilter_; }
    const QString& historyCategoryFilter() const { return historyCategoryFilter_; }
    ReportEngine::HistoryTagFilter historyTagFilter() const { return historyTagFilter_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<QString>& launchAtLoginMessage() const { return launchAtLoginMessage_; }
    bool showAbout() const { return showAbout_; }
    const QString& nowApp() const { return nowApp_; }
    const QString& nowURL() const { return nowURL_; }
    const QString& focusDay() const { return focusDay_; }
    const QStringList& focusDaysList() const { return focusDaysList_; }
    const QList<ReportEngine::FocusSegRow>& daySegments() const { return daySegments_; }
    const QList<ReportEngine::Count>& attentionAppsDetail() const { return attentionAppsDetail_; }
    const QList<ReportEngine::Count>& attentionSitesDetail() const { return attentionSitesDetail_; }
    const QList<std::int64_t>& attentionHourly() const { return attentionHourly_; }
    const QString& filterSource() const { return filterSource_; }
    std::int64_t filterDays() const { return filterDays_; }
    std::int64_t granularity() const { return granularity_; }
    bool needsOnboarding() const { return needsOnboarding_; }
    bool classifyOptin() const { return classifyOptin_; }
    bool classifying() const { return classifying_; }
    const QStringList& classifyLog() const { return classifyLog_; }
    const QString& classifySummary() const { return classifySummary_; }
    const QString& checkHost() const { return checkHost_; }
    const std::optional<ReportEngine::SiteCheck>& siteCheck() const { return siteCheck_; }
    const RouterConfig& routerConfig() const { return routerConfig_; }
    const QMap<BrowserKind, QList<ChromiumProfile>>& routerProfiles() const { return routerProfiles_; }
    const QString& routerStatus() const { return routerStatus_; }
    const QList<TabGroup>& tabGroups() const { return tabGroups_; }
    bool tabsRefreshing() const { return tabsRefreshing_; }
    const QString& tabSearch() const { return tabSearch_; }
    const QSet<QString>& tabSelection() const { return tabSelection_; }
    const AlertConfig& alertConfig() const { return alertConfig_; }

    // Plain state.
    const VeskLaunchAtLogin& loginItem() const { return *loginItem_; }
    bool isPreviewFixture() const { return isPreviewFixture_; }
    ArchiveStore& store() const { return *store_; }
    const ReportEngine& engine() const { return engine_; }
    FocusWatcher& watcher() const { return *watcher_; }
    AlertEngine& alerts() const { return *alerts_; }
    RouterStore& routerStore() const { return *routerStore_; }
    bool didStartCollection() const { return didStartCollection_; }
    const QDateTime& lastExtractAt() const { return lastExtractAt_; }
    bool notifyWhenSyncFinishes() const { return notifyWhenSyncFinishes_; }
    bool hasClassificationTask() const { return classificationTask_ != nullptr; }
    BrowserGrantStore& browserGrantStore() const { return *browserGrantStore_; }

    // What the views write. The search text and the history filters start a history search, the
    // report filters a report reload followed by an attention reload, and the selected day loads its
    // segments: on every assignment, also of the value already held.
    void setHistoryActionError(std::optional<QString> value);
    void setSearchTerm(const QString& value);
    void setBrowserFilter(const QString& value);
    void setHistorySourceFilter(const QString& value);
    void setHistoryDaysFilter(std::int64_t value);
    void setHistoryCategoryFilter(const QString& value);
    void setHistoryTagFilter(ReportEngine::HistoryTagFilter value);
    void setShowAbout(bool value);
    void setFocusDay(const QString& value);
    void setFilterSource(const QString& value);
    void setFilterDays(std::int64_t value);
    void setGranularity(std::int64_t value);
    void setNeedsOnboarding(bool value);
    void setCheckHost(const QString& value);
    void setRouterConfig(const RouterConfig& value);
    void setTabGroups(const QList<TabGroup>& value);
    void setTabSearch(const QString& value);
    void setTabSelection(const QSet<QString>& value);
    void setAlertConfig(const AlertConfig& value);

    // Collection start and timers.
    void boot();

    // A damaged archive: once SQLite finds the file's pages malformed, collection and every write
    // stop for the rest of the run and the windows say the archive is unavailable. The file itself
    // is left exactly as it was found.
    bool archiveUnavailable() const { return archiveUnavailable_; }
    // Reads the whole archive in the background once; damage found makes it unavailable.
    void checkArchive();

    // History sync and status.
    void runExtract();
    void finishExtract(bool needsAttention, const QDateTime& at);
    // The menu-bar menu's sync: ends with a completion notice.
    void syncFromMenu();
    QString menuStatus() const;
    std::optional<QString> activeWorkDescription() const;
    void setLaunchAtLogin(bool enabled);
    // The application is ending: a sync and a classification stop at their next safe point, a
    // request in flight is abandoned, and a statement writing the archive is cut short (its
    // transaction rolls back whole). Nothing of it reaches the main thread any more.
    void abandonWork();

    // Report reload and history search. `done` runs on the main thread when the work has ended.
    void reload(std::function<void()> done = {});
    void search(std::function<void()> done = {});
    int historyActiveFilterCount() const;
    void clearHistoryFilters();

    // Folder access and permissions.
    QList<BrowserKind> visibleBrowserKinds() const;
    bool hasConnectedBrowser() const;
    void refreshBrowserAccess();
    void refreshPermissions();
    void connectBrowser(BrowserKind kind);
    void connectAllBrowsers();

    // Topic classification.
    void runClassification();
    void setClassifyOptin(bool on);

    // Local tags and overrides.
    bool setHistoryTag(const HistoryRow& row, HistoryTagScope scope, const QString& category);
    bool clearHistoryTag(const HistoryRow& row, HistoryTagScope scope);
    void overrideDomain(const QString& host, const QString& label);
    void overrideRollup(const QString& site, const QString& label);

    // Attention lists, focus day and site check.
    void reloadAttention();
    void loadFocusDay();
    void runSiteCheck();

    // Routing actions. Every outcome is one line in routerStatus.
    struct OpenOutcome {
        bool opened = false;       // some browser opened the link
        bool bySubstitute = false; // another installed browser did, after the target failed
    };
    // Installed browsers in their declared order.
    QList<BrowserKind> installedBrowsers() const;
    // The kind's discovered profile directories, then those added by hand, each once.
    QStringList profilesFor(BrowserKind kind) const;
    QList<LinkTarget> routerTargets() const;
    // Display names of the discovered profiles, by LinkTarget id.
    QMap<QString, QString> routerProfileNames() const;
    // Opens a clicked link where the rules say, in the background; true when some browser opened it.
    bool route(const QUrl& url) override;
    // Opens in the target or else in the first other installed browser; writes routerStatus for a
    // substitute and for a link nothing could open.
    OpenOutcome openTarget(const QUrl& url, const LinkTarget& target, bool foreground);
    // Offers the pasteboard's link in the picker.
    void openClipboardLink() override;
    // Offers the frontmost browser's current tab in the picker; the tab stays open.
    void moveCurrentTab() override;
    void makeDefaultBrowser();
    // The identifier of the application that opens https links; "" when none does.
    QString currentDefaultHandlerID() const;
    // The name of an application of currentDefaultHandlerID(): a known browser's own name, else the
    // one its desktop entry gives; empty when unknown.
    QString applicationName(const QString& identifier) const;
    const std::string& applicationIdentifier() const { return environment_.applicationIdentifier; }
    const platform::Services& services() const { return environment_.services; }
    // Hands the link to the desktop; only an absolute address goes: a bare word would be taken for a
    // local file.
    void openURL(const QString& url) const;
    // Opens the folder that holds the archive in the file manager.
    void revealArchive() const;
    Notifications* notifications() const { return environment_.notifications.get(); }
    // The host of the classification service the categories come from.
    QString classifierHost() const;

    // The current time by the model's clock.
    QDateTime now() const;

    // Tab actions. Outcomes surface only in tabGroups and routerStatus; successes other than a move
    // write no status.
    void refreshTabs();
    void requestTabConsent(BrowserKind kind);
    void closeTab(const BrowserTab& tab);
    // Closes from the highest position down.
    void closeTabs(const QList<BrowserTab>& tabs);
    void focusTab(const BrowserTab& tab);
    // Opens the tab's page in the target, in front, then closes the tab.
    void moveTab(const BrowserTab& tab, const LinkTarget& target);
    LinkTarget firstTarget(BrowserKind kind) const;
    // Every listed tab, group by group.
    QList<BrowserTab> allTabs() const;
    // The groups the tabs view draws for tabSearch.
    QList<TabGroup> filteredTabGroups() const;

private:
    void archiveDamaged();
    // Runs a scripted tab operation in the background and reports its failure in routerStatus.
    void runTabOp(bool refreshAfter, std::function<TabSourceState()> operation);
    void setTabsRefreshing(bool value);
    void setTabStatus(const QString& value);

signals:
    void willChange();

    void archiveUnavailableChanged();

    void reportChanged();
    // Every report reload started so far has ended with its filter lists and history search, and the
    // archive's page check with them.
    void refreshSettled();
    void buildingReportChanged();
    void extractingChanged();
    void lastSuccessfulSyncAtChanged();
    void lastSyncNeedsAttentionChanged();
    void extractLogChanged();
    void automationChanged();
    void browserAccessChanged();
    void browserAccessErrorChanged();
    void historyRowsChanged();
    void browsersChanged();
    void historySourcesChanged();
    void historyCategoriesChanged();
    void historyActionErrorChanged();
    void searchTermChanged();
    void browserFilterChanged();
    void historySourceFilterChanged();
    void historyDaysFilterChanged();
    void historyCategoryFilterChanged();
    void historyTagFilterChanged();
    void launchAtLoginChanged();
    void launchAtLoginMessageChanged();
    void showAboutChanged();
    void nowAppChanged();
    void nowURLChanged();
    void focusDayChanged();
    void focusDaysListChanged();
    void daySegmentsChanged();
    void attentionAppsDetailChanged();
    void attentionSitesDetailChanged();
    void attentionHourlyChanged();
    void filterSourceChanged();
    void filterDaysChanged();
    void granularityChanged();
    void needsOnboardingChanged();
    void classifyOptinChanged();
    void classifyingChanged();
    void classifyLogChanged();
    void classifySummaryChanged();
    void checkHostChanged();
    void siteCheckChanged();
    void routerConfigChanged();
    void routerProfilesChanged();
    void routerStatusChanged();
    void tabGroupsChanged();
    void tabsRefreshingChanged();
    void tabSearchChanged();
    void tabSelectionChanged();
    void alertConfigChanged();

private:
    background::Pool& pool() const { return *environment_.pool; }

    // Announces, stores, then tells the property's observers.
    template <typename T, typename U> void publish(T& field, U&& value, void (AppModel::*changed)()) {
        emit willChange();
        field = std::forward<U>(value);
        emit(this->*changed)();
    }

    void appendExtractLog(const QString& line);
    void endExtract(const ExtractOutcome& outcome);
    void appendClassifyLog(const QString& line);
    void startAssignedReload();
    void startAssignedSearch();
    // A report reload; without `listsAndSearch` the filter lists and the history search are left as they
    // are, for changes of the archive that only the report reads.
    void reloadReport(std::function<void()> done, bool listsAndSearch);
    ReportEngine::HistoryQuery historyQuery() const;
    static HistoryRow historyRow(const ReportEngine::HistoryResult& result);

    // Folder access: the panel for one kind, then the continuation.
    void presentConnectPanel(BrowserKind kind, std::function<void()> then);
    std::function<void()> connectNext(QList<BrowserKind> kinds);

    // Routing: the Chromium profiles of the connected folders, rediscovered in the background.
    void refreshRouterProfiles();
    // Refreshes the Automation states whenever a browser's bridge connects or goes away.
    void followAutomation();
    bool followsAutomation_ = false;
    std::optional<RouteRule> matchingRule(const QUrl& url) const;
    // Set while the pasteboard is being read for openClipboardLink.
    bool readsClipboard_ = false;
    void presentPicker(const QUrl& url);
    void setRouterStatus(const QString& value);
    platform::URLHandlers& urlHandlers() const;
    // Where links go by default until the user saves a configuration: the browser the desktop
    // used before Kestrove, when it is one of the known ones, else the first installed browser.
    LinkTarget defaultFallback() const;

    // Local tags: after a change, the report and then the attention lists are read again.
    void reloadAfterTagChange();
    // Whether the shown report is what a reload would build now, the archive's rows being unchanged.
    bool reportStillCurrent() const;

    // Stored properties, in their declared order.
    std::optional<ReportEngine::Report> report_;
    int reportsBuilding_ = 0;
    bool extracting_ = false;
    std::optional<QDateTime> lastSuccessfulSyncAt_;
    bool lastSyncNeedsAttention_ = false;
    QStringList extractLog_;
    QMap<QString, Permissions::AutomationState> automation_;
    QList<BrowserAccessStatus> browserAccess_;
    QString browserAccessError_;
    QString settingsNotice_;
    QList<HistoryRow> historyRows_;
    QStringList browsers_;
    QStringList historySources_;
    QStringList historyCategories_;
    std::optional<QString> historyActionError_;
    QString searchTerm_;
    QString browserFilter_ = QStringLiteral("all");
    QString historySourceFilter_ = QStringLiteral("all");
    std::int64_t historyDaysFilter_ = 0;
    QString historyCategoryFilter_ = QStringLiteral("all");
    ReportEngine::HistoryTagFilter historyTagFilter_ = ReportEngine::HistoryTagFilter::all;
    bool launchAtLogin_ = false;
    std::optional<QString> launchAtLoginMessage_;
    std::unique_ptr<VeskLaunchAtLogin> loginItem_;
    bool showAbout_ = false;
    QString nowApp_;
    QString nowURL_;
    QString focusDay_;
    QStringList focusDaysList_;
    QList<ReportEngine::FocusSegRow> daySegments_;
    QList<ReportEngine::Count> attentionAppsDetail_;
    QList<ReportEngine::Count> attentionSitesDetail_;
    // Attention loads run side by side; only one started after those shown may replace them.
    std::uint64_t attentionStarted_ = 0;
    std::uint64_t attentionShown_ = 0;
    QList<std::int64_t> attentionHourly_ = QList<std::int64_t>(24, 0);
    QString filterSource_ = QStringLiteral("all");
    std::int64_t filterDays_ = 0;
    std::int64_t granularity_ = 0;
    bool needsOnboarding_ = false;
    bool classifyOptin_ = false;
    bool classifying_ = false;
    QStringList classifyLog_;
    QString classifySummary_;
    QString checkHost_ = QStringLiteral("github.com");
    std::optional<ReportEngine::SiteCheck> siteCheck_;
    RouterConfig routerConfig_;
    QMap<BrowserKind, QList<ChromiumProfile>> routerProfiles_;
    QString routerStatus_;
    QList<TabGroup> tabGroups_;
    bool tabsRefreshing_ = false;
    QString tabSearch_;
    QSet<QString> tabSelection_;
    // First, so the parts after it can be built on its services.
    AppModelEnvironment environment_;
    bool isPreviewFixture_ = false;
    std::shared_ptr<ArchiveStore> store_;
    ReportEngine engine_;
    std::unique_ptr<FocusWatcher> watcher_;
    std::shared_ptr<AlertEngine> alerts_;
    std::shared_ptr<RouterStore> routerStore_;
    AlertConfig alertConfig_;
    bool didStartCollection_ = false;
    bool archiveUnavailable_ = false;
    std::shared_ptr<TaskCancellation> archiveCheck_ = std::make_shared<TaskCancellation>();
    QDateTime lastExtractAt_;
    // Reloads whose report, filter lists and search have not all ended yet, and when the last began.
    int refreshesInFlight_ = 0;
    QDateTime lastReloadAt_;
    QByteArray lastReloadZone_;                             // the system zone when the last reload began
    std::optional<ReportEngine::ArchiveMarks> reportMarks_; // what the shown report read
    // Between boot() and the first sync of its sequence: that sync is the one a first activation
    // would otherwise start beside it.
    bool bootSyncPending_ = false;
    // Asked for while a sync ran: one more follows it, however often it was asked.
    bool extractAgain_ = false;
    bool notifyWhenSyncFinishes_ = false;
    std::shared_ptr<TaskCancellation> classificationTask_;
    std::shared_ptr<TaskCancellation> syncTask_;
    std::function<void()> startCollectionOverride_;
    std::shared_ptr<BrowserGrantStore> browserGrantStore_;
    // Shared with the background work that waits for Safari's answers.
    std::shared_ptr<const SafariTabsBridge> safariTabs_;
};

} // namespace kestrove
