// kestrove-browser-host over its real framing: the test plays the browser on the host's stdin/stdout
// and the application on the bridge socket.
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "TestPlatform.h"

#include "Sanitized.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove::platform {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using kestrove::testing::sanitized;

// Stands in for the running application: the listening socket the host connects to.
class FakeApplication {
public:
    explicit FakeApplication(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
    }
    ~FakeApplication() {
        if (peer_ >= 0)
            ::close(peer_);
        ::close(fd_);
    }
    // The host's connection, once it came within the time given.
    bool accept(std::chrono::milliseconds wait = 10s) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1)
            return false;
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    int peer() const { return peer_; }

private:
    int fd_ = -1;
    int peer_ = -1;
};

std::string header(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

// The host as the browser starts it, with its stdin and stdout held by the test.
class Host {
public:
    Host(const testing::TempDir& runtime, std::vector<std::string> arguments = {bridge::extensionOrigin}) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            // Memory is capped so that a huge allocation would end the host instead of passing unseen;
            // a sanitized build reserves more address space than that just to start.
            if (!sanitized) {
                rlimit limit{256u << 20, 256u << 20};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            // As a browser starts it: whatever the test process ignores, the host gets the defaults.
            ::signal(SIGPIPE, SIG_DFL);
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(KESTROVE_BROWSER_HOST)};
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toHost = in[1];
        fromHost = out[0];
        // Writes wait for the host only so long: one that stopped reading fails the test, never hangs it.
        ::fcntl(toHost, F_SETFL, O_NONBLOCK);
    }
    ~Host() {
        if (toHost >= 0)
            ::close(toHost);
        if (fromHost >= 0)
            ::close(fromHost);
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The exit status when the host ended within the time given.
    std::optional<int> exitStatus(std::chrono::milliseconds wait = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    void closeOutput() {
        ::close(fromHost);
        fromHost = -1;
    }
    void closeInput() {
        ::close(toHost);
        toHost = -1;
    }
    // All the bytes, unless the host takes none for a while; after that nothing more is sent.
    void sendRaw(const std::string& bytes) {
        if (stalled_)
            return;
        std::size_t written = 0;
        while (written < bytes.size()) {
            pollfd p{toHost, POLLOUT, 0};
            if (::poll(&p, 1, 30'000) != 1) {
                stalled_ = true;
                FAIL() << "the host stopped reading its input: " << written << " of " << bytes.size()
                       << " bytes taken";
            }
            const ssize_t n = ::write(toHost, bytes.data() + written, bytes.size() - written);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            ASSERT_GT(n, 0) << std::strerror(errno);
            written += static_cast<std::size_t>(n);
        }
    }
    void send(const std::string& payload) {
        ASSERT_LE(payload.size(), bridge::fromBrowserLimit);
        sendRaw(header(static_cast<std::uint32_t>(payload.size())) + payload);
    }
    pid_t pid() const { return pid_; }

    int toHost = -1;
    int fromHost = -1;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    bool stalled_ = false;
};

bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
}

// The next whole message within the time given; a discarded value otherwise.
json nextMessage(int fd, std::chrono::milliseconds wait = 30s) {
    auto frame = bridge::readFrame(fd, bridge::fromBrowserLimit, std::chrono::steady_clock::now() + wait);
    if (frame.status != bridge::ReadStatus::message)
        return json();
    return json::parse(frame.payload, nullptr, false);
}

bool exitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

class BrowserHostTest : public ::testing::Test {
protected:
    testing::TempDir runtime;
    std::filesystem::path socket = runtime / "kestrove-browser-bridge";
};

TEST_F(BrowserHostTest, RefusesToServeAnotherExtension) {
    for (auto arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
                                               {"chrome-extension://pfokmcojohiaecmkcmekclnhlmcmbjjd"}}) {
        Host host(runtime, arguments);
        EXPECT_TRUE(exitedWith(host.exitStatus(), 1)) << ::testing::PrintToString(arguments);
    }
}

TEST_F(BrowserHostTest, AnnouncesItsBrowserAndRelaysBothWays) {
    FakeApplication application(socket);
    Host host(runtime, {bridge::extensionOrigin, "--parent-window=0"});
    ASSERT_TRUE(application.accept());

    json hello = nextMessage(application.peer());
    EXPECT_EQ(hello["hello"]["origin"], bridge::extensionOrigin);
    EXPECT_EQ(hello["hello"]["pid"], ::getpid());
    EXPECT_EQ(hello["hello"]["executable"], std::filesystem::read_symlink("/proc/self/exe").string());

    ASSERT_TRUE(bridge::writeFrame(application.peer(), R"({"id":1,"op":"list"})", bridge::toBrowserLimit));
    EXPECT_EQ(nextMessage(host.fromHost), json::parse(R"({"id":1,"op":"list"})"));

    // Frames the browser should never send are dropped one by one; the stream goes on after them.
    host.sendRaw(header(0));
    host.send("1");
    host.send("{\"title\":\"\xff\xfe\"}");
    host.send("{\"title\":\"\xed\xa0\x80\"}");
    host.send("{\"id\":");
    host.send("[1,2]");
    // Nested deeper than any reply, small and as large as a frame may be.
    host.send("{\"id\":9,\"deep\":" + std::string(bridge::nestingLimit, '[') +
              std::string(bridge::nestingLimit, ']') + "}");
    const std::size_t depth = bridge::fromBrowserLimit / 2 - 16;
    host.send("{\"id\":9,\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    const std::string big = "{\"id\":2,\"result\":\"" + std::string(bridge::toBrowserLimit - 20, 'x') + "\"}";
    ASSERT_EQ(big.size(), bridge::toBrowserLimit);
    host.send(big);
    host.send("{\"id\":3,\"title\":\"Caf\xc3\xa9\"}");

    json first = nextMessage(application.peer());
    ASSERT_EQ(first["id"], 2);
    EXPECT_EQ(first["result"].get<std::string>().size(), bridge::toBrowserLimit - 20);
    EXPECT_EQ(nextMessage(application.peer()), json::parse("{\"id\":3,\"title\":\"Caf\xc3\xa9\"}"));

    host.closeInput();
    EXPECT_TRUE(exitedWith(host.exitStatus(), 0));
}

TEST_F(BrowserHostTest, BrokenFramesEndTheHostCleanly) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"half a length", std::string("\x05\x00", 2)},
        {"message cut short", header(100) + "{\"id\":1"},
        {"4 GB length", header(0xFFFFFFFFu)},
        {"just over our limit", header(bridge::fromBrowserLimit + 1)},
    };
    for (const auto& c : cases) {
        Host host(runtime);
        host.sendRaw(c.bytes);
        if (c.bytes.size() < 8 || c.name == std::string("message cut short"))
            host.closeInput();
        EXPECT_TRUE(exitedWith(host.exitStatus(), 1)) << c.name;
    }
}

TEST_F(BrowserHostTest, ABrowserThatClosedItsEndEndsTheHostQuietly) {
    FakeApplication application(socket);
    Host host(runtime);
    ASSERT_TRUE(application.accept());
    ASSERT_TRUE(nextMessage(application.peer()).contains("hello"));
    host.closeOutput();
    ASSERT_TRUE(bridge::writeFrame(application.peer(), R"({"id":1,"op":"front"})", bridge::toBrowserLimit));
    const auto status = host.exitStatus(30s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_TRUE(exitedWith(status, 0));
}

TEST_F(BrowserHostTest, WaitsForTheApplicationAndReconnects) {
    Host host(runtime);
    // Messages while no application listens go nowhere, and the host stays.
    host.send(R"({"id":1,"result":{}})");
    EXPECT_FALSE(host.exitStatus(300ms));

    {
        FakeApplication application(socket);
        ASSERT_TRUE(application.accept());
        EXPECT_TRUE(nextMessage(application.peer()).contains("hello"));
    }
    std::filesystem::remove(socket);
    FakeApplication restarted(socket);
    ASSERT_TRUE(restarted.accept());
    EXPECT_TRUE(nextMessage(restarted.peer()).contains("hello"));
    // Oversized requests from the application are not passed to the browser: the host drops that
    // connection and comes back.
    ASSERT_TRUE(bridge::writeFrame(
        restarted.peer(), std::string(bridge::toBrowserLimit, ' '), bridge::toBrowserLimit));
    ASSERT_TRUE(::write(restarted.peer(), header(bridge::toBrowserLimit + 1).data(), 4) == 4);
    ASSERT_TRUE(restarted.accept());
    EXPECT_TRUE(nextMessage(restarted.peer()).contains("hello"));
    EXPECT_FALSE(readable(host.fromHost, 0ms));
}

TEST_F(BrowserHostTest, AFloodingBrowserIsHeldBackNotBuffered) {
    FakeApplication application(socket);
    Host host(runtime);
    ASSERT_TRUE(application.accept());
    // The application reads nothing: the host must stop taking messages rather than keep them.
    ::fcntl(host.toHost, F_SETFL, O_NONBLOCK);
    std::string frame =
        header(64 * 1024 - 4) + "{\"id\":1,\"x\":\"" + std::string(64 * 1024 - 4 - 15, 'y') + "\"}";
    ASSERT_EQ(frame.size(), 64u * 1024);
    std::size_t written = 0;
    std::size_t offset = 0;
    bool blocked = false;
    int stalls = 0;
    while (!blocked && written < (64u << 20)) {
        ssize_t n = ::write(host.toHost, frame.data() + offset, frame.size() - offset);
        if (n < 0 && errno == EAGAIN) {
            // Give the host time to drain the pipe if it would. A host that holds back never drains
            // it, however long it is given, so no load can fail this; a host that buffers drains
            // it at once, and is given five chances in a row to show it.
            std::this_thread::sleep_for(20ms);
            blocked = ++stalls >= 5;
            continue;
        }
        ASSERT_GT(n, 0);
        stalls = 0;
        written += static_cast<std::size_t>(n);
        offset = (offset + static_cast<std::size_t>(n)) % frame.size();
    }
    EXPECT_TRUE(blocked) << written << " bytes taken without the application reading";
    EXPECT_LT(written, 64u << 20);
    EXPECT_FALSE(host.exitStatus(0ms));
}

} // namespace
} // namespace kestrove::platform
