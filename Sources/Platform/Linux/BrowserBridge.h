#pragma once

#include "Platform/Linux/BrowserBridgeFraming.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrove::platform {

// The application's end of the browser bridge: a Unix socket the native hosts of our extension
// connect to, one connection per browser profile that runs the extension. Requests go to the newest
// connection of a browser and wait for the reply carrying their id.
class BrowserBridge {
public:
    // At most this many connections at once (each browser profile running the extension is one);
    // further ones are closed at once.
    static constexpr std::size_t connectionLimit = 16;
    // A connection must announce its browser within this time or is closed.
    static constexpr std::chrono::milliseconds helloDeadline{3000};
    // The announcement is small; nothing larger is read before it.
    static constexpr std::size_t helloLimit = 16 * 1024;
    // What all connections together may hold at once: a frame each, and one message being parsed.
    static constexpr std::size_t memoryLimit =
        connectionLimit * bridge::fromBrowserLimit + bridge::parseLimit;

    explicit BrowserBridge(std::filesystem::path socketPath);
    ~BrowserBridge();
    BrowserBridge(const BrowserBridge&) = delete;
    BrowserBridge& operator=(const BrowserBridge&) = delete;

    // Starts listening unless already listening. False when the session has no runtime folder, the
    // socket cannot be made, or another running instance answers on it (it is never taken over).
    bool listen();
    bool listening() const;

    // Is a host serving the browser (a bundle identifier) connected? Waits up to `wait` for one.
    bool connected(const std::string& bundleIdentifier, std::chrono::milliseconds wait = {});
    // Called on the bridge's own threads whenever a browser's host connected or went away; set it
    // before listen().
    void setOnChange(std::function<void()> onChange);
    // Connections held now, announced or not.
    std::size_t connectionCount() const;
    // Process ids of the browsers the connected hosts serve, for telling a running browser by its id.
    std::vector<int> browserProcesses(const std::string& bundleIdentifier);

    struct Reply {
        enum class Kind { answered, notConnected, timedOut };
        Kind kind = Kind::notConnected;
        nlohmann::json message; // answered: the extension's reply
    };
    // Sends the request (an object; its "id" is set here) and waits for its reply.
    Reply
    request(const std::string& bundleIdentifier, nlohmann::json request, std::chrono::milliseconds timeout);

    // Only a peer running as this user may talk to the application.
    static bool peerIsSameUser(int fd);
    // The browser a host announced: its bundle identifier, from the executable of the host's parent
    // (or, for a launcher in between, of the nearest ancestor that is a browser); empty when none.
    static std::string browserOfHost(const nlohmann::json& hello);

private:
    struct Connection {
        int fd = -1;
        std::string bundleIdentifier;
        int pid = 0;
        bool open = true;
        std::mutex writeLock;
        std::thread reader;
        // Closed only when no request holds the connection any more, so its number is never reused
        // under a writer.
        ~Connection();
    };

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    // Takes the connections that ended out of the list; their threads are joined by the caller
    // once it let go of the lock, which an ending thread may still take.
    std::vector<std::shared_ptr<Connection>> takeEnded();
    void announce();
    std::shared_ptr<Connection> newest(const std::string& bundleIdentifier);

    std::filesystem::path path_;
    int listenFd_ = -1;
    std::thread acceptor_;

    // Messages are parsed one at a time, so their memory is bounded for all connections together.
    std::mutex parsing_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, std::optional<nlohmann::json>> pending_;
    std::function<void()> onChange_;
};

} // namespace kestrove::platform
