/*
 * Applies the look to the running application, checks the palette and the size of a plain button,
 * then restores the global state. Style, palette and font belong to the whole process, so leaving
 * them changed would affect tests run later.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace kestrove;

namespace {

TEST(VeskAppearance, DarkPaletteTintedMintAndOrdinaryButtonsEverywhere) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QPalette previousPalette = QApplication::palette();
    const QFont previousFont = QApplication::font();
    VeskAppearance::apply(*app);

    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), BrowserTheme::action());
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 40);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), QColor(Qt::white));

    // The button is never styled by hand, so its size shows that the application's style reached
    // it.
    QPushButton button(QStringLiteral("Open"));
    const QFontMetrics metrics(VeskTypography::system(13, QFont::Medium));
    EXPECT_EQ(button.sizeHint(),
              QSize(metrics.horizontalAdvance(QStringLiteral("Open")) + 22, metrics.height() + 14));

    // QApplication takes ownership of the new style and deletes the one it replaces.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(previousPalette);
    QApplication::setFont(previousFont);
}

} // namespace
