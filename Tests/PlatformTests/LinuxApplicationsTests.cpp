/*
 * Tests how LinuxApplications finds browsers, starts them and brings their windows forward. The
 * LauncherTest fixture gives it private folders for desktop entries and programs, where a shell
 * script plays the browser and reports through files. The tests poll for those files because a
 * launch returns while the script is still running. The two activation tests work without the
 * fixture: they change DISPLAY for the whole process and put it back, and one of them plays the
 * window manager on a virtual X server.
 */
#include "Platform/Linux/LinuxApplications.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

using namespace kestrove::platform;
using kestrove::testing::TempDir;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// A stand-in browser: records its arguments one per line and its process id, then stays running.
struct LauncherTest : ::testing::Test {
    // Declared first because members are initialised in order of declaration and the paths below
    // are built from it.
    TempDir dir;
    fs::path apps = dir / "share/applications";
    fs::path bin = dir / "bin";
    fs::path argsFile = dir / "args";
    fs::path pidFile = dir / "pid";
    // Filled by launchedArguments and emptied of running processes by TearDown.
    std::vector<pid_t> started;

    void SetUp() override {
        fs::create_directories(apps);
        fs::create_directories(bin);
        // The pid is in place before the arguments appear, so a test that saw the arguments finds it.
        writeExecutable(bin / "fake-browser",
                        "#!/bin/sh\necho $$ > '" + pidFile.string() + ".tmp'\nmv '" + pidFile.string() +
                            ".tmp' '" + pidFile.string() + "'\nprintf '%s\\n' \"$@\" > '" +
                            argsFile.string() + ".tmp'\nmv '" + argsFile.string() + ".tmp' '" +
                            argsFile.string() + "'\nexec sleep 30\n");
    }
    // The script ends in "exec sleep", which keeps the shell's process id, so the recorded id
    // belongs to the process that is still running.
    void TearDown() override {
        for (pid_t pid : started)
            ::kill(pid, SIGTERM);
    }

    static void writeExecutable(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of this statement. Linux refuses to execute a
        // file that is still open for writing, so it must be closed before a test launches it.
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }
    // Writing an id again replaces the old entry. The second group has an Exec of its own that
    // leads nowhere: a reader that went on past the first group would pick up the wrong command.
    void writeEntry(const std::string& id, const std::string& exec) {
        std::ofstream(apps / id) << "[Desktop Entry]\nName=Browser\nExec=" << exec
                                 << "\n[Desktop Action new-window]\nExec=/nonexistent %U\n";
    }
    // The first list holds the folders with desktop entries, the second those with programs.
    LinuxApplications launcher() { return LinuxApplications({{apps}, {bin}}); }

    // Whether the process is there and has not ended: not even a zombie.
    static bool running(pid_t pid) {
        // The line reads "id (name) state ...", and the name may itself contain spaces and
        // parentheses. So the last ")" is sought and the state letter lies two places after it: in
        // "42 (a) b) S 1" that is S. With no such process the text stays empty and the answer is
        // false.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto name = text.rfind(')');
        return name != std::string::npos && name + 2 < text.size() && text[name + 2] != 'Z';
    }

    // Waits for the stand-in to report; returns its arguments.
    Words launchedArguments() {
        // Waits at most 500 times 10 ms, about five seconds. The script moves the finished file
        // into place, so once it exists it is complete.
        for (int i = 0; i < 500 && !fs::exists(argsFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Words words;
        std::ifstream in(argsFile);
        for (std::string line; std::getline(in, line);)
            words.push_back(line);
        // Stays 0 if the file cannot be read. The check below keeps that 0 out of the list, since
        // kill with process id 0 signals the caller's whole process group.
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        if (pid > 0)
            started.push_back(pid);
        return words;
    }
};

} // namespace

TEST(ExecWordsTest, QuotingAndFieldCodes) {
    // An empty optional means that the line yields no command: a quote left open, or no word
    // remaining once the field codes are gone. %U, %u and %F vanish, as do the @@u and @@ markers,
    // and %% becomes a single percent sign. Inside quotes a backslash protects a quote, so
    // "/opt/a\"b" 100%% gives the two words /opt/a"b and 100%.
    struct Case {
        const char* exec;
        std::optional<Words> expected;
    } cases[] = {
        {"/usr/bin/google-chrome-stable %U", Words{"/usr/bin/google-chrome-stable"}},
        {"chromium --flag=1 %u", Words{"chromium", "--flag=1"}},
        {"\"/opt/My Browser/run\" --x %F", Words{"/opt/My Browser/run", "--x"}},
        {"\"/opt/a\\\"b\" 100%%", Words{"/opt/a\"b", "100%"}},
        {"/usr/bin/flatpak run --branch=stable com.brave.Browser @@u %U @@",
         Words{"/usr/bin/flatpak", "run", "--branch=stable", "com.brave.Browser"}},
        {"\"unterminated", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxApplications::execWords(c.exec), c.expected) << c.exec;
    }
}

TEST_F(LauncherTest, FindsBrowsersThroughDesktopEntriesAndExecutables) {
    // Made once, before any entry or program exists: the changing answers below show that each
    // call looks at the folders anew.
    auto tool = launcher();
    EXPECT_FALSE(tool.applicationURL("com.google.Chrome"));
    EXPECT_FALSE(tool.applicationURL("com.apple.Safari"));
    EXPECT_FALSE(tool.applicationURL("not.a.browser"));

    writeEntry("google-chrome.desktop", "/nonexistent/chrome %U"); // stale entry: the program is gone
    EXPECT_FALSE(tool.applicationURL("com.google.Chrome"));
    writeEntry("google-chrome.desktop", "fake-browser --from-entry %U");
    // The location is the entry, not the program it names, so the arguments in its Exec line are
    // still there when that location is launched.
    EXPECT_EQ(tool.applicationURL("com.google.Chrome"), apps / "google-chrome.desktop");

    // No desktop entry exists for this browser, so the answer falls back to the executable itself.
    writeExecutable(bin / "chromium", "#!/bin/sh\n");
    EXPECT_EQ(tool.applicationURL("org.chromium.Chromium"), bin / "chromium");
    fs::permissions(bin / "chromium", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(tool.applicationURL("org.chromium.Chromium")) << "not executable";
}

TEST_F(LauncherTest, StartsTheBrowserDetachedWithSingleArguments) {
    writeEntry("google-chrome.desktop", "fake-browser --from-entry %U");
    auto tool = launcher();
    // Shell syntax in the URL and in the profile argument has to arrive as plain text. A shell on
    // the way would split at the semicolon or replace $(touch x) and `id`, and the comparison of
    // the words would fail.
    const std::string url = "https://example.com/?a=1&b=$(touch x)`id`;|";
    OpenToolResult result = tool.runOpenTool(
        {"-g", "-n", "-b", "com.google.Chrome", "--args", "--profile-directory=Profile 1; rm -rf ~", url});
    ASSERT_EQ(result.status, 0) << result.errorText;
    // Words from the entry's Exec line come first, then those after --args in their given order.
    EXPECT_EQ(launchedArguments(), (Words{"--from-entry", "--profile-directory=Profile 1; rm -rf ~", url}));
    ASSERT_EQ(started.size(), 1u);
    // The script sleeps on after its report, so a launcher that waited for it would return only
    // when the process had ended, and a zombie does not count as running.
    EXPECT_TRUE(running(started.front())) << "waited for the browser to end";
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(LauncherTest, TheBrowserWritesNothingIntoTheProgramsTerminal) {
    const fs::path streams = dir / "streams";
    // Read before anything of the script redirects its own streams.
    writeExecutable(bin / "stream-browser",
                    "#!/bin/sh\nin=$(readlink /proc/$$/fd/0)\nout=$(readlink /proc/$$/fd/1)\nerr=$(readlink "
                    "/proc/$$/fd/2)\nprintf '%s\\n' \"$in\" \"$out\" \"$err\" > '" +
                        streams.string() + ".tmp'\nmv '" + streams.string() + ".tmp' '" + streams.string() +
                        "'\n");
    auto tool = launcher();
    // This script ends by itself after its report, so its process id is not kept for TearDown.
    ASSERT_EQ(tool.runOpenTool({"-a", (bin / "stream-browser").string(), "https://a.test/"}).status, 0);
    for (int i = 0; i < 500 && !fs::exists(streams); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(streams);
    Words targets;
    for (std::string line; std::getline(in, line);)
        targets.push_back(line);
    EXPECT_EQ(targets, (Words{"/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(LauncherTest, LaunchesFromAnApplicationLocation) {
    writeEntry("google-chrome.desktop", "fake-browser --from-entry %U");
    auto tool = launcher();
    ASSERT_EQ(tool.runOpenTool({"-a", (apps / "google-chrome.desktop").string(), "https://a.test/"}).status,
              0);
    EXPECT_EQ(launchedArguments(), (Words{"--from-entry", "https://a.test/"}));

    // Without removing the first report, launchedArguments would find it at once and return the
    // words of the earlier launch.
    fs::remove(argsFile);
    fs::remove(pidFile);
    // Given a program instead of an entry, the launcher adds no words of its own, so the URL is
    // all that the script sees.
    ASSERT_EQ(tool.runOpenTool({"-g", "-a", (bin / "fake-browser").string(), "https://b.test/"}).status, 0);
    EXPECT_EQ(launchedArguments(), (Words{"https://b.test/"}));
}

TEST_F(LauncherTest, FailuresReportStatusAndText) {
    // It has the execute permission, so the lookup accepts it, but the kernel cannot run it. That
    // failure arises only at the start of the process and must still reach the caller.
    writeExecutable(bin / "not-a-program", "no interpreter line, not a binary\n");
    auto tool = launcher();
    struct Case {
        const char* name;
        Words arguments;
        const char* text;
    } cases[] = {
        {"unknown browser",
         {"-b", "com.google.Chrome", "https://a.test/"},
         "Unable to find application with bundle identifier com.google.Chrome"},
        {"missing value", {"-g", "-b"}, "open: option -b needs a value"},
        {"unknown option", {"-x", "https://a.test/"}, "open: unknown option -x"},
        {"option-like URL",
         {"-a", (bin / "fake-browser").string(), "--no-sandbox"},
         "open: unknown option --no-sandbox"},
        {"no application", {"https://a.test/"}, "open: no application given"},
        {"relative location",
         {"-a", "fake-browser", "https://a.test/"},
         "Unable to find application at fake-browser"},
        {"exec failure", {"-a", (bin / "not-a-program").string(), "https://a.test/"}, "Unable to launch "},
    };
    for (const auto& c : cases) {
        OpenToolResult result = tool.runOpenTool(c.arguments);
        EXPECT_NE(result.status, 0) << c.name;
        // Searching backwards from position 0 tests for a prefix, so the last row fixes only how
        // its message begins.
        EXPECT_EQ(result.errorText.rfind(c.text, 0), 0u) << c.name << ": " << result.errorText;
    }
    EXPECT_FALSE(fs::exists(argsFile));
}

TEST(LinuxApplicationsTest, ActivateWithoutADisplayDoesNothing) {
    const char* saved = std::getenv("DISPLAY");
    // Copied before the variable is changed, because the pointer from getenv may not outlive that
    // change.
    std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    LinuxApplications tool({{}, {}});
    EXPECT_FALSE(tool.activate("com.google.Chrome"));
    EXPECT_FALSE(tool.activate("not.a.browser"));
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
}

// Runs only where Xvfb is installed: a window whose class is Chrome's receives the window manager's
// activation request.
TEST(LinuxApplicationsTest, ActivateAsksTheWindowManagerToRaiseTheBrowserWindow) {
    kestrove::testing::VirtualDisplay server;
    // A machine without Xvfb skips the test, but an installed server that fails to start is a
    // failure.
    if (!server.installed())
        GTEST_SKIP() << server.reason();
    ASSERT_TRUE(server.ok()) << server.reason();
    const std::string display = server.name();
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_TRUE(x) << "no connection to " << display;
    const Window root = DefaultRootWindow(x);
    const Window window = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    // The first string is the instance name, the second the class name. Xlib declares both as
    // plain char*, hence the casts.
    XClassHint hint{const_cast<char*>("google-chrome"), const_cast<char*>("Google-chrome")};
    XSetClassHint(x, window, &hint);
    const Atom clientList = XInternAtom(x, "_NET_CLIENT_LIST", False);
    // A window manager would publish this list of its windows on the root window; here the test
    // does. Xlib takes items of format 32 as longs, which is what a Window is, so the variable's
    // address serves as an array of one.
    XChangeProperty(x,
                    root,
                    clientList,
                    XA_WINDOW,
                    32,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window),
                    1);
    XSelectInput(
        x, root, SubstructureRedirectMask | SubstructureNotifyMask); // stand in for the window manager
    // The launcher opens its own connection, so the server must have handled the window, its class
    // and the list before activation looks for them.
    XSync(x, False);

    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved ? saved : "";
    setenv("DISPLAY", display.c_str(), 1);
    LinuxApplications tool({{}, {}});
    // The list holds only a Chrome window, so there is nothing to raise for another browser.
    EXPECT_FALSE(tool.activate("com.brave.Browser"));
    EXPECT_TRUE(tool.activate("com.google.Chrome"));
    saved ? setenv("DISPLAY", previous.c_str(), 1) : unsetenv("DISPLAY");

    bool received = false;
    const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    // Allows about one second, 200 rounds of 5 ms. Other events are read and dropped; only an
    // activation message that names this window counts.
    for (int i = 0; i < 200 && !received; ++i) {
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == ClientMessage && event.xclient.message_type == active &&
                event.xclient.window == window) {
                received = true;
            }
        }
        if (!received)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(received);
    XCloseDisplay(x);
}
