/*
 * Runs the Wayland classes against real compositors started without a screen: sway, weston and
 * KWin, which offer different protocols. One WaylandSession connects to a compositor's socket, and
 * WlrWorkspace and WaylandInputIdle answer from that shared session, so they fall silent together
 * when it ends. Events arrive in their own time, so checks on changing state poll through
 * waitUntil. A test whose compositor or helper program is not installed is skipped, while one that
 * is installed but does not start is a failure. The identification and text type tables need no
 * compositor.
 */
#include "ChildProcess.h"
#include "HeadlessSway.h"
#include "Platform/Linux/WaylandDataControl.h"
#include "Platform/Linux/WaylandInputIdle.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/Linux/WlrWorkspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using kestrove::platform::WaylandDataControl;
using kestrove::platform::WaylandInputIdle;
using kestrove::platform::WaylandSession;
using kestrove::platform::WlrWorkspace;
using kestrove::testing::HeadlessSway;

// The long default leaves a slow machine time to start a compositor or show a window. A wait
// nested in another passes a shorter limit, so that the outer one gets to try again.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return kestrove::testing::waitFor(done, limit);
}

TEST(WlrWorkspace, NamesBrowsersByTheirBundleIdentifiersWhateverTheirAppId) {
    // The rows cover letter case ("Chromium-browser"), distribution suffixes ("firefox-esr"), ids
    // that already are the bundle identifier, and a trailing ".desktop". An id that matches no
    // browser is passed through as both identifier and name, and an empty one stays empty.
    const struct {
        const char* appId;
        const char* bundleIdentifier;
        const char* name;
    } cases[] = {
        {"google-chrome", "com.google.Chrome", "Google Chrome"},
        {"chromium", "org.chromium.Chromium", "Chromium"},
        {"Chromium-browser", "org.chromium.Chromium", "Chromium"},
        {"brave-browser", "com.brave.Browser", "Brave Browser"},
        {"microsoft-edge", "com.microsoft.edgemac", "Microsoft Edge"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi", "Vivaldi"},
        {"firefox-esr", "org.mozilla.firefox", "Firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox", "Firefox"},
        {"com.google.Chrome", "com.google.Chrome", "Google Chrome"},
        {"com.brave.Browser.desktop", "com.brave.Browser", "Brave Browser"},
        {"org.gnome.Nautilus", "org.gnome.Nautilus", "org.gnome.Nautilus"},
        {"foot", "foot", "foot"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto identity = WlrWorkspace::identify(c.appId);
        EXPECT_EQ(identity.bundleIdentifier, c.bundleIdentifier) << c.appId;
        EXPECT_EQ(identity.name, c.name) << c.appId;
    }
}

TEST(WaylandSession, WithoutACompositorKnowsNothing) {
    // No socket exists at this path. The constructor has to accept that, and the objects built on
    // the session then answer with no value rather than with a zero or an empty name.
    auto session = std::make_shared<WaylandSession>("/nonexistent/wayland-9");
    EXPECT_FALSE(session->connected());
    EXPECT_FALSE(WlrWorkspace(session, "kestrove").frontmostApplication());
    EXPECT_FALSE(WaylandInputIdle(session).secondsSinceLastInput());
}

// gtest builds a new fixture for each test, so each one gets a compositor of its own with no
// windows, clipboard or idle time left from another.
class UnderSway : public ::testing::Test {
protected:
    // A skip or fatal failure here keeps the test body from running, so the bodies can use sway_
    // without checking it again.
    void SetUp() override {
        sway_ = std::make_unique<HeadlessSway>();
        if (!sway_->installed())
            GTEST_SKIP() << sway_->reason();
        ASSERT_TRUE(sway_->ok()) << sway_->reason();
    }

    // A terminal window with that app id, once the compositor shows it.
    void openWindow(const std::string& appId) {
        // foot closes its window when the command it runs ends, so the sleep keeps the window open
        // for longer than the test needs.
        ASSERT_TRUE(
            sway_->start({"foot", "--app-id=" + appId, "sleep", "600"}, {}, sway_->folder() / "foot.log"));
        // Waiting for the focus, not just for the process, means the window is known to the
        // compositor before the next one opens.
        ASSERT_TRUE(waitUntil([&] { return sway_->focused(appId).has_value(); })) << appId << " never showed";
    }

    // Held by pointer so that a test can end the compositor early with reset and watch the session
    // lose it.
    std::unique_ptr<HeadlessSway> sway_;
};

TEST_F(UnderSway, TheApplicationInFrontFollowsTheCompositorsFocus) {
    // which prints nothing for a program it cannot find, so empty output means not installed.
    if (!sway_->run({"which", "foot"}).output.size())
        GTEST_SKIP() << "foot is not installed";
    openWindow("foot");
    openWindow("firefox-esr");
    openWindow("Kestrove");

    // The session connects after the windows were opened, so it also has to learn of windows that
    // were there before it.
    auto session = std::make_shared<WaylandSession>(sway_->display());
    ASSERT_TRUE(session->connected());
    ASSERT_TRUE(session->listsToplevels());
    WlrWorkspace workspace(session, "kestrove");

    // The protocol gives an app id but no process, so 0 stands for unknown. The exception is this
    // program's own window: "Kestrove" matches the name handed to the workspace whatever its case,
    // and the process is then the running one. foot comes twice to show that going back to an
    // earlier window is noticed too.
    const struct {
        const char* appId;
        const char* bundleIdentifier;
        int processIdentifier;
    } turns[] = {{"foot", "foot", 0},
                 {"firefox-esr", "org.mozilla.firefox", 0},
                 {"Kestrove", "Kestrove", ::getpid()},
                 {"foot", "foot", 0}};
    for (const auto& turn : turns) {
        ASSERT_TRUE(sway_->focus(turn.appId));
        // sway has already carried out the command, but the session hears of the new focus over
        // its own connection, possibly a little later.
        EXPECT_TRUE(waitUntil([&] {
            auto front = workspace.frontmostApplication();
            return front && front->bundleIdentifier == turn.bundleIdentifier &&
                   front->processIdentifier == turn.processIdentifier;
        })) << turn.appId;
    }

    // An empty workspace has nothing in front.
    ASSERT_TRUE(sway_->message({"workspace", "9"}));
    // The windows are on workspace 1, so the focus is lost here without another window gaining it,
    // and the last one must not be reported any longer.
    EXPECT_TRUE(waitUntil([&] { return !workspace.frontmostApplication(); }));
    ASSERT_TRUE(sway_->message({"workspace", "1"}));
    EXPECT_TRUE(waitUntil([&] { return workspace.frontmostApplication().has_value(); }));

    // A compositor gone leaves nothing in front and no idle time, and the session ends quietly.
    sway_.reset();
    EXPECT_TRUE(waitUntil([&] { return !session->connected(); }));
    // The workspace last knew a window in front. With the session gone it must drop that answer
    // instead of repeating it.
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_FALSE(WaylandInputIdle(session).secondsSinceLastInput());
}

TEST(WaylandDataControl, AsksForUtf8PlainTextFirstThenOtherPlainTextThenAnyText) {
    // The choice follows a fixed order of preference, not the order of the offer: "UTF8_STRING"
    // wins although "STRING" comes first and "text/plain" is there too. HTML is taken when no
    // plain form is offered, and an empty answer means there is no text to ask for.
    const struct {
        std::vector<std::string> offered;
        std::string asked;
    } cases[] = {
        {{"image/png", "text/plain", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
        {{"STRING", "UTF8_STRING", "text/plain"}, "UTF8_STRING"},
        {{"TEXT", "text/plain"}, "text/plain"},
        {{"text/html", "image/png"}, "text/html"},
        {{"image/png", "application/octet-stream"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WaylandDataControl::bestTextType(c.offered), c.asked) << c.offered.size();
    }
}

// The clipboard as another client set it, read while that client (or any other) has the focus and
// this one has none; a later copy replaces it.
TEST_F(UnderSway, TheClipboardIsReadWithoutTheFocus) {
    if (!sway_->run({"which", "wl-copy"}).output.size())
        GTEST_SKIP() << "wl-copy is not installed";
    auto session = std::make_shared<WaylandSession>(sway_->display());
    ASSERT_TRUE(session->connected());
    ASSERT_TRUE(session->readsClipboard()) << "the compositor offers no data-control";
    // The argument bounds the wait for the other client, so an empty clipboard costs a second at
    // most.
    EXPECT_FALSE(session->clipboardText(1s).has_value()) << "nothing was copied yet";

    // On Wayland the copying client hands over the data itself each time it is read. With
    // --foreground it stays the started process, alive for as long as the clipboard is needed.
    const pid_t first = sway_->start({"wl-copy", "--foreground", "https://example.org/first"});
    ASSERT_TRUE(first);
    EXPECT_TRUE(waitUntil([&] { return session->clipboardText(1s) == "https://example.org/first"; }));
    // The second copy takes over the selection while the first client may still run. Its type
    // names no character set, and the accented letters show that such text is read as UTF-8.
    sway_->start({"wl-copy", "--foreground", "--type", "text/plain", "https://example.org/ünïcode"});
    EXPECT_TRUE(waitUntil([&] { return session->clipboardText(1s) == "https://example.org/ünïcode"; }));
}

TEST_F(UnderSway, IdleTimeGrowsWithoutInputAndStartsAgainOnInput) {
    if (!sway_->run({"which", "wtype"}).output.size())
        GTEST_SKIP() << "wtype is not installed";
    auto session = std::make_shared<WaylandSession>(sway_->display());
    ASSERT_TRUE(session->connected());
    WaylandInputIdle idle(session);
    // An answer is expected at once, before any idle notification can have come.
    ASSERT_TRUE(idle.secondsSinceLastInput().has_value()) << "the compositor offers no idle protocol";

    // Three seconds is well above the one second asked for at the end, so a reading below 1.0
    // later can come just from input. An unknown time counts as 0 here and cannot pass.
    ASSERT_TRUE(waitUntil([&] { return idle.secondsSinceLastInput().value_or(0) >= 3.0; }));
    const double before = *idle.secondsSinceLastInput();
    // Time must go on growing while nothing happens, rather than stay at the value it had when the
    // compositor told idle.
    EXPECT_TRUE(waitUntil([&] { return idle.secondsSinceLastInput().value_or(0) > before; }));

    // A key typed through a virtual keyboard is input like any other: right after it the idle time
    // is below the notification interval, until the compositor tells idle again. A key goes again
    // should this side have been held back past that moment.
    EXPECT_TRUE(waitUntil([&] {
        if (sway_->run({"wtype", "-k", "Shift_L"}).status != 0)
            return false;
        // An unknown time counts as 99, so here too it cannot pass for the expected answer. The
        // 700ms limit ends the attempt early enough for the outer wait to type another key.
        return waitUntil([&] { return idle.secondsSinceLastInput().value_or(99) < 1.0; }, 700ms);
    }));
}

// weston lists no windows to clients and offers neither an idle protocol nor data-control: the
// session says it knows none of the three, which the program then tells the user.
TEST(WaylandSession, WestonTellsNeitherTheWindowInFrontNorIdleTimeNorTheClipboard) {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/bin/weston"))
        GTEST_SKIP() << "weston is not installed";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/kestrove-weston-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    const fs::path folder = name;
    const std::string log = (folder / "weston.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order they were added: standard output is opened onto the log first,
    // and standard error then becomes a copy of it. The other way round, errors would miss the
    // log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // weston creates its socket in XDG_RUNTIME_DIR, which is why the test looks for it in this
    // folder under the name given here.
    const pid_t weston =
        kestrove::testing::spawnChild({"weston", "--backend=headless-backend.so", "--socket=kestrove-weston"},
                                      {"XDG_RUNTIME_DIR=" + folder.string(), "HOME=" + folder.string()},
                                      &actions,
                                      {"WAYLAND_DISPLAY", "DISPLAY"});
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(weston, 0);
    // Runs on each way out, a failed assertion included. It stops weston before removing the
    // folder weston uses, and the error_code form keeps remove_all from throwing out of a
    // destructor. The session is declared later, so it is destroyed before the compositor is
    // stopped.
    struct Cleanup {
        pid_t weston;
        fs::path folder;
        ~Cleanup() {
            kestrove::testing::stopChild(weston);
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } cleanup{weston, folder};

    std::shared_ptr<WaylandSession> session;
    ASSERT_TRUE(waitUntil([&] {
        // The socket file can appear before weston answers on it, so each round makes a new
        // session until one connects.
        if (!fs::exists(folder / "kestrove-weston"))
            return false;
        session = std::make_shared<WaylandSession>((folder / "kestrove-weston").string());
        return session->connected();
    })) << "weston did not start:\n"
        << [&] {
               // gtest evaluates the streamed message when the assertion fails, so the log is read
               // at that point and holds what weston said up to then.
               std::ifstream in(log);
               return std::string(std::istreambuf_iterator<char>(in), {});
           }();
    EXPECT_FALSE(session->listsToplevels());
    // The workspace has to pass on that windows cannot be listed, so that an unknown window can be
    // told from an empty screen.
    EXPECT_FALSE(WlrWorkspace(session, "kestrove").listsWindows());
    EXPECT_FALSE(WaylandInputIdle(session).secondsSinceLastInput());
    EXPECT_FALSE(session->readsClipboard());
    EXPECT_FALSE(session->clipboardText(100ms));
}

// KWin offers ext-idle-notify beside the KDE idle protocol (sway 1.7 only the latter), and no
// virtual keyboard to a plain client: idle time is seen growing only.
TEST(WaylandSession, IdleTimeFromExtIdleNotifyUnderKWin) {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/bin/kwin_wayland") || !fs::exists("/usr/bin/dbus-run-session")) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    char name[] = "/tmp/kestrove-kwin-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    const fs::path folder = name;
    // Made before the copying and the spawn, so the folder goes away even if one of them fails.
    struct Cleanup {
        fs::path folder;
        pid_t group = 0;
        ~Cleanup() {
            // Without a started child the group is 0, and kill with 0 would signal this test's own
            // process group.
            if (group > 0) {
                ::kill(-group, SIGTERM);
                ::waitpid(group, nullptr, 0);
                ::kill(-group, SIGKILL); // whatever of the group outlived the session
            }
            std::error_code error;
            fs::remove_all(folder, error);
        }
    } cleanup{folder};
    // The installed program carries a file capability that cannot be exec'd here; KWin loads its
    // own Qt platform plugin only under its own file name.
    fs::create_directories(folder / "runtime");
    // The runtime directory specification asks for a folder that its owner alone can enter.
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    fs::copy_file("/usr/bin/kwin_wayland", folder / "kwin_wayland");
    const std::string program = (folder / "kwin_wayland").string();
    // dbus-run-session starts a private session bus and ends it when the program it runs ends, so
    // KWin does not touch the user's own bus.
    const std::vector<std::string> arguments{
        "dbus-run-session", "--", program, "--virtual", "--no-lockscreen", "--socket", "kestrove-kwin"};
    // This is the child's whole environment. Nothing is inherited, so the variables of a desktop
    // running the tests do not lead KWin to that desktop.
    const std::vector<std::string> environment{
        "HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "PATH=/usr/bin:/bin"};
    // posix_spawnp wants arrays of char pointers closed by a null. The pointers lead into the
    // strings above, which must stay alive and unchanged until the spawn; the casts are sound
    // since it does not write to them.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new process group whose number is its own pid. Cleanup can
    // then signal the bus, KWin and what they started with one negative number.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder / "kwin.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, and pid means something just when that is 0,
    // so it is handed to the cleanup after this check.
    ASSERT_EQ(spawned, 0);
    cleanup.group = pid;

    const std::string display = (folder / "runtime" / "kestrove-kwin").string();
    std::shared_ptr<WaylandSession> session;
    if (!waitUntil([&] {
            if (!fs::exists(display))
                return false;
            // As with weston, an existing socket may not answer yet, so an unconnected session is
            // replaced in the next round.
            session = std::make_shared<WaylandSession>(display);
            return session->connected();
        })) {
        std::ifstream said(log);
        FAIL() << "kwin_wayland did not start; it said:\n"
               << std::string(std::istreambuf_iterator<char>(said), {});
    }
    WaylandInputIdle idle(session);
    ASSERT_TRUE(idle.secondsSinceLastInput().has_value());
    // KWin does not offer this client the window list, so idle time has to work on a session that
    // lacks it.
    EXPECT_FALSE(session->listsToplevels());
    EXPECT_TRUE(waitUntil([&] { return idle.secondsSinceLastInput().value_or(0) >= 2.5; }));
}

} // namespace
