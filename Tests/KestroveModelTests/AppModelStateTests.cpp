/*
 * Checks what an AppModel holds when it is built, what boot() starts, and how timers, activations
 * and focus polls turn into syncs, alerts and signals. Most cases put their input into the
 * archive, the login item or the services before makeModel(), because the model picks these up
 * while it is constructed. Time moves through the fixture's clock and timers, so a case advances
 * the clock, fires an event and then calls settle() to let background work end before reading
 * results. Two doubles support this: a workspace with a fixed front application, and a settings
 * store that can stop a background read midway.
 */
#include "EventualExpectations.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "ModelFixture.h"
#include "Platform/Workspace.h"

#include <QSignalSpy>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kestrove;
using namespace kestrove::testing;
using namespace std::chrono;

namespace {

struct AppModelStateTest : ::testing::Test, ModelFixture {};

// One application in front, no browser.
class TerminalInFront : public platform::Workspace {
public:
    // The name is what the focus poll test waits for in nowApp(), so the two must stay the same.
    std::optional<platform::RunningApplication> frontmostApplication() override {
        return platform::RunningApplication{4242, "", "Terminal"};
    }
    std::vector<platform::RunningApplication> runningApplications(const std::string&) override { return {}; }
    bool openURL(const std::string&) override { return false; }
};

// Settings in memory whose next read off the main thread, once held, waits until released: a sync
// stopped while it reads the browser folders' grants.
class HeldSettings : public platform::MemoryUserDefaults {
public:
    // Blocks at most one read for each holdNextRead(). The wait gives up mutex_ while it sleeps,
    // which is what lets release() take the lock and set released_.
    std::optional<nlohmann::json> value(const std::string& key) const override {
        std::unique_lock lock(mutex_);
        // Reads on the main thread pass even while held, since that thread is the one that later
        // calls release(); blocking it would hang the test.
        if (held_ && std::this_thread::get_id() != main_) {
            // Cleared before the wait, so a second background read goes straight through instead
            // of stopping too.
            held_ = false;
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        // The mutex guards just the handshake flags, so it is given up before the real read.
        lock.unlock();
        return MemoryUserDefaults::value(key);
    }
    // Call this before starting the work to be stopped; armed later, the read may already have
    // passed. Both other flags are reset so that an earlier round cannot satisfy the new waits.
    void holdNextRead() {
        std::lock_guard lock(mutex_);
        held_ = true;
        entered_ = released_ = false;
    }
    // Returns at once if the read has already arrived, because entered_ stays set and is not
    // merely a signal that could be missed.
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    // One condition variable serves both waits, so everyone is woken and the predicates decide who
    // goes on.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Taken at construction, so the object has to be created on the test's main thread.
    const std::thread::id main_ = std::this_thread::get_id();
    // The members below are mutable because value() is const and still has to change the handshake
    // state.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool held_ = false;
    mutable bool entered_ = false;
    bool released_ = false;
};

} // namespace

TEST_F(AppModelStateTest, ANewArchiveGivesTheInitialStateAndStartsNothing) {
    AppModel& m = makeModel();
    EXPECT_TRUE(m.needsOnboarding());
    EXPECT_FALSE(m.classifyOptin());
    EXPECT_EQ(m.alertConfig(), AlertConfig());
    EXPECT_EQ(m.routerConfig(), RouterConfig());
    EXPECT_TRUE(m.routerConfig().enabled);
    EXPECT_EQ(m.routerConfig().fallback, LinkTarget(BrowserKind::safari, ""));
    EXPECT_FALSE(m.report());
    EXPECT_TRUE(m.historyRows().isEmpty());
    // The list has its full 24 entries before any report exists, so a reader can index it by hour
    // without checking for an empty list.
    EXPECT_EQ(m.attentionHourly(), QList<std::int64_t>(24, 0));
    EXPECT_EQ(m.browserFilter(), "all");
    EXPECT_EQ(m.historySourceFilter(), "all");
    EXPECT_EQ(m.historyCategoryFilter(), "all");
    EXPECT_EQ(m.filterSource(), "all");
    EXPECT_EQ(m.historyTagFilter(), ReportEngine::HistoryTagFilter::all);
    EXPECT_FALSE(m.checkHost().isEmpty());
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_FALSE(m.launchAtLoginMessage());
    EXPECT_FALSE(m.didStartCollection());
    EXPECT_FALSE(m.notifyWhenSyncFinishes());
    EXPECT_FALSE(m.hasClassificationTask());
    // This accepts a date in year 1 as well as an invalid one, whose year() is 0; the time of a
    // real sync would fail it.
    EXPECT_LT(m.lastExtractAt().date().year(), 2);

    // No timer, no polling, no background work.
    EXPECT_TRUE(timers->entries.empty());
    EXPECT_FALSE(m.watcher().isRunning());
    // Queued work gets its chance to run first. A report begun by the constructor would have
    // arrived by the second check.
    settle();
    EXPECT_FALSE(m.report());
}

TEST_F(AppModelStateTest, MetaKeysDecideSetupAndConsent) {
    struct Case {
        std::optional<std::string> onboarded, optin, version;
        bool needsOnboarding, classifyOptin;
    };
    // Among these rows setup counts as done just for the exact text 1, so a space before or after
    // it undoes it. Consent needs opt-in 1 together with version 2: the third row has opt-in 1
    // with version 1 and gets false, as do a missing and an empty version.
    const Case cases[] = {
        {"1", "1", "2", false, true},
        {"1 ", std::nullopt, std::nullopt, true, false},
        {" 1", "1", "1", true, false},
        {"yes", "1", std::nullopt, true, false},
        {"0", "0", "2", true, false},
        {"1", "1", "", false, false},
        {"1", "true", "2", false, false},
    };
    for (const Case& c : cases) {
        // The rows share one archive. Without this delete, a row that leaves a key unset would
        // read the value of the row before it.
        archive->db->execute(
            "DELETE FROM meta WHERE key IN ('onboarded','classify_optin','classify_consent_version')");
        if (c.onboarded)
            archive->metaSet("onboarded", *c.onboarded);
        if (c.optin)
            archive->metaSet("classify_optin", *c.optin);
        if (c.version)
            archive->metaSet("classify_consent_version", *c.version);
        // A new model for each row, because the keys are read at construction.
        AppModel& m = makeModel();
        EXPECT_EQ(m.needsOnboarding(), c.needsOnboarding) << c.onboarded.value_or("∅");
        EXPECT_EQ(m.classifyOptin(), c.classifyOptin)
            << c.optin.value_or("∅") << "/" << c.version.value_or("∅");
    }
}

TEST_F(AppModelStateTest, StoredConfigurationsAreReadAndUnreadableOnesGiveTheDefaults) {
    AlertConfig alerts;
    alerts.enabled = true;
    alerts.dailyMinutes = 90;
    alerts.siteCaps["news.example"] = 15;
    archive->metaSet("alerts.config", alerts.toJSON());
    RouterConfig router;
    router.fallback = LinkTarget(BrowserKind::firefox, "");
    router.rules.push_back(RouteRule("*.work.example", LinkTarget(BrowserKind::chrome, "Profile 1")));
    archive->metaSet("router.config", nlohmann::json(router).dump());
    // makeModel() hands out the model the fixture keeps in its model member, so the next line can
    // go on with that pointer. The second makeModel() below replaces it.
    EXPECT_EQ(makeModel().alertConfig(), alerts);
    EXPECT_EQ(model->routerConfig(), router);

    // Two ways of being unreadable: text that is not JSON, and valid JSON with a string where
    // enabled should be a boolean. Either one gives the whole default configuration.
    archive->metaSet("alerts.config", "{not json");
    archive->metaSet("router.config", R"({"enabled":"yes"})");
    EXPECT_EQ(makeModel().alertConfig(), AlertConfig());
    EXPECT_EQ(model->routerConfig(), RouterConfig());
}

TEST_F(AppModelStateTest, TheLoginItemIsReadAtConstruction) {
    loginItem->current = LoginItemService::Status::enabled;
    EXPECT_TRUE(makeModel().launchAtLogin());
    EXPECT_FALSE(model->launchAtLoginMessage());

    // A login item awaiting approval counts as off, and the message explains why.
    loginItem->current = LoginItemService::Status::requiresApproval;
    EXPECT_FALSE(makeModel().launchAtLogin());
    EXPECT_EQ(model->launchAtLoginMessage(), VeskLaunchAtLogin::approvalText);
}

TEST_F(AppModelStateTest, SetLaunchAtLoginShowsTheStateTheSystemReports) {
    AppModel& m = makeModel();
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_FALSE(m.launchAtLoginMessage());

    // The switch was on and the removal fails, so it stays on: the model shows the reported state,
    // not the false that was asked for.
    loginItem->fails = true;
    m.setLaunchAtLogin(false);
    EXPECT_TRUE(m.launchAtLogin());
    EXPECT_EQ(m.launchAtLoginMessage(), VeskLaunchAtLogin::failureText);

    // The steps above left the item enabled, so it is set back by hand. Otherwise the request to
    // turn it on would begin from an item that is already on.
    loginItem->fails = false;
    loginItem->needsApproval = true;
    loginItem->current = LoginItemService::Status::notRegistered;
    m.setLaunchAtLogin(true);
    EXPECT_FALSE(m.launchAtLogin());
    EXPECT_EQ(m.launchAtLoginMessage(), VeskLaunchAtLogin::approvalText);
}

TEST_F(AppModelStateTest, ALinkHeldBeforeTheModelIsHandedOverAtConstruction) {
    auto& service = *router;
    // There is a single slot for a waiting link, so the second link replaces the first.
    service.handleGetURL("https://first.example/", 0);
    service.handleGetURL("https://second.example/", 0);
    EXPECT_EQ(service.pendingURL(), QUrl("https://second.example/"));

    AppModel& m = makeModel();
    EXPECT_EQ(service.receiver(), &m);
    EXPECT_FALSE(service.pendingURL());

    model.reset(); // held weakly: the service never keeps the model
    EXPECT_EQ(service.receiver(), nullptr);
    // With no receiver left, the link is held again, and the next model takes it just as the first
    // one did.
    service.handleGetURL("https://third.example/", 0);
    EXPECT_EQ(service.pendingURL(), QUrl("https://third.example/"));
    makeModel();
    EXPECT_FALSE(service.pendingURL());
}

TEST_F(AppModelStateTest, EveryPublishedChangeIsAnnouncedBeforeItHappens) {
    AppModel& m = makeModel();
    QStringList seen;
    // Both slots read checkHost() at the moment the signal is emitted, so the recorded text shows
    // whether the value had changed by then.
    QObject::connect(&m, &AppModel::willChange, [&] { seen << "will:" + m.checkHost(); });
    QObject::connect(&m, &AppModel::checkHostChanged, [&] { seen << "did:" + m.checkHost(); });
    const QString before = m.checkHost();
    m.setCheckHost("example.org");
    EXPECT_EQ(seen, QStringList({"will:" + before, "did:example.org"}));
}

TEST_F(AppModelStateTest, BootWaitsForSetupAndRunsOnce) {
    AppModel& m = makeModel();
    // A boot() before setup leaves the model unstarted, which is why the later call can still do
    // the full start.
    m.boot();
    EXPECT_FALSE(m.didStartCollection());
    EXPECT_TRUE(timers->entries.empty());
    EXPECT_FALSE(m.watcher().isRunning());
    settle();
    EXPECT_FALSE(m.report());

    // This model was built before setup, so its own flag has to be changed as well; elsewhere
    // onboard() comes before makeModel().
    onboard();
    m.setNeedsOnboarding(false);
    m.boot();
    EXPECT_TRUE(m.didStartCollection());
    EXPECT_TRUE(m.watcher().isRunning());
    // The 1800-second timer starts syncs and the 30-second one evaluates alerts; later tests fire
    // each by its interval.
    EXPECT_EQ(timers->intervals(), (std::vector<milliseconds>{seconds(1800), seconds(30)}));
    m.boot();
    EXPECT_EQ(timers->entries.size(), 2u);

    // The first sequence: report first, then the first sync of the run.
    QStringList order;
    // Connecting after boot() is still in time, because the sequence runs while settle() turns the
    // event loop.
    QObject::connect(&m, &AppModel::reportChanged, [&] { order << "report"; });
    QObject::connect(
        &m, &AppModel::extractingChanged, [&] { order << (m.extracting() ? "sync" : "synced"); });
    settle();
    EXPECT_TRUE(m.report());
    // Further signals may follow the first three, so a minimum is asserted and just the beginning
    // is compared.
    ASSERT_GE(order.size(), 3);
    EXPECT_EQ(order.mid(0, 3), QStringList({"report", "sync", "synced"}));
    EXPECT_EQ(m.extractLog(), QStringList({"No browser folders connected. Open Permissions to add one."}));
    m.watcher().stop();
}

TEST_F(AppModelStateTest, StartUpRefreshesOnceWhenTheFirstActivationComesBeforeTheFirstSync) {
    onboard();
    AppModel& m = makeModel();
    int searches = 0;
    int syncs = 0;
    QStringList order;
    QObject::connect(&m, &AppModel::historyRowsChanged, [&] {
        ++searches;
        order << "search";
    });
    QObject::connect(&m, &AppModel::refreshSettled, [&] { order << "settled"; });
    // extractingChanged comes at the start and at the end of a sync; adding 1 when extracting() is
    // true counts starts.
    QObject::connect(&m, &AppModel::extractingChanged, [&] { syncs += m.extracting() ? 1 : 0; });
    m.boot();
    // The window shows while the first report is still being built.
    activation.notifyBecameActive();
    // Steps of the refresh follow each other through the event loop, not only the pool: each is
    // waited for itself.
    settle();
    EXPECT_EVENTUALLY_EQ(syncs, 1);
    // The sync read no folder: the report, lists and search just made still hold.
    EXPECT_EVENTUALLY_EQ(searches, 1);
    // Memory is handed back only once the whole refresh has ended.
    EXPECT_EVENTUALLY_EQ(order, QStringList({"search", "settled"}));
    m.watcher().stop();
    EXPECT_TRUE(m.report());

    // A sync that wrote nothing, long after the last report, keeps it on the same day; on the next
    // day it refreshes it.
    clock->advance(1801);
    // The clock has moved 1801 seconds, one more than the 1800 an activation has to wait, so this
    // one does start a sync.
    activation.notifyBecameActive();
    settle();
    EXPECT_EVENTUALLY_EQ(syncs, 2);
    EXPECT_EQ(searches, 1);
    clock->advance(24 * 3600);
    activation.notifyBecameActive();
    settle();
    EXPECT_EVENTUALLY_EQ(syncs, 3);
    EXPECT_EVENTUALLY_EQ(searches, 2);
}

TEST_F(AppModelStateTest, PreviewBootOnlyMarksCollectionStarted) {
    int overrides = 0;
    onboard();
    // The callback is counted to show that it runs once for two boots, while no timer, watcher or
    // sync comes with it.
    AppModel& m = makeModel([&] { ++overrides; }, true);
    EXPECT_TRUE(m.isPreviewFixture());
    m.boot();
    m.boot();
    EXPECT_EQ(overrides, 1);
    EXPECT_TRUE(m.didStartCollection());
    EXPECT_TRUE(timers->entries.empty());
    EXPECT_FALSE(m.watcher().isRunning());
    settle();
    EXPECT_FALSE(m.report());
    EXPECT_FALSE(m.extracting());
    EXPECT_TRUE(m.extractLog().isEmpty());
}

TEST_F(AppModelStateTest, TimersAndActivationStartSyncs) {
    onboard();
    AppModel& m = makeModel();
    m.boot();
    m.watcher().stop();
    settle();
    const QDateTime firstSync = m.lastExtractAt();
    EXPECT_EQ(firstSync, m.now());

    // Exactly 1800 seconds after the last sync is not enough. The half second added below passes
    // the limit.
    clock->advance(1800);
    activation.notifyBecameActive();
    EXPECT_EQ(m.lastExtractAt(), firstSync);
    EXPECT_FALSE(m.extracting());

    clock->advance(0.5);
    activation.notifyBecameActive();
    // Checked without settle(): the sync is marked as running before the notification returns, and
    // lastExtractAt() holds its start, not its end.
    EXPECT_TRUE(m.extracting());
    EXPECT_EQ(m.lastExtractAt(), m.now());
    // A firing during a running sync changes nothing.
    const QDateTime running = m.lastExtractAt();
    // Ten seconds pass first, so a sync wrongly started again would show as a later
    // lastExtractAt().
    clock->advance(10);
    timers->fire(seconds(1800));
    EXPECT_EQ(m.lastExtractAt(), running);
    settle();

    // No more than ten seconds have passed since the last start, and still a sync begins: the
    // timer does not apply the 1800-second limit that activations do.
    timers->fire(seconds(1800));
    EXPECT_TRUE(m.extracting());
    EXPECT_EQ(m.lastExtractAt(), m.now());
    settle();
}

TEST_F(AppModelStateTest, ActivationsDuringASyncAreKeptForOneMoreSyncAfterIt) {
    onboard();
    auto settings = std::make_shared<HeldSettings>();
    platform::Services held = platform.services;
    held.userDefaults = settings;
    // The grant store is rebuilt on the held settings, before the model that receives it is made,
    // so that the folder lookup of a sync runs into the hold.
    grants = std::make_shared<BrowserGrantStore>(held);
    AppModel& m = makeModel();
    int started = 0;
    int ended = 0;
    // One slot keeps both counts; extracting() tells whether this change is a start or an end.
    QObject::connect(&m, &AppModel::extractingChanged, [&] { ++(m.extracting() ? started : ended); });
    m.boot();
    m.watcher().stop();
    settle();
    ASSERT_EQ(ended, 1);

    // A sync held while it reads which folders to sync; the user comes back to the program three
    // times meanwhile, and the timer fires.
    settings->holdNextRead();
    clock->advance(1801);
    activation.notifyBecameActive();
    settings->waitUntilHeld();
    for (int i = 0; i < 3; ++i) {
        // Each step makes its activation due on its own. Without merging, three activations and a
        // timer firing would ask for four more syncs.
        clock->advance(1801);
        activation.notifyBecameActive();
    }
    timers->fire(seconds(1800));
    // One sync from boot() and the held one; nothing that came in meanwhile has started another.
    EXPECT_EQ(started, 2);
    settings->release();
    EXPECT_EVENTUALLY_EQ(ended, 2);
    // The one sync that follows starts when the held one has ended.
    EXPECT_EQ(started, 3);
    // Runs the follow-up sync to its end and would bring out a fourth, had the requests been
    // queued one by one.
    settle();
    EXPECT_EQ(started, 3);
    EXPECT_EQ(ended, 3);
    EXPECT_FALSE(m.extracting());
}

TEST_F(AppModelStateTest, TheAlertTimerEvaluatesAndDeliversThroughTheNotificationCentre) {
    onboard();
    AlertConfig config;
    config.enabled = true;
    config.dailyMinutes = 1;
    archive->metaSet("alerts.config", config.toJSON());
    // The engine's day is the platform clock's today.
    const Date at = dateOf(clock->now());
    // Start and end are the same instant, so the time has to come from active_s: 120 seconds are 2
    // minutes, over the cap of 1.
    archive->db->execute(
        "INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
        "VALUES (?,?,?,?,?,?,?)",
        {ISO8601::format(at), ISO8601::format(at), "Google Chrome", "https://a.example/", "", 1, 120.0});
    AppModel& m = makeModel();
    m.boot();
    m.watcher().stop();
    settle();
    // The settle() before this lets the start-up work end; the one after it lets the evaluation
    // end before the notices are read.
    timers->fire(seconds(30));
    settle();
    auto posted = notifications->all();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].identifier.startsWith("kestrove.alert."));
    EXPECT_EQ(posted[0].title, "Focused browsing cap reached");
    EXPECT_TRUE(posted[0].defaultSound);
}

TEST_F(AppModelStateTest, FocusPollsReachTheModelOnTheMainThread) {
    // Replaced before makeModel(), so that the watcher of the new model polls this workspace.
    platform.services.workspace = std::make_shared<TerminalInFront>();
    onboard();
    AppModel& m = makeModel();
    QSignalSpy urls(&m, &AppModel::nowURLChanged);
    m.boot();
    EXPECT_EVENTUALLY(m.nowApp() == "Terminal");
    m.watcher().stop();
    // Stop, flush, then settle: a poll already on its way is delivered before the signals are
    // counted.
    m.watcher().flush();
    settle();
    EXPECT_GE(urls.count(), 1); // a tick without a tab still sets the empty address
    EXPECT_EQ(m.nowURL(), "");
}
