/*
 * Checks that an icon can be handed around without being drawn until its pixels are first asked
 * for, and that the style's standard icons look like Fusion's. The first test counts the runs of
 * the function that makes the icon; the second compares rendered images pixel by pixel.
 */
#include "ViewTestSupport.h"

#include "Style/DeferredIcon.h"
#include "Style/VeskButtonStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <gtest/gtest.h>

#include <memory>

using namespace kestrove;

namespace {

QIcon square(Qt::GlobalColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

TEST(DeferredIcon, IsMadeOnceWhenFirstDrawnAndCopiesShareIt) {
    int made = 0;
    const QIcon icon = deferredIcon([&] {
        ++made;
        return square(Qt::red);
    });
    // Copied before anything is drawn, so a copy with its own maker would raise the count to 2 by
    // the end.
    const QIcon copy = icon;
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(made, 0);

    EXPECT_EQ(copy.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    QImage target(16, 16, QImage::Format_ARGB32_Premultiplied);
    // On a black ground, red read back can come only from the icon.
    target.fill(Qt::black);
    QPainter painter(&target);
    icon.paint(&painter, QRect(0, 0, 16, 16));
    painter.end();
    EXPECT_EQ(target.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
    EXPECT_EQ(made, 1);
}

// The menu bar's overflow button keeps Fusion's icon, in either direction, though it is read late.
TEST(DeferredIcon, TheMenuBarsOverflowIconIsFusionsOwn) {
    VeskButtonStyle style;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        // No widget is passed to either style, so the option alone carries the direction.
        option.direction = direction;
        for (const auto which :
             {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
            const QImage ours = style.standardIcon(which, &option, nullptr).pixmap(16).toImage();
            const QImage fusions = fusion->standardIcon(which, &option).pixmap(16).toImage();
            // Two null images compare equal, so an icon missing on both sides would otherwise
            // pass.
            EXPECT_FALSE(fusions.isNull());
            EXPECT_EQ(ours, fusions) << which << " " << direction;
        }
    }
    // Any other icon is Fusion's as it always was.
    EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton, nullptr, nullptr).pixmap(16).toImage(),
              fusion->standardIcon(QStyle::SP_DialogOkButton, nullptr, nullptr).pixmap(16).toImage());
}
