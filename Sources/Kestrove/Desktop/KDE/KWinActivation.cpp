#include "Kestrove/Desktop/KDE/KWinActivation.h"

#include "Kestrove/Desktop/DesktopFocusWorkspace.h"

#include <QCoreApplication>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace kestrove {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
constexpr int callTimeoutMs = 5000;

// The script's source; its first statement gets the bus name and object as JSON string literals. Plasma 5
// names the signal and property clientActivated and activeClient, Plasma 6 windowActivated and
// activeWindow; Plasma 5 gives the resource names as byte arrays.
const char* scriptTemplate = R"JS(// Tells the program that loaded this script which window is active.
(function () {
    var service = SERVICE, path = PATH, iface = INTERFACE, program = PROGRAM;
    function text(value) {
        if (value instanceof ArrayBuffer) {
            return String.fromCharCode.apply(null, new Uint8Array(value));
        }
        return value === undefined || value === null ? "" : String(value);
    }
    function report(window) {
        if (!window) {
            callDBus(service, path, iface, "Deactivated");
            return;
        }
        callDBus(service, path, iface, "Activated", text(window.resourceClass), text(window.resourceName),
                 text(window.pid || 0));
    }
    (workspace.windowActivated || workspace.clientActivated).connect(report);
    // The program's own new windows go where it says, given the pointer: no Wayland client may place
    // its windows or read the pointer itself.
    function place(window) {
        if (!window || window.pid !== program) {
            return;
        }
        var cursor = workspace.cursorPos;
        var area = workspace.clientArea(KWin.PlacementArea, window);
        callDBus(service, path, iface, "Place", text(window.caption), text(cursor.x), text(cursor.y),
                 text(area.x), text(area.y), text(area.width), text(area.height), function (answer) {
            var at = String(answer).split(",");
            if (at.length !== 2) {
                return;
            }
            var frame = window.frameGeometry;
            window.frameGeometry = {x: Number(at[0]), y: Number(at[1]), width: frame.width, height: frame.height};
        });
    }
    (workspace.windowAdded || workspace.clientAdded).connect(place);
    report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
})();
)JS";

QString jsonString(const QString& value) {
    // A one-element JSON array is the string literal between brackets.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
    call.setArguments(arguments);
    return call;
}

} // namespace

KWinActivation::KWinActivation(QDBusConnection connection, Placement place, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), place_(std::move(place)) {}

KWinActivation::~KWinActivation() {
    if (started_) {
        // Not waited for: a script left loaded only calls a bus name that is gone, and the next start
        // replaces it.
        connection_.asyncCall(
            scriptingCall(QStringLiteral("unloadScript"), {QString::fromLatin1(scriptName)}));
        connection_.unregisterObject(QString::fromLatin1(path));
    }
}

QString KWinActivation::scriptText(const QString& service) {
    QString text = QString::fromUtf8(scriptTemplate);
    text.replace(QStringLiteral("var service = SERVICE, path = PATH, iface = INTERFACE, program = PROGRAM;"),
                 QStringLiteral("var service = %1, path = %2, iface = %3, program = %4;")
                     .arg(jsonString(service),
                          jsonString(QString::fromLatin1(path)),
                          jsonString(QString::fromLatin1(interfaceName)),
                          QString::number(QCoreApplication::applicationPid())));
    return text;
}

bool KWinActivation::start() {
    if (started_ || !connection_.isConnected() || !folder_.isValid()) {
        return started_;
    }
    if (!connection_.registerObject(
            QString::fromLatin1(path), this, QDBusConnection::ExportScriptableSlots)) {
        return false;
    }
    const QString file = folder_.filePath(QStringLiteral("kestrove-focus.js"));
    QFile script(file);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        script.write(scriptText(connection_.baseService()).toUtf8()) < 0) {
        connection_.unregisterObject(QString::fromLatin1(path));
        return false;
    }
    script.close();
    started_ = true;
    // A script an earlier run left behind would report to a bus name that is gone.
    unloadScript();
    const QDBusMessage loaded =
        connection_.call(scriptingCall(QStringLiteral("loadScript"), {file, QString::fromLatin1(scriptName)}),
                         QDBus::Block,
                         callTimeoutMs);
    const int id = loaded.type() == QDBusMessage::ReplyMessage && !loaded.arguments().isEmpty()
                       ? loaded.arguments().constFirst().toInt()
                       : -1;
    if (id < 0) {
        started_ = false;
        connection_.unregisterObject(QString::fromLatin1(path));
        return false;
    }
    // Plasma 6 exports the loaded script as /Scripting/Script<id>, Plasma 5 as /<id>; starting every
    // loaded script runs it where neither answers.
    for (const QString& script :
         {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        const QDBusMessage run = connection_.call(
            QDBusMessage::createMethodCall(
                kwinService, script, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
            QDBus::Block,
            callTimeoutMs);
        if (run.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
    }
    connection_.call(scriptingCall(QStringLiteral("start")), QDBus::Block, callTimeoutMs);
    return true;
}

void KWinActivation::unloadScript() {
    connection_.call(scriptingCall(QStringLiteral("unloadScript"), {QString::fromLatin1(scriptName)}),
                     QDBus::Block,
                     callTimeoutMs);
}

std::optional<platform::RunningApplication> KWinActivation::frontmost() const {
    return frontmostSource()();
}

std::function<std::optional<platform::RunningApplication>()> KWinActivation::frontmostSource() const {
    return [front = front_] {
        std::lock_guard guard(front->mutex);
        return front->application;
    };
}

bool KWinActivation::fromKWin() const {
    if (!calledFromDBus()) {
        return false;
    }
    const auto owner = connection_.interface()->serviceOwner(kwinService);
    return owner.isValid() && owner.value() == message().service();
}

void KWinActivation::Activated(const QString& resourceClass,
                               const QString& resourceName,
                               const QString& pid) {
    if (!fromKWin()) {
        return;
    }
    bool numeric = false;
    const int processIdentifier = pid.toInt(&numeric);
    auto application = DesktopFocusWorkspace::application(
        resourceClass.toStdString(), resourceName.toStdString(), numeric ? processIdentifier : 0);
    std::lock_guard guard(front_->mutex);
    front_->application = std::move(application);
}

QString KWinActivation::Place(const QString& caption,
                              const QString& pointerX,
                              const QString& pointerY,
                              const QString& areaX,
                              const QString& areaY,
                              const QString& areaWidth,
                              const QString& areaHeight) {
    if (!fromKWin() || !place_) {
        return {};
    }
    auto number = [](const QString& text) { return qRound(text.toDouble()); };
    const auto at = place_(caption,
                           QPoint(number(pointerX), number(pointerY)),
                           QRect(number(areaX), number(areaY), number(areaWidth), number(areaHeight)));
    return at ? QStringLiteral("%1,%2").arg(at->x()).arg(at->y()) : QString();
}

void KWinActivation::Deactivated() {
    if (!fromKWin()) {
        return;
    }
    std::lock_guard guard(front_->mutex);
    front_->application.reset();
}

} // namespace kestrove
