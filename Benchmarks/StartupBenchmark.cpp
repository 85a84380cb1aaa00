// The running program, measured from outside under a virtual display, each figure beside its floor
// measured in the same round (program and floors take turns in every round):
//   1. process start to the main window mapped, over the preview fixture and over a 1,000,000-visit
//      archive, against a minimal Qt window of the main window's own size started just before each
//      (aim <= 2x); several pairs a round, as a single start under load varies by half;
//   2. process start to the dashboard's first paint after the first report is published over that
//      archive, against the report engine building the same report alone in a process just started
//      (aim <= 1.1x); with the archive's pages in the page cache (warm) and dropped from it (cold);
//   3. peak memory up to the first report and once the program is quiet after it (the filter lists and
//      the history search read too) against the engine's alone (aim <= 1.25x), and resident memory once
//      idle after it, every start (aim: the low level each time);
//   4. the main thread's CPU for one report refresh with the dashboard shown (aim <= 50 ms);
//   5. CPU while idle with no window shown and the focus watcher running (aim <= 0.05 % of a core).
//
//   StartupBenchmark [visits] [idle-seconds] [archive-file] [starts]
//
// Each run gets a home, data, settings and runtime folder of its own. The archive is generated once,
// into the archive file when one is given (an existing one is reused as is), and copied to the default
// location of the measured run; the floor's build reads a copy made the same way just before.
#include "ArchiveGenerator.h"
#include "ChildProcess.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "ProcessCpu.h"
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
#include <optional>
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
using bench::cpuSeconds;
using bench::waitForQuiet;
namespace fs = std::filesystem;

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

// Starts the program; with `errors`, its standard error comes back through a pipe read there.
pid_t start(const std::vector<std::string>& arguments,
            const Folders& folders,
            const std::string& display,
            int* errors = nullptr) {
    const std::vector<std::string> environment = {
        "QT_LOGGING_RULES=kestrove.startup.info=true",
        "DISPLAY=" + display,
        "HOME=" + (folders.root / "home").string(),
        "XDG_DATA_HOME=" + (folders.root / "data").string(),
        "XDG_CONFIG_HOME=" + (folders.root / "config").string(),
        "XDG_RUNTIME_DIR=" + (folders.root / "runtime").string(),
        "TMPDIR=" + (folders.root / "tmp").string(),
        "QT_QPA_PLATFORM=xcb",
        // The view a person looks at for the report.
        "KESTROVE_START_WORKSPACE=Dashboard",
        // No session bus: nothing of the user's is reached.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folders.root / "no-bus").string(),
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int pipeEnds[2] = {-1, -1};
    if (errors && pipe2(pipeEnds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const pid_t pid = testing::spawnChild(arguments, environment, &actions, {"WAYLAND_DISPLAY"});
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
        *errors = pipeEnds[0];
    }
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

// Watches the root window for a top-level window named as the main window ("Kestrove") being mapped.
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
                if (event.type == MapNotify && named(event.xmap.window, "Kestrove")) {
                    return event.xmap.window;
                }
            }
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            poll(&wait, 1, 5);
        }
        return 0;
    }

    // The window's size; nothing when it cannot be read.
    std::optional<std::pair<int, int>> size(Window window) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes)) {
            return std::nullopt;
        }
        return std::pair{attributes.width, attributes.height};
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

// Reads the program's standard error until a line holds `text`; false when the time runs out first.
bool waitForLine(int fd, const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string pending;
    while (Clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        if (pending.find(text) != std::string::npos) {
            return true;
        }
        if (pending.size() > 65536) {
            pending.erase(0, pending.size() - 4096);
        }
    }
    return false;
}

// Nanoseconds one thread has run.
unsigned long long threadRunTime(pid_t pid, pid_t thread) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) +
                            "/schedstat");
    unsigned long long ns = 0;
    schedstat >> ns;
    return ns;
}

// Sends a key with modifiers to a window through the XTEST extension, after giving it the focus.
bool pressKeys(const std::string& display, const char* keys) {
    const char* argv[] = {"xdotool", "key", "--clearmodifiers", keys, nullptr};
    std::string env = "DISPLAY=" + display;
    char* envp[] = {env.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char**>(argv), envp) != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy whose bytes are on the disk: the writing-back of a fresh copy does not fall into what is timed.
void copyFlushed(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Takes the file's pages out of the page cache, as after a reboot: the next start reads them from the disk.
void dropPages(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

struct EngineBuild {
    double ms = 0;
    double peakMB = 0;
};

// The report engine's first build in a process of its own; nothing when it failed.
std::optional<EngineBuild> buildInOwnProcess(const fs::path& archive) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    const pid_t pid = testing::spawnChild({REPORT_BUILD_ONCE, archive.string()}, {}, &actions);
    const bool spawned = pid != 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; spawned && (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    EngineBuild build;
    char* rest = nullptr;
    build.ms = std::strtod(output.c_str(), &rest);
    build.peakMB = std::strtod(rest, nullptr) / 1024.0;
    return build;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double best(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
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

} // namespace

int main(int argc, char** argv) {
    const std::size_t visits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string given = argc > 3 ? argv[3] : "";
    const int starts = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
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
    const auto loadAverage = [] {
        std::ifstream load("/proc/loadavg");
        std::string line;
        std::getline(load, line);
        return line;
    };
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    const auto since = [](Clock::time_point begin) {
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };

    // Start to a mapped window; the time in ms and the window, none when it never mapped.
    int runNumber = 0;
    // `archive`, when given, is linked in as the run's archive.
    auto timeToWindow = [&](const std::vector<std::string>& arguments,
                            const std::string& name,
                            std::optional<std::pair<int, int>>* size = nullptr,
                            const fs::path* archive = nullptr) -> std::optional<double> {
        Folders folders(root / (name + "-" + std::to_string(runNumber++)));
        if (archive) {
            fs::create_directories(folders.root / "data" / "Kestrove");
            fs::create_hard_link(*archive, folders.root / "data" / "Kestrove" / "kestrove.db");
        }
        const auto begin = Clock::now();
        const pid_t pid = start(arguments, folders, display.name());
        const Window window = pid ? watch.waitForMainWindow(std::chrono::seconds(20)) : 0;
        const double ms = since(begin);
        if (window && size) {
            *size = watch.size(window);
        }
        if (pid) {
            stop(pid);
        }
        fs::remove_all(folders.root);
        return window ? std::optional<double>(ms) : std::nullopt;
    };

    // The main window's own size, for the floor's window.
    std::optional<std::pair<int, int>> windowSize;
    if (!timeToWindow({KESTROVE_PROGRAM, "--preview-fixture"}, "size", &windowSize) || !windowSize) {
        std::printf("start to main window: no window\n");
        return 1;
    }
    const std::vector<std::string> minimalWindow = {
        MINIMAL_QT_WINDOW, std::to_string(windowSize->first), std::to_string(windowSize->second)};

    // The archive, and the report engine's own build of the first report over it (the floor of 2.).
    const fs::path source = given.empty() ? root / "generated.db" : fs::path(given);
    if (!fs::exists(source)) {
        const auto begin = Clock::now();
        ArchiveStore archive(source);
        bench::GeneratorOptions options;
        options.visits = visits;
        options.focusSegments = visits / 5;
        bench::generateArchive(archive, options, dateOf(std::chrono::system_clock::now()));
        archive.metaSet("onboarded", "1");
        std::printf("generated %zu visits in %.1f s\n", visits, since(begin) / 1000);
        std::fflush(stdout);
    }
    {
        // A whole copy: the store's write-ahead log is folded in first.
        ArchiveStore archive(source);
        archive.metaSet("onboarded", "1");
        archive.db->query("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // For comparison only: the same build repeated in this process, where each build after the first
    // reuses memory the earlier ones already had the system map. The program's first report has no
    // earlier build; its floor is a build in a process just started, measured in each round.
    std::vector<double> repeatedBuilds;
    for (int run = 0; run < starts; ++run) {
        ArchiveStore archive(source);
        ReportEngine engine(archive);
        const auto begin = Clock::now();
        const auto report = engine.build(std::nullopt, 0);
        repeatedBuilds.push_back(since(begin));
        if (report.totalVisits == 0) {
            std::printf("the archive holds no visits\n");
            return 1;
        }
    }

    // Every round: pairs of the floor window and the program's, over the preview and over the large
    // archive with its pages cached (warm) and dropped (cold); then the engine alone and the program over
    // the large archive up to its first report, warm, then cold.
    struct Cache {
        const char* name;
        bool cold;
        std::vector<double> minimal, mapped, shown, engine, peakMB, enginePeakMB, residentMB, settledPeakMB;
    };
    Cache caches[] = {{"warm", false, {}, {}, {}, {}, {}, {}, {}, {}},
                      {"cold", true, {}, {}, {}, {}, {}, {}, {}, {}}};
    std::vector<double> minimal;
    std::vector<double> preview;
    constexpr int windowPairs = 3;
    // The floor window then the program's, started one after the other; false when either had none.
    const auto windowPair = [&](const std::vector<std::string>& program,
                                const fs::path* archive,
                                std::vector<double>& floors,
                                std::vector<double>& programs) {
        const auto floorWindow = timeToWindow(minimalWindow, "minimal");
        const auto programWindow = timeToWindow(program, "window", nullptr, archive);
        if (!floorWindow || !programWindow) {
            std::printf("start to main window: no window\n");
            return false;
        }
        floors.push_back(*floorWindow);
        programs.push_back(*programWindow);
        return true;
    };
    pid_t last = 0;
    Window lastWindow = 0;
    for (int run = 0; run < starts; ++run) {
        // The window-only starts share a copy of their own; the program may write to it as it opens it.
        const fs::path windowArchive = root / ("window-" + std::to_string(run)) / "kestrove.db";
        copyFlushed(source, windowArchive);
        for (int pair = 0; pair < windowPairs; ++pair) {
            if (!windowPair({KESTROVE_PROGRAM, "--preview-fixture"}, nullptr, minimal, preview)) {
                return 1;
            }
            for (Cache& cache : caches) {
                if (cache.cold) {
                    dropPages(windowArchive);
                }
                if (!windowPair({KESTROVE_PROGRAM}, &windowArchive, cache.minimal, cache.mapped)) {
                    return 1;
                }
            }
        }
        fs::remove_all(windowArchive.parent_path());
        for (Cache& cache : caches) {
            const std::string name = std::string(cache.name) + "-" + std::to_string(run);
            const fs::path floorFile = root / ("floor-" + name) / "kestrove.db";
            copyFlushed(source, floorFile);
            if (cache.cold) {
                dropPages(floorFile);
            }
            const std::optional<EngineBuild> floor = buildInOwnProcess(floorFile);
            if (!floor) {
                std::printf("the report engine's build alone failed\n");
                return 1;
            }
            cache.engine.push_back(floor->ms);
            cache.enginePeakMB.push_back(floor->peakMB);

            Folders folders(root / ("large-" + name));
            const fs::path archiveFile = folders.root / "data" / "Kestrove" / "kestrove.db";
            copyFlushed(source, archiveFile);
            if (cache.cold) {
                dropPages(archiveFile);
            }
            // The floor under the same conditions: after the same copies, just before the program.
            const auto floorWindow = timeToWindow(minimalWindow, "minimal");
            if (!floorWindow) {
                std::printf("start to main window: no window\n");
                return 1;
            }
            cache.minimal.push_back(*floorWindow);
            int errors = -1;
            const auto begin = Clock::now();
            const pid_t pid = start({KESTROVE_PROGRAM}, folders, display.name(), &errors);
            const Window window = pid ? watch.waitForMainWindow(std::chrono::seconds(60)) : 0;
            const double mappedMs = since(begin);
            const bool reported =
                window && waitForLine(errors, "first report shown", std::chrono::seconds(300));
            const double shownMs = since(begin);
            const long peakKiB = pid ? statusKiB(pid, "VmHWM:") : -1;
            if (!reported) {
                std::printf("large archive: %s\n",
                            window ? "the dashboard never showed the first report" : "no main window");
                if (pid) {
                    stop(pid);
                }
                return 1;
            }
            cache.mapped.push_back(mappedMs);
            cache.shown.push_back(shownMs);
            cache.peakMB.push_back(peakKiB / 1024.0);
            waitForQuiet(pid, std::chrono::seconds(300));
            cache.settledPeakMB.push_back(statusKiB(pid, "VmHWM:") / 1024.0);
            cache.residentMB.push_back(statusKiB(pid, "VmRSS:") / 1024.0);
            // Removed only now: freeing a copy's blocks while the program starts would weigh on its start.
            fs::remove_all(floorFile.parent_path());
            if (run + 1 < starts || !cache.cold) {
                stop(pid);
                close(errors);
                fs::remove_all(folders.root);
            } else {
                last = pid;
                lastWindow = window;
            }
        }
        std::printf(
            "round %d: window %.0f ms (floor %.0f ms); first report warm %.0f ms (engine %.0f ms), cold "
            "%.0f ms (engine %.0f ms)\n",
            run + 1,
            caches[0].mapped.back(),
            caches[0].minimal.back(),
            caches[0].shown.back(),
            caches[0].engine.back(),
            caches[1].shown.back(),
            caches[1].engine.back());
        std::fflush(stdout);
    }
    std::printf(
        "\nthe floor: a minimal Qt window of the main window's size (%dx%d), started just before each "
        "start of the program's window\n",
        windowSize->first,
        windowSize->second);
    std::printf(
        "start to main window (--preview-fixture): median %.0f ms, best %.0f ms; the floor: median %.0f "
        "ms, best %.0f ms; %.2fx (%zu pairs)\n",
        median(preview),
        best(preview),
        median(minimal),
        best(minimal),
        median(preview) / median(minimal),
        preview.size());
    for (const Cache& cache : caches) {
        std::printf("[%s] start to main window (%zu visits): median %.0f ms, best %.0f ms; the floor: median "
                    "%.0f ms, best %.0f ms; %.2fx (aim <= 2x, %zu pairs)\n",
                    cache.name,
                    visits,
                    median(cache.mapped),
                    best(cache.mapped),
                    median(cache.minimal),
                    best(cache.minimal),
                    median(cache.mapped) / median(cache.minimal),
                    cache.mapped.size());
        std::printf(
            "[%s] start to the dashboard's first paint of the first report: median %.0f ms, best %.0f ms; "
            "the engine's build alone in a process just started: median %.0f ms, best %.0f ms; %.2fx "
            "(aim <= 1.1x)\n",
            cache.name,
            median(cache.shown),
            best(cache.shown),
            median(cache.engine),
            best(cache.engine),
            median(cache.shown) / median(cache.engine));
        std::printf(
            "[%s] peak memory up to the first report: median %.0f MB; the engine's alone %.0f MB; %.2fx "
            "(aim <= 1.25x)\n",
            cache.name,
            median(cache.peakMB),
            median(cache.enginePeakMB),
            median(cache.peakMB) / median(cache.enginePeakMB));
        std::printf("[%s] peak memory once the program is quiet after the first report (filter lists and "
                    "search read): median %.0f MB, highest %.0f MB; %.2fx the engine's (aim <= 1.25x)\n",
                    cache.name,
                    median(cache.settledPeakMB),
                    *std::max_element(cache.settledPeakMB.begin(), cache.settledPeakMB.end()),
                    median(cache.settledPeakMB) / median(cache.enginePeakMB));
        std::printf("[%s] resident memory once idle after the first report, each start:", cache.name);
        for (double mb : cache.residentMB) {
            std::printf(" %.1f MB", mb);
        }
        std::printf(" (aim: the low level every time)\n");
    }
    std::printf("for comparison, the build repeated in one process: median %.0f ms, best %.0f ms\n",
                median(repeatedBuilds),
                best(repeatedBuilds));
    std::fflush(stdout);

    // 4. One refresh (File > Refresh Report) with the dashboard shown: the main thread's share.
    const unsigned long long mainBefore = threadRunTime(last, last);
    if (pressKeys(display.name(), "ctrl+r")) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        waitForQuiet(last, std::chrono::seconds(300));
        const double ms = static_cast<double>(threadRunTime(last, last) - mainBefore) / 1e6;
        std::printf("main-thread CPU for one refresh with the dashboard shown: %.0f ms (aim <= 50 ms)\n", ms);
    } else {
        std::printf("main-thread CPU for one refresh: xdotool could not press the keys\n");
    }
    std::fflush(stdout);

    // 5. No window shown, as in the tray; the focus watcher keeps running.
    watch.close(lastWindow);
    waitForQuiet(last, std::chrono::seconds(30));
    const auto before = threadRunTimes(last);
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double used = secondsRun(before, threadRunTimes(last));
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("CPU while idle without a window: %.3f %% of a core over %.0f s (aim <= 0.05 %%)\n",
                100.0 * used / elapsed,
                elapsed);
    const bool clean = stop(last);
    std::printf("quit on SIGTERM: %s\n", clean ? "clean" : "not clean");
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
