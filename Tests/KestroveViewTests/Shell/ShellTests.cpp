/*
 * Exercises how the shell starts and what its windows show, from the choice of archive to the
 * fitting of status text. The start-up tests hand AppStartup lambdas that count their calls and
 * build stores in the test platform's folder, so which archive was asked for, and how often, is
 * observed directly. The RootView tests skip AppStartup: they build a model over a fixture's
 * archive and run the event loop before reading the widgets. Opening sizes and window policy are
 * checked as plain functions of the values passed in.
 */
#include "EventualExpectations.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Shell/RootView.h"
#include "Kestrove/Shell/WindowPolicy.h"
#include "Kestrove/Style/VeskTypography.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/SQLiteStore.h"
#include "ModelDoubles.h"
#include "ReportFixture.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace kestrove;

namespace {

// A start-up whose model works on the test's platform.
AppStartup::Setup over(const kestrove::testing::TestPlatform& platform) {
    // opensLater keeps its default, so a start-up made with this has tried its archive by the time
    // the constructor returns, and tests can read model() at once.
    AppStartup::Setup setup;
    setup.environment.services = platform.services;
    return setup;
}

// One row of the start-up table: the arguments, identifier and archiveOpens are what goes in, the
// two expect fields what must come out. When both of those are false, the archive is unavailable.
struct StartupCase {
    const char* name;
    QStringList arguments;
    QString identifier;
    bool archiveOpens;
    bool expectPreview;
    bool expectModel;
};

TEST(AppStartup, ChoosesArchiveByFlagAndIdentifierAndShowsUnavailableWithout) {
    // Either sign is enough for a preview: the flag at any position, or an identifier with the
    // exact ending. The third row has no flag, yet must give one preview and no opened archive;
    // the fourth differs from it only in one capital letter and must open the normal archive.
    const StartupCase cases[] = {
        {"normal archive", {"kestrove"}, "kestrove", true, false, true},
        {"preview flag anywhere", {"kestrove", "--preview-fixture", "x"}, "kestrove", true, true, true},
        {"identifier ending .preview", {"kestrove"}, "org.kestrove.preview", true, true, true},
        {"other case is not preview", {"kestrove"}, "org.kestrove.Preview", true, false, true},
        {"unopenable archive", {"kestrove"}, "kestrove", false, false, false},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        kestrove::testing::TestPlatform platform;
        // Both counters are made afresh for each row, so the expected counts are always 0 or 1.
        int opened = 0;
        int previews = 0;
        AppStartup startup(
            c.arguments,
            c.identifier,
            [&]() -> std::shared_ptr<ArchiveStore> {
                // Counted before the attempt, so the row whose archive can't be opened still shows
                // one call.
                ++opened;
                if (!c.archiveOpens) {
                    // The archive's folder is a plain file: neither folder nor database can be made.
                    std::ofstream(platform.root / "file") << "x";
                    // This failure must stay inside AppStartup, which is expected to end up with a
                    // null model instead of letting an error out of its constructor.
                    return std::make_shared<ArchiveStore>(platform.root / "file" / "kestrove.db");
                }
                return std::make_shared<ArchiveStore>(platform.root / "kestrove.db");
            },
            [&] {
                ++previews;
                return PreviewArchive::make(platform.root.path());
            },
            over(platform));
        EXPECT_EQ(startup.preview(), c.expectPreview);
        // Together the two counts show that just one source is asked, and once. The unopenable row
        // expects 0 previews and 1 opening, so a failed archive is neither retried nor replaced by
        // the preview.
        EXPECT_EQ(previews, c.expectPreview ? 1 : 0);
        EXPECT_EQ(opened, c.expectPreview ? 0 : 1);
        ASSERT_EQ(startup.model() != nullptr, c.expectModel);
        if (startup.model()) {
            EXPECT_EQ(startup.model()->isPreviewFixture(), c.expectPreview);
            // The preview brings tab groups of its own, while a fresh normal archive has none;
            // this tells the two apart by content and not just by the flag.
            EXPECT_EQ(startup.model()->tabGroups().isEmpty(), !c.expectPreview);
        } else {
            ShellContext context;
            context.services = platform.services;
            KestroveContent window(startup, context, Workspace::attention);
            QStringList texts;
            for (QLabel* label : window.findChildren<QLabel*>()) {
                texts << label->text();
            }
            EXPECT_TRUE(texts.contains(ArchiveUnavailable::windowLabel));
            // The description depends on the platform's places, so the expected text is made from
            // the same services the window was given.
            EXPECT_TRUE(texts.contains(
                ArchiveUnavailable::windowDescription(desktop_wording::places(context.services))));
            QMenu menu;
            // The last argument is an empty action, since the menu is only read here and none of
            // its items is triggered.
            fillStatusMenu(menu, startup, std::make_shared<StatusMenuState>(), [] {});
            QStringList items;
            for (QAction* action : menu.actions()) {
                if (!action->isSeparator()) {
                    items << action->text();
                }
            }
            // Separators were left out above, so this pins the items and their order only. The
            // first one is a notice and not a command, which is why it must be disabled.
            EXPECT_EQ(items, (QStringList{"Archive unavailable", "Open Kestrove", "Quit Kestrove"}));
            EXPECT_FALSE(menu.actions().first()->isEnabled());
        }
    }
}

// The program shows its window before the archive opens: meanwhile the window says nothing (least
// of all that the archive is unavailable), and opening fills it, once. What the model's environment
// costs to make (the session bus) is made then too, and the model has it beside what was given.
TEST(AppStartup, AWindowShownBeforeTheArchiveOpensWaitsQuietlyForIt) {
    kestrove::testing::TestPlatform platform;
    int opened = 0;
    int completed = 0;
    // The test keeps its own pointer so that it can later check, by address, that the model got
    // this very object.
    auto notifications = std::make_shared<kestrove::testing::RecordingNotifications>();
    AppStartup::Setup later;
    later.environment.services = platform.services;
    later.opensLater = true;
    later.environment.anyWindowVisible = [] { return true; };
    // Called while opening. It must find what was set beforehand, here anyWindowVisible, and it
    // adds its part through the reference; the model is then built from both.
    later.completeEnvironment = [&](AppModelEnvironment& environment) {
        ++completed;
        EXPECT_TRUE(environment.anyWindowVisible);
        environment.notifications = notifications;
    };
    AppStartup startup(
        {"kestrove"},
        "kestrove",
        [&] {
            ++opened;
            auto store = std::make_shared<ArchiveStore>(platform.root / "kestrove.db");
            // Stored before the archive is handed over, so the model finds the mark from its very
            // beginning.
            store->metaSet("onboarded", "1");
            return store;
        },
        {},
        later);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(completed, 0);
    // A null model alone is ambiguous, as it also follows a failed opening; opened() tells a
    // start-up that is still waiting from one that has failed.
    EXPECT_FALSE(startup.opened());
    EXPECT_EQ(startup.model(), nullptr);

    const ShellContext context;
    KestroveContent window(startup, context, Workspace::attention);
    QStringList texts;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_FALSE(texts.contains(ArchiveUnavailable::windowLabel));
    // A quiet window has no root view yet either, since there is no model for it to show.
    EXPECT_EQ(window.findChild<RootView*>(), nullptr);

    startup.open();
    // The second call must change nothing: both counts below stay at 1.
    startup.open();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(completed, 1);
    ASSERT_NE(startup.model(), nullptr);
    EXPECT_EQ(startup.model()->notifications(), notifications.get());
    // This is the window built before the archive was open. The test runs no events in between, so
    // the window has to be filled by the time open() returns.
    EXPECT_NE(window.findChild<RootView*>(), nullptr);
}

// Giving a refresh's freed memory back to the system is page work of hundreds of milliseconds over a
// large archive: it runs after the refresh, never on the main thread.
TEST(AppStartup, HandsMemoryBackOffTheMainThreadAfterARefresh) {
    kestrove::testing::TestPlatform platform;
    // The trim is expected on another thread while this one reads the list, so both sides take the
    // mutex. Mutex and list are declared outside the block below so that they outlive the start-up
    // whose callback refers to them.
    std::mutex mutex;
    std::vector<std::thread::id> trimmedOn;
    AppStartup::Setup trimming;
    trimming.environment.services = platform.services;
    trimming.memoryTrim = [&] {
        std::lock_guard lock(mutex);
        trimmedOn.push_back(std::this_thread::get_id());
    };
    {
        AppStartup startup(
            {"kestrove"},
            "kestrove",
            [&] {
                auto store = std::make_shared<ArchiveStore>(platform.root / "kestrove.db");
                store->metaSet("onboarded", "1");
                return store;
            },
            {},
            trimming);
        ASSERT_NE(startup.model(), nullptr);
        // The lock is taken afresh for each look and released between looks, so that a trim can
        // record itself while the test waits.
        EXPECT_EVENTUALLY([&] {
            std::lock_guard lock(mutex);
            return !trimmedOn.empty();
        }());
        // Declared after startup, so it is released before startup is destroyed; a trim still
        // under way at that point can get the mutex and finish.
        std::lock_guard lock(mutex);
        for (const auto& thread : trimmedOn)
            EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// Two previews made in the same folder must be separate files with separate contents. The visits
// and tags are then read with SQL, and their totals and order depend on the fixed data that make()
// writes.
TEST(PreviewArchive, WritesSevenVisitsTagsAndMetaIntoAFreshFile) {
    kestrove::testing::TestPlatform platform;
    auto first = PreviewArchive::make(platform.root.path());
    auto second = PreviewArchive::make(platform.root.path());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(platform.root.path())) {
        // The comparison adds 1 or 0. Asking for the exact extension leaves out SQLite's side
        // files, whose extensions would be .db-wal or .db-shm.
        files += entry.path().filename().string().starts_with("Kestrove-preview-") &&
                 entry.path().extension() == ".db";
    }
    EXPECT_EQ(files, 2);
    // Written through the second archive and looked for through the first, which would find it if
    // the two shared a database.
    second->setDomainCategory("only.second.example", "x");
    EXPECT_EQ(first->db->query("SELECT 1 FROM domain_categories WHERE host = 'only.second.example'").size(),
              0u);

    // Sorting by browser fixes which row is which: chrome with 4 visits, then safari with 3, seven
    // in all.
    auto rows =
        first->db->query("SELECT browser, profile, COUNT(*) AS n FROM visits GROUP BY browser, profile "
                         "ORDER BY browser");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["browser"].text(), std::optional<std::string>("chrome"));
    EXPECT_EQ(rows[0]["profile"].text(), std::optional<std::string>("Work"));
    EXPECT_EQ(rows[0]["n"].intValue(), 4);
    EXPECT_EQ(rows[1]["browser"].text(), std::optional<std::string>("safari"));
    EXPECT_EQ(rows[1]["profile"].text(), std::optional<std::string>("Personal"));
    EXPECT_EQ(rows[1]["n"].intValue(), 3);
    EXPECT_EQ(first->metaGet("onboarded"), std::optional<std::string>("1"));

    // Host tags and page tags are joined into one list, with the host or URL under the name k. The
    // sort covers the whole union, so the automatic tag with 0.94 comes first; of the other two
    // only the source is checked, so their order between themselves doesn't matter.
    auto tags = first->db->query("SELECT host AS k, category, confidence, source FROM domain_categories "
                                 "UNION ALL SELECT url, category, confidence, source FROM page_categories "
                                 "ORDER BY confidence");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0]["k"].text(), std::optional<std::string>("www.youtube.com"));
    EXPECT_EQ(tags[0]["category"].text(), std::optional<std::string>("video"));
    EXPECT_DOUBLE_EQ(*tags[0]["confidence"].doubleValue(), 0.94);
    EXPECT_EQ(tags[0]["source"].text(), std::optional<std::string>("auto"));
    EXPECT_EQ(tags[1]["source"].text(), std::optional<std::string>("user"));
    EXPECT_EQ(tags[2]["source"].text(), std::optional<std::string>("user"));

    const auto& groups = PreviewArchive::tabGroups();
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].state.tabs.size(), 2u);
    EXPECT_EQ(groups[0].state.tabs[0].title, "Pull requests · example/project");
    EXPECT_EQ(groups[0].state.tabs[1].index, 2);
}

// The main window opens at its own size where the screen has room around it; on a smaller screen it
// leaves room for a title bar and a panel the program is not told of (on Wayland), so its status row
// stays on the screen; it never opens below its minimum.
TEST(KestroveContent, OpensWithinTheScreenItOpensOn) {
    struct Case {
        QRect available;
        QSize expected;
    };
    // Each side is the smaller of the own size and nine tenths of the screen, but at least the
    // minimum. For 1366 by 768 that is 1229.4 by 691.2, cut to 1229 by 691. For 800 by 600 it
    // would be 720 by 540, so the minimum of 920 by 620 wins although it is larger than the
    // screen. The third screen starts at x 1280, which must not affect the size.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QSize(1240, 800)},
        {QRect(0, 0, 1280, 800), QSize(1152, 720)}, // room for weston's panel and a title bar
        {QRect(1280, 0, 1366, 768), QSize(1229, 691)},
        {QRect(0, 0, 800, 600), QSize(920, 620)},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(KestroveContent::openingSize(each.available), each.expected)
            << each.available.width() << "x" << each.available.height();
    }
}

TEST(WindowPolicy, ThreeSecondsAfterALinkEventMeasuredOnTheGivenClock) {
    // A fixed instant stands for the link event and the other times are offsets from it, so the
    // result doesn't depend on when or how fast the test runs.
    const QDateTime link = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    // Without a link event there is nothing to protect, so a reopen is never ignored.
    EXPECT_FALSE(WindowPolicy::ignoresReopen(std::nullopt, link));
    EXPECT_TRUE(WindowPolicy::ignoresReopen(link, link.addMSecs(2900)));
    // The end is exclusive: 2900 ms after the link still counts as within the three seconds, 3000
    // ms no longer does.
    EXPECT_FALSE(WindowPolicy::ignoresReopen(link, link.addMSecs(3000)));

    // A window up 1 s after the link stays when the user opened it, and is hidden otherwise.
    EXPECT_TRUE(WindowPolicy::hidesOnAppearance(link, std::nullopt, link.addMSecs(1000)));
    // The second argument is when the user last opened a window. Here that is 100 ms before the
    // window appears, so it stays.
    EXPECT_FALSE(WindowPolicy::hidesOnAppearance(link, link.addMSecs(900), link.addMSecs(1000)));
    // An opening 3 s before the link lies 4 s before the window appears, too old to account for
    // it, so the window is hidden.
    EXPECT_TRUE(WindowPolicy::hidesOnAppearance(link, link.addMSecs(-3000), link.addMSecs(1000)));
    EXPECT_FALSE(WindowPolicy::hidesOnAppearance(link, std::nullopt, link.addMSecs(3000)));

    // Only this combination opens the window. Each line below changes a single argument, showing
    // that any one of the three is enough to prevent it.
    EXPECT_TRUE(WindowPolicy::firstRunOpens(true, true, false));
    EXPECT_FALSE(WindowPolicy::firstRunOpens(false, true, false));
    EXPECT_FALSE(WindowPolicy::firstRunOpens(true, false, false));
    EXPECT_FALSE(WindowPolicy::firstRunOpens(true, true, true));
}

TEST(Workspace, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(Workspaces::fromRaw("Permissions"), Workspace::permissions);
    // An unknown name gives no value instead of some default workspace, so the caller has to
    // choose one. A different capital counts as unknown, and so does the empty name.
    EXPECT_EQ(Workspaces::fromRaw("permissions"), std::nullopt);
    EXPECT_EQ(Workspaces::fromRaw(""), std::nullopt);
    // Adding or removing a workspace fails here until the count is changed too.
    EXPECT_EQ(Workspaces::allCases().size(), 6);
}

} // namespace

namespace {

// The status bar's items are captions whatever refreshes them, and the visit count's digits are
// of one width.
TEST(RootView, StatusItemsStayCaptionsThroughRefreshes) {
    // The status text is compared literally further down, so the locale is set before the model
    // and the view are built.
    kestrove::testing::EnglishLocale english;
    kestrove::testing::TestPlatform platform;
    kestrove::testing::ReportFixture fixture;
    fixture.visit("https://a.example/", fixture.localAt(1, 10), "chrome", "Default");
    AppModelEnvironment environment;
    environment.services = platform.services;
    // The archive is moved out of the fixture into the model, so the visit has to be recorded
    // before this point.
    AppModel model(
        std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
        [] {},
        false,
        std::make_shared<BrowserGrantStore>(platform.services),
        environment);
    RootView root(model, Workspace::dashboard);
    root.resize(1200, 700);
    root.show();
    bool reloaded = false;
    // The callback marks the end of the reload. Reading the items earlier could see the bar before
    // the refresh this test is about.
    model.reload([&] { reloaded = true; });
    ASSERT_TRUE(kestrove::testing::eventually([&] { return reloaded; }, 30000));
    root.setWorkspace(Workspace::history);
    QCoreApplication::processEvents();

    // QFontInfo gives the font actually used and not the one requested. Both sides go through it,
    // so a substituted font doesn't upset the comparison.
    const int caption = QFontInfo(VeskTypography::font(TextStyle::caption)).pixelSize();
    const QList<QLabel*> items = root.statusItems();
    ASSERT_EQ(items.size(), 4);
    for (QLabel* item : items) {
        EXPECT_EQ(QFontInfo(item->font()).pixelSize(), caption) << item->text().toStdString();
    }
    const QFontMetrics digits(items[1]->font());
    EXPECT_EQ(items[1]->text(), QStringLiteral("1 visits"));
    // In a proportional font 1 is usually narrower than 8. Equal widths mean that the count can
    // change its digits without shifting the items beside it.
    EXPECT_EQ(digits.horizontalAdvance(QStringLiteral("1111")),
              digits.horizontalAdvance(QStringLiteral("8888")));
}

// A routing or tab outcome fits the bar whatever room is left, the whole of it in the tooltip, and
// is news only for a while: it goes after the hold, and at once when the user leaves the workspace.
TEST(RootView, RoutingOutcomeFitsTheBarAndGoesAfterAWhileOrOnLeavingTheWorkspace) {
    kestrove::testing::TestPlatform platform;
    kestrove::testing::ReportFixture fixture;
    AppModelEnvironment environment;
    environment.services = platform.services;
    AppModel model(
        std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
        [] {},
        false,
        std::make_shared<BrowserGrantStore>(platform.services),
        environment);
    RouterConfig routing;
    routing.enabled = true;
    model.setRouterConfig(routing);
    ShellViews views;
    // A short hold, so that the outcome's disappearance can be waited for within the test.
    views.transientStatusHold = std::chrono::milliseconds(50);
    RootView root(model, Workspace::router, views);
    // Narrower than the window allows: the outcome has to give way to the fixed items.
    root.resize(760, 500);
    root.show();
    QCoreApplication::processEvents();
    // Found by its object name, so renaming the label in the view breaks this test.
    auto* status = root.findChild<QLabel*>(QStringLiteral("routerStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());

    // No browser is installed here.
    EXPECT_FALSE(model.route(QUrl(QStringLiteral("https://a.example/"))));
    const QString whole = QStringLiteral("✗ couldn't open link — no browser found");
    ASSERT_EQ(model.routerStatus(), whole);
    // Visibility and layout are read only after pending events have run, since Qt delivers layout
    // requests as posted events.
    QCoreApplication::processEvents();
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(status->toolTip(), whole);
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("…"))) << status->text().toStdString();
    // The ellipsis shows only that the text was shortened; this shows that what remains really
    // fits the label.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    for (QLabel* item : root.statusItems()) {
        // The item's right edge is converted to the window's coordinates. Had the outcome kept its
        // full width, the fixed items could have been pushed past the window's edge.
        EXPECT_LE(item->mapTo(&root, QPoint(item->width(), 0)).x(), root.width())
            << item->text().toStdString();
    }
    // isHidden is true only when the label itself was hidden, whereas isVisible would also be
    // false because of a hidden parent.
    EXPECT_TRUE(kestrove::testing::eventually([&] { return status->isHidden(); }));

    // Another outcome shows again; leaving the workspace takes it away.
    model.openClipboardLink();
    ASSERT_EQ(model.routerStatus(), QStringLiteral("no link on the clipboard"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(status->toolTip(), QStringLiteral("no link on the clipboard"));
    root.setWorkspace(Workspace::tabs);
    // The test runs no events after seeing the label visible, so the hold's timer had no chance to
    // fire from the event loop: it is the change of workspace that hides it.
    EXPECT_TRUE(status->isHidden());
}

} // namespace
