/*
 * Exercises ArchiveStore on real SQLite files and checks what merging, tagging, settings and
 * opening leave behind, mostly by querying the store's own connection. Merges are compared along
 * two paths, visit by visit and in bulk with the indexes rebuilt afterwards, which must give
 * identical rows. The opening tests cover older tables, file modes, locks and several processes at
 * once, and fork children where a second process is needed. The last tests check the fixed-width
 * time text in which visit times are stored.
 */
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/ISO8601.h"
#include "TestPlatform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {
// Builds a visit whose browser and profile should never reach the archive, because merge stores
// the source's names instead. The fixed time is stored as "2026-03-04T05:06:07.890Z".
HistoryVisit visit(std::int64_t id, std::string url, std::string title = "T") {
    HistoryVisit v;
    v.browser = "ignored";
    v.profile = "ignored";
    v.visitID = id;
    v.url = std::move(url);
    v.title = std::move(title);
    v.visitedAt = sys_days{2026y / 3 / 4} + 5h + 6min + 7s + 890ms;
    v.visitCount = 3;
    v.typedCount = 1;
    return v;
}

// platform comes first because file is computed from it, and archive closes before platform is
// destroyed.
struct ArchiveTest : ::testing::Test {
    TestPlatform platform;
    fs::path file = platform.root / "archive/kestrove.db";
    std::unique_ptr<ArchiveStore> archive;
    HistorySource chrome{"chrome", "Default", "/x/History", HistorySource::Engine::chromium};

    void SetUp() override {
        // Opening does not create missing folders but throws, so the parent has to exist first.
        fs::create_directories(file.parent_path());
        archive = std::make_unique<ArchiveStore>(file);
    }
    std::int64_t count(const std::string& table) {
        return *archive->db->scalarInt("SELECT count(*) FROM " + table);
    }
    // Give each call its own id: a number already archived for this source is dropped, and its
    // host would never appear.
    void addVisitHost(const std::string& url, std::int64_t id) { archive->merge({visit(id, url)}, chrome); }
};
} // namespace

TEST_F(ArchiveTest, MergeArchivesEachVisitOnceUnderTheSourcesNames) {
    auto full = visit(1, "https://a.example/");
    full.transition = "link";
    full.duration = 2.5;
    full.fromVisit = 7;
    std::vector<HistoryVisit> visits{full, visit(2, "https://b.example/")};
    EXPECT_EQ(archive->merge(visits, chrome), 2);
    // A visit is known by browser, profile and visit number, so merging the same list again adds
    // nothing.
    EXPECT_EQ(archive->merge(visits, chrome), 0);
    // The element type is spelled out because merge also accepts searches and a reading callback,
    // and bare braces would not say which is meant.
    EXPECT_EQ(archive->merge(std::vector<HistoryVisit>{}, chrome), 0);
    // Same visit number, other URL: dropped, the archived row stays.
    EXPECT_EQ(archive->merge({visit(1, "https://changed.example/", "New")}, chrome), 0);
    // Another profile archives the same visit number again.
    auto other = chrome;
    other.profile = "Profile 1";
    EXPECT_EQ(archive->merge({visit(1, "https://a.example/")}, other), 1);
    // The search's distinct texts follow every merge.
    EXPECT_TRUE(ArchiveStore::visitTextsCurrent(*archive->db));
    // Three visits are archived but only two distinct texts. Profile 1's visit shares its address
    // and title with visit 1, and the dropped changed.example must leave no text behind.
    EXPECT_EQ(archive->db->scalarInt("SELECT COUNT(*) FROM visit_texts"), 2);

    auto rows = archive->db->query("SELECT * FROM visits WHERE profile = 'Default' ORDER BY visit_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("browser"), "chrome");
    EXPECT_EQ(rows[0].text("url"), "https://a.example/");
    EXPECT_EQ(rows[0].text("visit_time_utc"), "2026-03-04T05:06:07.890Z");
    EXPECT_EQ(rows[0].text("transition"), "link");
    EXPECT_EQ(rows[0].real("duration_s"), 2.5);
    EXPECT_EQ(rows[0].integer("from_visit"), 7);
    EXPECT_EQ(rows[0].integer("visit_count"), 3);
    // Fields the browser did not give are stored as NULL, not as an empty text or zero.
    EXPECT_TRUE(rows[1]["transition"].isNull());
    EXPECT_TRUE(rows[1]["duration_s"].isNull());
    EXPECT_TRUE(rows[1]["from_visit"].isNull());
}

// An unknown or zero duration gives way to a positive one read later, so 0.0 then 4.0 keeps 4.0. A
// positive one is final, so 3.0 then 4.0 keeps 3.0. A negative reading is not taken, and a missing
// one does not erase a stored zero.
TEST_F(ArchiveTest, MergeFillsADurationTheBrowserHadNotWrittenYet) {
    // The archived duration, the one read again, and what the archive then holds.
    const struct {
        std::optional<double> archived;
        std::optional<double> again;
        std::optional<double> kept;
    } cases[] = {
        {std::nullopt, 4.0, 4.0},
        {0.0, 4.0, 4.0},
        {3.0, 4.0, 3.0},
        {0.0, 0.0, 0.0},
        {0.0, std::nullopt, 0.0},
        {std::nullopt, -1.0, std::nullopt},
    };
    // A short list goes visit by visit; a long one reads the source's archived rows once first.
    for (std::size_t filler : {std::size_t{0}, std::size_t{3000}}) {
        // The second round uses the same visit numbers, which would be dropped as known if the
        // first round's rows were still there.
        archive->db->execute("DELETE FROM visits");
        std::vector<HistoryVisit> first;
        std::vector<HistoryVisit> again;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            auto v = visit(static_cast<std::int64_t>(i + 1), "https://a.example/" + std::to_string(i));
            v.duration = cases[i].archived;
            first.push_back(v);
            v.duration = cases[i].again;
            // Only the duration may be filled in. The new title must not replace the archived "T",
            // which is checked below.
            v.title = "Changed";
            again.push_back(v);
        }
        for (std::size_t i = 0; i < filler; ++i) {
            // Filler takes the numbers from 100 up to 3099, clear of the cases at 1 to 6 and of
            // the new visit 99.
            auto v = visit(static_cast<std::int64_t>(100 + i), "https://filler.example/");
            first.push_back(v);
            again.push_back(v);
        }
        auto fresh = visit(99, "https://new.example/");
        again.push_back(fresh);
        EXPECT_EQ(archive->merge(first, chrome), static_cast<int>(first.size()));
        // Only the new visit counts; filled durations are not new rows.
        EXPECT_EQ(archive->merge(again, chrome), 1) << filler;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            auto rows = archive->db->query("SELECT title, duration_s FROM visits WHERE visit_id = ?",
                                           {static_cast<std::int64_t>(i + 1)});
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].text("title"), "T") << i;
            // Compares optionals, so a stored NULL has to match nullopt and is not mistaken for
            // 0.0.
            EXPECT_EQ(rows[0]["duration_s"].doubleValue(), cases[i].kept) << i << " filler " << filler;
        }
    }
}

// Rows are inserted with plain SQL because merge could not produce a visit number such as 'x' or
// 4.5. Those two are skipped, as are the other profile and the other browser. Both NULL and 0
// count as a missing duration, and the result comes in number order although 3 went in first.
TEST_F(ArchiveTest, ArchivedVisitsAreTheSourcesWholeNumbersWithTheirMissingDurations) {
    for (const char* row : {"'chrome', 'Default', 3, 1.5",
                            "'chrome', 'Default', 1, NULL",
                            "'chrome', 'Default', 2, 0",
                            "'chrome', 'Default', 'x', NULL",
                            "'chrome', 'Default', 4.5, NULL",
                            "'chrome', 'Other', 5, NULL",
                            "'firefox', 'Default', 6, 0"}) {
        archive->db->execute(
            std::string("INSERT INTO visits (browser, profile, visit_id, duration_s) VALUES (") + row + ")");
    }
    std::vector<std::pair<std::int64_t, bool>> read;
    for (const auto& known : archive->archivedVisits(chrome)) {
        read.emplace_back(known.visitID, known.durationMissing);
    }
    EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, bool>>{{1, true}, {2, true}, {3, false}}));
}

// A first import builds the indexes after the rows; what it archives is exactly what inserting the
// visits one by one archives: the same rows under the same numbers, the same texts, sound indexes.
TEST(ArchiveMerge, AFirstImportArchivesWhatOneByOneMergingDoes) {
    TestPlatform platform;
    const HistorySource chrome{"chrome", "Default", "/x/History", HistorySource::Engine::chromium};
    const HistorySource work{"chrome", "Work", "/y/History", HistorySource::Engine::chromium};
    // Derives the fields from the number so that NULLs and repeated titles fall in a mixed
    // pattern. Visit 5 gets title "T5", transition "link", from_visit 4 and the time 00:05, while
    // visit 6 has neither transition nor from_visit.
    const auto make = [](std::int64_t id, std::string url, std::optional<double> duration) {
        HistoryVisit v = visit(id, std::move(url), "T" + std::to_string(id % 7));
        v.duration = duration;
        v.transition = id % 3 ? std::optional<std::string>("link") : std::nullopt;
        v.fromVisit = id % 2 ? std::optional<std::int64_t>(id - 1) : std::nullopt;
        v.visitedAt = sys_days{2026y / 3 / 4} + std::chrono::minutes(id);
        return v;
    };
    // Already archived before the import: a few of the source's visits (one without a duration) and
    // the other profile's, whose numbers are the same.
    const std::vector<HistoryVisit> before{make(5, "https://old.example/", std::nullopt),
                                           make(6, "https://old.example/6", 1.5)};
    std::vector<HistoryVisit> visits;
    // Counting down makes row numbers run against visit numbers, so a bulk path that sorted its
    // input would show up in the rowid comparison.
    for (std::int64_t id = 40; id > 0; --id) { // not in number order
        // Multiples of four have no duration, so the repeats of 8, 12 and 16 below each meet a
        // first version whose duration is unknown.
        visits.push_back(make(id,
                              "https://h" + std::to_string(id % 5) + ".example/p" + std::to_string(id),
                              id % 4 ? std::optional<double>(id * 0.5) : std::nullopt));
    }
    visits.push_back(make(5, "https://changed.example/", 9.0)); // archived: fills its unknown duration
    visits.push_back(make(6, "https://changed.example/", 9.0)); // archived with a duration: dropped
    visits.push_back(make(8, "https://again.example/", 7.0));   // listed twice: the first version stays
    visits.push_back(make(12, "https://again.example/", std::nullopt));
    visits.push_back(make(12, "https://again.example/", 0.0));
    visits.push_back(make(12, "https://again.example/", 3.0)); // fills the first's unknown duration
    visits.push_back(make(12, "https://again.example/", 4.0)); // after it, nothing more
    visits.push_back(make(16, "https://again.example/", 0.0));
    // Empty texts and no time at all: both paths must store these in the same way.
    auto noTime = make(99, "", std::nullopt);
    noTime.visitedAt.reset();
    noTime.title = "";
    visits.push_back(noTime);

    const auto archiveWith = [&](const std::string& name, std::size_t bulkFrom, int& added) {
        auto archive = std::make_unique<ArchiveStore>(platform.root / name);
        archive->merge(before, chrome);
        archive->merge(std::vector<HistoryVisit>{visits.begin(), visits.begin() + 5}, work);
        // Set only after the two preparing merges, so that the archives differ in nothing but how
        // the last merge is done.
        archive->bulkLoadFrom = bulkFrom;
        added = archive->merge(visits, chrome);
        return archive;
    };
    int addedOneByOne = 0;
    int addedInBulk = 0;
    // No list can be as long as the largest size_t, so this archive never loads in bulk.
    auto oneByOne = archiveWith("one.db", std::numeric_limits<std::size_t>::max(), addedOneByOne);
    // The list holds 49 entries, 40 numbers plus 8 repeats and visit 99, which is past the limit
    // of 40.
    auto bulk = archiveWith("bulk.db", 40, addedInBulk);
    EXPECT_EQ(addedInBulk, addedOneByOne);
    // Numbers 1 to 40 without the archived 5 and 6 make 38, and visit 99 makes 39. Repeats and
    // filled durations are not counted.
    EXPECT_EQ(addedOneByOne, 39);
    // Turns each row into one line for comparison. Texts are quoted, so the text 'NULL' differs
    // from a real NULL, but numbers go through double, so 5 and 5.0 look alike.
    const auto dump = [](ArchiveStore& archive, const std::string& sql) {
        std::vector<std::string> lines;
        archive.db->forEach(sql, {}, [&](const Row& row) {
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c) {
                const DBValue& v = row.at(c);
                line += v.isNull() ? "NULL"
                        : v.text() ? "'" + *v.text() + "'"
                                   : std::to_string(*v.doubleValue());
                line += "|";
            }
            lines.push_back(line);
        });
        return lines;
    };
    // rowid is named because * leaves it out. Equal row numbers show that both paths inserted in
    // the same order.
    for (const char* sql : {"SELECT rowid, * FROM visits ORDER BY rowid",
                            "SELECT * FROM visit_texts ORDER BY url, title",
                            "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(dump(*bulk, sql), dump(*oneByOne, sql));
    }
    EXPECT_EQ(bulk->db->query("PRAGMA integrity_check").front().at(0).text(), "ok");
    // The unique index is back in force.
    EXPECT_EQ(bulk->merge(visits, chrome), 0);

    // Visits handed over in batches while they are read: a failure after the indexes were dropped
    // leaves the archive as it was, indexes and all.
    auto failing = std::make_unique<ArchiveStore>(platform.root / "failing.db");
    // The batch of 20 below is past this limit, so bulk loading has begun by the time the reader
    // throws.
    failing->bulkLoadFrom = 10;
    const auto indexesBefore = dump(*failing, "SELECT name, sql FROM sqlite_master ORDER BY name");
    // A type of its own shows that merge lets the reader's exception through unchanged instead of
    // turning it into a DBError.
    struct ReadFailure {};
    EXPECT_THROW(failing->merge(
                     [&](const ArchiveStore::VisitBatch& take) {
                         take({visits.begin(), visits.begin() + 20});
                         throw ReadFailure{};
                     },
                     chrome),
                 ReadFailure);
    // The batch of 20 was handed over before the throw, so zero rows means that it was rolled
    // back.
    EXPECT_EQ(failing->db->scalarInt("SELECT count(*) FROM visits"), 0);
    EXPECT_EQ(dump(*failing, "SELECT name, sql FROM sqlite_master ORDER BY name"), indexesBefore);
    // In batches or at once, the same rows.
    failing->bulkLoadFrom = 40;
    // With 2 and 5 visits, both preparing merges stay under the limit of 40, as they must to match
    // the other archives.
    failing->merge(before, chrome);
    failing->merge(std::vector<HistoryVisit>{visits.begin(), visits.begin() + 5}, work);
    EXPECT_EQ(failing->merge(
                  [&](const ArchiveStore::VisitBatch& take) {
                      // The 49 visits arrive as seven batches of seven. Visit 12 first comes at
                      // index 28, in the fifth batch, and its repeats from index 43, in the
                      // seventh, so duplicates have to be recognised across batches.
                      for (std::size_t i = 0; i < visits.size(); i += 7) {
                          take({visits.begin() + i, visits.begin() + std::min(i + 7, visits.size())});
                      }
                  },
                  chrome),
              39);
    EXPECT_EQ(dump(*failing, "SELECT rowid, * FROM visits ORDER BY rowid"),
              dump(*oneByOne, "SELECT rowid, * FROM visits ORDER BY rowid"));
}

// A search is known by its term and address within the source. The title is not part of that, so a
// changed title adds no row and the first one stays.
TEST_F(ArchiveTest, MergeSearchesDropsKnownTermAndURL) {
    EXPECT_EQ(archive->merge({HistorySearch{"cats", "https://s/?q=cats", "cats - Search"}}, chrome), 1);
    EXPECT_EQ(archive->merge({HistorySearch{"cats", "https://s/?q=cats", "New title"}}, chrome), 0);
    EXPECT_EQ(archive->db->query("SELECT title FROM searches")[0].text("title"), "cats - Search");
}

TEST_F(ArchiveTest, FailedMergeLeavesNothing) {
    // The fifth insert fails: a trigger stands in for a full disk.
    archive->db->execute("CREATE TRIGGER fail BEFORE INSERT ON visits WHEN NEW.visit_id = 5 "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    std::vector<HistoryVisit> visits;
    // Visits 1 to 4 get past the trigger before 5 fails, so the empty table at the end proves that
    // the whole merge is one transaction.
    for (int i = 1; i <= 6; ++i)
        visits.push_back(visit(i, "https://x/" + std::to_string(i)));
    try {
        archive->merge(visits, chrome);
        FAIL();
    } catch (const DBError& e) {
        // INSERT OR IGNORE skips rows that break a uniqueness rule, but must not swallow a raised
        // error such as this one.
        EXPECT_EQ(e.message.rfind("disk full — in: INSERT OR IGNORE INTO visits", 0), 0u) << e.message;
    }
    EXPECT_EQ(count("visits"), 0);
}

TEST_F(ArchiveTest, MetaSettings) {
    EXPECT_FALSE(archive->metaGet("router.config").has_value());
    archive->metaSet("router.config", "a");
    archive->metaSet("router.config", "b");
    EXPECT_EQ(archive->metaGet("router.config"), "b");
    // A key whose value is NULL reads the same as a key that is not there.
    archive->db->execute("INSERT INTO meta VALUES ('nullish', NULL)");
    EXPECT_FALSE(archive->metaGet("nullish").has_value());
    archive->db->execute("DROP TABLE meta");
    EXPECT_FALSE(archive->metaGet("router.config").has_value()); // a failed read is a missing key
    // Without its table, metaSet writes nothing and does not throw. Code that needs the value kept
    // has to read it back.
    EXPECT_NO_THROW(archive->metaSet("k", "v"));
}

TEST_F(ArchiveTest, UserTagsReplaceAndClearAutomaticOnes) {
    // Leaves source out on purpose, so the column's default has to mark the tag as automatic.
    archive->db->execute(
        "INSERT INTO domain_categories (host, category, confidence) VALUES ('a.example', 'News', 0.6)");
    EXPECT_EQ(archive->db->query("SELECT source FROM domain_categories")[0].text("source"), "auto");
    archive->setDomainCategory("a.example", "Work");
    auto row = archive->db->query("SELECT * FROM domain_categories")[0];
    EXPECT_EQ(row.text("category"), "Work");
    // A tag set by the user is certain: the automatic 0.6 is replaced by 1.0 in the same row.
    EXPECT_EQ(row.real("confidence"), 1.0);
    EXPECT_EQ(row.text("source"), "user");
    archive->clearDomainCategory("a.example");
    // Clearing deletes the row. The automatic tag that the user's replaced does not come back.
    EXPECT_EQ(count("domain_categories"), 0);

    archive->setPageCategory("https://a.example/p", "Reading");
    EXPECT_EQ(archive->db->query("SELECT source FROM page_categories")[0].text("source"), "user");
    archive->clearPageCategory("https://a.example/p");
    EXPECT_EQ(count("page_categories"), 0);
}

TEST_F(ArchiveTest, WholeSiteTagsCoverEveryHostOfTheSite) {
    addVisitHost("https://www.example.com/a", 1);
    addVisitHost("https://mail.example.com/b", 2);
    addVisitHost("https://example.com/", 3);
    addVisitHost("https://other.org/", 4);
    archive->setRollupCategory("example.com", "Work");
    // The hosts come from the archived visits: the bare domain and its subdomains are tagged,
    // other.org is not.
    auto tagged =
        archive->db->query("SELECT host FROM domain_categories WHERE source = 'user' ORDER BY host");
    ASSERT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged[0].text("host"), "example.com");
    EXPECT_EQ(tagged[2].text("host"), "www.example.com");

    archive->setRollupCategory("nothing.here", "Work"); // no host: nothing written, no error
    EXPECT_EQ(count("domain_categories"), 3);

    // This host has no visits and carries an automatic tag, so clearing has to match the stored
    // hosts themselves and not only those found among visits.
    archive->db->execute(
        "INSERT INTO domain_categories (host, category, confidence) VALUES ('cdn.example.com', 'Tech', 0.9)");
    archive->setPageCategory("https://www.example.com/a", "Reading");
    archive->clearRollupCategory("example.com");
    EXPECT_EQ(count("domain_categories"), 0); // automatic tags and hosts without visits too
    // Tags on single pages are separate from site tags and survive clearing the site.
    EXPECT_EQ(count("page_categories"), 1);
}

TEST_F(ArchiveTest, WholeSiteTaggingIsAllOrNothing) {
    addVisitHost("https://a.example.com/", 1);
    addVisitHost("https://b.example.com/", 2);
    archive->db->execute(
        "CREATE TRIGGER fail BEFORE INSERT ON domain_categories WHEN NEW.host = 'b.example.com' "
        "BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(archive->setRollupCategory("example.com", "Work"), DBError);
    // The trigger refuses only b.example.com. With nothing stored for a.example.com either, the
    // tags of one site are shown to be written together.
    EXPECT_EQ(count("domain_categories"), 0);
}

TEST_F(ArchiveTest, HostLookupsUseTheHostIndex) {
    auto plan = archive->db->query(
        "EXPLAIN QUERY PLAN SELECT count(*) FROM visits WHERE " +
            std::string("CASE WHEN url LIKE 'http%' THEN substr(substr(url, instr(url, '//') + 2), 1, "
                        "CASE WHEN instr(substr(url, instr(url, '//') + 2), '/') > 0 "
                        "THEN instr(substr(url, instr(url, '//') + 2), '/') - 1 "
                        "ELSE length(url) END) ELSE substr(url, 1, 40) END") +
            " = ?",
        {"a.example"});
    // A plan can have several rows, so their details are joined before looking for the index name.
    std::string detail;
    for (const auto& row : plan)
        detail += row.text("detail") + "\n";
    EXPECT_NE(detail.find("idx_visits_host"), std::string::npos) << detail;
}

TEST(ArchiveOpen, UpgradesOldTablesAndReopensUnchanged) {
    TestPlatform platform;
    auto file = platform.root / "old.db";
    {
        // A table from before the source column existed. The block closes the file before the
        // archive opens it.
        SQLiteStore old(file, false);
        old.execute("CREATE TABLE domain_categories (host TEXT PRIMARY KEY, category TEXT, confidence REAL)");
        old.execute("INSERT INTO domain_categories VALUES ('a.example', 'News', 0.5)");
    }
    {
        ArchiveStore archive(file);
        EXPECT_EQ(archive.db->query("SELECT source FROM domain_categories")[0].text("source"), "auto");
        archive.metaSet("onboarded", "1");
    }
    ArchiveStore again(file);
    EXPECT_EQ(again.metaGet("onboarded"), "1");
    // Three old columns plus source make four. Opening a second time must not try to add the
    // column again.
    EXPECT_EQ(again.db->query("PRAGMA table_info(domain_categories)").size(), 4u);
    EXPECT_EQ(again.db->query("PRAGMA journal_mode")[0].text("journal_mode"), "wal");
}

TEST(ArchiveOpen, IndexesEachDistinctAddressAndTitleOnceAndCatchesUpOnOpening) {
    TestPlatform platform;
    auto file = platform.root / "old.db";
    const std::string insert = "INSERT OR IGNORE INTO visits (browser, profile, visit_id, url, title) VALUES "
                               "('chrome', 'Default', ?, ?, ?)";
    {
        // An older archive with visits but no table of their texts, which opening has to create
        // and fill.
        SQLiteStore old(file, false);
        old.execute(
            "CREATE TABLE visits (browser TEXT, profile TEXT, visit_id INT, url TEXT, title TEXT, "
            "visit_time_utc TEXT, visit_count INT, typed_count INT, transition TEXT, duration_s REAL, "
            "from_visit INT)");
        old.execute("CREATE UNIQUE INDEX idx_visits_dedup ON visits(browser, profile, visit_id)");
        old.execute(insert, {1, "https://a.example/", "A"});
        old.execute(insert, {2, "https://a.example/", "A"});
        // Same address with another title, so it counts as a text of its own: the four visits give
        // three distinct texts.
        old.execute(insert, {3, "https://a.example/", "A, later"});
        old.execute(insert, {4, DBValue(), "No address"});
    }
    auto texts = [](ArchiveStore& archive) {
        std::vector<std::string> out;
        for (const auto& row : archive.db->query("SELECT url, title FROM visit_texts ORDER BY 1, 2")) {
            out.push_back(row.text("url") + "|" + row.text("title"));
        }
        return out;
    };
    {
        ArchiveStore archive(file);
        EXPECT_EQ(
            texts(archive),
            (std::vector<std::string>{"|No address", "https://a.example/|A", "https://a.example/|A, later"}));
        // Plain SQL goes around merge, which would have kept the texts up to date, so this row
        // stays unindexed until the next opening.
        archive.db->execute(insert, {5, "https://b.example/", DBValue()});
        // Visit 1 exists already, so the unique index makes SQLite ignore the row. Its address
        // must not turn up among the texts.
        archive.db->execute(insert, {1, "https://ignored.example/", "Same visit"});
        EXPECT_FALSE(ArchiveStore::visitTextsCurrent(*archive.db));
    }
    ArchiveStore again(file);
    EXPECT_EQ(
        texts(again),
        (std::vector<std::string>{
            "|No address", "https://a.example/|A", "https://a.example/|A, later", "https://b.example/|"}));
}

TEST(ArchiveOpen, KeepsTheArchivePrivate) {
    TestPlatform platform;
    // Creates the folder as well as naming the path: it exists with mode 0700 before any store is
    // opened.
    const fs::path url = ArchiveStore::defaultURL(*platform.paths, *platform.fileSystem);
    EXPECT_EQ(url, platform.paths->applicationSupport() / "Kestrove/kestrove.db");
    struct stat info {};
    ASSERT_EQ(stat(url.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ArchiveStore archive(url);
    // A write makes SQLite create its -wal and -shm files, which hold archive content too and so
    // need the same mode as the database.
    archive.metaSet("k", "v");
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(stat((url.string() + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }
}

// SQLite's locks are the process's own: closing any other descriptor of its files drops them. Another
// process opening the archive would then take it for unused and reset its shared index under this
// one (which then ends by SIGBUS or loses what the index held).
TEST(ArchiveOpen, KeepsItsLocksWhileOpen) {
    TestPlatform platform;
    const fs::path url = platform.root / "kestrove.db";
    // This unnamed store is destroyed at the end of the statement, which leaves a closed archive
    // already in WAL form.
    ArchiveStore(url).metaSet("k", "v");
    // Reopened: an archive already in WAL form has its index open from the first statement on.
    ArchiveStore archive(url);
    archive.metaSet("k", "w");
    const std::string index = url.string() + "-shm";
    // The probe has to come from another process: F_GETLK never reports the caller's own locks,
    // and a forked child does not inherit its parent's.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(index.c_str(), O_RDWR);
        // Zeroed start and length, with SEEK_SET, cover the whole file, so a lock on any byte is
        // found.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // F_GETLK sets l_type to F_UNLCK when the lock could be had, and otherwise describes the
        // lock in the way. Anything but F_UNLCK therefore means that the parent still holds one.
        const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::_exit(held ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no lock on the archive's shared index";
}

// Programs that open one archive at the same moment (a second reader, a backup tool, the page check)
// wait for each other's locks instead of failing with "database is locked".
TEST(ArchiveOpen, SeveralProcessesOpenOneNewArchiveTogether) {
    TestPlatform platform;
    constexpr int processes = 6;
    // Each round needs a new file, because only the first opening has to create the tables, and
    // that is where the processes compete.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const fs::path url = platform.root / ("together" + std::to_string(round) + ".db");
        // The first pipe holds the children back until all are forked, and the second carries
        // their error messages to the parent.
        int start[2];
        int answers[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(answers), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            // The child closes its own copy of the writing end first. While any copy stays open,
            // read sees no end of file and the children would wait for ever.
            if (child == 0) {
                ::close(start[1]);
                char go;
                (void)!::read(start[0], &go, 1); // all begin when the parent closes the pipe
                // Stays empty on success, and that also decides the exit status. Nothing may be
                // thrown out of the child, which would then carry on as a second test run.
                std::string answer;
                try {
                    ArchiveStore archive(url);
                    archive.db->execute("INSERT INTO meta (key, value) VALUES (?, '1')",
                                        {"opener" + std::to_string(i)});
                } catch (const std::exception& error) {
                    answer = std::string(error.what()) + "\n";
                }
                (void)!::write(answers[1], answer.data(), answer.size());
                ::_exit(answer.empty() ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        ::close(answers[1]);
        // The children are waited for before their messages are read, so those must fit in the
        // pipe's buffer or a child would block in write.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::string errors;
        char buffer[512];
        // Ends when read returns 0, which needs each writing end closed: the parent's above and
        // the children's by their exit.
        for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;)
            errors.append(buffer, static_cast<std::size_t>(n));
        ::close(answers[0]);
        EXPECT_EQ(errors, "");
        ArchiveStore archive(url);
        // Counts the rows as well as the exit codes, so an insert that reported success but was
        // lost would still be noticed.
        EXPECT_EQ(archive.db->scalarInt("SELECT count(*) FROM meta WHERE key LIKE 'opener%'"), processes);
    }
}

TEST(ArchiveOpen, BadFilesGiveDBErrors) {
    TestPlatform platform;
    auto corrupt = platform.root / "corrupt.db";
    {
        // 8192 bytes without SQLite's header, so the file is refused as no database at all, unlike
        // one with a damaged page.
        std::FILE* f = std::fopen(corrupt.c_str(), "w");
        std::fputs(std::string(8192, 'x').c_str(), f);
        std::fclose(f);
    }
    try {
        ArchiveStore archive(corrupt);
        FAIL();
    } catch (const DBError& e) {
        EXPECT_NE(e.message.find("file is not a database"), std::string::npos) << e.message;
    }
    try {
        ArchiveStore archive(platform.root / "no/such/folder/kestrove.db");
        FAIL();
    } catch (const DBError& e) {
        // The message carries the file's name without its folders.
        EXPECT_EQ(e.message, "open failed: kestrove.db");
    }
    // Another process holds the write lock: writes fail at once with SQLite's message, nothing changes.
    auto shared = platform.root / "shared.db";
    // Creates the tables before the lock is taken, so the second opening finds a complete archive
    // and gets by without writing.
    ArchiveStore first(shared);
    SQLiteStore other(shared, false);
    // Takes the write lock without changing anything. Readers are not held up in WAL form.
    other.execute("BEGIN IMMEDIATE");
    ArchiveStore second(shared);
    HistorySource source{"chrome", "Default", "/h", HistorySource::Engine::chromium};
    try {
        second.merge({HistoryVisit{"chrome", "Default", 1, "u", "t", {}, 1, 0, {}, {}, {}}}, source);
        FAIL();
    } catch (const DBError& e) {
        // The merge asks for the write lock up front, so it fails before a single row is sent and
        // there is nothing to undo.
        EXPECT_EQ(e.message, "database is locked — in: BEGIN IMMEDIATE");
    }
    other.execute("ROLLBACK");
    EXPECT_EQ(second.db->scalarInt("SELECT count(*) FROM visits"), 0);
    // A folder where the file should be: it is not the archive, and keeps its mode.
    fs::create_directories(platform.root / "dir.db");
    ::chmod((platform.root / "dir.db").c_str(), 0755);
    // Making the archive private must not reach a folder that happens to have its name: 0755 has
    // to survive the failed opening.
    EXPECT_THROW(ArchiveStore(platform.root / "dir.db"), DBError);
    struct stat info {};
    ASSERT_EQ(stat((platform.root / "dir.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST(ISO8601, FormatsFixedWidthUTCAndParsesBack) {
    Date date = sys_days{2026y / 12 / 16} + 9h + 30min + 250ms;
    // Always three decimals and a Z, so every text has the same length and sorting the texts sorts
    // the times.
    EXPECT_EQ(ISO8601::format(date), "2026-12-16T09:30:00.250Z");
    EXPECT_EQ(ISO8601::parse("2026-12-16T09:30:00.250Z"), date);
    // The offset is taken off: 10:30 at +01:00 is 09:30 UTC, the same moment as above.
    EXPECT_EQ(ISO8601::parse("2026-12-16T10:30:00.250+01:00"), date);
    // One millisecond before 1970 is a negative count. The split into date and time has to round
    // down, since rounding towards zero would give 1970 and a negative fraction.
    EXPECT_EQ(ISO8601::format(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 999ms),
              "1969-12-31T23:59:59.999Z");
    // The parser takes the full form only. These lack the fraction, the T or the zone, name a
    // month 13 or a 30 February, or have text left over at the end.
    for (const char* bad : {"2026-12-16T09:30:00Z",
                            "2026-12-16 09:30:00.250Z",
                            "2026-13-16T09:30:00.250Z",
                            "2026-02-30T09:30:00.250Z",
                            "2026-12-16T09:30:00.250",
                            "",
                            "garbage",
                            "2026-12-16T09:30:00.250Zjunk"}) {
        EXPECT_FALSE(ISO8601::parse(bad).has_value()) << bad;
    }
}

// Every four-digit year reads and writes exactly; nothing outside them reads, and writing clamps.
TEST(ISO8601, CoversTheYears0000To9999) {
    // The years 1601 and 2263 lie outside what 64-bit nanoseconds around 1970 can hold, so these
    // fail if a step on the way uses them.
    for (const char* text : {"0000-01-01T00:00:00.000Z",
                             "1601-01-01T00:00:00.000Z",
                             "1000-06-15T12:00:00.001Z",
                             "2263-01-01T00:00:00.000Z",
                             "9999-12-31T23:59:59.999Z"}) {
        auto date = ISO8601::parse(text);
        ASSERT_TRUE(date.has_value()) << text;
        EXPECT_EQ(ISO8601::format(*date), text);
    }
    EXPECT_EQ(ISO8601::parse("1601-01-01T00:00:00.000Z"), Date(sys_days{1601y / 1 / 1}));
    // Each local text has a four-digit year, but its UTC moment does not: this one is half an hour
    // before year 0000, the next half an hour into 10000. The range is checked after the offset is
    // applied.
    EXPECT_EQ(ISO8601::parse("0000-01-01T00:30:00.000+01:00"), std::nullopt);
    EXPECT_EQ(ISO8601::parse("9999-12-31T23:30:00.000-01:00"), std::nullopt);
    // Writing never fails: moments beyond either end become the first or last one that can be
    // written, and so do not read back as the same date.
    EXPECT_EQ(ISO8601::format(Date::min()), "0000-01-01T00:00:00.000Z");
    EXPECT_EQ(ISO8601::format(Date::max()), "9999-12-31T23:59:59.999Z");
}
