#include "Platform/Linux/X11Workspace.h"

#include "Platform/Linux/DetachedProcess.h"
#include "Platform/Linux/ProcessParent.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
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

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Browser {
    const char* bundleIdentifier;
    const char* name;
};

// Executable, desktop and WM_CLASS names of the Linux builds, lower-cased.
const std::map<std::string, Browser>& browserNames() {
    static const Browser chrome{"com.google.Chrome", "Google Chrome"};
    static const Browser chromium{"org.chromium.Chromium", "Chromium"};
    static const Browser brave{"com.brave.Browser", "Brave Browser"};
    static const Browser edge{"com.microsoft.edgemac", "Microsoft Edge"};
    static const Browser vivaldi{"com.vivaldi.Vivaldi", "Vivaldi"};
    static const Browser opera{"com.operasoftware.Opera", "Opera"};
    static const Browser firefox{"org.mozilla.firefox", "Firefox"};
    static const std::map<std::string, Browser> names{
        {"google-chrome", chrome},
        {"google-chrome-stable", chrome},
        {"google-chrome-beta", chrome},
        {"google-chrome-unstable", chrome},
        {"chromium", chromium},
        {"chromium-browser", chromium},
        {"brave-browser", brave},
        {"brave-browser-stable", brave},
        {"brave-browser-beta", brave},
        {"brave-browser-nightly", brave},
        {"brave", brave},
        {"microsoft-edge", edge},
        {"microsoft-edge-stable", edge},
        {"microsoft-edge-beta", edge},
        {"microsoft-edge-dev", edge},
        {"msedge", edge},
        {"vivaldi", vivaldi},
        {"vivaldi-stable", vivaldi},
        {"vivaldi-snapshot", vivaldi},
        {"vivaldi-bin", vivaldi},
        {"opera", opera},
        {"opera-beta", opera},
        {"opera-developer", opera},
        {"firefox", firefox},
        {"firefox-esr", firefox},
        {"firefox-bin", firefox},
    };
    return names;
}

// "/opt/google/chrome/chrome (deleted)", left by a browser update, names the same program.
std::filesystem::path cleanExecutable(std::string link) {
    const std::string deleted = " (deleted)";
    if (link.size() > deleted.size() &&
        link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0) {
        link.erase(link.size() - deleted.size());
    }
    return link;
}

std::filesystem::path executableOf(int pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return {};
    return cleanExecutable(target.string());
}

// Queries over the object's lasting connection.
class Connection {
public:
    explicit Connection(X11Connection& shared) : shared_(shared), connection_(shared.get()) {}

    bool usable() const { return connection_ && !shared_.failed() && shared_.root(); }
    xcb_window_t root() const { return shared_.root(); }

    xcb_atom_t atom(const char* name) { return shared_.atom(name); }

    // The property's bytes, when it exists with the given type (any type for XCB_ATOM_ANY) and
    // format; the window may have gone meanwhile, which reads as no property.
    std::optional<std::string>
    property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format) {
        if (property == XCB_ATOM_NONE)
            return std::nullopt;
        auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 4096);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
        if (!reply || reply->type == XCB_ATOM_NONE || reply->format != format)
            return std::nullopt;
        if (type != XCB_ATOM_ANY && reply->type != type)
            return std::nullopt;
        auto length = xcb_get_property_value_length(reply.get());
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(length));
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

X11Workspace::Identity X11Workspace::browserFor(const std::string& candidate,
                                                const std::filesystem::path& executable) {
    std::string key = lowercase(candidate);
    // Chrome started with its own data folder names its windows "google-chrome (/that/folder)".
    if (auto space = key.find(" ("); space != std::string::npos)
        key.erase(space);
    const auto& names = browserNames();
    if (auto it = names.find(key); it != names.end())
        return {it->second.bundleIdentifier, it->second.name};
    // Chrome's and some Chromium builds' executable is plainly "chrome"; the folder tells them apart.
    if (key == "chrome") {
        if (lowercase(executable.parent_path().string()).find("chromium") != std::string::npos) {
            return {"org.chromium.Chromium", "Chromium"};
        }
        return {"com.google.Chrome", "Google Chrome"};
    }
    return {};
}

X11Workspace::Identity X11Workspace::identify(const std::string& instance,
                                              const std::string& windowClass,
                                              const std::filesystem::path& executable) {
    for (const auto& candidate : {windowClass, instance, executable.filename().string()}) {
        if (candidate.empty())
            continue;
        auto browser = browserFor(candidate, executable);
        if (!browser.bundleIdentifier.empty())
            return browser;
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
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        const char* request = "_NET_ACTIVE_WINDOW";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> type(
            xcb_intern_atom_reply(
                x.raw(),
                xcb_intern_atom(x.raw(), 0, static_cast<uint16_t>(std::strlen(request)), request),
                nullptr),
            &std::free);
        if (!type)
            return false;
        message.type = type->atom;
        message.data.data32[0] = 2; // on the user's behalf, as a pager asks, so focus rules let it through
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x.raw(),
                       0,
                       x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        free(xcb_get_input_focus_reply(
            x.raw(), xcb_get_input_focus(x.raw()), nullptr)); // delivered before returning
        return true;
    });
}

} // namespace kestrove::platform
