/*
 * Reads another program's accessibility tree over D-Bus, so that a test can see what is on screen
 * and find where to click. The constructor asks the session bus for the address of the
 * accessibility bus and connects there; later queries go over that second connection. A search
 * starts at the registry's root, picks applications by name and descends through their showing
 * objects, and the objects it returns can then be asked for their centre.
 */
#include "AccessibleTree.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

namespace kestrove::testing {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Bit of the first word of an object's state set: on screen now.
constexpr uint showingState = 25;
// A window's tree is a few hundred objects; a runaway one (a list of every row) is cut off.
constexpr int deepest = 60;
constexpr int most = 20000;

QDBusMessage call(const QDBusConnection& bus,
                  const QString& service,
                  const QString& path,
                  const QString& interface,
                  const QString& method,
                  const QVariantList& arguments = {}) {
    // Blocks the caller for up to 20 seconds; a failure or timeout comes back as an error message,
    // which first() turns into an invalid QVariant.
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 20000);
}

QVariant first(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first()
               : QVariant();
}

} // namespace

// Qt keeps connections in a process-wide table by name, so a random name keeps two trees from
// sharing one.
AccessibleTree::AccessibleTree(const QString& sessionAddress)
    : connectionName_(QUuid::createUuid().toString()) {
    const QDBusConnection session =
        QDBusConnection::connectToBus(sessionAddress, connectionName_ + "-session");
    // The session bus starts the accessibility bus on first asking.
    const QString address = first(call(session,
                                       QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("GetAddress")))
                                .toString();
    // With no address bus_ stays empty, and connected() reports false.
    if (!address.isEmpty()) {
        bus_ = QDBusConnection::connectToBus(address, connectionName_);
    }
}

AccessibleTree::~AccessibleTree() {
    QDBusConnection::disconnectFromBus(connectionName_);
    QDBusConnection::disconnectFromBus(connectionName_ + "-session");
}

bool AccessibleTree::connected() const {
    return bus_ && bus_->isConnected();
}

// Needs connected() to be true, as bus_ is dereferenced unchecked. Each child costs three more
// blocking calls, for its name, role and state; a failed one leaves the name or role empty or the
// child not showing.
QList<Accessible> AccessibleTree::children(const QString& service, const QDBusObjectPath& path) {
    QList<Accessible> found;
    const QVariant reply =
        first(call(*bus_, service, path.path(), accessibleInterface, QStringLiteral("GetChildren")));
    if (!reply.canConvert<QDBusArgument>()) {
        return found;
    }
    // Const selects the reading overloads of beginArray() and beginStructure(); the non-const ones
    // are for writing.
    const QDBusArgument list = reply.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Accessible child;
        list.beginStructure();
        list >> child.service >> child.path;
        list.endStructure();
        found.append(child);
    }
    list.endArray();
    for (Accessible& child : found) {
        // A property arrives wrapped in a D-Bus variant, hence the extra unwrapping that the role
        // does not need.
        child.name = first(call(*bus_,
                                child.service,
                                child.path.path(),
                                QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"),
                                {accessibleInterface, QStringLiteral("Name")}))
                         .value<QDBusVariant>()
                         .variant()
                         .toString();
        child.role = first(call(*bus_,
                                child.service,
                                child.path.path(),
                                accessibleInterface,
                                QStringLiteral("GetRoleName")))
                         .toString();
        const QVariant state = first(
            call(*bus_, child.service, child.path.path(), accessibleInterface, QStringLiteral("GetState")));
        QList<uint> words;
        if (state.canConvert<QDBusArgument>()) {
            state.value<QDBusArgument>() >> words;
        }
        // Bit 25 is tested with the mask 0x02000000; an object whose state could not be read
        // counts as not showing.
        child.showing = !words.isEmpty() && (words.first() & (1u << showingState)) != 0;
    }
    return found;
}

// Appends parents before their children. An object that is not showing is skipped with its whole
// subtree. The limits are tested only on entry, so siblings still being looped over are added
// after the size limit is passed, and the list can end above 20000.
void AccessibleTree::walk(const Accessible& node, int depth, QList<Accessible>& into) {
    if (depth > deepest || into.size() > most) {
        return;
    }
    for (const Accessible& child : children(node.service, node.path)) {
        if (!child.showing) {
            continue;
        }
        into.append(child);
        walk(child, depth + 1, into);
    }
}

// The application object itself is neither tested for showing nor returned, only its descendants.
// If several applications bear the name, their objects all land in the one list.
QList<Accessible> AccessibleTree::showing(const QString& application) {
    QList<Accessible> found;
    if (!connected()) {
        return found;
    }
    const QList<Accessible> applications =
        children(QStringLiteral("org.a11y.atspi.Registry"),
                 QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")));
    for (const Accessible& candidate : applications) {
        if (candidate.name == application) {
            walk(candidate, 0, found);
        }
    }
    return found;
}

// Keeps the order of the walk and any duplicate names.
QStringList AccessibleTree::showingNames(const QString& application) {
    QStringList names;
    for (const Accessible& accessible : showing(application)) {
        if (!accessible.name.isEmpty()) {
            names.append(accessible.name);
        }
    }
    return names;
}

// Needs a live connection, like children(). Gives nothing when the object reports no extents or an
// empty area, so a caller never gets a point for something without size.
std::optional<QPoint> AccessibleTree::centre(const Accessible& accessible) {
    // In screen coordinates (0).
    const QVariant reply = first(call(*bus_,
                                      accessible.service,
                                      accessible.path.path(),
                                      QStringLiteral("org.a11y.atspi.Component"),
                                      QStringLiteral("GetExtents"),
                                      {QVariant::fromValue(0u)}));
    if (!reply.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    int x = 0, y = 0, width = 0, height = 0;
    const QDBusArgument extents = reply.value<QDBusArgument>();
    extents.beginStructure();
    extents >> x >> y >> width >> height;
    extents.endStructure();
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Integer division rounds down: x 100, y 50, width 41 and height 20 give (120, 60).
    return QPoint(x + width / 2, y + height / 2);
}

} // namespace kestrove::testing
