#include "DamagedArchive.h"
#include "EventualExpectations.h"
#include "ModelFixture.h"

#include <QSignalSpy>
#include <sqlite3.h>

using namespace kestrove;
using namespace kestrove::testing;

// A collecting model over an archive whose visits or index pages are damaged: the check that runs
// after start-up finds it, collection and every write stop, and the file stays exactly as it was.
TEST(AppModelArchiveDamage, TheCheckAfterStartUpStopsCollectionAndLeavesTheFileAlone) {
    for (DamagedPage page : {DamagedPage::visits, DamagedPage::index}) {
        SCOPED_TRACE(nameOf(page));
        ModelFixture fixture;
        const auto file = fixture.archive->url();
        fixture.archive.reset();
        std::filesystem::remove(file.string() + "-wal");
        std::filesystem::remove(file);
        writeArchiveToDamage(file);
        damagePage(file, page);
        const std::string before = fileBytes(file);
        fixture.archive = std::make_shared<ArchiveStore>(file);

        AppModel& model = fixture.makeModel();
        EXPECT_FALSE(model.needsOnboarding()) << "the settings were read as they are";
        EXPECT_FALSE(model.archiveUnavailable());
        QSignalSpy changed(&model, &AppModel::archiveUnavailableChanged);
        model.boot();
        EXPECT_TRUE(model.watcher().isRunning());
        model.checkArchive();
        ASSERT_EVENTUALLY(model.archiveUnavailable());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(model.watcher().isRunning());
        settle();

        // Nothing starts again: no sync, by hand, by timer or on coming back.
        model.runExtract();
        EXPECT_FALSE(model.extracting());
        fixture.timers->fire(AppModel::syncInterval);
        fixture.timers->fire(AppModel::alertInterval);
        fixture.clock->advance(3600.0);
        fixture.activation.notifyBecameActive();
        settle();
        EXPECT_FALSE(model.extracting());
        EXPECT_EQ(changed.count(), 1);

        fixture.model.reset();
        settle();
        fixture.archive.reset();
        EXPECT_EQ(fileBytes(file), before) << "the damaged file was written to";
    }
}

// Damage met by an ordinary read later in the run has the same effect as the check's: SQLite finds
// the malformed page, no one marks it by hand.
TEST(AppModelArchiveDamage, DamageMetByAnyStatementMakesTheArchiveUnavailable) {
    ModelFixture fixture;
    const auto file = fixture.archive->url();
    fixture.archive.reset();
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file);
    writeArchiveToDamage(file);
    fixture.archive = std::make_shared<ArchiveStore>(file);

    AppModel& model = fixture.makeModel();
    model.boot();
    settle();
    EXPECT_FALSE(model.archiveUnavailable());
    // A page goes bad under the running program; the connection forgets the pages it holds, so the
    // next read takes them from the file.
    damagePage(file, DamagedPage::visits);
    sqlite3_db_release_memory(fixture.archive->db->handle());
    // Every row of the visits read through, the damaged leaf among them.
    EXPECT_THROW(fixture.archive->db->scalarInt("SELECT sum(length(title)) FROM visits"), DBError);
    ASSERT_EVENTUALLY(model.archiveUnavailable());
    EXPECT_FALSE(model.watcher().isRunning());
    EXPECT_THROW(fixture.archive->db->execute("INSERT INTO meta VALUES ('k', 'v')"), DBError);
}
