/*
 * Drives SafariTabsHandler with messages as the containing app would send them, and checks what
 * comes out: JSON files in a temporary container directory and the requests that reached a
 * simulated Safari. A test calls handler() first, because that creates both the simulated Safari
 * and the handler bound to it. It then adds windows and tabs, calls send(), and reads the results
 * through files(), snapshot() or applied(). The utility hook runs its work inline, so with
 * immediate delivery the results are there when send() returns. With deferred delivery the test
 * releases the answers itself, and with threads it joins them before reading.
 */
#include "KestroveCore/SafariTabWire.h"
#include "SimulatedSafari.h"
#include "Tabferry/SafariTabsHandler.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kestrove {
// Entries compare by value here; readable failures print every field.
inline bool operator==(const SafariTabEntry& a, const SafariTabEntry& b) {
    // Defined in the entry's own namespace so that argument-dependent lookup finds it from inside
    // std::vector's comparison and GoogleTest's templates; the same holds for PrintTo below.
    return a.window == b.window && a.index == b.index && a.url == b.url && a.title == b.title;
}
inline void PrintTo(const SafariTabEntry& e, std::ostream* os) {
    *os << "{" << e.window << ", " << e.index << ", " << e.url << ", " << e.title << "}";
}
} // namespace kestrove

namespace tabferry {
namespace {

namespace fs = std::filesystem;
using kestrove::SafariTabEntry;
using nlohmann::json;
using testing::SimulatedSafari;
namespace SafariTabWire = kestrove::SafariTabWire;

const std::string kID = "0F8B2E4C-1D3A-4B5C-9E7F-112233445566";
// Built from kID, so it must stay below it: namespace-scope objects in one source file are
// initialized in the order they are defined.
const std::string kActionFile = "safari-tab-action-" + kID + ".json";
// A fixed time in whole seconds, so a test can compare the decoded capturedAt for equality.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));

// A missing file reads as empty text rather than as an error; it is then up to the decoders'
// callers to notice that nothing was decoded.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own container directory and the means to build a handler over it. The host
// callbacks capture the fixture, so they see the current values of its members, not those at the
// time handler() ran.
class SafariTabsHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in place, so the pattern has to be a writable
        // string, and afterwards it holds the path of the new directory.
        std::string pattern = (fs::temp_directory_path() / "tabferry-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        container = pattern;
    }
    void TearDown() override {
        // Answers still running on threads could write into the container, so they are joined
        // before it is removed. The pointer is null if the test never called handler().
        if (safari)
            safari->joinThreads();
        fs::remove_all(container);
    }

    // Each call starts over with an empty Safari and a new handler, and emplace destroys the
    // previous handler. Windows and tabs must therefore be added after the call. The container's
    // files and groupsAsked carry over from one call to the next.
    SafariTabsHandler& handler(SimulatedSafari::Delivery delivery = SimulatedSafari::Delivery::immediate) {
        safari = std::make_shared<SimulatedSafari>(delivery);
        SafariTabsHandler::Host host;
        host.safari = safari;
        host.containerURL = [this](std::string_view group) -> std::optional<fs::path> {
            // Recorded before the container check, so lookups that end without a container are
            // counted too.
            groupsAsked.emplace_back(group);
            if (!hasContainer)
                return std::nullopt;
            return container;
        };
        host.now = [] { return kNow; };
        host.utility = [](std::function<void()> work) { work(); };
        handler_.emplace(std::move(host));
        return *handler_;
    }

    // Needs an earlier handler() call, since handler_ is empty until then.
    void send(const std::string& name, std::optional<json> info) {
        handler_->messageReceivedFromContainingApp(name, info);
    }
    static json
    action(std::int64_t window, std::int64_t index, const std::string& url, const std::string& id = kID) {
        // Values go in unchecked, so tests can also build messages with a window or index of 0 or
        // less.
        return {{"window", window}, {"index", index}, {"url", url}, {"requestID", id}};
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(container))
            names.push_back(entry.path().filename());
        // Directory iteration has no specified order; sorting makes the list comparable with a
        // fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }
    kestrove::SafariTabSnapshot snapshot() const {
        auto decoded = SafariTabWire::decodeSnapshot(readFile(container / "safari-tabs.json"));
        // ASSERT macros need a function returning void, so a failed decode is recorded here and an
        // empty snapshot returned, which lets the test go on without touching an empty optional.
        EXPECT_TRUE(decoded.has_value());
        return decoded.value_or(kestrove::SafariTabSnapshot{});
    }
    // Has three outcomes: true, false, or no value when no result could be decoded. A comparison
    // with false therefore fails if the file is missing, because an empty optional does not equal
    // false.
    std::optional<bool> applied(const std::string& id = kID) const {
        auto decoded =
            SafariTabWire::decodeActionResult(readFile(container / ("safari-tab-action-" + id + ".json")));
        if (!decoded)
            return std::nullopt;
        EXPECT_EQ(decoded->requestID, id);
        return decoded->applied;
    }

    fs::path container;
    bool hasContainer = true;
    std::vector<std::string> groupsAsked;
    std::shared_ptr<SimulatedSafari> safari;
    // Declared last and so destroyed first, while the members its host callbacks read still exist.
    std::optional<SafariTabsHandler> handler_;
};

TEST_F(SafariTabsHandlerTest, ValidatesMessagesInOrder) {
    // What a message may lead to: nothing at all, a result file with applied false and no request
    // to Safari, or a request for Safari's windows followed by one written file.
    enum class Outcome { nothing, refused, scanned };
    struct Case {
        const char* label;
        std::string name;
        std::optional<json> info;
        Outcome outcome;
    };
    const std::string url = "https://a.example/";
    auto without = [&](const char* key) {
        json info = action(1, 1, url);
        info.erase(key);
        return info;
    };
    auto with = [&](const char* key, json value) {
        json info = action(1, 1, url);
        info[key] = std::move(value);
        return info;
    };
    // Some cases pin the order of the checks. Window 0 alone is refused with a result file, but
    // window 0 together with index "1" yields nothing, so types are checked before ranges. Window
    // 0 without a requestID yields nothing either. A whole real such as 1.0 passes as an integer,
    // while 1.5 and true do not.
    const std::vector<Case> cases = {
        {"unknown name", "list", json{{"requestID", kID}}, Outcome::nothing},
        {"name in other case", "Inventory", json{{"requestID", kID}}, Outcome::nothing},
        {"action name in other case", "Close", action(1, 1, url), Outcome::nothing},
        {"no dictionary", "inventory", std::nullopt, Outcome::nothing},
        {"empty dictionary", "inventory", json::object(), Outcome::nothing},
        {"empty action dictionary", "close", json::object(), Outcome::nothing},
        {"inventory without id", "inventory", json{{"other", kID}}, Outcome::nothing},
        {"inventory id a number", "inventory", json{{"requestID", 7}}, Outcome::nothing},
        {"inventory", "inventory", json{{"requestID", kID}}, Outcome::scanned},
        {"inventory with further keys",
         "inventory",
         json{{"requestID", kID}, {"extra", true}},
         Outcome::scanned},
        {"window missing", "close", without("window"), Outcome::nothing},
        {"window a string", "close", with("window", "1"), Outcome::nothing},
        {"window a fraction", "close", with("window", 1.5), Outcome::nothing},
        {"window a Boolean", "close", with("window", true), Outcome::nothing},
        {"window a whole real", "close", with("window", 1.0), Outcome::scanned},
        {"index missing", "focus", without("index"), Outcome::nothing},
        {"index a string", "focus", with("index", "2"), Outcome::nothing},
        {"url missing", "close", without("url"), Outcome::nothing},
        {"url a number", "close", with("url", 3), Outcome::nothing},
        {"id missing", "close", without("requestID"), Outcome::nothing},
        {"id null", "focus", with("requestID", nullptr), Outcome::nothing},
        {"wrong type before a bad window",
         "close",
         json{{"window", 0}, {"index", "1"}, {"url", url}, {"requestID", kID}},
         Outcome::nothing},
        {"bad window without id", "close", json{{"window", 0}, {"index", 1}, {"url", url}}, Outcome::nothing},
        {"window 0", "close", action(0, 1, url), Outcome::refused},
        {"window negative", "focus", action(-2, 1, url), Outcome::refused},
        {"index 0", "focus", action(1, 0, url), Outcome::refused},
        {"close", "close", action(1, 1, url), Outcome::scanned},
        {"focus with further keys", "focus", with("extra", "x"), Outcome::scanned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case wrote, so that the file checks below see this case's
        // output alone. The new Safari from handler() likewise starts its windowRequests count at
        // 0.
        fs::remove_all(container);
        fs::create_directory(container);
        handler();
        auto window = safari->addWindow();
        safari->addWebTab(window, url, "A");
        send(c.name, c.info);

        EXPECT_EQ(safari->windowRequests(), c.outcome == Outcome::scanned ? 1 : 0);
        switch (c.outcome) {
        case Outcome::nothing:
            EXPECT_TRUE(files().empty());
            break;
        case Outcome::refused:
            EXPECT_EQ(files(), std::vector<std::string>{kActionFile});
            EXPECT_EQ(applied(), false);
            break;
        case Outcome::scanned:
            // Either the snapshot or an action result, depending on the message; the contents are
            // left to other tests.
            EXPECT_EQ(files().size(), 1u);
            break;
        }
    }
}

TEST_F(SafariTabsHandlerTest, ARequestIDThatIsNotUUIDTextGetsNoActionFile) {
    handler();
    // Keeps the tab open, so each of the four close requests finds it at window 1, index 1 again.
    safari->ignoreCloses(true);
    safari->addWebTab(safari->addWindow(), "https://a.example/", "A");
    // The last ID has the length and hyphens of a UUID but ends in a slash, so a check of length
    // alone would let it through.
    for (const std::string id : {"../escape", "x/../../y", "", "0F8B2E4C-1D3A-4B5C-9E7F-11223344556/"}) {
        send("close", action(1, 1, "https://a.example/", id));
        // Window 0 takes the refusal path, which must not write a file for such an ID either.
        send("focus", action(0, 1, "https://a.example/", id));
    }
    EXPECT_TRUE(files().empty());
    // One entry per ID: the close itself is carried out even though no result can be reported.
    EXPECT_EQ(safari->closedURLs(), std::vector<std::string>(4, "https://a.example/"));
}

TEST_F(SafariTabsHandlerTest, SnapshotNumbersRegularTabsByPositionAmongThem) {
    handler();
    // Only private and non-web pages: this window takes no number.
    auto privateWindow = safari->addWindow();
    // Page fields in order: isPrivate, url, title, hasProperties, answers. The last two default to
    // true when left out.
    safari->addTab(privateWindow, SimulatedSafari::Page{true, "https://secret.example/", "S"});
    safari->addWebTab(privateWindow, "about:blank", "");
    auto first = safari->addWindow();
    safari->addWebTab(first, "https://a.example/x", "A");
    safari->addWebTab(first, "about:blank", "Blank");
    safari->addWebTab(first, "http://b.example/", "B");
    safari->addWebTab(first, "file:///home/user/notes.txt", "Notes");
    safari->addTab(first, std::nullopt);
    safari->addTab(first, SimulatedSafari::Page{false, "https://gone.example/", "G", false});
    safari->addWebTab(first, "HTTPS://C.EXAMPLE/", "C");
    safari->addTab(first, SimulatedSafari::Page{false, "https://untitled.example/", std::nullopt});
    safari->addTab(first, SimulatedSafari::Page{false, std::nullopt, "No URL"});
    safari->addWindow();
    auto second = safari->addWindow();
    safari->addWebTab(second, "https://d.example/", "D");

    send("inventory", json{{"requestID", kID}});

    EXPECT_EQ(files(), std::vector<std::string>{"safari-tabs.json"});
    auto snap = snapshot();
    EXPECT_EQ(snap.requestID, kID);
    EXPECT_EQ(snap.capturedAt, kNow);
    // Skipped tabs use up no index. In the first window a, b, C and untitled get 1 to 4, although
    // blank, file, pageless, property-less and URL-less tabs lie between or after them. The
    // private window and the empty one use up no window number, so the last window is 2. A missing
    // title becomes an empty string.
    const std::vector<SafariTabEntry> expected = {
        {1, 1, "https://a.example/x", "A"},
        {1, 2, "http://b.example/", "B"},
        {1, 3, "HTTPS://C.EXAMPLE/", "C"},
        {1, 4, "https://untitled.example/", ""},
        {2, 1, "https://d.example/", "D"},
    };
    EXPECT_EQ(snap.tabs, expected);
    // The container is looked up once for the whole inventory.
    EXPECT_EQ(groupsAsked, std::vector<std::string>{"group.com.plumhallow.kestrove"});
}

TEST_F(SafariTabsHandlerTest, LateAnswersKeepSafarisOrderAndTabsThatVanishMidScanAreLeftOut) {
    handler(SimulatedSafari::Delivery::deferred);
    auto first = safari->addWindow();
    safari->addWebTab(first, "https://a.example/", "A");
    auto vanishing = safari->addWebTab(first, "https://vanish.example/", "V");
    auto navigating = safari->addWebTab(first, "https://c.example/", "C");
    auto second = safari->addWindow();
    safari->addWebTab(second, "https://d.example/", "D");

    send("inventory", json{{"requestID", kID}});
    ASSERT_TRUE(safari->answerOne()); // the windows
    ASSERT_TRUE(safari->answerOne()); // the first window's tabs
    ASSERT_TRUE(safari->answerOne()); // the second window's tabs
    // Every tab's page is asked for now; the user closes one tab and leaves a web page in another.
    vanishing->userCloses();
    navigating->show(SimulatedSafari::Page{false, "about:blank", "Blank"});
    // The second window's tab now answers before those of the first, yet it must still come out
    // last.
    safari->answerNewestFirst();

    const std::vector<SafariTabEntry> expected = {
        {1, 1, "https://a.example/", "A"},
        {2, 1, "https://d.example/", "D"},
    };
    EXPECT_EQ(snapshot().tabs, expected);
}

TEST_F(SafariTabsHandlerTest, APageThatNeverAnswersLeavesTheScanUnfinished) {
    handler(SimulatedSafari::Delivery::deferred);
    auto window = safari->addWindow();
    safari->addWebTab(window, "https://a.example/", "A");
    // The final false is the answers flag: Safari has properties for this page but never delivers
    // them.
    safari->addTab(window, SimulatedSafari::Page{false, "https://stuck.example/", "S", true, false});

    send("inventory", json{{"requestID", kID}});
    send("close", action(1, 1, "https://a.example/"));
    safari->answerAll();

    // Even the close has no effect, although its target at index 1 did answer: a single silent
    // page holds back both the snapshot and the action.
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(safari->closedURLs().empty());
}

TEST_F(SafariTabsHandlerTest, AnswersArrivingOnManyThreadsAllCount) {
    handler(SimulatedSafari::Delivery::threads);
    // Filled in Safari's order, window by window, 48 entries in all. Comparing whole vectors
    // catches a lost answer as well as one stored in the wrong place.
    std::vector<SafariTabEntry> expected;
    for (int w = 1; w <= 4; ++w) {
        auto window = safari->addWindow();
        for (int t = 1; t <= 12; ++t) {
            std::string url = "https://w" + std::to_string(w) + ".example/" + std::to_string(t);
            safari->addWebTab(window, url, "T" + std::to_string(t));
            expected.push_back({w, t, url, "T" + std::to_string(t)});
        }
    }
    send("inventory", json{{"requestID", kID}});
    // Must come before the snapshot is read, since the file may not exist until the last answer
    // has run.
    safari->joinThreads();
    EXPECT_EQ(snapshot().tabs, expected);
}

TEST_F(SafariTabsHandlerTest, SafariWithoutWindows) {
    handler();
    send("inventory", json{{"requestID", kID}});
    // An inventory without windows still writes a snapshot, with an empty tab list; snapshot()
    // would fail if the file were missing.
    EXPECT_TRUE(snapshot().tabs.empty());
    send("close", action(1, 1, "https://a.example/"));
    EXPECT_EQ(applied(), false);
}

TEST_F(SafariTabsHandlerTest, CloseActsOnlyOnTheTabAtThatPositionWithThatURL) {
    handler();
    auto window = safari->addWindow();
    // The private tab takes no index, so the tabs after it are 1, 2 and 3 to the handler, though
    // they stand second to fourth in the window.
    safari->addTab(window, SimulatedSafari::Page{true, "https://private.example/", "P"});
    safari->addWebTab(window, "https://same.example/", "First");
    auto navigated = safari->addWebTab(window, "https://before.example/", "Before");
    safari->addWebTab(window, "https://same.example/", "Second");

    // The tab at index 2 was on another page when the application listed it.
    navigated->show(SimulatedSafari::Page{false, "https://after.example/", "After"});
    // Index 2 exists but now shows another URL, so the request is turned down rather than applied
    // to whatever page is there.
    send("close", action(1, 2, "https://before.example/"));
    EXPECT_EQ(applied(), false);
    EXPECT_TRUE(safari->closedURLs().empty());

    const std::string second = "2A0C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
    // Two tabs share this URL, so the index decides: 3 means the later one, and the earlier one
    // must still be open afterwards.
    send("close", action(1, 3, "https://same.example/", second));
    EXPECT_EQ(applied(second), true);
    const std::vector<std::vector<std::string>> open = {
        {"https://private.example/", "https://same.example/", "https://after.example/"}};
    EXPECT_EQ(safari->openURLs(), open);

    // Matching is plain text equality.
    const std::string third = "3A0C3D4E-5F60-4172-8394-A5B6C7D8E9F0";
    send("close", action(1, 1, "https://SAME.example/", third));
    EXPECT_EQ(applied(third), false);
}

TEST_F(SafariTabsHandlerTest, CloseReportsAppliedWithoutWaitingForSafari) {
    handler();
    safari->addWebTab(safari->addWindow(), "https://a.example/", "A");
    // Safari still records the request in closedURLs but leaves the tab open, so applied true
    // means the close was asked for, not that the tab has gone.
    safari->ignoreCloses(true);
    send("close", action(1, 1, "https://a.example/"));
    EXPECT_EQ(applied(), true);
    EXPECT_EQ(safari->closedURLs(), std::vector<std::string>{"https://a.example/"});
}

TEST_F(SafariTabsHandlerTest, FocusAnswersOnlyAfterSafariActivatedTheTab) {
    handler(SimulatedSafari::Delivery::deferred);
    auto window = safari->addWindow();
    safari->addWebTab(window, "https://a.example/", "A");
    auto target = safari->addWebTab(window, "https://b.example/", "B");

    send("focus", action(1, 2, "https://b.example/"));
    // Releases one answer at a time and stops as soon as the activation is recorded, while its
    // completion is still waiting. If the answers run out first, the loop ends and the next check
    // fails instead of hanging.
    while (safari->activatedURLs().empty() && safari->answerOne()) {
    }
    EXPECT_EQ(safari->activatedURLs(), std::vector<std::string>{"https://b.example/"});
    EXPECT_TRUE(files().empty());
    safari->answerAll();
    EXPECT_EQ(applied(), true);
    EXPECT_EQ(safari->activeTab(window), target);
}

TEST_F(SafariTabsHandlerTest, WritesNothingWithoutAContainer) {
    // The temporary directory still exists; the handler is just told there is none, so files() can
    // show that nothing was written there anyway.
    hasContainer = false;
    handler();
    safari->addWebTab(safari->addWindow(), "https://a.example/", "A");
    send("inventory", json{{"requestID", kID}});
    send("focus", action(0, 1, "https://a.example/"));
    // One lookup for the snapshot and one for the refused focus, so both paths got as far as
    // asking for the container.
    EXPECT_EQ(groupsAsked.size(), 2u);
    EXPECT_TRUE(files().empty());
}

TEST_F(SafariTabsHandlerTest, ReplacesTheSnapshotAndNeverDeletesAFile) {
    handler();
    safari->addWebTab(safari->addWindow(), "https://a.example/", "A");
    const std::string otherAction = "safari-tab-action-9A0C3D4E-5F60-4172-8394-A5B6C7D8E9F0.json";
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before the handler runs.
    std::ofstream(container / "safari-tabs.json") << R"({"requestID":"old","capturedAt":0,"tabs":[]})";
    std::ofstream(container / otherAction)
        << R"({"requestID":"9A0C3D4E-5F60-4172-8394-A5B6C7D8E9F0","applied":true})";
    std::ofstream(container / "notes.txt") << "kept";

    send("inventory", json{{"requestID", kID}});
    send("close", action(1, 1, "https://a.example/"));

    // The seeded snapshot carried the ID "old", so finding kID shows that its content was
    // replaced.
    EXPECT_EQ(snapshot().requestID, kID);
    EXPECT_EQ(applied(), true);
    // The full list is compared, so the test also fails if writing leaves an extra file behind.
    const std::vector<std::string> expected = {"notes.txt", kActionFile, otherAction, "safari-tabs.json"};
    auto names = files();
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
}

} // namespace
} // namespace tabferry
