#include "FakeSafariExtensions.h"
#include "FakeScripting.h"
#include "InProcessTabferry.h"
#include "Kestrove/Services/SafariTabsBridge.h"
#include "KestroveCore/SafariTabWire.h"
#include "ManualClock.h"
#include "Platform/Linux/LinuxSafariExtensions.h"
#include "TabPrinting.h"
#include "TestPlatform.h"

#include <QString>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using tabferry::testing::SimulatedSafari;
using testing::FakeSafariExtensions;
using testing::InProcessTabferry;

const std::string kNoTabs = "Safari did not return tabs \u2014 check its extension access";
const std::string kForeignID = "9A0C3D4E-5F60-4172-8394-A5B6C7D8E9F0";

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets the file's (or link's own) modification time.
void setModified(const fs::path& path, std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class SafariTabsBridgeTest : public ::testing::Test {
protected:
    SafariTabsBridgeTest() {
        container = platform.root / "container";
        fs::create_directory(container);
        extensions->container = container;
        workspace->running.push_back({501, "com.apple.Safari", "Safari"});
    }

    // A bridge over the parts as they are now; it keeps nothing between calls.
    SafariTabsBridge bridge() {
        return SafariTabsBridge({channel, workspace, clock, [this](std::chrono::milliseconds wait) {
                                     EXPECT_EQ(wait, std::chrono::milliseconds(75));
                                     clock->advance(0.075);
                                     ++pauses;
                                     if (onPause)
                                         onPause(pauses);
                                 }});
    }

    fs::path snapshotFile() const { return container / "safari-tabs.json"; }
    fs::path actionFile(const std::string& id) const {
        return container / ("safari-tab-action-" + id + ".json");
    }
    std::string lastRequestID() {
        auto messages = extensions->sentMessages();
        return messages.empty() ? std::string() : messages.back().userInfo.value("requestID", "");
    }
    std::string snapshotText(const std::string& id,
                             double age,
                             const std::vector<SafariTabEntry>& entries = {
                                 {1, 1, "https://a.example/", "A"}}) {
        const auto captured = clock->now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                 std::chrono::duration<double>(age));
        return SafariTabWire::encode(SafariTabSnapshot{id, captured, entries});
    }
    // The extension answers every inventory request with this snapshot of its own id.
    void answerInventory(std::vector<SafariTabEntry> entries, double age = 0) {
        extensions->onMessage = [this, entries, age](const FakeSafariExtensions::Message& m) {
            writeFile(snapshotFile(), snapshotText(m.userInfo["requestID"], age, entries));
        };
    }
    void answerActions(bool applied) {
        extensions->onMessage = [this, applied](const FakeSafariExtensions::Message& m) {
            const std::string id = m.userInfo["requestID"];
            writeFile(actionFile(id), SafariTabWire::encode(SafariTabActionResult{id, applied}));
        };
    }
    static BrowserTab safariTab(std::int64_t window = 2, std::int64_t index = 3) {
        return {BrowserKind::safari, window, index, "https://a.example/x?y=1", "A"};
    }

    testing::TestPlatform platform;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
    std::shared_ptr<testing::FakeWorkspace> workspace = std::make_shared<testing::FakeWorkspace>();
    std::shared_ptr<FakeSafariExtensions> extensions = std::make_shared<FakeSafariExtensions>();
    // What the bridge talks to: the fake above unless a test puts another in its place.
    std::shared_ptr<platform::SafariExtensions> channel = extensions;
    fs::path container;
    int pauses = 0;
    std::function<void(int)> onPause;
};

TEST_F(SafariTabsBridgeTest, InventoryAsksOnlyWhatItMust) {
    struct Case {
        const char* label;
        bool running;
        std::optional<bool> enabled;
        bool hasContainer;
        std::optional<std::string> dispatchError;
        TabSourceState expected;
        std::size_t stateQueries;
        std::size_t messages;
    };
    const std::vector<Case> cases = {
        {"Safari not running", false, true, true, {}, TabSourceState::notRunning(), 0, 0},
        {"no extension state", true, std::nullopt, true, {}, TabSourceState::needsConsent(), 1, 0},
        {"extension off", true, false, true, {}, TabSourceState::needsConsent(), 1, 0},
        {"no container",
         true,
         true,
         false,
         {},
         TabSourceState::failed("Safari tab sharing is unavailable"),
         1,
         0},
        {"message refused",
         true,
         true,
         true,
         "not delivered",
         TabSourceState::failed("Safari extension did not accept the request"),
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = std::make_shared<FakeSafariExtensions>();
        fake->enabled = c.enabled;
        fake->dispatchError = c.dispatchError;
        if (c.hasContainer)
            fake->container = container;
        workspace->running.clear();
        if (c.running)
            workspace->running.push_back({501, "com.apple.Safari", "Safari"});
        channel = fake;

        EXPECT_EQ(bridge().inventory(), c.expected);
        EXPECT_EQ(fake->stateQueries.size(), c.stateQueries);
        EXPECT_EQ(fake->messages.size(), c.messages);
    }
    EXPECT_EQ(pauses, 0);
}

TEST_F(SafariTabsBridgeTest, InventoryTakesItsOwnFreshSnapshotAndKeepsTheWebTabs) {
    answerInventory({{1, 1, "https://a.example/", "A"},
                     {0, 1, "https://zero-window.example/", "W"},
                     {1, 0, "https://zero-index.example/", "I"},
                     {1, 2, "HTTPS://B.example/Path", "B"},
                     {1, 3, "not a url", "N"},
                     {1, 4, "file:///home/user/a.html", "F"},
                     {1, 5, "about:blank", "Blank"},
                     {1, 6, "c.example/no-scheme", "S"},
                     {2, 1, "http://c.example/", ""}},
                    9.9);

    const auto state = bridge().inventory();

    EXPECT_EQ(state,
              TabSourceState::withTabs({{BrowserKind::safari, 1, 1, "https://a.example/", "A"},
                                        {BrowserKind::safari, 1, 2, "HTTPS://B.example/Path", "B"},
                                        {BrowserKind::safari, 2, 1, "http://c.example/", ""}}));
    auto messages = extensions->sentMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].name, "inventory");
    EXPECT_EQ(messages[0].extensionIdentifier, "com.plumhallow.kestrove.safaritabs");
    const std::string id = lastRequestID();
    EXPECT_EQ(messages[0].userInfo, nlohmann::json({{"requestID", id}}));
    EXPECT_TRUE(SafariTabWire::isRequestID(id));
    EXPECT_EQ(QString::fromStdString(id).toUpper().toStdString(), id);
    EXPECT_FALSE(fs::exists(snapshotFile()));
    EXPECT_EQ(pauses, 0);

    bridge().inventory();
    EXPECT_NE(lastRequestID(), id);
}

TEST_F(SafariTabsBridgeTest, ASnapshotWithoutUsableEntriesMeansNoWindowsAndIsDeleted) {
    answerInventory({{1, 1, "about:blank", ""}});
    EXPECT_EQ(bridge().inventory(), TabSourceState::noWindows());
    EXPECT_FALSE(fs::exists(snapshotFile()));
}

TEST_F(SafariTabsBridgeTest, IgnoresEveryAnswerThatIsNotItsOwnFreshSnapshot) {
    const fs::path outside = platform.root / "elsewhere.json";
    struct Case {
        const char* label;
        std::function<void(const std::string& id)> write;
    };
    const std::vector<Case> cases = {
        {"another request's",
         [&](const std::string&) { writeFile(snapshotFile(), snapshotText(kForeignID, 0)); }},
        {"ten seconds old", [&](const std::string& id) { writeFile(snapshotFile(), snapshotText(id, 10)); }},
        {"dated ahead", [&](const std::string& id) { writeFile(snapshotFile(), snapshotText(id, -14)); }},
        {"from the distant past",
         [&](const std::string& id) { writeFile(snapshotFile(), snapshotText(id, 1e9)); }},
        {"truncated",
         [&](const std::string& id) {
             const std::string text = snapshotText(id, 0);
             writeFile(snapshotFile(), text.substr(0, text.size() / 2));
         }},
        {"not JSON", [&](const std::string&) { writeFile(snapshotFile(), "\x01\xff{{"); }},
        {"wrong types",
         [&](const std::string& id) {
             writeFile(snapshotFile(), R"({"requestID":")" + id + R"(","capturedAt":"now","tabs":[]})");
         }},
        {"too large to read",
         [&](const std::string& id) {
             writeFile(snapshotFile(),
                       snapshotText(id, 0) + std::string(SafariTabsBridge::snapshotByteLimit, ' '));
         }},
        {"a symbolic link",
         [&](const std::string& id) {
             writeFile(outside, snapshotText(id, 0));
             fs::create_symlink(outside, snapshotFile());
         }},
        {"a folder", [&](const std::string&) { fs::create_directory(snapshotFile()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(snapshotFile());
        pauses = 0;
        extensions->onMessage = [&](const FakeSafariExtensions::Message& m) {
            c.write(m.userInfo["requestID"]);
        };

        EXPECT_EQ(bridge().inventory(), TabSourceState::failed(kNoTabs));
        EXPECT_EQ(pauses, 40);
        EXPECT_TRUE(fs::exists(fs::symlink_status(snapshotFile())));
    }
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(SafariTabsBridgeTest, KeepsReadingUntilItsOwnAnswerArrives) {
    std::string id;
    extensions->onMessage = [&](const FakeSafariExtensions::Message& m) { id = m.userInfo["requestID"]; };
    onPause = [&](int pause) {
        if (pause == 2)
            writeFile(snapshotFile(), snapshotText(id, 0).substr(0, 20));
        if (pause == 3)
            writeFile(snapshotFile(), snapshotText(kForeignID, 0));
        if (pause == 5)
            writeFile(snapshotFile(), snapshotText(id, 0));
    };
    EXPECT_EQ(bridge().inventory(),
              TabSourceState::withTabs({{BrowserKind::safari, 1, 1, "https://a.example/", "A"}}));
    EXPECT_EQ(pauses, 5);
}

TEST_F(SafariTabsBridgeTest, OperateServesOnlySafariCloseAndFocus) {
    const fs::path stale = actionFile(kForeignID);
    writeFile(stale, "{}");
    setModified(stale, clock->now() - std::chrono::hours(1));
    const std::vector<std::pair<std::string, BrowserTab>> cases = {
        {"close", {BrowserKind::chrome, 1, 1, "https://a.example/", "A"}},
        {"Close", safariTab()},
        {"focus ", safariTab()},
        {"open", safariTab()},
    };
    for (const auto& [action, tab] : cases) {
        SCOPED_TRACE(action);
        EXPECT_EQ(bridge().operate(action, tab), TabSourceState::unsupported());
    }
    EXPECT_TRUE(extensions->sentMessages().empty());
    EXPECT_TRUE(fs::exists(stale));
}

TEST_F(SafariTabsBridgeTest, OperateSendsThePositionAndTakesItsOwnResult) {
    answerActions(true);
    EXPECT_EQ(bridge().operate("focus", safariTab()), TabSourceState::withTabs({}));
    auto messages = extensions->sentMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].name, "focus");
    const std::string id = lastRequestID();
    EXPECT_EQ(
        messages[0].userInfo,
        nlohmann::json({{"window", 2}, {"index", 3}, {"url", "https://a.example/x?y=1"}, {"requestID", id}}));
    EXPECT_FALSE(fs::exists(actionFile(id)));

    answerActions(false);
    EXPECT_EQ(bridge().operate("close", safariTab()),
              TabSourceState::failed("Safari tab changed or is private; no action taken"));
    EXPECT_FALSE(fs::exists(actionFile(lastRequestID())));
    EXPECT_EQ(pauses, 0);

    // Another request's result, and results that cannot be read as one, are no answer.
    extensions->onMessage = [&](const FakeSafariExtensions::Message& m) {
        writeFile(actionFile(kForeignID), SafariTabWire::encode(SafariTabActionResult{kForeignID, true}));
        const std::string own = m.userInfo["requestID"];
        writeFile(actionFile(own), R"({"requestID":")" + own + R"(","applied":"yes"})");
    };
    EXPECT_EQ(bridge().operate("close", safariTab()),
              TabSourceState::failed("Safari did not confirm the tab action"));
    EXPECT_EQ(pauses, 40);
    EXPECT_TRUE(fs::exists(actionFile(kForeignID)));
    EXPECT_TRUE(fs::exists(actionFile(lastRequestID())));

    extensions->dispatchError = "gone";
    EXPECT_EQ(bridge().operate("close", safariTab()),
              TabSourceState::failed("Safari extension did not accept the action"));
    extensions->container.reset();
    EXPECT_EQ(bridge().operate("close", safariTab()),
              TabSourceState::failed("Safari tab sharing is unavailable"));
}

TEST_F(SafariTabsBridgeTest, AnActionSweepsOnlyOldActionResults) {
    const auto now = clock->now();
    const fs::path old = container / "safari-tab-action-old.json";
    const fs::path recent = container / "safari-tab-action-recent.json";
    const fs::path link = container / "safari-tab-action-link.json";
    const fs::path target = platform.root / "target.json";
    const fs::path other = container / "notes.json";
    writeFile(old, "{}");
    writeFile(recent, "{}");
    writeFile(snapshotFile(), "{}");
    writeFile(other, "{}");
    writeFile(target, "{}");
    fs::create_symlink(target, link);
    setModified(old, now - std::chrono::seconds(61));
    setModified(recent, now - std::chrono::seconds(30));
    setModified(snapshotFile(), now - std::chrono::seconds(120));
    setModified(other, now - std::chrono::seconds(120));
    setModified(link, now - std::chrono::seconds(120));
    setModified(target, now - std::chrono::seconds(120));
    answerActions(true);

    bridge().operate("close", safariTab());

    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(snapshotFile()));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(SafariTabsBridgeTest, ExtensionPreferencesAndIdentifier) {
    bridge().openExtensionPreferences();
    EXPECT_EQ(extensions->preferencesShown, std::vector<std::string>{"com.plumhallow.kestrove.safaritabs"});
    EXPECT_EQ(SafariTabsBridge::extensionID(), "com.plumhallow.kestrove.safaritabs");
    EXPECT_EQ(SafariTabsBridge::extensionID("org.example.app"), "org.example.app.safaritabs");
}

TEST_F(SafariTabsBridgeTest, OnThisSystemTheExtensionNeverAnswers) {
    channel = std::make_shared<platform::LinuxSafariExtensions>(platform.paths);
    EXPECT_EQ(bridge().inventory(), TabSourceState::needsConsent());
    EXPECT_EQ(bridge().operate("close", safariTab()),
              TabSourceState::failed("Safari extension did not accept the action"));
    workspace->running.clear();
    EXPECT_EQ(bridge().inventory(), TabSourceState::notRunning());
    EXPECT_EQ(pauses, 0);
}

// The bridge and the extension's handler, each with its real code, over one container folder.
class SafariTabsEndToEndTest : public SafariTabsBridgeTest {
protected:
    void wire(SimulatedSafari::Delivery delivery) {
        tabferry = std::make_shared<InProcessTabferry>(
            container, [clock = clock] { return clock->now(); }, delivery);
        channel = tabferry;
        auto privateWindow = tabferry->safari->addWindow();
        tabferry->safari->addTab(privateWindow, SimulatedSafari::Page{true, "https://secret.example/", "S"});
        front = tabferry->safari->addWindow();
        tabferry->safari->addWebTab(front, "https://a.example/", "A");
        tabferry->safari->addWebTab(front, "about:blank", "");
        tabferry->safari->addWebTab(front, "https://b.example/", "B");
        tabferry->safari->addWebTab(front, "https://c.example/", "C");
    }

    std::shared_ptr<InProcessTabferry> tabferry;
    std::shared_ptr<SimulatedSafari::Window> front;
};

TEST_F(SafariTabsEndToEndTest, ListsClosesAndFocusesThroughTheExtension) {
    wire(SimulatedSafari::Delivery::immediate);
    const auto listed = bridge().inventory();
    ASSERT_EQ(listed.kind, TabSourceState::Kind::tabs);
    const std::vector<BrowserTab> expected = {{BrowserKind::safari, 1, 1, "https://a.example/", "A"},
                                              {BrowserKind::safari, 1, 2, "https://b.example/", "B"},
                                              {BrowserKind::safari, 1, 3, "https://c.example/", "C"}};
    EXPECT_EQ(listed.tabs, expected);

    EXPECT_EQ(bridge().operate("focus", listed.tabs[2]), TabSourceState::withTabs({}));
    EXPECT_EQ(tabferry->safari->activatedURLs(), std::vector<std::string>{"https://c.example/"});
    EXPECT_EQ(bridge().operate("close", listed.tabs[0]), TabSourceState::withTabs({}));
    // The listing is now out of date: its second tab is the first regular tab.
    EXPECT_EQ(bridge().operate("close", listed.tabs[2]),
              TabSourceState::failed("Safari tab changed or is private; no action taken"));
    const std::vector<std::vector<std::string>> open = {
        {"https://secret.example/"}, {"about:blank", "https://b.example/", "https://c.example/"}};
    EXPECT_EQ(tabferry->safari->openURLs(), open);
    EXPECT_EQ(pauses, 0);
    // Every answer was taken and deleted.
    EXPECT_TRUE(fs::is_empty(container));
}

TEST_F(SafariTabsEndToEndTest, AnswersThatArriveWhileTheBridgeWaits) {
    wire(SimulatedSafari::Delivery::threads);
    // Each wait lets Safari finish what it was doing.
    onPause = [&](int) { tabferry->safari->joinThreads(); };
    const auto listed = bridge().inventory();
    ASSERT_EQ(listed.tabs.size(), 3u);
    EXPECT_EQ(bridge().operate("close", listed.tabs[1]), TabSourceState::withTabs({}));
    EXPECT_EQ(tabferry->safari->closedURLs(), std::vector<std::string>{"https://b.example/"});
    EXPECT_TRUE(fs::is_empty(container));
}

} // namespace
} // namespace kestrove
