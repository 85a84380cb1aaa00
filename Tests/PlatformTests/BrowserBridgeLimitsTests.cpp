// The browser bridge under hostile or hurried peers: hosts coming and going never wedge it, and what
// a peer sends is bounded in memory before it is parsed.
#include "Platform/JsonText.h"
#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "TestPlatform.h"
#include "UnixSocketClient.h"

#include "DescriptorsTaken.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// What the program's accept4 calls did: which thread called last, and how many failed for want of a
// descriptor.
std::atomic<int> acceptsOutOfDescriptors{0};
std::atomic<pid_t> acceptingThread{0};

} // namespace

// Every accept4 of this test program passes here on its way to the C library's.
extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
    using Accept = int (*)(int, sockaddr*, socklen_t*, int);
    static const auto next = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept4"));
    acceptingThread = ::gettid();
    const int result = next(fd, address, length, flags);
    const int error = errno;
    if (result < 0 && (error == EMFILE || error == ENFILE))
        ++acceptsOutOfDescriptors;
    errno = error;
    return result;
}

namespace kestrove::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using kestrove::testing::connectTo;

constexpr const char* chromiumID = "org.chromium.Chromium";

std::string chromiumHello() {
    return json{{"hello",
                 {{"origin", bridge::extensionOrigin},
                  {"pid", ::getpid()},
                  {"executable", "/usr/lib/chromium/chromium"}}}}
        .dump();
}

// Runs the work on a thread of its own; false when it has not finished within the limit. A wedged
// bridge cannot be destroyed, so whatever the work holds is then left behind.
bool finishes(std::function<void()> work, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

// A host that answers every request with the reply the test gives, under the request's id.
class AnsweringHost {
public:
    // A full house turns the host away; it is then ended and made again.
    AnsweringHost(const std::filesystem::path& socket, std::function<json()> reply) {
        fd_ = connectTo(socket);
        if (fd_ < 0)
            return;
        bridge::writeFrame(fd_, chromiumHello(), bridge::toBrowserLimit);
        thread_ = std::thread([this, reply = std::move(reply)] {
            for (;;) {
                auto frame = bridge::readFrame(fd_, bridge::toBrowserLimit);
                if (frame.status != bridge::ReadStatus::message)
                    return;
                json answer = reply();
                answer["id"] = json::parse(frame.payload)["id"];
                if (!bridge::writeFrame(fd_, answer.dump(), bridge::fromBrowserLimit))
                    return;
            }
        });
    }
    ~AnsweringHost() {
        if (fd_ < 0)
            return;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

TEST(BrowserBridgeChurn, HostsComingAndGoingNeverWedgeTheBridgeNorItsEnd) {
    testing::TempDir runtime;
    const auto socket = runtime / "kestrove-browser-bridge";
    // Left behind when it wedges: it could not be destroyed.
    auto* bridge = new BrowserBridge(socket);
    auto changes = std::make_shared<std::atomic<int>>(0);
    bridge->setOnChange([changes] { ++*changes; });
    ASSERT_TRUE(bridge->listen());

    // Hosts that announce a browser and hang up at once, many at a time: each one's thread ends
    // while new connections are being taken.
    constexpr int peers = 8, rounds = 1000;
    std::vector<std::thread> churn;
    for (int p = 0; p < peers; ++p) {
        churn.emplace_back([&] {
            // Never blocks on a listener that stopped taking connections: a wedged bridge ends the
            // churn once the attempts run out.
            for (int made = 0, attempts = 0; made < rounds && attempts < rounds * 20; ++attempts) {
                int fd = connectTo(socket, SOCK_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                ++made;
                bridge::writeFrame(fd, chromiumHello(), bridge::toBrowserLimit);
                ::close(fd);
            }
        });
    }
    for (auto& thread : churn)
        thread.join();
    EXPECT_GT(changes->load(), 0) << "no host was ever announced";

    // A host that stays is answered.
    std::optional<json> answer;
    const bool answered = finishes(
        [&] {
            for (int attempt = 0; attempt < 100 && !answer; ++attempt) {
                AnsweringHost host(socket, [] { return json{{"result", "front"}}; });
                if (!bridge->connected(chromiumID, 1s))
                    continue;
                auto reply = bridge->request(chromiumID, {{"op", "front"}}, 30s);
                if (reply.kind == BrowserBridge::Reply::Kind::answered)
                    answer = reply.message;
            }
        },
        60s);
    ASSERT_TRUE(answered) << "the bridge wedged: a request never ended";
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["result"], "front");

    // And quitting ends it.
    EXPECT_TRUE(finishes([bridge] { delete bridge; }, 60s)) << "the bridge's end hung";
}

// How many times a thread went to sleep of its own accord, as /proc tells it, read again on each call
// through a descriptor opened beforehand, so it is told while no other can be opened.
class ThreadSleeps {
public:
    explicit ThreadSleeps(pid_t thread)
        : fd_(::open(("/proc/self/task/" + std::to_string(thread) + "/status").c_str(),
                     O_RDONLY | O_CLOEXEC)) {}
    ~ThreadSleeps() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ThreadSleeps(const ThreadSleeps&) = delete;
    ThreadSleeps& operator=(const ThreadSleeps&) = delete;

    long long now() const {
        char buffer[4096];
        const ssize_t n = ::pread(fd_, buffer, sizeof buffer - 1, 0);
        if (n <= 0)
            return -1;
        const std::string status(buffer, static_cast<std::size_t>(n));
        const std::string field = "\nvoluntary_ctxt_switches:";
        const auto at = status.find(field);
        return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + field.size());
    }

private:
    int fd_;
};

// True once the condition holds, false when it has not within the limit.
template <typename Condition> bool within(std::chrono::seconds limit, Condition condition) {
    for (const auto until = std::chrono::steady_clock::now() + limit; !condition();) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(BrowserBridgeListener, OutOfDescriptorsItWaitsBetweenTriesAndTakesTheHostOnceSomeFree) {
    testing::TempDir runtime;
    const auto socket = runtime / "kestrove-browser-bridge";
    BrowserBridge bridge(socket);
    acceptingThread = 0;
    ASSERT_TRUE(bridge.listen());
    // The listener's thread waits in accept4 for a first connection.
    ASSERT_TRUE(within(10s, [&] { return acceptingThread != 0; }));
    const ThreadSleeps listener(acceptingThread);
    // The host's socket is made first; then every descriptor left is taken.
    const int host = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(host, 0);
    kestrove::testing::DescriptorsTaken taken;
    ASSERT_TRUE(taken.lowered());
    const int exhausted = taken.error();
    const int failedBefore = acceptsOutOfDescriptors;
    const long long sleptBefore = listener.now();

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(host, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The listener fails to take the waiting host a few times. Each time it sleeps before trying again;
    // trying again at once, over and over, it would have failed many times more than it slept.
    const bool triedAgain =
        connected && within(10s, [&] { return acceptsOutOfDescriptors - failedBefore >= 3; });
    const long long slept = listener.now() - sleptBefore;
    const int failed = acceptsOutOfDescriptors - failedBefore;
    taken.giveBack();
    ASSERT_EQ(exhausted, EMFILE);
    ASSERT_TRUE(connected) << std::strerror(errno);
    ASSERT_TRUE(triedAgain);
    ASSERT_GE(sleptBefore, 0);
    EXPECT_LE(failed, slept + 1) << failed << " accepts failed for want of a descriptor, with " << slept
                                 << " waits between them";

    // With descriptors to spare again, the waiting host is taken and heard.
    EXPECT_TRUE(bridge::writeFrame(host, chromiumHello(), bridge::toBrowserLimit));
    EXPECT_TRUE(bridge.connected(chromiumID, 10s)) << bridge.connectionCount() << " connection(s) held";
    ::close(host);
}

TEST(BrowserBridgeFraming, MessagesAreParsedWithinAMemoryBudget) {
    auto tabs = [](std::size_t count, std::size_t urlLength) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back({{"url", "https://a.example/" + std::string(urlLength, 'p')},
                            {"title", "Tab " + std::to_string(i)}});
        }
        return json{{"id", 1}, {"result", {{"windows", {{{"mode", "normal"}, {"tabs", list}}}}}}}.dump();
    };
    // Repeats the element inside {"id":1,"result":[…]} until the text is about `size` bytes.
    auto flood = [](const std::string& element, std::size_t size) {
        std::string text = R"({"id":1,"result":[)";
        while (text.size() + 2 * element.size() + 3 <= size)
            text += element + ",";
        text += element + "]}";
        return text;
    };
    const std::size_t frame = bridge::fromBrowserLimit;
    struct Case {
        const char* name;
        std::string payload;
        bool parsed;
    } cases[] = {
        {"five thousand tabs", tabs(5000, 80), true},
        {"a frame full of tabs", tabs(frame / 170, 100), true},
        {"a frame of one long string",
         json{{"id", 1}, {"result", std::string(frame - 32, 's')}}.dump(),
         true},
        {"a frame of small objects", flood(R"({"a":1})", frame), false},
        {"a frame of empty objects", flood("{}", frame), false},
        {"a frame of empty arrays", flood("[]", frame), false},
        {"a frame of empty strings", flood(R"("")", frame), false},
        {"a frame of numbers", flood("1", frame), false},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.payload.size(), frame) << c.name;
        EXPECT_EQ(bridge::parseMessage(c.payload).is_object(), c.parsed) << c.name;
        // What is parsed is within the budget by the same measure.
        if (c.parsed) {
            EXPECT_LE(jsonTextParsedSize(c.payload), bridge::parseLimit) << c.name;
        }
    }
    // All connections' frames and the one message parsed at a time stay well under a program's share.
    EXPECT_LE(BrowserBridge::memoryLimit, 128u * 1024 * 1024);
}

TEST(BrowserBridgeFraming, ParsedSizeBoundsWhatParsingTakes) {
    // Bytes the parsed value holds in the heap: each container's and string's allocation, counted
    // the way the library lays them out, never more than the bound.
    std::function<std::size_t(const json&)> held = [&](const json& value) -> std::size_t {
        switch (value.type()) {
        case json::value_t::object: {
            std::size_t size = sizeof(json::object_t);
            for (const auto& [key, member] : value.items()) {
                size += 32 + sizeof(json) + sizeof(std::string) + (key.size() > 15 ? key.size() + 1 : 0) +
                        held(member);
            }
            return size;
        }
        case json::value_t::array: {
            std::size_t size = sizeof(json::array_t) + value.size() * sizeof(json);
            for (const auto& element : value)
                size += held(element);
            return size;
        }
        case json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            return sizeof(std::string) + (text.size() > 15 ? text.size() + 1 : 0);
        }
        default:
            return 0;
        }
    };
    for (const std::string text : {R"({"a":1})",
                                   R"([{},{},{}])",
                                   R"({"results":[{"label":"news","confidence":0.5}]})",
                                   R"(["a string longer than sixteen bytes", "", "x"])",
                                   R"({"k":[[[]]],"l":{"m":{}}})",
                                   R"({"key longer than sixteen bytes":"v","esc\"aped":"\u00e9"})"}) {
        EXPECT_GE(jsonTextParsedSize(text), held(json::parse(text)) + text.size()) << text;
    }
}

} // namespace
} // namespace kestrove::platform
