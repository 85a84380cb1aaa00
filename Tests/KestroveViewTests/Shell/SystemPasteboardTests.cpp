// The copied link read for the picker while another program is in front: the clipboard's owner,
// asked through the compositor or through our GNOME Shell extension, answers when it likes, and the
// program's main thread goes on meanwhile.
#include "FakeApplications.h"
#include "FakeScripting.h"
#include "HeadlessSway.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/GNOME/GnomeDesktop.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Desktop/X11/X11Desktop.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Services/LinkPicker.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/SystemPasteboard.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "ModelDoubles.h"
#include "Platform/Clipboard.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "Platform/Linux/WaylandSession.h"
#include "PrivateSessionBus.h"
#include "TestPlatform.h"

#include "Sanitized.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <condition_variable>
#include <fstream>

#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <utility>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// The links the picker was asked to show.
class ShownLinks : public LinkPicker {
public:
    void show(const QUrl& url,
              const QList<LinkTarget>&,
              const QMap<QString, QString>&,
              const std::optional<LinkTarget>&,
              const std::optional<RouteRule>&,
              std::function<void(const LinkTarget&)>) override {
        urls.append(url.toString());
    }
    QStringList urls;
};

// The clipboard through the compositor, whose owner writes its text for each read only when the test
// says, or not within the limit.
class LateClipboard : public platform::Clipboard {
public:
    bool readable() override { return true; }
    std::optional<std::string> text(std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        ++reads_;
        written_.wait_for(lock, limit, [this] { return text_.has_value(); });
        return std::exchange(text_, std::nullopt);
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void write(const std::string& text) {
        {
            std::lock_guard lock(mutex_);
            text_ = text;
        }
        written_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable written_;
    std::optional<std::string> text_;
    int reads_ = 0;
};

// A compositor that tells nothing but reads the clipboard through `clipboard`, where there is one.
CompositorParts compositorReading(std::shared_ptr<platform::Clipboard> clipboard) {
    CompositorParts parts =
        CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9"));
    parts.clipboard = std::move(clipboard);
    return parts;
}

// The process's peak resident memory so far, in KiB.
long peakMemoryKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A model over the test's platform whose clipboard command reads through `pasteboard` and offers what
// it finds to `picker`.
std::unique_ptr<AppModel> clipboardModel(const TestPlatform& platform,
                                         std::shared_ptr<Pasteboard> pasteboard,
                                         std::shared_ptr<LinkPicker> picker) {
    auto router = std::make_shared<LinkRouterService>();
    router->setPicker(std::move(picker));
    AppModelEnvironment environment;
    environment.services = platform.services;
    environment.loginItemService = std::make_shared<NoLoginItem>();
    environment.pasteboard = std::move(pasteboard);
    environment.linkRouter = router;
    environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
        platform::MimeAppsHandlers::Directories{
            platform.root / "config", {}, platform.root / "data", {}, {}, {}},
        platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
    return std::make_unique<AppModel>(
        std::make_shared<ArchiveStore>(platform.root / "archive.sqlite"),
        [] {},
        false,
        std::make_shared<BrowserGrantStore>(platform.services),
        environment);
}

} // namespace

using ClipboardLinkTest = PrivateBusTest;

// Pressed twice while the owner takes its time: one read, the window's timers run meanwhile, then one
// picker with the link. Pressed again and quit before the answer: nothing, and no crash.
TEST_F(ClipboardLinkTest, TheOwnersLateAnswerReachesThePickerWhileTheMainThreadGoesOn) {
    DesktopObject shell;
    QList<QDBusMessage> clipboardCalls; // left for the test to answer
    shell.answer = [&](const QDBusMessage& call) {
        clipboardCalls.append(call);
        return QDBusMessage();
    };
    serve(GnomeFocus::service, GnomeFocus::path, shell);

    struct Owner {
        const char* desktop;
        bool gnome;
    };
    for (const Owner owner : {Owner{"sway", false}, Owner{"GNOME", true}}) {
        SCOPED_TRACE(owner.desktop);
        TestPlatform platform;
        auto applications = std::make_shared<FakeApplications>();
        for (BrowserKind kind : {BrowserKind::chrome, BrowserKind::firefox}) {
            applications->installed[browser_kind::bundleIdentifier(kind)] =
                std::filesystem::path("/apps") / browser_kind::bundleIdentifier(kind);
        }
        platform.services.applications = applications;
        platform.services.workspace = std::make_shared<FakeWorkspace>();
        auto clipboard = std::make_shared<LateClipboard>();
        std::unique_ptr<DesktopFamily> desktopFamily;
        if (owner.gnome) {
            desktopFamily = std::make_unique<GnomeDesktop>(program(), compositorReading(nullptr));
        } else {
            desktopFamily = std::make_unique<WaylandDesktop>(platform::DesktopSession::Wlroots,
                                                             compositorReading(clipboard));
        }
        clipboardCalls.clear();
        const auto reads = [&] { return owner.gnome ? int(clipboardCalls.size()) : clipboard->reads(); };
        int answered = 0;
        const auto answer = [&](const QString& text) {
            if (owner.gnome) {
                ASSERT_TRUE(desktop().send(clipboardCalls.value(answered++).createReply(text)));
            } else {
                clipboard->write(text.toStdString());
            }
        };

        auto picker = std::make_shared<ShownLinks>();
        // Another program is in front.
        auto model = clipboardModel(
            platform, std::make_shared<SystemPasteboard>(desktopFamily.get(), [] { return false; }), picker);
        ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());

        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        model->openClipboardLink();
        model->openClipboardLink();
        ASSERT_EVENTUALLY(reads() == 1 && ticks >= 3);
        EXPECT_TRUE(picker->urls.isEmpty());
        answer(QStringLiteral("https://example.org/copied"));
        EXPECT_EVENTUALLY_EQ(picker->urls, QStringList{"https://example.org/copied"});
        EXPECT_EQ(reads(), 1) << "the second press asked nothing more";
        EXPECT_EQ(model->routerStatus(), "");

        model->openClipboardLink();
        ASSERT_EVENTUALLY_EQ(reads(), 2);
        model.reset();
        answer(QStringLiteral("https://example.org/after"));
        // Whatever the late answer brings has reached the main thread once a later one has.
        background::waitForDone();
        bool later = false;
        desktopFamily->clipboardText(5000, false, [&](DesktopFamily::ClipboardAnswer) { later = true; });
        ASSERT_EVENTUALLY_EQ(reads(), 3);
        answer({});
        ASSERT_EVENTUALLY(later);
        QCoreApplication::processEvents();
        EXPECT_EQ(picker->urls.size(), 1) << "no picker once the model is gone";
    }
}

// Qt may say one of our windows has the focus while another program's has it: the compositor moved
// the focus and Qt has not seen it yet, or dropped the leave event. And Qt's read waits on the main
// thread for the owner, however long it takes and whatever it writes. Where the desktop reads the
// clipboard for a program in the background, it is asked whatever Qt holds; elsewhere what Qt reads
// is taken.
TEST_F(ClipboardLinkTest, AnEmptyReadWhileQtThinksItHasTheFocusIsAskedOfTheDesktop) {
    const QString link = QStringLiteral("https://example.org/in-front");
    DesktopObject shell;
    shell.answer = [&](const QDBusMessage& call) { return call.createReply(link); };
    serve(GnomeFocus::service, GnomeFocus::path, shell);

    struct Case {
        const char* desktop;
        bool dataControl;
        bool gnome;
        QString qtHolds;
        std::optional<QString> expected;
        int desktopReads;
    };
    const Case cases[] = {
        {"sway", true, false, {}, link, 1},
        {"GNOME", false, true, {}, link, 1},
        {"sway", true, false, QStringLiteral("https://example.org/ours"), link, 1},
        {"Hyprland", false, false, QStringLiteral("https://example.org/ours"), "https://example.org/ours", 0},
        // No reader for the background: the clipboard is empty, not unreadable.
        {"Hyprland", false, false, {}, std::nullopt, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.desktop + std::string(each.qtHolds.isEmpty() ? "" : ", Qt holds a text"));
        auto clipboard = std::make_shared<LateClipboard>();
        clipboard->write(link.toStdString());
        const CompositorParts parts = compositorReading(each.dataControl ? clipboard : nullptr);
        std::unique_ptr<DesktopFamily> desktopFamily;
        if (each.gnome) {
            desktopFamily = std::make_unique<GnomeDesktop>(program(), parts);
        } else {
            desktopFamily = std::make_unique<WaylandDesktop>(platform::DesktopSession::Wlroots, parts);
        }
        shell.calls.clear();
        if (each.qtHolds.isEmpty()) {
            QGuiApplication::clipboard()->clear();
        } else {
            QGuiApplication::clipboard()->setText(each.qtHolds);
        }

        SystemPasteboard pasteboard(desktopFamily.get(), [] { return true; });
        std::optional<std::optional<QString>> read;
        QString unreadable;
        pasteboard.readPlainText([&](std::optional<QString> text, QString message) {
            read = std::move(text);
            unreadable = std::move(message);
        });
        ASSERT_EVENTUALLY(read.has_value());
        EXPECT_EQ(*read, each.expected);
        EXPECT_EQ(unreadable.toStdString(), "");
        EXPECT_EQ(int(shell.calls.size()) + (each.dataControl ? clipboard->reads() : 0), each.desktopReads);
    }
    QGuiApplication::clipboard()->clear();
}

// A text longer than the readers' limit is no link, from whichever reader: the status line says so at
// once, the extension is asked for no more than the limit, and what is read past it goes no further.
TEST_F(ClipboardLinkTest, AnOverLongTextIsNoLinkFromEveryReader) {
    const std::string link = "https://example.org/long?q=";
    const auto withLength = [&](std::size_t bytes) { return link + std::string(bytes - link.size(), 'a'); };
    const std::size_t limit = platform::Clipboard::maximumText;
    DesktopObject shell;
    std::string held;
    shell.answer = [&](const QDBusMessage& call) { return call.createReply(QString::fromStdString(held)); };
    serve(GnomeFocus::service, GnomeFocus::path, shell);

    struct Case {
        const char* desktop;
        enum { dataControl, extension, ours } reader;
        std::string copied;
        bool offered;
    };
    // Two bytes a character, so that only a count of bytes finds the last one too long.
    std::string wide = link;
    while (wide.size() <= limit) {
        wide += "é";
    }
    const Case cases[] = {
        {"sway", Case::dataControl, withLength(limit), true},
        {"sway", Case::dataControl, withLength(limit + 1), false},
        {"GNOME", Case::extension, withLength(limit), true},
        // The extension reads no further; a longer answer is still no link.
        {"GNOME", Case::extension, withLength(limit + 1), false},
        {"X11", Case::ours, withLength(limit), true},
        {"X11", Case::ours, withLength(limit + 1), false},
        {"X11", Case::ours, wide, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.desktop) + ", " + std::to_string(each.copied.size()) + " bytes");
        TestPlatform platform;
        auto clipboard = std::make_shared<LateClipboard>();
        // As the data-control reader hands it over: nothing past the limit.
        clipboard->write(each.copied.size() > limit ? std::string() : each.copied);
        const CompositorParts parts =
            compositorReading(each.reader == Case::dataControl ? clipboard : nullptr);
        std::unique_ptr<DesktopFamily> desktopFamily;
        switch (each.reader) {
        case Case::dataControl:
            desktopFamily = std::make_unique<WaylandDesktop>(platform::DesktopSession::Wlroots, parts);
            break;
        case Case::extension:
            desktopFamily = std::make_unique<GnomeDesktop>(program(), parts);
            break;
        case Case::ours:
            desktopFamily = std::make_unique<X11Desktop>();
            break;
        }
        shell.calls.clear();
        held = each.copied;
        if (each.reader == Case::ours) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(each.copied));
        } else {
            QGuiApplication::clipboard()->clear();
        }

        auto picker = std::make_shared<ShownLinks>();
        auto model = clipboardModel(
            platform, std::make_shared<SystemPasteboard>(desktopFamily.get(), [] { return false; }), picker);
        model->openClipboardLink();
        ASSERT_EVENTUALLY(!picker->urls.isEmpty() || !model->routerStatus().isEmpty());
        EXPECT_EQ(picker->urls.size(), each.offered ? 1 : 0);
        EXPECT_EQ(model->routerStatus().toStdString(), each.offered ? "" : "no link on the clipboard");
        if (each.reader == Case::extension) {
            ASSERT_EQ(shell.calls.size(), 1);
            EXPECT_EQ(shell.calls[0].arguments(),
                      (QVariantList{uint(limit), uint(SystemPasteboard::limitMs - 1000)}));
        }
    }
    QGuiApplication::clipboard()->clear();
}

// What the GNOME Shell extension said instead of the text is told as it happened: only an absent
// extension is advice to enable it, and the advice comes first, so that a cut line still shows it.
TEST_F(ClipboardLinkTest, TheExtensionsReasonForNoTextIsSaid) {
    QString error;
    DesktopObject shell;
    shell.answer = [&](const QDBusMessage& call) {
        return call.createErrorReply(error, QStringLiteral("no"));
    };
    serve(GnomeFocus::service, GnomeFocus::path, shell);
    QGuiApplication::clipboard()->clear();

    struct Case {
        const char* error;
        const char* said;
    };
    const Case cases[] = {
        {GnomeFocus::ownerSilentError, "the program that copied the text isn't handing it over"},
        {"org.freedesktop.DBus.Error.NoReply", "GNOME Shell didn't hand over the clipboard in time"},
        {"org.freedesktop.DBus.Error.UnknownObject",
         "enable the Kestrove Focus extension to read the clipboard"},
        {"org.freedesktop.DBus.Error.UnknownMethod",
         "enable the Kestrove Focus extension to read the clipboard"},
        {"org.freedesktop.DBus.Error.InvalidArgs",
         "update the Kestrove Focus extension to read the clipboard"},
        {"org.freedesktop.DBus.Error.AccessDenied",
         "the Kestrove Focus extension reads the clipboard only for the installed Kestrove"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.error);
        error = QString::fromLatin1(each.error);
        GnomeDesktop gnome(program(), compositorReading(nullptr));
        SystemPasteboard pasteboard(&gnome, [] { return false; });
        std::optional<QString> said;
        pasteboard.readPlainText([&](std::optional<QString> text, QString unreadable) {
            EXPECT_FALSE(text.has_value());
            said = unreadable;
        });
        ASSERT_EVENTUALLY(said.has_value());
        EXPECT_EQ(said->toStdString(), each.said);
    }
}

// 50 MB copied in a real compositor, beginning as a link: read through its data-control protocol, it
// is no link, the main thread answers what is posted to it all the while, and the read holds no more
// memory than the limit.
TEST_F(ClipboardLinkTest, AHugeCopyUnderSwayIsNoLinkWhileTheMainThreadAnswers) {
    HeadlessSway sway;
    if (!sway.installed()) {
        GTEST_SKIP() << sway.reason();
    }
    ASSERT_TRUE(sway.ok()) << sway.reason();
    if (sway.run({"which", "wl-copy"}).output.empty()) {
        GTEST_SKIP() << "wl-copy is not installed";
    }
    ASSERT_TRUE(sway.start({"sh",
                            "-c",
                            "{ printf https://example.org/; head -c 52428800 /dev/zero | tr '\\0' a; } | "
                            "wl-copy --foreground"},
                           {},
                           sway.folder() / "wl-copy.log"));
    ASSERT_EVENTUALLY(!sway.run({"wl-paste", "--list-types"}).output.empty());

    TestPlatform platform;
    auto session = std::make_shared<platform::WaylandSession>(sway.display());
    ASSERT_TRUE(session->connected());
    WaylandDesktop desktopFamily(platform::DesktopSession::Wlroots, CompositorParts::of(session));
    auto picker = std::make_shared<ShownLinks>();
    // One of our windows has the focus.
    auto model = clipboardModel(
        platform, std::make_shared<SystemPasteboard>(&desktopFamily, [] { return true; }), picker);

    const long peakBefore = peakMemoryKiB();
    model->openClipboardLink();
    // Each probe posts the next once it has run: the longest wait of one is how late the loop answered.
    using Clock = std::chrono::steady_clock;
    int answered = 0;
    Clock::duration longest{};
    // The probe still posted as the test ends goes with this, not into the next test's stack.
    QObject probes;
    std::function<void()> probe = [&, posted = Clock::now()]() mutable {
        ++answered;
        longest = std::max(longest, Clock::now() - posted);
        posted = Clock::now();
        if (model->routerStatus().isEmpty()) {
            QMetaObject::invokeMethod(
                &probes, [&] { probe(); }, Qt::QueuedConnection);
        }
    };
    QMetaObject::invokeMethod(
        &probes, [&] { probe(); }, Qt::QueuedConnection);
    ASSERT_EVENTUALLY_EQ(model->routerStatus().toStdString(), "no link on the clipboard");
    EXPECT_TRUE(picker->urls.isEmpty());
    EXPECT_GT(answered, 1) << "the main thread answered nothing while the clipboard was read";
    const long grown = peakMemoryKiB() - peakBefore;
    // The limit and a read's buffer, with room to spare; reading a megabyte already passes it.
    EXPECT_LT(grown, kestrove::testing::sanitized ? 8 * 1024 : 1024) << "the read held " << grown << " KiB";
    std::cout << "main thread answered " << answered << " probes, the latest after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
              << " ms; peak memory grew by " << grown << " KiB\n";
}
