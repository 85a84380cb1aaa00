// Link routing latencies, end to end with real processes and a real X server:
//   HandOverToLauncher: a second process started with a link until the browser launcher is called
//     by the running instance (the launcher is a recording double).
//   SecondStartToBrowser: the real program runs (over the preview fixture); `kestrove <link>` is
//     started until the browser it routes the link to has started. Paired, in the same round, with
//     its floor: starting that browser directly. Prints both (minimum and median) and their ratio.
//   HotKeyToPicker: control-alt-O (pressed by xdotool) from the moment the press reaches this
//     process until the picker's window is exposed; the counter fromSpawn is the whole span from
//     starting xdotool, whose own start-up XdotoolAlone measures with a key nobody holds.
#include "FakeScripting.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/X11/X11HotKeySystem.h"
#include "Kestrove/Desktop/X11ActivationWatcher.h"
#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Services/Pasteboard.h"
#include "Kestrove/Views/Router/LinkPickerPanel.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Applications.h"
#include "Platform/Services.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <QApplication>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Times link routing over two set-ups that share one X display. World is a router service inside
// this process, with a recording launcher, a fake workspace and real X11 hot keys. RunningProgram
// is a separate process with its own folders and a shell script standing in as the browser. Work
// inside this process moves only while a benchmark pumps Qt events, whereas the separate program
// reports through a pipe. main has to set the display name, create QApplication and build World,
// in that order, before the benchmarks run.
extern char** environ;

using namespace kestrove;
using Clock = std::chrono::steady_clock;

namespace {

// Stands in for the desktop's application services: Safari is the one browser it reports as
// installed, and opening a link starts nothing but is recorded with its time.
class TimedLauncher : public platform::Applications {
public:
    std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) override {
        if (bundleIdentifier != "com.apple.Safari")
            return std::nullopt;
        return std::filesystem::path("/apps/safari");
    }
    platform::OpenToolResult runOpenTool(const std::vector<std::string>&) override {
        // The time is written before the flag. The atomic store publishes it, so whoever sees
        // called as true also reads the matching calledAt, even from another thread.
        calledAt = Clock::now();
        called = true;
        return {};
    }
    bool activate(const std::string&) override { return true; }

    std::atomic<bool> called = false;
    Clock::time_point calledAt;
};

// Replies within the call itself with a fixed link, so the figures do not depend on what the
// clipboard of the X session holds.
class Copied : public Pasteboard {
public:
    void readPlainText(Reply reply) override { reply(QStringLiteral("https://example.org/copied"), {}); }
};

// Reports no login item and ignores requests to add or remove one, so a benchmark run does not
// change what starts at login.
class NoLoginItem : public LoginItemService {
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// The X session's hot keys, noting when a press reaches this process.
class TimedHotKeys : public HotKeySystem {
public:
    explicit TimedHotKeys(const std::string& display) : inner_(display) {}
    // Wraps the dispatcher so that the time is taken before the press is passed on. Everything the
    // handler does, up to showing the picker, therefore falls inside the measured span.
    void installDispatcher(std::function<void(HotKeyRef)> dispatch) override {
        inner_.installDispatcher([this, dispatch = std::move(dispatch)](HotKeyRef identity) {
            pressedAt = Clock::now();
            dispatch(identity);
        });
    }
    bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) override {
        return inner_.registerHotKey(keyCode, modifiers, identity);
    }
    Clock::time_point pressedAt;

private:
    X11HotKeySystem inner_;
};

// The in-process instance with its model, hand-over server, picker and hot keys. The host's
// callbacks capture this, so a World has to stay where it was built. Members are destroyed in
// reverse order, so the activation watcher and the hot keys go before the server, the model and
// the platform.
struct World {
    testing::TestPlatform platform;
    std::shared_ptr<TimedLauncher> launcher = std::make_shared<TimedLauncher>();
    std::shared_ptr<LinkRouterService> router = std::make_shared<LinkRouterService>();
    std::unique_ptr<AppModel> model;
    testing::TempDir runtime;
    LinkHandOver::Claim claim;
    LinkHandOverServer server;
    std::shared_ptr<LinkPickerPanelController> picker = std::make_shared<LinkPickerPanelController>();
    std::shared_ptr<TimedHotKeys> system;
    std::unique_ptr<GlobalHotKey::State> hotKeys;
    std::unique_ptr<X11ActivationWatcher> activations;

    explicit World(const std::string& display) {
        // The doubles are put in before the services are handed to the environment, so the model
        // is built with them and not with the platform's defaults.
        platform.services.applications = launcher;
        platform.services.workspace = std::make_shared<testing::FakeWorkspace>();
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.loginItemService = std::make_shared<NoLoginItem>();
        environment.pasteboard = std::make_shared<Copied>();
        environment.linkRouter = router;
        model = std::make_unique<AppModel>(
            std::make_shared<ArchiveStore>(platform.root / "archive.sqlite"),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
        // Claimed with no link to forward, on a fresh temporary folder. The same folder then gives
        // the server its socket path and is passed to the probe, which is how the probe finds this
        // instance.
        claim = LinkHandOver::claimOrForward(runtime.path(), std::nullopt, 0);
        server.listen(LinkHandOver::socketPath(runtime.path()));
        system = std::make_shared<TimedHotKeys>(display);
        hotKeys = std::make_unique<GlobalHotKey::State>(system);
        LinkRouterService::Host host;
        host.workspace = platform.services.workspace;
        host.installHotKey = [this](uint32_t key, uint32_t modifiers, GlobalHotKey::Handler handler) {
            return hotKeys->install(key, modifiers, std::move(handler));
        };
        // The watcher is created when the service asks for activations. World owns it, and asking
        // again would replace the earlier one.
        host.observeActivations = [this](std::function<void(int)> observer) {
            activations = std::make_unique<X11ActivationWatcher>();
            activations->observe(std::move(observer));
        };
        auto& service = *router;
        service.setHost(host);
        service.setPicker(picker);
        service.install(&server);
    }
};

World* world = nullptr;
std::string display;

// Starts a program found through PATH with this process's environment, so it inherits the DISPLAY
// that main sets. The argument pointers borrow from the strings, which outlive the call.
pid_t start(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

void reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

void HandOverToLauncher(benchmark::State& state) {
    for (auto _ : state) {
        // Cleared before the clock starts. A flag left over from the previous round would end the
        // wait at once with an old time.
        world->launcher->called = false;
        const auto begin = Clock::now();
        pid_t pid =
            start({LINK_HAND_OVER_PROBE, world->runtime.path().string(), "https://example.org/handed-over"});
        // The server and the router live in this thread, so the link is accepted and routed only
        // while events are processed here. The figure ends at the time the launcher noted, not
        // when this loop notices the flag.
        while (!world->launcher->called)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(std::chrono::duration<double>(world->launcher->calledAt - begin).count());
        reap(pid);
    }
}

// Unlike start, this replaces the whole environment and does not search PATH, so the first
// argument has to be a path to the program.
pid_t startIn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    return pid;
}

// The real program as a user runs it, with a home of its own and a browser that, once started,
// writes one byte into a pipe the benchmark reads.
struct RunningProgram {
    testing::TempDir root;
    std::vector<std::string> environment;
    std::string browser;
    int signal = -1;
    pid_t pid = 0;

    RunningProgram() {
        for (const char* folder : {"home", "data/applications", "config", "runtime", "tmp", "bin"})
            std::filesystem::create_directories(root / folder);
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        const auto fifo = root / "started";
        mkfifo(fifo.c_str(), 0600);
        // Opening the pipe for reading and writing succeeds without waiting for a writer. It also
        // keeps a write end open, so the pipe does not report end of file between two browser
        // starts, and the script can open it without blocking because a reader exists.
        signal = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        browser = (root / "bin" / "google-chrome").string();
        // The temporary stream closes at the end of the statement, so the script is complete
        // before it is made executable and run.
        std::ofstream(browser) << "#!/bin/sh\nprintf x > '" << fifo.string() << "'\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        std::ofstream(root / "data/applications/google-chrome.desktop")
            << "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" << browser << " %U\n";
        // The desktop's browser, so the program's first fallback is this one and not one installed
        // on the machine.
        std::ofstream(root / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=google-chrome.desktop\n"
               "x-scheme-handler/https=google-chrome.desktop\n";
        const char* path = std::getenv("PATH");
        // This is the program's entire environment. Its folders lie under root, and the bus
        // address names a socket that is not created here, which keeps the user's own session bus
        // out of the run.
        environment = {"DISPLAY=" + display,
                       "QT_QPA_PLATFORM=xcb",
                       "HOME=" + (root / "home").string(),
                       "XDG_DATA_HOME=" + (root / "data").string(),
                       "XDG_CONFIG_HOME=" + (root / "config").string(),
                       "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                       "TMPDIR=" + (root / "tmp").string(),
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
                       "PATH=" + (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
        pid = startIn({KESTROVE_PROGRAM, "--preview-fixture"}, environment);
    }
    // Waits for the program to exit before the members are destroyed, so its temporary folder is
    // not removed while it still runs.
    ~RunningProgram() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            reap(pid);
        }
        ::close(signal);
    }
    // Until the browser has written its byte; false after `ms`.
    bool browserStarted(int ms) {
        // Each call takes one byte, and each browser start writes one. Calls therefore have to
        // match starts, or a leftover byte would end the next measurement early.
        pollfd ready{signal, POLLIN, 0};
        if (poll(&ready, 1, ms) != 1)
            return false;
        char byte;
        return ::read(signal, &byte, 1) == 1;
    }
};

double millisecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

void SecondStartToBrowser(benchmark::State& state) {
    RunningProgram program;
    const std::string link = "https://example.org/handed-over";
    // Until the program listens and routes. A hand-over started before it holds the instance lock
    // would become the instance itself.
    const auto socket = LinkHandOver::socketPath(program.root / "runtime");
    // Checks every 10 ms for up to a minute. If the socket never appears, the first hand-over
    // below still runs, and its own wait decides whether the benchmark is skipped.
    for (int waited = 0; !std::filesystem::exists(socket) && waited < 60000; waited += 10)
        QThread::msleep(10);
    // One untimed hand-over proves the whole route works and takes first-use costs out of the
    // figures. Its byte is consumed here, so the timed rounds begin with an empty pipe.
    pid_t first = startIn({KESTROVE_PROGRAM, link}, program.environment);
    const bool ready = program.browserStarted(60000);
    reap(first);
    if (!ready) {
        state.SkipWithError("the running program never started the browser");
        return;
    }
    std::vector<double> figure;
    std::vector<double> floor;
    for (auto _ : state) {
        auto begin = Clock::now();
        pid_t handing = startIn({KESTROVE_PROGRAM, link}, program.environment);
        program.browserStarted(30000);
        const double handed = millisecondsSince(begin);
        reap(handing);
        // The floor is taken right after the hand-over in the same round, so a slow spell of the
        // machine tends to weigh on both. Each process is reaped after its time is read, which
        // keeps its exit out of the figure.
        begin = Clock::now();
        pid_t alone = startIn({program.browser, link}, program.environment);
        program.browserStarted(30000);
        floor.push_back(millisecondsSince(begin));
        reap(alone);
        figure.push_back(handed);
        state.SetIterationTime(handed / 1000.0);
    }
    // Takes a copy, so sorting leaves the recorded order alone. With 30 rounds the median is index
    // 15, the sixteenth value and the upper of the two middle ones.
    auto minMedian = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::pair(values.front(), values[values.size() / 2]);
    };
    const auto [figureMin, figureMedian] = minMedian(figure);
    const auto [floorMin, floorMedian] = minMedian(floor);
    state.counters["min_ms"] = figureMin;
    state.counters["median_ms"] = figureMedian;
    state.counters["floor_min_ms"] = floorMin;
    state.counters["floor_median_ms"] = floorMedian;
    std::printf("second start -> browser started: %.1f / %.1f ms (min / median; aim <= 40 ms); floor, the "
                "browser alone: %.1f / %.1f ms; ratio %.1fx / %.1fx\n",
                figureMin,
                figureMedian,
                floorMin,
                floorMedian,
                figureMin / floorMin,
                figureMedian / floorMedian);
}

// Sends one key press per round. With a picker expected, the round lasts from the press reaching
// this process to the exposed window. Otherwise it lasts from starting xdotool to its exit. If
// xdotool starts at 0 ms, the press arrives at 12 and the window is exposed at 30, the iteration
// time is 18 ms and fromSpawn grows by 30.
void press(benchmark::State& state, const std::string& keys, bool expectPicker) {
    double fromSpawn = 0;
    for (auto _ : state) {
        // The picker of the previous round has to be gone first, or the check for an exposed
        // window could succeed before the new press arrives.
        world->picker->dismiss(false);
        QCoreApplication::processEvents();
        const auto begin = Clock::now();
        pid_t pid = start({"xdotool", "key", keys});
        if (expectPicker) {
            for (;;) {
                // Both the key press and the expose event reach this process through Qt's event
                // loop, so the picker appears only if events are pumped here.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                QWidget* panel = world->picker->panel();
                if (panel && panel->windowHandle() && panel->windowHandle()->isExposed())
                    break;
            }
        } else {
            reap(pid);
            // Zero marks the process as already reaped. In the other branch it is reaped after the
            // end time is read, so waiting for xdotool to exit does not count.
            pid = 0;
        }
        const auto end = Clock::now();
        const auto from = expectPicker ? world->system->pressedAt : begin;
        state.SetIterationTime(std::chrono::duration<double>(end - from).count());
        fromSpawn += std::chrono::duration<double, std::milli>(end - begin).count();
        if (pid)
            reap(pid);
    }
    state.counters["fromSpawn_ms"] = fromSpawn / static_cast<double>(state.iterations());
}

void HotKeyToPicker(benchmark::State& state) {
    press(state, "ctrl+alt+o", true);
}
void XdotoolAlone(benchmark::State& state) {
    press(state, "ctrl+alt+F12", false);
}

// Manual time makes the reported figure the span each function sets itself, which leaves out
// resetting and reaping. The fixed 30 iterations also set how many samples the minimum and median
// rest on.
BENCHMARK(SecondStartToBrowser)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(HandOverToLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(HotKeyToPicker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(XdotoolAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    // The machine's own capabilities, as the program installs them.
    testing::VirtualDisplay server;
    if (!server.ok()) {
        fprintf(stderr, "%s\n", server.reason().c_str());
        return 1;
    }
    display = server.name();
    // Both variables have to be set before QApplication connects to the display. Programs launched
    // through start inherit them as well.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    // Built after QApplication and the virtual display, and so destroyed before them, while its
    // hot keys and windows still have a server to talk to.
    World w(display);
    world = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
