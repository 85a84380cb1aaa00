#include "BrowserFixtures.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/HistoryExtractor.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <sys/stat.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::BrowserDatabase;
using kestrove::testing::ChromiumHistory;
using kestrove::testing::FirefoxPlaces;
using kestrove::testing::SafariHistory;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;
namespace fixtures = kestrove::testing::layout;
namespace kt = kestrove::testing;

namespace {

const Date T0 = sys_days{2026y / 3 / 4} + 5h + 6min + 7s + 890ms;

// What the archive holds, one line per row, NULL written as "∅".
std::vector<std::string> dump(SQLiteStore& db, const std::string& sql) {
    std::vector<std::string> lines;
    for (const Row& row : db.query(sql)) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const DBValue& v = row.at(i);
            if (i)
                line += "|";
            if (auto t = v.text())
                line += *t;
            else if (v.kind() == DBValue::Kind::integer)
                line += std::to_string(*v.intValue());
            else if (v.kind() == DBValue::Kind::real) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%g", *v.doubleValue());
                line += buffer;
            } else
                line += "∅";
        }
        lines.push_back(line);
    }
    return lines;
}

std::string iso(const std::optional<Date>& date) {
    return date ? ISO8601::format(*date) : "none";
}

struct SyncOutcome {
    std::vector<HistoryExtractor::SourceResult> results;
    std::vector<BrowserGrantFailure> failures;
    std::vector<std::string> lines;
};

// The platform's set with real folder bookmarks.
const platform::Services& withRealBookmarks(TestPlatform& platform) {
    platform.services.bookmarks = std::make_shared<platform::LinuxBookmarks>(platform.fileSystem);
    return platform.services;
}

// A platform with real folder bookmarks, an archive and a grant store.
struct SyncFixture {
    TestPlatform platform;
    fs::path data = fs::canonical(platform.root.path()) / "data";
    std::unique_ptr<ArchiveStore> archive;
    BrowserGrantStore grants{withRealBookmarks(platform)};

    SyncFixture() {
        fs::create_directories(platform.root / "archive");
        archive = std::make_unique<ArchiveStore>(platform.root / "archive" / "kestrove.db");
    }

    SyncOutcome sync() {
        return grants.withAccessibleRoots([&](const auto& roots, const auto& failures) {
            SyncOutcome outcome;
            outcome.failures = failures;
            outcome.results =
                HistoryExtractor::run(*archive, roots, platform.services, [&](const std::string& line) {
                    outcome.lines.push_back(line);
                });
            return outcome;
        });
    }

    std::int64_t count(const std::string& table, const std::string& browser) {
        return *archive->db->scalarInt("SELECT count(*) FROM " + table + " WHERE browser = ?", {browser});
    }

    bool workFoldersRemoved() const {
        for (const auto& folder : platform.paths->temporaryFolders) {
            if (fs::exists(folder))
                return false;
        }
        return true;
    }
};

struct ExtractTest : ::testing::Test {
    TestPlatform platform;
    fs::path data = platform.root / "data";
};

struct SyncTest : ::testing::Test, SyncFixture {};

// A history with loose column types, to feed the readers values the browsers' own constraints
// would refuse.
std::unique_ptr<BrowserDatabase> looseChromium(const fs::path& file) {
    return std::make_unique<BrowserDatabase>(
        file,
        std::vector<std::string>{
            "CREATE TABLE urls(id INTEGER PRIMARY KEY, url, title, visit_count, typed_count)",
            "CREATE TABLE visits(id INTEGER PRIMARY KEY, url, visit_time, transition, visit_duration, "
            "from_visit)",
        });
}

} // namespace

TEST_F(ExtractTest, ChromiumTimesTransitionsDurationsAndReferrers) {
    auto db = looseChromium(data / "History");
    db->insert("INSERT INTO urls VALUES (1, 'https://a.example/', 'A', 4, 2)", {});
    struct Case {
        DBValue time, transition, duration, from;
        std::string expectedTime, expectedTransition;
        std::optional<double> expectedDuration;
        std::optional<std::int64_t> expectedFrom;
    };
    const std::vector<Case> cases{
        {std::int64_t{11'644'473'600'000'000},
         805306369,
         2'500'000,
         0,
         "1970-01-01T00:00:00.000Z",
         "typed",
         2.5,
         0},
        {std::int64_t{13'300'000'000'123'000},
         805306380,
         nullptr,
         nullptr,
         "2022-06-18T04:26:40.123Z",
         "805306380",
         std::nullopt,
         std::nullopt},
        {13'300'000'000'123'000.0, nullptr, "long", 5, "2022-06-18T04:26:40.123Z", "link", std::nullopt, 5},
        {std::int64_t{11'644'473'600'000'000},
         -2147483647,
         0,
         9,
         "1970-01-01T00:00:00.000Z",
         "typed",
         0.0,
         9},
        {std::int64_t{11'644'473'600'000'000},
         10,
         1.5,
         1,
         "1970-01-01T00:00:00.000Z",
         "keyword_generated",
         0.0000015,
         1},
        {std::int64_t{11'644'473'600'000'000}, 11, 0, 1, "1970-01-01T00:00:00.000Z", "11", 0.0, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        db->insert("INSERT INTO visits VALUES (?, 1, ?, ?, ?, ?)",
                   {static_cast<std::int64_t>(i + 1), c.time, c.transition, c.duration, c.from});
    }

    HistorySource source{"edge", "Default", db->file(), HistorySource::Engine::chromium};
    auto extraction = HistoryExtractor::extract(db->file(), source);
    ASSERT_EQ(extraction.visits.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& v = extraction.visits[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(v.browser, "edge");
        EXPECT_EQ(v.profile, "Default");
        EXPECT_EQ(v.visitID, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(v.url, "https://a.example/");
        EXPECT_EQ(v.title, "A");
        EXPECT_EQ(v.visitCount, 4);
        EXPECT_EQ(v.typedCount, 2);
        EXPECT_EQ(iso(v.visitedAt), cases[i].expectedTime);
        EXPECT_EQ(v.transition, cases[i].expectedTransition);
        EXPECT_EQ(v.duration, cases[i].expectedDuration);
        EXPECT_EQ(v.fromVisit, cases[i].expectedFrom);
    }
    EXPECT_TRUE(extraction.searches.empty()); // no keyword_search_terms table
}

// Every time the stored form can write converts exactly, whatever the browser's epoch; a time beyond
// it has no date and is archived without one.
TEST_F(ExtractTest, TimesConvertExactlyOverTheWholeStoredSpanAndOthersHaveNone) {
    struct Case {
        HistorySource::Engine engine;
        DBValue time;
        std::string expected;
    };
    constexpr std::int64_t chromiumOffset = 11'644'473'600'000'000;
    constexpr std::int64_t year0 = -62'167'219'200'000'000; // 0000-01-01 in Unix microseconds
    constexpr std::int64_t year10000 = 253'402'300'800'000'000;
    const auto chromium = HistorySource::Engine::chromium;
    const auto firefox = HistorySource::Engine::firefox;
    const auto safari = HistorySource::Engine::safari;
    const std::vector<Case> cases{
        {chromium, std::int64_t{0}, "1601-01-01T00:00:00.000Z"},
        {chromium, 0.0, "1601-01-01T00:00:00.000Z"},
        {chromium, nullptr, "1601-01-01T00:00:00.000Z"},
        {chromium, year10000 - 1 + chromiumOffset, "9999-12-31T23:59:59.999Z"},
        {chromium, year10000 + chromiumOffset, "none"},
        {chromium, INT64_MAX, "none"},
        {chromium, INT64_MIN, "none"},
        {chromium, 1e300, "none"},
        {firefox, year0, "0000-01-01T00:00:00.000Z"},
        {firefox, year0 - 1, "none"},
        {firefox, year10000, "none"},
        {firefox, INT64_MIN, "none"},
        {firefox, -1.0, "1969-12-31T23:59:59.999Z"},
        {safari, 252'423'993'599.999, "9999-12-31T23:59:59.999Z"},
        {safari, -63'145'526'400.0, "0000-01-01T00:00:00.000Z"},
        {safari, 1e300, "none"},
        {safari, -1e300, "none"},
        {safari, std::numeric_limits<double>::infinity(), "none"},
    };
    std::map<HistorySource::Engine, std::unique_ptr<BrowserDatabase>> files;
    files[chromium] = looseChromium(data / "History");
    files[firefox] = std::make_unique<BrowserDatabase>(
        data / "places.sqlite",
        std::vector<std::string>{
            "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url, title, visit_count, typed)",
            "CREATE TABLE moz_historyvisits(id INTEGER PRIMARY KEY, place_id, visit_date, "
            "visit_type, from_visit)"});
    files[safari] = std::make_unique<BrowserDatabase>(
        data / "History.db",
        std::vector<std::string>{
            "CREATE TABLE history_items(id INTEGER PRIMARY KEY, url, visit_count)",
            "CREATE TABLE history_visits(id INTEGER PRIMARY KEY, history_item, visit_time, "
            "title)"});
    files[chromium]->insert("INSERT INTO urls VALUES (1, 'https://a.example/', 'A', 1, 0)", {});
    files[firefox]->insert("INSERT INTO moz_places VALUES (1, 'https://a.example/', 'A', 1, 0)", {});
    files[safari]->insert("INSERT INTO history_items VALUES (1, 'https://a.example/', 1)", {});
    const std::map<HistorySource::Engine, std::string> insert{
        {chromium, "INSERT INTO visits (id, url, visit_time) VALUES (?, 1, ?)"},
        {firefox, "INSERT INTO moz_historyvisits (id, place_id, visit_date) VALUES (?, 1, ?)"},
        {safari, "INSERT INTO history_visits (id, history_item, visit_time) VALUES (?, 1, ?)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files[cases[i].engine]->insert(insert.at(cases[i].engine),
                                       {static_cast<std::int64_t>(i), cases[i].time});
    }

    ArchiveStore archive(platform.root / "archive.db");
    std::map<std::int64_t, std::string> converted, archived;
    for (auto& [engine, file] : files) {
        const HistorySource source{HistorySource::rawValue(engine), "p", file->file(), engine};
        const auto extraction = HistoryExtractor::extract(file->file(), source);
        for (const auto& visit : extraction.visits) {
            converted[visit.visitID] = iso(visit.visitedAt);
        }
        archive.merge(extraction.visits, source);
    }
    for (const Row& row : archive.db->query("SELECT visit_id, visit_time_utc FROM visits")) {
        archived[row.integer("visit_id")] = row.text("visit_time_utc", "none");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(converted[static_cast<std::int64_t>(i)], cases[i].expected);
        EXPECT_EQ(archived[static_cast<std::int64_t>(i)], cases[i].expected);
    }
}

TEST_F(ExtractTest, ChromiumSearchesComeWithTheirResultPages) {
    ChromiumHistory history(data / "History");
    auto page =
        history.addURL("https://www.google.com/search?q=sqlite+wal", "sqlite wal - Google Search", 1, 1);
    history.addVisit(page, kt::chromiumTime(T0), 1);
    history.addSearch(page, "sqlite wal");
    auto extraction = HistoryExtractor::extract(
        history.file(), {"chrome", "Default", history.file(), HistorySource::Engine::chromium});
    ASSERT_EQ(extraction.visits.size(), 1u);
    EXPECT_EQ(iso(extraction.visits[0].visitedAt), "2026-03-04T05:06:07.890Z");
    EXPECT_EQ(extraction.visits[0].duration, 0.0);
    EXPECT_EQ(
        extraction.searches,
        (std::vector<HistorySearch>{
            {"sqlite wal", "https://www.google.com/search?q=sqlite+wal", "sqlite wal - Google Search"}}));
}

TEST_F(ExtractTest, FirefoxVisitTypesAndMicrosecondsSince1970) {
    FirefoxPlaces places(data / "places.sqlite");
    auto place = places.addPlace("https://developer.mozilla.org/", std::nullopt, 3, 1);
    places.addVisit(place, 0, 5);
    places.addVisit(place, 1'655'526'400'123'456, 10, 1);
    places.addVisit(place, kt::firefoxTime(T0), 9, 2);
    places.insert(
        "INSERT INTO moz_historyvisits (id, place_id, visit_date, visit_type) VALUES (9, ?, 0, NULL)",
        {place});
    auto extraction = HistoryExtractor::extract(
        places.file(), {"firefox", "abc.default", places.file(), HistorySource::Engine::firefox});
    ASSERT_EQ(extraction.visits.size(), 4u);
    std::vector<std::string> seen;
    for (const auto& v : extraction.visits) {
        seen.push_back(std::to_string(v.visitID) + " " + iso(v.visitedAt) + " " +
                       v.transition.value_or("none") + " " +
                       (v.fromVisit ? std::to_string(*v.fromVisit) : "none") + " " + v.title + "/" +
                       std::to_string(v.visitCount) + "/" + std::to_string(v.typedCount));
        EXPECT_FALSE(v.duration);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "1 1970-01-01T00:00:00.000Z redirect_perm 0 /3/1",
                  "2 2022-06-18T04:26:40.123Z 10 1 /3/1",
                  "3 2026-03-04T05:06:07.890Z reload 2 /3/1",
                  "9 1970-01-01T00:00:00.000Z 0 none /3/1",
              }));
    EXPECT_TRUE(extraction.searches.empty());
}

TEST_F(ExtractTest, SafariSecondsSince2001AndTheVisitsOwnTitle) {
    SafariHistory history(data / "History.db");
    auto item = history.addItem("https://www.apple.com/", 7);
    history.addVisit(item, 0, std::string("Apple"));
    history.addVisit(item, 700'000'000.123, std::nullopt);
    auto extraction = HistoryExtractor::extract(
        history.file(), {"safari", "default", history.file(), HistorySource::Engine::safari});
    ASSERT_EQ(extraction.visits.size(), 2u);
    EXPECT_EQ(iso(extraction.visits[0].visitedAt), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(extraction.visits[0].title, "Apple");
    EXPECT_EQ(iso(extraction.visits[1].visitedAt), "2023-03-08T20:26:40.123Z");
    EXPECT_EQ(extraction.visits[1].title, "");
    for (const auto& v : extraction.visits) {
        EXPECT_EQ(v.visitCount, 7);
        EXPECT_EQ(v.typedCount, 0);
        EXPECT_FALSE(v.transition);
        EXPECT_FALSE(v.duration);
        EXPECT_FALSE(v.fromVisit);
    }
}

TEST_F(ExtractTest, AFileThatCannotBeOpenedNamesTheCopy) {
    try {
        HistoryExtractor::extract(data / "missing" / "chrome_Default.db",
                                  {"chrome", "Default", "/x/History", HistorySource::Engine::chromium});
        FAIL();
    } catch (const DBError& error) {
        EXPECT_EQ(error.message, "open failed: chrome_Default.db");
    }
}

// Connects real-layout folders of three browsers whose databases are open in their browsers, with
// everything recent still only in the write-ahead logs, and syncs them.
TEST_F(SyncTest, ConnectedFoldersSyncTheirLiveDatabasesOnceAndOnlyOnce) {
    auto chromePaths = fixtures::chromiumUserData(data / "google-chrome", {"Default", "Profile 1"});
    ChromiumHistory chromeDefault(chromePaths[0]);
    auto news = chromeDefault.addURL("https://news.example.com/", "News", 2, 1);
    auto search =
        chromeDefault.addURL("https://www.google.com/search?q=kestrove", "kestrove - Google Search", 1, 0);
    chromeDefault.addVisit(news, kt::chromiumTime(T0), 805306369, 2'500'000, 0);
    chromeDefault.addVisit(news, kt::chromiumTime(T0 + 60s), 0, 0, 1);
    chromeDefault.addVisit(search, kt::chromiumTime(T0 + 120s), 5, 0, 0);
    chromeDefault.addSearch(search, "kestrove");
    ChromiumHistory chromeProfile1(chromePaths[1]);
    auto docs = chromeProfile1.addURL("https://docs.example.org/a", "Docs", 1, 0);
    chromeProfile1.addVisit(docs, kt::chromiumTime(T0 + 10s), 8, 1'000'000, 0);

    auto firefoxPaths = fixtures::firefoxProfiles(data / "firefox", {"k3x9.default-release", "p7q2.work"});
    FirefoxPlaces firefoxLive(firefoxPaths[0]);
    auto mozilla = firefoxLive.addPlace("https://mozilla.example/", std::string("Mozilla"), 2, 1);
    firefoxLive.addVisit(mozilla, kt::firefoxTime(T0), 2, 0);
    firefoxLive.addVisit(mozilla, kt::firefoxTime(T0 + 5s), 5, 1);
    {
        FirefoxPlaces firefoxClosed(firefoxPaths[1]);
        auto work = firefoxClosed.addPlace("https://work.example/", std::nullopt);
        firefoxClosed.addVisit(work, kt::firefoxTime(T0 - 24h), 1, 0);
        firefoxClosed.close(); // the browser quit: no log left behind
    }
    SafariHistory safari(fixtures::safariFolder(data / "Safari"));
    auto apple = safari.addItem("https://apple.example/", 3);
    safari.addVisit(apple, kt::safariTime(T0), std::string("Apple"));
    safari.addVisit(apple, kt::safariTime(T0 + 1500ms), std::string("Apple — Home"));

    // The rows live only in the log: a copy of the main file alone would hold nothing.
    ASSERT_GT(fs::file_size(chromePaths[0].string() + "-wal"), 0u);
    fs::copy_file(chromePaths[0], data / "main-only.db");
    EXPECT_THROW(HistoryExtractor::extract(data / "main-only.db",
                                           {"chrome", "Default", "", HistorySource::Engine::chromium}),
                 DBError);

    grants.save(BrowserKind::chrome, data / "google-chrome");
    grants.save(BrowserKind::firefox, data / "firefox");
    grants.save(BrowserKind::safari, data / "Safari");

    auto first = sync();
    EXPECT_TRUE(first.failures.empty());
    ASSERT_EQ(first.results.size(), 5u);
    EXPECT_EQ(first.results[0],
              (HistoryExtractor::SourceResult{
                  {"chrome", "Default", chromePaths[0], HistorySource::Engine::chromium}, 3, {}}));
    EXPECT_EQ(first.lines,
              (std::vector<std::string>{
                  "chrome/Default: +3 visits, +1 searches",
                  "chrome/Profile 1: +1 visits, +0 searches",
                  "firefox/k3x9.default-release: +2 visits, +0 searches",
                  "firefox/p7q2.work: +1 visits, +0 searches",
                  "safari/default: +2 visits, +0 searches",
              }));
    const std::string visitsSQL =
        "SELECT browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
        "typed_count, transition, duration_s, from_visit FROM visits "
        "ORDER BY browser, profile, visit_id";
    const std::vector<std::string> expectedVisits{
        "chrome|Default|1|https://news.example.com/|News|2026-03-04T05:06:07.890Z|2|1|typed|2.5|0",
        "chrome|Default|2|https://news.example.com/|News|2026-03-04T05:07:07.890Z|2|1|link|0|1",
        "chrome|Default|3|https://www.google.com/search?q=kestrove|kestrove - Google "
        "Search|2026-03-04T05:08:07.890Z|1|0|generated|0|0",
        "chrome|Profile 1|1|https://docs.example.org/a|Docs|2026-03-04T05:06:17.890Z|1|0|reload|1|0",
        "firefox|k3x9.default-release|1|https://mozilla.example/"
        "|Mozilla|2026-03-04T05:06:07.890Z|2|1|typed|∅|0",
        "firefox|k3x9.default-release|2|https://mozilla.example/"
        "|Mozilla|2026-03-04T05:06:12.890Z|2|1|redirect_perm|∅|1",
        "firefox|p7q2.work|1|https://work.example/||2026-03-03T05:06:07.890Z|1|0|link|∅|0",
        "safari|default|1|https://apple.example/|Apple|2026-03-04T05:06:07.890Z|3|0|∅|∅|∅",
        "safari|default|2|https://apple.example/|Apple — Home|2026-03-04T05:06:09.390Z|3|0|∅|∅|∅",
    };
    EXPECT_EQ(dump(*archive->db, visitsSQL), expectedVisits);
    EXPECT_EQ(
        dump(*archive->db, "SELECT * FROM searches"),
        std::vector<std::string>{
            "chrome|Default|kestrove|https://www.google.com/search?q=kestrove|kestrove - Google Search"});

    auto second = sync();
    ASSERT_EQ(second.results.size(), 5u);
    for (const auto& result : second.results) {
        EXPECT_EQ(result.inserted, 0);
        EXPECT_FALSE(result.error);
    }
    EXPECT_EQ(second.lines[0], "chrome/Default: +0 visits, +0 searches");
    EXPECT_EQ(dump(*archive->db, visitsSQL), expectedVisits);
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM searches"), 1);

    // The browser goes on writing; the next sync picks up just that.
    chromeProfile1.addVisit(docs, kt::chromiumTime(T0 + 3600s), 1, 0, 1);
    auto third = sync();
    EXPECT_EQ(third.lines[1], "chrome/Profile 1: +1 visits, +0 searches");
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM visits"), 10);

    EXPECT_EQ(platform.paths->temporaryFolders.size(), 3u);
    EXPECT_TRUE(workFoldersRemoved());
}

TEST_F(SyncTest, ARepeatSyncTakesNewVisitsAndDurationsWrittenSince) {
    auto paths = fixtures::chromiumUserData(data / "google-chrome", {"Default"});
    ChromiumHistory chrome(paths[0]);
    auto news = chrome.addURL("https://news.example.com/", "News");
    chrome.addVisit(news, kt::chromiumTime(T0), 0, 2'500'000);
    chrome.addVisit(news, kt::chromiumTime(T0 + 60s), 0, 0); // still open when first read
    chrome.addVisit(news, kt::chromiumTime(T0 + 120s), 0, 0);
    grants.save(BrowserKind::chrome, data / "google-chrome");
    EXPECT_EQ(sync().lines, std::vector<std::string>{"chrome/Default: +3 visits, +0 searches"});

    chrome.writer().execute("UPDATE visits SET visit_duration = 4000000 WHERE id = 2");
    chrome.writer().execute("UPDATE visits SET visit_duration = 9000000 WHERE id = 1");
    chrome.writer().execute("UPDATE urls SET title = 'Changed'");
    chrome.addVisit(news, kt::chromiumTime(T0 + 180s), 0, 0);
    EXPECT_EQ(sync().lines, std::vector<std::string>{"chrome/Default: +1 visits, +0 searches"});
    EXPECT_EQ(dump(*archive->db, "SELECT visit_id, title, duration_s FROM visits ORDER BY visit_id"),
              (std::vector<std::string>{"1|News|2.5", "2|News|4", "3|News|0", "4|Changed|0"}));
}

// A sync reads a Chromium history on from the last visit it merged; the archive it leaves is the one a
// whole read of every visit leaves, whatever the browser did in between.
TEST_F(SyncTest, ASyncReadingOnFromTheLastMergeLeavesWhatAWholeReadLeaves) {
    const fs::path userData = data / "google-chrome";
    ChromiumHistory chrome(fixtures::chromiumUserData(userData, {"Default"})[0]);
    const auto news = chrome.addURL("https://news.example.com/", "News");
    const auto docs = chrome.addURL("https://docs.example.org/", "Docs");
    int minute = 0;
    const auto visit = [&](ChromiumHistory& history, std::int64_t url, std::int64_t micros) {
        history.addVisit(url, kt::chromiumTime(T0 + minutes(minute++)), 0, micros);
    };
    for (int i = 0; i < 7; ++i) {
        visit(chrome, i % 2 ? docs : news, i % 3 ? 0 : 1'000'000);
    }
    // Gone before the archive first saw the file: a number below every later mark that it never held.
    chrome.writer().execute("DELETE FROM visits WHERE id = 4");
    int searched = 0;
    const auto search = [&](const std::string& term) {
        const auto page = chrome.addURL("https://search.example/?q=" + term, term + " - Search");
        chrome.addSearch(page, term);
        ++searched;
    };
    search("first");
    search("second");
    grants.save(BrowserKind::chrome, userData);
    std::optional<ChromiumHistory> work;
    std::int64_t workPage = 0;

    // Every sync of this archive reads the whole history: it forgets where the last merge ended.
    fs::create_directories(platform.root / "whole");
    ArchiveStore whole(platform.root / "whole" / "kestrove.db");

    struct Step {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Step> steps{
        {"the first sync", [] {}},
        {"visits added and a duration written for an older one",
         [&] {
             visit(chrome, news, 0);
             visit(chrome, docs, 3'000'000);
             chrome.writer().execute("UPDATE visits SET visit_duration = 4000000 WHERE id IN (2, 3)");
             chrome.writer().execute("UPDATE urls SET title = 'Changed'");
             search("third");
         }},
        {"nothing changed", [] {}},
        {"the latest visits deleted and new ones written",
         [&] {
             chrome.writer().execute("DELETE FROM visits WHERE id >= 8");
             visit(chrome, docs, 2'000'000);
             visit(chrome, news, 0);
         }},
        {"earlier searches deleted, the last one kept, and one written on an older page",
         [&] {
             chrome.writer().execute("DELETE FROM keyword_search_terms WHERE term IN ('first', 'second')");
             chrome.addSearch(news, "news again");
         }},
        {"the last search deleted and another written in its number",
         [&] {
             chrome.writer().execute("DELETE FROM keyword_search_terms WHERE rowid = (SELECT MAX(rowid) FROM "
                                     "keyword_search_terms)");
             chrome.addSearch(docs, "docs instead");
         }},
        {"every search deleted and their numbers restarting",
         [&] {
             chrome.writer().execute("DELETE FROM keyword_search_terms");
             search("fourth");
             search("fifth");
             search("sixth");
         }},
        {"the history cleared and its numbers restarting",
         [&] {
             chrome.writer().execute("DELETE FROM visits");
             chrome.writer().execute("DELETE FROM sqlite_sequence WHERE name = 'visits'");
             for (int i = 0; i < 12; ++i) {
                 visit(chrome, i % 2 ? news : docs, i % 4 ? 5'000'000 : 0);
             }
         }},
        {"a new profile",
         [&] {
             work.emplace(fixtures::chromiumUserData(userData, {"Work"})[0]);
             workPage = work->addURL("https://work.example/", "Work");
             visit(*work, workPage, 0);
             visit(*work, workPage, 0);
         }},
        {"the new profile written on",
         [&] {
             work->writer().execute("UPDATE visits SET visit_duration = 7000000 WHERE id = 1");
             visit(*work, workPage, 1'000'000);
             visit(chrome, news, 0);
         }},
    };
    const std::string visitsSQL = "SELECT rowid, * FROM visits ORDER BY rowid";
    const std::string searchesSQL = "SELECT rowid, * FROM searches ORDER BY rowid";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        grants.withAccessibleRoots([&](const auto& roots, const auto&) {
            const auto resumed = HistoryExtractor::run(*archive, roots, platform.services);
            ArchiveStore::forgetMergedFiles(*whole.db);
            EXPECT_EQ(resumed, HistoryExtractor::run(whole, roots, platform.services));
            return 0;
        });
        EXPECT_EQ(dump(*archive->db, visitsSQL), dump(*whole.db, visitsSQL));
        EXPECT_EQ(dump(*archive->db, searchesSQL), dump(*whole.db, searchesSQL));
    }
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM visits"), 16);
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM searches"), searched + 2);
}

TEST_F(ExtractTest, KnownVisitsAreLeftOutWhereverTheyLie) {
    auto file = fixtures::chromiumUserData(data / "google-chrome", {"Default"})[0];
    ChromiumHistory chrome(file);
    auto page = chrome.addURL("https://a.example/", "A");
    for (int i = 1; i <= 300; ++i) {
        chrome.addVisit(page, kt::chromiumTime(T0 + seconds(i)), 0, i % 7 == 0 ? 1'000'000 : 0);
    }
    const HistorySource source{"chrome", "Default", file, HistorySource::Engine::chromium};
    const auto all = HistoryExtractor::extract(file, source).visits;
    ASSERT_EQ(all.size(), 300u);

    // A prefix (one range to read), every other visit (too scattered: all rows read, known ones
    // skipped), and visits whose duration the browser has written since.
    for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<ArchiveStore::ArchivedVisit> archived;
        for (std::int64_t id = 1; id <= 300; ++id) {
            if ((pattern == 0 && id <= 250) || (pattern == 1 && id % 2 == 0) || pattern == 2) {
                archived.push_back({id, pattern == 2 && id % 3 == 0});
            }
        }
        std::vector<std::int64_t> expected;
        for (const auto& visit : all) {
            auto known = std::find_if(
                archived.begin(), archived.end(), [&](const auto& a) { return a.visitID == visit.visitID; });
            if (known == archived.end() || (known->durationMissing && visit.duration.value_or(0) > 0)) {
                expected.push_back(visit.visitID);
            }
        }
        std::vector<std::int64_t> read;
        for (const auto& visit : HistoryExtractor::extract(file, source, archived).visits) {
            read.push_back(visit.visitID);
            EXPECT_EQ(visit, all[static_cast<std::size_t>(visit.visitID - 1)]);
        }
        EXPECT_EQ(read, expected) << pattern;
    }
}

TEST_F(SyncTest, ProfilesWhoseNamesDifferOnlyInSpacesAndUnderscoresBothSync) {
    auto paths =
        fixtures::chromiumUserData(data / "BraveSoftware" / "Brave-Browser", {"Work Stuff", "Work_Stuff"});
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ChromiumHistory history(paths[i]);
        auto url = history.addURL("https://p" + std::to_string(i) + ".example/", "P", 1, 0);
        for (std::size_t n = 0; n <= i; ++n)
            history.addVisit(url, kt::chromiumTime(T0 + n * 1s));
    }
    grants.save(BrowserKind::brave, data / "BraveSoftware" / "Brave-Browser");
    auto outcome = sync();
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{"brave/Work Stuff: +1 visits, +0 searches",
                                        "brave/Work_Stuff: +2 visits, +0 searches"}));
}

TEST_F(SyncTest, TheWorkFolderIsPrivateAndAlwaysRemoved) {
    // No folder connected: nothing to report, and the folder still comes and goes.
    EXPECT_TRUE(HistoryExtractor::run(*archive, {}, platform.services, [](const std::string&) {
                    FAIL() << "no source";
                }).empty());
    EXPECT_EQ(platform.paths->temporaryFolders.size(), 1u);
    EXPECT_TRUE(workFoldersRemoved());

    auto paths = fixtures::chromiumUserData(data / "chromium", {"Default"});
    ChromiumHistory history(paths[0]);
    history.addVisit(history.addURL("https://a.example/", "A"), kt::chromiumTime(T0));
    std::vector<BrowserRoot> roots{{BrowserKind::chromium, data / "chromium"}};

    auto results = HistoryExtractor::run(*archive, roots, platform.services, [&](const std::string&) {
        const fs::path work = platform.paths->temporaryFolders.back();
        struct stat info {};
        ASSERT_EQ(::stat(work.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::exists(work / "chromium_Default.db"));
        EXPECT_TRUE(fs::exists(work / "chromium_Default.db-wal"));
    });
    EXPECT_EQ(results.size(), 1u);
    EXPECT_TRUE(workFoldersRemoved());

    // A caller whose callback throws still leaves nothing behind.
    EXPECT_THROW(
        HistoryExtractor::run(
            *archive, roots, platform.services, [](const std::string&) { throw std::runtime_error("x"); }),
        std::runtime_error);
    EXPECT_TRUE(workFoldersRemoved());
}

namespace {
// Paths whose temporary folders cannot be made.
struct NoTemporaryFolders : kt::TestPaths {
    using TestPaths::TestPaths;
    fs::path makePrivateTemporaryFolder(std::string_view) const override {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "mkdtemp");
    }
};
} // namespace

TEST_F(SyncTest, WithoutAWorkFolderEverySourceFailsAtItsCopy) {
    auto paths = fixtures::chromiumUserData(data / "chromium", {"Default", "Profile 1"});
    for (const auto& path : paths) {
        ChromiumHistory history(path);
        history.addVisit(history.addURL("https://a.example/", "A"), kt::chromiumTime(T0));
    }
    platform.services.paths = std::make_shared<NoTemporaryFolders>(platform.root.path());
    auto cwd = fs::current_path();
    fs::current_path(data); // a copy must never land in the working folder
    auto results =
        HistoryExtractor::run(*archive, {{BrowserKind::chromium, data / "chromium"}}, platform.services);
    fs::current_path(cwd);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& result : results) {
        EXPECT_EQ(result.error, "folder became unreadable; reconnect this browser");
        EXPECT_EQ(result.inserted, 0);
    }
    EXPECT_FALSE(fs::exists(data / "chromium_Default.db"));
}

namespace {

// A file system on which copies out of chosen folders fail, as when the folder turns unreadable
// between discovery and copy.
struct CopyFailingFileSystem : kt::FaultyFileSystem {
    void copyFile(const fs::path& from, const fs::path& to) const override {
        for (const auto& blocked : copyBlocked) {
            if (from.string().rfind(blocked.string(), 0) == 0) {
                throw fs::filesystem_error("copy", from, std::make_error_code(std::errc::permission_denied));
            }
        }
        FaultyFileSystem::copyFile(from, to);
    }
    std::set<fs::path> copyBlocked;
};

const std::string chromiumVisitsSQL80 =
    "SELECT v.id vid, u.url, u.title, v.visit_time t,\nu.visit_count vc, u.typed_count";

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A closed, complete Brave profile history.
void braveHistory(const fs::path& file, int visits) {
    ChromiumHistory history(file);
    auto url = history.addURL("https://brave.example/", std::string(2000, 'b'));
    for (int i = 0; i < visits; ++i)
        history.addVisit(url, kt::chromiumTime(T0 + i * 1s));
    history.close();
}

} // namespace

// One bad Brave folder beside good Chrome and Firefox folders: the bad one fails in its own words,
// the others sync in full, and nothing of the bad one reaches the archive.
TEST(SyncBadInputTest, EachBadSourceFailsAloneWithItsOwnMessage) {
    struct Case {
        std::string name;
        std::function<void(SyncFixture&, const fs::path& braveFolder)> arrange; // before connecting
        std::function<void(SyncFixture&, const fs::path& braveFolder)> disturb; // after connecting
        std::optional<std::string> sourceError;
        std::optional<std::string> grantFailure;
    };
    auto none = [](SyncFixture&, const fs::path&) {};
    const std::vector<Case> cases{
        {"truncated history file",
         [](SyncFixture&, const fs::path& brave) {
             braveHistory(brave / "Default" / "History", 400);
             fs::resize_file(brave / "Default" / "History", 6 * 4096);
         },
         none,
         "database disk image is malformed — in: " + chromiumVisitsSQL80,
         std::nullopt},
        {"corrupt history file",
         [](SyncFixture&, const fs::path& brave) {
             writeBytes(brave / "Default" / "History", std::string(8192, '\x5a'));
         },
         none,
         "file is not a database — in: " + chromiumVisitsSQL80,
         std::nullopt},
        {"missing table",
         [](SyncFixture&, const fs::path& brave) {
             BrowserDatabase(
                 brave / "Default" / "History",
                 {"CREATE TABLE urls(id INTEGER PRIMARY KEY, url, title, visit_count, typed_count)"});
         },
         none,
         "no such table: visits — in: " + chromiumVisitsSQL80,
         std::nullopt},
        {"missing column",
         [](SyncFixture&, const fs::path& brave) {
             BrowserDatabase(
                 brave / "Default" / "History",
                 {"CREATE TABLE urls(id INTEGER PRIMARY KEY, url, title, visit_count, typed_count)",
                  "CREATE TABLE visits(id INTEGER PRIMARY KEY, url, visit_time, transition, from_visit)",
                  "INSERT INTO urls VALUES (1, 'https://x.example/', 'X', 1, 0)",
                  "INSERT INTO visits VALUES (1, 1, 0, 0, 0)"});
         },
         none,
         "no such column: v.visit_duration — in: " + chromiumVisitsSQL80,
         std::nullopt},
        {"visits computed by an endless query",
         [](SyncFixture&, const fs::path& brave) {
             BrowserDatabase(
                 brave / "Default" / "History",
                 {"CREATE TABLE urls(id INTEGER PRIMARY KEY, url, title, visit_count, typed_count)",
                  "INSERT INTO urls VALUES (1, 'https://x.example/', 'X', 1, 0)",
                  "CREATE VIEW visits AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                  "SELECT n id, 1 url, n visit_time, 0 transition, 0 visit_duration, 0 from_visit FROM r"});
         },
         none,
         "not a table: visits",
         std::nullopt},
        {"folder became unreadable",
         [](SyncFixture&, const fs::path& brave) { braveHistory(brave / "Default" / "History", 3); },
         [](SyncFixture& f, const fs::path& brave) { f.platform.fileSystem->unreadable.insert(brave); },
         std::nullopt,
         "folder access was revoked; reconnect it"},
        {"profile became unreadable between discovery and copy",
         [](SyncFixture& f, const fs::path& brave) {
             braveHistory(brave / "Default" / "History", 3);
             auto files = std::make_shared<CopyFailingFileSystem>();
             files->copyBlocked.insert(brave / "Default");
             f.platform.services.fileSystem = files;
         },
         none,
         "folder became unreadable; reconnect this browser",
         std::nullopt},
        {"link out of the connected folder",
         [](SyncFixture& f, const fs::path& brave) {
             braveHistory(brave / "Default" / "History", 3);
             braveHistory(f.data / "outside" / "History", 3);
         },
         [](SyncFixture& f, const fs::path& brave) {
             fs::remove(brave / "Default" / "History");
             fs::create_symlink(f.data / "outside" / "History", brave / "Default" / "History");
         },
         std::nullopt,
         "selected folder no longer contains supported history"},
        {"folder moved after connecting",
         [](SyncFixture&, const fs::path& brave) { braveHistory(brave / "Default" / "History", 3); },
         [](SyncFixture& f, const fs::path& brave) { fs::rename(brave, f.data / "Brave-Moved"); },
         std::nullopt,
         "bookmark could not be resolved; reconnect it"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        auto chromePaths = fixtures::chromiumUserData(f.data / "google-chrome", {"Default"});
        ChromiumHistory chrome(chromePaths[0]);
        auto url = chrome.addURL("https://good.example/", "Good");
        chrome.addVisit(url, kt::chromiumTime(T0));
        chrome.addVisit(url, kt::chromiumTime(T0 + 1s));
        chrome.addSearch(url, "good");
        auto firefoxPaths = fixtures::firefoxProfiles(f.data / "firefox", {"abc.default"});
        FirefoxPlaces firefox(firefoxPaths[0]);
        firefox.addVisit(firefox.addPlace("https://fox.example/", std::string("Fox")), kt::firefoxTime(T0));

        const fs::path brave = f.data / "Brave-Browser";
        fixtures::chromiumUserData(brave, {"Default"});
        c.arrange(f, brave);
        f.grants.save(BrowserKind::chrome, f.data / "google-chrome");
        f.grants.save(BrowserKind::brave, brave); // sound when connected
        f.grants.save(BrowserKind::firefox, f.data / "firefox");
        c.disturb(f, brave);

        SyncOutcome outcome;
        ASSERT_NO_THROW(outcome = f.sync());

        std::vector<std::string> lines{"chrome/Default: +2 visits, +1 searches",
                                       "firefox/abc.default: +1 visits, +0 searches"};
        EXPECT_EQ(outcome.lines, lines);
        if (c.sourceError) {
            EXPECT_TRUE(outcome.failures.empty());
            ASSERT_EQ(outcome.results.size(), 3u);
            EXPECT_EQ(outcome.results[1].source.browser, "brave");
            EXPECT_EQ(outcome.results[1].error, c.sourceError);
            EXPECT_EQ(outcome.results[1].inserted, 0);
        } else {
            EXPECT_EQ(outcome.failures,
                      (std::vector<BrowserGrantFailure>{{BrowserKind::brave, *c.grantFailure}}));
            ASSERT_EQ(outcome.results.size(), 2u);
        }
        EXPECT_EQ(outcome.results.front().inserted, 2);
        EXPECT_EQ(outcome.results.back().inserted, 1);
        EXPECT_EQ(f.count("visits", "brave"), 0);
        EXPECT_EQ(f.count("searches", "brave"), 0);
        EXPECT_EQ(f.count("visits", "chrome"), 2);
        EXPECT_EQ(f.count("visits", "firefox"), 1);
        EXPECT_TRUE(f.workFoldersRemoved());
    }
}

namespace {

// Counts the copies made of each file.
struct CopyCountingFileSystem : kt::FaultyFileSystem {
    void copyFile(const fs::path& from, const fs::path& to) const override {
        ++copies[from];
        FaultyFileSystem::copyFile(from, to);
    }
    mutable std::map<fs::path, int> copies;
};

// Sets a file's time stamp some minutes back, as a browser's file looks that has been left alone.
void stampMinutesAgo(const fs::path& file, int minutes) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

} // namespace

// A database left as it was at the last whole merge is neither copied nor read, and the archive stays
// as a full sync leaves it; a change of the main file, of the log beside it or of its time stamp
// alone is copied and read again, and so is a file that had been written a moment before that merge
// (a further write could have left the same time stamp).
TEST(SyncUnchangedFileTest, OnlyAChangedDatabaseIsCopiedAgain) {
    struct Case {
        std::string name;
        std::function<void(ChromiumHistory&, std::int64_t url)> change;
        bool copied;
        int added;
        int minutesStill = 60; // how long the file had been left alone at the first sync
    };
    const std::vector<Case> cases{
        {"nothing changed", [](ChromiumHistory&, std::int64_t) {}, false, 0},
        {"a visit written into the log",
         [](ChromiumHistory& h, std::int64_t url) {
             h.addVisit(url, kt::chromiumTime(T0 + 1h));
             stampMinutesAgo(h.file().string() + "-wal", 50);
         },
         true,
         1},
        {"a visit checkpointed into the main file",
         [](ChromiumHistory& h, std::int64_t url) {
             h.addVisit(url, kt::chromiumTime(T0 + 1h));
             h.checkpoint();
             stampMinutesAgo(h.file(), 50);
             stampMinutesAgo(h.file().string() + "-wal", 60);
         },
         true,
         1},
        {"the main file touched",
         [](ChromiumHistory& h, std::int64_t) { stampMinutesAgo(h.file(), 50); },
         true,
         0},
        {"nothing changed since a first sync just after a write",
         [](ChromiumHistory&, std::int64_t) {},
         true,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        auto files = std::make_shared<CopyCountingFileSystem>();
        f.platform.services.fileSystem = files;
        const auto paths = fixtures::chromiumUserData(f.data / "chromium", {"Default"});
        ChromiumHistory history(paths[0]);
        const auto url = history.addURL("https://a.example/", "A");
        history.addVisit(url, kt::chromiumTime(T0));
        history.addSearch(url, "a");
        history.checkpoint();
        stampMinutesAgo(history.file(), c.minutesStill);
        stampMinutesAgo(history.file().string() + "-wal", c.minutesStill);
        f.grants.save(BrowserKind::chromium, f.data / "chromium");
        ASSERT_EQ(f.sync().lines, std::vector<std::string>{"chromium/Default: +1 visits, +1 searches"});
        ASSERT_EQ(files->copies[history.file()], 1);
        const auto visitsBefore = dump(*f.archive->db, "SELECT * FROM visits ORDER BY rowid");
        const auto searchesBefore = dump(*f.archive->db, "SELECT * FROM searches ORDER BY rowid");

        c.change(history, url);
        const auto outcome = f.sync();
        EXPECT_EQ(outcome.lines,
                  std::vector<std::string>{"chromium/Default: +" + std::to_string(c.added) +
                                           " visits, +0 searches"});
        EXPECT_EQ(files->copies[history.file()], c.copied ? 2 : 1);
        const auto visitsAfter = dump(*f.archive->db, "SELECT * FROM visits ORDER BY rowid");
        EXPECT_EQ(visitsAfter.size(), visitsBefore.size() + static_cast<std::size_t>(c.added));
        EXPECT_TRUE(std::equal(visitsBefore.begin(), visitsBefore.end(), visitsAfter.begin()));
        EXPECT_EQ(dump(*f.archive->db, "SELECT * FROM searches ORDER BY rowid"), searchesBefore);
        EXPECT_TRUE(f.workFoldersRemoved());
    }
}
