#include "FakeScripting.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/FocusWatcher.h"
#include "KestroveCore/ISO8601.h"
#include "ManualClock.h"
#include "Platform/Linux/LinuxScripting.h"
#include "Platform/ProcessActivity.h"
#include "ScriptedBrowserSimulator.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

using namespace kestrove;
using namespace kestrove::testing;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

const std::string chrome = "com.google.Chrome";

// What the front window shows at one poll.
struct Poll {
    double gap = 2.0;           // seconds since the previous poll
    std::string app = "Editor"; // empty with no bundle: no frontmost application
    std::string bundle = "com.example.editor";
    std::optional<double> idle = 5.0;
    std::string url;   // for Chrome: the active tab of a normal front window
    std::string title; //
};

struct Expected {
    std::string app;
    std::string url;
    std::string title;
    std::int64_t ticks;
    double active;
};

Poll inChrome(std::string url, std::string title = "T", double gap = 2.0) {
    return {gap, "Google Chrome", chrome, 5.0, std::move(url), std::move(title)};
}
Poll app(std::string name, double gap = 2.0, std::optional<double> idle = 5.0) {
    return {gap, name, "com.example." + name, idle, "", ""};
}
Poll none(double gap = 2.0) {
    return {gap, "", "", 5.0, "", ""};
}
std::vector<Poll> repeat(const Poll& poll, int times) {
    return std::vector<Poll>(static_cast<std::size_t>(times), poll);
}
std::vector<Poll> operator+(std::vector<Poll> a, const std::vector<Poll>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FocusWatcherTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeInputIdle> idle = std::make_shared<FakeInputIdle>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ScriptedBrowserSimulator> browsers = std::make_shared<ScriptedBrowserSimulator>();
    std::unique_ptr<ArchiveStore> archive;
    std::unique_ptr<FocusWatcher> watcher;

    void SetUp() override {
        platform.services.clock = clock;
        platform.services.inputIdle = idle;
        platform.services.workspace = workspace;
        platform.services.scripting = browsers;
        browsers->add(chrome, "Google Chrome", 501);
        fs::create_directories(platform.root / "archive");
        archive = std::make_unique<ArchiveStore>(platform.root / "archive/kestrove.db");
        watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
    }
    void TearDown() override { watcher.reset(); }

    void front(const std::string& name, const std::string& bundle, int pid = 900) {
        std::lock_guard guard(workspace->mutex);
        workspace->frontmost = platform::RunningApplication{pid, bundle, name};
    }
    void run(const Poll& poll) {
        clock->advance(poll.gap);
        idle->set(poll.idle);
        if (poll.app.empty() && poll.bundle.empty()) {
            std::lock_guard guard(workspace->mutex);
            workspace->frontmost.reset();
        } else {
            front(poll.app, poll.bundle);
        }
        if (poll.bundle == chrome) {
            auto& b = browsers->browser(chrome);
            b.windows = {{"normal", {{poll.url, poll.title}}, 1}};
        }
        watcher->pollOnce();
    }
    void run(const std::vector<Poll>& polls) {
        for (const auto& p : polls)
            run(p);
    }
    std::vector<Expected> rows() {
        std::vector<Expected> out;
        for (const auto& r :
             archive->db->query("SELECT app, url, title, ticks, active_s FROM focus ORDER BY id")) {
            out.push_back(
                {r.text("app"), r.text("url"), r.text("title"), r.integer("ticks"), r.real("active_s")});
        }
        return out;
    }
};

std::ostream& operator<<(std::ostream& out, const Expected& e) {
    return out << "{" << e.app << ", " << e.url << ", " << e.title << ", " << e.ticks << ", " << e.active
               << "}";
}
bool operator==(const Expected& a, const Expected& b) {
    return a.app == b.app && a.url == b.url && a.title == b.title && a.ticks == b.ticks &&
           std::abs(a.active - b.active) < 1e-9;
}

} // namespace

TEST_F(FocusWatcherTest, SegmentArithmetic) {
    struct Case {
        const char* name;
        std::vector<Poll> polls;
        std::vector<Expected> rows;
    };
    const std::vector<Case> cases = {
        {"ten polls on one page: the opening poll adds no tick",
         repeat(inChrome("https://a.example/x", "A"), 10),
         {{"Google Chrome", "https://a.example/x", "A", 9, 18.0}}},
        {"a one-poll stretch between two others is deleted",
         repeat(app("A"), 3) + std::vector<Poll>{app("B")} + repeat(app("A"), 2),
         {{"A", "", "", 2, 4.0}, {"A", "", "", 1, 2.0}}},
        {"a title change on the same URL keeps the row and its first title",
         {inChrome("https://a.example/", "First"), inChrome("https://a.example/", "Second")},
         {{"Google Chrome", "https://a.example/", "First", 1, 2.0}}},
        {"a title that comes after the first poll names the row",
         {inChrome("https://a.example/", ""),
          inChrome("https://a.example/", ""),
          inChrome("https://a.example/", "Late"),
          inChrome("https://a.example/", "Later"),
          inChrome("https://a.example/", "")},
         {{"Google Chrome", "https://a.example/", "Late", 4, 8.0}}},
        {"another URL starts a new row",
         {inChrome("https://a.example/"),
          inChrome("https://a.example/"),
          inChrome("https://b.example/"),
          inChrome("https://b.example/")},
         {{"Google Chrome", "https://a.example/", "T", 1, 2.0},
          {"Google Chrome", "https://b.example/", "T", 1, 2.0}}},
        {"input 75 s ago: ticks without active time",
         {app("A"), app("A", 2.0, 75.0), app("A", 2.0, 75.0)},
         {{"A", "", "", 2, 0.0}}},
        {"input exactly 60 s ago credits nothing, 59.9 s still credits",
         {app("A"), app("A", 2.0, 60.0), app("A", 2.0, 59.9)},
         {{"A", "", "", 2, 2.0}}},
        {"unknown idle time credits nothing",
         {app("A"), app("A", 2.0, std::nullopt)},
         {{"A", "", "", 1, 0.0}}},
        {"a 31 s gap credits at most 30 s", {app("A"), app("A", 31.0)}, {{"A", "", "", 1, 30.0}}},
        {"a gap of exactly 32 s keeps the segment",
         {app("A"), app("A", 2.0), app("A", 32.0)},
         {{"A", "", "", 2, 32.0}}},
        {"a gap of 32.5 s ends the segment uncredited",
         {app("A"), app("A", 2.0), app("A", 32.5), app("A", 2.0)},
         {{"A", "", "", 1, 2.0}, {"A", "", "", 1, 2.0}}},
        {"a pause ending a one-poll stretch deletes it", {app("A"), app("A", 40.0)}, {{"A", "", "", 0, 0.0}}},
        {"no frontmost application closes the segment",
         {app("A"), app("A"), none(), app("A"), none()},
         {{"A", "", "", 1, 2.0}}},
        {"a clock set back credits nothing", {app("A"), app("A", -3600.0)}, {{"A", "", "", 1, 0.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive->db->execute("DELETE FROM focus");
        watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
        run(c.polls);
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(FocusWatcherTest, RowTimesFollowTheClock) {
    run(app("A", 0.0));
    auto opened = clock->now();
    run(app("A"));
    run(app("A"));
    auto r = archive->db->query("SELECT start_utc, end_utc FROM focus");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text("start_utc"), ISO8601::format(opened));
    EXPECT_EQ(r[0].text("end_utc"), ISO8601::format(opened + 4s));
}

TEST_F(FocusWatcherTest, AnApplicationWithoutANameEndsTheStretchAndOpensNone) {
    std::vector<std::pair<std::string, std::string>> ticks;
    int segments = 0;
    watcher->onTick = [&](const std::string& a, const std::string& u) { ticks.emplace_back(a, u); };
    watcher->onSegment = [&](const std::string&, const std::string&) { ++segments; };
    run(repeat(app("A"), 3));
    // Neither its bundle identifier nor a stand-in name is recorded for it.
    for (const char* bundle : {"com.example.tool", ""}) {
        clock->advance(2.0);
        front("", bundle);
        watcher->pollOnce();
    }
    run(repeat(app("A"), 2)); // a new stretch: the nameless polls ended the first
    EXPECT_EQ(rows(), (std::vector<Expected>{{"A", "", "", 2, 4.0}, {"A", "", "", 1, 2.0}}));
    EXPECT_EQ(segments, 2);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ticks, (P{{"A", ""}, {"A", ""}, {"A", ""}, {"", ""}, {"", ""}, {"A", ""}, {"A", ""}}));
}

TEST_F(FocusWatcherTest, PageIsReadOnlyFromTheActiveTabOfANormalFrontWindow) {
    struct Case {
        const char* name;
        std::string bundle;
        std::vector<ScriptedBrowserSimulator::Window> windows;
        int consent;
        std::string url;
        std::string title;
    };
    using W = ScriptedBrowserSimulator::Window;
    const std::vector<Case> cases = {
        {"active tab of the front window",
         chrome,
         {W{"normal", {{"https://one/", "One"}, {"https://two/", "Two"}}, 2},
          W{"normal", {{"https://back/", "B"}}, 1}},
         0,
         "https://two/",
         "Two"},
        {"private front window", chrome, {W{"incognito", {{"https://secret/", "S"}}, 1}}, 0, "", ""},
        {"no window", chrome, {}, 0, "", ""},
        {"title holding the separator splits at the first one",
         chrome,
         {W{"normal", {{"https://a/", "x\x1fy\x1fz"}}, 1}},
         0,
         "https://a/",
         "x\x1fy\x1fz"},
        {"empty URL with a title records no page", chrome, {W{"normal", {{"", "Title"}}, 1}}, 0, "", ""},
        {"consent refused", chrome, {W{"normal", {{"https://a/", "A"}}, 1}}, -1743, "", ""},
        {"consent never asked: the refused prompt reads as no page",
         chrome,
         {W{"normal", {{"https://a/", "A"}}, 1}},
         -1744,
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archive->db->execute("DELETE FROM focus");
        watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
        auto& b = browsers->browser(chrome);
        b.windows = c.windows;
        b.consent = c.consent;
        front("Google Chrome", c.bundle);
        watcher->pollOnce();
        auto r = archive->db->query("SELECT app, url, title FROM focus");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].text("app"), "Google Chrome");
        EXPECT_EQ(r[0].text("url"), c.url);
        EXPECT_EQ(r[0].text("title"), c.title);
    }
    // Every script the simulator answered was the exact active-tab script.
    for (const auto& script : browsers->scripts)
        EXPECT_EQ(script, *FocusWatcher::tabScript(chrome));
}

TEST_F(FocusWatcherTest, NoScriptRunsForSafariFirefoxOrOtherApplications) {
    browsers->add("com.apple.Safari", "Safari", 600);
    for (auto [name, bundle] : {std::pair{"Safari", "com.apple.Safari"},
                                std::pair{"Firefox", "org.mozilla.firefox"},
                                std::pair{"Editor", "com.example.editor"}}) {
        front(name, bundle);
        watcher->pollOnce();
    }
    EXPECT_TRUE(browsers->scripts.empty());
    for (const auto& r : rows()) {
        EXPECT_EQ(r.url, "");
        EXPECT_EQ(r.title, "");
    }
}

TEST_F(FocusWatcherTest, TabScriptTextAndTheBrowsersThatHaveOne) {
    EXPECT_EQ(*FocusWatcher::tabScript("com.brave.Browser"),
              "tell application id \"com.brave.Browser\"\n"
              "    if (count of windows) is 0 then return \"\"\n"
              "    set captureWindow to front window\n"
              "    if (mode of captureWindow) is not \"normal\" then return \"\"\n"
              "    set captureTab to active tab of captureWindow\n"
              "    return (URL of captureTab) & (ASCII character 31) & (title of captureTab)\n"
              "end tell");
    EXPECT_FALSE(FocusWatcher::tabScript("com.apple.Safari"));
    EXPECT_FALSE(FocusWatcher::tabScript("org.mozilla.firefox"));
    EXPECT_FALSE(FocusWatcher::tabScript(""));
    EXPECT_EQ(FocusWatcher::scriptableBrowsers.size(), 8u);
    auto capable = FocusWatcher::tabCapableBrowsers();
    EXPECT_EQ(capable.size(), 7u);
    EXPECT_FALSE(capable.count("com.apple.Safari"));
    EXPECT_EQ(capable.at("company.thebrowser.Browser"), "Arc");
    // Every tab-capable browser is answered end to end by its own script.
    for (const auto& [bundle, name] : capable) {
        browsers->add(bundle, name, 700).windows = {{"normal", {{"https://" + name + "/", name}}, 1}};
        front(name, bundle);
        watcher->pollOnce();
        EXPECT_EQ(rows().back().url, "https://" + name + "/") << bundle;
    }
}

TEST_F(FocusWatcherTest, OnLinuxApplicationTimeIsMeasuredWithoutPages) {
    platform.services.scripting = std::make_shared<platform::LinuxScripting>();
    watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
    run(repeat(inChrome("https://a.example/"), 4));
    EXPECT_EQ(rows(), (std::vector<Expected>{{"Google Chrome", "", "", 3, 6.0}}));
}

TEST_F(FocusWatcherTest, CallbacksReportEachPollAndEachNewSegment) {
    std::vector<std::pair<std::string, std::string>> ticks, segments;
    watcher->onTick = [&](const std::string& a, const std::string& u) { ticks.emplace_back(a, u); };
    watcher->onSegment = [&](const std::string& a, const std::string& u) { segments.emplace_back(a, u); };
    run({inChrome("https://a/"), inChrome("https://a/"), none(), app("B")});
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ticks, (P{{"Google Chrome", "https://a/"}, {"Google Chrome", "https://a/"}, {"B", ""}}));
    EXPECT_EQ(segments, (P{{"Google Chrome", "https://a/"}, {"B", ""}}));
}

TEST_F(FocusWatcherTest, AFailedWriteLosesOnlyThatPoll) {
    int segments = 0;
    watcher->onSegment = [&](const std::string&, const std::string&) { ++segments; };
    archive->db->execute(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON focus BEGIN SELECT RAISE(ABORT, 'full'); END");
    run(app("A"));
    EXPECT_EQ(segments, 0);
    EXPECT_TRUE(rows().empty());
    archive->db->execute("DROP TRIGGER refuse_insert");
    run(app("A")); // retried: opens now
    run(app("A"));
    archive->db->execute(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON focus BEGIN SELECT RAISE(ABORT, 'busy'); END");
    run(app("A"));
    archive->db->execute("DROP TRIGGER refuse_update");
    run(app("A"));
    EXPECT_EQ(segments, 1);
    EXPECT_EQ(rows(), (std::vector<Expected>{{"A", "", "", 2, 4.0}}));
}

TEST_F(FocusWatcherTest, SegmentIdsStayRightWhileOtherThreadsInsert) {
    // Inserts of another thread on the shared connection move its last inserted row id.
    archive->db->execute("CREATE TEMP TABLE noise (n INTEGER)");
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            archive->db->execute("INSERT INTO noise (n) VALUES (1)");
            std::this_thread::yield();
        }
    });
    std::vector<Poll> polls;
    for (int i = 0; i < 60; ++i)
        polls = polls + repeat(app(i % 2 ? "A" : "B"), 3);
    run(polls);
    done = true;
    other.join();
    auto r = rows();
    ASSERT_EQ(r.size(), 60u);
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].app, i % 2 ? "A" : "B");
        EXPECT_EQ(r[i].ticks, 2);
    }
}

namespace {
// A workspace whose answer waits until the test lets it go, to hold a poll in progress.
struct GatedWorkspace : FakeWorkspace {
    std::mutex gate;
    std::condition_variable changed;
    bool open = true;
    int entered = 0;
    std::optional<platform::RunningApplication> frontmostApplication() override {
        std::unique_lock lock(gate);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        lock.unlock();
        return FakeWorkspace::frontmostApplication();
    }
    void waitForEntries(int n) {
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return entered >= n; })); // a hang, not a speed limit
    }
    void setOpen(bool value) {
        std::lock_guard lock(gate);
        open = value;
        changed.notify_all();
    }
};
} // namespace

TEST_F(FocusWatcherTest, StartPollsOnItsQueueAndStopClosesTheSegment) {
    auto gated = std::make_shared<GatedWorkspace>();
    auto ticks = std::make_shared<ManualTimerClock>();
    platform.services.workspace = gated;
    platform.services.timerClock = ticks;
    watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
    gated->frontmost = platform::RunningApplication{1, "com.example.a", "A"};
    std::thread::id pollThread;
    watcher->onTick = [&](const std::string&, const std::string&) {
        pollThread = std::this_thread::get_id();
    };

    EXPECT_FALSE(watcher->isRunning());
    int heldBefore = platform::ProcessActivity::held();
    watcher->start();
    watcher->start();
    EXPECT_TRUE(watcher->isRunning());
    EXPECT_EQ(platform::ProcessActivity::held(), heldBefore + 1);
    gated->waitForEntries(1); // the first poll is due at once
    watcher->flush();
    EXPECT_NE(pollThread, std::this_thread::get_id());
    EXPECT_EQ(rows().size(), 1u);

    // The next poll falls due one interval later, and holds inside the workspace query.
    gated->setOpen(false);
    clock->advance(2.0);
    ticks->advance(2s);
    gated->waitForEntries(2);
    // Stopping while it is held returns at once: the poll is let go only afterwards.
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_EQ(platform::ProcessActivity::held(), heldBefore);
    gated->setOpen(true);
    watcher->flush();
    // The held poll ticked the segment, then stop closed it; a segment with a tick stays.
    EXPECT_EQ(rows(), (std::vector<Expected>{{"A", "", "", 1, 2.0}}));
    ticks->advance(10s);
    watcher->flush();
    {
        std::lock_guard lock(gated->gate);
        EXPECT_EQ(gated->entered, 2) << "a stopped watcher polls no more";
    }

    // Started again, a new segment opens; stopping it before any tick deletes it.
    watcher->start();
    gated->waitForEntries(3);
    watcher->stop();
    watcher->flush();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_FALSE(watcher->isRunning());
}

// The pause rule is for sleep: a long write into the archive, by a merge of this process or by another
// program holding the file's write lock, is no pause. The timer goes on and each poll keeps its tick
// until the archive is free, so the stretch keeps all its time.
TEST_F(FocusWatcherTest, AttentionIsKeptWhileTheArchiveIsWritten) {
    struct Holder {
        const char* name;
        std::function<std::function<void()>(FocusWatcherTest&)>
            hold; // takes the lock, gives back its release
    };
    const std::vector<Holder> holders = {
        {"a merge of this process",
         [](FocusWatcherTest& test) -> std::function<void()> {
             auto gate = std::make_shared<std::promise<void>>();
             auto held = std::make_shared<std::promise<void>>();
             auto merge = std::make_shared<std::thread>([&test, gate, held] {
                 test.archive->db->writeTransaction([&] {
                     test.archive->db->execute("INSERT INTO meta (key, value) VALUES ('merging', '1')");
                     held->set_value();
                     gate->get_future().wait();
                 });
             });
             held->get_future().wait();
             return [gate, merge] {
                 gate->set_value();
                 merge->join();
             };
         }},
        {"another program's write lock",
         [](FocusWatcherTest& test) -> std::function<void()> {
             auto other = std::make_shared<SQLiteStore>(test.archive->url(), false);
             other->execute("BEGIN IMMEDIATE");
             other->execute("INSERT INTO meta (key, value) VALUES ('backup', '1')");
             return [other] { other->execute("COMMIT"); };
         }},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.name);
        archive->db->execute("DELETE FROM focus");
        auto timer = std::make_shared<ManualTimerClock>();
        platform.services.timerClock = timer;
        watcher = std::make_unique<FocusWatcher>(*archive, platform.services);
        std::mutex mutex;
        std::condition_variable ticked;
        int ticks = 0;
        watcher->onTick = [&](const std::string&, const std::string&) {
            std::lock_guard lock(mutex);
            ++ticks;
            ticked.notify_all();
        };
        const auto waitForTicks = [&](int n) {
            std::unique_lock lock(mutex);
            return ticked.wait_for(lock, 30s, [&] { return ticks >= n; }); // a hang, not a speed limit
        };
        const auto step = [&] {
            clock->advance(FocusWatcher::interval);
            timer->advance(2s);
        };
        front("Editor", "com.example.editor");
        watcher->start();
        ASSERT_TRUE(waitForTicks(1));
        step();
        ASSERT_TRUE(waitForTicks(2));

        auto release = holder.hold(*this);
        bool polled = true;
        for (int i = 0; i < 20 && polled; ++i) { // 40 s of clock with the archive's write lock held
            step();
            polled = waitForTicks(3 + i);
        }
        release();
        EXPECT_TRUE(polled) << "the polls stopped while the archive was written";
        step();
        EXPECT_TRUE(waitForTicks(23));
        watcher->stop();
        watcher->flush();
        EXPECT_EQ(rows(), (std::vector<Expected>{{"Editor", "", "", 22, 44.0}}));
        watcher.reset();
    }
}
