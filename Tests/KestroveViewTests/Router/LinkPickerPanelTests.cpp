/*
 * Drives a link picker panel with simulated key and mouse events and checks the highlighted row,
 * the target handed back and whether the focus is returned. PickerFixture ties these together: it
 * opens the panel through the controller, finds the view by object name and records each pick in a
 * list. The fake workspace shares its state with the controller, so its list of activated process
 * ids tells whether the earlier application was brought back. A test must show rows before it
 * sends input, because the panel and its view exist only while the picker is open.
 */
#include "EventualExpectations.h"
#include "FakeScripting.h"
#include "Kestrove/Views/Router/LinkPickerPanel.h"
#include "TestPlatform.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::testing::FakeWorkspace;
using kestrove::testing::TestPlatform;

namespace {

struct PickerFixture {
    PickerFixture() {
        // The Escape test expects this process id back, so the frontmost application has to be set
        // before any panel is shown.
        workspace->frontmost = platform::RunningApplication{77, "org.example.Editor", "Editor"};
    }
    // Rows are zero-based while profile names count from one: with three rows, index 1 is "Profile
    // 2".
    void show(int rows,
              std::optional<LinkTarget> preselect = std::nullopt,
              std::optional<RouteRule> rule = std::nullopt) {
        QList<LinkTarget> targets;
        for (int i = 0; i < rows; ++i)
            targets.append(LinkTarget(BrowserKind::chrome, "Profile " + std::to_string(i + 1)));
        controller.show(
            QUrl("https://example.org/a"), targets, {}, preselect, rule, [this](const LinkTarget& target) {
                picked.push_back(target);
                // Sampled inside the callback, so it tells whether the controller had let go of
                // the panel before reporting the pick.
                closedBeforePick = controller.panel() == nullptr;
            });
    }
    QWidget* view() {
        return controller.panel() ? controller.panel()->findChild<QWidget*>("linkPickerView") : nullptr;
    }
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    void key(Qt::Key key) {
        ASSERT_TRUE(view());
        QTest::keyClick(view(), key);
    }
    void type(char character, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_TRUE(view());
        QTest::keyClick(view(), character, modifiers);
    }

    TestPlatform platform;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    // Built from the workspace, so it must stay declared after it.
    LinkPickerPanelController controller{workspace};
    std::vector<LinkTarget> picked;
    bool closedBeforePick = false;
};

} // namespace

TEST(LinkPickerPanel, ArrowsMoveWithinTheRowsAndReturnPicksTheHighlightedOne) {
    PickerFixture f;
    f.show(12);
    ASSERT_TRUE(f.controller.panel());
    EXPECT_EQ(f.controller.panel()->height(), 36 * 12 + 80);
    EXPECT_TRUE(f.controller.panel()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(f.controller.panel()->windowFlags() & Qt::FramelessWindowHint);

    f.key(Qt::Key_Up);
    EXPECT_EQ(f.controller.state().selection, 0) << "Up on the first row stays";
    // Eleven presses already lead from row 0 to row 11; the other four would leave the list if the
    // selection were not clamped.
    for (int i = 0; i < 15; ++i)
        f.key(Qt::Key_Down);
    EXPECT_EQ(f.controller.state().selection, 11) << "Down on the last row stays";
    // Up from index 11 gives index 10, which is "Profile 11".
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Return);
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0].profile, "Profile 11") << "row 11 is reachable only by the arrows";
    EXPECT_TRUE(f.closedBeforePick);
    EXPECT_TRUE(f.workspace->activatedPids.empty()) << "a pick does not give the focus back";
}

TEST(LinkPickerPanel, DigitsPickDirectlyAndOthersArePassedOn) {
    PickerFixture f;
    f.show(3);
    // None of these four may pick: 4 is past the three rows, 0 names no row, Control makes the 2
    // something else, and x is no digit.
    f.type('4');
    f.type('0');
    f.type('2', Qt::ControlModifier);
    f.type('x');
    EXPECT_TRUE(f.controller.panel()) << "still open";
    EXPECT_EQ(f.controller.state().selection, 0);
    f.type('2');
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0].profile, "Profile 2");
    EXPECT_FALSE(f.controller.panel());

    // The same controller is used again after a pick, and its selection starts over at the first
    // row. Key_Enter is the keypad key, apart from the Key_Return used above.
    f.show(2);
    f.key(Qt::Key_Enter);
    ASSERT_EQ(f.picked.size(), 2u);
    EXPECT_EQ(f.picked[1].profile, "Profile 1");
}

TEST(LinkPickerPanel, EscapeClosesAndGivesTheFocusBack) {
    PickerFixture f;
    f.show(2);
    f.key(Qt::Key_Escape);
    EXPECT_FALSE(f.controller.panel());
    EXPECT_TRUE(f.picked.empty());
    EXPECT_EQ(f.workspace->activatedPids, std::vector<int>{77});
}

TEST(LinkPickerPanel, ClosesWhenTheApplicationStopsBeingActiveWithoutMovingTheFocus) {
    PickerFixture f;
    f.show(2);
    // The application's leaving of an earlier panel, told only after this one showed, leaves it open.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.controller.panel()) << "closed before it ever had the focus";
    // From here on the panel has had the focus, so the next inactive state counts as leaving it.
    ASSERT_EVENTUALLY(f.controller.panel()->isActiveWindow());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.controller.panel());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(f.controller.panel()) << "closed on a later turn";
    // The closing waits for the event loop, so the panel is gone only after this turn.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.controller.panel());
    EXPECT_TRUE(f.picked.empty());
    EXPECT_TRUE(f.workspace->activatedPids.empty());
}

TEST(LinkPickerPanel, AClickPicksTheRow) {
    PickerFixture f;
    f.show(3);
    auto* view = static_cast<LinkPickerView*>(f.view());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->rowRect(2).center());
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0].profile, "Profile 3");
    EXPECT_TRUE(f.closedBeforePick);
}

TEST(LinkPickerPanel, PreselectionHeadingAndReplacement) {
    PickerFixture f;
    const RouteRule rule("github.com", LinkTarget(BrowserKind::chrome, "Profile 3"));
    // The preselected target is the third row, hence selection 2; passing the rule is what changes
    // the heading.
    f.show(3, rule.target, rule);
    EXPECT_EQ(f.controller.state().selection, 2);
    EXPECT_EQ(static_cast<LinkPickerView*>(f.view())->heading(),
              "Rule “github.com” matched — pick a browser");
    // A QPointer turns null if the panel is deleted, so the check below holds for a deleted panel
    // as well as for a hidden one.
    QPointer<QWidget> first = f.controller.panel();

    f.show(3, LinkTarget(BrowserKind::safari, ""));
    EXPECT_EQ(f.controller.state().selection, 0) << "a target not among the rows";
    EXPECT_EQ(static_cast<LinkPickerView*>(f.view())->heading(), "Open in…");
    EXPECT_NE(f.controller.panel(), first.data());
    EXPECT_TRUE(!first || !first->isVisible()) << "the first panel closed";
    EXPECT_TRUE(f.workspace->activatedPids.empty()) << "without giving the focus back";

    // No rows: nothing shown, the open picker stays.
    QWidget* open = f.controller.panel();
    f.controller.show(
        QUrl("https://x.example/"), {}, {}, std::nullopt, std::nullopt, [](const LinkTarget&) {});
    EXPECT_EQ(f.controller.panel(), open);
}

TEST(LinkPickerPanel, RowLabelsNameProfiles) {
    // Names are keyed by browser and profile directory joined with a bar. A name that differs from
    // its directory is shown with the directory in brackets, an equal one is shown once, and
    // without an entry the directory stands alone.
    LinkPickerState state;
    state.profileNames = {{"chrome|Profile 1", "Work"}, {"chrome|Default", "Default"}};
    EXPECT_EQ(state.label(LinkTarget(BrowserKind::safari, "")), "Safari");
    EXPECT_EQ(state.label(LinkTarget(BrowserKind::chrome, "Profile 1")), "Google Chrome · Work (Profile 1)");
    EXPECT_EQ(state.label(LinkTarget(BrowserKind::chrome, "Default")), "Google Chrome · Default");
    EXPECT_EQ(state.label(LinkTarget(BrowserKind::brave, "Profile 9")), "Brave · Profile 9");
}

TEST(LinkPickerPanel, PlacementKeepsThePanelInsideTheVisibleArea) {
    const QRect screen(0, 25, 1440, 875); // below a top bar
    // The panel is centred 200 to the left of the pointer and 12 below it: 700 - 200 = 500 and 300
    // + 12 = 312.
    EXPECT_EQ(LinkPickerPanelController::placement({700, 300}, screen, 188), QPoint(500, 312));
    EXPECT_EQ(LinkPickerPanelController::placement({5, 895}, screen, 188), QPoint(0, 900 - 188));
    // 1435 - 200 = 1235 would run off the right edge, so x is held at 1440 - 400 = 1040.
    EXPECT_EQ(LinkPickerPanelController::placement({1435, 30}, screen, 188), QPoint(1040, 42));
    // Fitting the bottom edge alone would give 900 - 2000 = -1100; the top of the area, 25, takes
    // over.
    EXPECT_EQ(LinkPickerPanelController::placement({700, 300}, screen, 2000), QPoint(500, 25))
        << "the top edge wins";
}
