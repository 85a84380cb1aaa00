#include "AccessibleTree.h"
#include "BrowserFixtures.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "TestPlatform.h"
#include "VirtualDisplay.h"
#include "WindowGrab.h"

#include "Sanitized.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <pwd.h>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kestrove::testing::Accessible;
using kestrove::testing::AccessibleTree;
using kestrove::testing::TempDir;
using kestrove::testing::TestPlatform;
using kestrove::testing::VirtualDisplay;

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Polls `done` until it holds or `milliseconds` pass; true when it held.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (done()) {
            return true;
        }
        QThread::msleep(50);
    }
    return done();
}

// Runs a short helper to its end; its standard output, or nothing when it failed.
std::optional<QString>
run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// How many colours a picture holds, counted up to `enough`: a painted window shows text and accents.
std::size_t colours(const QImage& picture, std::size_t enough) {
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height() && seen.size() < enough; y += 2) {
        for (int x = 0; x < picture.width() && seen.size() < enough; x += 2) {
            seen.insert(picture.pixel(x, y));
        }
    }
    return seen.size();
}

// Waits until the window shows a painted picture, as the user would see it, and keeps it beside the
// test's results under `name` to look at; whether it ever did.
bool paintedWindowKept(const std::string& display,
                       unsigned long window,
                       const QString& name,
                       int milliseconds) {
    QImage picture;
    const bool painted = waitUntil(
        [&] {
            picture = grabWindow(display, window);
            return colours(picture, 64) >= 64;
        },
        milliseconds);
    picture.save(QDir::current().filePath(name));
    return painted;
}

// Waits until the program shows every text of `wanted` and none of `unwanted`, read as a screen reader
// reads the window; what it showed last when it never did.
std::optional<QStringList>
waitToShow(AccessibleTree& tree, const QStringList& wanted, const QStringList& unwanted, int milliseconds) {
    QStringList names;
    const bool shown = waitUntil(
        [&] {
            names = tree.showingNames(QStringLiteral("Kestrove"));
            return std::all_of(wanted.begin(),
                               wanted.end(),
                               [&](const QString& text) { return names.contains(text); }) &&
                   std::none_of(unwanted.begin(), unwanted.end(), [&](const QString& text) {
                       return names.contains(text);
                   });
        },
        milliseconds);
    if (shown) {
        return std::nullopt;
    }
    return names;
}

// Clicks the sidebar's item for `workspace`, as the user does.
bool openWorkspace(AccessibleTree& tree, const QString& workspace, const QProcessEnvironment& environment) {
    for (const Accessible& item : tree.showing(QStringLiteral("Kestrove"))) {
        if (item.name == workspace) {
            const auto at = tree.centre(item);
            return at && run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"),
                              QString::number(at->x()),
                              QString::number(at->y()),
                              QStringLiteral("click"),
                              QStringLiteral("1")},
                             environment);
        }
    }
    return false;
}

// A session bus of the test's own, so the program never reaches the user's.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QProcessEnvironment& environment) {
        daemon_.setProcessEnvironment(environment);
        daemon_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) {
            return;
        }
        QDeadlineTimer deadline(10000);
        while (!daemon_.canReadLine() && !deadline.hasExpired()) {
            daemon_.waitForReadyRead(100);
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(2000);
        }
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

TEST(KestroveEndToEnd, StartsOverThePreviewRoutesAHandedOverLinkAndQuitsCleanly) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();
    for (const char* tool : {"xdotool", "dbus-daemon", "/usr/libexec/at-spi-bus-launcher"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }

    // A fresh user: home, data, settings, runtime and temporary folders of the test's own.
    TempDir root;
    for (const char* folder : {"home", "data/applications", "config", "runtime", "tmp", "bin"}) {
        std::filesystem::create_directories(root / folder);
    }
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);

    // The browser the link is routed to records what it was asked to open.
    const auto recorded = root / "opened.txt";
    const auto browser = root / "bin" / "google-chrome";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (root / "opened.tmp").string()
                           << "'\nmv '" << (root / "opened.tmp").string() << "' '" << recorded.string()
                           << "'\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    std::ofstream(root / "data/applications/google-chrome.desktop")
        << "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" << browser.string() << " %U\n";
    // It is the desktop's browser, so links fall back to it rather than to a browser of the machine's.
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=google-chrome.desktop\n"
           "x-scheme-handler/https=google-chrome.desktop\n";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    environment.insert(QStringLiteral("HOME"), text(root / "home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), text(root / "data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), text(root / "config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(root / "runtime"));
    environment.insert(QStringLiteral("TMPDIR"), text(root / "tmp"));
    environment.insert(QStringLiteral("PATH"),
                       text(root / "bin") + u':' + environment.value(QStringLiteral("PATH")));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // What the window shows is read as a screen reader reads it.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    PrivateSessionBus bus(environment);
    ASSERT_FALSE(bus.address().isEmpty()) << "the private session bus did not start";
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    QProcess kestrove;
    kestrove.setProcessEnvironment(environment);
    kestrove.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kestrove.start(QStringLiteral(KESTROVE_PROGRAM), {QStringLiteral("--preview-fixture")});
    ASSERT_TRUE(kestrove.waitForStarted(10000));
    struct Stop {
        QProcess& process;
        ~Stop() {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stop{kestrove};

    auto visibleWindows = [&] {
        const auto found = run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"),
                                QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"),
                                QStringLiteral("^Kestrove$")},
                               environment);
        return found ? found->split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };

    // Without a tray on this display the main window is the way in, and it comes up by itself.
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = visibleWindows().value(0);
            return !window.isEmpty();
        },
        30000))
        << "no main window";
    // Started from a terminal, it reads nothing from it: its input is detached.
    EXPECT_EQ(
        std::filesystem::read_symlink("/proc/" + std::to_string(kestrove.processId()) + "/fd/0").string(),
        "/dev/null");

    // The window as the user sees it, kept beside the test's results to look at.
    EXPECT_TRUE(
        paintedWindowKept(display.name(), window.toULong(), QStringLiteral("kestrove-end-to-end.png"), 20000))
        << "the main window shows nothing painted";

    // The preview's archive is on screen from the start: its visits in History, where it opens, its
    // report on the dashboard and its day in Attention.
    AccessibleTree tree(bus.address());
    ASSERT_TRUE(tree.connected()) << "the session's accessibility bus did not start";
    if (auto shown = waitToShow(tree,
                                {QStringLiteral("SwiftUI, chrome/Work"),
                                 QStringLiteral("Weekend itinerary, safari/Personal"),
                                 QStringLiteral("7 visits")},
                                {QStringLiteral("Nothing archived yet")},
                                60000)) {
        ADD_FAILURE() << "History shows: " << shown->join(QStringLiteral(" | ")).toStdString();
    }
    ASSERT_TRUE(openWorkspace(tree, QStringLiteral("Dashboard"), environment));
    if (auto shown = waitToShow(tree,
                                {QStringLiteral("github.com"), QStringLiteral("news.ycombinator.com")},
                                {QStringLiteral("No history archived yet")},
                                60000)) {
        ADD_FAILURE() << "the dashboard shows: " << shown->join(QStringLiteral(" | ")).toStdString();
    }
    ASSERT_TRUE(openWorkspace(tree, QStringLiteral("Attention"), environment));
    if (auto shown = waitToShow(tree,
                                {QStringLiteral("Real focused time, live"),
                                 QStringLiteral("No focus data for this day."),
                                 QStringLiteral("7 visits")},
                                {},
                                60000)) {
        ADD_FAILURE() << "Attention shows: " << shown->join(QStringLiteral(" | ")).toStdString();
    }

    // Closed with no tray to come back through, the window returns when the program is started again.
    ASSERT_TRUE(closeWindow(display.name(), window.toULong()));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows().isEmpty(); }, 30000)) << "the window stayed open";
    EXPECT_EQ(kestrove.state(), QProcess::Running) << "closing the window ended the program";
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(QStringLiteral(KESTROVE_PROGRAM), QStringList{});
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return !visibleWindows().isEmpty(); }, 30000))
        << "starting the program again did not bring its window back";
    window = visibleWindows().value(0);

    // A second start with a link hands it to the running one and ends at once.
    const QString link = QStringLiteral("https://example.org/end-to-end?q=1");
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTROVE_PROGRAM), {link});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(recorded); }, 20000))
        << "the browser was never started";
    QFile opened(text(recorded));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(opened.readAll()).split(u'\n').contains(link));

    // The application menu's quit item, by its key, in the main window.
    ASSERT_TRUE(run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window},
                    environment));
    ASSERT_TRUE(
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")}, environment));
    ASSERT_TRUE(kestrove.waitForFinished(15000)) << "Kestrove did not quit";
    EXPECT_EQ(kestrove.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrove.exitCode(), 0);
}

// An account no process runs as, other than root and nobody (which other tests run as): a thread
// limit then counts the test's own processes alone. The session bus needs the account to exist.
std::optional<uid_t> unusedUser() {
    std::set<uid_t> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        struct stat info {};
        if (std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) &&
            ::stat(entry.path().c_str(), &info) == 0)
            used.insert(info.st_uid);
    }
    std::optional<uid_t> found;
    ::setpwent();
    while (const passwd* account = ::getpwent()) {
        if (account->pw_uid != 0 && account->pw_uid != 65534 && !used.count(account->pw_uid)) {
            found = account->pw_uid;
            break;
        }
    }
    ::endpwent();
    return found;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void giveTo(const std::filesystem::path& folder, uid_t uid) {
    ::chown(folder.c_str(), uid, uid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        ::lchown(entry.path().c_str(), uid, uid);
}

// With few threads to start, the user's limit met by the program and its session bus together:
// the program paints its window, syncs the connected browser folder and builds its report on its
// background threads, and quits at SIGTERM, never waiting for a thread that could not be started.
TEST(KestroveEndToEnd, WithFewThreadsToStartItPaintsAndQuits) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a thread limit of its own needs a user of its own: run as root";
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();
    for (const char* tool : {"xdotool", "dbus-daemon", "setpriv", "prlimit", "sqlite3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    for (const int limit : {12, 14, 16}) {
        SCOPED_TRACE("thread limit " + std::to_string(limit));
        const auto user = unusedUser();
        ASSERT_TRUE(user) << "every account runs a process";
        const uid_t uid = *user;
        TempDir root;
        for (const char* folder : {"home", "data", "config", "runtime", "tmp"})
            std::filesystem::create_directories(root / folder);
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        // A user who has set up: an archive marked so, and a Chromium folder connected, holding one
        // visit an hour ago.
        {
            TestPlatform platform;
            platform.services.bookmarks =
                std::make_shared<kestrove::platform::LinuxBookmarks>(platform.fileSystem);
            const auto history = kestrove::testing::layout::chromiumUserData(root / "chromium", {"Default"});
            kestrove::testing::ChromiumHistory visits(history[0]);
            visits.addVisit(
                visits.addURL("https://few-threads.example/", "Few threads"),
                kestrove::testing::chromiumTime(std::chrono::time_point_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now() - std::chrono::hours(1))));
            visits.close();
            std::filesystem::create_directories(root / "data/Kestrove");
            kestrove::ArchiveStore(root / "data/Kestrove/kestrove.db").metaSet("onboarded", "1");
            platform.services.userDefaults = std::make_shared<kestrove::platform::FileUserDefaults>(
                root / "config/Kestrove/defaults.json");
            kestrove::BrowserGrantStore(platform.services)
                .save(kestrove::BrowserKind::chrome, root / "chromium");
        }
        // A bus of the user's own that starts nothing on request: every process the user runs
        // counts against the limit.
        std::ofstream(root / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (root / "runtime/bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        giveTo(root.path(), uid);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
        environment.insert(QStringLiteral("HOME"), text(root / "home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), text(root / "data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), text(root / "config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(root / "runtime"));
        environment.insert(QStringLiteral("TMPDIR"), text(root / "tmp"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kestrove.startup.info=true"));
        if (kestrove::testing::sanitized) {
            // The leak check stops the program's threads from a thread of its own, which the limit refuses.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + text(root / "runtime/bus"));
        const QStringList asUser{QStringLiteral("--reuid=%1").arg(uid),
                                 QStringLiteral("--regid=%1").arg(uid),
                                 QStringLiteral("--clear-groups"),
                                 QStringLiteral("prlimit"),
                                 QStringLiteral("--nproc=%1").arg(limit),
                                 QStringLiteral("--")};

        QProcess bus;
        bus.setProcessEnvironment(environment);
        bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus.start(QStringLiteral("setpriv"),
                  asUser + QStringList{QStringLiteral("dbus-daemon"),
                                       QStringLiteral("--nofork"),
                                       QStringLiteral("--config-file=") + text(root / "bus.conf")});
        ASSERT_TRUE(bus.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(root / "runtime/bus"); }, 10000))
            << "the session bus did not start";

        QProcess kestrove;
        kestrove.setProcessEnvironment(environment);
        const auto log = root / "kestrove.log";
        kestrove.setStandardOutputFile(text(log));
        kestrove.setStandardErrorFile(text(log));
        kestrove.start(QStringLiteral("setpriv"), asUser + QStringList{QStringLiteral(KESTROVE_PROGRAM)});
        ASSERT_TRUE(kestrove.waitForStarted(10000));
        struct Stop {
            QProcess& process;
            ~Stop() {
                if (process.state() != QProcess::NotRunning) {
                    process.kill();
                    process.waitForFinished(5000);
                }
            }
        } stopKestrove{kestrove}, stopBus{bus};

        QString window;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto found = run(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"),
                                        QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"),
                                        QStringLiteral("^Kestrove$")},
                                       environment);
                window = found ? found->split(u'\n', Qt::SkipEmptyParts).value(0) : QString();
                return !window.isEmpty();
            },
            30000))
            << "no main window\n"
            << text(log).toStdString() << ":\n"
            << readAll(log);
        const auto synced = [&] {
            const auto count = run(QStringLiteral("sqlite3"),
                                   {QStringLiteral("-readonly"),
                                    text(root / "data/Kestrove/kestrove.db"),
                                    QStringLiteral("SELECT count(*) FROM visits")},
                                   environment);
            return count && count->trimmed() == QStringLiteral("1");
        };
        EXPECT_TRUE(waitUntil(synced, 30000)) << "the visit was never synced:\n" << readAll(log);
        EXPECT_TRUE(waitUntil(
            [&] { return readAll(log).find("first report published") != std::string::npos; }, 30000))
            << "the report was never built:\n"
            << readAll(log);
        // Memory is handed back off the main thread once the report has settled: by then a thread
        // for it was asked for, and started or not.
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string said = readAll(log);
                return said.find("memory handed back") != std::string::npos ||
                       said.find("no thread to hand memory back") != std::string::npos;
            },
            30000))
            << "memory was never handed back:\n"
            << readAll(log);
        EXPECT_TRUE(paintedWindowKept(display.name(),
                                      window.toULong(),
                                      QStringLiteral("kestrove-few-threads-%1.png").arg(limit),
                                      30000))
            << "the main window shows nothing painted";

        // The give-up limit of a quit that waits for good.
        ::kill(static_cast<pid_t>(kestrove.processId()), SIGTERM);
        ASSERT_TRUE(kestrove.waitForFinished(10000)) << "Kestrove did not quit:\n" << readAll(log);
        EXPECT_EQ(kestrove.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kestrove.exitCode(), 0) << readAll(log);
    }
}

} // namespace
