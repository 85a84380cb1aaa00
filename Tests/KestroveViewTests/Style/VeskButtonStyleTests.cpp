/*
 * Reads a button's states back from rendered pixels: ordinary, prominent, hovered, pressed,
 * checked and disabled. The fixture puts one button on a black backdrop, so each expected colour
 * is mint at some opacity over black. Hovering is a timed transition, so tests wait for its end
 * value before they sample. The last test needs no pixels and checks only the size hint.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// One button on a black backdrop, read back from its rendered pixels.
class ButtonLook : public ::testing::Test {
protected:
    // Has to run before the other helpers, since button is null until then. The backdrop owns the
    // button, so nothing here deletes it.
    void make(bool prominent, bool enabled = true) {
        button = new QPushButton(QStringLiteral("Go"), &backdrop);
        VeskButtonStyle::applyTo(button, prominent);
        button->setEnabled(enabled);
        // The margin of 10 is added back in pixel(), so the tests count from the button's own
        // corner.
        button->setGeometry(10, 10, 120, 30);
        paintBlack(backdrop);
        backdrop.resize(140, 50);
        backdrop.show();
    }

    void hoverAndSettle() {
        sendEnter(button, QPointF(60, 15));
        // Sampling before the progress reaches 1.0 would catch a colour halfway through the
        // transition.
        ASSERT_TRUE(QTest::qWaitFor([&] { return VeskButtonStyle::hoverProgress(button) == 1.0; }, 5000));
    }

    // Renders again on each call, so a sample shows the button's present state.
    QColor pixel(int x, int y) { return render(backdrop).pixelColor(10 + x, 10 + y); }
    // Inside the shape, clear of the label.
    QColor fill() { return pixel(4, 15); }
    // On the outline, halfway along the top edge.
    QColor outline() { return pixel(60, 0); }

    QWidget backdrop;
    QPushButton* button = nullptr;
    const QColor mint = BrowserTheme::mintInk();
};

TEST_F(ButtonLook, OrdinaryIsBlackWithFaintOutlineAndBrightensWhileHovered) {
    make(false);
    EXPECT_COLOR_NEAR(fill(), QColor(Qt::black), 2);
    EXPECT_COLOR_NEAR(outline(), overBlack(mint, 0.35), 3);

    sendEnter(button, QPointF(60, 15));
    // The change is a transition, not a jump.
    EXPECT_EQ(VeskButtonStyle::hoverProgress(button), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return VeskButtonStyle::hoverProgress(button) == 1.0; }, 5000));
    EXPECT_COLOR_NEAR(fill(), overBlack(mint, 0.18), 2);
    // The outline at 0.7 over the half-covered wash underneath it.
    EXPECT_COLOR_NEAR(outline(), overBlack(mint, 0.7 + 0.3 * 0.09), 4);

    sendLeave(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return VeskButtonStyle::hoverProgress(button) == 0.0; }, 5000));
    EXPECT_COLOR_NEAR(fill(), QColor(Qt::black), 2);
    EXPECT_COLOR_NEAR(outline(), overBlack(mint, 0.35), 3);
}

TEST_F(ButtonLook, DisabledOrdinaryIgnoresHoverAndIsDrawnAtFortyPercent) {
    make(false, false);
    // The progress reaches 1.0 on a disabled button too; it is the drawing that leaves it out.
    hoverAndSettle();
    EXPECT_COLOR_NEAR(fill(), QColor(Qt::black), 2);
    // The two opacities multiply: 0.35 * 0.4 = 0.14.
    EXPECT_COLOR_NEAR(outline(), overBlack(mint, 0.35 * 0.4), 3);
}

TEST_F(ButtonLook, ProminentIsMintWithBlackLabelAndIgnoresHover) {
    make(true);
    EXPECT_COLOR_NEAR(fill(), mint, 2);
    EXPECT_COLOR_NEAR(outline(), mint, 3);
    // The label's glyphs are black on the mint fill.
    const QImage image = render(backdrop);
    // Where the strokes fall depends on the font, so the middle of the button is searched for its
    // darkest pixel.
    int darkest = 255;
    for (int y = 10 + 8; y < 10 + 22; ++y) {
        for (int x = 10 + 45; x < 10 + 75; ++x) {
            darkest = std::min(darkest, image.pixelColor(x, y).green());
        }
    }
    EXPECT_LT(darkest, 40);

    hoverAndSettle();
    EXPECT_COLOR_NEAR(fill(), mint, 2);
}

TEST_F(ButtonLook, PressedIsDrawnAtEightyPercentUnlessDisabled) {
    make(true);
    button->setDown(true);
    EXPECT_COLOR_NEAR(fill(), overBlack(mint, 0.8), 3);
    button->setDown(false);
    EXPECT_COLOR_NEAR(fill(), mint, 2);

    button->setEnabled(false);
    EXPECT_COLOR_NEAR(fill(), overBlack(mint, 0.4), 3);
    button->setDown(true);
    // Disabled wins over pressed: the opacity stays 0.4 and does not drop to 0.8 * 0.4 = 0.32.
    EXPECT_COLOR_NEAR(fill(), overBlack(mint, 0.4), 3);
}

// A segmented picker's selected segment shows: the checked button takes the prominent look, the
// others keep the ordinary one.
TEST_F(ButtonLook, CheckedButtonOfAPickerIsFilled) {
    make(false);
    button->setCheckable(true);
    EXPECT_COLOR_NEAR(fill(), QColor(Qt::black), 2);
    button->setChecked(true);
    EXPECT_COLOR_NEAR(fill(), mint, 2);
    EXPECT_COLOR_NEAR(outline(), mint, 3);
    hoverAndSettle();
    EXPECT_COLOR_NEAR(fill(), mint, 2);
    button->setChecked(false);
    // The pointer is still over the button, so unchecking brings back the hovered ordinary fill
    // and not plain black.
    EXPECT_COLOR_NEAR(fill(), overBlack(mint, 0.18), 2);
}

TEST_F(ButtonLook, PressingAnOrdinaryButtonFadesItsOutline) {
    make(false);
    button->setDown(true);
    // 0.35 * 0.8 = 0.28, so pressing dims the outline as a whole.
    EXPECT_COLOR_NEAR(outline(), overBlack(mint, 0.35 * 0.8), 3);
}

TEST(ButtonSize, LabelIsInsetElevenBySeven) {
    QPushButton button(QStringLiteral("Sync History"));
    VeskButtonStyle::applyTo(&button, false);
    const QFontMetrics metrics(VeskTypography::system(13, QFont::Medium));
    // 11 on the left and right add 22 to the text's width, and 7 above and below add 14 to its
    // height.
    EXPECT_EQ(button.sizeHint(),
              QSize(metrics.horizontalAdvance(QStringLiteral("Sync History")) + 22, metrics.height() + 14));
}

} // namespace
