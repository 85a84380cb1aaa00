// The running program's CPU as a person at a desktop pays it, measured from outside: under a virtual
// display with a window manager (openbox), over an archive of 200,000 focus segments, its window
// closed to the background while another program is in front, so the focus watcher sees an active
// window at every poll;
//   1. CPU while idle (aim <= 0.05 % of a core);
//   2. CPU per switch of the window in front, two other programs swapped every five seconds (aim <=
//      20 ms), the idle rate taken off.
//
//   DesktopIdleBenchmark [idle-seconds] [switches]
#include "ArchiveGenerator.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrove;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using bench::cpuSeconds;
using bench::waitForQuiet;

namespace {

std::string x(const std::string& display, const std::vector<std::string>& arguments) {
    return testing::runProgram(arguments, {"DISPLAY=" + display}).output;
}

// The first visible window xdotool finds by these terms, none when none came in time.
std::optional<std::string> windowOf(const std::string& display, const std::vector<std::string>& terms) {
    std::vector<std::string> arguments = {"xdotool", "search", "--onlyvisible"};
    arguments.insert(arguments.end(), terms.begin(), terms.end());
    for (int i = 0; i < 300; ++i) {
        std::istringstream found(x(display, arguments));
        std::string window;
        if (found >> window) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int switches = argc > 2 ? std::atoi(argv[2]) : 12;
    for (const char* tool : {"openbox", "xdotool", "xprop", "xmessage"}) {
        if (testing::runProgram({"sh", "-c", std::string("command -v ") + tool}).status != 0) {
            std::printf("skipped: %s is not installed\n", tool);
            return 0;
        }
    }
    testing::VirtualDisplay display;
    if (!display.ok()) {
        std::printf("skipped: %s\n", display.reason().c_str());
        return 0;
    }
    const std::string name = display.name();
    testing::TempDir root;
    for (const char* folder : {"home", "data/Kestrove", "config", "runtime", "tmp"}) {
        fs::create_directories(root / folder);
    }
    fs::permissions(root / "runtime", fs::perms::owner_all);
    {
        ArchiveStore archive(root / "data/Kestrove/kestrove.db");
        bench::GeneratorOptions options;
        options.visits = 20'000;
        options.hosts = 2'000;
        options.focusSegments = 200'000;
        options.searches = 100;
        bench::generateArchive(archive, options, dateOf(std::chrono::system_clock::now()));
        archive.metaSet("onboarded", "1");
    }
    const std::vector<std::string> environment = {
        "DISPLAY=" + name,
        "HOME=" + (root / "home").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "TMPDIR=" + (root / "tmp").string(),
        "QT_QPA_PLATFORM=xcb",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string(),
    };
    const pid_t wm = testing::spawnChild({"openbox"}, environment, nullptr, {"WAYLAND_DISPLAY"});
    bool managed = false;
    for (int i = 0; i < 300 && !managed; ++i) {
        managed =
            x(name, {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!managed) {
        std::printf("openbox did not start\n");
        testing::stopChild(wm);
        return 1;
    }
    const pid_t program = testing::spawnChild({KESTROVE_PROGRAM}, environment, nullptr, {"WAYLAND_DISPLAY"});
    const auto programWindow = windowOf(name, {"--pid", std::to_string(program)});
    const pid_t first = testing::spawnChild({MINIMAL_QT_WINDOW}, environment, nullptr, {"WAYLAND_DISPLAY"});
    const pid_t second =
        testing::spawnChild({"xmessage", "-center", "in front"}, environment, nullptr, {"WAYLAND_DISPLAY"});
    const auto firstWindow = windowOf(name, {"--pid", std::to_string(first)});
    const auto secondWindow = windowOf(name, {"--class", "Xmessage"});
    int status = 0;
    if (!programWindow || !firstWindow || !secondWindow) {
        std::printf("a window did not map:%s%s%s\n",
                    programWindow ? "" : " the program's",
                    firstWindow ? "" : " the Qt window",
                    secondWindow ? "" : " xmessage");
        status = 1;
    } else {
        // The program's window closed as a person closes it, through the window manager (xdotool's
        // windowclose destroys the window behind the program's back, which leaves its views shown):
        // it goes on in the background.
        x(name, {"xdotool", "windowactivate", "--sync", *programWindow});
        x(name, {"xdotool", "key", "--clearmodifiers", "alt+F4"});
        bool closed = false;
        for (int i = 0; i < 300 && !closed; ++i) {
            closed =
                x(name, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program)}).empty();
            if (!closed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (!closed) {
            std::printf("the program's window did not close\n");
            status = 1;
        }
        x(name, {"xdotool", "windowactivate", "--sync", *firstWindow});
        waitForQuiet(program, std::chrono::seconds(300));

        double before = cpuSeconds(program);
        auto begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double idleRate =
            (cpuSeconds(program) - before) / std::chrono::duration<double>(Clock::now() - begin).count();
        std::printf("CPU while idle with a window manager and another program in front: %.3f %% of a core "
                    "over %d s (aim <= 0.05 %%)\n",
                    100.0 * idleRate,
                    idleSeconds);

        before = cpuSeconds(program);
        begin = Clock::now();
        for (int n = 0; n < switches; ++n) {
            x(name, {"xdotool", "windowactivate", "--sync", n % 2 ? *firstWindow : *secondWindow});
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const double used = cpuSeconds(program) - before;
        std::printf("CPU per window switch: %.1f ms (%d switches in %.0f s: %.2f s of CPU, the idle rate "
                    "taken off; aim <= 20 ms)\n",
                    1000.0 * (used - idleRate * elapsed) / switches,
                    switches,
                    elapsed,
                    used);
    }
    for (pid_t pid : {second, first, program, wm}) {
        testing::stopChild(pid);
    }
    return status;
}
