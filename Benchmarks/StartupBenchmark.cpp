// The running program, measured from outside under a virtual display:
//   1. process start to the main window mapped, over the preview fixture (aim ≤ 400 ms);
//   2. resident memory once idle after the first report over a 1,000,000-visit archive (aim ≤ 150 MB);
//   3. CPU while idle with no window shown and the focus watcher running (aim ≤ 0.1 % of a core).
//
//   StartupBenchmark [visits] [idle-seconds] [archive-file]
//
// Each run gets a home, data, settings and runtime folder of its own. The archive is generated once,
// into the archive file when one is given (an existing one is reused as is), and copied to the default
// location of the measured run.
#include "ArchiveGenerator.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrove;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

extern char** environ;

namespace {

struct Folders {
    explicit Folders(const fs::path& root) : root(root) {
        for (const char* folder : {"home", "data", "config", "runtime", "tmp"}) {
            fs::create_directories(root / folder);
        }
        fs::permissions(root / "runtime", fs::perms::owner_all);
    }
    fs::path root;
};

pid_t start(const std::vector<std::string>& arguments, const Folders& folders, const std::string& display) {
    std::vector<std::string> environment = {
        "DISPLAY=" + display,
        "HOME=" + (folders.root / "home").string(),
        "XDG_DATA_HOME=" + (folders.root / "data").string(),
        "XDG_CONFIG_HOME=" + (folders.root / "config").string(),
        "XDG_RUNTIME_DIR=" + (folders.root / "runtime").string(),
        "TMPDIR=" + (folders.root / "tmp").string(),
        "QT_QPA_PLATFORM=xcb",
        // No session bus: nothing of the user's is reached.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folders.root / "no-bus").string(),
    };
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced && name != "WAYLAND_DISPLAY") {
            environment.push_back(text);
        }
    }
    std::vector<char*> argv;
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// Watches the root window for a top-level window named "kestrove" being mapped.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_) {
            XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
            XSync(display_, False);
        }
    }
    ~MapWatch() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    bool ok() const { return display_ != nullptr; }

    // The mapped window, or 0 when none came within the time.
    Window waitForMainWindow(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && named(event.xmap.window, "kestrove")) {
                    return event.xmap.window;
                }
            }
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            poll(&wait, 1, 5);
        }
        return 0;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    bool named(Window window, const char* name) {
        char* fetched = nullptr;
        bool match = false;
        if (XFetchName(display_, window, &fetched) && fetched) {
            match = std::strcmp(fetched, name) == 0;
            XFree(fetched);
        }
        return match;
    }

    Display* display_;
};

// User plus system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nanoseconds each thread of a process has run, by thread id: precise where the tick counts of
// /proc/<pid>/stat are not, for a process that wakes briefly a few times a second.
std::map<std::string, unsigned long long> threadRunTimes(pid_t pid) {
    std::map<std::string, unsigned long long> times;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (schedstat >> ns) {
            times[task.path().filename().string()] = ns;
        }
    }
    return times;
}

// What the threads ran between two readings; a thread that ended in between counts for nothing.
double secondsRun(const std::map<std::string, unsigned long long>& before,
                  const std::map<std::string, unsigned long long>& after) {
    unsigned long long ns = 0;
    for (const auto& [thread, total] : after) {
        const auto earlier = before.find(thread);
        ns += earlier == before.end() ? total : total - std::min(total, earlier->second);
    }
    return static_cast<double>(ns) / 1e9;
}

long statusKiB(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::strlen(key)));
        }
    }
    return -1;
}

// Waits until the process has used almost no CPU for two seconds in a row: the first report is done.
double waitForIdle(pid_t pid, std::chrono::seconds timeout) {
    const auto begin = Clock::now();
    int quiet = 0;
    double last = cpuSeconds(pid);
    while (Clock::now() - begin < timeout && quiet < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = cpuSeconds(pid);
        quiet = now - last < 0.01 ? quiet + 1 : 0;
        last = now;
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t visits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string given = argc > 3 ? argv[3] : "";
    testing::VirtualDisplay display;
    if (!display.ok()) {
        std::printf("skipped: %s\n", display.reason().c_str());
        return 0;
    }
    MapWatch watch(display.name());
    if (!watch.ok()) {
        std::printf("skipped: the virtual display cannot be opened\n");
        return 0;
    }
    testing::TempDir root;

    // 1. Start to main window over the preview fixture.
    std::vector<double> startups;
    for (int run = 0; run < 7; ++run) {
        Folders folders(root / ("preview-" + std::to_string(run)));
        const auto begin = Clock::now();
        const pid_t pid = start({KESTROVE_PROGRAM, "--preview-fixture"}, folders, display.name());
        const Window window = pid ? watch.waitForMainWindow(std::chrono::seconds(20)) : 0;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (pid) {
            stop(pid);
        }
        if (!window) {
            std::printf("start to main window: no window in run %d\n", run);
            return 1;
        }
        startups.push_back(ms);
    }
    std::sort(startups.begin(), startups.end());
    std::printf("start to main window (--preview-fixture): median %.0f ms, best %.0f ms over %zu runs "
                "(aim <= 400 ms)\n",
                startups[startups.size() / 2],
                startups.front(),
                startups.size());
    std::fflush(stdout);

    // 2. and 3. A normal run over a large archive at the default location.
    Folders folders(root / "large");
    const fs::path archiveFile = folders.root / "data" / "Kestrove" / "kestrove.db";
    fs::create_directories(archiveFile.parent_path());
    const fs::path source = given.empty() ? root / "generated.db" : fs::path(given);
    if (!fs::exists(source)) {
        const auto begin = Clock::now();
        ArchiveStore archive(source);
        bench::GeneratorOptions options;
        options.visits = visits;
        options.focusSegments = visits / 5;
        bench::generateArchive(archive, options, dateOf(std::chrono::system_clock::now()));
        archive.metaSet("onboarded", "1");
        std::printf("generated %zu visits in %.1f s\n",
                    visits,
                    std::chrono::duration<double>(Clock::now() - begin).count());
        std::fflush(stdout);
    }
    {
        // A whole copy: the store's write-ahead log is folded in first.
        ArchiveStore archive(source);
        archive.metaSet("onboarded", "1");
        archive.db->query("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    fs::copy_file(source, archiveFile, fs::copy_options::overwrite_existing);
    const pid_t pid = start({KESTROVE_PROGRAM}, folders, display.name());
    const Window window = pid ? watch.waitForMainWindow(std::chrono::seconds(60)) : 0;
    if (!window) {
        std::printf("large archive: no main window\n");
        if (pid) {
            stop(pid);
        }
        return 1;
    }
    const double settled = waitForIdle(pid, std::chrono::seconds(300));
    std::printf("idle memory after the first report (%zu visits): %.1f MB resident, peak %.1f MB, idle after "
                "%.1f s (aim <= 150 MB)\n",
                visits,
                statusKiB(pid, "VmRSS:") / 1024.0,
                statusKiB(pid, "VmHWM:") / 1024.0,
                settled);
    std::fflush(stdout);

    // No window shown, as in the tray; the focus watcher keeps running.
    watch.close(window);
    waitForIdle(pid, std::chrono::seconds(30));
    const auto before = threadRunTimes(pid);
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double used = secondsRun(before, threadRunTimes(pid));
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("CPU while idle without a window: %.3f %% of a core over %.0f s (aim <= 0.1 %%)\n",
                100.0 * used / elapsed,
                elapsed);
    const bool clean = stop(pid);
    std::printf("quit on SIGTERM: %s\n", clean ? "clean" : "not clean");
    return 0;
}
