// The desktops' own sources of the window in front and of idle time under real headless
// compositors: KWin through our KWin script, GNOME Shell through our Shell extension. Each test
// skips when its compositor is not installed.
#include "EventualExpectations.h"
#include "HeadlessSway.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Kestrove/Desktop/KDE/KWinActivation.h"
#include "Kestrove/Desktop/SessionBusIdle.h"
#include "KestroveCore/ArchiveStore.h"
#include "Platform/Clipboard.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/WaylandSession.h"
#include "UnixSocketClient.h"
#include "VirtualDisplay.h"

#include "Sanitized.h"
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <future>

#include <gtest/gtest.h>
#include <iostream>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kestrove;

namespace {

// The picker is named by its link, followed as every window of the program by its name.
QString pickerTitle(const QString& link) {
    return link + QStringLiteral(" \u2014 Kestrove");
}

QString copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::copy(from + "/" + name, to + "/" + name);
    }
    return to;
}

void write(const QString& file, const QByteArray& text) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

// One headless desktop session of its own: a private session bus, the compositor on it, and native
// Wayland windows. Everything it started ends with it.
struct HeadlessSession : ::testing::Test {
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcessEnvironment user; // the program's, once started
    QProcess* program = nullptr;
    std::list<QProcess> processes;
    QString bus;
    QString socket;

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QFile::setPermissions(home.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert("HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", home.path());
        environment.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        bus = startBus();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus("session-under-test");
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            it->terminate();
            if (!it->waitForFinished(10000)) {
                it->kill();
                it->waitForFinished();
            }
        }
    }

    QProcess& start(const QString& program,
                    const QStringList& arguments,
                    QProcessEnvironment with = {},
                    bool readOutput = false) {
        QProcess& process = processes.emplace_back();
        process.setProcessEnvironment(with.isEmpty() ? environment : with);
        // The compositors talk a lot about what this sandbox lacks; their chatter is kept beside them.
        if (!readOutput) {
            process.setStandardOutputFile(home.filePath("output.log"), QIODevice::Append);
        }
        process.setStandardErrorFile(home.filePath("output.log"), QIODevice::Append);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
        return process;
    }

    QString startBus() {
        QProcess& daemon = start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {}, true);
        EXPECT_EVENTUALLY(daemon.canReadLine());
        return QString::fromUtf8(daemon.readLine()).trimmed();
    }

    QDBusConnection connection() { return QDBusConnection::connectToBus(bus, "session-under-test"); }

    bool owned(const QString& name) {
        const auto reply = connection().interface()->isServiceRegistered(name);
        return reply.isValid() && reply.value();
    }

    // A native Wayland window of the given application id; its process id.
    qint64 openWindow(const QString& applicationID, const QStringList& options = {}) {
        QProcessEnvironment client = environment;
        client.insert("WAYLAND_DISPLAY", socket);
        client.insert("QT_QPA_PLATFORM", "wayland");
        return start(WAYLAND_TEST_WINDOW, QStringList{applicationID} + options, client).processId();
    }

    void closeWindow(qint64 pid) {
        for (QProcess& process : processes) {
            if (process.processId() == pid) {
                process.terminate();
                process.waitForFinished();
            }
        }
    }

    // KWin headless on its own socket, once its scripting object answers; false when not installed.
    // Fake input is allowed to any client, as a desktop entry granting it would.
    bool startKWin(int width = 1024, int height = 768) {
        const QString installed = QStandardPaths::findExecutable("kwin_wayland");
        if (installed.isEmpty()) {
            return false;
        }
        // The installed program carries a file capability that this sandbox may not grant; KWin loads
        // its own platform plugin only under its own name.
        const QString kwin = home.filePath("kwin_wayland");
        EXPECT_TRUE(QFile::copy(installed, kwin));
        socket = "kw-test";
        QProcessEnvironment withFakeInput = environment;
        withFakeInput.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
        start(kwin,
              {"--virtual",
               "--no-lockscreen",
               "--socket",
               socket,
               "--width",
               QString::number(width),
               "--height",
               QString::number(height)},
              withFakeInput);
        // KWin takes its name before its scripting object exists.
        EXPECT_EVENTUALLY(kwinScripting("isScriptLoaded", {QStringLiteral("none")}).type() ==
                          QDBusMessage::ReplyMessage)
            << log().toStdString();
        return true;
    }

    QDBusMessage kwinScripting(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method);
        call.setArguments(arguments);
        return connection().call(call);
    }

    // Runs a KWin script once; its print() lines land in the log.
    void runKWinScript(const QString& source) {
        static int runs = 0;
        const QString name = QStringLiteral("kestrove-test-%1").arg(++runs);
        const QString file = home.filePath(name + ".js");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(source.toUtf8());
        out.close();
        const QDBusMessage loaded = kwinScripting("loadScript", {file, name});
        ASSERT_EQ(loaded.type(), QDBusMessage::ReplyMessage) << loaded.errorMessage().toStdString();
        kwinScripting("start");
    }

    QString log() {
        QFile file(home.filePath("output.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The whole program as a user who has finished setting up runs it in this session: on the
    // compositor's socket, or on the X display when one is named.
    void startProgram(const QString& desktop, const QString& x11Display = {}) {
        QDir().mkpath(home.filePath("data/Kestrove"));
        QDir().mkpath(home.filePath("config"));
        {
            ArchiveStore store(home.filePath("data/Kestrove/kestrove.db").toStdString());
            store.metaSet("onboarded", "1");
        }
        user = environment;
        if (x11Display.isEmpty()) {
            user.insert("WAYLAND_DISPLAY", socket);
            user.insert("QT_QPA_PLATFORM", "wayland");
            user.insert("XDG_SESSION_TYPE", "wayland");
        } else {
            user.insert("DISPLAY", x11Display);
            user.insert("QT_QPA_PLATFORM", "xcb");
            user.insert("XDG_SESSION_TYPE", "x11");
        }
        user.insert("XDG_CURRENT_DESKTOP", desktop);
        user.insert("XDG_DATA_HOME", home.filePath("data"));
        user.insert("XDG_CONFIG_HOME", home.filePath("config"));
        user.insert("TZ", "UTC");
        program = &start(KESTROVE_PROGRAM, {}, user);
    }

    // Whether the program still runs, else how it ended: a wait for what it shows says why it failed.
    std::string programState() const {
        if (!program || program->state() != QProcess::NotRunning) {
            return "the program runs";
        }
        return program->exitStatus() == QProcess::CrashExit
                   ? "the program ended by signal " + std::to_string(program->exitCode())
                   : "the program ended with status " + std::to_string(program->exitCode());
    }

    // Runs the program's entry with the arguments, as the desktop's shortcut would; its exit status.
    int command(const QStringList& arguments) {
        QProcess entry;
        entry.setProcessEnvironment(user);
        // Should it start the program itself, what it says is kept with the rest.
        entry.setStandardOutputFile(home.filePath("output.log"), QIODevice::Append);
        entry.setStandardErrorFile(home.filePath("output.log"), QIODevice::Append);
        entry.start(KESTROVE_PROGRAM, arguments);
        return entry.waitForFinished(60000) ? entry.exitCode() : -1;
    }

    // The answer off the main thread, as the focus watcher asks, while the main thread runs.
    template <typename Work> auto offMainThread(Work work) {
        auto result = std::async(std::launch::async, work);
        kestrove::testing::eventually(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return result.get();
    }
};

using KWinSession = HeadlessSession;

QString raiseScript(qint64 pid) {
    return QStringLiteral("workspace.clientList().forEach(function (c) { if (c.pid == %1) "
                          "workspace.activeClient = c; });")
        .arg(pid);
}

TEST_F(KWinSession, TheScriptReportsEachActivatedWindow) {
    if (!startKWin()) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }

    KWinActivation activation(connection());
    ASSERT_TRUE(activation.start());
    auto frontPid = [&] {
        const auto front = activation.frontmost();
        return front ? front->processIdentifier : 0;
    };
    const qint64 first = openWindow("org.kestrove.First");
    ASSERT_EVENTUALLY_EQ(frontPid(), first);
    EXPECT_EQ(activation.frontmost()->bundleIdentifier, "org.kestrove.First");
    const qint64 second = openWindow("org.kestrove.Second");
    ASSERT_EVENTUALLY_EQ(frontPid(), second);
    EXPECT_EQ(activation.frontmost()->bundleIdentifier, "org.kestrove.Second");

    // Back to the first window, as the user's click would.
    runKWinScript(raiseScript(first));
    EXPECT_EVENTUALLY_EQ(frontPid(), first);
}

// The process's peak resident memory so far, in KiB.
long peakMemoryKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// 50 MB copied under KWin, beginning as a link, read through its data-control protocol: no text, and
// no more memory held than the limit.
TEST_F(KWinSession, AHugeCopyIsReadNoFurtherThanTheLimit) {
    if (!startKWin()) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    const QString wlCopy = QStandardPaths::findExecutable("wl-copy");
    if (wlCopy.isEmpty()) {
        GTEST_SKIP() << "wl-copy is not installed";
    }
    QProcessEnvironment client = environment;
    client.insert("WAYLAND_DISPLAY", socket);
    start("sh",
          {"-c",
           "{ printf https://example.org/; head -c 52428800 /dev/zero | tr '\\0' a; } | " + wlCopy +
               " --foreground"},
          client);
    auto session = std::make_shared<platform::WaylandSession>(home.filePath(socket).toStdString());
    ASSERT_TRUE(session->connected());
    ASSERT_TRUE(session->readsClipboard()) << "KWin offers no data-control";
    auto offered = [&] {
        QProcess types;
        types.setProcessEnvironment(client);
        types.start(QStandardPaths::findExecutable("wl-paste"), {"--list-types"});
        return types.waitForFinished(5000) && types.readAllStandardOutput().contains("text/plain");
    };
    ASSERT_EVENTUALLY(offered()) << log().toStdString();

    const long before = peakMemoryKiB();
    const auto text = offMainThread([&] { return session->clipboardText(std::chrono::seconds(3)); });
    EXPECT_FALSE(text.has_value()) << text->size() << " bytes read";
    const long grown = peakMemoryKiB() - before;
    // The limit and a read's buffer, with room to spare; reading a megabyte already passes it.
    EXPECT_LT(grown, kestrove::testing::sanitized ? 8 * 1024 : 1024) << "the read held " << grown << " KiB";
    std::cout << "reading 50 MB under KWin grew the peak memory by " << grown << " KiB\n";
}

// A window as KWin lists it.
struct KWinWindow {
    qint64 pid = 0;
    bool active = false;
    QRect frame;
    QString caption;
};

struct KWinProgramSession : HeadlessSession {
    // Every window KWin lists, from a script of the test's own.
    std::vector<KWinWindow> windows() {
        static int probes = 0;
        const QString tag = QStringLiteral("kestrove-probe-%1").arg(++probes);
        runKWinScript(QStringLiteral(R"(var front = workspace.activeClient;
workspace.clientList().forEach(function (c) {
    var g = c.frameGeometry;
    print("%1|" + c.pid + "|" + (c === front) + "|" + g.x + "|" + g.y + "|" + g.width + "|" + g.height + "|" + c.caption);
});
print("%1|end");)")
                          .arg(tag));
        std::vector<KWinWindow> found;
        kestrove::testing::eventually([&] { return log().contains(tag + "|end"); });
        for (const QString& line : log().split('\n')) {
            const int at = line.indexOf(tag + "|");
            if (at < 0) {
                continue;
            }
            const QStringList fields = line.mid(at + tag.size() + 1).split('|');
            if (fields.size() < 7) {
                continue;
            }
            found.push_back(
                {fields[0].toLongLong(),
                 fields[1] == "true",
                 QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt()),
                 fields.mid(6).join('|').trimmed()});
        }
        return found;
    }

    std::optional<KWinWindow> window(const std::function<bool(const KWinWindow&)>& which) {
        for (const KWinWindow& each : windows()) {
            if (which(each)) {
                return each;
            }
        }
        return std::nullopt;
    }

    // With no tray the program shows its window as it starts; a window that maps after another was
    // raised would take the focus from it.
    bool programShown() {
        return window([&](const KWinWindow& each) { return each.pid == program->processId(); }).has_value();
    }

    bool active(qint64 pid) {
        return window([&](const KWinWindow& w) { return w.pid == pid && w.active; }).has_value();
    }

    // The key the desktop's shortcut service holds for one of the program's actions.
    QList<int> shortcut(const QString& action) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel", "shortcut");
        call << QStringList{"kestrove", action, QString(), QString()};
        const QDBusMessage reply = connection().call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return qdbus_cast<QList<int>>(reply.arguments().constFirst());
    }

    // Presses keys ("keys:29,56,24", Linux key codes) or moves the pointer ("pointer:300,200") through
    // KWin's fake input.
    bool input(const QString& step) {
        QProcessEnvironment client = environment;
        client.insert("WAYLAND_DISPLAY", socket);
        QProcess input;
        input.setProcessEnvironment(client);
        input.start(KWIN_FAKE_INPUT, {step});
        return input.waitForFinished(30000) && input.exitCode() == 0;
    }
};

// The whole program under KWin: its two hot keys are bound in the desktop's shortcut service with
// their default keys, and a link copied in one program is offered in the picker while a third has
// the focus, by the clipboard command and by Ctrl+Alt+O pressed on the keyboard. The picker opens
// under the pointer: centred on it, its top edge 12 below it, also for a link too long for a whole
// window title.
TEST_F(KWinProgramSession, TheHotKeysAreBoundAndTheCopiedLinkIsOfferedWithAnotherWindowInFront) {
    if (!startKWin(1280, 800)) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    const QString wlCopy = QStandardPaths::findExecutable("wl-copy");
    if (wlCopy.isEmpty()) {
        GTEST_SKIP() << "wl-copy is not installed";
    }
    qDBusRegisterMetaType<QList<int>>();
    startProgram("KDE");
    ASSERT_EVENTUALLY(programShown()) << programState() << "\n" << log().toStdString();
    constexpr int controlAlt = 0x04000000 | 0x08000000; // Qt's modifier bits
    EXPECT_EVENTUALLY(shortcut("open-clipboard-link") == QList<int>{controlAlt | 'O'}) << log().toStdString();
    EXPECT_EVENTUALLY(shortcut("move-current-tab") == QList<int>{controlAlt | ' '});

    // Copied while another program has the focus, as in a browser's address bar.
    const qint64 third = openWindow("org.kestrove.Third");
    auto thirdInFront = [&] {
        runKWinScript(raiseScript(third));
        return active(third);
    };
    QProcessEnvironment client = environment;
    client.insert("WAYLAND_DISPLAY", socket);
    auto copy = [&](const QString& text) { start(wlCopy, {"--foreground", text}, client); };
    // wl-copy offers its text a moment after it starts: the key is pressed once the clipboard has it.
    auto clipboardHolds = [&](const QString& text) {
        QProcess paste;
        paste.setProcessEnvironment(client);
        paste.start(QStandardPaths::findExecutable("wl-paste"), {"--no-newline"});
        return paste.waitForFinished(5000) && QString::fromUtf8(paste.readAllStandardOutput()) == text;
    };
    auto pickerFor = [&](const QString& link) {
        return window([&](const KWinWindow& w) { return w.caption == pickerTitle(link); });
    };

    ASSERT_EVENTUALLY(thirdInFront());
    const QString link = "https://example.org/copied?from=kwin";
    copy(link);
    ASSERT_EVENTUALLY(clipboardHolds(link));
    ASSERT_TRUE(input("pointer:300,200"));
    ASSERT_EQ(command({"--open-clipboard-link"}), 0);
    ASSERT_EVENTUALLY(pickerFor(link).has_value())
        << "no picker for the copied link; " << programState() << "\n"
        << log().toStdString();
    EXPECT_EVENTUALLY_EQ(pickerFor(link).value_or(KWinWindow{}).frame.topLeft(),
                         QPoint(300 - 400 / 2, 200 + 12));

    // A link too long for a whole window title is placed all the same: KWin sees the title cut. The
    // picker closes when another window takes the focus.
    ASSERT_EVENTUALLY(thirdInFront() && !pickerFor(link));
    const QString longLink = "https://example.org/copied?from=kwin&long=" + QString(1450, 'a');
    copy(longLink);
    ASSERT_EVENTUALLY(clipboardHolds(longLink));
    ASSERT_TRUE(input("pointer:600,300"));
    ASSERT_EQ(command({"--open-clipboard-link"}), 0);
    auto longPicker = [&] {
        return window([&](const KWinWindow& w) {
            return w.pid == program->processId() && w.caption.startsWith(longLink.left(100));
        });
    };
    ASSERT_EVENTUALLY(longPicker().has_value()) << "no picker for the long link\n" << log().toStdString();
    EXPECT_EVENTUALLY_EQ(longPicker().value_or(KWinWindow{}).frame.topLeft(),
                         QPoint(600 - 400 / 2, 300 + 12));

    // The picker closes when another window takes the focus; the key offers the next copied link.
    ASSERT_EVENTUALLY(thirdInFront() && !longPicker());
    const QString next = "https://example.org/copied?from=kwin&then=key";
    copy(next);
    ASSERT_EVENTUALLY(clipboardHolds(next));
    constexpr const char* controlAltO = "29,56,24"; // KEY_LEFTCTRL, KEY_LEFTALT, KEY_O
    ASSERT_TRUE(input(QStringLiteral("keys:") + controlAltO));
    EXPECT_EVENTUALLY(pickerFor(next).has_value()) << "Ctrl+Alt+O offered no picker\n" << log().toStdString();
}

// A browser's host on the program's bridge, as the extension's native host connects: it names
// Chromium and answers every question about the tab in front with one page.
class BridgedChromium {
public:
    BridgedChromium(int fd, std::string page) : fd_(fd), page_(std::move(page)) {
        using namespace platform::bridge;
        const nlohmann::json hello = {{"hello",
                                       {{"origin", extensionOrigin},
                                        {"pid", ::getpid()},
                                        {"executable", "/usr/lib/chromium/chromium"}}}};
        writeFrame(fd_, hello.dump(), toBrowserLimit);
        thread_ = std::thread([this] {
            for (;;) {
                const auto frame = readFrame(fd_, toBrowserLimit);
                if (frame.status != ReadStatus::message) {
                    return;
                }
                const auto request = nlohmann::json::parse(frame.payload, nullptr, false);
                if (request.is_object() && request.value("op", "") == "front") {
                    const nlohmann::json reply = {
                        {"id", request["id"]},
                        {"result", {{"mode", "normal"}, {"url", page_}, {"title", "Page"}}}};
                    writeFrame(fd_, reply.dump(), fromBrowserLimit);
                }
            }
        });
    }
    ~BridgedChromium() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_;
    std::string page_;
    std::thread thread_;
};

// Ctrl+Alt+Space pressed on the keyboard while a bridged browser's window is in front offers the
// page of its tab in the picker.
TEST_F(KWinProgramSession, TheCurrentTabKeyOffersThePageOfTheBrowserInFront) {
    if (!startKWin(1280, 800)) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    qDBusRegisterMetaType<QList<int>>();
    startProgram("KDE");
    ASSERT_EVENTUALLY(programShown()) << programState() << "\n" << log().toStdString();
    constexpr int controlAlt = 0x04000000 | 0x08000000; // Qt's modifier bits
    ASSERT_EVENTUALLY(shortcut("move-current-tab") == QList<int>{controlAlt | ' '}) << log().toStdString();

    const std::string page = "https://example.org/in-front?from=kwin";
    int fd = -1;
    ASSERT_EVENTUALLY(
        (fd = kestrove::testing::connectTo(home.filePath("kestrove-browser-bridge").toStdString())) >= 0);
    BridgedChromium browser(fd, page);
    // Chromium's window, as the desktop names it.
    const qint64 chromium = openWindow("chromium");
    ASSERT_EVENTUALLY([&] {
        runKWinScript(raiseScript(chromium));
        return active(chromium);
    }());
    auto picker = [&] {
        return window(
            [&](const KWinWindow& w) { return w.caption == pickerTitle(QString::fromStdString(page)); });
    };
    constexpr const char* controlAltSpace = "29,56,57"; // KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE
    ASSERT_TRUE(input(QStringLiteral("keys:") + controlAltSpace));
    EXPECT_EVENTUALLY(picker().has_value()) << "Ctrl+Alt+Space offered no picker\n" << log().toStdString();
}

// The desktop's tray as Plasma's panel is to a program: the watcher that items register with, a
// host being present, and the click that calls the item's Activate.
class TrayWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface>)");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == "org.freedesktop.DBus.Introspectable") {
            return false; // answered from introspect()
        }
        std::unique_lock guard(lock);
        const QVariantMap properties{{"RegisteredStatusNotifierItems", items},
                                     {"IsStatusNotifierHostRegistered", true},
                                     {"ProtocolVersion", 0}};
        QVariantList answer;
        if (message.member() == "RegisterStatusNotifierItem") {
            items.append(message.arguments().value(0).toString());
        } else if (message.member() == "Get") {
            answer = {
                QVariant::fromValue(QDBusVariant(properties.value(message.arguments().value(1).toString())))};
        } else if (message.member() == "GetAll") {
            answer = {properties};
        }
        guard.unlock();
        connection.send(message.createReply(answer));
        return true;
    }
    QStringList registered() {
        std::lock_guard guard(lock);
        return items;
    }

private:
    std::mutex lock;
    QStringList items;
};

// The program's tray item as a host reaches it: the clicks on it and the menu it exports.
struct TrayItem {
    struct MenuItem {
        int id = 0;
        QString label;
        int toggleState = -1; // none for an item that cannot be checked
        bool enabled = true;
    };

    TrayItem(QDBusConnection bus, QString registered) : bus(std::move(bus)) {
        // The item's owner names itself in what it registered, with its object's path when not the usual.
        service = registered;
        if (const int slash = registered.indexOf('/'); slash > 0) {
            path = registered.mid(slash);
            service = registered.left(slash);
        }
    }

    QDBusMessage click(const char* method, int x, int y) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, "org.kde.StatusNotifierItem", method);
        call << x << y;
        return bus.call(call);
    }

    QString menuPath() {
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QVariant menu = qvariant_cast<QDBusVariant>(bus.call(get).arguments().value(0)).variant();
        return qvariant_cast<QDBusObjectPath>(menu).path();
    }

    // The whole menu as the host reads it before showing it; empty when it could not be read.
    std::vector<MenuItem> layout() {
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, menuPath(), "com.canonical.dbusmenu", "GetLayout");
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.call(get);
        std::vector<MenuItem> items;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            return items;
        }
        read(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), items);
        return items;
    }

    std::optional<MenuItem> item(const QString& label) {
        for (const MenuItem& each : layout()) {
            if (each.label == label) {
                return each;
            }
        }
        return std::nullopt;
    }

    // A click on the menu's item of that id, as the host sends it.
    QDBusMessage choose(int id) {
        QDBusMessage event =
            QDBusMessage::createMethodCall(service, menuPath(), "com.canonical.dbusmenu", "Event");
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
        return bus.call(event);
    }

    QDBusConnection bus;
    QString service;
    QString path = QStringLiteral("/StatusNotifierItem");

private:
    static void read(const QDBusArgument& node, std::vector<MenuItem>& items) {
        int id = 0;
        QVariantMap properties;
        node.beginStructure();
        node >> id >> properties;
        if (id != 0) {
            items.push_back({id,
                             properties.value("label").toString(),
                             properties.value("toggle-state", -1).toInt(),
                             properties.value("enabled", true).toBool()});
        }
        node.beginArray();
        while (!node.atEnd()) {
            QDBusVariant child;
            node >> child;
            read(qvariant_cast<QDBusArgument>(child.variant()), items);
        }
        node.endArray();
        node.endStructure();
    }
};

using TraySession = HeadlessSession;

// A host reads the tray's menu once and sends a click by the ids it read, however much later: the
// items keep their ids while the model changes under them, so a click on an item read before a
// change still does what the item says.
TEST_F(TraySession, AClickByAnIdReadBeforeAModelChangeDoesWhatTheItemSays) {
    kestrove::testing::VirtualDisplay display;
    if (!display.installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_TRUE(display.ok()) << display.reason();
    TrayWatcher watcher;
    ASSERT_TRUE(connection().registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(connection().registerService("org.kde.StatusNotifierWatcher"));
    startProgram("X-Generic", QString::fromStdString(display.name()));
    ASSERT_EVENTUALLY(!watcher.registered().isEmpty()) << programState() << "\n" << log().toStdString();
    TrayItem tray(connection(), watcher.registered().constFirst());
    const QString launchAtLogin = QStringLiteral("Launch at Login");
    ASSERT_EVENTUALLY(tray.item(launchAtLogin).has_value()) << programState() << "\n" << log().toStdString();
    const std::vector<TrayItem::MenuItem> read = tray.layout();
    const TrayItem::MenuItem login = *tray.item(launchAtLogin);
    ASSERT_EQ(login.toggleState, 0);
    const QString autostart = home.filePath("config/autostart/kestrove.desktop");
    auto checked = [&] { return tray.item(launchAtLogin).value_or(TrayItem::MenuItem{}).toggleState; };

    // The click changes the model; the menu follows it once the setting is written.
    ASSERT_EQ(tray.choose(login.id).type(), QDBusMessage::ReplyMessage);
    ASSERT_EVENTUALLY(QFile::exists(autostart)) << log().toStdString();
    ASSERT_EVENTUALLY_EQ(checked(), 1);

    // The same id, read before the change, turns it off again.
    ASSERT_EQ(tray.choose(login.id).type(), QDBusMessage::ReplyMessage);
    EXPECT_EVENTUALLY(!QFile::exists(autostart) && checked() == 0)
        << "the click by the id read before the change did nothing";
    std::vector<int> before, after;
    for (const auto& item : read) {
        before.push_back(item.id);
    }
    for (const auto& item : tray.layout()) {
        after.push_back(item.id);
    }
    EXPECT_EQ(after, before);
}

// swaybar asks the program's item to show its menu with either click and draws none itself: the menu
// opens as a menu floating over the windows, never as a window tiled beside them and taking room from
// them.
TEST(SwayTray, EitherClickOpensTheMenuFloatingOverTheWindows) {
    kestrove::testing::HeadlessSway sway;
    if (!sway.installed()) {
        GTEST_SKIP() << sway.reason();
    }
    ASSERT_TRUE(sway.ok()) << sway.reason();
    for (const char* tool : {"foot", "dbus-daemon"}) {
        if (sway.run({"which", tool}).output.empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const QDir folder(QString::fromStdString(sway.folder().string()));
    const QString log = folder.filePath("session.log");
    auto said = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    // The session's bus, which the test joins as the bar's tray; the session user may connect to it.
    const QString bus = QStringLiteral("unix:path=") + folder.filePath("bus");
    write(folder.filePath("bus.conf"),
          QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
              .arg(bus)
              .toUtf8());
    QProcess daemon;
    daemon.setStandardErrorFile(log, QIODevice::Append);
    daemon.start("dbus-daemon",
                 {"--nofork", "--print-address=1", "--config-file=" + folder.filePath("bus.conf")});
    ASSERT_TRUE(daemon.waitForStarted());
    const auto stopDaemon = qScopeGuard([&] {
        QDBusConnection::disconnectFromBus("sway-session");
        daemon.terminate();
        daemon.waitForFinished();
    });
    // Told once it listens.
    ASSERT_EVENTUALLY(daemon.canReadLine()) << said();
    QFile::setPermissions(folder.filePath("bus"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                              QFileDevice::WriteOther);
    QDBusConnection host = QDBusConnection::connectToBus(bus, "sway-session");
    ASSERT_TRUE(host.isConnected()) << host.lastError().message().toStdString();
    TrayWatcher watcher;
    ASSERT_TRUE(host.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));

    // A user's window already fills the output.
    ASSERT_TRUE(sway.start({"foot", "sleep", "600"}));
    ASSERT_EVENTUALLY(sway.focused("foot").value_or(false));
    QDir().mkpath(folder.filePath("data/Kestrove"));
    QDir().mkpath(folder.filePath("config.d"));
    {
        ArchiveStore store(folder.filePath("data/Kestrove/kestrove.db").toStdString());
        store.metaSet("onboarded", "1");
    }
    sway.giveToUser(sway.folder());
    ASSERT_TRUE(sway.start({KESTROVE_PROGRAM},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus.toStdString(),
                            "XDG_DATA_HOME=" + folder.filePath("data").toStdString(),
                            "XDG_CONFIG_HOME=" + folder.filePath("config.d").toStdString(),
                            "QT_QPA_PLATFORM=wayland",
                            "TZ=UTC"},
                           log.toStdString()));
    ASSERT_EVENTUALLY(!watcher.registered().isEmpty()) << said();
    TrayItem tray(host, watcher.registered().constFirst());
    const auto output = sway.outputSize();
    ASSERT_TRUE(output);
    auto programWindows = [&] {
        std::vector<kestrove::testing::HeadlessSway::Window> found;
        for (const auto& window : sway.windows()) {
            if (window.appId != "foot") {
                found.push_back(window);
            }
        }
        return found;
    };
    auto describe = [&] {
        std::string text;
        for (const auto& window : sway.windows()) {
            text += window.appId + " \"" + window.title + "\" " + (window.floating ? "floating" : "tiled") +
                    " at " + std::to_string(window.x) + "," + std::to_string(window.y) + " " +
                    std::to_string(window.width) + "x" + std::to_string(window.height) + "\n";
        }
        return text;
    };

    for (const char* click : {"ContextMenu", "Activate"}) {
        SCOPED_TRACE(click);
        const QDBusMessage reply = tray.click(click, 1200, 10);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EVENTUALLY(!programWindows().empty()) << "the click showed nothing\n" << said();
        for (const auto& shown : programWindows()) {
            EXPECT_TRUE(shown.floating) << describe();
            EXPECT_LT(shown.width, output->first / 2) << describe();
        }
        for (const auto& window : sway.windows()) {
            if (window.appId == "foot") {
                EXPECT_EQ(window.width, output->first) << "the menu took room from the window\n"
                                                       << describe();
            }
        }
        // Closed as a menu is when the user turns to another window.
        ASSERT_TRUE(sway.focus("foot"));
        ASSERT_EVENTUALLY(programWindows().empty()) << describe();
    }
}

// A left click on the program's tray item in Plasma's panel shows the tray's menu, as a click on the
// item does everywhere; it opens no window of its own.
TEST_F(KWinProgramSession, AClickOnTheTrayItemShowsItsMenu) {
    if (!startKWin(1280, 800)) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    TrayWatcher watcher;
    ASSERT_TRUE(connection().registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(connection().registerService("org.kde.StatusNotifierWatcher"));
    startProgram("KDE");
    const qint64 program = processes.back().processId();
    ASSERT_EVENTUALLY(!watcher.registered().isEmpty()) << log().toStdString();
    auto programWindows = [&] {
        std::vector<KWinWindow> found;
        for (const KWinWindow& each : windows()) {
            if (each.pid == program) {
                found.push_back(each);
            }
        }
        return found;
    };
    ASSERT_TRUE(programWindows().empty()) << "the program opened a window at start with a tray present";

    // The panel passes where it was clicked; the item's owner names itself in what it registered.
    QString item = watcher.registered().constFirst();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const int slash = item.indexOf('/'); slash > 0) {
        path = item.mid(slash);
        item = item.left(slash);
    }
    // Clicked in a panel along the screen's bottom edge, where the pointer is.
    const QPoint click(640, 790);
    ASSERT_TRUE(input(QStringLiteral("pointer:%1,%2").arg(click.x()).arg(click.y())));
    QDBusMessage activate =
        QDBusMessage::createMethodCall(item, path, "org.kde.StatusNotifierItem", "Activate");
    activate << click.x() << click.y();
    const QDBusMessage reply = connection().call(activate);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_EVENTUALLY(!programWindows().empty()) << "the click showed nothing\n" << log().toStdString();
    // The main window is never smaller than 920 by 620; the menu is a few lines of text.
    for (const KWinWindow& shown : programWindows()) {
        EXPECT_LT(shown.frame.width(), 920) << "the click opened the main window";
    }
    // The menu opens at the click, upwards since it would not fit below it.
    std::optional<QRect> menu;
    EXPECT_TRUE(kestrove::testing::eventually([&] {
        const auto shown = programWindows();
        menu = shown.empty() ? std::nullopt : std::optional<QRect>(shown.front().frame);
        return menu && menu->topLeft() == QPoint(click.x(), click.y() - menu->height());
    })) << "the menu is not at the click but at "
        << (menu ? std::to_string(menu->x()) + "," + std::to_string(menu->y()) + " " +
                       std::to_string(menu->width()) + "x" + std::to_string(menu->height())
                 : std::string("no place: it closed"));
}

// A test-only Shell extension that stands in for the user: it hides the overview the Shell opens at
// start and activates the window of a process, since the headless Shell focuses no new window itself.
// It says which window has the focus, and logs each change of it for a failure to show. It holds up
// our extension's answer after a clipboard answer, as a loaded Shell would.
const char* driverMetadata = R"({"uuid": "kestrove-test-driver@plumhallow.com", "name": "Test driver",
  "description": "Focuses windows for tests.", "shell-version": ["43", "44", "45", "46", "47", "48"]})";
const char* driverBody = R"JS(
const DRIVER = `<node><interface name="com.plumhallow.Kestrove.TestDriver">
  <method name="Activate"><arg type="u" name="pid" direction="in"/><arg type="b" direction="out"/></method>
  <method name="Copy"><arg type="s" name="text" direction="in"/></method>
  <method name="MovePointer"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
  <method name="Windows"><arg type="a(uiiiis)" direction="out"/></method>
  <method name="Focused"><arg type="u" direction="out"/></method>
  <method name="ClipboardTypes"><arg type="as" direction="out"/></method>
  <method name="AddKeyboard"/>
  <method name="HoldAfterClipboardAnswer"><arg type="u" name="ms" direction="in"/></method>
</interface></node>`;
function logFocus() {
    return global.display.connect('notify::focus-window', () => {
        const window = global.display.focus_window;
        log(`focus: ${window ? `${window.get_pid()} "${window.get_title()}"` : 'none'}`);
    });
}
function driver(Main, St, Clutter, GLib, Gio) {
    let pointer = null;
    let keyboard = null;
    return {
        Copy(text) {
            St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
        },
        MovePointer(x, y) {
            if (!pointer) {
                pointer = Clutter.get_default_backend().get_default_seat().create_virtual_device(
                    Clutter.InputDeviceType.POINTER_DEVICE);
            }
            pointer.notify_absolute_motion(GLib.get_monotonic_time(), x, y);
        },
        Windows() {
            return global.get_window_actors().map(a => a.meta_window).map(w => {
                const r = w.get_frame_rect();
                return [w.get_pid(), r.x, r.y, r.width, r.height, w.get_title() || ''];
            });
        },
        Focused() {
            const window = global.display.focus_window;
            return window ? window.get_pid() : 0;
        },
        // A seat without a keyboard gives no window the keyboard focus, which taking the clipboard needs.
        AddKeyboard() {
            if (!keyboard) {
                keyboard = Clutter.get_default_backend().get_default_seat().create_virtual_device(
                    Clutter.InputDeviceType.KEYBOARD_DEVICE);
            }
        },
        ClipboardTypes() {
            return St.Clipboard.get_default().get_mimetypes(St.ClipboardType.CLIPBOARD);
        },
        HoldAfterClipboardAnswer(ms) {
            // Every answer of our extension starts by asking the bus who called: once the clipboard
            // has been answered, the next answer is held up, while Mutter goes on showing windows.
            const invocation = Gio.DBusMethodInvocation.prototype;
            const bus = Gio.DBusConnection.prototype;
            const answer = invocation.return_value;
            const ask = bus.call;
            invocation.return_value = function (value) {
                answer.call(this, value);
                if (this.get_method_name() !== 'ClipboardText') {
                    return;
                }
                invocation.return_value = answer;
                bus.call = function (...parameters) {
                    const done = parameters[9];
                    if (parameters[3] !== 'GetConnectionCredentials' || typeof done !== 'function') {
                        return ask.apply(this, parameters);
                    }
                    bus.call = ask;
                    log(`holding the next answer up for ${ms} ms`);
                    parameters[9] = (...result) => GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
                        done(...result);
                        return GLib.SOURCE_REMOVE;
                    });
                    return ask.apply(this, parameters);
                };
            };
        },
        Activate(pid) {
            Main.overview.hide();
            const window = global.get_window_actors().map(a => a.meta_window).find(w => w.get_pid() === pid);
            if (window) {
                window.activate(global.get_current_time());
            }
            return Boolean(window);
        },
    };
}
)JS";
const char* driverModern = R"JS(
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import St from 'gi://St';
import Clutter from 'gi://Clutter';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
export default class extends Extension {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(DRIVER, driver(Main, St, Clutter, GLib, Gio));
        this._object.export(Gio.DBus.session, '/com/plumhallow/Kestrove/TestDriver');
        this._focus = logFocus();
    }
    disable() {
        global.display.disconnect(this._focus);
        this._object.unexport();
    }
}
)JS";
const char* driverLegacy = R"JS(
const {Gio, GLib, St, Clutter} = imports.gi;
function init() {
    let object = null;
    let focus = 0;
    return {
        enable() {
            object = Gio.DBusExportedObject.wrapJSObject(DRIVER, driver(imports.ui.main, St, Clutter, GLib, Gio));
            object.export(Gio.DBus.session, '/com/plumhallow/Kestrove/TestDriver');
            focus = logFocus();
        },
        disable() {
            global.display.disconnect(focus);
            object.unexport();
        },
    };
}
)JS";

struct GnomeShellSession : HeadlessSession {
    QProcess* shellProcess = nullptr;

    // Kestrove's desktop entry names a launcher beside which this test's own file is the program: the
    // extension answers the test as it answers the installed program.
    void standInForTheProgram() {
        QDir().mkpath(home.filePath("bin"));
        QDir().mkpath(home.filePath("data/applications"));
        const QString launcher = home.filePath("bin/kestrove");
        write(launcher, "#!/bin/sh\n");
        QFile::setPermissions(launcher,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(
            QFile::link(QFileInfo("/proc/self/exe").symLinkTarget(), home.filePath("bin/kestrove-app")));
        write(home.filePath("data/applications/kestrove.desktop"),
              ("[Desktop Entry]\nType=Application\nName=Kestrove\nExec=" + launcher + " %u\n").toUtf8());
    }

    // The Shell's peak resident memory so far, in KiB.
    long shellPeakKiB() {
        QFile status(QStringLiteral("/proc/%1/status").arg(shellProcess->processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').value(0).toLong();
            }
        }
        return -1;
    }

    // GNOME Shell headless with our extension and the test's driver installed, once it owns its name;
    // false when it is not installed.
    bool startShell() {
        const QString shell = QStandardPaths::findExecutable("gnome-shell");
        if (shell.isEmpty()) {
            return false;
        }
        QProcess version;
        version.start(shell, {"--version"});
        version.waitForFinished();
        const int major =
            QString::fromUtf8(version.readAllStandardOutput()).section(' ', 2).section('.', 0, 0).toInt();
        // The Shell's data folder is the program's, as in the user's session: the extension finds the
        // program's desktop entry there.
        const QString extensions = home.filePath("data/gnome-shell/extensions/");
        copyFolder(QStringLiteral(GNOME_FOCUS_EXTENSION) + (major >= 45 ? "/gnome-45" : "/gnome-43"),
                   extensions + "kestrove-focus@plumhallow.com");
        const QString driverFolder = extensions + "kestrove-test-driver@plumhallow.com";
        QDir().mkpath(driverFolder);
        write(driverFolder + "/metadata.json", driverMetadata);
        write(driverFolder + "/extension.js",
              QByteArray(driverBody) + (major >= 45 ? driverModern : driverLegacy));
        // The Shell wants a system bus; a private one without login manager is enough for it.
        QProcessEnvironment withSystemBus = environment;
        withSystemBus.insert("DBUS_SYSTEM_BUS_ADDRESS", startBus());
        withSystemBus.insert("XDG_DATA_HOME", home.filePath("data"));
        socket = "gs-test";
        shellProcess = &start(shell,
                              {"--headless",
                               "--wayland",
                               "--no-x11",
                               "--virtual-monitor",
                               "1024x768",
                               "--wayland-display",
                               socket},
                              withSystemBus);
        EXPECT_EVENTUALLY(owned("org.gnome.Shell")) << log().toStdString();
        return true;
    }

    // Enabled as `gnome-extensions enable` does. A change made while the Shell is still starting, or
    // before the previous one has been stored, can be lost: asked again until the Shell runs it.
    bool enable(const char* uuid) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "EnableExtension");
        call << QString::fromLatin1(uuid);
        connection().call(call);
        QDBusMessage info = QDBusMessage::createMethodCall(
            "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo");
        info << QString::fromLatin1(uuid);
        const auto reply = connection().call(info).arguments().value(0);
        constexpr int enabled = 1;
        return qdbus_cast<QVariantMap>(reply).value("state").toInt() == enabled;
    }

    QDBusMessage drive(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.gnome.Shell",
                                                           "/com/plumhallow/Kestrove/TestDriver",
                                                           "com.plumhallow.Kestrove.TestDriver",
                                                           method);
        call.setArguments(arguments);
        return connection().call(call);
    }

    bool activate(qint64 pid) { return drive("Activate", {uint(pid)}).arguments().value(0).toBool(); }

    // Activated and in front. Mutter activates a window it has not mapped yet once it maps, which
    // under load can be after whatever the test does next.
    bool inFront(qint64 pid) {
        return activate(pid) && drive("Focused").arguments().value(0).toUInt() == pid;
    }

    struct ShownWindow {
        qint64 pid = 0;
        QRect frame;
        QString title;
    };

    // Every window the Shell shows, as its driver lists them.
    std::vector<ShownWindow> windows() {
        const QDBusArgument listed = drive("Windows").arguments().value(0).value<QDBusArgument>();
        std::vector<ShownWindow> found;
        listed.beginArray();
        while (!listed.atEnd()) {
            uint pid = 0;
            int x = 0, y = 0, width = 0, height = 0;
            QString title;
            listed.beginStructure();
            listed >> pid >> x >> y >> width >> height >> title;
            listed.endStructure();
            found.push_back({pid, QRect(x, y, width, height), title});
        }
        listed.endArray();
        return found;
    }

    std::optional<QRect> windowTitled(const QString& title) {
        for (const ShownWindow& each : windows()) {
            if (each.title == title) {
                return each.frame;
            }
        }
        return std::nullopt;
    }

    // Every window the Shell shows, a line each, for a failure to tell.
    std::string shownWindows() {
        std::string text;
        for (const ShownWindow& each : windows()) {
            text += std::to_string(each.pid) + " \"" + each.title.toStdString() + "\" at " +
                    std::to_string(each.frame.x()) + "," + std::to_string(each.frame.y()) + " " +
                    std::to_string(each.frame.width()) + "x" + std::to_string(each.frame.height()) + "\n";
        }
        return text.empty() ? "no window\n" : text;
    }

    bool programShown() {
        const auto shown = windows();
        return std::any_of(shown.begin(), shown.end(), [&](const ShownWindow& each) {
            return each.pid == program->processId();
        });
    }
};

TEST_F(GnomeShellSession, TheExtensionNamesTheFocusedWindowAndMutterTellsIdleTime) {
    if (!startShell()) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    ASSERT_EVENTUALLY(enable("kestrove-test-driver@plumhallow.com"));
    GnomeFocus focus(connection());
    EXPECT_FALSE(offMainThread([&] { return focus.extensionAnswers(); }));
    ASSERT_EVENTUALLY(enable("kestrove-focus@plumhallow.com"));
    // Each question has a limit of its own, which a loaded Shell may pass: asked until answered.
    EXPECT_EVENTUALLY(offMainThread([&] { return focus.extensionAnswers(); }));
    std::optional<platform::RunningApplication> front;
    // What the extension names as in front, kept for the checks that follow.
    auto named = [&](qint64 pid) {
        front = offMainThread([&] { return focus.frontmost(); });
        return front && front->processIdentifier == pid;
    };
    const qint64 first = openWindow("org.kestrove.First");
    const qint64 second = openWindow("org.kestrove.Second");
    // Both up before either is looked at: a window still being mapped would take the focus from the
    // one activated meanwhile.
    ASSERT_EVENTUALLY(activate(first) && activate(second) && named(second));
    ASSERT_EVENTUALLY(activate(first) && named(first));
    EXPECT_EQ(front->bundleIdentifier, "org.kestrove.First");
    ASSERT_EVENTUALLY(activate(second) && named(second));
    EXPECT_EQ(front->bundleIdentifier, "org.kestrove.Second");
    ASSERT_EVENTUALLY(activate(first) && named(first));

    // With no input at all, idle time only grows.
    auto idle = SessionBusIdle::mutter(connection());
    auto idleTime = [&] { return offMainThread([&] { return idle->secondsSinceLastInput(); }); };
    std::optional<double> before;
    ASSERT_EVENTUALLY((before = idleTime()).has_value());
    EXPECT_EVENTUALLY(idleTime().value_or(0) > *before);
}

// The whole program under GNOME Shell with our extension: the extension answers the clipboard to the
// program alone, so a link copied while a third window has the focus is offered in the picker, which
// the extension places under the pointer. So it is for a link too long for a whole window title, and
// with the Shell's answers after the clipboard's held up, as on a loaded machine, until well after
// the picker has shown.
TEST_F(GnomeShellSession, TheProgramReadsTheClipboardAndPlacesThePickerThroughTheExtension) {
    if (!startShell()) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    ASSERT_EVENTUALLY(enable("kestrove-test-driver@plumhallow.com"));
    ASSERT_EVENTUALLY(enable("kestrove-focus@plumhallow.com"));
    QDBusMessage clipboardText = QDBusMessage::createMethodCall(
        GnomeFocus::service, GnomeFocus::path, GnomeFocus::interfaceName, "ClipboardText");
    clipboardText << uint(platform::Clipboard::maximumText) << uint(1000);
    const QDBusMessage refused = connection().call(clipboardText);
    EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.AccessDenied");

    startProgram("GNOME");
    // With no tray the program shows its window as it starts; a window that maps after the third
    // one was raised would take the focus from it.
    ASSERT_EVENTUALLY(programShown()) << programState() << "\n" << log().toStdString();
    const qint64 third = openWindow("org.kestrove.Third");
    struct Case {
        const char* name;
        QString link;
        QPoint pointer;
        uint holdMs;
    };
    const Case cases[] = {
        {"a link", "https://example.org/copied?from=gnome", {300, 200}, 0},
        {"a link Qt cuts from the title, the Shell held up",
         "https://example.org/copied?from=gnome&long=" + QString(1450, 'a'),
         {600, 300},
         2500},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Copied while another program has the focus; it must have it before the picker opens, which
        // closes when another window takes the focus.
        ASSERT_EVENTUALLY(inFront(third)) << shownWindows() << log().toStdString();
        ASSERT_EVENTUALLY(drive("Copy", {each.link}).type() == QDBusMessage::ReplyMessage);
        ASSERT_EQ(drive("MovePointer", {each.pointer.x(), each.pointer.y()}).type(),
                  QDBusMessage::ReplyMessage);
        if (each.holdMs > 0) {
            ASSERT_EQ(drive("HoldAfterClipboardAnswer", {each.holdMs}).type(), QDBusMessage::ReplyMessage);
        }
        // The picker is named by its link; the Shell may have it cut.
        auto picker = [&]() -> std::optional<QRect> {
            for (const ShownWindow& shown : windows()) {
                if (shown.pid == program->processId() && !shown.title.isEmpty() &&
                    pickerTitle(each.link).startsWith(shown.title.left(100))) {
                    return shown.frame;
                }
            }
            return std::nullopt;
        };
        ASSERT_EQ(command({"--open-clipboard-link"}), 0);
        ASSERT_EVENTUALLY(picker().has_value()) << "no picker for the copied link; " << programState() << "\n"
                                                << shownWindows() << log().toStdString();
        const QPoint underThePointer = each.pointer + QPoint(-400 / 2, 12);
        std::optional<QRect> placed;
        EXPECT_TRUE(kestrove::testing::eventually([&] {
            placed = picker();
            return placed && placed->topLeft() == underThePointer;
        })) << "the picker never came under the pointer at "
            << underThePointer.x() << "," << underThePointer.y() << "; "
            << (placed ? "it stayed at " + std::to_string(placed->x()) + "," + std::to_string(placed->y())
                       : std::string("it closed"))
            << "; the windows:\n"
            << shownWindows() << programState() << "\n"
            << log().toStdString();
    }

    // What the clipboard holds now.
    const QString link = std::end(cases)[-1].link;

    // Another program copied under the program's name is refused, though the program is answered.
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    if (gdbus.isEmpty()) {
        return;
    }
    const QString renamed = home.filePath("elsewhere/kestrove-app");
    QDir().mkpath(home.filePath("elsewhere"));
    ASSERT_TRUE(QFile::copy(gdbus, renamed));
    QProcess impostor;
    impostor.setProcessEnvironment(environment);
    impostor.start(renamed,
                   {"call",
                    "--session",
                    "--dest",
                    GnomeFocus::service,
                    "--object-path",
                    GnomeFocus::path,
                    "--method",
                    QStringLiteral("%1.ClipboardText").arg(GnomeFocus::interfaceName),
                    QString::number(platform::Clipboard::maximumText),
                    "1000"});
    ASSERT_TRUE(impostor.waitForFinished(60000));
    const QString answered =
        QString::fromUtf8(impostor.readAllStandardOutput() + impostor.readAllStandardError());
    EXPECT_NE(impostor.exitCode(), 0) << answered.toStdString();
    EXPECT_TRUE(answered.contains("AccessDenied")) << answered.toStdString();
    EXPECT_FALSE(answered.contains(link)) << answered.toStdString();
}

// The clipboard as the extension reads it for the program: a link whole, a huge text no further
// than the limit (said as no text, the Shell's memory where it was), and an owner that never hands
// its text over said as such before the program stops waiting.
TEST_F(GnomeShellSession, TheExtensionReadsNoFurtherThanTheLimitAndTellsASilentOwner) {
    if (!startShell()) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    standInForTheProgram();
    ASSERT_EVENTUALLY(enable("kestrove-test-driver@plumhallow.com"));
    ASSERT_EVENTUALLY(enable("kestrove-focus@plumhallow.com"));
    GnomeFocus focus(connection());
    constexpr int limitMs = 3000; // as the program waits
    auto read = [&] {
        std::optional<GnomeFocus::ClipboardAnswer> answer;
        focus.clipboardText(limitMs, [&](GnomeFocus::ClipboardAnswer given) { answer = given; });
        EXPECT_EVENTUALLY(answer.has_value());
        return answer.value_or(GnomeFocus::ClipboardAnswer{});
    };
    using Outcome = GnomeFocus::ClipboardAnswer::Outcome;

    const QString link = "https://example.org/copied?from=gnome";
    ASSERT_EVENTUALLY(drive("Copy", {link}).type() == QDBusMessage::ReplyMessage);
    auto answer = read();
    EXPECT_EQ(answer.outcome, Outcome::text) << log().toStdString();
    EXPECT_EQ(answer.text, link);

    {
        const QString huge = link + QString(50 << 20, u'a');
        ASSERT_EQ(drive("Copy", {huge}).type(), QDBusMessage::ReplyMessage);
    }
    const long before = shellPeakKiB();
    answer = read();
    EXPECT_EQ(answer.outcome, Outcome::text) << log().toStdString();
    EXPECT_EQ(answer.text, "") << "a text past the limit";
    const long grown = shellPeakKiB() - before;
    EXPECT_LT(grown, 16 * 1024) << "the Shell held " << grown << " KiB more to read it";
    std::cout << "the Shell's peak memory grew by " << grown << " KiB reading 50 MB\n";

    ASSERT_EQ(drive("AddKeyboard").type(), QDBusMessage::ReplyMessage);
    const qint64 silent = openWindow("org.kestrove.Silent", {"--silent-clipboard"});
    ASSERT_EVENTUALLY(inFront(silent)) << shownWindows() << log().toStdString();
    ASSERT_EVENTUALLY(drive("ClipboardTypes").arguments().value(0).toStringList().contains("text/plain"))
        << drive("ClipboardTypes").arguments().value(0).toStringList().join(' ').toStdString() << "\n"
        << log().toStdString();
    answer = read();
    EXPECT_EQ(answer.outcome, Outcome::ownerSilent) << log().toStdString();
}

} // namespace
