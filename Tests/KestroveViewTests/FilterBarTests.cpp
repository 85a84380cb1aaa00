/*
 * Checks that a filter bar and its model stay in step in both directions: choosing an entry or
 * pressing Clear writes to the model, and a filter set on the model retitles the bar. The fixture
 * records its visits first, then moves the archive into one model, over which a test builds its
 * own bar. The source menu is filled from the model's report, so the test that reads its entries
 * reloads and waits on the event loop before looking.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Views/FilterBar.h"
#include "KestroveCore/BrowserAccess.h"
#include "ReportFixture.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// A model over a small archive: two Chrome profiles, the default one visited most.
class FilterBarTest : public ::testing::Test {
protected:
    FilterBarTest() {
        fixture.visit("https://a.example/", fixture.localAt(1, 10), "chrome", "Default");
        fixture.visit("https://b.example/", fixture.localAt(2, 10), "chrome", "Default");
        fixture.visit("https://c.example/", fixture.localAt(40, 10), "chrome", "Work & Play");
        AppModelEnvironment environment;
        environment.services = fixture_platform().services;
        // The archive is moved out of the fixture here, so visits have to be recorded above this
        // statement.
        model = std::make_unique<AppModel>(
            std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(fixture_platform().services),
            environment);
    }

    TestPlatform& fixture_platform() { return platform; }

    QStringList titles(QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions()) {
            list << action->text();
        }
        return list;
    }

    // Compares the text as the action stores it, so an ampersand in a source name must be passed
    // doubled. The result is null when no entry matches, and callers trigger it directly, so they
    // pass only texts the menu offers.
    QAction* choice(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Runs the event loop for up to ten seconds. A report the model already holds satisfies it at
    // once, so it can't tell a new report from an old one.
    void waitForReport() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->report().has_value(); }, 10000));
    }

    // Members are destroyed in reverse order, so the model goes first, while the platform whose
    // services it was given still exists.
    TestPlatform platform;
    ReportFixture fixture;
    std::unique_ptr<AppModel> model;
};

TEST_F(FilterBarTest, TitlesFollowTheModelAndClearAppearsOnlyWhileFiltering) {
    FilterBar bar(*model, true);
    bar.show();
    EXPECT_EQ(bar.sourceButton()->title(), QStringLiteral("all sources"));
    EXPECT_EQ(bar.rangeButton()->title(), QStringLiteral("all time"));
    EXPECT_FALSE(bar.clearButton()->isVisible());
    EXPECT_EQ(titles(bar.rangeMenu()),
              (QStringList{"all time", "last 7 days", "last 30 days", "last 90 days"}));

    choice(bar.rangeMenu(), QStringLiteral("last 7 days"))->trigger();
    EXPECT_EQ(model->filterDays(), 7);
    EXPECT_EQ(bar.rangeButton()->title(), QStringLiteral("last 7 days"));
    EXPECT_TRUE(bar.clearButton()->isVisible());

    // A range set elsewhere is titled by its number of days.
    model->setFilterDays(14);
    EXPECT_EQ(bar.rangeButton()->title(), QStringLiteral("last 14 days"));

    model->setFilterSource(QStringLiteral("chrome/Default"));
    EXPECT_EQ(bar.sourceButton()->title(), QStringLiteral("chrome/Default"));

    // Clearing writes both filters, source first.
    QStringList writes;
    // Connected only after the filters were set, so the list records what Clear writes and nothing
    // earlier.
    QObject::connect(model.get(), &AppModel::filterSourceChanged, [&] { writes << "source"; });
    QObject::connect(model.get(), &AppModel::filterDaysChanged, [&] { writes << "days"; });
    bar.clearButton()->click();
    EXPECT_EQ(writes, (QStringList{"source", "days"}));
    EXPECT_EQ(model->filterSource(), QStringLiteral("all"));
    EXPECT_EQ(model->filterDays(), 0);
    EXPECT_FALSE(bar.clearButton()->isVisible());
    waitForReport();
}

TEST_F(FilterBarTest, SourceMenuOffersTheReportsSourcesMostVisitedFirst) {
    FilterBar bar(*model, true);
    // No report has been built yet, so only the fixed entry is there.
    EXPECT_EQ(titles(bar.sourceMenu()), (QStringList{"all sources"}));

    model->reload();
    waitForReport();
    // Default leads with two visits against one. Qt reads a single ampersand in an action's text
    // as a shortcut marker, so the menu doubles it, while the model gets the plain name.
    EXPECT_EQ(titles(bar.sourceMenu()),
              (QStringList{"all sources", "chrome/Default", "chrome/Work && Play"}));

    // Choosing a source writes its name, even when it is already chosen.
    QSignalSpy writes(model.get(), &AppModel::filterSourceChanged);
    choice(bar.sourceMenu(), QStringLiteral("chrome/Work && Play"))->trigger();
    EXPECT_EQ(model->filterSource(), QStringLiteral("chrome/Work & Play"));
    choice(bar.sourceMenu(), QStringLiteral("chrome/Work && Play"))->trigger();
    // Both triggers count, although the second leaves the value as it was.
    EXPECT_EQ(writes.count(), 2);

    // The report rebuilt for that source lists only it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(bar.sourceMenu()).size() == 2; }, 10000));
    EXPECT_EQ(titles(bar.sourceMenu()), (QStringList{"all sources", "chrome/Work && Play"}));
    choice(bar.sourceMenu(), QStringLiteral("all sources"))->trigger();
    EXPECT_EQ(model->filterSource(), QStringLiteral("all"));
    waitForReport();
}

TEST_F(FilterBarTest, AttentionViewHidesTheSourceMenu) {
    FilterBar bar(*model, false);
    EXPECT_EQ(bar.sourceButton(), nullptr);
    EXPECT_EQ(bar.sourceMenu(), nullptr);
    EXPECT_EQ(bar.rangeButton()->title(), QStringLiteral("all time"));
}

} // namespace
