#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserBand.h"
#include "Platform/UserDefaults.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// Content that cannot be narrower than `minimumWidth`.
QWidget* content(int minimumWidth = 200, int height = 120) {
    auto* w = new QWidget;
    w->setMinimumSize(minimumWidth, height);
    return w;
}

// A page holding one card, as a workspace would.
struct Page {
    Page(const QString& label, std::shared_ptr<platform::UserDefaults> memory, int width = 700) {
        band = new BrowserBand(label, QStringLiteral("A subtitle."), content(), std::move(memory), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(band);
        layout->addStretch();
        window.resize(width, 600);
    }
    void showAndSettle() {
        window.show();
        QTest::qWait(0);
    }
    void clickHeading() {
        band->heading()->click();
        // The card animates closed or open; wait for the content to follow.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return band->content()->isVisible() == !band->isCollapsed(); }, 5000));
    }

    QWidget window;
    BrowserBand* band;
};

TEST(BrowserBand, CollapseStatePersistsPerLabelAcrossCards) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    Page dashboard(QStringLiteral("TIMELINE"), memory);
    Page attention(QStringLiteral("TIMELINE"), memory);
    Page other(QStringLiteral("HISTORY"), memory);
    dashboard.showAndSettle();
    EXPECT_FALSE(dashboard.band->isCollapsed());

    dashboard.clickHeading();
    EXPECT_TRUE(dashboard.band->isCollapsed());
    EXPECT_EQ(memory->boolean("band-collapsed-TIMELINE"), true);

    // The other view's card of the same label opens collapsed; a different label does not.
    attention.showAndSettle();
    other.showAndSettle();
    EXPECT_TRUE(attention.band->isCollapsed());
    EXPECT_FALSE(other.band->isCollapsed());

    // Expanding it there is what the first card shows the next time it is shown.
    attention.clickHeading();
    EXPECT_EQ(memory->boolean("band-collapsed-TIMELINE"), false);
    EXPECT_TRUE(dashboard.band->isCollapsed());
    dashboard.window.hide();
    dashboard.showAndSettle();
    EXPECT_FALSE(dashboard.band->isCollapsed());
}

TEST(BrowserBand, WithoutAMemoryACardKeepsItsStateToItself) {
    Page first(QStringLiteral("TIMELINE"), nullptr);
    Page second(QStringLiteral("TIMELINE"), nullptr);
    first.showAndSettle();
    first.clickHeading();
    EXPECT_TRUE(first.band->isCollapsed());

    second.showAndSettle();
    EXPECT_FALSE(second.band->isCollapsed());
    first.window.hide();
    first.showAndSettle();
    EXPECT_TRUE(first.band->isCollapsed());
}

TEST(BrowserBand, CollapsedCardShowsOnlyItsHeading) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    Page page(QStringLiteral("SITES"), memory);
    page.showAndSettle();
    const int expandedHeight = page.band->height();
    EXPECT_TRUE(page.band->content()->isVisible());
    EXPECT_EQ(page.band->heading()->accessibleName(), QStringLiteral("Collapse SITES"));
    const QImage expandedHeading = page.band->heading()->grab().toImage();

    page.clickHeading();
    EXPECT_FALSE(page.band->content()->isVisible());
    EXPECT_EQ(page.band->heading()->accessibleName(), QStringLiteral("Expand SITES"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.band->height() < expandedHeight; }, 5000));
    // Insets and heading only.
    EXPECT_EQ(page.band->height(), 48 + page.band->heading()->height());

    // The chevron turns, and draws as on a card that opens collapsed.
    const QImage collapsedHeading = page.band->heading()->grab().toImage();
    EXPECT_FALSE(collapsedHeading == expandedHeading);
    Page reopened(QStringLiteral("SITES"), memory);
    reopened.showAndSettle();
    ASSERT_TRUE(reopened.band->isCollapsed());
    EXPECT_TRUE(reopened.band->heading()->grab().toImage() == collapsedHeading);
}

TEST(BrowserBand, StoredStateIsReadWhenTheCardIsShown) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    memory->setBool("band-collapsed-SEARCHES", true);
    Page page(QStringLiteral("SEARCHES"), memory);
    page.showAndSettle();
    EXPECT_TRUE(page.band->isCollapsed());
    EXPECT_FALSE(page.band->content()->isVisible());
}

TEST(BrowserBand, StacksHeadingAboveContentWhenTooNarrow) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    // Wide needs 24 + 124 + 24 + 1 + 24 + content (200) + 24 = 421 points.
    Page wide(QStringLiteral("A"), memory, 421);
    wide.showAndSettle();
    EXPECT_TRUE(wide.band->isWide());
    EXPECT_EQ(wide.band->heading()->geometry().topLeft(), QPoint(24, 24));
    EXPECT_EQ(wide.band->heading()->width(), 124);
    EXPECT_EQ(wide.band->content()->geometry().left(), 24 + 124 + 24 + 1 + 24);
    EXPECT_EQ(wide.band->content()->geometry().top(), 24);
    EXPECT_EQ(wide.band->content()->geometry().right(), 421 - 24 - 1);

    Page narrow(QStringLiteral("B"), memory, 420);
    narrow.showAndSettle();
    EXPECT_FALSE(narrow.band->isWide());
    const QRect heading = narrow.band->heading()->geometry();
    EXPECT_EQ(heading.width(), 420 - 48);
    const QRect body = narrow.band->content()->geometry();
    EXPECT_EQ(body.left(), 24);
    EXPECT_EQ(body.width(), 420 - 48);
    // Heading, 16, divider, 16, content.
    EXPECT_EQ(body.top(), heading.bottom() + 1 + 16 + 1 + 16);
}

// The card's height is kept between layouts; whatever changes its content's height or its heading's
// wrapping changes it, at the same width.
TEST(BrowserBand, HeightFollowsTheContentAndTheSubtitle) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    Page page(QStringLiteral("TALL"), memory);
    page.showAndSettle();
    const int width = page.band->width();
    ASSERT_EQ(page.band->heightForWidth(width), 24 + 120 + 24);

    page.band->setContent(content(200, 300));
    EXPECT_EQ(page.band->heightForWidth(width), 24 + 300 + 24);
    page.band->content()->setMinimumHeight(340);
    EXPECT_EQ(page.band->heightForWidth(width), 24 + 340 + 24);
    QTest::qWait(0);
    EXPECT_EQ(page.band->height(), 24 + 340 + 24);

    // Over a short content the heading sets the height, and a longer subtitle wraps onto more lines.
    page.band->setContent(content(200, 4));
    const int short_ = page.band->heightForWidth(width);
    page.band->setSubtitle(
        QStringLiteral("A much longer subtitle that wraps onto several lines in the heading's "
                       "narrow column beside the content."));
    EXPECT_GT(page.band->heightForWidth(width), short_ + 30);
}

TEST(BrowserBand, OutlivesItsContent) {
    auto memory = std::make_shared<platform::MemoryUserDefaults>();
    Page page(QStringLiteral("GONE"), memory);
    page.showAndSettle();
    delete page.band->content();
    EXPECT_EQ(page.band->content(), nullptr);
    page.window.resize(300, 500);
    page.band->heading()->click();
    // Every frame of the closing animation is drawn without the content, to the last.
    auto* animation = page.band->findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation->state() == QAbstractAnimation::Stopped; }, 10000));
    EXPECT_TRUE(page.band->isCollapsed());
}

} // namespace
