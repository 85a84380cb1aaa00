// kestrove-browser-host: started by a Chromium-family browser for our extension; relays messages
// between the extension (stdin/stdout) and the running application (a Unix socket in the user's
// runtime folder). While the application is not running it keeps the extension's port open and
// connects as soon as the application listens.
#include "Platform/Linux/BrowserBridgeFraming.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace bridge = kestrove::platform::bridge;

namespace {

std::mutex socketLock;
int socketFd = -1;

void complain(const std::string& message) {
    std::fprintf(stderr, "kestrove-browser-host: %s\n", message.c_str());
}

std::string executableOf(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

int connectToApplication(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The extension's messages, passed on while the application is connected and dropped otherwise.
[[noreturn]] void relayFromBrowser() {
    for (;;) {
        bridge::Frame frame = bridge::readFrame(STDIN_FILENO, bridge::fromBrowserLimit);
        switch (frame.status) {
        case bridge::ReadStatus::message:
            break;
        case bridge::ReadStatus::end:
            ::_exit(0);
        case bridge::ReadStatus::truncated:
            complain("the browser closed the stream inside a message");
            ::_exit(1);
        case bridge::ReadStatus::tooLong:
            complain("refusing a message of " + std::to_string(frame.announced) + " bytes");
            ::_exit(1);
        case bridge::ReadStatus::failed:
            complain(std::string("reading from the browser failed: ") + std::strerror(errno));
            ::_exit(1);
        }
        if (!bridge::isMessage(frame.payload)) {
            complain("dropped a message that is not a UTF-8 JSON object nested at most " +
                     std::to_string(bridge::nestingLimit) + " deep");
        } else {
            std::lock_guard lock(socketLock);
            if (socketFd >= 0 && !bridge::writeFrame(socketFd, frame.payload, bridge::fromBrowserLimit)) {
                ::shutdown(socketFd, SHUT_RDWR);
            }
        }
        const std::size_t size = frame.payload.size();
        frame.payload = {};
        bridge::releaseMemory(size);
    }
}

// One connection to the application: announce the browser, then pass the application's requests on
// until it goes away.
void serveApplication(int fd, const std::string& hello) {
    {
        std::lock_guard lock(socketLock);
        if (!bridge::writeFrame(fd, hello, bridge::toBrowserLimit))
            return;
        socketFd = fd;
    }
    for (;;) {
        bridge::Frame frame = bridge::readFrame(fd, bridge::toBrowserLimit);
        if (frame.status != bridge::ReadStatus::message)
            break;
        if (!bridge::isMessage(frame.payload))
            continue;
        // The browser closed our output: it is done with us.
        if (!bridge::writeFrame(STDOUT_FILENO, frame.payload, bridge::toBrowserLimit))
            ::_exit(0);
        const std::size_t size = frame.payload.size();
        frame.payload = {};
        bridge::releaseMemory(size);
    }
    std::lock_guard lock(socketLock);
    socketFd = -1;
}

} // namespace

int main(int argc, char** argv) {
    // Chromium passes the calling extension's origin first (and a window handle on some systems).
    if (argc < 2 || std::string(argv[1]) != bridge::extensionOrigin) {
        complain("started for an extension that is not Kestrove's browser bridge");
        return 1;
    }
    // A browser that closed our output must end us through a failed write, not by a signal.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t parent = ::getppid();
    const std::string hello =
        nlohmann::json{
            {"hello", {{"origin", argv[1]}, {"pid", parent}, {"executable", executableOf(parent)}}}}
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string path = bridge::socketPath().string();

    std::thread(relayFromBrowser).detach();
    for (;;) {
        int fd = connectToApplication(path);
        if (fd >= 0) {
            serveApplication(fd, hello);
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
