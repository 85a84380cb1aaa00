#include "Platform/Linux/X11Workspace.h"

#include "Platform/Linux/DetachedProcess.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "Platform/Linux/ProcessParent.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

// Queries over the object's lasting connection.
class Connection {
public:
    explicit Connection(X11Connection& shared) : shared_(shared), connection_(shared.get()) {}

    bool usable() const { return connection_ && !shared_.failed() && shared_.root(); }
    xcb_window_t root() const { return shared_.root(); }

    xcb_atom_t atom(const char* name) { return shared_.atom(name); }
    bool requestActivation(xcb_window_t window) { return shared_.requestActivation(window); }

    // The property's bytes, when it exists with the given type (any type for XCB_ATOM_ANY) and
    // format; the window may have gone meanwhile, which reads as no property.
    std::optional<std::string>
    property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format) {
        return shared_.property(window, property, type, format);
    }

    bool exists(xcb_window_t window) {
        auto cookie = xcb_get_window_attributes(connection_, window);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(connection_, cookie, nullptr), &std::free);
        return reply != nullptr;
    }

    xcb_connection_t* raw() const { return connection_; }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        auto bytes = this->property(window, property, type, 32);
        if (!bytes || bytes->size() < 4)
            return std::nullopt;
        uint32_t value = 0;
        std::memcpy(&value, bytes->data(), 4);
        return value;
    }

private:
    X11Connection& shared_;
    xcb_connection_t* connection_;
};

// A server restarted since the last query fails the first request on the old connection: one more
// try on a fresh connection answers at once.
template <typename Result, typename Query> Result overLastingConnection(X11Connection& shared, Query query) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection x(shared);
        if (x.usable()) {
            Result result = query(x);
            if (!shared.failed())
                return result;
        } else if (!shared.failed()) {
            break;
        }
    }
    return Result{};
}

} // namespace

X11Workspace::Identity X11Workspace::identify(const std::string& instance,
                                              const std::string& windowClass,
                                              const std::filesystem::path& executable) {
    for (const auto& candidate : {windowClass, instance, executable.filename().string()}) {
        if (candidate.empty())
            continue;
        if (const LinuxBrowser* browser = linuxBrowserNamed(candidate, executable))
            return {browser->bundleIdentifier, browser->name};
    }
    if (!windowClass.empty())
        return {windowClass, windowClass};
    if (!executable.empty())
        return {executable.filename().string(), executable.filename().string()};
    return {};
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return overLastingConnection<std::optional<RunningApplication>>(
        connection_, [](Connection& x) -> std::optional<RunningApplication> {
            auto active = x.cardinal(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
            if (!active || *active == XCB_WINDOW_NONE)
                return std::nullopt;
            xcb_window_t window = *active;

            RunningApplication app;
            if (auto pid = x.cardinal(window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
                pid && *pid > 0 && *pid < 1u << 30) {
                app.processIdentifier = static_cast<int>(*pid);
            }
            std::string instance, windowClass;
            if (auto wmClass = x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8)) {
                // Two NUL-terminated texts: instance, then class.
                auto first = wmClass->find('\0');
                instance = wmClass->substr(0, first);
                if (first != std::string::npos) {
                    auto rest = wmClass->substr(first + 1);
                    windowClass = rest.substr(0, rest.find('\0'));
                }
            }
            std::filesystem::path executable =
                app.processIdentifier ? executableOf(app.processIdentifier) : std::filesystem::path();
            auto identity = identify(instance, windowClass, executable);
            app.bundleIdentifier = identity.bundleIdentifier;
            app.name = identity.name;
            // A window that says nothing about its program is an application without a name: its title names
            // a page or a document, never the program. A window gone while still marked active tells nothing
            // about any application.
            if (!app.processIdentifier && app.bundleIdentifier.empty() && !x.exists(window))
                return std::nullopt;
            return app;
        });
}

std::vector<RunningApplication> X11Workspace::runningApplications(const std::string& bundleIdentifier) {
    std::vector<RunningApplication> matches;
    if (bundleIdentifier.empty())
        return matches;
    std::map<int, Identity> identities; // pid → identity of the user's processes
    uid_t me = getuid();
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != me)
            continue;
        int pid = std::atoi(name.c_str());
        auto executable = executableOf(pid);
        if (executable.empty())
            continue;
        identities[pid] = identify({}, {}, executable);
    }
    for (const auto& [pid, identity] : identities) {
        if (identity.bundleIdentifier != bundleIdentifier)
            continue;
        // Renderers, zygotes and content processes descend from the program itself.
        auto parent = identities.find(parentProcessOf(pid));
        if (parent != identities.end() && parent->second.bundleIdentifier == bundleIdentifier)
            continue;
        matches.push_back({pid, identity.bundleIdentifier, identity.name});
    }
    return matches;
}

bool X11Workspace::openURL(const std::string& url) {
    // xdg-open and the program it starts read a leading "-", after any blanks, as an option; an
    // empty or blank argument is no URL.
    const auto first = url.find_first_not_of(" \t\n\r\v\f");
    if (first == std::string::npos || url[first] == '-')
        return false;
    // xdg-open may stay as long as the program it starts: it runs detached.
    return spawnDetached({"xdg-open", url}) == 0;
}

std::optional<RunningApplication> X11Workspace::runningApplication(int processIdentifier) {
    if (processIdentifier <= 0)
        return std::nullopt;
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(processIdentifier);
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != getuid())
        return std::nullopt;
    // A process that has exited but not been collected is no running application.
    std::ifstream stat(folder + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() &&
            (line[close + 2] == 'Z' || line[close + 2] == 'X')) {
            return std::nullopt;
        }
    }
    auto identity = identify({}, {}, executableOf(processIdentifier));
    return RunningApplication{processIdentifier, identity.bundleIdentifier, identity.name};
}

bool X11Workspace::activate(int processIdentifier) {
    if (processIdentifier <= 0)
        return false;
    std::lock_guard lock(mutex_);
    return overLastingConnection<bool>(connection_, [processIdentifier](Connection& x) {
        xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
        // Bottom to top: the last match is the process's top-most window.
        std::optional<std::string> clients =
            x.property(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32);
        if (!clients)
            clients = x.property(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32);
        if (!clients)
            return false;
        xcb_window_t target = XCB_WINDOW_NONE;
        for (std::size_t offset = 0; offset + 4 <= clients->size(); offset += 4) {
            xcb_window_t window = 0;
            std::memcpy(&window, clients->data() + offset, 4);
            auto pid = x.cardinal(window, pidAtom, XCB_ATOM_CARDINAL);
            if (pid && static_cast<int>(*pid) == processIdentifier)
                target = window;
        }
        if (target == XCB_WINDOW_NONE)
            return false;
        return x.requestActivation(target);
    });
}

} // namespace kestrove::platform
