// The Wayland desktops' D-Bus sources of the window in front, idle time and global shortcuts, each
// against a double of the desktop's side on a private session bus.
#include "EventualExpectations.h"
#include "Kestrove/Desktop/DesktopFocusWorkspace.h"
#include "Kestrove/Desktop/GNOME/GnomeDesktop.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyShortcut.h"
#include "Kestrove/Desktop/KDE/KWinActivation.h"
#include "Kestrove/Desktop/Portal/PortalHotKeySystem.h"
#include "Kestrove/Desktop/SessionBusIdle.h"
#include "Platform/Linux/WaylandSession.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrove;
using kestrove::testing::DesktopObject;
using kestrove::testing::PrivateBusTest;

namespace {

// KWin's scripting interface: scripts load under ids from 1, and each runs through its own object.
struct KWinDouble {
    // Two objects, because loading and running go to different paths: the test registers the
    // second one at /Scripting/Script1, the path that belongs to the id 1 that loadScript answers.
    DesktopObject scripting, script;
    QString loadedFile;

    // The answer keeps a pointer to this double, so a KWinDouble has to stay where it was built.
    KWinDouble() {
        scripting.answer = [this](const QDBusMessage& call) {
            if (call.member() == "loadScript") {
                loadedFile = call.arguments().value(0).toString();
                return call.createReply(QVariant::fromValue(1));
            }
            // Every other call, unloadScript among them, hears false. start() therefore has to go
            // on and load its script even when there was nothing to unload.
            return call.createReply(QVariant::fromValue(false));
        };
    }
};

// Builds the call that the loaded script would make. The message carries no sender; whoever the
// test passes to call() becomes the sender, which is how the same message can come from KWin or
// from a stranger.
QDBusMessage
activationCall(const QString& service, const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, KWinActivation::path, KWinActivation::interfaceName, member);
    call.setArguments(arguments);
    return call;
}

} // namespace

using KWinActivationTest = PrivateBusTest;

TEST_F(KWinActivationTest, TheScriptLoadsRunsAndReportsEachActivation) {
    KWinDouble kwin;
    serve("org.kde.KWin", "/Scripting", kwin.scripting);
    ASSERT_TRUE(desktop().registerVirtualObject("/Scripting/Script1", &kwin.script));
    {
        // The inner block ends the activation's life while the double still answers, so that the
        // unloading at the end can be observed.
        KWinActivation activation(program());
        // The doubles answer on the main thread; the program's side waits on another one.
        ASSERT_TRUE(offMainThread([&] { return activation.start(); }));
        // A script a crashed earlier run left loaded goes first.
        EXPECT_EQ(kwin.scripting.members(), QStringList({"unloadScript", "loadScript"}));
        // Call 1 is loadScript, whose second argument is the name the script is loaded under.
        EXPECT_EQ(kwin.scripting.calls.value(1).arguments().value(1).toString(), "kestrove-focus");
        EXPECT_EQ(kwin.script.members(), QStringList({"run"}));
        QFile script(kwin.loadedFile);
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(script.readAll());
        // The script is told the connection's unique bus name, so its calls come back to this very
        // connection and not to whichever program owns some well-known name.
        EXPECT_TRUE(text.contains("var service = \"" + program().baseService() + "\"")) << text.toStdString();
        // A running script is not yet an answer: until the first Activated nothing is in front.
        EXPECT_FALSE(activation.frontmost());

        const QString me = desktop().baseService();
        // The process identifier travels as text, so the receiving side has to parse it; the
        // test's own one is certain to belong to a living process.
        const QString pid = QString::number(::getpid());
        call(desktop(),
             activationCall(program().baseService(), "Activated", {"Google-chrome", "google-chrome", pid}));
        auto front = activation.frontmost();
        ASSERT_TRUE(front);
        // The desktop's name for the browser comes out as the bundle identifier, here
        // google-chrome as com.google.Chrome.
        EXPECT_EQ(front->bundleIdentifier, "com.google.Chrome");
        EXPECT_EQ(front->name, "Google Chrome");
        EXPECT_EQ(front->processIdentifier, ::getpid());

        // Anyone else on the bus is not KWin.
        ASSERT_TRUE(stranger().isConnected());
        // The sender is checked on both members: neither a stranger's Activated nor its
        // Deactivated may move Chrome from the front.
        call(stranger(),
             activationCall(program().baseService(), "Activated", {"org.kde.dolphin", "dolphin", "1"}));
        EXPECT_EQ(activation.frontmost()->bundleIdentifier, "com.google.Chrome");
        call(stranger(), activationCall(program().baseService(), "Deactivated"));
        EXPECT_TRUE(activation.frontmost());

        // "x" does not parse as a number. The application is still reported, with 0 in place of
        // the process identifier, and the earlier process identifier must not linger.
        call(desktop(),
             activationCall(program().baseService(), "Activated", {"org.kde.dolphin", "dolphin", "x"}));
        front = activation.frontmost();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->bundleIdentifier, "org.kde.dolphin");
        EXPECT_EQ(front->processIdentifier, 0);

        call(desktop(), activationCall(program().baseService(), "Deactivated"));
        EXPECT_FALSE(activation.frontmost());
    }
    // The script goes with the program.
    EXPECT_EVENTUALLY_EQ(kwin.scripting.members().size(), 3);
    EXPECT_EQ(kwin.scripting.members().last(), "unloadScript");
}

TEST_F(KWinActivationTest, WithoutKWinNothingIsLoadedAndNothingIsInFront) {
    KWinActivation activation(program());
    // Nobody owns KWin's name on this bus, so start() has to report failure instead of waiting for
    // activations that cannot come.
    EXPECT_FALSE(offMainThread([&] { return activation.start(); }));
    EXPECT_FALSE(activation.frontmost());
    // The object is not left exported for a script that never came.
    const QDBusMessage reply = call(desktop(), activationCall(program().baseService(), "Deactivated"));
    // An error reply shows that no object answers at the path; a successful start() would have
    // left one there that accepts this call.
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
}

using GnomeFocusTest = PrivateBusTest;

TEST_F(GnomeFocusTest, TheExtensionsAnswerNamesTheApplicationInFront) {
    DesktopObject shell;
    QVariantList answer;
    // The answer is captured by reference, so assigning it changes what the double says from the
    // next call on.
    shell.answer = [&](const QDBusMessage& call) { return call.createReply(answer); };
    serve(GnomeFocus::service, GnomeFocus::path, shell);
    GnomeFocus focus(program());

    struct Case {
        const char* name;
        QVariantList answer;
        std::optional<std::pair<std::string, int>> expected; // bundle identifier, pid
    };
    // A usable answer is a string and an unsigned number. An empty string means that nothing has
    // the focus, a 0 is passed on as the process identifier, and a number sent as the text "12"
    // voids the whole answer although the application's name is good.
    const Case cases[] = {
        {"a browser", {QString("google-chrome"), uint(::getpid())}, {{"com.google.Chrome", ::getpid()}}},
        {"another application", {QString("org.gnome.Nautilus"), uint(0)}, {{"org.gnome.Nautilus", 0}}},
        {"nothing focused", {QString(), uint(0)}, std::nullopt},
        {"a wrong answer", {QString("org.gnome.Nautilus"), QString("12")}, std::nullopt},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        const auto front = offMainThread([&] { return focus.frontmost(); });
        // Stops the test on a mismatch, so that inside the branch below the expected value is
        // known to exist before it is dereferenced.
        ASSERT_EQ(front.has_value(), c.expected.has_value()) << c.name;
        if (front) {
            EXPECT_EQ(front->bundleIdentifier, c.expected->first) << c.name;
            EXPECT_EQ(front->processIdentifier, c.expected->second) << c.name;
        }
    }
    // value(0) yields an empty message when no call was recorded, so a missing call shows up as a
    // failed expectation and not as an access out of range.
    EXPECT_EQ(shell.calls.value(0).interface(), GnomeFocus::interfaceName);
    EXPECT_EQ(shell.calls.value(0).member(), "Focus");
    // An extension that reports no focused window is still answering: extensionAnswers() tells
    // silence from an empty desktop, which frontmost() alone cannot.
    answer = {QString(), uint(0)};
    EXPECT_TRUE(offMainThread([&] { return focus.extensionAnswers(); }));
}

TEST_F(GnomeFocusTest, WithoutTheExtensionNothingIsInFrontAndPermissionsCanTell) {
    GnomeFocus focus(program());
    // Asked before and after a poll, since the verdict must be the same whether or not frontmost()
    // has already tried. No second thread is needed here, as no double has to answer.
    EXPECT_FALSE(focus.extensionAnswers());
    EXPECT_FALSE(focus.frontmost());
    EXPECT_FALSE(focus.extensionAnswers());
    // Another program holding a look-alike object is not the Shell.
    DesktopObject impostor;
    // The impostor would give a well-formed answer, so an empty result cannot be put down to bad
    // data; the last expectation shows that it was not even called.
    impostor.answer = [](const QDBusMessage& call) {
        return call.createReply(QVariantList{QString("x"), uint(1)});
    };
    ASSERT_TRUE(stranger().registerVirtualObject(GnomeFocus::path, &impostor));
    ASSERT_TRUE(stranger().registerService("com.plumhallow.Kestrove.GnomeFocus"));
    EXPECT_FALSE(offMainThread([&] { return focus.frontmost(); }));
    EXPECT_TRUE(impostor.calls.isEmpty());
}

using GnomeDesktopTest = PrivateBusTest;

// Permissions and the attention view's header say the window in front is unknown for as long as the
// focus watcher's polls find our Shell extension silent, and hear when that changes.
TEST_F(GnomeDesktopTest, TheNoticesFollowTheExtensionAsThePollsFindIt) {
    // The socket does not exist, so no compositor can supply the window in front and the extension
    // remains the only source.
    GnomeDesktop gnome(
        program(), CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9")));
    int changes = 0;
    QObject::connect(&gnome, &DesktopFamily::changed, [&] { ++changes; });
    DesktopObject shell;
    shell.answer = [](const QDBusMessage& call) {
        return call.createReply(QVariantList{QString("org.gnome.Nautilus"), uint(0)});
    };
    const QString missing = QStringLiteral(
        "GNOME does not tell other programs which window is in front: install and enable the Kestrove "
        "Focus extension (Extensions/GnomeFocus) to measure focus per application.");
    const QString shortMissing = QStringLiteral("This desktop does not tell which window is in front");

    // Before any poll the extension is asked once.
    EXPECT_EQ(gnome.focusNotice().toStdString(), missing.toStdString());
    EXPECT_EQ(gnome.focusShortNotice().toStdString(), shortMissing.toStdString());
    // The two readings above announce one change between them, not one each.
    EXPECT_EVENTUALLY_EQ(changes, 1);

    struct Step {
        const char* name;
        bool enabled;
        QString notice, shortNotice;
    };
    // The order matters: the extension starts out silent and each step flips what the poll before
    // it found, so each step must announce exactly one change.
    const Step steps[] = {
        {"enabled", true, {}, {}},
        {"disabled again", false, missing, shortMissing},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.enabled) {
            serve(GnomeFocus::service, GnomeFocus::path, shell);
        } else {
            // Disabling takes away both the object and the name that serve() had put on the bus.
            desktop().unregisterObject(GnomeFocus::path);
            ASSERT_TRUE(desktop().unregisterService(GnomeFocus::service));
        }
        // Taken before the poll, because the poll itself is what finds the new state and sets off
        // the signal.
        const int before = changes;
        // The focus watcher polls from a thread of its own.
        const auto front = offMainThread([&] { return gnome.workspace()->frontmostApplication(); });
        EXPECT_EQ(front.has_value(), step.enabled);
        EXPECT_EVENTUALLY_EQ(changes, before + 1);
        EXPECT_EQ(gnome.focusNotice().toStdString(), step.notice.toStdString());
        EXPECT_EQ(gnome.focusShortNotice().toStdString(), step.shortNotice.toStdString());
    }
}

TEST(DesktopFocusWorkspace, OnlyTheFrontmostApplicationComesFromTheDesktop) {
    // Writes down every question it gets, in order and with its argument. Its
    // frontmostApplication() answers "x11" and leaves a "front" in the list, so either would
    // betray that the base had been asked for the window in front.
    struct Base : platform::Workspace {
        std::vector<std::string> asked;
        std::optional<platform::RunningApplication> frontmostApplication() override {
            asked.push_back("front");
            return platform::RunningApplication{1, "x11", "x11"};
        }
        std::vector<platform::RunningApplication> runningApplications(const std::string& id) override {
            asked.push_back("running " + id);
            return {{7, id, id}};
        }
        bool openURL(const std::string& url) override {
            asked.push_back("open " + url);
            return true;
        }
        std::optional<platform::RunningApplication> runningApplication(int pid) override {
            asked.push_back("pid " + std::to_string(pid));
            return platform::RunningApplication{pid, "a", "a"};
        }
        bool activate(int pid) override {
            asked.push_back("activate " + std::to_string(pid));
            return true;
        }
    };
    auto base = std::make_shared<Base>();
    // The function stands for the desktop's source; its "wayland" can be told from the base's
    // "x11".
    DesktopFocusWorkspace workspace(base, [] {
        return platform::RunningApplication{2, "wayland", "wayland"};
    });
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "wayland");
    EXPECT_EQ(workspace.runningApplications("com.google.Chrome").size(), 1u);
    EXPECT_TRUE(workspace.openURL("https://example.com/"));
    EXPECT_EQ(workspace.runningApplication(9)->processIdentifier, 9);
    EXPECT_TRUE(workspace.activate(9));
    // Comparing the whole list shows that each of the other four questions was passed on once with
    // its argument unchanged, and that "front" is absent.
    EXPECT_EQ(base->asked,
              std::vector<std::string>(
                  {"running com.google.Chrome", "open https://example.com/", "pid 9", "activate 9"}));
}

using SessionBusIdleTest = PrivateBusTest;

TEST_F(SessionBusIdleTest, MillisecondsFromTheScreenSaverOrMutterAndTheFallbackWhenRefused) {
    struct Fallback : platform::InputIdle {
        std::optional<double> secondsSinceLastInput() override { return 99.0; }
    };
    DesktopObject screenSaver, mutter;
    // A lambda without captures converts to this plain function pointer, so the refusal can later
    // be assigned over the first answer.
    QDBusMessage (*refuse)(const QDBusMessage&) = [](const QDBusMessage& call) {
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                     QStringLiteral("GetSessionIdleTime is not supported on this platform"));
    };
    // The two services count milliseconds in different types: an unsigned 32-bit number here, 4500
    // for 4.5 seconds, and a 64-bit one from Mutter, 61250 for 61.25 seconds.
    screenSaver.answer = [](const QDBusMessage& call) {
        return call.createReply(QVariant::fromValue(uint(4500)));
    };
    mutter.answer = [](const QDBusMessage& call) {
        return call.createReply(QVariant::fromValue(qulonglong(61250)));
    };
    serve("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", screenSaver);
    serve("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", mutter);

    auto kde = SessionBusIdle::screenSaver(program());
    auto gnome = SessionBusIdle::mutter(program());
    EXPECT_EQ(offMainThread([&] { return kde->secondsSinceLastInput(); }), std::optional<double>(4.5));
    EXPECT_EQ(offMainThread([&] { return gnome->secondsSinceLastInput(); }), std::optional<double>(61.25));
    EXPECT_EQ(screenSaver.calls.value(0).member(), "GetSessionIdleTime");
    EXPECT_EQ(mutter.calls.value(0).member(), "GetIdletime");
    EXPECT_EQ(mutter.calls.value(0).interface(), "org.gnome.Mutter.IdleMonitor");

    // Plasma on Wayland refuses the question.
    screenSaver.answer = refuse;
    // A refusal without a fallback gives no value. A 0 would claim that the user had touched the
    // keyboard just now.
    EXPECT_EQ(offMainThread([&] { return kde->secondsSinceLastInput(); }), std::nullopt);
    // The fallback can be set on an object already in use; its 99.0 seconds are handed through as
    // they are, without the division by 1000.
    kde->setFallback(std::make_shared<Fallback>());
    EXPECT_EQ(offMainThread([&] { return kde->secondsSinceLastInput(); }), std::optional<double>(99.0));
    // An answer of another type is no answer.
    mutter.answer = [](const QDBusMessage& call) { return call.createReply(QVariant::fromValue(-5)); };
    EXPECT_EQ(offMainThread([&] { return gnome->secondsSinceLastInput(); }), std::nullopt);
    // With the name gone the object behind it cannot be reached, which has to end like a wrong
    // answer does.
    desktop().unregisterService("org.gnome.Mutter.IdleMonitor");
    EXPECT_EQ(offMainThread([&] { return gnome->secondsSinceLastInput(); }), std::nullopt);
}

namespace {

// The portal's GlobalShortcuts side: answers each request on its documented request object, as the
// real portal does, and keeps the shortcuts bound.
struct PortalDouble {
    DesktopObject portal;
    // The desktop's own connection, so that the signals come from the same bus name that answers
    // the calls.
    QDBusConnection connection;
    QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/1_0/kestrove");
    // The list of the latest BindShortcuts, recorded even when bindResponse refuses it, so a test
    // can wait for the request to arrive.
    QList<std::pair<QString, QVariantMap>> shortcuts;
    // The response code for BindShortcuts: 0 grants the binding, any other value refuses it.
    // CreateSession is granted in either case.
    uint bindResponse = 0;

    explicit PortalDouble(QDBusConnection bus) : connection(std::move(bus)) {
        portal.answer = [this](const QDBusMessage& call) {
            // A property read, answered directly and without a request object; the value is
            // wrapped in a variant as the Properties interface demands.
            if (call.member() == "Get") {
                return call.createReply(QVariant::fromValue(QDBusVariant(uint(1))));
            }
            const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments().last());
            // For a received call service() is the caller's unique name. A caller :1.42 with the
            // token t gets the request path /org/freedesktop/portal/desktop/request/1_42/t, which
            // the caller can work out and listen on before it sends the call.
            QString sender = call.service().mid(1).replace('.', '_');
            const QString request = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                    options.value("handle_token").toString();
            QVariantMap results;
            uint response = 0;
            if (call.member() == "CreateSession") {
                results.insert("session_handle", session);
            } else if (call.member() == "BindShortcuts") {
                shortcuts.clear();
                // The list arrives as an undecoded argument, an array of structures of a string
                // and a map. It has to be walked in exactly that nesting, and each begin needs its
                // end before the next element can be read.
                const QDBusArgument list = call.arguments().value(1).value<QDBusArgument>();
                list.beginArray();
                while (!list.atEnd()) {
                    std::pair<QString, QVariantMap> shortcut;
                    list.beginStructure();
                    list >> shortcut.first >> shortcut.second;
                    list.endStructure();
                    shortcuts.append(shortcut);
                }
                list.endArray();
                response = bindResponse;
                // The list is echoed even with a refusal, so the program has to go by the response
                // code and not by the presence of shortcuts.
                results.insert("shortcuts", call.arguments().value(1));
            }
            // Queued, so that the reply with the request's path leaves first and the Response
            // follows from a later turn of the event loop. The values are copied because the call
            // is over by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, request, response, results] {
                    QDBusMessage signal =
                        QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
                    signal << response << results;
                    connection.send(signal);
                },
                Qt::QueuedConnection);
            return call.createReply(QVariant::fromValue(QDBusObjectPath(request)));
        };
    }

    // Sends what the portal emits for a pressed shortcut. The session is a parameter so that a
    // test can also press in a session that is not the program's.
    void press(const QString& id, const QString& inSession) {
        QDBusMessage signal = QDBusMessage::createSignal(
            PortalHotKeySystem::path, PortalHotKeySystem::interfaceName, "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(inSession)) << id << qulonglong(1) << QVariantMap();
        connection.send(signal);
    }

    // Joins the trigger and the description of a bound shortcut for one comparison; an id that was
    // not bound gives an empty string.
    QString trigger(const QString& id) const {
        for (const auto& [name, options] : shortcuts) {
            if (name == id) {
                return options.value("preferred_trigger").toString() + " / " +
                       options.value("description").toString();
            }
        }
        return {};
    }
};

} // namespace

using PortalHotKeysTest = PrivateBusTest;

TEST_F(PortalHotKeysTest, BothCombinationsBindWithTheirTriggersAndEachPressRunsItsHandler) {
    PortalDouble portal(desktop());
    serve(PortalHotKeySystem::service, PortalHotKeySystem::path, portal.portal);
    ASSERT_TRUE(offMainThread([&] { return PortalHotKeySystem::offered(program()); }));
    auto system = std::make_shared<PortalHotKeySystem>(program());
    GlobalHotKey::State state(system);
    constexpr uint32_t controlOption = HotKeyModifier::control | HotKeyModifier::option;
    int links = 0, tabs = 0;
    bool offMainThread = false;
    auto handler = [&](int& count) {
        return [&] {
            ++count;
            // Or-ing keeps the flag set once any run was on another thread, however many correct
            // runs follow.
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    };
    // Registered from another thread, as the link router may.
    std::thread([&] {
        // The main thread, on which the double answers, is blocked in join() meanwhile. install()
        // therefore cannot wait for the portal: true means that the combination was accepted, not
        // that it is bound yet.
        EXPECT_TRUE(state.install(HotKeyCode::o, controlOption, handler(links)));
        EXPECT_TRUE(state.install(HotKeyCode::space, controlOption, handler(tabs)));
        // Key code 40 has no trigger name, so it is refused at once and must not turn up in the
        // list that is bound.
        EXPECT_FALSE(state.install(40, controlOption, [] {}));
    }).join();

    ASSERT_EVENTUALLY_EQ(system->boundShortcuts().size(), 2);
    // Get comes from offered(). The two installs share one session and one BindShortcuts that
    // carries both.
    EXPECT_EQ(portal.portal.members(), QStringList({"Get", "CreateSession", "BindShortcuts"}));
    EXPECT_EQ(portal.trigger("open-clipboard-link"), "CTRL+ALT+O / Offer the copied link in the link picker");
    EXPECT_EQ(portal.trigger("move-current-tab"),
              "CTRL+ALT+space / Offer the current tab in the link picker");

    portal.press("open-clipboard-link", portal.session);
    EXPECT_EVENTUALLY_EQ(links, 1);
    portal.press("move-current-tab", portal.session);
    EXPECT_EVENTUALLY_EQ(tabs, 1);
    // Another program's session and unknown shortcuts are not ours; a later press orders after them.
    portal.press("open-clipboard-link", "/org/freedesktop/portal/desktop/session/1_9/other");
    portal.press("nothing", portal.session);
    portal.press("move-current-tab", portal.session);
    EXPECT_EVENTUALLY_EQ(tabs, 2);
    // Signals from one connection arrive in order, so once the last press is counted the foreign
    // one has been handled too, and the count of links would show it.
    EXPECT_EQ(links, 1);
    EXPECT_FALSE(offMainThread);
}

TEST_F(PortalHotKeysTest, WithoutThePortalNothingIsOfferedAndARefusedBindingBindsNothing) {
    EXPECT_FALSE(PortalHotKeySystem::offered(program()));
    PortalDouble portal(desktop());
    portal.bindResponse = 2;
    serve(PortalHotKeySystem::service, PortalHotKeySystem::path, portal.portal);
    PortalHotKeySystem system(program());
    // Set before anything is registered; any press that got through after the refusal would fail
    // the test.
    system.installDispatcher([](HotKeyRef) { ADD_FAILURE() << "nothing is bound"; });
    // Registering succeeds although the portal will refuse: the refusal arrives later and shows
    // only in boundShortcuts().
    EXPECT_TRUE(
        system.registerHotKey(HotKeyCode::o, HotKeyModifier::control | HotKeyModifier::option, {1, 1}));
    ASSERT_EVENTUALLY(portal.shortcuts.size() == 1);
    // The refusal has arrived once a later round trip has.
    ASSERT_TRUE(offMainThread([&] { return PortalHotKeySystem::offered(program()); }));
    // Runs what the round trip has left queued for the main thread, so that the list is read after
    // the refusal was handled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(system.boundShortcuts().isEmpty());
}

TEST(PortalHotKeys, TriggersNameTheModifiersInTheirOrderAndRefuseUnknownOnes) {
    // The modifiers are bits, so the order in which a row combines them is lost and the order in
    // the text is hotKeyShortcut()'s own: control, option, shift, command, with option written as
    // ALT and command as LOGO. A null trigger marks a refusal: the bit 1 is no known modifier and
    // 40 no known key, and neither may be dropped silently.
    const struct {
        uint32_t keyCode, modifiers;
        const char* trigger;
    } cases[] = {
        {HotKeyCode::o, HotKeyModifier::control | HotKeyModifier::option, "CTRL+ALT+O"},
        {HotKeyCode::space, HotKeyModifier::option | HotKeyModifier::control, "CTRL+ALT+space"},
        {HotKeyCode::o, HotKeyModifier::command | HotKeyModifier::shift, "SHIFT+LOGO+O"},
        {HotKeyCode::space, 0, "space"},
        {HotKeyCode::o, HotKeyModifier::control | 1, nullptr},
        {40, HotKeyModifier::control, nullptr},
    };
    for (const auto& c : cases) {
        const auto shortcut = hotKeyShortcut(c.keyCode, c.modifiers);
        if (!c.trigger) {
            EXPECT_FALSE(shortcut) << c.keyCode << " " << c.modifiers;
        } else {
            ASSERT_TRUE(shortcut);
            EXPECT_EQ(shortcut->trigger.toStdString(), c.trigger);
        }
    }
}
