// The copied link read for the picker while another program is in front: the clipboard's owner,
// asked through the compositor or through our GNOME Shell extension, answers when it likes, and the
// program's main thread goes on meanwhile.
#include "Common/BackgroundTask.h"
#include "Desktop/DesktopIntegration.h"
#include "Desktop/GNOME/GnomeFocusWorkspace.h"
#include "FakeApplications.h"
#include "FakeScripting.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Model/AppModel.h"
#include "ModelDoubles.h"
#include "Platform/Clipboard.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "PrivateSessionBus.h"
#include "Services/LaunchAtLogin.h"
#include "Services/LinkPicker.h"
#include "Services/LinkRouterService.h"
#include "SessionVariables.h"
#include "Shell/SystemPasteboard.h"
#include "TestPlatform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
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
        SessionVariables session({{"WAYLAND_DISPLAY", "wayland-1"},
                                  {"XDG_SESSION_TYPE", "wayland"},
                                  {"XDG_CURRENT_DESKTOP", owner.desktop}});
        TestPlatform platform;
        auto applications = std::make_shared<FakeApplications>();
        for (BrowserKind kind : {BrowserKind::chrome, BrowserKind::firefox}) {
            applications->installed[browser_kind::bundleIdentifier(kind)] =
                std::filesystem::path("/apps") / browser_kind::bundleIdentifier(kind);
        }
        platform.services.applications = applications;
        platform.services.workspace = std::make_shared<FakeWorkspace>();
        auto clipboard = std::make_shared<LateClipboard>();
        platform.services.clipboard = owner.gnome ? nullptr : clipboard;
        platform.reinstall();
        DesktopFocusStatus status;
        if (owner.gnome) {
            status.setGnome(std::make_shared<GnomeFocus>(program()));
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
        auto router = std::make_shared<LinkRouterService>();
        router->setPicker(picker);
        AppModelEnvironment environment;
        environment.loginItemService = std::make_shared<NoLoginItem>();
        environment.defaults = platform.userDefaults;
        // Another program is in front.
        environment.pasteboard = std::make_shared<SystemPasteboard>(&status, [] { return false; });
        environment.linkRouter = router;
        environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
            platform::MimeAppsHandlers::Directories{
                platform.root / "config", {}, platform.root / "data", {}, {}, {}},
            platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
        auto model = std::make_unique<AppModel>(
            std::make_shared<ArchiveStore>(platform.root / "archive.sqlite"),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.userDefaults),
            environment);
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
        status.clipboardText(5000, [&](std::optional<QString>) { later = true; });
        if (owner.gnome) {
            ASSERT_EVENTUALLY_EQ(reads(), 3);
            answer({});
        }
        ASSERT_EVENTUALLY(later);
        QCoreApplication::processEvents();
        EXPECT_EQ(picker->urls.size(), 1) << "no picker once the model is gone";
    }
}

// Qt may say one of our windows has the focus while another program's has it: the compositor moved
// the focus and Qt has not seen it yet, or dropped the leave event. Nothing read there is asked again
// where the desktop reads the clipboard for a program in the background; what Qt reads is taken.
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
        {"sway", true, false, QStringLiteral("https://example.org/ours"), "https://example.org/ours", 0},
        // No reader for the background: the clipboard is empty, not unreadable.
        {"Hyprland", false, false, {}, std::nullopt, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.desktop + std::string(each.qtHolds.isEmpty() ? "" : ", Qt holds a text"));
        SessionVariables session({{"WAYLAND_DISPLAY", "wayland-1"},
                                  {"XDG_SESSION_TYPE", "wayland"},
                                  {"XDG_CURRENT_DESKTOP", each.desktop}});
        TestPlatform platform;
        auto clipboard = std::make_shared<LateClipboard>();
        clipboard->write(link.toStdString());
        platform.services.clipboard = each.dataControl ? clipboard : nullptr;
        platform.reinstall();
        DesktopFocusStatus status;
        if (each.gnome) {
            status.setGnome(std::make_shared<GnomeFocus>(program()));
        }
        shell.calls.clear();
        if (each.qtHolds.isEmpty()) {
            QGuiApplication::clipboard()->clear();
        } else {
            QGuiApplication::clipboard()->setText(each.qtHolds);
        }

        SystemPasteboard pasteboard(&status, [] { return true; });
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
