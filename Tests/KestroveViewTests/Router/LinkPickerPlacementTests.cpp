#include "Desktop/DesktopIntegration.h"
#include "Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Desktop/WindowPlacement.h"
#include "EventualExpectations.h"
#include "FakeScripting.h"
#include "PrivateSessionBus.h"
#include "SessionVariables.h"
#include "TestPlatform.h"
#include "Views/Router/LinkPickerPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <map>

using namespace kestrove;
using kestrove::testing::DesktopObject;
using kestrove::testing::FakeWorkspace;
using kestrove::testing::PrivateBusTest;
using kestrove::testing::SessionVariables;
using kestrove::testing::TestPlatform;

namespace {

QPoint shownAt(LinkPickerPanelController& controller) {
    const QList<LinkTarget> targets{LinkTarget(BrowserKind::chrome, "Default"),
                                    LinkTarget(BrowserKind::firefox, "")};
    controller.show(
        QUrl("https://example.org/"), targets, {}, std::nullopt, std::nullopt, [](const LinkTarget&) {});
    return controller.panel() ? controller.panel()->pos() : QPoint(-1, -1);
}

} // namespace

// Under X11 the panel opens under the pointer; a Wayland session tells no client where the pointer
// is, so there it is centred on the screen and opaque, unless the desktop's piece of ours asks where
// it goes. Either way it takes the keyboard focus.
TEST(LinkPickerPlacement, UnderThePointerOnX11AndCentredOnWayland) {
    TestPlatform platform;
    platform.services.workspace = std::make_shared<FakeWorkspace>();
    platform.reinstall();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    const QPoint pointer = available.topLeft() + QPoint(40, 30);
    QCursor::setPos(pointer);

    {
        SessionVariables x11({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}});
        LinkPickerPanelController controller;
        const QPoint at = shownAt(controller);
        ASSERT_TRUE(controller.panel());
        EXPECT_EQ(
            at,
            LinkPickerPanelController::placement(QCursor::pos(), available, controller.panel()->height()));
        EXPECT_EVENTUALLY(controller.panel()->isActiveWindow());
    }
    {
        SessionVariables sway({{"DISPLAY", ":0"},
                               {"WAYLAND_DISPLAY", "wayland-1"},
                               {"XDG_SESSION_TYPE", "wayland"},
                               {"XDG_CURRENT_DESKTOP", "sway"}});
        LinkPickerPanelController controller;
        const QPoint at = shownAt(controller);
        ASSERT_TRUE(controller.panel());
        EXPECT_EQ(at + QPoint(controller.panel()->width() / 2, controller.panel()->height() / 2),
                  available.center());
        EXPECT_EVENTUALLY(controller.panel()->isActiveWindow());
        // Opaque to its corners: no desktop shows what lies below through it.
        const QImage drawn = controller.panel()->grab().toImage();
        EXPECT_FALSE(controller.panel()->testAttribute(Qt::WA_TranslucentBackground));
        for (const QPoint corner : {QPoint(0, 0), QPoint(drawn.width() - 1, drawn.height() - 1)}) {
            EXPECT_EQ(qAlpha(drawn.pixel(corner)), 255);
        }
    }
    // A desktop piece of ours that asks where the panel goes (the KWin script) is told: under the
    // pointer, by the panel's title, which is its link.
    {
        SessionVariables kde({{"WAYLAND_DISPLAY", "wayland-1"},
                              {"XDG_SESSION_TYPE", "wayland"},
                              {"XDG_CURRENT_DESKTOP", "KDE"}});
        LinkPickerPanelController controller;
        shownAt(controller);
        ASSERT_TRUE(controller.panel());
        const QString title = controller.panel()->windowTitle();
        EXPECT_TRUE(title.startsWith(controller.state().url)) << title.toStdString();
        const QRect area(0, 0, 1280, 800);
        EXPECT_EQ(WindowPlacement::place(title, QPoint(300, 200), area),
                  LinkPickerPanelController::placement(QPoint(300, 200), area, controller.panel()->height()));
        EXPECT_FALSE(WindowPlacement::place(QStringLiteral("another window"), QPoint(300, 200), area));
    }
}

// On GNOME our Shell extension tells the pointer and moves the panel there. The Shell answers when
// its own loop gets to it: the panel shows meanwhile and is moved once the answer comes, unless it
// was closed before.
using LinkPickerOnGnome = PrivateBusTest;

TEST_F(LinkPickerOnGnome, MovedUnderThePointerOnceTheShellAnswersAndNotOnceClosed) {
    SessionVariables gnome({{"WAYLAND_DISPLAY", "wayland-1"},
                            {"XDG_SESSION_TYPE", "wayland"},
                            {"XDG_CURRENT_DESKTOP", "GNOME"}});
    TestPlatform platform;
    platform.services.workspace = std::make_shared<FakeWorkspace>();
    platform.reinstall();
    DesktopObject shell;
    QList<QDBusMessage> pointerCalls; // left for the test to answer
    shell.answer = [&](const QDBusMessage& call) {
        if (call.member() == "Pointer") {
            pointerCalls.append(call);
            return QDBusMessage();
        }
        return call.createReply();
    };
    serve(GnomeFocus::service, GnomeFocus::path, shell);
    DesktopFocusStatus status;
    status.setGnome(std::make_shared<GnomeFocus>(program()));
    const QVariantList pointerAnswer{300, 200, 0, 0, 1280, 800};
    auto moves = [&] { return shell.members().count("MoveWindow"); };

    LinkPickerPanelController controller(&status);
    shownAt(controller);
    ASSERT_TRUE(controller.panel());
    EXPECT_TRUE(controller.panel()->isVisible()) << "shown before the Shell has answered";
    ASSERT_EVENTUALLY_EQ(pointerCalls.size(), 1);
    EXPECT_EQ(moves(), 0);
    ASSERT_TRUE(desktop().send(pointerCalls[0].createReply(pointerAnswer)));
    ASSERT_EVENTUALLY_EQ(moves(), 1);
    const QDBusMessage move = shell.calls.last();
    const QPoint expected = LinkPickerPanelController::placement(
        QPoint(300, 200), QRect(0, 0, 1280, 800), controller.panel()->height());
    EXPECT_EQ(move.arguments(),
              (QVariantList{controller.panel()->windowTitle(), expected.x(), expected.y()}));

    shownAt(controller);
    ASSERT_EVENTUALLY_EQ(pointerCalls.size(), 2);
    controller.dismiss(false);
    ASSERT_TRUE(desktop().send(pointerCalls[1].createReply(QVariantList{900, 500, 0, 0, 1280, 800})));
    // The answers arrive in order: once the next panel has moved, the closed one's answer has come.
    shownAt(controller);
    ASSERT_EVENTUALLY_EQ(pointerCalls.size(), 3);
    ASSERT_TRUE(desktop().send(pointerCalls[2].createReply(pointerAnswer)));
    EXPECT_EVENTUALLY(moves() > 1 && shell.calls.last().arguments() == move.arguments());
    EXPECT_EQ(moves(), 2) << "a closed panel is not moved";
}
