#include "Kestrove/Desktop/FourCharCode.h"
#include "RoutingFixture.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// Process identifiers: the service's own, and two other applications that the fake session lists
// as running.
constexpr int self = 500, sender = 600, editor = 700;

// A service with its own host: a clock the test moves, windows it counts, a session it sets.
struct ServiceFixture : RoutingFixture {
    // The callbacks hold a pointer to this fixture, so it must stay where it was made. The state
    // they use is ready before this body runs, since members are initialised first.
    ServiceFixture() {
        install({BrowserKind::safari});
        workspace->running = {{sender, "org.example.Mail", "Mail"}, {editor, "org.example.Editor", "Editor"}};
        LinkRouterService::Host host;
        // Read anew at each call, so a test can change the window state between two links.
        host.anyWindowVisible = [this] { return windowVisible; };
        host.hideApplication = [this] { ++hides; };
        host.becomeAccessory = [this] { ++accessory; };
        // Keeps the service's observer, so that a test can play the session and report an
        // activation by calling it.
        host.observeActivations = [this](std::function<void(int)> observer) {
            activated = std::move(observer);
        };
        host.workspace = workspace;
        host.now = [this] { return clock; };
        host.installHotKey = [this](uint32_t keyCode, uint32_t modifiers, GlobalHotKey::Handler handler) {
            hotKeys.push_back({keyCode, modifiers});
            handlers.push_back(std::move(handler));
            // The attempt is recorded before it is judged, so a refused key still takes a number:
            // the reference's id is its place among the attempts, starting at 1.
            return keyCode == refusedKey
                       ? std::nullopt
                       : std::optional<HotKeyRef>(HotKeyRef{fourCharCode("KVLK"), uint32_t(hotKeys.size())});
        };
        host.processIdentifier = self;
        service = std::make_unique<LinkRouterService>(host);
    }
    // Kept out of the constructor so that a test can send links or press hot keys before there is
    // a model. The same model fills both of the receiver's parameters.
    void attachModel() {
        AppModel& model = makeModel();
        service->setReceiver(&model, &model);
    }
    std::vector<std::string> opened() {
        std::vector<std::string> urls;
        for (const auto& run : launcher->runs)
            urls.push_back(run.arguments.back());
        return urls;
    }

    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    bool windowVisible = false;
    int hides = 0, accessory = 0;
    uint32_t refusedKey = 0;
    std::function<void(int)> activated;
    std::vector<std::pair<uint32_t, uint32_t>> hotKeys;
    std::vector<GlobalHotKey::Handler> handlers;
    // Declared last and so destroyed first, while the state its callbacks use still exists.
    std::unique_ptr<LinkRouterService> service;
};

} // namespace

TEST(LinkRouterService, ARoutedLinkHidesTheApplicationTwiceAndReturnsTheFocusToTheSender) {
    ServiceFixture f;
    f.attachModel();
    f.workspace->frontmost = platform::RunningApplication{editor, "org.example.Editor", "Editor"};

    // The scheme and the host come out in lower case, as they do not depend on case.
    f.service->handleGetURL("HTTPS://Example.org/a", sender);
    EXPECT_EQ(f.opened(), std::vector<std::string>{"https://example.org/a"});
    EXPECT_EQ(f.service->lastURLEventAt(), f.clock);
    EXPECT_EQ(f.hides, 1);
    EXPECT_EQ(f.accessory, 1);
    EXPECT_EQ(f.workspace->activatedPids, std::vector<int>{sender});
    EXPECT_FALSE(f.service->urlSender()) << "consumed by the successful routing";
    // The editor in front was noted too, but the sender came first when the focus was given back.
    EXPECT_EQ(f.service->lastNonSelfFrontmostPid(), editor);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.hides, 2) << "hidden once more on the next turn";

    // A window showing at the event: nothing is hidden, the focus still goes back.
    f.windowVisible = true;
    f.service->handleGetURL("https://example.org/b", sender);
    // A second hide would be waiting for this turn, so it is run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.hides, 2);
    EXPECT_EQ(f.accessory, 1);
    EXPECT_EQ(f.workspace->activatedPids, (std::vector<int>{sender, sender}));
}

TEST(LinkRouterService, FocusFallsBackToTheLastOtherFrontmostApplication) {
    ServiceFixture f;
    f.attachModel();
    // Installing is what hands the observer to the host; before it, no activation can be reported.
    f.service->install();
    ASSERT_TRUE(f.activated);

    // No sender and no other application ever in front: nothing is activated.
    f.service->handleGetURL("https://example.org/", 0);
    EXPECT_TRUE(f.workspace->activatedPids.empty());

    // The sender is this process itself; an application the session activated is the candidate.
    f.activated(self);
    f.activated(editor);
    // Giving the focus to the service's own process would be no return at all, so the editor is
    // chosen instead.
    f.service->handleGetURL("https://example.org/", self);
    EXPECT_EQ(f.workspace->activatedPids, std::vector<int>{editor});

    // A sender that quit before routing ended is passed over.
    f.service->handleGetURL("https://example.org/", 4242);
    // 4242 is not among the running applications. The list grows by one entry with each link,
    // which shows that every link led to an activation of its own.
    EXPECT_EQ(f.workspace->activatedPids, (std::vector<int>{editor, editor}));

    // So is one without a window, such as the shell that ran the open tool.
    f.workspace->windowless.insert(sender);
    f.service->handleGetURL("https://example.org/", sender);
    EXPECT_EQ(f.workspace->activatedPids, (std::vector<int>{editor, editor, editor}));
}

TEST(LinkRouterService, LinksThatAreNotWebLinksAreIgnoredWithoutATrace) {
    ServiceFixture f;
    f.attachModel();
    // These lack a scheme, carry one that is not for web pages, begin with a dash, are empty or
    // have a space in the host.
    for (const QString& text : {QString("mailto:a@example.org"),
                                QString("file:///etc/passwd"),
                                QString("example.org"),
                                QString("-https://example.org"),
                                QString(""),
                                QString("ftp://example.org/"),
                                QString("javascript:alert(1)"),
                                QString("https://exa mple.org/")}) {
        f.service->handleGetURL(text, sender);
    }
    // The time and the sender are noted only for a link that passes the check, so a refused one
    // cannot change which application gets the focus later.
    EXPECT_FALSE(f.service->lastURLEventAt());
    EXPECT_FALSE(f.service->urlSender());
    EXPECT_TRUE(f.launcher->runs.empty());
    EXPECT_EQ(f.hides, 0);
}

TEST(LinkRouterService, OddButValidLinksAreRoutedWhole) {
    ServiceFixture f;
    f.attachModel();
    const QString huge = "https://example.org/?q=" + QString(100 * 1024, 'a');
    f.service->handleGetURL(huge, 0);
    // The NUL is added as a character of its own, because a string literal would end at it.
    f.service->handleGetURL(QString("https://example.org/a") + QChar(0) + "b", 0);
    ASSERT_EQ(f.opened().size(), 2u);
    EXPECT_EQ(f.opened()[0], huge.toStdString());
    EXPECT_EQ(f.opened()[1], "https://example.org/a%00b") << "a NUL never reaches a command line raw";
}

TEST(LinkRouterService, WithoutAModelOnlyTheLatestLinkIsHeldAndRoutedOnce) {
    ServiceFixture f;
    f.service->handleGetURL("https://example.org/first", sender);
    f.service->handleGetURL("https://example.org/second", sender);
    // The second link replaced the first; there is no queue.
    EXPECT_EQ(f.service->pendingURL(), QUrl("https://example.org/second"));
    f.service->drainPending();
    EXPECT_TRUE(f.service->pendingURL()) << "still held without a model";

    f.attachModel();
    f.service->drainPending();
    // The first call empties the held link, so this one finds nothing and opens nothing.
    f.service->drainPending();
    EXPECT_EQ(f.opened(), std::vector<std::string>{"https://example.org/second"});
    EXPECT_FALSE(f.service->pendingURL());
    // A link that was held hides the application as a direct one does. The count is 1 and not 2
    // because the event loop has not turned yet.
    EXPECT_EQ(f.hides, 1);
}

TEST(LinkRouterService, AFailedRoutingLeavesWindowsAndFocusAlone) {
    ServiceFixture f;
    // With no browser installed, the routing has nothing to launch and must fail.
    f.launcher->installed.clear();
    AppModel& model = f.makeModel();
    f.service->setReceiver(&model, &model);
    f.service->handleGetURL("https://example.org/", sender);
    EXPECT_EQ(model.routerStatus(), "✗ couldn't open link — no browser found");
    // The event counts from its arrival, whether or not the link could be opened.
    EXPECT_EQ(f.service->lastURLEventAt(), f.clock);
    EXPECT_EQ(f.hides, 0);
    EXPECT_TRUE(f.workspace->activatedPids.empty());
    ASSERT_TRUE(f.service->urlSender()) << "kept until the next event";
    EXPECT_EQ(f.service->urlSender()->processIdentifier, sender);
}

TEST(LinkRouterService, ABurstOfLinksIsRoutedOnceEachInOrder) {
    ServiceFixture f;
    f.attachModel();
    std::vector<std::string> expected;
    // The clock stands still and the event loop never turns during the burst, so links with the
    // same time are neither merged nor put off.
    for (int i = 0; i < 100; ++i) {
        expected.push_back("https://example.org/" + std::to_string(i));
        f.service->handleGetURL(QString::fromStdString(expected.back()), sender);
    }
    EXPECT_EQ(f.opened(), expected);
}

TEST(LinkRouterService, InstallRegistersBothHotKeysOnceAndTheyReachTheModelLater) {
    ServiceFixture f;
    f.refusedKey = HotKeyCode::space;
    f.workspace->frontmost = platform::RunningApplication{editor, "org.example.Editor", "Editor"};
    f.service->install();
    // The second call must add nothing: the list below still has two entries, not four.
    f.service->install();
    EXPECT_EQ(f.hotKeys, (std::vector<std::pair<uint32_t, uint32_t>>{{31, 6144}, {49, 6144}}));
    ASSERT_EQ(f.service->hotKeyRefs().size(), 2u);
    EXPECT_EQ(f.service->hotKeyRefs()[0]->id, 1u);
    EXPECT_FALSE(f.service->hotKeyRefs()[1]) << "a refused key leaves a missing reference";
    EXPECT_EQ(f.service->lastNonSelfFrontmostPid(), editor);

    f.handlers[0](); // no model yet: nothing happens
    // Runs whatever the key press may have queued, so that an action kept for later would show
    // itself before the model exists.
    QCoreApplication::processEvents();
    AppModel& model = f.makeModel();
    f.service->setReceiver(&model, &model);
    f.handlers[0]();
    EXPECT_EQ(model.routerStatus(), "") << "the action runs on a later turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(model.routerStatus(), "no link on the clipboard");
    // The handler is called directly, so it works although its key was refused. It acts on the
    // application last seen in front, the editor, which is no browser.
    f.handlers[1]();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.routerStatus(), "Editor isn't a browser");
}
