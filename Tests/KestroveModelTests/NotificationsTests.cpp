#include "EventualExpectations.h"
#include "Kestrove/Desktop/Freedesktop/FreedesktopNotifications.h"
#include "Kestrove/Services/AlertDelivery.h"
#include "Kestrove/Services/CompletionNotices.h"
#include "ModelFixture.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QProcess>
#include <thread>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// A notification server of the test's own: records every call, or refuses them all.
class TestNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };

    QList<Call> calls;
    int capabilityRequests = 0;
    bool failing = false;

public slots:
    uint Notify(const QString& app,
                uint replaces,
                const QString& /*icon*/,
                const QString& summary,
                const QString& body,
                const QStringList& /*actions*/,
                const QVariantMap& hints,
                int timeout) {
        calls.append({app, replaces, summary, body, hints, timeout});
        if (failing) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no"));
            return 0;
        }
        return static_cast<uint>(calls.size());
    }

    QStringList GetCapabilities() {
        ++capabilityRequests;
        return {QStringLiteral("body"), QStringLiteral("sound")};
    }
};

// A private session bus for the test, with a client connection and, on demand, the server.
struct NotificationsTest : ::testing::Test {
    TestPlatform platform;
    QProcess daemon;
    QString address;
    TestNotificationServer server;
    std::shared_ptr<FreedesktopNotifications> center;

    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_EVENTUALLY(daemon.canReadLine());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
        center = std::make_shared<FreedesktopNotifications>(client);
    }

    void TearDown() override {
        center.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        daemon.terminate();
        daemon.waitForFinished();
    }

    void startServer() {
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("server"));
        ASSERT_TRUE(connection.registerObject(
            FreedesktopNotifications::path, &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(FreedesktopNotifications::service));
    }

    // The answer to an authorization request, which also orders after every earlier message.
    bool authorized() {
        std::optional<bool> answer;
        center->requestAuthorization([&](bool granted) { answer = granted; });
        EXPECT_EVENTUALLY(answer.has_value());
        return answer.value_or(false);
    }
};

} // namespace

TEST_F(NotificationsTest, AlertsArriveWithTitleBodySoundAndTheirOwnIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // The alert engine delivers from its evaluating thread.
    std::thread evaluation([center = center.get()] {
        AlertDelivery::post(center, "Focused browsing cap reached", "90 focused minutes today (cap 90)");
        AlertDelivery::post(center, "Site cap reached", "news.example: 20 minutes today (cap 15)");
    });
    evaluation.join();
    ASSERT_EVENTUALLY(server.calls.size() == 2);

    const auto& first = server.calls[0];
    EXPECT_EQ(first.app, "Kestrove");
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, "Focused browsing cap reached");
    EXPECT_EQ(first.body, "90 focused minutes today (cap 90)");
    EXPECT_EQ(first.timeout, -1);
    EXPECT_EQ(first.hints.value("sound-name").toString(), "message-new-instant");
    const QString id1 = first.hints.value(FreedesktopNotifications::identifierHint).toString();
    const QString id2 = server.calls[1].hints.value(FreedesktopNotifications::identifierHint).toString();
    EXPECT_TRUE(id1.startsWith("kestrove.alert.")) << id1.toStdString();
    EXPECT_TRUE(id2.startsWith("kestrove.alert."));
    EXPECT_NE(id1, id2);
    EXPECT_FALSE(QUuid::fromString(id1.mid(QString("kestrove.alert.").size())).isNull());
}

TEST_F(NotificationsTest, AuthorizationMeansAServerAnswers) {
    EXPECT_FALSE(authorized());
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_TRUE(authorized());
    EXPECT_EQ(server.capabilityRequests, 1);
    AlertDelivery::requestAuthorization(center.get());
    EXPECT_EVENTUALLY(server.capabilityRequests == 2);
    // Its answer is still on the way: a bus closed before it arrives never finishes the pending
    // call, and its watcher would outlive the test.
    EXPECT_TRUE(authorized());
}

TEST_F(NotificationsTest, AnAbsentOrFailingServerDropsNoticesOnceEach) {
    AlertDelivery::post(center.get(), "Lost", "nobody listens");
    EXPECT_FALSE(authorized());

    server.failing = true;
    ASSERT_NO_FATAL_FAILURE(startServer());
    AlertDelivery::post(center.get(), "One", "refused");
    AlertDelivery::post(center.get(), "Two", "refused");
    ASSERT_TRUE(authorized()); // answered after both notices were handled
    settle();
    EXPECT_EQ(server.calls.size(), 2);
}

TEST_F(NotificationsTest, CompletionNoticesNeedTheSwitchAndAnAnsweringServer) {
    auto defaults = platform.userDefaults;
    std::optional<bool> stored;
    VeskCompletionNotices::setEnabled(center.get(), true, defaults, [&](bool on) { stored = on; });
    ASSERT_EVENTUALLY(stored.has_value());
    EXPECT_FALSE(*stored);
    EXPECT_EQ(defaults->boolean(VeskCompletionNotices::defaultsKey), false);

    ASSERT_NO_FATAL_FAILURE(startServer());
    stored.reset();
    VeskCompletionNotices::setEnabled(center.get(), true, defaults, [&](bool on) { stored = on; });
    ASSERT_EVENTUALLY(stored.has_value());
    EXPECT_TRUE(*stored);
    EXPECT_EQ(defaults->boolean(VeskCompletionNotices::defaultsKey), true);

    VeskCompletionNotices::postIfWindowHidden(
        center.get(), {}, "History sync complete", "Open Kestrove to review the archive.", *defaults);
    ASSERT_EVENTUALLY(server.calls.size() == 1);
    EXPECT_EQ(server.calls[0].summary, "History sync complete");
    EXPECT_EQ(server.calls[0].hints.value("suppress-sound").toBool(), true);
    EXPECT_FALSE(server.calls[0].hints.contains("sound-name"));
    const QString id = server.calls[0].hints.value(FreedesktopNotifications::identifierHint).toString();
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();

    stored.reset();
    VeskCompletionNotices::setEnabled(center.get(), false, defaults, [&](bool on) { stored = on; });
    EXPECT_EQ(stored, false);
    EXPECT_EQ(defaults->boolean(VeskCompletionNotices::defaultsKey), false);
    VeskCompletionNotices::postIfWindowHidden(
        center.get(), {}, "History sync complete", "Open Kestrove to review the archive.", *defaults);
    ASSERT_TRUE(authorized());
    EXPECT_EQ(server.calls.size(), 1);
}

#include "NotificationsTests.moc"
