/*
 * Covers how browser folders get connected and how the model reports access to them, browser
 * automation and unreadable settings. The folder panel double records each request and keeps it
 * open until the test answers, and the model handles the answer on a later turn of the event loop.
 * Test and model share one grant store, so a test can save a grant directly and call
 * refreshBrowserAccess() to have the model show it. The last two tests skip makeModel() and build
 * their own environment around a settings file on disk.
 */
#include "ActionFixture.h"
#include "BrowserFixtures.h"
#include "EventualExpectations.h"
#include "Platform/Linux/FileUserDefaults.h"

#include <QSignalSpy>
#include <fstream>
#include <thread>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::actions;
namespace fs = std::filesystem;

namespace {

// Used twice: as the message of the panel for Chromium-type browsers, and as the end of the error
// text when the chosen folder holds no history.
const char* const profilesHint =
    "This folder holds the browser profiles. Select it — or one profile folder inside it — then Connect.";

struct AppModelFoldersTest : ::testing::Test, ActionFixture {
    // A Chromium user-data folder whose Default profile holds one visit.
    fs::path chromiumFolder(const std::string& name) {
        const fs::path folder = root / name;
        const auto files = layout::chromiumUserData(folder, {"Default"});
        ChromiumHistory history(files[0]);
        history.addVisit(history.addURL("https://" + name + ".example/", "Home"),
                         chromiumTime(dateOf(clock->now()) - std::chrono::hours(1)));
        // Closed before the path is handed out, so the test's own connection is gone when the
        // model opens the database.
        history.close();
        return folder;
    }
    // The database holds no visits; its presence is enough for the folder to count as connected.
    fs::path safariFolder() {
        const fs::path folder = root / "Safari";
        SafariHistory history(layout::safariFolder(folder));
        history.close();
        return folder;
    }

    std::vector<BrowserKind> grantedKinds() {
        std::vector<BrowserKind> kinds;
        for (const auto& grant : grants->grants()) {
            kinds.push_back(grant.kind);
        }
        return kinds;
    }
    // Needs a model, and shows the states as that model last read them: a change on disk or in the
    // store does not appear before a refresh. The order is that of browserAccess().
    std::vector<BrowserAccessState::Kind> accessStates() {
        std::vector<BrowserAccessState::Kind> states;
        for (const auto& status : model->browserAccess()) {
            states.push_back(status.state.kind);
        }
        return states;
    }
    // count(*) returns a row even for an empty table, so the optional can be dereferenced.
    std::int64_t visits() { return *archive->db->scalarInt("SELECT count(*) FROM visits"); }
};

using State = BrowserAccessState::Kind;

} // namespace

TEST_F(AppModelFoldersTest, OffersInstalledOrConnectedBrowsersWithTheirGrantStates) {
    // Firefox is installed before Chrome, yet the list below starts with Chrome: the order offered
    // does not depend on the order of installation.
    install(BrowserKind::firefox);
    install(BrowserKind::chrome);
    const fs::path safari = safariFolder();
    grants->save(BrowserKind::safari, safari); // connected, not installed
    AppModel& m = makeModel();

    // Which browsers to offer is known before any refresh; whether they are connected is not.
    EXPECT_EQ(m.visibleBrowserKinds(),
              QList<BrowserKind>({BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox}));
    EXPECT_FALSE(m.hasConnectedBrowser()); // nothing read yet

    QSignalSpy changes(&m, &AppModel::browserAccessChanged);
    m.refreshBrowserAccess();
    EXPECT_EQ(changes.count(), 1); // synchronous
    EXPECT_EQ(accessStates(),
              (std::vector<State>{State::notConnected, State::connected, State::notConnected}));
    EXPECT_EQ(m.browserAccess()[1].state.path, safari.string());
    EXPECT_TRUE(m.hasConnectedBrowser());

    // A connected folder that went away needs access again; it is still offered.
    fs::remove_all(safari);
    // The grant is still in the store, so Safari keeps its place in the list and its state moves
    // from connected to needsAccess.
    m.refreshBrowserAccess();
    EXPECT_EQ(accessStates(),
              (std::vector<State>{State::notConnected, State::needsAccess, State::notConnected}));
    EXPECT_FALSE(m.browserAccess()[1].state.message.empty());
    EXPECT_FALSE(m.hasConnectedBrowser());
}

TEST_F(AppModelFoldersTest, ThePanelNamesTheBrowserAndStartsInTheNearestExistingFolder) {
    // Safari's folder and one for Firefox exist. Edge has none of its own, so its panel is
    // expected to start further up, in Application Support.
    const fs::path home = platform.paths->home();
    fs::create_directories(home / "Library" / "Safari");
    fs::create_directories(home / "Library" / "Application Support" / "Firefox");
    // None of these levels exists. The search climbs from b to a to /kestrove-absent-top and stops
    // there, although that is missing too, and does not offer the root itself.
    platform.paths->browserFolders["chromium"] = "/kestrove-absent-top/a/b";
    AppModel& m = makeModel();

    struct Case {
        BrowserKind kind;
        const char* title;
        const char* message;
        fs::path start;
    };
    const Case cases[] = {
        {BrowserKind::safari,
         "Connect Safari",
         "Select the Safari folder containing History.db.",
         home / "Library" / "Safari"},
        {BrowserKind::firefox,
         "Connect Firefox",
         "Select the Profiles folder — or one profile folder inside it.",
         home / "Library" / "Application Support" / "Firefox"},
        {BrowserKind::edge, "Connect Microsoft Edge", profilesHint, home / "Library" / "Application Support"},
        // A browser that never ran: never above a folder right under the root.
        {BrowserKind::chromium, "Connect Chromium", profilesHint, "/kestrove-absent-top"},
    };
    for (const Case& c : cases) {
        m.connectBrowser(c.kind);
        // The request made by the call just above. The reference is not used beyond this round, as
        // the next call appends to the same container.
        const FolderRequest& request = chooser->requests.back();
        EXPECT_EQ(request.title.toStdString(), c.title);
        EXPECT_EQ(request.message.toStdString(), c.message);
        EXPECT_EQ(request.prompt.toStdString(), "Connect read-only");
        EXPECT_EQ(request.startingFolder, c.start) << c.title;
    }
    // Both panels stay open at once; each answers for itself.
    EXPECT_EQ(chooser->open.size(), std::size(cases));
}

TEST_F(AppModelFoldersTest, ChoosingAGoodFolderConnectsItAndStartsASync) {
    // A folder connected before onboarding is finished starts no sync, so the sync expected below
    // depends on this mark.
    archive->metaSet("onboarded", "1");
    install(BrowserKind::chrome);
    const fs::path chrome = chromiumFolder("chrome");
    AppModel& m = makeModel();
    m.refreshBrowserAccess();

    m.connectBrowser(BrowserKind::chrome);
    chooser->answer(chrome);
    EXPECT_TRUE(grantedKinds().empty()); // the answer is handled on the main thread's next turn
    // Delivers the queued answer without waiting for the sync it starts, so extracting() can still
    // be seen as true below.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grantedKinds(), std::vector<BrowserKind>{BrowserKind::chrome});
    EXPECT_EQ(accessStates(), std::vector<State>{State::connected});
    EXPECT_TRUE(m.extracting());
    EXPECT_TRUE(m.browserAccessError().isEmpty());

    ASSERT_EVENTUALLY(!m.extracting());
    settle();
    // The single visit that chromiumFolder() wrote, now read from the connected folder into the
    // archive.
    EXPECT_EQ(visits(), 1);
    EXPECT_FALSE(m.lastSyncNeedsAttention());
}

TEST_F(AppModelFoldersTest, AWrongFolderShowsWhyAndKeepsTheEarlierGrant) {
    // With onboarding done, the missing sync below can be put down to the wrong folder alone.
    archive->metaSet("onboarded", "1");
    install(BrowserKind::chrome);
    const fs::path chrome = chromiumFolder("chrome");
    grants->save(BrowserKind::chrome, chrome);
    // Whole grants are compared and not just their kinds, so a grant rewritten with another folder
    // would show.
    const auto before = grants->grants();
    AppModel& m = makeModel();

    m.connectBrowser(BrowserKind::chrome);
    // A real Chrome folder lies one level down, in root/chrome, but choosing its parent is still
    // refused.
    chooser->answer(root);
    settle();
    EXPECT_EQ(m.browserAccessError().toStdString(),
              std::string("No supported history database was found. ") + profilesHint);
    EXPECT_EQ(grants->grants(), before);
    EXPECT_FALSE(m.extracting());
    EXPECT_EQ(visits(), 0);

    // The text stays until the next panel; cancelling that one changes nothing else.
    m.connectBrowser(BrowserKind::chrome);
    // Opening the panel clears the text at once, before any answer is given.
    EXPECT_TRUE(m.browserAccessError().isEmpty());
    chooser->answer(std::nullopt);
    settle();
    EXPECT_TRUE(m.browserAccessError().isEmpty());
    EXPECT_EQ(grants->grants(), before);
    EXPECT_EQ(visits(), 0);
}

TEST_F(AppModelFoldersTest, ConnectAllOpensOnePanelPerUnconnectedBrowserWhateverEachAnswer) {
    // Four browsers are installed and Safari is connected below, which leaves three panels to
    // expect: Chrome, Brave and Vivaldi.
    for (BrowserKind kind :
         {BrowserKind::chrome, BrowserKind::brave, BrowserKind::vivaldi, BrowserKind::safari}) {
        install(kind);
    }
    grants->save(BrowserKind::safari, safariFolder());
    const fs::path vivaldi = chromiumFolder("vivaldi");
    AppModel& m = makeModel();
    m.refreshBrowserAccess();

    QStringList errors;
    // Collects each value the error text takes. The failure and the next panel's clearing both
    // happen within one settle(), so reading the property afterwards would show just the empty
    // text.
    QObject::connect(&m, &AppModel::browserAccessErrorChanged, [&] { errors << m.browserAccessError(); });
    m.connectAllBrowsers();
    // One panel at a time: the next opens after the current one is answered, and cancelling counts
    // as an answer.
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests.back().title.toStdString(), "Connect Google Chrome");
    chooser->answer(std::nullopt);
    settle();
    ASSERT_EQ(chooser->requests.size(), 2u);
    EXPECT_EQ(chooser->requests.back().title.toStdString(), "Connect Brave");
    // Drops what was recorded while the earlier panels opened, so the list below belongs to
    // Brave's answer alone.
    errors.clear();
    // An existing folder with a database in it, but kestrove.db is no browser history.
    chooser->answer(root / "archive");
    settle();
    // The failure is shown, and the next panel starts clean.
    EXPECT_EQ(errors, QStringList({QString("No supported history database was found. ") + profilesHint, ""}));
    ASSERT_EQ(chooser->requests.size(), 3u);
    EXPECT_EQ(chooser->requests.back().title.toStdString(), "Connect Vivaldi");
    chooser->answer(vivaldi);
    settle();
    EXPECT_EQ(chooser->requests.size(), 3u);
    EXPECT_TRUE(chooser->open.empty());
    // In order Chrome, Safari, Brave, Vivaldi: the cancelled and the refused panel leave their
    // browsers unconnected, and neither keeps Vivaldi from being connected.
    EXPECT_EQ(
        accessStates(),
        (std::vector<State>{State::notConnected, State::connected, State::notConnected, State::connected}));
    // Onboarding is unfinished: connecting syncs nothing yet.
    EXPECT_EQ(visits(), 0);

    // Once everything offered is connected there is nothing to ask.
    grants->save(BrowserKind::chrome, chromiumFolder("chrome"));
    // These grants go straight into the store, past the model, hence the refresh before it is
    // asked again.
    grants->save(BrowserKind::brave, chromiumFolder("brave"));
    m.refreshBrowserAccess();
    m.connectAllBrowsers();
    EXPECT_EQ(chooser->requests.size(), 3u);
}

TEST_F(AppModelFoldersTest, APanelAnsweredAfterTheModelIsGoneDoesNothing) {
    install(BrowserKind::chrome);
    install(BrowserKind::brave);
    // Two browsers are unconnected, so an answer would normally lead on to a second panel for
    // Brave.
    makeModel().connectAllBrowsers();
    ASSERT_EQ(chooser->requests.size(), 1u);
    model.reset();
    // The double still holds the request after the model is destroyed. A valid folder is given on
    // purpose: a living model would save a grant for it.
    chooser->answer(chromiumFolder("chrome"));
    settle();
    EXPECT_TRUE(grants->grants().empty());
    EXPECT_EQ(chooser->requests.size(), 1u);
}

TEST_F(AppModelFoldersTest, TheAutomationProbeCoversTheSevenTabCapableBrowsers) {
    workspace->running = {{10, "com.google.Chrome", "Google Chrome"},
                          {11, "com.brave.Browser", "Brave Browser"},
                          {12, "com.vivaldi.Vivaldi", "Vivaldi"},
                          {13, "com.apple.Safari", "Safari"},
                          {14, "org.chromium.Chromium", "Chromium"}};
    // Keyed by process ID. The map below expects 0 as granted, -1743 as denied, -1744 as unknown
    // and -600 as notRunning. Safari has 0 as well and yet must not appear in the result.
    scripting->permissions = {{10, 0}, {11, -1743}, {12, -1744}, {13, 0}, {14, -600}};
    AppModel& m = makeModel();
    QSignalSpy changes(&m, &AppModel::automationChanged);

    m.refreshPermissions();
    // The states come in later: when the call returns, the map is still empty.
    EXPECT_TRUE(m.automation().isEmpty());
    settle();
    using A = Permissions::AutomationState;
    // Chromium is in the list of running applications, but its code -600 makes it notRunning.
    // Edge, Arc and Opera are not in that list at all and end in the same state.
    const QMap<QString, A> expected{{"Google Chrome", A::granted},
                                    {"Brave Browser", A::denied},
                                    {"Vivaldi", A::unknown},
                                    {"Chromium", A::notRunning},
                                    {"Microsoft Edge", A::notRunning},
                                    {"Arc", A::notRunning},
                                    {"Opera", A::notRunning}};
    EXPECT_EQ(m.automation(), expected);
    // The seven states are published together, with one signal for the whole map.
    EXPECT_EQ(changes.count(), 1);
    for (const auto& query : scripting->permissionQueries) {
        EXPECT_FALSE(query.second) << "the probe must never prompt";
    }
}

TEST_F(AppModelFoldersTest, TheAutomationStatesFollowABrowsersBridgeWithoutARecheck) {
    using A = Permissions::AutomationState;
    workspace->running = {{10, "com.google.Chrome", "Google Chrome"}};
    scripting->permissions = {{10, -1743}};
    AppModel& m = makeModel();
    m.refreshPermissions();
    settle();
    EXPECT_EQ(m.automation().value(QStringLiteral("Google Chrome")), A::denied);

    // The extension connects: the bridge says so from its own thread.
    {
        // The lock ends with this block, so it is not held while consentChanged() tells the model.
        std::lock_guard guard(scripting->mutex);
        scripting->permissions[10] = 0;
    }
    // join() makes sure the call from the other thread has returned before settle(). The state
    // then changes without another refreshPermissions().
    std::thread([&] { scripting->consentChanged(); }).join();
    settle();
    EXPECT_EQ(m.automation().value(QStringLiteral("Google Chrome")), A::granted);

    // And goes away.
    {
        std::lock_guard guard(scripting->mutex);
        scripting->permissions[10] = -1743;
    }
    // The same news from the main thread has the same effect.
    scripting->consentChanged();
    settle();
    EXPECT_EQ(m.automation().value(QStringLiteral("Google Chrome")), A::denied);

    // A model that is gone is no longer told.
    model.reset();
    settle();
    // The handler itself is gone, so a later change in the double has no destroyed model to call.
    EXPECT_FALSE(scripting->onConsentChanged);
}

TEST_F(AppModelFoldersTest, UnreadableSettingsAreKeptAsideAtStartAndSaidAloud) {
    // The second round is the control: the same steps over a readable file must give no notice and
    // leave no extra file.
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        const fs::path folder = root / (damaged ? "damaged" : "sound");
        fs::create_directories(folder);
        const fs::path file = folder / "defaults.json";
        // The two texts differ by one character: the damaged one lacks the last closing brace and
        // is no longer valid JSON.
        const std::string text = damaged ? R"({"grants":{"data":"AQI="})" : R"({"grants":{"data":"AQI="}})";
        std::ofstream(file, std::ios::binary) << text;
        auto defaults = std::make_shared<platform::FileUserDefaults>(file);
        // A copy, so the fixture's own services keep their settings. The grant store and the
        // environment below must both be built from it to share this file.
        platform::Services services = platform.services;
        services.userDefaults = defaults;
        AppModelEnvironment environment;
        environment.services = services;
        environment.services.clock = clock;
        environment.loginItemService = std::make_shared<StillLoginItem>();
        model = std::make_unique<AppModel>(archive,
                                           std::function<void()>{},
                                           false,
                                           std::make_shared<BrowserGrantStore>(services),
                                           environment);

        std::vector<fs::path> kept;
        // Whatever lies beside defaults.json counts as kept aside, so the test does not depend on
        // the name given to the old file.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path() != file)
                kept.push_back(entry.path());
        }
        if (!damaged) {
            EXPECT_TRUE(model->settingsNotice().isEmpty());
            EXPECT_TRUE(kept.empty());
            continue;
        }
        // Kept aside at once, before anything was written, byte for byte.
        ASSERT_EQ(kept.size(), 1u);
        // The old file was moved and not copied: nothing is left under the original name.
        EXPECT_FALSE(fs::exists(file));
        std::ifstream in(kept[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        // The user is told what happened, where the old file is and what to do.
        const QString notice = model->settingsNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("settings could not be read"))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromStdString(kept[0].string()))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral("Connect your browser folders again")))
            << notice.toStdString();
    }
}

TEST_F(AppModelFoldersTest, SettingsDamagedWhileRunningAreSaidAloudAndKeepTheFolderGrants) {
    const fs::path folder = root / "running";
    fs::create_directories(folder);
    const fs::path file = folder / "defaults.json";
    auto defaults = std::make_shared<platform::FileUserDefaults>(file);
    platform::Services services = platform.services;
    services.userDefaults = defaults;
    auto store = std::make_shared<BrowserGrantStore>(services);
    const fs::path safari = safariFolder();
    // Saved before the model is built, so the grant is in the settings file and known to this run
    // when the file is damaged later.
    store->save(BrowserKind::safari, safari);
    AppModelEnvironment environment;
    environment.services = services;
    environment.services.clock = clock;
    environment.loginItemService = std::make_shared<StillLoginItem>();
    model = std::make_unique<AppModel>(archive, std::function<void()>{}, false, store, environment);
    // The file is still sound here, so a notice seen later comes from the damage done below.
    ASSERT_TRUE(model->settingsNotice().isEmpty());
    QSignalSpy changes(model.get(), &AppModel::browserAccessChanged);

    // One byte more on disk, then any setting written.
    std::ofstream(file, std::ios::app | std::ios::binary) << 'x';
    // The key has no meaning for the test; what counts is that a value is written after the file
    // has changed on disk.
    defaults->setBool("some.band.collapsed", true);

    // The notice does not have to be there when setBool() returns, so the test waits for it.
    ASSERT_EVENTUALLY(!model->settingsNotice().isEmpty());
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path() != file)
            kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(model->settingsNotice().contains(QString::fromStdString(kept[0].string())))
        << model->settingsNotice().toStdString();
    // At least one, since the number of refreshes is not fixed.
    EXPECT_GE(changes.count(), 1) << "the permissions shown are refilled with the notice";
    // The grant this run knew is in the new file, for this run and the next.
    services.userDefaults = std::make_shared<platform::FileUserDefaults>(file);
    // A new defaults object reads the file from disk, as the next start would, so the grant found
    // here was written and not merely remembered. The store used in this run is checked separately
    // below.
    BrowserGrantStore reread(services);
    ASSERT_EQ(reread.grants().size(), 1u);
    EXPECT_EQ(reread.grants()[0].kind, BrowserKind::safari);
    ASSERT_EQ(store->grants().size(), 1u);
}
