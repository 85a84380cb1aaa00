/*
 * Tests the bundled pictures, the widget that shows one of them, and the symbols drawn in views.
 * Artwork tests use plain coloured squares, so that a single pixel tells which image was drawn and
 * where. The symbol tests change the palette, icon theme and search paths of the whole
 * application, so each puts back what it changed before it ends.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskResources.h"
#include "Kestrove/Style/VeskSymbols.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

QImage solid(QColor color, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

TEST(VeskResources, FindsTheBundledImagesAndNothingElse) {
    EXPECT_TRUE(VeskResources::url(QStringLiteral("KestroveIcon")).has_value());
    EXPECT_TRUE(VeskResources::url(QStringLiteral("KestroveScout")).has_value());
    EXPECT_FALSE(VeskResources::url(QStringLiteral("Missing")).has_value());
    EXPECT_FALSE(VeskResources::url(QString()).has_value());

    const VeskArtworkImages& shared = VeskArtworkImages::shared();
    // These assertions stop the test here, because the lines below dereference both optionals.
    ASSERT_TRUE(shared.brandMark.has_value());
    ASSERT_TRUE(shared.mascot.has_value());
    EXPECT_FALSE(shared.brandMark->isNull());
    EXPECT_FALSE(shared.mascot->isNull());
    // Loaded once: later views share the same image data.
    EXPECT_EQ(VeskArtworkImages::shared().brandMark->constBits(), shared.brandMark->constBits());
}

// The artwork in a 200 × 100 space on black.
struct Frame {
    Frame(bool brand, VeskArtworkImages images) {
        paintBlack(backdrop);
        backdrop.resize(200, 100);
        auto* layout = new QVBoxLayout(&backdrop);
        layout->setContentsMargins(0, 0, 0, 0);
        art = new VeskArtwork(brand, std::move(images));
        // The layout makes the backdrop the parent of the artwork, so the backdrop deletes it and
        // `art` stays valid as long as the frame does.
        layout->addWidget(art);
        backdrop.show();
    }
    QWidget backdrop;
    VeskArtwork* art;
};

TEST(VeskArtwork, FitsTheImageCentredKeepingItsShape) {
    // A 10 × 10 image in a 200 × 100 space can grow tenfold before its height is used up. It then
    // covers x 50 to 150, so x 100 is red while x 20 still shows the backdrop.
    Frame f(true, {solid(Qt::red, {10, 10}), solid(Qt::blue, {10, 10})});
    const QImage image = render(f.backdrop);
    EXPECT_COLOR_NEAR(image.pixelColor(100, 50), QColor(Qt::red), 1);
    EXPECT_COLOR_NEAR(image.pixelColor(20, 50), QColor(Qt::black), 1);
    EXPECT_EQ(f.art->geometry(), QRect(0, 0, 200, 100));
}

TEST(VeskArtwork, MissingBrandMarkShowsTheMascotAndNeitherDrawsNothing) {
    const QImage mascot = solid(Qt::blue, {10, 10});
    Frame fallback(true, {std::nullopt, mascot});
    ASSERT_NE(fallback.art->shownImage(), nullptr);
    EXPECT_EQ(*fallback.art->shownImage(), mascot);
    EXPECT_COLOR_NEAR(render(fallback.backdrop).pixelColor(100, 50), QColor(Qt::blue), 1);

    // Here a brand mark is present but not asked for, so blue proves that the flag decides and not
    // merely which image exists.
    Frame mascotAsked(false, {solid(Qt::red, {10, 10}), mascot});
    EXPECT_COLOR_NEAR(render(mascotAsked.backdrop).pixelColor(100, 50), QColor(Qt::blue), 1);

    Frame neither(true, {});
    EXPECT_EQ(neither.art->shownImage(), nullptr);
    EXPECT_COLOR_NEAR(render(neither.backdrop).pixelColor(100, 50), QColor(Qt::black), 1);
    // It still takes the whole space it is offered.
    EXPECT_EQ(neither.art->geometry(), QRect(0, 0, 200, 100));
}

TEST(VeskSymbols, EverySymbolHasABundledImage) {
    VeskResources::initialize();
    // Without this check an empty list would pass, as the loop would have nothing to test.
    ASSERT_FALSE(VeskSymbols::names().isEmpty());
    for (const QString& name : VeskSymbols::names()) {
        // The renderer reads the bundled file itself, so a broken one is found even where an icon
        // theme supplies the symbol.
        QSvgRenderer svg(VeskSymbols::resourcePath(name));
        EXPECT_TRUE(svg.isValid()) << name.toStdString();
        EXPECT_FALSE(VeskSymbols::themeName(name).isEmpty()) << name.toStdString();
        const QPixmap image = VeskSymbols::pixmap(name, QFont(), Qt::red);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
    }
    EXPECT_TRUE(VeskSymbols::icon(QStringLiteral("no.such.symbol")).isNull());
}

// Views draw symbols in their paint events: a symbol is looked up once and reused, until the
// application's theme or palette changes or another icon theme is named.
TEST(VeskSymbols, ResolvesEachSymbolOnceUntilTheThemeChanges) {
    const QString symbol = QStringLiteral("scope");
    // Copies of a QIcon share their cache key while a newly built icon gets another, so equal keys
    // mean the stored symbol was reused.
    const qint64 icon = VeskSymbols::icon(symbol).cacheKey();
    EXPECT_EQ(VeskSymbols::icon(symbol).cacheKey(), icon);
    const QFont font;
    const qint64 image = VeskSymbols::pixmap(symbol, font, Qt::red).cacheKey();
    EXPECT_EQ(VeskSymbols::pixmap(symbol, font, Qt::red).cacheKey(), image);
    // Colour is part of what a stored pixmap is looked up by; otherwise blue would return the red
    // image.
    EXPECT_NE(VeskSymbols::pixmap(symbol, font, Qt::blue).cacheKey(), image);

    const QPalette before = QGuiApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    QGuiApplication::setPalette(changed);
    // Lets any posted notice of the new palette arrive before the symbols are asked for again.
    QCoreApplication::processEvents();
    EXPECT_NE(VeskSymbols::icon(symbol).cacheKey(), icon);
    EXPECT_NE(VeskSymbols::pixmap(symbol, font, Qt::red).cacheKey(), image);
    QGuiApplication::setPalette(before);

    // Read afresh, because the first key is already out of date and would differ whatever the
    // theme name did.
    const qint64 renewed = VeskSymbols::icon(symbol).cacheKey();
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("kestrove-no-such-theme"));
    EXPECT_NE(VeskSymbols::icon(symbol).cacheKey(), renewed);
    QIcon::setThemeName(theme);
}

// A theme the desktop names gives the symbols; hicolor, the loader's own when none is named, holds
// programs' icons only and is not asked, however it is laid out.
TEST(VeskSymbols, TakesSymbolsFromANamedThemeOnly) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Both themes get the same index and the same image, so only the name can explain a different
    // result.
    for (const QString& theme : {QStringLiteral("kestrove-named"), QStringLiteral("hicolor")}) {
        QDir folder(root.filePath(theme));
        ASSERT_TRUE(folder.mkpath(QStringLiteral("scalable/actions")));
        QFile index(folder.filePath(QStringLiteral("index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=" + theme.toUtf8() +
                    "\nDirectories=scalable/actions\n\n[scalable/actions]\nSize=16\nType=Scalable\n"
                    "MinSize=8\nMaxSize=512\n");
        // Closing flushes the index to disk before the theme loader reads it.
        index.close();
        QFile::copy(VeskSymbols::resourcePath(QStringLiteral("scope")),
                    folder.filePath(QStringLiteral("scalable/actions/find-location-symbolic.svg")));
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    // Replaces the search paths instead of adding to them, so themes installed on the machine do
    // not answer for these names.
    QIcon::setThemeSearchPaths({root.path()});

    QIcon::setThemeName(QStringLiteral("kestrove-named"));
    // An icon taken from a theme reports its name there, while one built from a bundled image has
    // an empty name. That is how the two sources are told apart.
    EXPECT_EQ(VeskSymbols::icon(QStringLiteral("scope")).name(), QStringLiteral("find-location-symbolic"));
    QIcon::setThemeName(QStringLiteral("hicolor"));
    EXPECT_TRUE(VeskSymbols::icon(QStringLiteral("scope")).name().isEmpty());
    // Refusing hicolor must not lose the symbol: the bundled image is still drawn.
    EXPECT_FALSE(VeskSymbols::pixmap(QStringLiteral("scope"), QFont(), Qt::red).isNull());

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

} // namespace
