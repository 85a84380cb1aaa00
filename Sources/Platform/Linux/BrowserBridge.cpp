#include "Platform/Linux/BrowserBridge.h"

#include "Platform/AcceptFailure.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "Platform/Linux/ProcessParent.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

namespace {

bool fillAddress(const fs::path& path, sockaddr_un& address) {
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int number(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

std::string browserOfExecutable(const fs::path& executable) {
    if (executable.empty())
        return {};
    const LinuxBrowser* browser = linuxBrowserNamed(executable.filename().string(), executable);
    return browser ? browser->bundleIdentifier : std::string();
}

} // namespace

BrowserBridge::Connection::~Connection() {
    if (fd >= 0)
        ::close(fd);
}

BrowserBridge::BrowserBridge(fs::path socketPath) : path_(std::move(socketPath)) {}

BrowserBridge::~BrowserBridge() {
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        connections = connections_;
        if (listenFd_ >= 0)
            ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& connection : connections)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    changed_.notify_all();
    if (acceptor_.joinable())
        acceptor_.join();
    for (auto& connection : connections) {
        if (connection->reader.joinable())
            connection->reader.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

bool BrowserBridge::listen() {
    std::lock_guard guard(lock_);
    if (listenFd_ >= 0)
        return true;
    sockaddr_un address{};
    if (!fillAddress(path_, address))
        return false;

    // A socket that answers belongs to another running instance; one that does not is left over.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool taken = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (taken)
        return false;
    ::unlink(address.sun_path);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    try {
        acceptor_ = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error&) {
        listenFd_ = -1;
        ::close(fd);
        return false;
    }
    return true;
}

void BrowserBridge::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(lock_);
    onChange_ = std::move(onChange);
}

std::size_t BrowserBridge::connectionCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(
        connections_.begin(), connections_.end(), [](const auto& connection) { return connection->open; }));
}

void BrowserBridge::announce() {
    std::function<void()> onChange;
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        onChange = onChange_;
    }
    if (onChange)
        onChange();
}

bool BrowserBridge::listening() const {
    std::lock_guard guard(lock_);
    return listenFd_ >= 0;
}

bool BrowserBridge::peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

std::string BrowserBridge::browserOfHost(const nlohmann::json& hello) {
    if (!hello.is_object())
        return {};
    if (hello.value("origin", nlohmann::json()) != bridge::extensionOrigin)
        return {};
    if (auto it = hello.find("executable"); it != hello.end() && it->is_string()) {
        if (auto browser = browserOfExecutable(it->get<std::string>()); !browser.empty())
            return browser;
    }
    int pid = number(hello, "pid");
    for (int depth = 0; depth < 4 && pid > 1; ++depth) {
        pid = parentProcessOf(pid);
        std::error_code error;
        auto executable = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error)
            break;
        if (auto browser = browserOfExecutable(executable); !browser.empty())
            return browser;
    }
    return {};
}

std::vector<std::shared_ptr<BrowserBridge::Connection>> BrowserBridge::takeEnded() {
    std::vector<std::shared_ptr<Connection>> ended;
    auto end = std::stable_partition(
        connections_.begin(), connections_.end(), [](const auto& connection) { return connection->open; });
    std::move(end, connections_.end(), std::back_inserter(ended));
    connections_.erase(end, connections_.end());
    return ended;
}

void BrowserBridge::acceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        std::vector<std::shared_ptr<Connection>> ended;
        {
            std::unique_lock guard(lock_);
            if (stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            ended = takeEnded();
            if (fd < 0) {
                const auto failure = acceptFailure(error);
                if (failure == AcceptFailure::broken)
                    return;
                // Out of descriptors, the waiting connection would make the next accept fail at once,
                // over and over; the connections that ended meanwhile give theirs back below.
                if (failure == AcceptFailure::outOfResources)
                    changed_.wait_for(guard, acceptPause, [this] { return stopping_; });
            } else if (connections_.size() >= connectionLimit || !peerIsSameUser(fd)) {
                // Connections are few and bounded: a full house or a stranger is turned away at once.
                ::close(fd);
            } else {
                auto connection = std::make_shared<Connection>();
                connection->fd = fd;
                // A request must never wait on a host that stopped reading.
                timeval limit{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                try {
                    connection->reader = std::thread([this, connection] { serve(connection); });
                    connections_.push_back(connection);
                } catch (const std::system_error&) {
                    // No thread to spare: this connection is refused, the program goes on.
                }
            }
        }
        // An ended thread may still be on its way to the lock to say its browser went away.
        for (auto& connection : ended) {
            if (connection->reader.joinable())
                connection->reader.join();
        }
    }
}

void BrowserBridge::serve(const std::shared_ptr<Connection>& connection) {
    bool greeted = false;
    const auto helloBy = std::chrono::steady_clock::now() + helloDeadline;
    for (;;) {
        bridge::Frame frame = greeted ? bridge::readFrame(connection->fd, bridge::fromBrowserLimit)
                                      : bridge::readFrame(connection->fd, helloLimit, helloBy);
        if (frame.status != bridge::ReadStatus::message)
            break;
        const std::size_t size = frame.payload.size();
        bool announced = false;
        bool refused = false;
        {
            // Held until the parsed message is handed on or gone.
            std::lock_guard parsing(parsing_);
            auto message = bridge::parseMessage(frame.payload);
            frame.payload = {};
            std::lock_guard guard(lock_);
            if (!greeted) {
                auto hello = message.is_object() ? message.find("hello") : message.end();
                if (message.is_object() && hello != message.end()) {
                    connection->bundleIdentifier = browserOfHost(*hello);
                    connection->pid = number(*hello, "pid");
                }
                refused = connection->bundleIdentifier.empty();
                greeted = announced = !refused;
            } else if (!message.is_object()) {
                // Dropped; the stream goes on.
            } else if (auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
                // Replies nobody waits for (late or made up) are dropped, so they cannot pile up.
                if (auto waiting = pending_.find(id->get<std::uint64_t>()); waiting != pending_.end()) {
                    waiting->second = std::move(message);
                }
            }
            changed_.notify_all();
        }
        bridge::releaseMemory(size);
        if (refused)
            break;
        if (announced)
            announce();
    }
    {
        std::lock_guard guard(lock_);
        connection->open = false;
        ::shutdown(connection->fd, SHUT_RDWR);
        changed_.notify_all();
    }
    if (greeted)
        announce();
}

std::shared_ptr<BrowserBridge::Connection> BrowserBridge::newest(const std::string& bundleIdentifier) {
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
        if ((*it)->open && !(*it)->bundleIdentifier.empty() && (*it)->bundleIdentifier == bundleIdentifier)
            return *it;
    }
    return nullptr;
}

bool BrowserBridge::connected(const std::string& bundleIdentifier, std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, wait, [&] { return stopping_ || newest(bundleIdentifier) != nullptr; }) &&
           !stopping_;
}

std::vector<int> BrowserBridge::browserProcesses(const std::string& bundleIdentifier) {
    std::lock_guard guard(lock_);
    std::vector<int> pids;
    for (const auto& connection : connections_) {
        if (connection->open && connection->bundleIdentifier == bundleIdentifier)
            pids.push_back(connection->pid);
    }
    return pids;
}

BrowserBridge::Reply BrowserBridge::request(const std::string& bundleIdentifier,
                                            nlohmann::json request,
                                            std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    auto connection = newest(bundleIdentifier);
    if (!connection)
        return {};
    const std::uint64_t id = nextID_++;
    request["id"] = id;
    pending_[id];
    guard.unlock();

    bool sent = false;
    {
        std::lock_guard writing(connection->writeLock);
        sent = bridge::writeFrame(connection->fd,
                                  request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                  bridge::toBrowserLimit);
    }
    guard.lock();
    Reply reply;
    if (!sent) {
        // A half-written frame leaves the stream unusable.
        ::shutdown(connection->fd, SHUT_RDWR);
        reply.kind = Reply::Kind::notConnected;
    } else if (changed_.wait_for(
                   guard,
                   timeout,
                   [&] { return stopping_ || !connection->open || pending_[id].has_value(); }) &&
               pending_[id].has_value()) {
        reply.kind = Reply::Kind::answered;
        reply.message = std::move(*pending_[id]);
    } else {
        reply.kind = connection->open ? Reply::Kind::timedOut : Reply::Kind::notConnected;
    }
    pending_.erase(id);
    return reply;
}

} // namespace kestrove::platform
