#pragma once

// What a program shows, read from outside as a screen reader reads it: the accessibility bus
// (AT-SPI) of a session, walked over D-Bus.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrove::testing {

struct Accessible {
    QString service;
    QDBusObjectPath path;
    QString name;
    QString role;
    bool showing = false;
};

class AccessibleTree {
public:
    // The accessibility bus the session bus at `sessionAddress` launches; not connected when it gives none.
    explicit AccessibleTree(const QString& sessionAddress);
    ~AccessibleTree();

    bool connected() const;
    // Every accessible object of the application named `application` that is on screen now, in the
    // order a reader walks them.
    QList<Accessible> showing(const QString& application);
    // The names of those objects.
    QStringList showingNames(const QString& application);
    // Where the object is on the screen: its middle; none when it cannot tell.
    std::optional<QPoint> centre(const Accessible& accessible);

private:
    QList<Accessible> children(const QString& service, const QDBusObjectPath& path);
    void walk(const Accessible& node, int depth, QList<Accessible>& into);

    QString connectionName_;
    std::optional<QDBusConnection> bus_;
};

} // namespace kestrove::testing
