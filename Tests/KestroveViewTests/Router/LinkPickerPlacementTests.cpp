#include "EventualExpectations.h"
#include "FakeScripting.h"
#include "Kestrove/Desktop/GNOME/GnomeDesktop.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Kestrove/Desktop/KDE/KdeDesktop.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Desktop/X11/X11Desktop.h"
#include "Kestrove/Views/Router/LinkPickerPanel.h"
#include "Platform/Linux/WaylandSession.h"
#include "PrivateSessionBus.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <map>

using namespace kestrove;
using kestrove::testing::DesktopObject;
using kestrove::testing::FakeWorkspace;
using kestrove::testing::PrivateBusTest;

namespace {

QPoint shownAt(LinkPickerPanelController& controller, const QUrl& link = QUrl("https://example.org/")) {
    const QList<LinkTarget> targets{LinkTarget(BrowserKind::chrome, "Default"),
                                    LinkTarget(BrowserKind::firefox, "")};
    controller.show(link, targets, {}, std::nullopt, std::nullopt, [](const LinkTarget&) {});
    return controller.panel() ? controller.panel()->pos() : QPoint(-1, -1);
}

// A link of 1500 characters: Qt cuts a window title at a little over 1200 before the desktop sees it.
const QUrl longLink(QStringLiteral("https://example.org/long?q=") + QString(1470, QLatin1Char('a')));

// A compositor that tells nothing: no family here asks it anything the placement depends on.
CompositorParts silentCompositor() {
    return CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9"));
}

} // namespace

// Under X11 the panel opens under the pointer; a Wayland session tells no client where the pointer
// is, so there it is centred on the screen and opaque, unless the desktop's piece of ours places it.
// Either way it takes the keyboard focus.
TEST(LinkPickerPlacement, UnderThePointerOnX11AndCentredOnWayland) {
    auto workspace = std::make_shared<FakeWorkspace>();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    const QPoint pointer = available.topLeft() + QPoint(40, 30);
    QCursor::setPos(pointer);

    {
        X11Desktop x11(":0");
        LinkPickerPanelController controller(workspace, &x11);
        const QPoint at = shownAt(controller);
        ASSERT_TRUE(controller.panel());
        EXPECT_EQ(
            at,
            LinkPickerPanelController::placement(QCursor::pos(), available, controller.panel()->height()));
        EXPECT_EVENTUALLY(controller.panel()->isActiveWindow());
    }
    {
        WaylandDesktop sway(platform::DesktopSession::Wlroots, silentCompositor());
        LinkPickerPanelController controller(workspace, &sway);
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
}

// On KDE our KWin script asks where each new window of the program goes as it appears: the panel
// shown last goes under the pointer, found by the beginning of its title, which is its link. KWin may
// see the title cut (a long link) or with a number after it (its second window of one title).
using LinkPickerOnKde = PrivateBusTest;

TEST_F(LinkPickerOnKde, TheScriptIsToldToPutThePanelUnderThePointerByItsTitle) {
    // No KWin on this bus: the script is never loaded, and the answer is asked of the family directly.
    KdeDesktop kde(program(), silentCompositor());
    LinkPickerPanelController controller(std::make_shared<FakeWorkspace>(), &kde);
    const QRect area(0, 0, 1280, 800);
    for (const QUrl& link : {QUrl("https://example.org/"), longLink}) {
        shownAt(controller, link);
        ASSERT_TRUE(controller.panel());
        const QString title = controller.panel()->windowTitle();
        EXPECT_TRUE(title.startsWith(controller.state().url)) << title.toStdString();
        const QPoint expected =
            LinkPickerPanelController::placement(QPoint(300, 200), area, controller.panel()->height());
        for (const QString& seen : {title, title.left(1200), title + QStringLiteral(" <2>")}) {
            EXPECT_EQ(kde.placement(seen, QPoint(300, 200), area), expected) << seen.size();
        }
        EXPECT_FALSE(kde.placement(QStringLiteral("another window"), QPoint(300, 200), area));
    }
}

// On GNOME our Shell extension places the panel: asked once with the beginning of the panel's title
// and where the panel goes from the pointer, it reads the pointer itself as the panel shows. The
// program waits for no answer, so a Shell that answers late still places the panel.
using LinkPickerOnGnome = PrivateBusTest;

TEST_F(LinkPickerOnGnome, TheShellIsAskedToPlaceThePanelByTheBeginningOfItsTitle) {
    DesktopObject shell;
    shell.answer = [](const QDBusMessage&) { return QDBusMessage(); }; // a Shell that never gets to it
    serve(GnomeFocus::service, GnomeFocus::path, shell);
    GnomeDesktop gnome(program(), silentCompositor());
    const QPoint offset =
        LinkPickerPanelController::placement(QPoint(300, 200), QRect(0, 0, 1280, 800), 100) -
        QPoint(300, 200);

    LinkPickerPanelController controller(std::make_shared<FakeWorkspace>(), &gnome);
    for (const QUrl& link : {QUrl("https://example.org/"), longLink}) {
        const qsizetype asked = shell.calls.size();
        shownAt(controller, link);
        ASSERT_TRUE(controller.panel());
        EXPECT_TRUE(controller.panel()->isVisible()) << "shown before the Shell has answered";
        ASSERT_EVENTUALLY_EQ(shell.calls.size(), asked + 1);
        const QDBusMessage place = shell.calls.last();
        EXPECT_EQ(place.member(), "PlaceWindow");
        const QString title = controller.panel()->windowTitle();
        const QString start = place.arguments().value(0).toString();
        EXPECT_TRUE(!start.isEmpty() && title.startsWith(start)) << start.toStdString();
        // What the Shell matches survives Qt's cut of a long title.
        EXPECT_LE(start.size(), 1200);
        EXPECT_EQ(place.arguments().mid(1), (QVariantList{offset.x(), offset.y()}));
    }
}
