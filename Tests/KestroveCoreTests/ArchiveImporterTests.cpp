/*
 * Runs ArchiveImporter against a real archive and a legacy database, both built on disk under the
 * test's own platform. The fixture opens the archive but puts no legacy file in place, so each
 * test decides what lies at that path before calling importIfNeeded. Results are read back from
 * the archive's rows, from the imported_python setting that marks a finished import, and from the
 * connection's list of attached databases.
 */
#include "DamagedArchive.h"
#include "KestroveCore/ArchiveImporter.h"
#include "KestroveCore/ArchiveStore.h"
#include "TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrove;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {
// The member order matters: legacy is computed from platform, and archive is destroyed before the
// platform whose folder holds its file.
struct ImporterTest : ::testing::Test {
    TestPlatform platform;
    std::unique_ptr<ArchiveStore> archive;
    fs::path legacy = platform.paths->home() / "kestrove/out/kestrove.db";

    void SetUp() override {
        archive = std::make_unique<ArchiveStore>(platform.root / "kestrove.db");
        fs::create_directories(legacy.parent_path());
    }
    // A legacy archive with the given tables (the current schema's columns) and rows.
    void makeLegacy(const std::vector<std::string>& statements) {
        // The store closes when this function returns, so the importer meets a finished file with
        // no connection of the test's still on it.
        SQLiteStore old(legacy, false);
        for (const auto& s : statements)
            old.execute(s);
    }
    std::int64_t count(const std::string& table) {
        return *archive->db->scalarInt("SELECT count(*) FROM " + table);
    }
    // Attachments belong to one connection, so this asks the archive's own. A leftover "old" would
    // show that an import ended without detaching.
    bool attached() {
        for (const auto& row : archive->db->query("PRAGMA database_list"))
            if (row.text("name") == "old")
                return true;
        return false;
    }
};

const std::string visitsTable =
    "CREATE TABLE visits (browser TEXT, profile TEXT, visit_id INT, url TEXT, title TEXT, visit_time_utc "
    "TEXT, "
    "visit_count INT, typed_count INT, transition TEXT, duration_s REAL, from_visit INT)";
} // namespace

TEST_F(ImporterTest, NothingToDoWithoutLegacyFileOrOnceImported) {
    EXPECT_FALSE(ArchiveImporter::needsImport(platform.services));
    EXPECT_FALSE(ArchiveImporter::importIfNeeded(*archive, platform.services));
    EXPECT_FALSE(archive->metaGet("imported_python").has_value());

    // The setting stops the import, not needsImport, which still answers true for a file that is
    // merely present. Opening the text written here would end in a DBError, so a plain false
    // proves it was not read.
    archive->metaSet("imported_python", "1");
    std::ofstream(legacy) << "not even a database";
    EXPECT_TRUE(ArchiveImporter::needsImport(platform.services));
    EXPECT_FALSE(ArchiveImporter::importIfNeeded(*archive, platform.services)); // never opens the file
}

TEST_F(ImporterTest, CopiesTablesOnceAndKeepsCurrentRows) {
    archive->metaSet("imported_python", "0"); // any text but "1" still imports
    HistorySource source{"chrome", "Default", "/h", HistorySource::Engine::chromium};
    // Shares its number with the first legacy visit. The archive's version must win, so the two
    // legacy rows add only visit 2 and the count ends at 2.
    HistoryVisit current{"chrome", "Default", 1, "https://current/", "Current", {}, 1, 0, {}, {}, {}};
    archive->merge({current}, source);
    archive->setMergedFile(source, "as merged");
    makeLegacy(
        {visitsTable,
         "INSERT INTO visits VALUES ('chrome','Default',1,'https://legacy/','Legacy','t',1,0,NULL,NULL,NULL)",
         "INSERT INTO visits VALUES ('chrome','Default',2,'https://two/','Two','t',1,0,NULL,NULL,NULL)",
         "CREATE TABLE searches (browser TEXT, profile TEXT, term TEXT, url TEXT, title TEXT)",
         "INSERT INTO searches VALUES ('chrome','Default','q','u','t')",
         "CREATE TABLE focus (id INTEGER PRIMARY KEY, start_utc TEXT, end_utc TEXT, app TEXT, url TEXT, "
         "title TEXT, ticks INT, active_s REAL)",
         "INSERT INTO focus VALUES (99,'a','b','Safari','u','t',3,4.5)"});
    // Taken once makeLegacy has closed the file, to show at the end that importing left its size
    // and modification time alone.
    struct stat before {};
    stat(legacy.c_str(), &before);

    EXPECT_TRUE(ArchiveImporter::importIfNeeded(*archive, platform.services));
    EXPECT_EQ(count("visits"), 2);
    EXPECT_EQ(archive->db->query("SELECT url FROM visits WHERE visit_id = 1")[0].text("url"),
              "https://current/");
    EXPECT_EQ(count("searches"), 1);
    EXPECT_EQ(archive->db->query("SELECT id, app, active_s FROM focus")[0].text("app"), "Safari");
    EXPECT_NE(archive->db->query("SELECT id FROM focus")[0].integer("id"), 99); // new ids
    EXPECT_EQ(archive->metaGet("imported_python"), "1");
    EXPECT_FALSE(attached());
    // Visits of the source came in another way: its database is read again at the next sync.
    EXPECT_FALSE(archive->mergedFile(source).has_value());

    // Focus rows get new ids, so a second copy would not collide with the first. A count still at
    // 1 shows that nothing was copied again.
    EXPECT_FALSE(ArchiveImporter::importIfNeeded(*archive, platform.services));
    EXPECT_EQ(count("focus"), 1);
    struct stat after {};
    stat(legacy.c_str(), &after);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ(before.st_size, after.st_size);
}

TEST_F(ImporterTest, PartialOrEmptyLegacyArchives) {
    // Setting user_version writes a valid database without a single table. That still counts as a
    // finished import, so the marker is set.
    makeLegacy({"PRAGMA user_version = 1"});
    EXPECT_TRUE(ArchiveImporter::importIfNeeded(*archive, platform.services));
    EXPECT_EQ(archive->metaGet("imported_python"), "1");
}

TEST_F(ImporterTest, FailuresLeaveTheArchiveAsItWasAndDetached) {
    // Visits copy, then the searches table has the wrong shape: everything rolls back.
    makeLegacy(
        {visitsTable,
         "INSERT INTO visits VALUES ('chrome','Default',5,'https://legacy/','L','t',1,0,NULL,NULL,NULL)",
         "CREATE TABLE searches (term TEXT)",
         "INSERT INTO searches VALUES ('q')"});
    EXPECT_THROW(ArchiveImporter::importIfNeeded(*archive, platform.services), DBError);
    // The visits table has the right shape and could be copied, so zero rows here means a
    // rollback.
    EXPECT_EQ(count("visits"), 0);
    EXPECT_FALSE(archive->metaGet("imported_python").has_value());
    EXPECT_FALSE(attached());
    // Retried by the next sync, failing the same way.
    EXPECT_THROW(ArchiveImporter::importIfNeeded(*archive, platform.services), DBError);
    EXPECT_FALSE(attached());

    fs::remove(legacy);
    std::ofstream(legacy) << std::string(4096, 'j');
    EXPECT_THROW(ArchiveImporter::importIfNeeded(*archive, platform.services), DBError);
    EXPECT_FALSE(attached());
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM meta"), 0);

    // A legacy file with a malformed page: the damage is that file's, never the archive's.
    fs::remove(legacy);
    kestrove::testing::writeArchiveToDamage(legacy);
    kestrove::testing::damagePage(legacy, kestrove::testing::DamagedPage::visits);
    EXPECT_THROW(ArchiveImporter::importIfNeeded(*archive, platform.services), DBError);
    // The archive must not take the blame for an error met while reading the other file, because a
    // store marked damaged refuses its later statements.
    EXPECT_FALSE(archive->db->damaged());
    EXPECT_FALSE(attached());
    EXPECT_EQ(count("visits"), 0);
}
