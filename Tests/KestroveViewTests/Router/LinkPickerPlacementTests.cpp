#include "Desktop/WindowPlacement.h"
#include "EventualExpectations.h"
#include "FakeScripting.h"
#include "TestPlatform.h"
#include "Views/Router/LinkPickerPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <map>

using namespace kestrove;
using kestrove::testing::FakeWorkspace;
using kestrove::testing::TestPlatform;

namespace {

// The session's variables for the scope of a test, put back afterwards.
class SessionVariables {
public:
    explicit SessionVariables(const std::map<QByteArray, QByteArray>& values) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            if (qEnvironmentVariableIsSet(name))
                saved_[name] = qgetenv(name);
            auto it = values.find(name);
            if (it != values.end()) {
                qputenv(name, it->second);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~SessionVariables() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            auto it = saved_.find(name);
            if (it != saved_.end()) {
                qputenv(name, it->second);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::map<QByteArray, QByteArray> saved_;
};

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
