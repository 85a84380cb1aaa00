/*
 * Exercises the store against database files in a temporary directory, from value conversion and
 * row reading up to locking, interrupts and full disks. The fixture opens a fresh store and
 * creates one small table; tests that need a rival writer open a second store on the same path and
 * so get a separate SQLite connection. Failures are checked by message text, because the SQLite
 * reason and the start of the statement travel together in one string until readableReason takes
 * them apart. Where two threads must meet at a certain point, promises fix the order instead of
 * sleeps.
 */
#include "KestroveCore/SQLiteStore.h"
#include "TestPlatform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace kestrove;
using kestrove::testing::TempDir;

namespace {
// dir stands before store because members are built in declaration order and destroyed in reverse:
// the path must be there when the store opens it, and the connection closes before the directory
// object goes.
struct StoreTest : ::testing::Test {
    TempDir dir;
    SQLiteStore store{dir / "t.db", false};
    // v has no declared type, so SQLite keeps integers, text, blobs and nulls as they were given.
    // The key on k is what makes a second insert of the same name collide.
    void SetUp() override { store.execute("CREATE TABLE t (k TEXT PRIMARY KEY, v)"); }
    // Dereferencing is sound because count(*) yields a row even for an empty table, with 0 rather
    // than NULL.
    std::int64_t count() { return *store.scalarInt("SELECT count(*) FROM t"); }
};
} // namespace

// An accessor answers with an empty optional when the value has no faithful form in that type.
// Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. 1e19 lies above the 64-bit maximum
// of about 9.22e18 and gives no integer, while -2^63 is exactly the minimum and does. Text is not
// parsed: "12" is no number.
TEST(DBValue, Conversions) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        DBValue value;
        std::optional<std::int64_t> asInt;
        std::optional<double> asDouble;
        std::optional<std::string> asText;
    } cases[] = {
        {DBValue(2.9), 2, 2.9, std::nullopt},
        {DBValue(-2.9), -2, -2.9, std::nullopt},
        {DBValue(std::nan("")), std::nullopt, std::nullopt, std::nullopt},
        {DBValue(inf), std::nullopt, inf, std::nullopt},
        {DBValue(1e19), std::nullopt, 1e19, std::nullopt},
        {DBValue(-9223372036854775808.0),
         std::numeric_limits<std::int64_t>::min(),
         -9223372036854775808.0,
         std::nullopt},
        {DBValue(std::int64_t{3}), 3, 3.0, std::nullopt},
        {DBValue("12"), std::nullopt, std::nullopt, "12"},
        {DBValue(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.intValue(), c.asInt);
        EXPECT_EQ(c.value.text(), c.asText);
        if (c.asDouble && !std::isnan(*c.asDouble)) {
            EXPECT_EQ(c.value.doubleValue(), c.asDouble);
        } else if (!c.asDouble) {
            // An empty asDouble covers two situations. The NaN row is a real and must still return
            // a value, which cannot be compared with EXPECT_EQ because NaN is unequal to itself;
            // the text and null rows must return nothing.
            EXPECT_EQ(c.value.doubleValue().has_value(), c.value.kind() == DBValue::Kind::real);
        }
    }
}

TEST_F(StoreTest, ExecuteReturnsTheConnectionsChangeCount) {
    // The first insert adds a row and counts 1; the next one meets the existing key 'a', is
    // ignored and counts 0 without an error.
    EXPECT_EQ(store.execute("INSERT OR IGNORE INTO t VALUES (?, ?)", {"a", 1}), 1);
    EXPECT_EQ(store.execute("INSERT OR IGNORE INTO t VALUES (?, ?)", {"a", 2}), 0);
    store.execute("INSERT INTO t VALUES ('b', 1), ('c', 1)");
    // A SELECT reports what the last change left, not a row count.
    EXPECT_EQ(store.execute("SELECT * FROM t"), 2);
    EXPECT_NO_THROW(store.execute("PRAGMA journal_mode=WAL"));
    // Only the first of two statements runs.
    store.execute("DELETE FROM t WHERE k='a'; DELETE FROM t");
    // Three rows stood before: a, b and c. Removing 'a' leaves 2, whereas the second DELETE would
    // have left 0.
    EXPECT_EQ(count(), 2);
}

TEST_F(StoreTest, QueryReadsTypesAndNames) {
    store.execute("INSERT INTO t VALUES ('b', x'00ff')");
    EXPECT_TRUE(store.query("SELECT * FROM t WHERE k = 'none'").empty());
    Rows rows = store.query("SELECT v AS x, 1 AS x, 2.5 AS r, NULL AS n, k FROM t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["x"].intValue(), 1); // the later of two equal names wins
    EXPECT_EQ(rows[0]["r"].doubleValue(), 2.5);
    EXPECT_TRUE(rows[0]["n"].isNull());
    // An absent column reads as null, so isNull cannot tell a misspelt name from an SQL NULL.
    // text() substitutes "?" instead.
    EXPECT_TRUE(rows[0]["missing"].isNull());
    EXPECT_EQ(rows[0].text("k"), "b");
    EXPECT_EQ(rows[0].text("missing"), "?");
    EXPECT_TRUE(store.query("SELECT v FROM t")[0]["v"].isNull()); // a BLOB reads as null
}

TEST_F(StoreTest, TextIsBoundUpToNulAndRepairedOnRead) {
    // The explicit length 5 carries the NUL and the bytes after it into the string; built from the
    // bare literal, it would already end at "ab" and the test would show nothing about binding.
    store.execute("INSERT INTO t VALUES (?, 0)", {std::string("ab\0cd", 5)});
    EXPECT_EQ(store.query("SELECT k FROM t")[0].text("k"), "ab");
    // The cast stores the bytes 61 ff 62 unchanged as text. ff cannot occur in UTF-8, so reading
    // has to replace it with U+FFFD, whose bytes are EF BF BD.
    store.execute("INSERT INTO t VALUES (CAST(x'61ff62' AS TEXT), 0)");
    // Both rows have v = 0, hence the extra condition on k. The expected literal is split because
    // a hex escape swallows the hex digits after it, and the letter b is one.
    EXPECT_EQ(store.query("SELECT k FROM t WHERE v = 0 AND k <> 'ab'")[0].text("k"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(StoreTest, ScalarOverNoRowOrNullIsEmpty) {
    // No row and a NULL value give the same empty answer, so a caller that must tell them apart
    // needs query instead.
    EXPECT_FALSE(store.scalarInt("SELECT v FROM t").has_value());
    store.execute("INSERT INTO t VALUES ('a', NULL)");
    EXPECT_FALSE(store.scalarInt("SELECT v FROM t").has_value());
    EXPECT_EQ(store.scalarInt("SELECT count(*) FROM t"), 1);
}

TEST_F(StoreTest, ErrorsNameTheFirst80CharactersOfTheStatement) {
    // The text before the run of x is 34 characters long, so the cut at 80 falls inside the 60 x's
    // and the accented tail is not reached. Here bytes and characters still agree, which is why
    // substr can build the expectation.
    std::string sql = "SELECT * FROM no_such_table WHERE " + std::string(60, 'x') + " = 'é€'";
    try {
        store.query(sql);
        // Without FAIL a query that did not throw would leave the test passing with nothing
        // compared.
        FAIL();
    } catch (const DBError& e) {
        EXPECT_EQ(e.message, "no such table: no_such_table — in: " + sql.substr(0, 80));
    }
    // Characters, not bytes: a statement of multi-byte characters is cut at 80 characters.
    std::string wide = "SELECT '" + std::string(40, 'a');
    for (int i = 0; i < 50; ++i)
        wide += "é";
    wide += "' FROM nowhere";
    try {
        store.query(wide);
        FAIL();
    } catch (const DBError& e) {
        std::string expected = "SELECT '" + std::string(40, 'a');
        // The opening takes 8 + 40 = 48 characters, which leaves room for 32 of the 50 accented
        // ones. They take two bytes apiece in UTF-8, so a cut at 80 bytes would have kept just 16.
        for (int i = 0; i < 32; ++i)
            expected += "é";
        EXPECT_EQ(e.message, "no such table: nowhere — in: " + expected);
    }
    EXPECT_THROW(store.execute("INSERT INTO t VALUES ('a')"), DBError);
    EXPECT_EQ(count(), 0); // the connection stays usable
}

TEST_F(StoreTest, WriteTransactionRollsBackAndRethrowsTheBodysError) {
    // A type unrelated to DBError or std::exception shows that the rollback works for whatever the
    // body throws and passes it on with its type intact.
    struct BodyError {};
    EXPECT_THROW(store.writeTransaction([&] {
        store.execute("INSERT INTO t VALUES ('a', 1)");
        store.execute("INSERT INTO t VALUES ('b', 1)");
        throw BodyError{};
    }),
                 BodyError);
    EXPECT_EQ(count(), 0);
    // The body's return value comes back through writeTransaction, here the change count of 1.
    EXPECT_EQ(store.writeTransaction([&] { return store.execute("INSERT INTO t VALUES ('a', 1)"); }), 1);
    EXPECT_EQ(count(), 1);
    // Nested inside a lock-only transaction on the same thread.
    store.transaction(
        [&] { store.writeTransaction([&] { store.execute("INSERT INTO t VALUES ('b', 1)"); }); });
    EXPECT_EQ(count(), 2);
}

TEST_F(StoreTest, BeginImmediateFailsWhenAnotherConnectionWrites) {
    SQLiteStore other(dir / "t.db", false);
    other.execute("BEGIN IMMEDIATE");
    // ran stays false because the lock is taken before the body starts. The message points the
    // same way: the statement it names is BEGIN IMMEDIATE, not one from the body.
    bool ran = false;
    try {
        store.writeTransaction([&] { ran = true; });
        FAIL();
    } catch (const DBError& e) {
        EXPECT_EQ(e.message, "database is locked — in: BEGIN IMMEDIATE");
    }
    EXPECT_FALSE(ran);
    other.execute("ROLLBACK");
}

// While a hold lives no writer begins, on its store's connection or another; reads go on. Moved, it
// still holds; at its end writes go on.
TEST_F(StoreTest, AWriteHoldKeepsEveryWriterOutUntilItEnds) {
    SQLiteStore other(dir / "t.db", false);
    // The result tells whether the transaction could begin, so false here means that the body did
    // not run and no row was added.
    const auto insert = [](SQLiteStore& into, const char* key) {
        return into.tryWriteTransaction([&] { into.execute("INSERT INTO t VALUES (?, 1)", {key}); });
    };
    {
        auto hold = store.holdWrites(std::chrono::seconds(10));
        ASSERT_TRUE(hold);
        EXPECT_FALSE(insert(store, "a"));
        EXPECT_FALSE(insert(other, "b"));
        // Moving out of the optional leaves an emptied hold behind, and reset destroys it. If that
        // destructor gave up the lock, the next insert would succeed; the lock must go with moved,
        // which ends with this block.
        const SQLiteStore::WriteHold moved = std::move(*hold);
        hold.reset();
        EXPECT_FALSE(insert(other, "b"));
        EXPECT_EQ(count(), 0);
    }
    // Reusing the keys "a" and "b" also proves that the refused attempts left nothing behind,
    // since a leftover row would violate the primary key.
    EXPECT_TRUE(insert(store, "a"));
    EXPECT_TRUE(insert(other, "b"));
    EXPECT_EQ(count(), 2);
}

// No hold where there is no file, or where another connection's writer never gives the lock up: only
// this store's own write is interrupted.
TEST_F(StoreTest, NoWriteHoldWithoutAFileOrPastAnotherConnectionsWriter) {
    SQLiteStore memory(":memory:", false);
    EXPECT_FALSE(memory.holdWrites(std::chrono::seconds(10)));

    SQLiteStore other(dir / "t.db", false);
    other.execute("BEGIN IMMEDIATE");
    other.execute("INSERT INTO t VALUES ('kept', 1)");
    // The wait is expected to run out here, so it is kept to 20 milliseconds; the 10-second limits
    // elsewhere are upper bounds for calls that should finish sooner.
    EXPECT_FALSE(store.holdWrites(std::chrono::milliseconds(20)));
    other.execute("COMMIT");
    // The other connection's row survives: giving up on the hold left its open transaction
    // untouched.
    EXPECT_EQ(count(), 1);
}

// The bad interleaving on purpose: the hold is asked for while a write transaction runs on another
// thread, its statements one after another, so that interrupts also fall between them and are lost.
// The write is cut short all the same and rolls back whole, rows written before the interrupt too.
TEST_F(StoreTest, AHoldCutsShortAWriteInProgressWhichRollsBackWhole) {
    std::promise<void> writing;
    std::atomic<bool> givenUp = false;
    std::optional<std::string> failure;
    std::thread writer([&] {
        try {
            store.writeTransaction([&] {
                store.execute("INSERT INTO t VALUES ('first', 1)");
                // Signalled after the first insert, so the hold is requested when the transaction
                // is open and already has a row to lose. A promise accepts one set_value, so this
                // body must not be run twice.
                writing.set_value();
                for (int i = 0; !givenUp; ++i) {
                    store.execute("INSERT INTO t VALUES (?, ?)", {std::to_string(i), i});
                }
            });
        } catch (const DBError& error) {
            failure = error.message;
        }
    });
    writing.get_future().wait();
    auto hold = store.holdWrites(std::chrono::seconds(10));
    // Ends the loop in case no hold was obtained; otherwise the writer would insert for ever and
    // the join would hang.
    givenUp = true;
    // Joining comes before the ASSERTs because they return from the test on failure, and
    // destroying a joinable thread terminates the process. It also makes reading failure here free
    // of a data race.
    writer.join();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "interrupted — in: INSERT INTO t VALUES (?, ?)");
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(store.tryWriteTransaction([] {})) << "the hold still holds";
}

TEST_F(StoreTest, ReleasingMemoryEmptiesThePageCacheButNeverWaitsForABusyConnection) {
    store.writeTransaction([&] {
        // 2000 values of 200 bytes make at least 400,000 bytes, enough for the drop below a
        // quarter to stand out from what a connection keeps for itself.
        for (int i = 0; i < 2000; ++i) {
            store.execute("INSERT INTO t VALUES (?, ?)", {std::to_string(i), std::string(200, 'x')});
        }
    });
    store.query("SELECT * FROM t");
    auto cacheUsed = [&] {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(store.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
        return current;
    };
    const int filled = cacheUsed();
    std::promise<void> held;
    std::promise<void> done;
    // The lock has to be taken on another thread: one thread may enter the store again, as nested
    // transactions do, so holding it here would not make the connection busy.
    std::thread holder([&] {
        std::lock_guard hold(store.lock);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_FALSE(store.releaseMemory()); // returns at once, and says so, while another thread holds it
    EXPECT_EQ(cacheUsed(), filled);
    // The holder waits for this signal, so it must come before the join. The checks above are
    // EXPECTs for that reason: a failed one still gets here.
    done.set_value();
    holder.join();
    EXPECT_TRUE(store.releaseMemory());
    EXPECT_LT(cacheUsed(), filled / 4);
}

TEST(SQLiteStoreOpen, ReadOnlyOpensOddPathsAndReportsMissingFiles) {
    TempDir dir;
    // In an SQLite URI a "?" starts the parameters, "#" starts a fragment and "%20" means a space,
    // so an unescaped path would lead to another file. Storing the name as a row lets the second
    // opening prove that it reached the right one.
    for (const char* name : {"with space.db", "hash#1.db", "q?x.db", "pct%20.db"}) {
        {
            SQLiteStore rw(dir / name, false);
            rw.execute("CREATE TABLE marker (name TEXT)");
            rw.execute("INSERT INTO marker VALUES (?)", {name});
        }
        SQLiteStore ro(dir / name, true);
        EXPECT_EQ(ro.query("SELECT name FROM marker")[0].text("name"), name);
        EXPECT_THROW(ro.execute("INSERT INTO marker VALUES ('x')"), DBError);
    }
    try {
        SQLiteStore missing(dir / "sub/missing.db", true);
        FAIL();
    } catch (const DBError& e) {
        // The message carries the last path component alone, not the whole path.
        EXPECT_EQ(e.message, "open failed: missing.db");
    }
    // A path written with a trailing "/" still names its last component.
    for (bool readOnly : {true, false}) {
        try {
            // Appending an empty component leaves a trailing separator, for which filename() is
            // empty; the name has to come from the part before it. The parent folder is missing
            // too, so opening fails even where a file may be created.
            SQLiteStore folder(dir / "sub" / "gone" / "", readOnly);
            FAIL() << readOnly;
        } catch (const DBError& e) {
            EXPECT_EQ(e.message, "open failed: gone") << readOnly;
        }
    }
}

TEST(DBErrorReason, IsSQLitesReasonWithoutTheStatement) {
    // The reason is what precedes the dash and the statement. The full-disk text is reworded with
    // or without a statement, and a message of neither form passes through unchanged, semicolon
    // included.
    const std::pair<std::string, std::string> cases[] = {
        {"database or disk is full — in: INSERT OR IGNORE INTO visits (browser, profile, visit_id, url, "
         "title, v",
         "The disk is full"},
        {"database is locked — in: BEGIN IMMEDIATE", "database is locked"},
        {"database or disk is full", "The disk is full"},
        {"open failed: kestrove.db", "open failed: kestrove.db"},
        {"folder became unreadable; reconnect this browser",
         "folder became unreadable; reconnect this browser"},
    };
    for (const auto& [message, reason] : cases) {
        EXPECT_EQ(readableReason(message), reason) << message;
    }
}

namespace {
// A real file system of a few hundred kilobytes, so that writes meet a full disk. Mounting needs root:
// elsewhere the tests that use it are skipped; as root a mount that fails says why.
struct SmallFileSystem {
    TempDir dir;
    std::filesystem::path root = dir / "small";
    // False with an empty failure means that no mount was tried for lack of root; false with a
    // text means that it was tried and refused.
    bool mounted = false;
    std::string failure;

    SmallFileSystem() {
        std::filesystem::create_directories(root);
        if (geteuid() != 0)
            return;
        mounted =
            ::mount("kestrove-test", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=768k,mode=0700") == 0;
        if (!mounted)
            failure =
                std::string("mounting a tmpfs on ") + root.string() + " failed: " + std::strerror(errno);
    }
    // The detaching unmount works even if something on it is still open. This body runs before dir
    // is destroyed, so the directory is no longer a mount point by then.
    ~SmallFileSystem() {
        if (mounted) {
            ::umount2(root.c_str(), MNT_DETACH);
        }
    }
    std::uintmax_t available() const {
        struct statvfs info {};
        statvfs(root.c_str(), &info);
        return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
    }
};
} // namespace

TEST(SQLiteStoreFullDisk, SaysTheDiskIsFullAndGivesTheLogsSpaceBack) {
    const std::pair<const char*, std::function<void(SQLiteStore&)>> writes[] = {
        {"rows in a write transaction",
         [](SQLiteStore& store) {
             // 1000 blobs of 4000 bytes come to 4 MB against a file system of 768 KB, so the disk
             // runs out partway through the body.
             store.writeTransaction([&] {
                 for (int i = 0; i < 1000; ++i) {
                     store.execute("INSERT INTO t VALUES (randomblob(4000))");
                 }
             });
         }},
        {"one statement alone",
         [](SQLiteStore& store) {
             // The same amount in a single statement, with no explicit transaction around it: the
             // log must be emptied on this path as well.
             store.execute("INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 1000) SELECT randomblob(4000) FROM n");
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        // A new file system per case keeps one write's leftovers from changing the next one's free
        // space. Declared before the store, it is unmounted after the connection has closed.
        SmallFileSystem disk;
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a small file system needs root";
        }
        ASSERT_TRUE(disk.mounted) << disk.failure;
        const auto file = disk.root / "t.db";
        SQLiteStore store(file, false);
        store.execute("CREATE TABLE t (v)");
        store.execute("INSERT INTO t VALUES ('kept')");
        // As after every opening and every thousand pages: what is committed is in the file itself.
        store.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        // Measured with the log already truncated, so that the later comparison shows whether the
        // failed write's log space came back.
        const std::uintmax_t free = disk.available();
        try {
            write(store);
            ADD_FAILURE() << "4 MB fitted on the small disk";
        } catch (const DBError& error) {
            // rfind with position 0 tests for a prefix; the statement that follows differs between
            // the two writes.
            EXPECT_EQ(error.message.rfind("database or disk is full — in: ", 0), 0u) << error.message;
            EXPECT_EQ(readableReason(error.message), "The disk is full");
        }
        // The failed writes no longer hold the space: the log file is emptied.
        EXPECT_EQ(std::filesystem::file_size(file.string() + "-wal"), 0u);
        // Up to 64 KB may stay in use, so small growth outside the log does not fail the check.
        EXPECT_GE(disk.available() + 64 * 1024, free);
        EXPECT_EQ(store.scalarInt("SELECT count(*) FROM t"), 1);
        store.execute("INSERT INTO t VALUES ('later')");
        EXPECT_EQ(store.scalarInt("SELECT count(*) FROM t"), 2);
    }
}
