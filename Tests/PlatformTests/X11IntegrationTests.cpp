/*
 * Tests the X11 workspace and idle time against a virtual X server, and the parts of the workspace
 * that work from process information and xdg-open without one. Windows come from forked child
 * programs, so that each has a real pid of its own, and activate plays the window manager by
 * writing the active window on the root. Helpers finish with a round trip to the server, so a
 * query on another connection sees their effect at once. Children are stopped by guard objects,
 * also when an assertion ends a test early.
 */
#include "ChildProcess.h"
#include "HeadlessSway.h"
#include "Platform/Linux/X11InputIdle.h"
#include "Platform/Linux/X11Workspace.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrove::platform;
using kestrove::testing::spawnChild;
using kestrove::testing::stopChild;
using kestrove::testing::TempDir;
using kestrove::testing::waitFor;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

using kestrove::testing::VirtualDisplay;

// A name the server has not seen is created rather than refused, so both the child programs and
// activate can use it first. A failed request gives 0.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : 0;
    free(reply);
    return a;
}

// A separate program with one mapped window, as an application would show it. Returns the child's
// pid and the window; the child lives until stopped.
// Without instance and class the window has no WM_CLASS; without `withPid`, no _NET_WM_PID.
std::pair<pid_t, xcb_window_t> openWindowProgram(const std::string& display,
                                                 const std::string& instance,
                                                 const std::string& windowClass,
                                                 const std::string& title,
                                                 bool withPid = true) {
    // The pipe carries the window id from child to parent. The child writes it after its round
    // trip, so the window exists on the server once this function returns an id other than 0.
    int fds[2];
    if (pipe(fds) != 0)
        return {0, 0};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test program. Its end closes the pipe, which the parent sees as a read of nothing.
        if (xcb_connection_has_error(c))
            _exit(1);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c,
                          XCB_COPY_FROM_PARENT,
                          w,
                          screen->root,
                          0,
                          0,
                          100,
                          80,
                          0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          0,
                          nullptr);
        if (!instance.empty() || !windowClass.empty()) {
            // WM_CLASS is two strings, each with its closing zero byte. "kestrove-editor" and
            // "Kestrove-editor" have 15 characters each, so 32 bytes are sent.
            std::string wmClass = instance + '\0' + windowClass + '\0';
            xcb_change_property(c,
                                XCB_PROP_MODE_REPLACE,
                                w,
                                XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING,
                                8,
                                static_cast<uint32_t>(wmClass.size()),
                                wmClass.data());
        }
        if (withPid) {
            // Taken in the child, so it is the pid that the parent gets back from fork.
            uint32_t self = static_cast<uint32_t>(getpid());
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &self);
        }
        xcb_change_property(c,
                            XCB_PROP_MODE_REPLACE,
                            w,
                            atom(c, "_NET_WM_NAME"),
                            atom(c, "UTF8_STRING"),
                            8,
                            static_cast<uint32_t>(title.size()),
                            title.data());
        xcb_map_window(c, w);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip: all requests done
        ssize_t written = write(fds[1], &w, sizeof w);
        (void)written;
        close(fds[1]);
        // The server destroys a client's windows when its connection closes, so the child has to
        // stay alive. pause returns after a handled signal, hence the loop.
        for (;;)
            pause();
    }
    // The parent must give up its own writing end, or the read below would not see the end of the
    // pipe when the child dies early.
    close(fds[1]);
    xcb_window_t w = 0;
    pollfd p{fds[0], POLLIN, 0};
    // Waits up to ten seconds. After a timeout, a failed fork or a short read the id is 0, which
    // callers check; the pid is returned either way, so that a child without a window can still be
    // stopped.
    if (pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &w, sizeof w) != static_cast<ssize_t>(sizeof w))
        w = 0;
    close(fds[0]);
    return {pid, w};
}

// What a window manager does when the user brings a window to the front.
void activate(const std::string& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_change_property(c,
                        XCB_PROP_MODE_REPLACE,
                        screen->root,
                        atom(c, "_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW,
                        32,
                        1,
                        &window);
    // Waits until the server has taken the property, so callers can query straight after without
    // polling.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

} // namespace

TEST(X11Integration, FrontmostApplicationFollowsTheActiveWindow) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();

    auto [editorPid, editorWindow] =
        openWindowProgram(display.name(), "kestrove-editor", "Kestrove-editor", "Notes — Editor");
    // This window has neither WM_CLASS nor a pid, so its title is the one thing it tells.
    auto [anonymousPid, anonymousWindow] =
        openWindowProgram(display.name(), "", "", "Bank statement.pdf", false);
    auto [chromePid, chromeWindow] =
        openWindowProgram(display.name(), "google-chrome", "Google-chrome", "Inbox - Google Chrome");
    // Set up before the checks on the windows, so that a failed one still ends the children. The
    // display was declared earlier and is therefore destroyed after them.
    struct Children {
        std::vector<pid_t> pids;
        ~Children() {
            for (pid_t p : pids)
                stopChild(p);
        }
    } children{{editorPid, anonymousPid, chromePid}};
    ASSERT_NE(anonymousWindow, 0u);
    ASSERT_NE(editorWindow, 0u);
    ASSERT_NE(chromeWindow, 0u);

    X11Workspace workspace(display.name());
    EXPECT_FALSE(workspace.frontmostApplication()) << "no window is active yet";

    // The second turn goes from the browser back to the editor, which shows that each answer
    // follows the current window and is not one remembered from the first turn.
    for (int turn = 0; turn < 2; ++turn) {
        activate(display.name(), editorWindow);
        auto front = workspace.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->processIdentifier, editorPid);
        EXPECT_EQ(front->bundleIdentifier, "Kestrove-editor");
        EXPECT_EQ(front->name, "Kestrove-editor");

        // A window that names no program is an application without a name, never its title.
        activate(display.name(), anonymousWindow);
        front = workspace.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->name, "");
        EXPECT_EQ(front->bundleIdentifier, "");

        activate(display.name(), chromeWindow);
        front = workspace.frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->processIdentifier, chromePid);
        EXPECT_EQ(front->bundleIdentifier, "com.google.Chrome");
        EXPECT_EQ(front->name, "Google Chrome");
    }

    // A window that has gone while still marked active tells nothing: no frontmost application.
    stopChild(chromePid);
    // The browser is the last in the list. It is taken out because it has been stopped already,
    // and its pid could by then belong to another process.
    children.pids.pop_back();
    bool gone = false;
    // The root still names the old window. The server drops the window when it notices the closed
    // connection, a little after the process ended, so up to 200 tries of 10 ms are made.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !workspace.frontmostApplication();
        if (!gone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
    // The property is there but names no window, which is a different case from the missing one at
    // the start.
    activate(display.name(), XCB_WINDOW_NONE);
    EXPECT_FALSE(workspace.frontmostApplication());
}

TEST(X11Integration, IdleTimeGrowsAndInputResetsIt) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();

    X11InputIdle idle(display.name());
    auto first = idle.secondsSinceLastInput();
    ASSERT_TRUE(first);
    // An unknown time counts as 0 and cannot pass. The wait puts at least 0.3 s of idle time on
    // the clock before the move.
    EXPECT_TRUE(waitFor([&] { return idle.secondsSinceLastInput().value_or(0) >= *first + 0.3; }, 30s));

    // However long the move takes to arrive, the idle time after it is counted from the move, which
    // came after this point; without it, it would be 0.3 s more than the time since.
    const auto beforeMove = steady_clock::now();
    // Two different positions make sure that the pointer really moves: were it already at one of
    // them, the other would still be a change.
    pid_t mover = spawnChild({"xdotool", "mousemove", "10", "10", "mousemove", "20", "20"},
                             {"DISPLAY=" + display.name()});
    ASSERT_NE(mover, 0) << "xdotool missing";
    int status = 0;
    // Waiting for xdotool to end means the move has been sent before the idle time is asked for.
    waitpid(mover, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto afterInput = idle.secondsSinceLastInput();
    ASSERT_TRUE(afterInput);
    // If 0.2 s have passed since beforeMove, the limit is 0.35 s. An idle time that was not reset
    // would be at least 0.5 s, the 0.3 s from before plus the 0.2 s since.
    EXPECT_LT(*afterInput, duration<double>(steady_clock::now() - beforeMove).count() + 0.15);
}

TEST(X11Integration, WithoutADisplayNothingIsKnown) {
    // A display number no server listens on.
    X11Workspace workspace(":4711");
    // Creating the objects must succeed without a server; it is the queries that answer with no
    // value.
    X11InputIdle idle(":4711");
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_FALSE(idle.secondsSinceLastInput());
}

TEST(X11Integration, TheSameObjectsKeepAnsweringAcrossServerRestarts) {
    auto server = std::make_unique<VirtualDisplay>(VirtualDisplay::nameForRestarts());
    if (!server->installed())
        GTEST_SKIP() << server->reason();
    ASSERT_TRUE(server->ok()) << server->reason();
    // Copied, because the server object it comes from is destroyed below while the name is used
    // again.
    const std::string name = server->name();
    X11Workspace workspace(name);
    X11InputIdle idle(name);

    // A window on the current server made active; the frontmost application is its program.
    auto frontmostIsNewWindow = [&]() {
        // Each call starts a new program, since a restarted server knows none of the earlier
        // windows.
        auto [pid, window] = openWindowProgram(name, "kestrove-editor", "Kestrove-editor", "Notes");
        EXPECT_NE(window, 0u);
        activate(name, window);
        auto front = workspace.frontmostApplication();
        // Stopped before the result is worked out, so the child is gone on each outcome; front
        // already holds the answer.
        stopChild(pid);
        return front && front->processIdentifier == pid;
    };
    EXPECT_TRUE(frontmostIsNewWindow());
    EXPECT_TRUE(idle.secondsSinceLastInput());

    // Without a server nothing is known, and the process goes on.
    server.reset();
    // Both objects still hold a connection to the server that ended, and have to take its loss as
    // an unknown answer.
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_FALSE(idle.secondsSinceLastInput());

    // The number is this process's own, far from those other servers pick: it is free again.
    server = std::make_unique<VirtualDisplay>(name);
    ASSERT_TRUE(server->ok()) << server->reason();
    // The objects were not made anew, so they have to connect again on their own when asked.
    EXPECT_TRUE(idle.secondsSinceLastInput());
    EXPECT_TRUE(frontmostIsNewWindow());

    // Restarted between two queries: the very next one answers.
    server.reset();
    server = std::make_unique<VirtualDisplay>(name);
    ASSERT_TRUE(server->ok()) << server->reason();
    // Nothing was asked while the server was away. The objects find their old connection broken in
    // the middle of this query and must reconnect and answer within it.
    EXPECT_TRUE(idle.secondsSinceLastInput());
    EXPECT_TRUE(frontmostIsNewWindow());
}

TEST(LinuxWorkspace, BrowsersAreIdentifiedByTheirBundleIdentifiers) {
    struct Case {
        std::string instance, windowClass, executable, bundle, name;
    };
    // The window class decides even when the instance is something else, as with "crx_abcdef".
    // Without a class the path does, folders included: both "/opt/google/chrome-beta/chrome" and
    // "/usr/lib/chromium-browser/chrome" end in chrome but are different browsers. Other programs
    // go by their class, "XTerm" and not "xterm", or else by the file name of the executable, and
    // with nothing given both answers are empty.
    const std::vector<Case> cases = {
        {"google-chrome", "Google-chrome", "/opt/google/chrome/chrome", "com.google.Chrome", "Google Chrome"},
        {"google-chrome (/home/u/alt)", "Google-chrome", "", "com.google.Chrome", "Google Chrome"},
        {"crx_abcdef", "Google-chrome", "", "com.google.Chrome", "Google Chrome"},
        {"", "", "/opt/google/chrome-beta/chrome", "com.google.Chrome", "Google Chrome"},
        {"chromium", "Chromium", "/usr/lib/chromium/chromium", "org.chromium.Chromium", "Chromium"},
        {"", "", "/usr/lib/chromium-browser/chrome", "org.chromium.Chromium", "Chromium"},
        {"brave-browser",
         "Brave-browser",
         "/opt/brave.com/brave/brave",
         "com.brave.Browser",
         "Brave Browser"},
        {"microsoft-edge",
         "Microsoft-edge",
         "/opt/microsoft/msedge/msedge",
         "com.microsoft.edgemac",
         "Microsoft Edge"},
        {"vivaldi-stable", "Vivaldi-stable", "/opt/vivaldi/vivaldi-bin", "com.vivaldi.Vivaldi", "Vivaldi"},
        {"opera", "Opera", "/usr/lib/x86_64-linux-gnu/opera/opera", "com.operasoftware.Opera", "Opera"},
        {"Navigator", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr", "org.mozilla.firefox", "Firefox"},
        {"xterm", "XTerm", "/usr/bin/xterm", "XTerm", "XTerm"},
        {"", "", "/usr/bin/gedit", "gedit", "gedit"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        auto id = X11Workspace::identify(c.instance, c.windowClass, c.executable);
        EXPECT_EQ(id.bundleIdentifier, c.bundle) << c.instance << " " << c.windowClass << " " << c.executable;
        EXPECT_EQ(id.name, c.name) << c.instance << " " << c.windowClass << " " << c.executable;
    }
}

TEST(LinuxWorkspace, RunningApplicationsListTheProgramNotItsHelpers) {
    TempDir dir;
    // A program named like a browser that starts a helper from its own executable, as browsers do.
    fs::copy_file("/usr/bin/timeout", dir / "chromium");
    // The copy of timeout runs itself once more, and that second one runs sleep: a program with a
    // child of the same executable. The 30 seconds also end it should the test be cut off.
    pid_t program =
        spawnChild({(dir / "chromium").string(), "30", (dir / "chromium").string(), "30", "sleep", "30"});
    ASSERT_NE(program, 0);
    // Declared after the folder, so the program is stopped before its executable is removed.
    struct Stop {
        pid_t pid;
        ~Stop() { stopChild(pid); }
    } guard{program};

    X11Workspace workspace(":4711");
    std::vector<RunningApplication> found;
    // The helper has to be running before the list is taken, or its absence would prove nothing.
    // Up to 200 rounds of 10 ms look for a process whose parent is the program.
    for (int i = 0; i < 200; ++i) {
        bool helperStarted = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, comm, state;
            int parent = 0;
            // A stat file starts with pid, name in brackets, state and parent pid. Entries of
            // /proc that are not processes fail to read like this and are passed over.
            if (stat >> pid >> comm >> state >> parent && parent == program)
                helperStarted = true;
        }
        if (helperStarted)
            break;
        std::this_thread::sleep_for(10ms);
    }
    found = workspace.runningApplications("org.chromium.Chromium");
    // A real Chromium may be running on the same machine, so the program is picked out by its pid
    // instead of expecting a single result.
    auto mine = std::find_if(
        found.begin(), found.end(), [&](const auto& a) { return a.processIdentifier == program; });
    ASSERT_NE(mine, found.end());
    EXPECT_EQ(mine->bundleIdentifier, "org.chromium.Chromium");
    EXPECT_EQ(mine->name, "Chromium");
    for (const auto& app : found) {
        // The helper (a child of the program with the same executable) is not listed.
        std::ifstream stat("/proc/" + std::to_string(app.processIdentifier) + "/stat");
        std::string pid, comm, state;
        int parent = 0;
        // If the process has ended in the meantime, parent stays 0, which is not the program.
        stat >> pid >> comm >> state >> parent;
        EXPECT_NE(parent, program);
    }
    EXPECT_TRUE(workspace.runningApplications("com.example.none").empty());
}

TEST(LinuxWorkspace, OpenURLHandsTheURLToXdgOpenAsOneArgument) {
    TempDir dir;
    // A stand-in xdg-open that records its arguments.
    {
        // The inner scope closes the script before it is used: Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream fake(dir / "xdg-open");
        // The script writes the number of its arguments and then the first one, each on a line, to
        // a file beside itself.
        fake << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.args\"\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    // Copied, because the text that getenv points to may change with the setenv calls below.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);

    X11Workspace workspace(":4711");
    // Going through a shell, the semicolon, blanks, quotes, backticks and $(x) would split or
    // change this text. One argument equal to the whole shows that none was involved.
    const std::string url = "https://a.example/?q=1;touch $(x) 'b' `c`";
    EXPECT_TRUE(workspace.openURL(url));
    std::string count, received;
    // The opener runs on its own, so its file is awaited for up to five seconds. The argument is
    // the second line, so once it is there the count has been read as well.
    for (int i = 0; i < 500 && received.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream args(dir / "xdg-open.args");
        std::getline(args, count);
        std::getline(args, received);
    }
    EXPECT_EQ(count, "1");
    EXPECT_EQ(received, url);

    // xdg-open would take a text starting with a dash for an option. The third case shows that
    // leading blanks do not hide one.
    EXPECT_FALSE(workspace.openURL("--help"));
    EXPECT_FALSE(workspace.openURL(""));
    EXPECT_FALSE(workspace.openURL(" \t--help"));
    setenv("PATH", dir.path().string().c_str(), 1);
    fs::remove(dir / "xdg-open");
    EXPECT_FALSE(workspace.openURL("https://a.example/")); // nothing to hand it to
    // The environment belongs to the whole process, and later tests in the same run look up their
    // programs through PATH.
    setenv("PATH", oldPath.c_str(), 1);
}
