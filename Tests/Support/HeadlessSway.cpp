/*
 * Runs a private sway session for a test and drives it through swaymsg. The constructor checks the
 * tools, picks the user, makes the runtime folder, starts sway and polls until its sockets answer;
 * the socket names found there feed environment(), on which each later start and run depends.
 * Window queries fetch sway's JSON tree anew on each call, so they show the state of that moment.
 * Failures end up in reason_ instead of being thrown, and the destructor stops the programs before
 * it removes the folder.
 */
#include "HeadlessSway.h"

#include "ChildProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove::testing {

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// The unprivileged user root runs the session as.
constexpr uid_t sessionUser = 65534;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // Walks the colon-separated folders. For "/usr/bin:/bin" the first end is 8, the next start is
    // 9 and its end is the size, 13; start then becomes 14 and the loop stops.
    for (std::size_t start = 0; start <= folders.size();) {
        auto end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Spawns with exactly the given environment, adding nothing from the test process. Returns 0 on
// failure, which is never a child's pid, so callers can test the result as a flag.
pid_t spawnWith(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                posix_spawn_file_actions_t* actions) {
    // The pointers refer into the caller's strings, which must stay unchanged until the spawn call
    // returns. Both arrays end with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

} // namespace

HeadlessSway::HeadlessSway(bool xwayland) {
    for (const char* tool : {"sway", "swaymsg"}) {
        if (!onPath(tool)) {
            reason_ = std::string(tool) + " is not installed";
            installed_ = false;
            return;
        }
    }
    if (xwayland && !onPath("Xwayland")) {
        reason_ = "Xwayland is not installed";
        installed_ = false;
        return;
    }
    // sway will not run as root, so a root test needs setpriv to switch users; any other user
    // simply runs the session as itself.
    if (::geteuid() == 0) {
        if (!onPath("setpriv")) {
            reason_ = "setpriv is not installed";
            installed_ = false;
            return;
        }
        uid_ = sessionUser;
        gid_ = sessionUser;
    } else {
        uid_ = ::geteuid();
        gid_ = ::getegid();
    }
    // Directly under /tmp: the session user must be able to reach it.
    char name[] = "/tmp/kestrove-sway-XXXXXX";
    if (!::mkdtemp(name)) {
        reason_ = "no runtime folder";
        return;
    }
    folder_ = name;
    // mkdtemp makes the folder accessible to its owner alone, so under root it must change hands
    // before sway can create its sockets in it.
    giveToUser(folder_);
    std::ofstream(folder_ / "config")
        << "output HEADLESS-1 resolution 1280x800\nxwayland " << (xwayland ? "force" : "disable") << "\n";
    giveToUser(folder_ / "config");

    // The folder is also XDG_RUNTIME_DIR, which is why the sockets are looked for there. The extra
    // variables select the headless backend and software rendering, and let sway start without
    // input devices.
    sway_ = start({"sway", "-c", (folder_ / "config").string()},
                  {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                  folder_ / "sway.log");
    const bool listening =
        sway_ && waitFor(
                     [&] {
                         std::error_code error;
                         for (const auto& entry : fs::directory_iterator(folder_, error)) {
                             const auto file = entry.path().filename().string();
                             // sway puts a lock file next to its socket, such as wayland-1 and
                             // wayland-1.lock; only the first can be connected to.
                             if (file.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock")
                                 socket_ = file;
                             if (file.rfind("sway-ipc.", 0) == 0)
                                 ipcSocket_ = entry.path().string();
                         }
                         // A socket file can exist before sway serves it, so swaymsg must also get
                         // an answer. It is run only once both names are known, because
                         // environment() passes them on.
                         return !socket_.empty() && !ipcSocket_.empty() &&
                                run({"swaymsg", "-t", "get_version"}).status == 0;
                     },
                     30s);
    // Xwayland's lock file holds the pid of the compositor that made it.
    if (listening && xwayland &&
        !waitFor(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator("/tmp", error)) {
                    const auto file = entry.path().filename().string();
                    // The shortest valid name, ".X1-lock", has 8 characters. The size check also
                    // keeps the subtractions below from wrapping.
                    if (file.rfind(".X", 0) != 0 || file.size() < 8 ||
                        file.substr(file.size() - 5) != "-lock")
                        continue;
                    std::ifstream lock(entry.path());
                    pid_t owner = 0;
                    // Other X servers may have locks in /tmp, so only the one holding our sway's
                    // pid counts. setpriv replaces itself with sway, so sway_ is the right pid
                    // under root too. From ".X12-lock", 9 characters long, substr(2, 2) yields
                    // "12" and the display ":12".
                    if (lock >> owner && owner == sway_)
                        xDisplay_ = ":" + file.substr(2, file.size() - 7);
                }
                return !xDisplay_.empty();
            },
            30s)) {
        // sway keeps running in this case: ok() turns false, and the destructor does the stopping.
        reason_ = "Xwayland did not start";
    }
    if (!listening) {
        // The last non-empty log line goes into the reason, as it is likely to name the failure.
        // The log and the swaymsg status are gathered before sway is stopped.
        std::ifstream log(folder_ / "sway.log");
        std::string last, line;
        while (std::getline(log, line)) {
            if (!line.empty())
                last = line;
        }
        const auto version = run({"swaymsg", "-t", "get_version"});
        reason_ = "sway did not start (socket '" + socket_ + "', IPC '" + ipcSocket_ + "', swaymsg " +
                  std::to_string(version.status) + "): " + last;
        // sway is the only program started so far, so clearing the list drops just its pid and the
        // destructor will not stop it a second time through the list.
        started_.clear();
        stopChild(sway_, seconds(5));
        sway_ = 0;
    }
}

HeadlessSway::~HeadlessSway() {
    // Clients go in reverse order of their start and sway goes last, so none of them loses its
    // compositor while it is still being stopped.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
        if (*it != sway_)
            stopChild(*it, seconds(5));
    }
    stopChild(sway_, seconds(5));
    if (!folder_.empty()) {
        std::error_code error;
        // The folder outlives the programs that use it. The error_code overload reports a failed
        // removal without throwing out of the destructor.
        fs::remove_all(folder_, error);
    }
}

// Built from scratch, so the session does not pick up the desktop of whoever runs the tests.
// WAYLAND_DISPLAY is a bare socket name that clients resolve against XDG_RUNTIME_DIR.
std::vector<std::string> HeadlessSway::environment() const {
    std::vector<std::string> environment{"HOME=" + folder_.string(),
                                         "XDG_RUNTIME_DIR=" + folder_.string(),
                                         "XDG_SESSION_TYPE=wayland",
                                         "XDG_CURRENT_DESKTOP=sway",
                                         "PATH=/usr/local/bin:/usr/bin:/bin",
                                         "LANG=C.UTF-8"};
    // Not before sway has made them: an empty SWAYSOCK would be taken for the path to listen on.
    if (!socket_.empty())
        environment.push_back("WAYLAND_DISPLAY=" + socket_);
    if (!ipcSocket_.empty())
        environment.push_back("SWAYSOCK=" + ipcSocket_);
    if (!xDisplay_.empty())
        environment.push_back("DISPLAY=" + xDisplay_);
    return environment;
}

pid_t HeadlessSway::start(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra,
                          const fs::path& log) {
    std::vector<std::string> command;
    if (::geteuid() == 0) {
        command = {"setpriv",
                   "--reuid=" + std::to_string(uid_),
                   "--regid=" + std::to_string(gid_),
                   "--clear-groups"};
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = this->environment();
    for (const auto& entry : extra) {
        // The name keeps its '=', so "HOME=/x" replaces the "HOME=" entry but would leave a
        // "HOMEPAGE=" one alone. Entries must therefore have the form NAME=value.
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = log.empty() ? std::string("/dev/null") : log.string();
    // Appending lets several programs, or several starts, share one log. The child opens it before
    // setpriv runs, so under root it is opened with root's rights.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must come after descriptor 1 is opened, so that errors land in the same place as the output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const pid_t pid = spawnWith(command, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Only programs that did start are remembered for the destructor to stop.
    if (pid)
        started_.push_back(pid);
    return pid;
}

// Unlike start, this adds nothing to started_, so the destructor does not deal with these
// programs.
ProgramResult HeadlessSway::run(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extra) {
    std::vector<std::string> set = environment();
    set.insert(set.end(), extra.begin(), extra.end());
    std::vector<std::string> command;
    if (::geteuid() == 0) {
        command = {"setpriv",
                   "--reuid=" + std::to_string(uid_),
                   "--regid=" + std::to_string(gid_),
                   "--clear-groups"};
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, set, {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
}

// Does nothing without root, since the session then runs as the test's own user. lchown and
// symlink_status treat a symbolic link as the link itself, so files outside the tree that links
// point to keep their owner.
void HeadlessSway::giveToUser(const fs::path& path) const {
    if (::geteuid() != 0)
        return;
    ::lchown(path.c_str(), uid_, gid_);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error)))
        return;
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        ::lchown(it->path().c_str(), uid_, gid_);
    }
}

bool HeadlessSway::message(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"swaymsg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command).status == 0;
}

// Searches depth first, tiled children before floating ones, and returns the first match's field
// as JSON text: a number as its digits, a boolean as true or false, a string with its quotes. No
// match, or a failed swaymsg, gives nullopt; a match without the field gives an empty string.
std::optional<std::string> HeadlessSway::findWindow(const std::string& name, const char* field) {
    const auto tree = run({"swaymsg", "-r", "-t", "get_tree"});
    if (tree.status != 0)
        return std::nullopt;
    // With exceptions off, bad output parses to a discarded value, which is not an object, so the
    // visit ends at once and nothing is found.
    const auto root = nlohmann::json::parse(tree.output, nullptr, false);
    std::optional<std::string> found;
    auto visit = [&](auto& self, const nlohmann::json& node) -> void {
        if (found || !node.is_object())
            return;
        // app_id can be null, as it is for X11 windows, so it is taken as raw JSON and its type
        // checked before the comparison.
        const auto appId = node.value("app_id", nlohmann::json());
        const auto windowClass =
            node.value("window_properties", nlohmann::json::object()).value("class", nlohmann::json());
        if ((appId.is_string() && appId == name) || (windowClass.is_string() && windowClass == name)) {
            found = node.contains(field) ? node[field].dump() : std::string();
            return;
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children)) {
                for (const auto& child : node[children])
                    self(self, child);
            }
        }
    };
    visit(visit, root);
    return found;
}

std::vector<HeadlessSway::Window> HeadlessSway::windows() {
    std::vector<Window> found;
    const auto tree = run({"swaymsg", "-r", "-t", "get_tree"});
    if (tree.status != 0)
        return found;
    auto visit = [&](auto& self, const nlohmann::json& node) -> void {
        if (!node.is_object())
            return;
        // Outputs and workspaces are nodes of other types. A "con" may also be a mere split
        // container, which has neither an app id nor window properties and is passed over, though
        // its children are still visited.
        if (node.value("type", std::string()) == "con" ||
            node.value("type", std::string()) == "floating_con") {
            const auto appId = node.value("app_id", nlohmann::json());
            const auto name = node.value("name", nlohmann::json());
            const auto rect = node.value("rect", nlohmann::json::object());
            if (appId.is_string() || node.contains("window_properties")) {
                // X11 windows are listed with an empty appId; their class is not reported here.
                found.push_back({appId.is_string() ? appId.get<std::string>() : std::string(),
                                 name.is_string() ? name.get<std::string>() : std::string(),
                                 rect.value("x", 0),
                                 rect.value("y", 0),
                                 rect.value("width", 0),
                                 rect.value("height", 0),
                                 node.value("focused", false),
                                 node.value("type", std::string()) == "floating_con"});
            }
        }
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children)) {
                for (const auto& child : node[children])
                    self(self, child);
            }
        }
    };
    visit(visit, nlohmann::json::parse(tree.output, nullptr, false));
    return found;
}

std::optional<std::pair<int, int>> HeadlessSway::outputSize() {
    const auto outputs = run({"swaymsg", "-r", "-t", "get_outputs"});
    const auto list = nlohmann::json::parse(outputs.output, nullptr, false);
    // Only the first output is measured, which suffices for the single one the config sets up.
    if (outputs.status != 0 || !list.is_array() || list.empty())
        return std::nullopt;
    const auto rect = list[0].value("rect", nlohmann::json::object());
    return std::pair{rect.value("width", 0), rect.value("height", 0)};
}

std::optional<bool> HeadlessSway::focused(const std::string& name) {
    auto value = findWindow(name, "focused");
    if (!value)
        return std::nullopt;
    // findWindow returns the JSON text, so a focused window reads "true"; anything else, including
    // a missing field, counts as not focused.
    return *value == "true";
}

bool HeadlessSway::focus(const std::string& name) {
    auto id = findWindow(name, "id");
    // The name is first turned into sway's container id, say 7, giving the command "[con_id=7]
    // focus". This selects exactly one window even when several share a name.
    return id && !id->empty() && message({"[con_id=" + *id + "] focus"});
}

} // namespace kestrove::testing
