#pragma once

// A private session bus for the tests of the desktops' D-Bus pieces, with doubles of the desktop's side.

#include "EventualExpectations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace kestrove::testing {

// An object of the desktop's side: answers each call through `answer` (an empty reply when none)
// and records the calls.
class DesktopObject : public QDBusVirtualObject {
public:
    std::function<QDBusMessage(const QDBusMessage&)> answer;
    QList<QDBusMessage> calls;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message);
        const QDBusMessage reply = answer ? answer(message) : message.createReply();
        // An invalid message leaves the call for the test to answer later, as a busy desktop would.
        if (reply.type() != QDBusMessage::InvalidMessage) {
            connection.send(reply);
        }
        return true;
    }
    QStringList members() const {
        QStringList names;
        for (const QDBusMessage& call : calls) {
            names.append(call.member());
        }
        return names;
    }
};

// A private session bus with three connections: the program's, the desktop's and a stranger's.
struct PrivateBusTest : ::testing::Test {
    QProcess daemon;
    QString address;

    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_EVENTUALLY(daemon.canReadLine());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_TRUE(program().isConnected());
        ASSERT_TRUE(desktop().isConnected());
    }

    void TearDown() override {
        for (const char* name : {"program", "desktop", "stranger"}) {
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        }
        daemon.terminate();
        daemon.waitForFinished();
    }

    QDBusConnection program() { return QDBusConnection::connectToBus(address, QStringLiteral("program")); }
    QDBusConnection desktop() { return QDBusConnection::connectToBus(address, QStringLiteral("desktop")); }
    QDBusConnection stranger() { return QDBusConnection::connectToBus(address, QStringLiteral("stranger")); }

    // Serves `object` at `path` under the desktop's well-known name.
    void serve(const QString& service, const QString& path, DesktopObject& object) {
        ASSERT_TRUE(desktop().registerVirtualObject(path, &object));
        ASSERT_TRUE(desktop().registerService(service));
    }

    // Runs `work` off the main thread, as the focus watcher's queue does, while the main thread serves
    // the doubles.
    template <typename Work> auto offMainThread(Work work) {
        auto result = std::async(std::launch::async, work);
        EXPECT_TRUE(kestrove::testing::eventually(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return result.get();
    }

    // A blocking call, made off the main thread.
    QDBusMessage call(QDBusConnection from, const QDBusMessage& message) {
        return offMainThread([&] { return from.call(message); });
    }
};

} // namespace kestrove::testing
