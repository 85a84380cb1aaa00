/*
 * Takes SignedFeedUpdater through update checks with a local feed server, a throwaway signing key
 * and a main thread that the test runs by hand. A check started on the test's thread finishes when
 * the test drains the work posted to ManualHost, and its outcome then lands in the fixture's list
 * or, without a present callback, at the fake workspace. Feed verification, version comparison and
 * fetching are also called directly, with failures told apart by error code. The last test starts
 * a separate probe program with one shared library hidden at a time.
 */
#include "FakeScripting.h"
#include "LoadedLibraries.h"
#include "Platform/Linux/SignedFeedUpdater.h"
#include "TestPlatform.h"
#include "UpdaterFeed.h"
#include "VirtualDisplay.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::platform;
using namespace kestrove::testing;

namespace {

// The main thread as the test runs it: posted work waits until the test drains it, timers until the
// test fires them.
class ManualHost {
public:
    // Both callbacks hold a pointer to this object, so it must outlive the updater they are given
    // to. Posting takes the lock and may come from another thread; timers are added without one,
    // so scheduling has to happen on the test's thread.
    UpdaterHost host() {
        return {[this](std::function<void()> work) {
                    std::lock_guard guard(mutex_);
                    posted_.push_back(std::move(work));
                    arrived_.notify_all();
                },
                [this](std::chrono::milliseconds delay, std::function<void()> work) {
                    timers.push_back({delay, std::move(work)});
                }};
    }
    // Runs posted work until the condition holds; false when nothing more arrives.
    template <typename Condition> bool runUntil(Condition condition) {
        // The condition is evaluated with the lock held, so it must not post work itself.
        std::unique_lock lock(mutex_);
        while (!condition()) {
            // Work already queued is taken without waiting. The minute is a limit on silence
            // between two pieces of work, not on the whole run.
            if (!arrived_.wait_for(lock, std::chrono::seconds(60), [this] { return !posted_.empty(); }))
                return false;
            auto work = std::move(posted_.front());
            posted_.pop_front();
            // Let go while the work runs, because the work may post more, and locking this mutex
            // twice on one thread would be undefined.
            lock.unlock();
            work();
            lock.lock();
        }
        return true;
    }
    // Fires the earliest timer once.
    void fireTimer() {
        // Taken out before it is called, because the callback may schedule the next timer and so
        // change the vector. The front is the timer added first, whatever its delay, and there
        // must be one: front() on an empty vector is undefined.
        auto timer = std::move(timers.front());
        timers.erase(timers.begin());
        timer.second();
    }

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

class RecordingDelegate : public UpdaterDelegate {
public:
    void mayPerform(Updater&, UpdateCheck check) override {
        // Recorded before the refusal is thrown, so a refused check is listed as well.
        asked.push_back(check);
        // The updater turns this exception into a refused outcome that carries its message,
        // "busy".
        if (refuse)
            throw UpdaterError("Test.Updates", 1, "busy");
    }
    bool shouldPostponeRelaunch(Updater&, const UpdateItem&, std::function<void()>) override { return false; }

    bool refuse = false;
    std::vector<UpdateCheck> asked;
};

// Updaters are locals of the tests and helpers, so they are destroyed before the host, delegate
// and key they refer to.
struct SignedFeedUpdaterTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    UpdaterFeedKey key;
    ManualHost host;
    RecordingDelegate delegate;
    std::vector<UpdateOutcome> outcomes;

    InformationDictionary information(const std::string& feedURL) {
        // Feeds signed by the fixture's key match this build, while one signed by a second
        // UpdaterFeedKey does not. The version 1.2 is what the releases offered in the tests are
        // compared with.
        return {{UpdaterKeys::publicKey, key.publicKeyBase64()},
                {UpdaterKeys::feedURL, feedURL},
                {UpdaterKeys::automaticallyUpdate, false},
                {UpdaterKeys::allowsAutomaticUpdates, false},
                {UpdaterKeys::version, std::string("1.2")}};
    }

    std::unique_ptr<SignedFeedUpdater> updater(const std::string& feedURL, bool presentHere = true) {
        SignedFeedUpdater::Options options;
        // The test server speaks plain http on the loopback address, which is refused without this
        // switch.
        options.allowPlainHttpForLoopback = true;
        // Small enough to exceed cheaply; it is the "4 KB" in the message expected for an
        // oversized feed.
        options.maximumFeedBytes = 4096;
        options.defaults = platform.userDefaults;
        options.workspace = workspace;
        // Without the callback the updater handles the outcome itself, which is how a test sees
        // the download page opened through the workspace.
        if (presentHere)
            options.present = [this](const UpdateOutcome& outcome) { outcomes.push_back(outcome); };
        return std::make_unique<SignedFeedUpdater>(information(feedURL), delegate, host.host(), options);
    }

    // One check the user started, run to its end.
    UpdateOutcome check(const std::string& feedURL) {
        // Cleared because the list is shared by all updaters of a test, and a result left from an
        // earlier check would end the wait below at once.
        outcomes.clear();
        auto subject = updater(feedURL);
        subject->start();
        subject->checkForUpdates();
        // A check stays in progress until posted work is drained, so this holds however quickly
        // the server answers.
        EXPECT_FALSE(subject->canCheckForUpdates());
        EXPECT_TRUE(host.runUntil([&] { return !outcomes.empty(); }));
        EXPECT_TRUE(subject->canCheckForUpdates());
        // After a timeout the list is empty and back() would be undefined; the failed expectation
        // above has already reported it.
        return outcomes.empty() ? UpdateOutcome{} : outcomes.back();
    }
};

// Gives 0 when nothing was thrown, which matches none of the expected codes, so wrongly accepted
// input fails the comparison. Exceptions of other types pass through to the test framework.
int failureCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.domain, "Kestrove.Updater");
        EXPECT_FALSE(std::string(error.what()).empty());
        return error.code;
    }
    return 0;
}

} // namespace

TEST_F(SignedFeedUpdaterTest, OnlyAFeedSignedByTheBuildsKeyWithASoundReleaseIsAccepted) {
    const UpdateItem item =
        SignedFeedUpdater::verifyFeed(key.feed("1.4.0", "https://example.org/get"), key.publicKey());
    EXPECT_EQ(item.version, "1.4.0");
    EXPECT_EQ(item.downloadPage, "https://example.org/get");

    UpdaterFeedKey other;
    // A matching pair of text and signature. Several rows below keep one half and spoil the other,
    // so that a single thing is wrong in each.
    const std::string release = releaseText("1.4.0", "https://example.org/get");
    const std::string signature = key.sign(release);
    // The codes follow the stages of verification: 20 for a feed of the wrong shape, 21 for a
    // missing or empty signature, 22 for a signature that does not match, 23 for a correctly
    // signed release with unusable content. The rows for 23 are signed with the right key, as they
    // would otherwise stop at 22. The signature cut to 84 characters keeps whole groups of four,
    // so it still decodes as Base64, to 63 bytes.
    const struct {
        const char* name;
        std::string feed;
        int code;
    } refused[] = {
        {"not JSON", "<html>", 20},
        {"an array", "[1,2]", 20},
        {"release not a text", R"({"release": {"version": "2"}, "signature": "AAAA"})", 20},
        {"no signature", R"({"release": "{}"})", 21},
        {"empty signature", feedOf(release, ""), 21},
        {"signature not Base64", feedOf(release, "!!!!"), 22},
        {"tampered release", feedOf(releaseText("1.4.0", "https://evil.example/get"), signature), 22},
        {"signed with another key", other.feed("1.4.0", "https://example.org/get"), 22},
        {"truncated signature", feedOf(release, signature.substr(0, 84)), 22},
        {"http download page", key.feed("1.4.0", "http://example.org/get"), 23},
        {"download page without host", key.feed("1.4.0", "https://"), 23},
        {"no version", key.feed("", "https://example.org/get"), 23},
        {"version not dotted numbers", key.feed("1.4-beta", "https://example.org/get"), 23},
        {"release not JSON", feedOf("version 2", key.sign("version 2")), 23},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(failureCode([&] { SignedFeedUpdater::verifyFeed(c.feed, key.publicKey()); }), c.code)
            << c.name;
    }
}

TEST_F(SignedFeedUpdaterTest, VersionsCompareByNumericComponents) {
    // Components compare as numbers, so 1.10 is above 1.9. Missing ones count as zero, making 1.2
    // equal to 1.2.0, and leading zeros do not matter. The last pair has 21 digits, more than a
    // 64-bit integer holds, and differs in the final digit alone.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.2", "1.2", 0},
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"2", "1.99.99", 1},
        {"1.2", "1.2.1", -1},
        {"01.2", "1.2", 0},
        {"100000000000000000001", "100000000000000000000", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignedFeedUpdater::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(SignedFeedUpdater::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST_F(SignedFeedUpdaterTest, ANewerSignedReleaseOffersItsDownloadPageThroughTheWorkspace) {
    UpdaterFeedServer server([&](const std::string&) {
        return UpdaterFeedServer::Reply{200, {}, key.feed("1.3", "https://example.org/kestrove/1.3")};
    });
    auto subject = updater(server.url("/feed.json"), false);
    subject->start();
    subject->checkForUpdates();
    // With no present callback the outcome list stays empty, so the end of the check is seen by
    // the updater being ready again.
    ASSERT_TRUE(host.runUntil([&] { return subject->canCheckForUpdates(); }));
    EXPECT_EQ(delegate.asked, std::vector<UpdateCheck>{UpdateCheck::userInitiated});
    EXPECT_EQ(server.paths(), std::vector<std::string>{"/feed.json"});
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{"https://example.org/kestrove/1.3"});
}

TEST_F(SignedFeedUpdaterTest, TheSameOrAnOlderReleaseIsUpToDate) {
    // One equal version and one lower: 1.1.9 has more components than 1.2, but 1 is below 2 in the
    // second.
    for (const char* version : {"1.2", "1.1.9"}) {
        UpdaterFeedServer server([&](const std::string&) {
            return UpdaterFeedServer::Reply{200, {}, key.feed(version, "https://example.org/")};
        });
        const UpdateOutcome outcome = check(server.url("/feed.json"));
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::upToDate) << version;
        EXPECT_FALSE(outcome.item);
    }
    EXPECT_TRUE(workspace->openedURLs.empty());
}

// The program makes and starts its updater as it starts; libcurl and its TLS library wait for a check.
// Looked at in a process of its own: the other tests of this program load libcurl for good.
TEST_F(SignedFeedUpdaterTest, LibcurlIsLoadedOnlyOnceACheckRuns) {
    // The threadsafe style starts the test program anew for the child and runs just this test
    // there, so libraries loaded by earlier tests are absent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string seen = [&] {
                // Lives inside the lambda so that it is shut down before std::_Exit, which runs no
                // destructors.
                UpdaterFeedServer server([&](const std::string&) {
                    return UpdaterFeedServer::Reply{200, {}, key.feed("1.2", "https://example.org/")};
                });
                // Made, started and destroyed in one statement without a check, which must leave
                // libcurl unloaded.
                updater(server.url("/feed.json"))->start();
                const bool before = libraryLoaded("libcurl.so.4");
                const bool upToDate = check(server.url("/feed.json")).kind == UpdateOutcome::Kind::upToDate;
                // The flags print as 0 or 1. The middle one shows that the check really completed,
                // so a check that failed early cannot pass for a late load.
                return "before " + std::to_string(before) + ", up to date " + std::to_string(upToDate) +
                       ", after " + std::to_string(libraryLoaded("libcurl.so.4"));
            }();
            std::fprintf(stderr, "loaded %s\n", seen.c_str());
            std::_Exit(seen == "before 0, up to date 1, after 1" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "");
}

TEST_F(SignedFeedUpdaterTest, ABadFeedIsRefusedWithAClearMessageAndNothingOffered) {
    UpdaterFeedKey other;
    // Where a feed holds a release it is version 9.0, far above 1.2, so the version cannot be what
    // keeps it from being offered.
    UpdaterFeedServer server([&](const std::string& path) {
        UpdaterFeedServer::Reply reply;
        if (path == "/tampered") {
            // The signature is genuine but made over a text with another download page.
            reply.body = feedOf(releaseText("9.0", "https://evil.example/"),
                                key.sign(releaseText("9.0", "https://example.org/")));
        } else if (path == "/unsigned") {
            reply.body = R"({"release": "{\"version\":\"9.0\",\"downloadPage\":\"https://example.org/\"}"})";
        } else if (path == "/other-key") {
            reply.body = other.feed("9.0", "https://example.org/");
        } else if (path == "/huge") {
            // Leading spaces are legal in JSON and the feed behind them is properly signed, so the
            // size alone, over 1 MiB against 4096 bytes, is the reason to refuse it.
            reply.body = std::string(1 << 20, ' ') + key.feed("9.0", "https://example.org/");
        } else if (path == "/malformed") {
            reply.body = "{\"release\": ";
        } else if (path == "/to-http") {
            // The target is a loopback address too, yet the switch that admits the first address
            // does not extend to a redirect.
            reply.status = 302;
            reply.headers["Location"] = "http://127.0.0.1:1/feed.json";
        } else {
            reply.status = 404;
        }
        return reply;
    });
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"/tampered", "The update feed’s signature does not match this build’s release key."},
        {"/unsigned", "The update feed is not signed."},
        {"/other-key", "The update feed’s signature does not match this build’s release key."},
        {"/huge", "The update feed is larger than 4 KB."},
        {"/malformed", "The update feed is not a signed release description."},
        {"/to-http", "The update feed redirected to an address that is not https."},
        {"/missing", "The update feed answered with HTTP status 404."},
    };
    for (const auto& c : cases) {
        const UpdateOutcome outcome = check(server.url(c.path));
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::failed) << c.path;
        EXPECT_EQ(outcome.message, c.message) << c.path;
        EXPECT_FALSE(outcome.item) << c.path;
    }
    EXPECT_TRUE(workspace->openedURLs.empty());
}

TEST_F(SignedFeedUpdaterTest, PlainHttpIsRefusedUnlessTheLoopbackSwitchIsOn) {
    UpdaterFeedServer server([&](const std::string&) {
        return UpdaterFeedServer::Reply{200, {}, key.feed("9", "https://example.org/")};
    });
    // A loopback address with the switch off, then another host with it on: both conditions are
    // needed, and either one missing gives code 10.
    EXPECT_EQ(failureCode([&] {
                  SignedFeedUpdater::fetchFeed(
                      server.url("/feed"), 4096, std::chrono::seconds(30), false, nullptr);
              }),
              10);
    EXPECT_EQ(failureCode([&] {
                  SignedFeedUpdater::fetchFeed(
                      "http://example.org/feed", 4096, std::chrono::seconds(30), true, nullptr);
              }),
              10);
    // The refusal comes before any request is sent, so the server has seen nothing.
    EXPECT_TRUE(server.paths().empty());
}

TEST_F(SignedFeedUpdaterTest, ARefusedCheckFetchesNothing) {
    UpdaterFeedServer server([&](const std::string&) {
        return UpdaterFeedServer::Reply{200, {}, key.feed("9", "https://example.org/")};
    });
    delegate.refuse = true;
    auto subject = updater(server.url("/feed"));
    EXPECT_FALSE(subject->canCheckForUpdates()); // not started
    subject->start();
    subject->checkForUpdates();
    // No posted work is drained here: a refusal is reported from within checkForUpdates.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, UpdateOutcome::Kind::refused);
    EXPECT_EQ(outcomes[0].message, "busy");
    // A refused check does not leave the updater busy.
    EXPECT_TRUE(subject->canCheckForUpdates());
    EXPECT_TRUE(server.paths().empty());
}

TEST_F(SignedFeedUpdaterTest, ScheduledChecksFollowTheStoredAutomaticSetting) {
    UpdaterFeedServer server([&](const std::string&) {
        return UpdaterFeedServer::Reply{200, {}, key.feed("1.0", "https://example.org/")};
    });
    auto subject = updater(server.url("/feed"));
    // Nothing is stored yet, so this is the default.
    EXPECT_TRUE(subject->automaticallyChecksForUpdates());
    subject->start();
    ASSERT_EQ(host.timers.size(), 1u);
    // The first check waits a minute after the start; later ones follow a day apart.
    EXPECT_EQ(host.timers[0].first, std::chrono::minutes(1));

    host.fireTimer();
    // The timer path asks the delegate as well, with a kind that sets it apart from a check the
    // user started.
    EXPECT_EQ(delegate.asked, std::vector<UpdateCheck>{UpdateCheck::scheduledInBackground});
    ASSERT_TRUE(host.runUntil([&] { return outcomes.size() == 1; }));
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(host.timers[0].first, std::chrono::hours(24));

    subject->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(platform.userDefaults->boolean(SignedFeedUpdater::automaticChecksKey), false);
    // A second updater reads the same user defaults, which stands in for the next run of the
    // program.
    EXPECT_FALSE(updater(server.url("/feed"))->automaticallyChecksForUpdates()); // kept across runs
    // The timer set before the switch-off still fires; the setting is looked at then, so the
    // delegate is not asked again.
    host.fireTimer();
    EXPECT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(host.timers.size(), 1u); // still scheduled, for when the user switches checks on
}

// Each library loaded on demand, hidden from a process behind a file of its name that is no library:
// what needs it says which library could not be loaded, never that the address or the signature is
// wrong.
TEST(MissingLibraries, WhatNeedsOneNamesIt) {
    TempDir dir;
    UpdaterFeedKey key;
    std::ofstream(dir / "feed.json") << key.feed("1.4.0", "https://example.org/get");
    const auto publicKey = key.publicKey();
    // The probe gets the key as raw bytes, unlike the Base64 text in the information dictionary.
    std::ofstream(dir / "key", std::ios::binary)
        .write(reinterpret_cast<const char*>(publicKey.data()),
               static_cast<std::streamsize>(publicKey.size()));
    for (const char* library : {"libcurl.so.4", "libcrypto.so.3"}) {
        // Each false library has a folder of its own, so that a search path can hide one and leave
        // the other working.
        std::filesystem::create_directories(dir / library);
        std::ofstream(dir / library / library) << "not a library";
    }
    // The first two rows hide nothing and show that the probe works and that a wrong address is
    // still reported as such. The others use a valid address or a valid feed, so the missing
    // library is the one thing that can fail. The http row expects a different wording from the
    // feed rows because it does not go through the updater's messages.
    const struct {
        const char* hidden; // none: every library there
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {nullptr, {"verify", (dir / "feed.json").string(), (dir / "key").string()}, "ok\n"},
        {nullptr, {"feed", "ftp://example.org/feed"}, "10: The update feed address is not https.\n"},
        {"libcurl.so.4",
         {"feed", "https://example.org/feed"},
         "30: The update feed could not be checked: libcurl (libcurl.so.4) could not be loaded.\n"},
        {"libcurl.so.4",
         {"http", "https://example.org/v1/classify"},
         "missing library: libcurl (libcurl.so.4) could not be loaded\n"},
        {"libcrypto.so.3",
         {"verify", (dir / "feed.json").string(), (dir / "key").string()},
         "30: The update feed’s signature could not be checked: libcrypto (libcrypto.so.3) could not be "
         "loaded.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hidden ? c.hidden : "nothing") + " hidden, " + c.arguments[0]);
        std::vector<std::string> command{MISSING_LIBRARY_PROBE};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> environment;
        // The loader searches this path before the system folders and gives up at a file of the
        // right name that it cannot load, instead of looking further.
        if (c.hidden)
            environment.push_back("LD_LIBRARY_PATH=" + (dir / c.hidden).string());
        const ProgramResult result =
            runProgram(command,
                       environment,
                       c.hidden ? std::vector<std::string>{} : std::vector<std::string>{"LD_LIBRARY_PATH"});
        // The probe ends with 0 in the failing cases too, so its output carries the result and
        // another status means that it broke down.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.said);
    }
}
