// The root view's status bar at the widths the main window takes.
#include "EventualExpectations.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/Pasteboard.h"
#include "Kestrove/Shell/RootView.h"
#include "KestroveCore/ArchiveStore.h"
#include "ReportFixture.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace kestrove;

namespace {

// A clipboard the desktop keeps from the program, as a desktop without the focus extension does.
class UnreadablePasteboard : public Pasteboard {
public:
    explicit UnreadablePasteboard(QString reason) : reason_(std::move(reason)) {}
    void readPlainText(Reply reply) override { reply(std::nullopt, reason_); }

private:
    QString reason_;
};

// Whether `shown` is `whole`, or `whole` shortened with one ellipsis at a cut between two words.
::testing::AssertionResult readsAsWordsOf(const QString& shown, const QString& whole) {
    if (shown == whole) {
        return ::testing::AssertionSuccess();
    }
    const qsizetype at = shown.indexOf(QStringLiteral("…"));
    if (at <= 0 || shown.indexOf(QStringLiteral("…"), at + 1) >= 0) {
        return ::testing::AssertionFailure()
               << "\"" << shown.toStdString() << "\" is neither whole nor elided";
    }
    const QString head = shown.left(at);
    const QString tail = shown.mid(at + 1);
    if (!whole.startsWith(head) || !whole.endsWith(tail) || head.size() + tail.size() >= whole.size()) {
        return ::testing::AssertionFailure() << "\"" << shown.toStdString() << "\" is not a shortening of \""
                                             << whole.toStdString() << "\"";
    }
    const qsizetype tailStart = whole.size() - tail.size();
    const auto between = [&](qsizetype at) { return whole.at(at - 1).isSpace() || whole.at(at).isSpace(); };
    if (!between(head.size()) || (!tail.isEmpty() && !between(tailStart))) {
        return ::testing::AssertionFailure() << "\"" << shown.toStdString() << "\" cuts a word";
    }
    return ::testing::AssertionSuccess();
}

// Whatever the width of the window, every status item shows its whole text or an ellipsis at a cut
// between words, its whole text in the tooltip; none is drawn past its own room or over another.
TEST(RootView, StatusItemsShortenBetweenWordsAndNeverClipAtAnyWindowWidth) {
    kestrove::testing::EnglishLocale english;
    kestrove::testing::TestPlatform platform;
    kestrove::testing::ReportFixture fixture;
    fixture.visit("https://a.example/", fixture.localAt(1, 10), "chrome", "Default");
    fixture.archive->metaSet("onboarded", "1");
    AppModelEnvironment environment;
    environment.services = platform.services;
    const QString routing = QStringLiteral("can't read the clipboard while another program is in front — "
                                           "enable the Kestrove Focus extension");
    environment.pasteboard = std::make_shared<UnreadablePasteboard>(routing);
    AppModel model(
        std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
        [] {},
        false,
        std::make_shared<BrowserGrantStore>(platform.services),
        environment);
    bool reloaded = false;
    model.reload([&] { reloaded = true; });
    ASSERT_TRUE(kestrove::testing::eventually([&] { return reloaded; }, 30000));
    // A sync with no browser folder leaves its one line in the log.
    model.runExtract();
    ASSERT_TRUE(kestrove::testing::eventually([&] { return !model.extracting(); }, 30000));
    ASSERT_FALSE(model.extractLog().isEmpty());

    RootView root(model, Workspace::router);
    root.show();
    model.openClipboardLink();
    ASSERT_EQ(model.routerStatus(), routing);

    // The window's minimum width, its default width and one wider than all the items.
    for (const int width : {920, 1240, 2400}) {
        SCOPED_TRACE(width);
        root.resize(width, 620);
        QCoreApplication::processEvents();
        const QList<QLabel*> items = root.statusItems();
        ASSERT_EQ(items.size(), 6);
        int right = 0;
        for (QLabel* item : items) {
            const QString whole = item->toolTip();
            EXPECT_FALSE(whole.isEmpty()) << item->text().toStdString();
            EXPECT_TRUE(readsAsWordsOf(item->text(), whole));
            EXPECT_LE(item->fontMetrics().horizontalAdvance(item->text()), item->width())
                << item->text().toStdString();
            const QRect place(item->mapTo(&root, QPoint(0, 0)), item->size());
            EXPECT_GE(place.left(), right) << item->text().toStdString();
            EXPECT_LE(place.right(), root.width()) << item->text().toStdString();
            right = place.right();
        }
        if (width == 920) {
            // The row is short here: the check above met a shortened outcome.
            EXPECT_NE(root.findChild<QLabel*>(QStringLiteral("routerStatus"))->text().toStdString(),
                      routing.toStdString());
        }
        if (width == 2400) {
            for (QLabel* item : items) {
                EXPECT_EQ(item->text(), item->toolTip());
            }
        }
    }
}

} // namespace
