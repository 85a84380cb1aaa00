// A person's session: a windowed Chromium with the extension under Xvfb and Openbox, a private
// session bus, and the real program measuring attention. Tabs, windows and a private window are
// switched with the keyboard and the mouse; the archive's focus rows must carry every page that was
// in front with its active time, and no page while the private window is. Skipped when Chromium,
// Openbox or the X tools are missing.
#include "KestroveCore/ArchiveStore.h"
#include "PageServer.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrove {
namespace {

using namespace std::chrono_literals;
using testing::chromiumBinary;
using testing::eventually;
namespace fs = std::filesystem;

bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// A program started from an argument list with variables of the test's own, its output in a log;
// ended with the object.
class Started {
public:
    Started(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment,
            const fs::path& log,
            int outputPipe = -1) {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(outputPipe >= 0 ? outputPipe : out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ~Started() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    bool running() {
        if (pid_ <= 0)
            return false;
        if (::waitpid(pid_, &status_, WNOHANG) == 0)
            return true;
        pid_ = -1;
        return false;
    }
    // How it ended, once running() has seen it end.
    std::string ending() const {
        if (WIFSIGNALED(status_))
            return "ended by signal " + std::to_string(WTERMSIG(status_));
        return "exited with " + std::to_string(WEXITSTATUS(status_));
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

struct FocusRow {
    std::int64_t id = 0;
    std::string app;
    std::string url;
    double active = 0;
    std::int64_t ticks = 0;
};

// The focus rows the program wrote, read from its archive as another reader would.
std::vector<FocusRow> focusRows(const fs::path& archive) {
    std::vector<FocusRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT id, app, url, active_s, ticks FROM focus ORDER BY id", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                auto text = [&](int column) {
                    const auto* value = sqlite3_column_text(statement, column);
                    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
                };
                rows.push_back({sqlite3_column_int64(statement, 0),
                                text(1),
                                text(2),
                                sqlite3_column_double(statement, 3),
                                sqlite3_column_int64(statement, 4)});
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

std::string describe(const std::vector<FocusRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += std::to_string(row.id) + " " + row.app + " [" + row.url + "] " + std::to_string(row.active) +
               " s, " + std::to_string(row.ticks) + " ticks\n";
    }
    return out;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Session {
public:
    explicit Session(std::string display) : display_(std::move(display)) {}

    // One X tool run to its end; its output.
    std::string x(std::vector<std::string> arguments) const {
        return testing::runProgram(arguments, {"DISPLAY=" + display_}, {"WAYLAND_DISPLAY"}).output;
    }
    std::string activeWindow() const {
        std::string id = x({"xdotool", "getactivewindow"});
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return id;
    }
    // Keys as a person types them, through the X test extension into the window in front: keys sent
    // to a window directly (xdotool's --window) reach it without the focus changes real typing makes.
    void key(const std::string& window, const std::string& keys) const {
        x({"xdotool", "windowactivate", "--sync", window});
        x({"xdotool", "key", "--clearmodifiers", keys});
    }
    // Input through the X test extension, as a person's: it is what the idle time counts.
    // Every few seconds at most, well within the idle limit.
    void nudge() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastNudge_ < 3s)
            return;
        lastNudge_ = now;
        x({"xdotool", "mousemove_relative", "--", std::to_string(step_), "0"});
        step_ = -step_;
    }

private:
    std::string display_;
    int step_ = 3;
    std::chrono::steady_clock::time_point lastNudge_;
};

TEST(ChromiumEndToEnd, AWindowedSessionsFocusRowsCarryEveryPageInFrontWithItsTime) {
#ifndef KESTROVE_PROGRAM
    GTEST_SKIP() << "the program is not built";
#else
    if (::access(chromiumBinary().c_str(), X_OK) != 0)
        GTEST_SKIP() << "Chromium is not installed at " << chromiumBinary();
    for (const char* tool : {"openbox", "xdotool", "dbus-daemon", "Xvfb"}) {
        if (!installed(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    testing::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << display.reason();
    Session session(display.name());

    // A fresh user: home, data, settings and runtime folders of the test's own.
    testing::TempDir root;
    for (const char* folder : {"home", "data/Kestrove", "config", "runtime", "tmp", "profile"}) {
        fs::create_directories(root / folder);
    }
    fs::permissions(root / "runtime", fs::perms::owner_all);
    ASSERT_TRUE(platform::bridge::installHostManifest(root / "profile", KESTROVE_BROWSER_HOST));
    const fs::path archive = root / "data/Kestrove/kestrove.db";
    // Past the first-run card, so measuring starts with the program.
    ArchiveStore(archive).metaSet("onboarded", "1");

    std::map<std::string, std::string> environment{
        {"DISPLAY", display.name()},
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        {"TMPDIR", (root / "tmp").string()},
        {"QT_QPA_PLATFORM", "xcb"},
    };
    const fs::path log = root / "session.log";

    Started openbox({"openbox"}, environment, log);
    ASSERT_TRUE(eventually(
        [&] {
            return session.x({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                   std::string::npos;
        },
        60s))
        << "the window manager did not start\n"
        << contents(log);

    int addressPipe[2];
    ASSERT_EQ(::pipe2(addressPipe, O_CLOEXEC), 0);
    Started bus(
        {"dbus-daemon", "--session", "--nofork", "--print-address=1"}, environment, log, addressPipe[1]);
    ::close(addressPipe[1]);
    std::string address;
    pollfd readable{addressPipe[0], POLLIN, 0};
    for (char c = 0; ::poll(&readable, 1, 30000) == 1 && ::read(addressPipe[0], &c, 1) == 1 && c != '\n';)
        address += c;
    ::close(addressPipe[0]);
    ASSERT_FALSE(address.empty()) << "the private session bus did not start\n" << contents(log);
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;

    testing::PageServer pages;
    Started kestrove({KESTROVE_PROGRAM}, environment, log);
    ASSERT_TRUE(eventually([&] { return fs::exists(root / "runtime/kestrove-browser-bridge"); }, 60s))
        << "the program never listened for its browser bridge\n"
        << contents(log);

    Started chromium({chromiumBinary(),
                      "--no-sandbox",
                      "--no-first-run",
                      "--no-default-browser-check",
                      "--password-store=basic",
                      "--disable-session-crashed-bubble",
                      "--window-position=0,0",
                      "--window-size=640,480",
                      "--user-data-dir=" + (root / "profile").string(),
                      std::string("--load-extension=") + KESTROVE_EXTENSION_DIR,
                      std::string("--disable-extensions-except=") + KESTROVE_EXTENSION_DIR,
                      pages.url("/one"),
                      pages.url("/two")},
                     environment,
                     log);

    std::string first;
    ASSERT_TRUE(eventually(
        [&] {
            std::stringstream found(session.x({"xdotool", "search", "--onlyvisible", "--class", "chromium"}));
            std::getline(found, first);
            return !first.empty();
        },
        60s))
        << "no Chromium window\n"
        << contents(log);

    std::int64_t mark = 0;
    std::vector<FocusRow> rows;
    auto allRows = [&] {
        rows = focusRows(archive);
        return describe(rows);
    };
    // Since the mark, a row for the page with active seconds; the person keeps moving meanwhile.
    // A program that ended meanwhile fails the wait at once, saying how it ended.
    bool ended = false;
    auto creditedWhere = [&](const std::function<bool(const std::string&)>& page) {
        const bool seen = eventually(
            [&] {
                if (!kestrove.running())
                    return ended = true;
                session.nudge();
                for (const auto& row : focusRows(archive)) {
                    if (row.id > mark && row.app == "Chromium" && page(row.url) && row.active > 0)
                        return true;
                }
                return false;
            },
            90s);
        return seen && !ended;
    };
    auto ending = [&] {
        return ended ? "the program " + kestrove.ending() + "\n" + contents(log) : std::string();
    };
    auto credited = [&](const std::string& url) {
        return creditedWhere([&](const std::string& page) { return page == url; });
    };
    auto newMark = [&] {
        for (const auto& row : focusRows(archive))
            mark = std::max(mark, row.id);
    };

    // Into the browser from the program's own window.
    session.x({"xdotool", "windowactivate", "--sync", first});
    session.key(first, "ctrl+1");
    ASSERT_TRUE(credited(pages.url("/one"))) << allRows() << (ended ? ending() : contents(log));

    // Tab switches by keyboard.
    newMark();
    session.key(first, "ctrl+2");
    EXPECT_TRUE(credited(pages.url("/two"))) << allRows() << ending();
    newMark();
    session.key(first, "ctrl+Tab");
    EXPECT_TRUE(credited(pages.url("/one"))) << allRows() << ending();

    // And by a click on the second tab in the strip.
    newMark();
    session.x({"xdotool", "mousemove", "--window", first, "300", "18", "click", "1"});
    EXPECT_TRUE(credited(pages.url("/two"))) << allRows() << ending();

    // A second window, with its new tab page in front, then back to the first.
    newMark();
    session.key(first, "ctrl+n");
    std::string second;
    ASSERT_TRUE(eventually(
        [&] {
            second = session.activeWindow();
            return !second.empty() && second != first;
        },
        60s));
    // The new tab page's address depends on the build: any page of the browser's own.
    EXPECT_TRUE(creditedWhere([](const std::string& page) { return page.rfind("chrome://new", 0) == 0; }))
        << allRows() << ending();
    newMark();
    session.x({"xdotool", "windowactivate", "--sync", first});
    EXPECT_TRUE(credited(pages.url("/two"))) << allRows() << ending();

    // A private window: time still counts for the browser, with no page.
    newMark();
    session.key(first, "ctrl+shift+n");
    std::string secret;
    ASSERT_TRUE(eventually(
        [&] {
            secret = session.activeWindow();
            return !secret.empty() && secret != first && secret != second;
        },
        60s));
    const std::int64_t privateFrom = mark;
    EXPECT_TRUE(credited("")) << allRows() << ending();
    // Some more polls while it stays in front.
    EXPECT_TRUE(eventually(
        [&] {
            session.nudge();
            for (const auto& row : focusRows(archive)) {
                if (row.id > privateFrom && row.app == "Chromium" && row.url.empty() && row.ticks >= 3)
                    return true;
            }
            return false;
        },
        90s))
        << allRows();
    newMark();
    for (const auto& row : focusRows(archive)) {
        if (row.id > privateFrom && row.id <= mark && row.app == "Chromium") {
            EXPECT_EQ(row.url, "") << "a page was recorded while the private window was in front\n"
                                   << allRows();
        }
    }

    // Leaving it: pages again.
    session.key(secret, "ctrl+shift+w");
    session.x({"xdotool", "windowactivate", "--sync", first});
    EXPECT_TRUE(credited(pages.url("/two"))) << allRows() << ending();

    // Minimised while the second window is in front, then restored: its page again.
    newMark();
    session.x({"xdotool", "windowminimize", "--sync", first});
    session.x({"xdotool", "windowactivate", "--sync", second});
    EXPECT_TRUE(creditedWhere([](const std::string& page) { return page.rfind("chrome://new", 0) == 0; }))
        << allRows() << ending();
    newMark();
    session.x({"xdotool", "windowactivate", "--sync", first});
    EXPECT_TRUE(credited(pages.url("/two"))) << allRows() << ending();

    // A popup a page opens: its own page is in front for as long as it is, and the current-tab hot key
    // offers it in the link picker.
    session.key(first, "ctrl+l");
    session.x({"xdotool", "type", "--delay", "20", pages.url("/opener")});
    session.x({"xdotool", "key", "--clearmodifiers", "Return"});
    EXPECT_TRUE(credited(pages.url("/opener"))) << allRows() << ending();
    newMark();
    session.x({"xdotool", "mousemove", "--window", first, "320", "300", "click", "1"});
    std::string popup;
    ASSERT_TRUE(eventually(
        [&] {
            popup = session.activeWindow();
            return !popup.empty() && popup != first && popup != second;
        },
        60s))
        << "no popup came in front\n"
        << contents(log);
    EXPECT_TRUE(credited(pages.url("/popup"))) << allRows() << ending();
    auto programWindows = [&] {
        std::stringstream found(session.x({"xdotool", "search", "--onlyvisible", "--class", "kestrove"}));
        std::size_t count = 0;
        for (std::string line; std::getline(found, line);)
            count += line.empty() ? 0 : 1;
        return count;
    };
    const std::size_t before = programWindows();
    session.x({"xdotool", "key", "--clearmodifiers", "ctrl+alt+space"});
    EXPECT_TRUE(eventually([&] { return programWindows() > before; }, 60s))
        << "the link picker did not open over the popup\n"
        << contents(log);
    session.x({"xdotool", "key", "--clearmodifiers", "Escape"});

    EXPECT_TRUE(kestrove.running()) << kestrove.ending() << "\n" << contents(log);
#endif
}

} // namespace
} // namespace kestrove
