/*
 * Drives the model's tab list against a simulated Chrome, reached by scripts, and a simulated
 * Safari, reached by messages to its extension. It covers listing, searching, focusing, closing
 * and moving tabs, and the consent requests. An action is started on the main thread and ended by
 * settle(); its outcome is then read from the simulators, from routerStatus() and from the number
 * of tabGroupsChanged signals, which shows whether a refresh followed. The fixture builds its own
 * model, because the environment carries extra services and a pause that moves the clock.
 */
#include "EventualExpectations.h"
#include "FakeApplications.h"
#include "InProcessTabferry.h"
#include "Kestrove/Services/SafariTabsBridge.h"
#include "ModelFixture.h"
#include "Platform/Workspace.h"
#include "ScriptedBrowserSimulator.h"
#include "TabPrinting.h"

#include <QSignalSpy>

using namespace kestrove;
using namespace kestrove::testing;
using tabferry::testing::SimulatedSafari;

namespace {

const std::string kChrome = "com.google.Chrome";
const std::string kSafari = "com.apple.Safari";

// The session as the scripted browsers and a Safari the test starts or quits make it.
class SimulatedWorkspace : public platform::Workspace {
public:
    explicit SimulatedWorkspace(std::shared_ptr<ScriptedBrowserSimulator> browsers)
        : browsers_(std::move(browsers)) {}

    std::optional<platform::RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::vector<platform::RunningApplication>
    runningApplications(const std::string& bundleIdentifier) override {
        std::vector<platform::RunningApplication> matches;
        // Safari is not among the scripted browsers, so it is added here from the flag that tests
        // switch.
        if (bundleIdentifier == kSafari && safariRunning)
            matches.push_back({300, kSafari, "Safari"});
        for (const auto& app : browsers_->runningApplications()) {
            if (app.bundleIdentifier == bundleIdentifier)
                matches.push_back(app);
        }
        return matches;
    }
    bool openURL(const std::string&) override { return false; }

    // Atomic, because a test may change it while the model's background work asks which browsers
    // run.
    std::atomic<bool> safariRunning = true;

private:
    std::shared_ptr<ScriptedBrowserSimulator> browsers_;
};

// Window and tab positions count from 1, as in the scripts sent to Chrome.
BrowserTab chromeTab(std::int64_t window, std::int64_t index, std::string url, std::string title = "") {
    return {BrowserKind::chrome, window, index, std::move(url), std::move(title)};
}

BrowserTab safariTab(std::int64_t window, std::int64_t index, std::string url, std::string title = "") {
    return {BrowserKind::safari, window, index, std::move(url), std::move(title)};
}

struct AppModelTabsTest : ::testing::Test, ModelFixture {
    AppModelTabsTest() {
        browsers->add(kChrome, "Google Chrome", 100);
        applications->installed[kChrome] = "/opt/google/chrome";
        applications->installed[kSafari] = "/Applications/Safari.app";
        std::filesystem::create_directory(container);
        platform.services.scripting = browsers;
        platform.services.workspace = workspace;
        platform.services.applications = applications;
        platform.services.safariExtensions = tabferry;
        AppModelEnvironment environment = this->environment();
        // The environment is a copy with services of its own, so the doubles are set there as well
        // as on the platform.
        environment.services.workspace = workspace;
        environment.services.safariExtensions = tabferry;
        // Stands in for sleeping: it counts the wait and moves the clock by 0.075 seconds, so a
        // time limit passes without real time being spent.
        environment.safariPause = [this](std::chrono::milliseconds) {
            ++pauses;
            clock->advance(0.075);
        };
        // Built directly and not through makeModel(), so that the changed environment reaches it.
        model = std::make_unique<AppModel>(archive, nullptr, false, grants, environment);
        spy = std::make_unique<QSignalSpy>(model.get(), &AppModel::tabGroupsChanged);
    }
    ~AppModelTabsTest() override {
        // The model's work ends before the extension and the pause it may use go.
        model.reset();
        // The members are destroyed after this body, so work still queued can finish while the
        // extension, the clock and the counter exist.
        settle();
    }

    ScriptedBrowserSimulator::Browser& chrome() { return browsers->browser(kChrome); }
    void chromeWindows(std::vector<ScriptedBrowserSimulator::Window> windows) {
        chrome().windows = std::move(windows);
    }
    std::vector<std::string> chromeURLs() {
        std::vector<std::string> urls;
        for (const auto& window : chrome().windows) {
            for (const auto& tab : window.tabs)
                urls.push_back(tab.url);
        }
        return urls;
    }
    // The scripts sent that contain the text, in order.
    std::vector<std::string> scriptLines(const std::string& text) {
        // The list is copied under the lock and searched afterwards, so a thread that runs scripts
        // is not kept waiting during the search.
        std::vector<std::string> scripts;
        {
            std::lock_guard guard(browsers->mutex);
            scripts = browsers->scripts;
        }
        std::vector<std::string> found;
        for (const auto& script : scripts) {
            // Scripts are split into lines, and a match is returned with its indentation; expected
            // values need the same leading spaces.
            std::istringstream in(script);
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos)
                    found.push_back(line);
            }
        }
        return found;
    }
    // The number of times Chrome's tabs were listed, told by a line that belongs to the listing
    // script. Tests use it to count refreshes.
    std::size_t listings() { return scriptLines("repeat with w from 1").size(); }
    std::shared_ptr<SimulatedSafari::Window>
    safariWindow(std::vector<std::pair<std::string, std::string>> tabs) {
        auto window = tabferry->safari->addWindow();
        for (auto& [url, title] : tabs)
            tabferry->safari->addWebTab(window, url, title);
        return window;
    }

    // Order matters from here on: the workspace is made from browsers and the extension from
    // container, so each has to be declared after what it uses.
    std::shared_ptr<ScriptedBrowserSimulator> browsers = std::make_shared<ScriptedBrowserSimulator>();
    std::shared_ptr<SimulatedWorkspace> workspace = std::make_shared<SimulatedWorkspace>(browsers);
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::filesystem::path container = platform.root / "container";
    std::shared_ptr<InProcessTabferry> tabferry =
        std::make_shared<InProcessTabferry>(container, [clock = clock] { return clock->now(); });
    // Atomic, because the pause may be called away from the main thread.
    std::atomic<int> pauses = 0;
    std::unique_ptr<QSignalSpy> spy;
};

} // namespace

TEST_F(AppModelTabsTest, RefreshListsChromeThenSafariAndOnlyInstalledBrowsers) {
    chromeWindows({{"normal", {{"https://a.example/", "A"}, {"https://b.example/", "B"}}},
                   {"incognito", {{"https://secret.example/", "S"}}},
                   {"normal", {{"https://c.example/", "C"}}}});
    // The private window is added first and still takes no number: the ordinary window after it is
    // listed as window 1.
    auto privateWindow = tabferry->safari->addWindow();
    tabferry->safari->addTab(privateWindow, SimulatedSafari::Page{true, "https://p.example/", "P"});
    safariWindow({{"https://s.example/", "S1"}, {"about:blank", ""}, {"https://t.example/", "T"}});

    model->refreshTabs();
    // Set before refreshTabs() returns, which is what lets a second call see that one is running.
    EXPECT_TRUE(model->tabsRefreshing());
    settle();

    // Chrome's incognito window is left out but keeps its place, so C is in window 3. In Safari
    // the blank page is left out and takes no position, so T is tab 2.
    const QList<AppModel::TabGroup> expected = {
        {BrowserKind::chrome,
         TabSourceState::withTabs({chromeTab(1, 1, "https://a.example/", "A"),
                                   chromeTab(1, 2, "https://b.example/", "B"),
                                   chromeTab(3, 1, "https://c.example/", "C")})},
        {BrowserKind::safari,
         TabSourceState::withTabs(
             {safariTab(1, 1, "https://s.example/", "S1"), safariTab(1, 2, "https://t.example/", "T")})},
    };
    EXPECT_EQ(model->tabGroups(), expected);
    EXPECT_FALSE(model->tabsRefreshing());
    EXPECT_EQ(model->allTabs().size(), 5);

    // Chrome not running, Safari not installed; then neither installed.
    chrome().running = false;
    // Being installed decides whether a browser has a group at all; running decides the state the
    // group shows.
    applications->installed.erase(kSafari);
    model->refreshTabs();
    settle();
    EXPECT_EQ(model->tabGroups(),
              (QList<AppModel::TabGroup>{{BrowserKind::chrome, TabSourceState::notRunning()}}));
    applications->installed.clear();
    model->refreshTabs();
    settle();
    EXPECT_TRUE(model->tabGroups().isEmpty());

    applications->installed[kSafari] = "/Applications/Safari.app";
    // Installed but not running still gives a group, unlike the empty list just above.
    workspace->safariRunning = false;
    model->refreshTabs();
    settle();
    EXPECT_EQ(model->tabGroups(),
              (QList<AppModel::TabGroup>{{BrowserKind::safari, TabSourceState::notRunning()}}));
}

TEST_F(AppModelTabsTest, ARefreshWhileOneRunsDoesNothing) {
    chromeWindows({{"normal", {{"https://a.example/", "A"}}}});
    model->refreshTabs();
    model->refreshTabs();
    model->refreshTabs();
    settle();
    // One signal, one script and one message for three calls: the later two were dropped, not
    // queued.
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(listings(), 1u);
    EXPECT_EQ(tabferry->sentMessages().size(), 1u);
}

TEST_F(AppModelTabsTest, FilteredGroupsAndAllTabs) {
    const auto notes = chromeTab(1, 1, "https://docs.example/release", "release notes");
    const auto upper = chromeTab(1, 2, "https://blog.example/", "Release Notes");
    const auto byURL = chromeTab(2, 1, "https://NOTES.example/x", "Other");
    const auto mail = safariTab(1, 1, "https://mail.example/", "Inbox");
    // The groups are set by hand, so search is tested without asking any browser. They mix two
    // groups holding tabs with two that hold none.
    model->setTabGroups({{BrowserKind::chrome, TabSourceState::withTabs({notes, upper, byURL})},
                         {BrowserKind::brave, TabSourceState::notRunning()},
                         {BrowserKind::safari, TabSourceState::withTabs({mail})},
                         {BrowserKind::edge, TabSourceState::needsConsent()}});

    EXPECT_EQ(model->allTabs(), (QList<BrowserTab>{notes, upper, byURL, mail}));
    // Spaces, a tab and a no-break space trim to nothing, which means no filter: even the groups
    // without tabs stay.
    model->setTabSearch(QStringLiteral(" \t\u00a0 "));
    EXPECT_EQ(model->filteredTabGroups(), model->tabGroups());

    model->setTabSearch(QStringLiteral("  Notes\t"));
    // The trimmed term matches without regard to case, in the title for the first two tabs and in
    // the address for the third. A group with no match goes, and so do those that are not running
    // or need consent.
    EXPECT_EQ(
        model->filteredTabGroups(),
        (QList<AppModel::TabGroup>{{BrowserKind::chrome, TabSourceState::withTabs({notes, upper, byURL})}}));
    model->setTabSearch(QStringLiteral("release"));
    // Third tab gone: it has the word in neither its title nor its address.
    EXPECT_EQ(model->filteredTabGroups(),
              (QList<AppModel::TabGroup>{{BrowserKind::chrome, TabSourceState::withTabs({notes, upper})}}));
    model->setTabSearch(QStringLiteral("INBOX"));
    EXPECT_EQ(model->filteredTabGroups(),
              (QList<AppModel::TabGroup>{{BrowserKind::safari, TabSourceState::withTabs({mail})}}));
    // A line break is part of the term, not trimmed away.
    model->setTabSearch(QStringLiteral("notes\n"));
    EXPECT_TRUE(model->filteredTabGroups().isEmpty());
}

TEST_F(AppModelTabsTest, ClosingASelectionGoesFromTheHighestPositionDown) {
    chromeWindows({{"normal",
                    {{"https://1.example/", ""},
                     {"https://2.example/", ""},
                     {"https://3.example/", ""},
                     {"https://4.example/", ""},
                     {"https://5.example/", ""}}},
                   {"normal", {{"https://w2.example/", ""}}},
                   {"normal", {{"https://w3.example/", ""}}}});
    model->closeTabs({chromeTab(1, 2, "https://2.example/"),
                      chromeTab(3, 1, "https://w3.example/"),
                      chromeTab(1, 5, "https://5.example/")});
    settle();

    // The tabs were asked for as 1:2, 3:1 and 1:5 and are closed as 3:1, 1:5, 1:2. Closing 1:2
    // first would move tab 5 to position 4, and the next close would hit a wrong tab or none.
    // Windows go from the highest down for the same reason, since closing the last tab takes its
    // window away.
    EXPECT_EQ(scriptLines("close tab"),
              (std::vector<std::string>{"    close tab 1 of window 3",
                                        "    close tab 5 of window 1",
                                        "    close tab 2 of window 1"}));
    EXPECT_EQ(chromeURLs(),
              (std::vector<std::string>{
                  "https://1.example/", "https://3.example/", "https://4.example/", "https://w2.example/"}));
    EXPECT_TRUE(model->routerStatus().isEmpty());
    // One refresh for the whole selection, not one for each tab.
    EXPECT_EQ(listings(), 1u);
    EXPECT_EQ(model->tabGroups().size(), 2);
}

TEST_F(AppModelTabsTest, OnlyTheLastScriptedCloseOfASelectionReachesTheStatusLine) {
    chromeWindows({{"normal", {{"https://1.example/", ""}, {"https://2.example/", ""}}}});
    // Closing order: 1:9 and 1:8 do not exist, 1:1 does.
    model->closeTabs({chromeTab(1, 1, "https://1.example/"), chromeTab(1, 8, "x"), chromeTab(1, 9, "y")});
    settle();
    // Two closes failed before the last one succeeded, and the status line is still empty.
    EXPECT_TRUE(model->routerStatus().isEmpty());
    EXPECT_EQ(chromeURLs(), std::vector<std::string>{"https://2.example/"});

    // Equal positions keep their order: the second close finds the window gone.
    model->closeTabs({chromeTab(1, 1, "https://2.example/"), chromeTab(1, 1, "https://2.example/")});
    settle();
    // The first close took the last tab and the window with it, so the error names the window, not
    // the tab.
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ Can’t get window 1. Invalid index."));
    EXPECT_TRUE(chromeURLs().empty());

    const QString before = model->routerStatus();
    const auto listed = listings();
    // An empty selection closes nothing and leaves the old message, but it still refreshes once.
    model->closeTabs({});
    settle();
    EXPECT_EQ(model->routerStatus(), before);
    EXPECT_EQ(listings(), listed + 1);
}

TEST_F(AppModelTabsTest, ScriptedCloseAndFocusReportFailuresAndOnlyCloseRefreshes) {
    chromeWindows({{"normal", {{"https://a.example/", "A"}, {"https://b.example/", "B"}}}});
    model->focusTab(chromeTab(1, 2, "https://b.example/"));
    settle();
    EXPECT_EQ(chrome().windows[0].activeTab, 2);
    // Focusing leaves the list as it is, so no refresh follows, whether it succeeds or, as below,
    // fails.
    EXPECT_EQ(spy->count(), 0);

    model->focusTab(chromeTab(1, 5, "https://gone.example/"));
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ Can’t get tab 5 of window 1. Invalid index."));
    EXPECT_EQ(spy->count(), 0);

    model->closeTab(chromeTab(1, 1, "https://a.example/"));
    settle();
    EXPECT_EQ(chromeURLs(), std::vector<std::string>{"https://b.example/"});
    EXPECT_EQ(spy->count(), 1);

    // From here Chrome refuses to be scripted. The failed close still refreshes, and that refresh
    // turns Chrome's group into one that needs consent.
    chrome().consent = -1743;
    model->closeTab(chromeTab(1, 1, "https://b.example/"));
    settle();
    EXPECT_EQ(model->routerStatus(),
              QStringLiteral("needs the Kestrove extension — load it at chrome://extensions"));
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(model->tabGroups(),
              (QList<AppModel::TabGroup>{{BrowserKind::chrome, TabSourceState::needsConsent()},
                                         {BrowserKind::safari, TabSourceState::noWindows()}}));
}

TEST_F(AppModelTabsTest, SafariTabsAreClosedAndFocusedThroughTheExtension) {
    auto window =
        safariWindow({{"https://a.example/", "A"}, {"https://b.example/", "B"}, {"https://c.example/", "C"}});
    model->refreshTabs();
    settle();
    // Kept as a copy, so that it grows stale once a tab is closed; the last step depends on this.
    const auto listed = model->allTabs();
    ASSERT_EQ(listed.size(), 3);

    model->focusTab(listed[1]);
    settle();
    EXPECT_EQ(tabferry->safari->activatedURLs(), std::vector<std::string>{"https://b.example/"});
    // Still the refresh from above: focusing through the extension does not refresh either.
    EXPECT_EQ(spy->count(), 1);

    model->closeTab(listed[0]);
    settle();
    EXPECT_TRUE(model->routerStatus().isEmpty());
    EXPECT_EQ(spy->count(), 2);
    // With A closed, B and C move up to positions 1 and 2 in the new listing.
    EXPECT_EQ(model->allTabs(),
              (QList<BrowserTab>{safariTab(1, 1, "https://b.example/", "B"),
                                 safariTab(1, 2, "https://c.example/", "C")}));

    // The old listing's third tab is now the second.
    model->closeTab(listed[2]);
    settle();
    // Position 3 no longer holds C, so the request is refused, and the closed addresses below
    // still name A alone.
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ Safari tab changed or is private; no action taken"));
    EXPECT_EQ(tabferry->safari->closedURLs(), std::vector<std::string>{"https://a.example/"});
    // Safari's answer was there at the first look each time, so the model did not have to wait.
    // The empty container shows that the exchanges left no files behind.
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(std::filesystem::is_empty(container));
}

// The waits between looks for Safari's answer are the model's own, on its own clock.
TEST_F(AppModelTabsTest, ASafariThatNeverAnswersIsWaitedForWithTheModelsPause) {
    auto window = tabferry->safari->addWindow();
    tabferry->safari->addTab(window, SimulatedSafari::Page{false, "https://a.example/", "A", true, false});
    model->focusTab(safariTab(1, 1, "https://a.example/", "A"));
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ Safari did not confirm the tab action"));
    // 40 pauses of 0.075 seconds make 3 seconds on the model's clock before it gives up.
    EXPECT_EQ(pauses, 40);
}

TEST_F(AppModelTabsTest, AMixedSelectionCountsItsFailures) {
    chromeWindows({{"normal", {{"https://c1.example/", ""}, {"https://c2.example/", ""}}}});
    safariWindow({{"https://s1.example/", ""}, {"https://s2.example/", ""}});
    // With Safari and Chrome in one selection, the status line gives the number of failures in
    // place of the last script's error. Here that is 1, for the missing tab 6.
    model->closeTabs({safariTab(1, 2, "https://s2.example/"),
                      chromeTab(1, 1, "https://c1.example/"),
                      chromeTab(1, 6, "https://missing.example/")});
    settle();

    EXPECT_EQ(model->routerStatus(), QStringLiteral("1 tab(s) could not be closed"));
    EXPECT_EQ(tabferry->safari->closedURLs(), std::vector<std::string>{"https://s2.example/"});
    EXPECT_EQ(chromeURLs(), std::vector<std::string>{"https://c2.example/"});
    // Both browsers took part, and the list was still refreshed once.
    EXPECT_EQ(spy->count(), 1);

    // A Safari tab that no longer matches, and Safari gone: two failures.
    workspace->safariRunning = false;
    tabferry->dispatchError = "Safari is not running";
    // The same tab given twice counts as two failures, since each entry is counted.
    model->closeTabs({safariTab(1, 1, "https://s1.example/"), safariTab(1, 1, "https://s1.example/")});
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("2 tab(s) could not be closed"));
}

TEST_F(AppModelTabsTest, MovingATabOpensItInTheTargetThenClosesTheSource) {
    chromeWindows({{"normal", {{"https://a.example/", "A"}, {"https://b.example/", "B"}}}});
    safariWindow({{"https://s.example/", "S"}});
    const LinkTarget safari(BrowserKind::safari, "");
    const LinkTarget chromeWork(BrowserKind::chrome, "Profile 2");

    model->moveTab(chromeTab(1, 1, "https://a.example/"), safari);
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("→ Safari"));
    // Asserted before the first run is indexed. The address is the last argument given to the open
    // tool.
    ASSERT_EQ(applications->openToolRuns.size(), 1u);
    EXPECT_EQ(applications->openToolRuns[0].back(), "https://a.example/");
    EXPECT_EQ(applications->activations, std::vector<std::string>{kSafari});
    // The tab at the source has gone, after the target took the address.
    EXPECT_EQ(chromeURLs(), std::vector<std::string>{"https://b.example/"});
    EXPECT_EQ(spy->count(), 1);

    // A Safari tab moves through the extension.
    model->moveTab(safariTab(1, 1, "https://s.example/"), chromeWork);
    // The status names the profile as well, because this target has one.
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("→ Google Chrome · Profile 2"));
    EXPECT_EQ(tabferry->safari->closedURLs(), std::vector<std::string>{"https://s.example/"});

    // Opened, but the source is no longer where it was.
    model->moveTab(chromeTab(1, 4, "https://b.example/"), safari);
    settle();
    // Tab 4 does not exist, so opening worked and closing did not. The message tells both, since
    // the page may now be open twice.
    EXPECT_EQ(model->routerStatus(), QStringLiteral("opened in Safari; source tab stayed open"));

    // The target cannot open it: the tab stays.
    applications->nextResult = {1, "LSOpenURLsWithRole() failed"};
    // Opening comes first so that a failure here costs nothing: the source is not closed, and
    // b.example is still in Chrome below.
    model->moveTab(chromeTab(1, 1, "https://b.example/"), safari);
    settle();
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ couldn't open in Safari — tab kept"));
    EXPECT_EQ(chromeURLs(), std::vector<std::string>{"https://b.example/"});
    // Four moves, four refreshes: the move that could not open its target refreshed too.
    EXPECT_EQ(spy->count(), 4);

    // A URL that does not parse: nothing at all.
    const auto runs = applications->openToolRuns.size();
    model->moveTab(chromeTab(1, 1, "not a url"), safari);
    settle();
    EXPECT_EQ(applications->openToolRuns.size(), runs);
    // This is still the message of the move before. The invalid address changed neither the
    // status, nor the open tool's runs, nor the number of refreshes.
    EXPECT_EQ(model->routerStatus(), QStringLiteral("✗ couldn't open in Safari — tab kept"));
    EXPECT_EQ(spy->count(), 4);
}

TEST_F(AppModelTabsTest, AMoveRefreshesEvenWhileAnotherRefreshIsRunning) {
    chromeWindows({{"normal", {{"https://a.example/", "A"}, {"https://b.example/", "B"}}}});
    // Safari takes its time: the first refresh is still waiting for it when the move ends.
    std::atomic<bool> release = false;
    // The handler is copied into the hook, so that a message can be passed on to it once the hook
    // has let it go.
    tabferry->onMessage = [&, handler = tabferry->handler](const FakeSafariExtensions::Message& message) {
        if (message.name == "inventory" && !release) {
            // Holds the inventory request until the test lets go, which keeps the first refresh
            // unfinished.
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        handler->messageReceivedFromContainingApp(message.name, message.userInfo);
    };
    model->refreshTabs();
    ASSERT_TRUE(model->tabsRefreshing());
    model->moveTab(chromeTab(1, 1, "https://a.example/"), LinkTarget(BrowserKind::safari, ""));
    // The second listing comes while release is still false, so the move's refresh ran next to the
    // first one. A plain refreshTabs() would have been dropped here.
    ASSERT_EVENTUALLY(listings() == 2);
    // Needed before settle(), which would otherwise wait for work that is still held.
    release = true;
    settle();
    EXPECT_EQ(spy->count(), 2);
    EXPECT_FALSE(model->tabsRefreshing());
}

TEST_F(AppModelTabsTest, ConsentRequests) {
    chrome().consent = -1744;
    model->requestTabConsent(BrowserKind::chrome);
    settle();
    EXPECT_EQ(browsers->promptsShown, 1);
    // 100 is the number Chrome was added with in the fixture's constructor.
    EXPECT_EQ(browsers->permissionQueries.front(), (std::pair<int, bool>{100, true}));
    // The answer to the prompt may change what can be listed, so Chrome's tabs are read again.
    EXPECT_EQ(spy->count(), 1);

    model->requestTabConsent(BrowserKind::safari);
    settle();
    // Safari has no such prompt here: the request opens the extension's settings instead. Nothing
    // has changed yet, so the count stays at 1.
    EXPECT_EQ(tabferry->preferencesShown, std::vector<std::string>{"com.plumhallow.kestrove.safaritabs"});
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(AppModelTabsTest, FirstTargetOfABrowser) {
    // Without configured profiles the target has an empty profile. Brave gets one too, although
    // this fixture does not install it.
    EXPECT_EQ(model->firstTarget(BrowserKind::chrome), LinkTarget(BrowserKind::chrome, ""));
    EXPECT_EQ(model->firstTarget(BrowserKind::brave), LinkTarget(BrowserKind::brave, ""));
    RouterConfig config = model->routerConfig();
    // Profiles are stored under the browser's name, and the first in the list is the one chosen.
    config.profiles["chrome"] = {"Profile 2", "Profile 3"};
    model->setRouterConfig(config);
    EXPECT_EQ(model->firstTarget(BrowserKind::chrome), LinkTarget(BrowserKind::chrome, "Profile 2"));
}
