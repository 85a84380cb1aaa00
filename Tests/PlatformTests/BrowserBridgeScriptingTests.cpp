// The application's end of the browser bridge: the requests the core sends a Chromium-family browser
// are answered through a connected host, here played by the test.
#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/TabInventory.h"
#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/LinuxScripting.h"
#include "Platform/Services.h"
#include "TestPlatform.h"
#include "UnixSocketClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using kestrove::testing::connectTo;

// Requests as the core sends them, without the script a system that runs scripts would need.
BrowserRequest frontTabRequest(const std::string& id) {
    return BrowserRequest::frontTab(id, {});
}
BrowserRequest frontURLRequest(const std::string& id) {
    return BrowserRequest::frontURL(id, {});
}
BrowserRequest tabListRequest(const std::string& id) {
    return BrowserRequest::tabList(id, {});
}

// The pid is the test's own process, so the bridge is told that this test is the browser. The
// default origin is the one the bridge takes; another origin is passed to play a stranger.
json hello(const std::string& executable, const std::string& origin = bridge::extensionOrigin) {
    return {{"hello", {{"origin", origin}, {"pid", ::getpid()}, {"executable", executable}}}};
}

// A host serving one browser: answers each request with what the handler returns (none: silence).
class FakeHost {
public:
    using Handler = std::function<std::optional<json>(const json&)>;
    // Connecting and greeting happen on the caller's thread, before the reader starts. When the
    // constructor returns the hello is written but perhaps not yet read at the other end, so a
    // test that needs the browser known has to wait for it.
    FakeHost(const std::filesystem::path& socket, json greeting, Handler handler)
        : handler_(std::move(handler)) {
        fd_ = connectTo(socket);
        EXPECT_GE(fd_, 0);
        EXPECT_TRUE(bridge::writeFrame(fd_, greeting.dump(), bridge::toBrowserLimit));
        // Started in the constructor's body, when lock_ and requests exist too, although they are
        // declared after thread_.
        thread_ = std::thread([this] {
            for (;;) {
                // Requests are held to the limit for frames going to the browser, replies to the
                // one for frames coming from it. Any status but a message, such as the end of the
                // stream after the destructor's shutdown, ends the thread.
                auto frame = bridge::readFrame(fd_, bridge::toBrowserLimit);
                if (frame.status != bridge::ReadStatus::message)
                    return;
                json request = json::parse(frame.payload);
                {
                    // Held just for the append: the handler runs without the lock, on this thread,
                    // and the request is recorded before it is answered. Once a test has its
                    // answer, received() therefore includes that request.
                    std::lock_guard guard(lock_);
                    requests.push_back(request);
                }
                // Handlers need not know about ids: each reply is stamped with the id of the
                // request it answers. An empty optional sends nothing, which plays a browser that
                // does not respond.
                if (auto reply = handler_(request)) {
                    (*reply)["id"] = request["id"];
                    bridge::writeFrame(fd_, reply->dump(), bridge::fromBrowserLimit);
                }
            }
        });
    }
    // The order matters. The shutdown wakes a thread blocked in readFrame, the join waits until it
    // is gone, and the descriptor is closed last, so its number cannot be reused while the thread
    // might still read from it.
    ~FakeHost() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    // Returns a copy taken under the lock, so a test can alter the list, as by erasing ids, while
    // the host goes on recording.
    std::vector<json> received() {
        std::lock_guard guard(lock_);
        return requests;
    }

private:
    Handler handler_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::vector<json> requests;
};

constexpr const char* chromiumID = "org.chromium.Chromium";

// Each test gets its own directory, socket and listening bridge. The members build on one another
// in the order declared and are destroyed in reverse, so the bridge goes before the directory that
// holds its socket. Hosts made inside a test body are gone before any of them.
class BridgeScriptingTest : public ::testing::Test {
protected:
    testing::TempDir runtime;
    std::filesystem::path socket = runtime / "kestrove-browser-bridge";
    std::shared_ptr<BrowserBridge> bridge = std::make_shared<BrowserBridge>(socket);
    // The duration is how long ask() waits for a browser's reply before it gives up with timedOut.
    LinuxScripting scripting{bridge, 1s};

    // A fatal failure here keeps the test body from running, so no test talks to a bridge that
    // does not listen.
    void SetUp() override { ASSERT_TRUE(bridge->listen()); }

    std::unique_ptr<FakeHost> chromiumHost(FakeHost::Handler handler) {
        auto host =
            std::make_unique<FakeHost>(socket, hello("/usr/lib/chromium/chromium"), std::move(handler));
        // The hello is read on the bridge's side at its own pace. Without this wait a first
        // request could come before the browser is known and be answered as if its bridge were
        // missing. It also checks that this executable path is taken for chromiumID.
        EXPECT_TRUE(bridge->connected(chromiumID, 5s));
        return host;
    }
};

TEST_F(BridgeScriptingTest, RequestsReachTheBrowserWhateverScriptTheyCarry) {
    auto host = chromiumHost([](const json& request) -> std::optional<json> {
        if (request["op"] == "front")
            return json{{"result", {{"mode", "normal"}, {"url", "https://a.example/"}, {"title", "A"}}}};
        if (request["op"] == "list") {
            return json{
                {"result",
                 {{"windows",
                   {{{"mode", "normal"}, {"tabs", {{{"url", "https://a.example/"}, {"title", "A"}}}}}}}}}};
        }
        return json{{"result", json::object()}};
    });
    // The script is there for systems that run scripts: none, or a changed one, asks the same.
    for (const std::string& script :
         {std::string(), std::string("tell application id \"org.chromium.Chromium\"\n    beep\nend tell")}) {
        // Five requests are sent in each round: front tab, front URL, list, close and focus.
        const auto tab = scripting.ask(BrowserRequest::frontTab(chromiumID, script));
        EXPECT_TRUE(tab.ok) << tab.errorMessage;
        EXPECT_EQ(tab.url, "https://a.example/");
        EXPECT_EQ(tab.title, "A");
        EXPECT_EQ(scripting.ask(BrowserRequest::frontURL(chromiumID, script)).url, "https://a.example/");
        // Windows and tabs are numbered from 1 by their place in the reply, so the single tab of
        // the single window is 1, 1.
        EXPECT_EQ(scripting.ask(BrowserRequest::tabList(chromiumID, script)).tabs,
                  (std::vector<ListedTab>{{1, 1, "https://a.example/", "A"}}));
        // The reply to list has no window 2, and still this succeeds: the numbers are passed on as
        // given, and the host's empty result counts as done.
        EXPECT_TRUE(scripting.ask(BrowserRequest::closeTab(chromiumID, 2, 3, script)).ok);
        EXPECT_TRUE(scripting.ask(BrowserRequest::focusTab(chromiumID, 4, 1, script)).ok);
    }
    auto requests = host->received();
    // Two scripts times five requests. It is an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(requests.size(), 10u);
    for (json& request : requests)
        request.erase("id");
    // Front tab and front URL are the same request on the wire; what differs is how much of the
    // answer is used.
    EXPECT_EQ(requests[0], (json{{"op", "front"}}));
    EXPECT_EQ(requests[1], (json{{"op", "front"}}));
    EXPECT_EQ(requests[2], (json{{"op", "list"}}));
    EXPECT_EQ(requests[3], (json{{"op", "close"}, {"window", 2}, {"tab", 3}}));
    EXPECT_EQ(requests[4], (json{{"op", "focus"}, {"window", 4}, {"tab", 1}}));
    // Requests 5 to 9 belong to the second script and must repeat 0 to 4 exactly, so no trace of
    // the script is sent.
    for (std::size_t i = 5; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], requests[i - 5]);

    // Other browsers, and tabs no browser numbers so, never reach the bridge.
    for (const BrowserRequest& request : {
             // Firefox and Safari are not served here, an empty identifier names no browser, and
             // window and tab numbers start at 1, so 0 and -1 point at nothing.
             BrowserRequest::tabList("com.apple.Safari", {}),
             BrowserRequest::frontTab("org.mozilla.firefox", {}),
             BrowserRequest::focusTab("com.apple.Safari", 1, 1, {}),
             BrowserRequest::frontTab({}, {}),
             BrowserRequest::closeTab(chromiumID, 1, 0, {}),
             BrowserRequest::closeTab(chromiumID, 1, -1, {}),
             BrowserRequest::focusTab(chromiumID, 0, 1, {}),
         }) {
        EXPECT_EQ(scripting.ask(request).errorNumber, LinuxScripting::unavailable)
            << request.bundleIdentifier;
    }
    // Still ten, with a host connected the whole time: the refusals were decided on this side,
    // without asking the browser.
    EXPECT_EQ(host->received().size(), 10u);
}

TEST_F(BridgeScriptingTest, AnswersWithTheTabsTheBrowserReports) {
    json front = {{"mode", "normal"}, {"url", "https://a.example/"}, {"title", "A \x1f page"}};
    // Three windows with a private one in the middle, to show that leaving it out does not
    // renumber the window after it.
    json windows = {
        {"windows",
         {{{"mode", "normal"}, {"tabs", {{{"url", "https://a.example/"}, {"title", "Two\nlines"}}}}},
          {{"mode", "incognito"}, {"tabs", {{{"url", "https://secret.example/"}, {"title", "S"}}}}},
          {{"mode", "normal"},
           {"tabs",
            {{{"url", "https://b.example/"}, {"title", "B"}}, {{"url", "about:blank"}, {"title", ""}}}}}}}};
    // The captures are by reference, so assigning to front further down changes the next reply.
    // That is done between requests, when the host's thread is not in the handler.
    auto host = chromiumHost([&](const json& request) -> std::optional<json> {
        if (request["op"] == "front")
            return json{{"result", front}};
        if (request["op"] == "list")
            return json{{"result", windows}};
        return json{{"result", json::object()}};
    });
    const std::string id = chromiumID;

    const auto tab = scripting.ask(frontTabRequest(id));
    EXPECT_EQ(tab.url, "https://a.example/");
    // The control character comes through unchanged here, while the line break in a listed title
    // below becomes a space.
    EXPECT_EQ(tab.title, "A \x1f page");
    EXPECT_EQ(scripting.ask(frontURLRequest(id)).url, "https://a.example/");
    // The incognito window is dropped but keeps its number: the tabs of the third window are 3, 1
    // and 3, 2, not 2, 1 and 2, 2. The close and focus requests use such numbers, so a shifted one
    // would hit another window.
    EXPECT_EQ(scripting.ask(tabListRequest(id)).tabs,
              (std::vector<ListedTab>{{1, 1, "https://a.example/", "Two lines"},
                                      {3, 1, "https://b.example/", "B"},
                                      {3, 2, "about:blank", ""}}));

    // No page when the front window is private, or there is no window at all.
    for (json other : {json{{"mode", "incognito"}, {"url", "https://secret.example/"}, {"title", "S"}},
                       json{{"mode", nullptr}},
                       json{{"mode", "hidden"}}}) {
        // A private window, no window (a null mode) and an unknown mode are treated alike: the
        // request succeeds with empty text, not with an error, and the address of the private page
        // does not come through.
        front = other;
        auto reply = scripting.ask(frontTabRequest(id));
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.url + reply.title, "") << other;
        EXPECT_EQ(scripting.ask(frontURLRequest(id)).url, "");
    }
}

TEST_F(BridgeScriptingTest, RepliesOfTheWrongShapeReadAsNothing) {
    // Valid JSON with the wrong types in it: a null result, numbers and arrays where text belongs,
    // entries that are no objects, and an error without a message. None of it may throw or be
    // taken for a page.
    std::vector<json> replies{
        json{{"result", nullptr}},
        json{{"result", {{"mode", 5}, {"url", {1}}, {"windows", "x"}}}},
        json{{"result",
              {{"mode", "normal"},
               {"url", nullptr},
               {"title", 3},
               {"windows", {1, {{"mode", "normal"}, {"tabs", {2, nullptr}}}}}}}},
        json{{"error", nullptr}, {"invalidIndex", "yes"}},
    };
    // Read by the handler on the host's thread and advanced once both answers for a reply are in,
    // so each reply serves one front tab request and one list request.
    std::size_t next = 0;
    auto host = chromiumHost([&](const json&) -> std::optional<json> { return replies[next]; });
    for (; next < replies.size(); ++next) {
        auto tab = scripting.ask(frontTabRequest(chromiumID));
        auto list = scripting.ask(tabListRequest(chromiumID));
        // Either outcome is accepted, a failure or a success, but a success must not carry text
        // made up from the broken fields.
        if (tab.ok) {
            EXPECT_EQ(tab.url + tab.title, "") << replies[next];
        }
        if (list.ok) {
            // The second form comes from the third reply. Its first window entry is the number 1,
            // which is skipped but counted, so the real window is 2; its tabs 2 and null are
            // listed as tabs 1 and 2 with empty text.
            EXPECT_TRUE(list.tabs.empty() ||
                        list.tabs == (std::vector<ListedTab>{{2, 1, "", ""}, {2, 2, "", ""}}))
                << replies[next];
        }
    }
}

TEST_F(BridgeScriptingTest, TheCoresTabActionsReachTheBrowser) {
    auto host = chromiumHost([](const json& request) -> std::optional<json> {
        // Requests without a tab read as 0 here. Tab 9 plays the one that no longer exists.
        if (request.value("tab", 0) == 9)
            return json{{"error", "Invalid index."}, {"invalidIndex", true}};
        return json{{"result", json::object()}};
    });
    Services services;
    // The core reaches the bridge through Services, so this covers the way from TabInventory to
    // the socket, not just LinuxScripting by itself.
    services.scripting = std::make_shared<LinuxScripting>(bridge, 1s);

    // A successful action is reported as a state with an empty tab list, not with the tabs that
    // remain.
    EXPECT_EQ(TabInventory::close(services, {BrowserKind::chromium, 2, 3, "u", "t"}),
              TabSourceState::withTabs({}));
    EXPECT_EQ(TabInventory::focus(services, {BrowserKind::chromium, 4, 1, "u", "t"}),
              TabSourceState::withTabs({}));
    // The browser's own error text is what the core passes on.
    EXPECT_EQ(TabInventory::close(services, {BrowserKind::chromium, 1, 9, "u", "t"}),
              TabSourceState::failed("Invalid index."));
    auto requests = host->received();
    ASSERT_EQ(requests.size(), 3u);
    // The id is taken from the request itself, so the comparison holds for any id but fails if the
    // message has a field beyond these four.
    EXPECT_EQ(requests[0], (json{{"op", "close"}, {"window", 2}, {"tab", 3}, {"id", requests[0]["id"]}}));
    EXPECT_EQ(requests[1], (json{{"op", "focus"}, {"window", 4}, {"tab", 1}, {"id", requests[1]["id"]}}));
}

TEST_F(BridgeScriptingTest, ABrowserWithoutItsBridgeAnswersLikeMissingConsent) {
    // Another browser's host is connected, not Chrome's.
    auto host = chromiumHost([](const json&) { return json{{"result", json::object()}}; });
    // Chrome is a browser the bridge can serve, so a missing host reads as consentMissing,
    // something the user can put right. A browser it cannot serve gets unavailable instead.
    auto outcome = scripting.ask(frontTabRequest("com.google.Chrome"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.errorNumber, LinuxScripting::consentMissing);
    // The message has to name the browser the user must act on; the rest of its wording is left
    // open.
    EXPECT_NE(outcome.errorMessage.find("Google Chrome"), std::string::npos) << outcome.errorMessage;

    // The probe: a vanished process, and a process that is no browser.
    pid_t child = ::fork();
    // The child ends at once and waitpid collects it. Uncollected, it would remain as a zombie
    // whose process number still exists.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(scripting.automationPermission(child, false), LinuxScripting::processNotFound);
    EXPECT_EQ(scripting.automationPermission(::getpid(), false), LinuxScripting::unavailable);
}

// The host here announces this test's process as the one that started it: the browser.
TEST_F(BridgeScriptingTest, SaysWhichBrowserProcessesTheExtensionIsConnectedIn) {
    // The hello carries getpid(), and the answers below are measured against that number and the
    // processes above it.
    auto host = chromiumHost([](const json&) { return json{{"result", json::object()}}; });
    EXPECT_EQ(scripting.extensionConnected(chromiumID, ::getpid()), true);
    // A browser that started its host through a launcher.
    EXPECT_EQ(scripting.extensionConnected(chromiumID, ::getppid()), true);
    // Any process of the browser, when the process in front is not known.
    EXPECT_EQ(scripting.extensionConnected(chromiumID, 0), true);
    // Another instance of the same browser, whose profile runs without the extension.
    pid_t other = ::fork();
    // The number of this finished child is neither the announced process nor its parent, which is
    // what sets it apart from the cases above.
    if (other == 0)
        ::_exit(0);
    ::waitpid(other, nullptr, 0);
    EXPECT_EQ(scripting.extensionConnected(chromiumID, other), false);
    // A browser without a host, and browsers no extension of ours reaches.
    EXPECT_EQ(scripting.extensionConnected("com.google.Chrome", 0), false);
    // Three answers are kept apart: true for connected, false for a browser the bridge serves but
    // that has no matching host, and nullopt where the question does not apply, as for Firefox or
    // for scripting without a bridge.
    EXPECT_EQ(scripting.extensionConnected("org.mozilla.firefox", ::getpid()), std::nullopt);
    EXPECT_EQ(LinuxScripting().extensionConnected(chromiumID, ::getpid()), std::nullopt);
}

TEST_F(BridgeScriptingTest, OtherScriptsStayUnavailable) {
    // With a host connected, the refusals below cannot come from a missing browser.
    auto host = chromiumHost([](const json&) { return json{{"result", json::object()}}; });
    for (const std::string& script :
         {std::string("tell application id \"com.apple.Safari\"\n    activate\nend tell"),
          std::string("display dialog \"hi\"")}) {
        auto outcome = scripting.run(script);
        EXPECT_EQ(outcome.errorNumber, LinuxScripting::unavailable);
    }
    EXPECT_TRUE(host->received().empty());
    // Without a bridge even a Chromium request is unavailable, not consentMissing: nothing the
    // user allows in the browser would help.
    EXPECT_EQ(LinuxScripting().ask(frontTabRequest(chromiumID)).errorNumber, LinuxScripting::unavailable);
}

TEST_F(BridgeScriptingTest, ASilentBrowserTimesOutAndLateRepliesAreDropped) {
    // Counted on the host's thread. The first request gets no reply and the ones after it are
    // answered.
    std::atomic<int> calls = 0;
    auto host = chromiumHost([&](const json&) -> std::optional<json> {
        if (calls++ == 0)
            return std::nullopt;
        return json{{"result", {{"mode", "normal"}, {"url", "https://late.example/"}, {"title", "L"}}}};
    });
    // A limit of its own, shorter than the fixture's second, since the test has to sit through it
    // in full.
    LinuxScripting quick(bridge, 200ms);
    auto outcome = quick.ask(frontTabRequest(chromiumID));
    EXPECT_EQ(outcome.errorNumber, LinuxScripting::timedOut);
    // A request that timed out does not cost the connection: the same host is asked again and its
    // answer goes to the new request.
    auto late = quick.ask(frontTabRequest(chromiumID));
    EXPECT_EQ(late.url, "https://late.example/");
    EXPECT_EQ(late.title, "L");
}

TEST_F(BridgeScriptingTest, OnlyOurExtensionsHostsOfThisUserAreServed) {
    // A greeting from another extension's origin, and one from no browser, are not taken.
    FakeHost stranger(
        socket,
        hello("/usr/lib/chromium/chromium", "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"),
        [](const json&) { return json::object(); });
    FakeHost notBrowser(socket, hello("/usr/bin/python3"), [](const json&) { return json::object(); });
    // Both hellos are already written. The wait gives the bridge time to read them, since a no
    // given before that would prove nothing.
    EXPECT_FALSE(bridge->connected(chromiumID, 300ms));

    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's peer needs root to be played";
    // Even through a socket whose mode lets them in, other users are turned away.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    // With the directory and the socket opened up, file permissions no longer stop the other user,
    // so a refusal has to come from the bridge looking at who connected.
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process has no right left to change it.
        // The child leaves through _exit, so it does not run the destructors and test reporting it
        // inherited.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int fd = connectTo(socket);
        if (fd < 0)
            ::_exit(3);
        // The hello is one that would be taken from this user. The result of the write is ignored
        // because the bridge may have hung up already.
        bridge::writeFrame(fd, hello("/usr/lib/chromium/chromium").dump(), bridge::toBrowserLimit);
        pollfd p{fd, POLLIN, 0};
        char byte;
        // The application hangs up on it.
        ::_exit(::poll(&p, 1, 5000) == 1 && ::read(fd, &byte, 1) <= 0 ? 0 : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Each step of the child has its own exit code: 2 for changing user, 3 for connecting, 4 for
    // not being hung up on. The raw status is printed, in which an exit with 4 shows as 1024.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(bridge->connected(chromiumID));
}

// Checks the condition first, so one that already holds returns at once, then again every 20 ms.
// It may overrun the limit by about one such step. The steady clock keeps a changed system time
// from bending the wait.
template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Linux keeps one entry in this directory for each thread of the process; the empty braces are the
// end iterator.
std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// True once the peer hung up on the connection.
bool hungUp(int fd, std::chrono::milliseconds wait) {
    // A closed connection becomes readable and read then gives 0, or an error if it was reset. A
    // byte that arrives, or no event within the wait, counts as not hung up.
    pollfd p{fd, POLLIN, 0};
    char byte;
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && ::read(fd, &byte, 1) <= 0;
}

TEST_F(BridgeScriptingTest, ConnectionsAreFewAndMustAnnounceThemselvesQuickly) {
    const std::size_t threadsBefore = threadCount();
    // Hosts that said hello are kept for good, so the house stays full whatever the time. A refused
    // connection may be closed before its hello is written.
    auto greet = [&] {
        // Hands back the descriptor and whether the hello could be written, since that matters
        // below the limit and not above it.
        const int fd = connectTo(socket);
        return std::make_pair(
            fd, bridge::writeFrame(fd, hello("/usr/lib/chromium/chromium").dump(), bridge::toBrowserLimit));
    };
    std::vector<int> held;
    for (std::size_t i = 0; i < BrowserBridge::connectionLimit; ++i) {
        const auto [fd, greeted] = greet();
        EXPECT_TRUE(greeted);
        held.push_back(fd);
    }
    // Connections are taken in at the bridge's own pace. The house must be full before the next
    // ones knock, or some of those would rightly be let in.
    ASSERT_TRUE(waitFor([&] { return bridge->connectionCount() == BrowserBridge::connectionLimit; }, 30s));

    // Past the limit connections are closed at once, even those that say hello, and no thread is
    // spent on them.
    std::vector<int> refused;
    for (int i = 0; i < 200; ++i)
        refused.push_back(greet().first);
    for (int fd : refused) {
        // One failure is enough. Waiting 30 seconds for each of the 200 could take 100 minutes.
        if (!hungUp(fd, 30s)) {
            ADD_FAILURE() << "a connection past the limit was kept";
            break;
        }
    }
    EXPECT_EQ(bridge->connectionCount(), BrowserBridge::connectionLimit);
    // Room for one thread for each connection held and one more; a thread kept for each refused
    // connection would go far beyond that.
    EXPECT_LE(threadCount(), threadsBefore + BrowserBridge::connectionLimit + 1);
    for (int fd : refused)
        ::close(fd);
    for (int fd : held)
        ::close(fd);
    // All places must be free again. Otherwise the idle connections below could be closed for want
    // of room, which would say nothing about the deadline.
    ASSERT_TRUE(waitFor([&] { return bridge->connectionCount() == 0; }, 30s));

    // Connections that never say hello are closed after the deadline, and a browser's host is served.
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(connectTo(socket));
    for (int fd : idle) {
        if (!hungUp(fd, 30s)) {
            ADD_FAILURE() << "a connection that never said hello was kept";
            break;
        }
    }
    for (int fd : idle)
        ::close(fd);
    auto host = chromiumHost([](const json&) {
        return json{{"result", {{"mode", "normal"}, {"url", "https://a.example/"}, {"title", "A"}}}};
    });
    const auto tab = scripting.ask(frontTabRequest(chromiumID));
    EXPECT_EQ(tab.url + "|" + tab.title, "https://a.example/|A");
}

TEST_F(BridgeScriptingTest, MessagesNestedDeeperThanAnyReplyAreRefused) {
    auto nested = [](std::size_t depth) {
        json value = "https://a.example/";
        for (std::size_t i = 0; i < depth; ++i)
            value = json::array({value});
        return value;
    };
    // The first reply has nestingLimit - 2 arrays inside its two objects and so reaches the limit
    // exactly; the second goes past it by 42 levels.
    std::atomic<int> calls = 0;
    auto host = chromiumHost([&](const json&) -> std::optional<json> {
        // The reply itself and "result" take two levels.
        const std::size_t depth = calls++ == 0 ? bridge::nestingLimit - 2 : bridge::nestingLimit + 40;
        return json{{"result", {{"mode", "normal"}, {"url", "u"}, {"title", "t"}, {"deep", nested(depth)}}}};
    });
    LinuxScripting quick(bridge, 1s);
    // The extra field is no obstacle at a permitted depth: it is passed over and the page is read
    // as usual.
    const auto shallow = quick.ask(frontTabRequest(chromiumID));
    EXPECT_EQ(shallow.url + "|" + shallow.title, "u|t");
    // A refused message answers nobody, so the request that waits for it ends by running out of
    // time.
    EXPECT_EQ(quick.ask(frontTabRequest(chromiumID)).errorNumber, LinuxScripting::timedOut);
    // The connection goes on after a refused message.
    EXPECT_TRUE(bridge->connected(chromiumID));
}

TEST_F(BridgeScriptingTest, SaysWhenABrowsersBridgeComesAndGoes) {
    std::atomic<int> changes = 0;
    // Atomic because the callback does not run on the test's thread.
    scripting.setOnConsentChanged([&] { ++changes; });
    {
        auto host = chromiumHost([](const json&) { return json{{"result", json::object()}}; });
        // The first change is the host's arrival, the second its hang-up at the end of this block.
        // At least so many are asked for, so extra notices do no harm.
        EXPECT_TRUE(waitFor([&] { return changes >= 1; }, 30s));
    }
    EXPECT_TRUE(waitFor([&] { return changes >= 2; }, 30s));
    EXPECT_FALSE(bridge->connected(chromiumID));
    // A connection that never announced a browser changes nothing.
    const int before = changes;
    // Closing the sending side lets the bridge read the end of the stream where a hello should be.
    // Its hang-up shows that it is done with the connection, so the count can then be compared.
    int fd = connectTo(socket);
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(hungUp(fd, 30s));
    ::close(fd);
    // The callback refers to changes, a local of this test, while scripting belongs to the fixture
    // and outlives it. It has to be removed before the body ends.
    scripting.setOnConsentChanged(nullptr);
    EXPECT_EQ(changes, before);
}

TEST(BrowserBridge, NeverTakesTheSocketOfARunningInstance) {
    testing::TempDir runtime;
    const auto socket = runtime / "kestrove-browser-bridge";
    {
        BrowserBridge first(socket);
        ASSERT_TRUE(first.listen());
        BrowserBridge second(socket);
        EXPECT_FALSE(second.listen());
        // The refused second instance must leave the first one's socket file in place, so a
        // connection still succeeds.
        int fd = connectTo(socket);
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
    // Destroying the instance that listened removes its socket file.
    EXPECT_FALSE(std::filesystem::exists(socket));

    // A socket left behind by an instance that ended is taken over.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // Bound but not listening, then closed: the file remains and no one answers behind it, which
    // is how it differs from a running instance's.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    BrowserBridge third(socket);
    EXPECT_TRUE(third.listen());
    // A Unix socket address has room for about a hundred bytes of path. A name of 200 characters
    // does not fit, and listen reports that as false.
    EXPECT_FALSE(BrowserBridge(runtime / std::string(200, 'x')).listen());
}

} // namespace
} // namespace kestrove::platform

namespace kestrove::platform {
namespace {

TEST(BrowserBridgeInstall, ConnectingABrowserRegistersTheHostWithEveryInstalledChromiumBrowser) {
    testing::TempDir home;
    const auto config = home / "config";
    // A browser counts as installed when its folder is in the config directory. The mozilla folder
    // is there to show that a browser of another family is passed over.
    for (const char* folder : {"chromium", "BraveSoftware/Brave-Browser", "mozilla"}) {
        std::filesystem::create_directories(config / folder);
    }
    LinuxScripting scripting;
    scripting.browserConnected("org.chromium.Chromium");
    // Until setHostInstallation has given the folder and the host's path, a connected browser
    // causes nothing to be written.
    EXPECT_FALSE(std::filesystem::exists(config / "chromium/NativeMessagingHosts"));

    scripting.setHostInstallation(config, "/opt/kestrove/kestrove-browser-host");
    // The browser named here is not a Chromium one, and still both Chromium folders get the
    // manifest: what counts is which folders exist, not which browser was connected.
    scripting.browserConnected("org.mozilla.firefox");
    for (const char* folder : {"chromium", "BraveSoftware/Brave-Browser"}) {
        std::ifstream in(config / folder / "NativeMessagingHosts/kestrove.browser_bridge.json");
        // With exceptions off, a missing or broken file gives a discarded value that fails the
        // comparison below, so the loop goes on and names the folder.
        json manifest = json::parse(in, nullptr, false);
        EXPECT_EQ(manifest,
                  (json{{"name", "kestrove.browser_bridge"},
                        {"description", "Kestrove browser bridge"},
                        {"path", "/opt/kestrove/kestrove-browser-host"},
                        {"type", "stdio"},
                        {"allowed_origins", {"chrome-extension://pfokmcojohiaecmkcmekclnhlmcmbjjd/"}}}))
            << folder;
    }
    // The manifest is the one entry in the folder, so writing it leaves no temporary file beside
    // it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(config / "chromium/NativeMessagingHosts"), {}), 1);
    // Folders of browsers that are not installed are not created either.
    EXPECT_FALSE(std::filesystem::exists(config / "google-chrome"));
    EXPECT_FALSE(std::filesystem::exists(config / "mozilla/NativeMessagingHosts"));
    // On Linux a native messaging manifest has to name its host by an absolute path; this one is
    // relative and the call returns false.
    EXPECT_FALSE(bridge::installHostManifest(home / "x", "relative/host"));
}

// The extension the user loads is the installed copy beside an installed program, and the sources'
// own for a program run from its build folder.
TEST(BrowserBridgeInstall, TheExtensionIsFoundBesideAnInstalledProgramOrInTheSourcesOfABuiltOne) {
    testing::TempDir root;
    // Makes a folder that passes for an extension: a manifest.json has to be in it, and an empty
    // object is enough.
    const auto write = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "manifest.json") << "{}";
    };
    const auto source = root / "src/Extensions/BrowserBridge";
    const auto build = root / "build";
    const auto installed = root / "prefix" / bridge::installedExtension;
    write(source);
    write(installed);
    // The right place for an installed copy but with no manifest in it, so it must not be taken
    // for one.
    std::filesystem::create_directories(root / "elsewhere/share/kestrove/browser-bridge");
    using Found = std::optional<std::filesystem::path>;

    // The program lies below the build folder, at whatever depth, so the sources' extension is
    // chosen even though an installed copy exists elsewhere.
    EXPECT_EQ(bridge::extensionFolderFor(build / "Sources/Kestrove/kestrove-app", build, source),
              Found(source));
    // Outside the build folder the copy is looked for from the program's own place: from
    // prefix/bin up to prefix, then down to installedExtension.
    EXPECT_EQ(bridge::extensionFolderFor(root / "prefix/bin/kestrove-app", build, source), Found(installed));
    // An installed program without its copy names no other: not the sources, not an empty folder.
    EXPECT_EQ(bridge::extensionFolderFor(root / "elsewhere/bin/kestrove-app", build, source), std::nullopt);
    // A build whose sources are gone.
    EXPECT_EQ(bridge::extensionFolderFor(build / "kestrove-app", build, root / "gone"), std::nullopt);
}

} // namespace
} // namespace kestrove::platform
