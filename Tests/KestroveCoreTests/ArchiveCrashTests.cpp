#include "KestroveCore/ArchiveStore.h"
#include "TestPlatform.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrove;
using kestrove::testing::TestPlatform;

namespace {
std::vector<HistoryVisit> manyVisits(int count) {
    std::vector<HistoryVisit> visits;
    visits.reserve(count);
    for (int i = 1; i <= count; ++i) {
        HistoryVisit v;
        v.visitID = i;
        v.url = "https://host" + std::to_string(i % 5000) + ".example/page/" + std::to_string(i);
        v.title = "Page " + std::to_string(i);
        v.visitedAt = Date(std::chrono::seconds(1'700'000'000 + i));
        v.visitCount = 1;
        visits.push_back(std::move(v));
    }
    return visits;
}

int pausePipe = -1;

// Called by a temporary trigger in the child: tells the parent the merge is half done, then waits to
// be killed with the transaction open.
void pauseHere(sqlite3_context* context, int, sqlite3_value**) {
    char ready = 'r';
    (void)!write(pausePipe, &ready, 1);
    for (;;)
        pause();
    sqlite3_result_null(context);
}
} // namespace

TEST(ArchiveCrash, KilledMidMergeKeepsEachSourceWholeOrAbsent) {
    TestPlatform platform;
    const auto file = platform.root / "kestrove.db";
    HistorySource first{"chrome", "Default", "/a/History", HistorySource::Engine::chromium};
    HistorySource second{"chrome", "Profile 1", "/b/History", HistorySource::Engine::chromium};
    const int total = 60'000;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        pausePipe = fds[1];
        ArchiveStore archive(file);
        archive.merge(manyVisits(total), first);
        // A tiny page cache makes the open transaction spill pages into the log before it is killed.
        archive.db->execute("PRAGMA cache_size=20");
        sqlite3_create_function(
            archive.db->handle(), "pause_here", 0, SQLITE_UTF8, nullptr, pauseHere, nullptr, nullptr);
        archive.db->execute("CREATE TEMP TRIGGER halfway AFTER INSERT ON main.visits WHEN NEW.visit_id = " +
                            std::to_string(total / 2) + " BEGIN SELECT pause_here(); END");
        archive.merge(manyVisits(total), second);
        _exit(0); // never reached: the parent kills the merge half way
    }
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1) << "the child ended before reaching the middle of its merge";
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    ArchiveStore reopened(file);
    EXPECT_EQ(reopened.db->query("PRAGMA integrity_check")[0].text("integrity_check"), "ok");
    EXPECT_EQ(reopened.db->scalarInt("SELECT count(*) FROM visits WHERE profile = 'Default'"), total);
    EXPECT_EQ(reopened.db->scalarInt("SELECT count(*) FROM visits WHERE profile = 'Profile 1'"), 0);
    // The interrupted source merges whole on the next sync.
    EXPECT_EQ(reopened.merge(manyVisits(total), second), total);
}
