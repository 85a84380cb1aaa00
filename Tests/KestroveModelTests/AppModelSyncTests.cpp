/*
 * Runs whole syncs from browser history files on disk into the archive, and checks what the model
 * then shows: log, status, report, filter lists and notices. The chrome() and firefox() helpers
 * write history databases under the data folder and save a grant, which is how a sync finds them.
 * Setup has to be done before a sync, otherwise runExtract() does nothing. Several cases change
 * the archive or the folders between two syncs and compare the second result with the first, or
 * with a ReportEngine reading the same archive afresh.
 */
#include "Kestrove/Services/CompletionNotices.h"
#include "KestroveCore/ArchiveImporter.h"
#include "ModelFixture.h"

using namespace kestrove;
using namespace kestrove::testing;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

struct AppModelSyncTest : ::testing::Test, ModelFixture {
    // Thirty hours back leaves room for focus segments placed 24 and 25 hours after it to lie in
    // the past as well.
    Date t0 = dateOf(clock->now()) - hours(30);

    // A Chrome user-data folder with a history of `visits` pages in each profile.
    void chrome(const std::vector<std::string>& profiles, int visits) {
        auto files = layout::chromiumUserData(data / "google-chrome", profiles);
        for (std::size_t p = 0; p < files.size(); ++p) {
            ChromiumHistory history(files[p]);
            for (int i = 0; i < visits; ++i) {
                // The host carries the profile's index, so profiles have no page in common:
                // p0.example for the first, p1.example for the second.
                auto url = history.addURL("https://p" + std::to_string(p) + ".example/" + std::to_string(i),
                                          "Page " + std::to_string(i));
                history.addVisit(url, chromiumTime(t0 + minutes(i)));
            }
            // Closed before the grant is saved, so the file is complete when a sync reads it.
            history.close();
        }
        grants->save(BrowserKind::chrome, data / "google-chrome");
    }

    void firefox(int visits) {
        auto files = layout::firefoxProfiles(data / "firefox", {"abcd1234.default-release"});
        FirefoxPlaces places(files.front());
        for (int i = 0; i < visits; ++i) {
            auto place =
                places.addPlace("https://fox.example/" + std::to_string(i), "Fox " + std::to_string(i));
            // Visits lie one minute apart, so no two in a profile share a time.
            places.addVisit(place, firefoxTime(t0 + minutes(i)));
        }
        places.close();
        grants->save(BrowserKind::firefox, data / "firefox");
    }

    // The order matters: the model reads whether setup is done while it is built.
    AppModel& onboardedModel() {
        onboard();
        return makeModel();
    }

    // A failed ASSERT here leaves just this helper, not the calling test. The first one also shows
    // that runExtract() marks the sync as running before it returns.
    void syncAndWait(AppModel& m) {
        m.runExtract();
        ASSERT_TRUE(m.extracting());
        settle();
        ASSERT_FALSE(m.extracting());
    }
};

} // namespace

TEST_F(AppModelSyncTest, ASyncMergesEveryConnectedFolderAndLogsEachSource) {
    chrome({"Default", "Profile 1"}, 2);
    firefox(3);
    AppModel& m = onboardedModel();
    clock->advance(5);
    syncAndWait(m);
    // One line for each profile, Chrome's before Firefox's. The counts add up to the 7 visits
    // checked below: 2 + 2 + 3.
    EXPECT_EQ(m.extractLog(),
              QStringList({"chrome/Default: +2 visits, +0 searches",
                           "chrome/Profile 1: +2 visits, +0 searches",
                           "firefox/abcd1234.default-release: +3 visits, +0 searches"}));
    EXPECT_FALSE(m.lastSyncNeedsAttention());
    EXPECT_EQ(m.lastSuccessfulSyncAt(), m.now());
    EXPECT_EQ(visits(), 7);
    // The end of the sync reloads the report, the filter lists and the search.
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.report()->totalVisits, 7);
    EXPECT_EQ(m.browsers(), QStringList({"chrome", "firefox"}));
    EXPECT_EQ(m.historyRows().size(), 7);
    EXPECT_TRUE(m.menuStatus().startsWith("Last history sync "));
    {
        // The date abbreviated in the user's language, never as bare numbers.
        const QLocale german(QLocale::German, QLocale::Germany);
        // The default locale belongs to the whole process, so it is put back right after the one
        // call that needs it, before any check runs.
        QLocale::setDefault(german);
        const QDate day = m.now().toLocalTime().date();
        const QString status = m.menuStatus();
        QLocale::setDefault(QLocale::c());
        EXPECT_TRUE(status.contains(german.monthName(day.month(), QLocale::ShortFormat)))
            << status.toStdString();
        EXPECT_TRUE(status.contains(QString::number(day.year()))) << status.toStdString();
        EXPECT_FALSE(status.contains(german.toString(day, QLocale::ShortFormat))) << status.toStdString();
    }

    // Nothing new: still a sync that needs no attention.
    syncAndWait(m);
    // The same files are read a second time, and the visits already archived are not added again.
    EXPECT_EQ(m.extractLog(),
              QStringList({"chrome/Default: +0 visits, +0 searches",
                           "chrome/Profile 1: +0 visits, +0 searches",
                           "firefox/abcd1234.default-release: +0 visits, +0 searches"}));
    EXPECT_FALSE(m.lastSyncNeedsAttention());
}

TEST_F(AppModelSyncTest, FailuresAreLoggedInOrderAndTheOtherSourcesStillMerge) {
    chrome({"Default", "Profile 1"}, 2);
    firefox(3);
    AppModel& m = onboardedModel();
    syncAndWait(m);
    ASSERT_EQ(visits(), 7);
    // Kept from the good sync, to show below that a sync with failures does not move it.
    const auto lastGood = m.lastSuccessfulSyncAt();

    // The Firefox folder vanishes, one Chrome profile's database is damaged, the legacy archive is
    // not an archive.
    fs::remove_all(data / "firefox");
    // Filler of 8192 bytes without a SQLite header: the file exists and can be opened, but the
    // first statement on it fails.
    writeFile(data / "google-chrome" / "Profile 1" / "History", std::string(8192, 'x'));
    writeFile(ArchiveImporter::legacyURL(*platform.paths), "not a database");
    // The expected reason is taken from the grant store itself, after the folder was removed, so
    // the test does not repeat its wording. Firefox is the one folder that fails; at(0) throws if
    // there is no failure.
    const std::string firefoxReason = grants->withAccessibleRoots(
        [](const auto&, const std::vector<BrowserGrantFailure>& failures) { return failures.at(0).message; });

    // With the clock moved, a last success wrongly set by this sync would differ from lastGood.
    clock->advance(60);
    syncAndWait(m);
    const QStringList log = m.extractLog();
    // Asserted before the lines are indexed. The order is the legacy import, then folders that
    // cannot be opened, then the sources in turn.
    ASSERT_EQ(log.size(), 4) << log.join("\n").toStdString();
    EXPECT_TRUE(log[0].startsWith("⚠ legacy archive import failed — ")) << log[0].toStdString();
    EXPECT_EQ(log[1], QString::fromStdString("✗ Firefox: " + firefoxReason));
    EXPECT_EQ(log[2], "chrome/Default: +0 visits, +0 searches");
    // SQLite's reason, without the statement that met it.
    EXPECT_EQ(log[3], "✗ chrome/Profile 1: file is not a database");

    EXPECT_TRUE(m.lastSyncNeedsAttention());
    EXPECT_EQ(m.lastSuccessfulSyncAt(), lastGood);
    EXPECT_EQ(m.menuStatus(), "Last history sync needs attention");
    EXPECT_EQ(visits(), 7); // nothing archived was lost
}

TEST_F(AppModelSyncTest, WithoutFoldersTheSyncNeedsAttentionAndAMenuSyncSaysSo) {
    // Notices are switched on in the settings before the model exists.
    platform.userDefaults->setBool(VeskCompletionNotices::defaultsKey, true);
    AppModel& m = onboardedModel();
    EXPECT_EQ(m.menuStatus(), "History not synced yet");
    m.syncFromMenu();
    // The wish for a notice is set by the menu sync and cleared when that sync ends, even though
    // this one ends needing attention.
    EXPECT_TRUE(m.notifyWhenSyncFinishes());
    EXPECT_EQ(m.menuStatus(), "Syncing local history…");
    EXPECT_EQ(m.activeWorkDescription(), QString("History sync is still running."));
    settle();
    EXPECT_EQ(m.extractLog(), QStringList({"No browser folders connected. Open Permissions to add one."}));
    EXPECT_TRUE(m.lastSyncNeedsAttention());
    EXPECT_FALSE(m.lastSuccessfulSyncAt());
    EXPECT_FALSE(m.notifyWhenSyncFinishes());
    EXPECT_FALSE(m.activeWorkDescription());
    auto posted = notifications->all();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].title, "History sync needs attention");
    EXPECT_EQ(posted[0].body, "Open Kestrove to review the archive.");
    EXPECT_FALSE(posted[0].defaultSound);
    // Alert notices have identifiers starting with kestrove.alert., so this check keeps the two
    // kinds apart.
    EXPECT_FALSE(posted[0].identifier.startsWith("kestrove."));

    // A plain sync ends without a notice; a window on screen holds the notice back.
    chrome({"Default"}, 1);
    syncAndWait(m);
    windowVisible = true;
    m.syncFromMenu();
    settle();
    windowVisible = false;
    // Still the first notice alone: neither the plain sync nor the menu sync under a visible
    // window added one.
    EXPECT_EQ(notifications->all().size(), 1u);
    m.syncFromMenu();
    settle();
    ASSERT_EQ(notifications->all().size(), 2u);
    EXPECT_EQ(notifications->all()[1].title, "History sync complete");
}

TEST_F(AppModelSyncTest, ASyncAskedForWhileOneRunsFollowsItAndNoneRunsBeforeSetup) {
    AppModel& m = makeModel();
    int started = 0;
    QObject::connect(&m, &AppModel::extractingChanged, [&] { started += m.extracting() ? 1 : 0; });
    // Before setup both requests are dropped, not kept: the count of starts further down includes
    // none of them.
    m.runExtract();
    m.syncFromMenu();
    EXPECT_FALSE(m.extracting());
    EXPECT_FALSE(m.notifyWhenSyncFinishes());
    EXPECT_EQ(m.menuStatus(), "Setup needed before collection");

    m.setNeedsOnboarding(false);
    m.runExtract();
    const QDateTime first = m.lastExtractAt();
    // The three seconds tell the two syncs apart: the running one keeps its start time, and the
    // one that follows starts at the new time.
    clock->advance(3);
    m.runExtract();
    m.runExtract();
    m.syncFromMenu(); // a running sync started elsewhere ends without a notice
    EXPECT_EQ(m.lastExtractAt(), first);
    EXPECT_FALSE(m.notifyWhenSyncFinishes());
    settle();
    // One more sync for both asked for meanwhile, once the running one ended.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(m.lastExtractAt(), m.now());
    // Each of the two syncs logs the line about missing folders, so a single line means that the
    // log starts empty for every sync.
    EXPECT_EQ(m.extractLog().size(), 1);
    EXPECT_TRUE(notifications->all().empty());
}

TEST_F(AppModelSyncTest, AnAbandonedSyncStopsAtTheNextSourceAndKeepsEachMergeWhole) {
    chrome({"Default", "Profile 1"}, 2);
    firefox(3);
    AppModel& m = onboardedModel();
    m.runExtract();
    // Abandoned before its work has started: the first source is its first safe point.
    m.abandonWork();
    // Lets the work run on after the abandonment. Default is merged with its 2 visits; Profile 1
    // and Firefox would have made it 4 and then 7.
    settle();
    EXPECT_EQ(visits(), 2) << "the first source merged whole and nothing after it";
    EXPECT_TRUE(m.extracting()) << "an abandoned sync reports no end: the program is ending";
}

TEST_F(AppModelSyncTest, ASyncThatWritesNoRowKeepsTheReportUntilTheDayOrTheWindowMoves) {
    chrome({"Default"}, 2);
    AppModel& m = onboardedModel();
    int builds = 0;
    // Counts the beginnings of builds; the signal also comes when a build ends.
    QObject::connect(&m, &AppModel::buildingReportChanged, [&] { builds += m.buildingReport() ? 1 : 0; });
    syncAndWait(m);
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.report()->totalVisits, 2);
    EXPECT_EQ(builds, 1);

    // The steps run in this order on one archive and build on each other, so moving one changes
    // what the next compares against.
    const struct {
        const char* name;
        std::function<void()> between;
        int builds; // reports built by the sync after it
    } steps[] = {
        // The folder is read again and merges nothing, minutes later: the report stands.
        {"nothing new", [&] { clock->advance(300); }, 0},
        // The report's attention figures read it: the report alone is built again.
        {"focus time only",
         [&] {
             // A focus row alone, with no new visit, has to be enough for a rebuild.
             archive->db->execute(
                 "INSERT INTO focus (start_utc, end_utc, app, url, active_s, ticks) VALUES "
                 "('2026-01-01T00:00:00.000Z', '2026-01-01T00:01:00.000Z', 'Terminal', '', 60, 30)");
             clock->advance(300);
         },
         1},
        {"new visits", [&] { firefox(3); }, 1},
        {"a tag written elsewhere",
         [&] {
             // Written through a second connection, so noticing it cannot rest on the model's own
             // store having made the change. The connection closes at the end of the step.
             SQLiteStore other(archive->url(), false);
             other.execute("INSERT INTO domain_categories (host, category, confidence, source) "
                           "VALUES ('fox.example', 'news', 1, 'user')");
         },
         1},
        {"a search",
         [&] {
             archive->db->execute("INSERT INTO searches (browser, profile, term, url, title) "
                                  "VALUES ('chrome', 'Default', 'kestrel', 'https://s.example/', '')");
         },
         1},
        {"the local day rolled over", [&] { clock->advance(24 * 3600); }, 1},
        {"the same day again", [&] { clock->advance(60); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.between();
        // The count goes on over all steps, so each is judged by the difference its own sync
        // makes.
        const int before = builds;
        syncAndWait(m);
        EXPECT_EQ(builds - before, step.builds);
        EXPECT_FALSE(m.lastSyncNeedsAttention());
    }
    // 2 Chrome visits and 3 from Firefox; the focus, tag and search rows add none.
    EXPECT_EQ(m.report()->totalVisits, 5);

    // A window of the last days moves with the clock: every sync builds it again.
    m.setFilterDays(7);
    // Changing the window may build a report of its own. Waiting here keeps that build out of the
    // counts in the loop.
    settle();
    for (int round = 0; round < 2; ++round) {
        const int before = builds;
        clock->advance(60);
        syncAndWait(m);
        EXPECT_EQ(builds - before, 1);
    }
}

TEST_F(AppModelSyncTest, ASyncAfterFocusTimeOnlyShowsTheAttentionFiguresAsABuildAfreshWould) {
    chrome({"Default"}, 6);
    AppModel& m = onboardedModel();
    // Writes a focus segment straight into the archive, with a span of ten minutes and the active
    // seconds given separately.
    auto segment = [&](Date start, const std::string& url, double seconds) {
        archive->db->execute("INSERT INTO focus (start_utc, end_utc, app, url, active_s, ticks) VALUES "
                             "(?, ?, 'Google Chrome', ?, ?, 30)",
                             {ISO8601::format(start), ISO8601::format(start + minutes(10)), url, seconds});
    };
    segment(t0, "https://p0.example/1", 600);
    syncAndWait(m);
    ASSERT_TRUE(m.report());
    ASSERT_EQ(m.report()->focusDaily.size(), 1u);
    int lists = 0;
    // Connected after the first sync, whose loading of the lists must not be counted.
    QObject::connect(&m, &AppModel::historySourcesChanged, [&] { ++lists; });

    // An hour in the browser the next day, the open segment credited since, and no visit.
    segment(t0 + hours(24), "https://p0.example/2", 900);
    segment(t0 + hours(25), "https://p0.example/3", 1500.5);
    // Changes the newest row in place, from 1500.5 to 1502.5 seconds. It adds no row, so the
    // figures have to come from what the rows hold now.
    archive->db->execute(
        "UPDATE focus SET ticks = ticks + 1, active_s = active_s + 2 WHERE id = (SELECT MAX(id) FROM focus)");
    clock->advance(300);
    syncAndWait(m);
    ASSERT_TRUE(m.report());
    // Built after the sync from the same archive, this is the expected side of the comparisons
    // below. The two days checked next are that of t0 and the one 24 hours later, so the model's
    // figures must have gained a day.
    const auto fresh =
        ReportEngine(std::make_shared<SQLiteStore>(archive->url(), true)).build(std::nullopt, 0);
    EXPECT_EQ(fresh.focusDaily.size(), 2u);
    EXPECT_EQ(m.report()->focusDaily, fresh.focusDaily);
    EXPECT_EQ(m.report()->deepRead, fresh.deepRead);
    EXPECT_EQ(m.report()->switchesPerFocusHour, fresh.switchesPerFocusHour);
    EXPECT_EQ(m.report()->medianSpanSeconds, fresh.medianSpanSeconds);
    EXPECT_EQ(m.report()->attentionApps, fresh.attentionApps);
    EXPECT_EQ(m.report()->attentionSites, fresh.attentionSites);
    // Nothing else read what changed: the filter lists are not read again.
    EXPECT_EQ(lists, 0);
}

// A sync that brings a new browser and a new profile lists them as lists read afresh would.
TEST_F(AppModelSyncTest, ASyncWithANewBrowserAndProfileListsThemAsAFreshReadDoes) {
    chrome({"Default"}, 3);
    AppModel& m = onboardedModel();
    syncAndWait(m);
    ASSERT_EQ(m.historySources(), QStringList({"chrome/Default"}));

    const auto files = layout::chromiumUserData(data / "google-chrome", {"Default", "Profile 1"});
    // The files come back in the order of the profile names, so index 1 is Profile 1, the profile
    // the archive has not met.
    ChromiumHistory added(files[1]);
    added.addVisit(added.addURL("https://work.example/", "Work"), chromiumTime(t0));
    added.close();
    firefox(2);
    clock->advance(60);
    syncAndWait(m);
    const ReportEngine fresh(std::make_shared<SQLiteStore>(archive->url(), true));
    QStringList sources;
    for (const auto& source : fresh.historySources()) {
        sources << QString::fromStdString(source);
    }
    QStringList browsers;
    for (const auto& browser : fresh.browsers()) {
        browsers << QString::fromStdString(browser);
    }
    // The fresh list is first compared with written-out names. Otherwise the model and the engine
    // could be wrong in the same way and still agree.
    EXPECT_EQ(sources,
              QStringList({"chrome/Default", "chrome/Profile 1", "firefox/abcd1234.default-release"}));
    EXPECT_EQ(m.historySources(), sources);
    EXPECT_EQ(m.browsers(), browsers);
}
