/*
 * Damages chosen pages of an archive on disk and checks that the store notices, refuses further
 * work and leaves the file's bytes as they were. Damage comes to light in three ways: while
 * opening, through checkPages, or when an ordinary statement meets the bad page. The last two set
 * the connection's damaged flag and call its handler once. Bytes are compared only after the store
 * has closed, since closing could also write to the file.
 */
#include "DamagedArchive.h"
#include "KestroveCore/ArchiveStore.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

const std::string malformed = "database disk image is malformed";

struct DamageCase {
    DamagedPage page;
    bool opens; // whether opening reads the damaged page
};

// Every way the archive writes afterwards, each of which must be refused.
void expectEveryWriteRefused(ArchiveStore& archive) {
    // A profile and an address of their own, so these rows cannot be passed over as already
    // archived.
    HistorySource source{"chrome", "Other", "/o/History", HistorySource::Engine::chromium};
    HistoryVisit visit;
    visit.visitID = 1;
    visit.url = "https://new.example/";
    EXPECT_THROW(archive.merge({visit}, source), DBError);
    EXPECT_THROW(archive.merge({HistorySearch{"t", "https://s/?q=t", "t"}}, source), DBError);
    EXPECT_THROW(archive.setDomainCategory("new.example", "News"), DBError);
    // Called bare because metaSet reports no failure: an exception here would end the test as
    // failed.
    archive.metaSet("onboarded", "0");
    try {
        archive.db->execute("INSERT INTO focus (start_utc, app) VALUES ('2026-01-01T00:00:00.000Z', 'x')");
        ADD_FAILURE() << "a focus row was written";
    } catch (const DBError& error) {
        // Finding the text at position 0 means the message starts with it: SQLite's words first,
        // then the refused statement.
        EXPECT_EQ(error.message.rfind(malformed + " — in: INSERT INTO focus", 0), 0u) << error.message;
    }
}

} // namespace

TEST(ArchiveDamage, PageDamageIsFoundAndTheFileIsLeftExactlyAsFound) {
    const DamageCase cases[] = {
        {DamagedPage::meta, false},
        {DamagedPage::visits, true},
        {DamagedPage::index, true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(nameOf(c.page));
        // A new platform for each case, so one case's damage cannot be found by the next.
        TestPlatform platform;
        const auto file = platform.root / "kestrove.db";
        writeArchiveToDamage(file);
        damagePage(file, c.page);
        const std::string before = fileBytes(file);
        if (!c.opens) {
            // The settings are read while opening: the file is not taken for a new, empty archive.
            try {
                ArchiveStore archive(file);
                ADD_FAILURE() << "a damaged archive opened";
            } catch (const DBError& error) {
                EXPECT_NE(error.message.find(malformed), std::string::npos) << error.message;
            }
        } else {
            ArchiveStore archive(file);
            int handled = 0;
            archive.db->setDamageHandler([&] { ++handled; });
            // Opening did not touch the damaged page, so the flag stays clear until checkPages
            // reads it.
            EXPECT_FALSE(archive.db->damaged());
            EXPECT_FALSE(archive.checkPages());
            EXPECT_TRUE(archive.db->damaged());
            EXPECT_EQ(handled, 1);
            expectEveryWriteRefused(archive);
            EXPECT_FALSE(archive.checkPages());
            EXPECT_EQ(handled, 1) << "the handler hears of the damage once";
        }
        EXPECT_EQ(fileBytes(file), before) << "the damaged file was changed";
    }
}

TEST(ArchiveDamage, AStatementMeetingDamageStopsTheStoreForGood) {
    TestPlatform platform;
    const auto file = platform.root / "kestrove.db";
    writeArchiveToDamage(file);
    damagePage(file, DamagedPage::visits);
    const std::string before = fileBytes(file);
    {
        ArchiveStore archive(file);
        int handled = 0;
        // Goes through because nothing has read the damaged page yet.
        archive.db->setDamageHandler([&] { ++handled; });
        // A write that succeeds before the damage is met stays in the log file, never in the file.
        archive.metaSet("seen", "1");
        // The leading wildcard rules out an index lookup on the title, so the statement has to go
        // through the rows and meets the bad page.
        EXPECT_THROW(archive.db->query("SELECT count(*) FROM visits WHERE title LIKE '%9%'"), DBError);
        EXPECT_TRUE(archive.db->damaged());
        EXPECT_EQ(handled, 1);
        // Reads are refused too: nothing read from the file may be taken as whole.
        EXPECT_THROW(archive.db->query("SELECT 1"), DBError);
        expectEveryWriteRefused(archive);
    }
    // Closing the last connection normally copies the write-ahead log into the database, which
    // would carry "seen" into the file. The inner scope ends first so that this is covered.
    EXPECT_EQ(fileBytes(file), before) << "closing wrote the log back into the damaged file";
}

TEST(ArchiveDamage, ASoundArchivePassesItsCheck) {
    TestPlatform platform;
    const auto file = platform.root / "kestrove.db";
    writeArchiveToDamage(file);
    ArchiveStore archive(file);
    // The same file the other tests start from, without the damagePage step, so their failures
    // come from the damage alone.
    EXPECT_TRUE(archive.checkPages());
    EXPECT_FALSE(archive.db->damaged());
    archive.metaSet("k", "v");
    EXPECT_EQ(archive.metaGet("k"), "v");
}

TEST(ArchiveDamage, ACancelledCheckGivesNoVerdict) {
    TestPlatform platform;
    const auto file = platform.root / "kestrove.db";
    writeArchiveToDamage(file);
    damagePage(file, DamagedPage::visits);
    ArchiveStore archive(file);
    platform::Cancellation cancelled;
    cancelled.cancel();
    // True here means only that no damage was found. The same file fails below with a token that
    // is not cancelled, so stopping early must not be remembered as a result.
    EXPECT_TRUE(archive.checkPages(&cancelled));
    EXPECT_FALSE(archive.db->damaged());
    platform::Cancellation running;
    EXPECT_FALSE(archive.checkPages(&running));
    EXPECT_TRUE(archive.db->damaged());
}
