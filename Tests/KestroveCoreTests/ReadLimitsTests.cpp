/*
 * Exercises the limits put on reading a database: a work budget that interrupts long queries, a
 * cap on temporary files, and a check that the named tables are ordinary ones. Each test builds
 * its database in a temporary directory and compares the start or the whole of the DBError
 * message.
 */
#include "KestroveCore/ReadLimits.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::testing::TempDir;

namespace {

// The recursion has no WHERE to stop it, so the count never completes by itself.
const std::string endless =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";

// Returns the DBError message, or an empty string when the query succeeds. Callers test for a
// prefix with rfind(prefix, 0) == 0, which an empty string cannot satisfy, so an unexpected
// success fails the test.
std::string failureOf(SQLiteStore& db, const std::string& sql) {
    try {
        db.query(sql);
    } catch (const DBError& error) {
        return error.message;
    }
    return "";
}

} // namespace

TEST(ReadLimits, TheWorkBudgetEndsAnEndlessQueryAndLetsBoundedWorkFinish) {
    TempDir dir;
    SQLiteStore db(dir / "a.db", false);
    // Declared after db, so it is destroyed first, while the store it was built on still exists.
    ReadLimits::WorkBudget budget(db, 5'000'000);
    EXPECT_EQ(*db.scalarInt("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 10000) "
                            "SELECT count(*) FROM r"),
              10000);
    EXPECT_EQ(failureOf(db, endless).rfind("interrupted — in: WITH RECURSIVE", 0), 0u);
}

TEST(ReadLimits, TemporaryFilesStopAtTheCap) {
    TempDir dir;
    { SQLiteStore(dir / "a.db", false).execute("CREATE TABLE t(x)"); }
    // About 12 MB to sort: more than the page cache holds, so the sort spills to a temporary file.
    const std::string bigSort =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100000) "
        "SELECT count(*) FROM (SELECT n, randomblob(100) b FROM r ORDER BY b)";
    // The blobs alone come to 100000 * 100 = 10,000,000 bytes, far above 1 << 20 = 1,048,576. The
    // same query succeeds below under the default cap, so the cap is what stops it here.
    SQLiteStore capped(dir / "a.db", true, ReadLimits::vfsName(1 << 20));
    EXPECT_EQ(failureOf(capped, bigSort).rfind("database or disk is full — in: ", 0), 0u);
    SQLiteStore roomy(dir / "a.db", true, ReadLimits::vfsName());
    EXPECT_EQ(*roomy.scalarInt(bigSort), 100000);
}

TEST(ReadLimits, OnlyOrdinaryTablesPass) {
    TempDir dir;
    SQLiteStore db(dir / "a.db", false);
    db.execute("CREATE TABLE VISITS(id)");
    db.execute("CREATE TABLE urls(id)");
    // Creating a view does not run it. A check that read from this one instead of looking at its
    // kind would never return.
    db.execute("CREATE VIEW moz_historyvisits AS " + endless);
    db.execute("CREATE VIRTUAL TABLE history_visits USING fts5(title)");
    // VISITS matches visits, so case is ignored, and keyword_search_terms was never created, so a
    // missing table is accepted.
    EXPECT_NO_THROW(ReadLimits::requireOrdinaryTables(db, {"visits", "urls", "keyword_search_terms"}));
    for (const char* table : {"moz_historyvisits", "history_visits"}) {
        try {
            // The ordinary urls comes first, so the check must go on past a good name, and the
            // message must name the offending table.
            ReadLimits::requireOrdinaryTables(db, {"urls", table});
            ADD_FAILURE() << table;
        } catch (const DBError& error) {
            EXPECT_EQ(error.message, std::string("not a table: ") + table);
        }
    }
}
