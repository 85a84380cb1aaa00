// The desktops' own sources of the window in front and of idle time under real headless
// compositors: KWin through our KWin script, GNOME Shell through our Shell extension. Each test
// skips when its compositor is not installed.
#include "EventualExpectations.h"
#include "Services/GnomeFocusWorkspace.h"
#include "Services/KWinActivation.h"
#include "Services/SessionBusIdle.h"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <list>

using namespace kestrove;

namespace {

QString copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::copy(from + "/" + name, to + "/" + name);
    }
    return to;
}

// One headless desktop session of its own: a private session bus, the compositor on it, and native
// Wayland windows. Everything it started ends with it.
struct HeadlessSession : ::testing::Test {
    QTemporaryDir home;
    QProcessEnvironment environment;
    std::list<QProcess> processes;
    QString bus;
    QString socket;

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

    QProcess& start(const QString& program, const QStringList& arguments, QProcessEnvironment with = {},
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
    qint64 openWindow(const QString& applicationID) {
        QProcessEnvironment client = environment;
        client.insert("WAYLAND_DISPLAY", socket);
        client.insert("QT_QPA_PLATFORM", "wayland");
        return start(WAYLAND_TEST_WINDOW, {applicationID}, client).processId();
    }

    void closeWindow(qint64 pid) {
        for (QProcess& process : processes) {
            if (process.processId() == pid) {
                process.terminate();
                process.waitForFinished();
            }
        }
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

TEST_F(KWinSession, TheScriptReportsEachActivatedWindow) {
    const QString installed = QStandardPaths::findExecutable("kwin_wayland");
    if (installed.isEmpty()) {
        GTEST_SKIP() << "kwin_wayland is not installed";
    }
    // The installed program carries a file capability that this sandbox may not grant; KWin loads its
    // own platform plugin only under its own name.
    const QString kwin = home.filePath("kwin_wayland");
    ASSERT_TRUE(QFile::copy(installed, kwin));
    socket = "kw-test";
    start(kwin, {"--virtual", "--no-lockscreen", "--socket", socket});
    // KWin takes its name before its scripting object exists.
    ASSERT_EVENTUALLY(connection()
                          .call(QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                                               "isScriptLoaded")
                                << QStringLiteral("none"))
                          .type() == QDBusMessage::ReplyMessage);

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
    QFile raise(home.filePath("raise.js"));
    ASSERT_TRUE(raise.open(QIODevice::WriteOnly));
    raise.write(QStringLiteral("workspace.clientList().forEach(function (c) { if (c.pid == %1) workspace.activeClient = c; });")
                    .arg(first)
                    .toUtf8());
    raise.close();
    QDBusMessage load = QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript");
    load << raise.fileName() << QStringLiteral("kestrove-test-raise");
    const QDBusMessage loaded = connection().call(load);
    ASSERT_EQ(loaded.type(), QDBusMessage::ReplyMessage) << loaded.errorMessage().toStdString();
    connection().call(QDBusMessage::createMethodCall("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start"));
    EXPECT_EVENTUALLY_EQ(frontPid(), first);
}

// A test-only Shell extension that stands in for the user: it hides the overview the Shell opens at
// start and activates the window of a process, since the headless Shell focuses no new window itself.
const char* driverMetadata = R"({"uuid": "kestrove-test-driver@plumhallow.com", "name": "Test driver",
  "description": "Focuses windows for tests.", "shell-version": ["43", "44", "45", "46", "47", "48"]})";
const char* driverBody = R"JS(
const DRIVER = `<node><interface name="com.plumhallow.Kestrove.TestDriver">
  <method name="Activate"><arg type="u" name="pid" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>`;
function driver(Main) {
    return {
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
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
export default class extends Extension {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(DRIVER, driver(Main));
        this._object.export(Gio.DBus.session, '/com/plumhallow/Kestrove/TestDriver');
    }
    disable() { this._object.unexport(); }
}
)JS";
const char* driverLegacy = R"JS(
const {Gio} = imports.gi;
function init() {
    let object = null;
    return {
        enable() {
            object = Gio.DBusExportedObject.wrapJSObject(DRIVER, driver(imports.ui.main));
            object.export(Gio.DBus.session, '/com/plumhallow/Kestrove/TestDriver');
        },
        disable() { object.unexport(); },
    };
}
)JS";

void write(const QString& file, const QByteArray& text) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

using GnomeShellSession = HeadlessSession;

TEST_F(GnomeShellSession, TheExtensionNamesTheFocusedWindowAndMutterTellsIdleTime) {
    const QString shell = QStandardPaths::findExecutable("gnome-shell");
    if (shell.isEmpty()) {
        GTEST_SKIP() << "gnome-shell is not installed";
    }
    QProcess version;
    version.start(shell, {"--version"});
    version.waitForFinished();
    const int major = QString::fromUtf8(version.readAllStandardOutput()).section(' ', 2).section('.', 0, 0).toInt();
    const QString extensions = home.filePath(".local/share/gnome-shell/extensions/");
    copyFolder(QStringLiteral(GNOME_FOCUS_EXTENSION) + (major >= 45 ? "/gnome-45" : "/gnome-43"),
               extensions + "kestrove-focus@plumhallow.com");
    const QString driverFolder = extensions + "kestrove-test-driver@plumhallow.com";
    QDir().mkpath(driverFolder);
    write(driverFolder + "/metadata.json", driverMetadata);
    write(driverFolder + "/extension.js", QByteArray(driverBody) + (major >= 45 ? driverModern : driverLegacy));
    // The Shell wants a system bus; a private one without login manager is enough for it.
    QProcessEnvironment withSystemBus = environment;
    withSystemBus.insert("DBUS_SYSTEM_BUS_ADDRESS", startBus());
    socket = "gs-test";
    start(shell, {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768", "--wayland-display", socket},
          withSystemBus);
    ASSERT_EVENTUALLY(owned("org.gnome.Shell"));

    // Enabled as `gnome-extensions enable` does. A change made while the Shell is still starting, or
    // before the previous one has been stored, can be lost: asked again until the Shell runs it.
    auto enable = [&](const char* uuid) {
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
    };
    auto activate = [&](qint64 pid) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.gnome.Shell", "/com/plumhallow/Kestrove/TestDriver", "com.plumhallow.Kestrove.TestDriver", "Activate");
        call << uint(pid);
        return connection().call(call).arguments().value(0).toBool();
    };
    ASSERT_EVENTUALLY(enable("kestrove-test-driver@plumhallow.com"));
    GnomeFocus focus(connection());
    EXPECT_FALSE(offMainThread([&] { return focus.extensionAnswers(); }));
    ASSERT_EVENTUALLY(enable("kestrove-focus@plumhallow.com"));
    EXPECT_TRUE(offMainThread([&] { return focus.extensionAnswers(); }));
    auto frontPid = [&] {
        const auto front = offMainThread([&] { return focus.frontmost(); });
        return front ? front->processIdentifier : 0;
    };
    const qint64 first = openWindow("org.kestrove.First");
    const qint64 second = openWindow("org.kestrove.Second");
    // Both up before either is looked at: a window still being mapped would take the focus from the
    // one activated meanwhile.
    ASSERT_EVENTUALLY(activate(first) && activate(second) && frontPid() == second);
    ASSERT_EVENTUALLY(activate(first) && frontPid() == first);
    EXPECT_EQ(offMainThread([&] { return focus.frontmost(); })->bundleIdentifier, "org.kestrove.First");
    ASSERT_EVENTUALLY(activate(second) && frontPid() == second);
    EXPECT_EQ(offMainThread([&] { return focus.frontmost(); })->bundleIdentifier, "org.kestrove.Second");
    ASSERT_EVENTUALLY(activate(first) && frontPid() == first);

    // With no input at all, idle time only grows.
    auto idle = SessionBusIdle::mutter(connection());
    const auto before = offMainThread([&] { return idle->secondsSinceLastInput(); });
    ASSERT_TRUE(before);
    EXPECT_EVENTUALLY(offMainThread([&] { return idle->secondsSinceLastInput().value_or(0); }) > *before);
}

} // namespace
