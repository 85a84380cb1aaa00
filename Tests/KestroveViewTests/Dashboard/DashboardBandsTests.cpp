/*
 * Checks the dashboard's bands on days, habits and pace, and its spot check of a single host.
 * Bands that only show a report get a made-up one through present() and are read back from their
 * rows and named labels. The spot check instead counts the visits recorded in the model's archive:
 * showing the view, choosing a host or expanding the band starts it, it runs in the background,
 * and its result comes back through the model. Tests therefore wait for a result, by host where an
 * older one could still be there, or drain the background work before they claim that nothing ran.
 */
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "Kestrove/Views/FilterBar.h"
#include "KestroveCore/BrowserAccess.h"
#include "ReportFixture.h"
#include "Settle.h"
#include "ViewTestSupport.h"

#include "Kestrove/Common/BackgroundTask.h"
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using Report = ReportEngine::Report;

namespace {

// Holds two unrelated sources of data: the archive behind the model, which only the spot check is
// tested on, and the invented report of sample(), whose figures do not match that archive.
class DashboardBandsTest : public ::testing::Test {
protected:
    // Visits go in before the archive is moved into the model. spot.example has all its visits on
    // the current day, so its check has this month's count and nothing to compare with.
    // twodays.example has one visit on the earlier day and two on the later.
    DashboardBandsTest() {
        for (int i = 0; i < 3; ++i) {
            fixture.visit(
                "https://spot.example/" + std::to_string(i), fixture.earlierToday(), "chrome", "Default");
        }
        // A host visited on two days: its check draws a line.
        fixture.visit("https://twodays.example/a", fixture.localAt(2, 10), "chrome", "Default");
        fixture.visit("https://twodays.example/b", fixture.localAt(1, 10), "chrome", "Default");
        fixture.visit("https://twodays.example/c", fixture.localAt(1, 11), "chrome", "Default");
        AppModelEnvironment environment;
        environment.services = platform.services;
        model = std::make_unique<AppModel>(
            std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
    }

    // Each call returns a fresh copy, which a test may change. The three rows of the daily series
    // cover only two dates, and those two active days are what the shares in the day edges are
    // taken of.
    static Report sample() {
        Report report;
        report.totalVisits = 20000;
        report.curPeriodLabel = "Dec 1–16";
        report.prevPeriodLabel = "Nov 1–16";
        report.dailySeries = {
            {"2026-12-14", "chrome", 5}, {"2026-12-14", "firefox", 2}, {"2026-12-15", "chrome", 7}};
        // The two sources peak at different counts, 50 and 100, so a grid scaled over all sources
        // together would show the first one's only day as half full.
        report.dowBySource = {{"chrome/Default", {0, 0, 0, 0, 0, 0, 50}},
                              {"firefox/x", {100, 2, 1, 0, 0, 0, 0}}};
        // Ten days for a list that shows eight. Some labels, such as 2026-12-00, are no real
        // dates: the rows show the text as it is given.
        for (int i = 0; i < 10; ++i) {
            report.busiestDays.push_back({"2026-12-0" + std::to_string(i), 5000 - i * 100, ""});
        }
        report.longestStreak = 1234;
        report.medianVisitsPerDay = 1500;
        report.longestGapDays = 3;
        report.dayStarts = {{"mail.example", 2, ""}, {"news.example", 1, ""}};
        report.dayEnds = {{"video.example", 1, ""}};
        report.habitual = {{"news.example", 14, "120 visits · 93% of days"}};
        report.returnGaps = {{"git.example", 0, "3.5h median gap"}, {"wiki.example", 0, "12.0h median gap"}};
        report.focusDaily = {{"2026-12-14", 60, 4}, {"2026-12-15", 90, 6}};
        report.switchesPerFocusHour = 6.6;
        report.medianSpanSeconds = 5400;
        for (int i = 0; i < 32; ++i) {
            report.topDomains.push_back({"d" + std::to_string(i) + ".example", 100 - i, ""});
        }
        // Puts spot.example in second place among 33 domains. The 30 entries of the host menu are
        // then d0, spot.example and d1 to d28.
        report.topDomains.insert(report.topDomains.begin() + 1, {"spot.example", 99, ""});
        return report;
    }

    // Joins the three texts of a row, so one comparison covers value, label and note. An empty
    // note leaves the separator at the end, which the expected strings include.
    static QStringList rows(QWidget* root) {
        QStringList list;
        for (RankRow* row : root->findChildren<RankRow*>()) {
            list << row->value() + " | " + row->label() + " | " + row->note();
        }
        return list;
    }

    static QStringList texts(QWidget* root, const char* name) {
        QStringList list;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
            list << label->text();
        }
        return list;
    }

    EnglishLocale english;
    TestPlatform platform;
    ReportFixture fixture;
    // Declared last so that it is destroyed first, ahead of the platform and the fixture it was
    // built from.
    std::unique_ptr<AppModel> model;
};

TEST_F(DashboardBandsTest, DaysGridScalesEachSourceOnItsOwnAndRanksBusiestDays) {
    DashboardView view(*model);
    view.present(sample());
    QWidget* days = view.band("DAYS")->content();
    EXPECT_EQ(texts(days, "weekdayName"), (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(texts(days, "weekdaySource"), (QStringList{"chrome/Default", "firefox/x"}));
    const auto cells = days->findChildren<QWidget*>(QStringLiteral("weekdayCell"));
    // Seven cells for each source, row after row: cell 8 is 1 × 7 + 1, Monday of the second
    // source.
    ASSERT_EQ(cells.size(), 14);
    // One weekday only: one solid tile; 2 % of the busiest is the faintest scaled tile, below it faint.
    const std::vector<double> opacities = {
        0.08, 0.08, 0.08, 0.08, 0.08, 0.08, 1.0, 1.0, 0.167, 0.08, 0.08, 0.08, 0.08, 0.08};
    // 50 is solid for the first source although the second reaches 100, as each row is measured
    // against its own maximum. Of the second row, 2 of 100 gets 0.167, while 1 of 100 looks the
    // same as no visits, 0.08.
    for (int i = 0; i < 14; ++i) {
        EXPECT_NEAR(cells[i]->property("opacity").toDouble(), opacities[i], 1e-9) << i;
    }
    // The tiles stand right of the 140-point source column, under their weekday names.
    view.resize(1100, 900);
    // Positions mean something only after a layout, so the view is shown and its events are run
    // before the cells are measured.
    view.show();
    QCoreApplication::processEvents();
    const auto names = days->findChildren<QLabel*>(QStringLiteral("weekdayName"));
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(cells[i]->mapTo(days, QPoint()).x(), names[i % 7]->mapTo(days, QPoint()).x()) << i;
    }
    EXPECT_EQ(cells[0]->mapTo(days, QPoint()).x(), 140);
    EXPECT_EQ(cells[6]->toolTip(), QStringLiteral("chrome/Default 6: 50"));
    EXPECT_EQ(cells[8]->toolTip(), QStringLiteral("firefox/x 1: 2"));

    EXPECT_EQ(texts(days, "rhythmHeading"), (QStringList{"BUSIEST DAYS", "CONSISTENCY"}));
    const QStringList ranked = rows(days);
    ASSERT_EQ(ranked.size(), 11); // eight of the ten days, then three figures
    // Shares are of the report's 20000 visits: 5000 make 25%, and 4300 make 21.5%, rounded to 22%.
    EXPECT_EQ(ranked[0], QStringLiteral("5,000 | 2026-12-00 | 25%"));
    EXPECT_EQ(ranked[7], QStringLiteral("4,300 | 2026-12-07 | 22%"));
    // Counts of visits get a thousands separator and lengths in days do not: 1,500 but 1234d.
    EXPECT_EQ(ranked.mid(8),
              (QStringList{"1234d | longest daily streak | ",
                           "1,500 | median visits/day | ",
                           "3d | longest gap (no visits) | "}));
}

TEST_F(DashboardBandsTest, DayEdgesHabitsAndPaceShowTheReport) {
    DashboardView view(*model);
    Report report = sample();
    view.present(report);
    // Two active days: a host that opened both reads 100 %.
    EXPECT_EQ(
        rows(view.band("DAY EDGES")->content()),
        (QStringList{"2× | mail.example | 100%", "1× | news.example | 50%", "1× | video.example | 50%"}));
    EXPECT_EQ(texts(view.band("DAY EDGES")->content(), "rhythmHeading"),
              (QStringList{"OPENS WITH", "CLOSES WITH"}));
    // For return gaps the value is cut out of the note: "3.5h median gap" loses its ending and
    // becomes 3.5h, and the row's own note stays empty. The number 0 stored beside it is not
    // shown.
    EXPECT_EQ(rows(view.band("HABITS")->content()),
              (QStringList{"14d | news.example | 120 visits · 93% of days",
                           "3.5h | git.example | ",
                           "12.0h | wiki.example | "}));
    EXPECT_EQ(texts(view.band("HABITS")->content(), "rhythmHeading"),
              (QStringList{"DAILY FIXTURES", "RETURN SPEED"}));

    struct Pace {
        std::size_t days;
        QStringList notice;
        QStringList figures;
    };
    const QString waiting =
        QStringLiteral("Accumulating — %1 day(s) of focus data; fragmentation stats need ~a week.");
    for (const Pace& c :
         {Pace{0, {waiting.arg(0)}, {}}, Pace{2, {waiting.arg(2)}, {}}, Pace{3, {}, {"7", "1.5h"}}}) {
        // Cuts or fills the list in place, so the switch rate and the median span are present in
        // each case and the number of days alone decides between notice and figures. Two days
        // still give the notice, three give the figures: 6.6 is rounded to 7 and 5400 s read 1.5h.
        report.focusDaily.resize(c.days, {"2026-12-14", 60, 4});
        view.present(report);
        QWidget* pace = view.band("PACE")->content();
        EXPECT_EQ(texts(pace, "paceNotice"), c.notice) << c.days;
        EXPECT_EQ(texts(pace, "paceFigure"), c.figures) << c.days;
        if (!c.figures.isEmpty()) {
            EXPECT_EQ(texts(pace, "paceCaption"),
                      (QStringList{"app/site switches per focused hour", "median focused span"}));
        }
    }
}

TEST_F(DashboardBandsTest, VerdictReadsTheChangeInItsColour) {
    struct Case {
        double delta;
        const char* text;
        QColor colour;
    };
    // No change is neither a rise nor a fall.
    for (const Case& c : {Case{0, "+0%", BrowserTheme::secondaryInk()},
                          Case{0.4, "+0%", BrowserTheme::secondaryInk()},
                          Case{-0.4, "0%", BrowserTheme::secondaryInk()},
                          Case{23.4, "+23%", BrowserTheme::coral()},
                          Case{100, "+100%", BrowserTheme::coral()},
                          Case{-8, "-8%", BrowserTheme::mintInk()},
                          Case{-100, "-100%", BrowserTheme::mintInk()}}) {
        // The colour goes with the figure as shown, so 0.4 and -0.4 are both neutral. The sign
        // goes with the raw change: 0.4 reads +0%, while -0.4 reads 0% without a plus. More visits
        // are coral and fewer are mint.
        ReportEngine::SiteCheck check;
        check.deltaPct = c.delta;
        check.thisMonth = 12345;
        check.lastMonthSameDays = 7;
        // The line is made without a parent, so the test has to own it and delete it at the end of
        // each case.
        std::unique_ptr<QWidget> verdict(DashboardBands::verdictLine(check));
        auto* change = verdict->findChild<QLabel*>(QStringLiteral("spotChange"));
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(change->palette().color(QPalette::WindowText), c.colour) << c.text;
        EXPECT_EQ(texts(verdict.get(), "spotThisMonth"), QStringList{"12,345 visits so far this month"});
        EXPECT_EQ(texts(verdict.get(), "spotLastMonth"), QStringList{"vs 7 by this point last month"});
        EXPECT_EQ(texts(verdict.get(), "spotFocus"),
                  QStringList{"no focus data yet — visits count opens, not watch time"});
    }
}

// A check is asked for on the spot, as the view or band changes, and runs on the pool: once the pool
// is idle and what it posted is delivered, every check asked for so far has reported.
void finishAskedForChecks() {
    settle();
}

TEST_F(DashboardBandsTest, SpotCheckRunsOnShowAndForTheChosenHost) {
    // The view is built and given a report but not shown yet. The default host stands in the menu
    // button, and no verdict is there because no check has run.
    DashboardView view(*model);
    view.present(sample());
    BrowserBand* band = view.band("SPOT CHECK");
    auto* host = band->content()->findChild<FilterMenuButton*>(QStringLiteral("spotHost"));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->title(), QStringLiteral("github.com"));
    EXPECT_TRUE(band->content()->findChildren<QWidget*>(QStringLiteral("spotVerdict")).isEmpty());

    // Coming on screen checks the host already chosen.
    view.resize(1100, 800);
    view.show();
    // The check answers from the background, hence the wait. The archive has no visits to this
    // host, and none against none reads as no change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->siteCheck().has_value(); }, 10000));
    EXPECT_EQ(model->siteCheck()->host, "github.com");
    EXPECT_EQ(texts(band->content(), "spotChange"), QStringList{"+0%"});

    // The menu offers the first 30 of the report's domains, in its order.
    QMenu* menu = host->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 30);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("d0.example"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("spot.example"));
    EXPECT_EQ(menu->actions()[29]->text(), QStringLiteral("d28.example"));
    menu->actions()[1]->trigger();
    // The choice reaches the model and the button at once; only the figures come later.
    EXPECT_EQ(model->checkHost(), QStringLiteral("spot.example"));
    EXPECT_EQ(host->title(), QStringLiteral("spot.example"));
    // Waiting for just any result would pass at once, as the one for the first host may still be
    // there. The host in the result tells them apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->siteCheck() && model->siteCheck()->host == "spot.example"; }, 10000));
    QWidget* content = band->content();
    // Three visits against none cannot be put as a ratio, so the change is given as 100%.
    EXPECT_EQ(texts(content, "spotChange"), QStringList{"+100%"});
    EXPECT_EQ(texts(content, "spotThisMonth"), QStringList{"3 visits so far this month"});
    EXPECT_EQ(texts(content, "spotLastMonth"), QStringList{"vs 0 by this point last month"});
    const QString today = QString::fromStdString(ReportFixture::dayText(fixture.today()));
    // One day of visits makes no line: the caption says so instead of framing nothing.
    EXPECT_EQ(texts(content, "spotCaption"),
              QStringList{"daily visits, last 60 days — only " + today + " (3 visits)"});
    EXPECT_TRUE(content->findChildren<Sparkline*>(QStringLiteral("spotChart")).isEmpty());

    // Expanding the band again checks again; collapsing does not.
    QSignalSpy checks(model.get(), &AppModel::siteCheckChanged);
    band->heading()->click();
    ASSERT_TRUE(band->isCollapsed());
    // Without draining the background work first, a count of 0 could just mean that a check had
    // not reported yet.
    finishAskedForChecks();
    EXPECT_EQ(checks.count(), 0);
    band->heading()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks.count() == 1; }, 10000));
    // A new report keeps the result on screen and runs no check.
    view.present(sample());
    // The content is looked up again after the new report, which lists other sites' figures but
    // must leave this result standing.
    EXPECT_EQ(texts(view.band("SPOT CHECK")->content(), "spotChange"), QStringList{"+100%"});
    finishAskedForChecks();
    EXPECT_EQ(checks.count(), 1);
}

TEST_F(DashboardBandsTest, OutsideTextOfAnyLengthOrScriptIsLaidOutWithinTheWidth) {
    // Far longer than a line can hold, with no space to break at, so a label that cannot shorten
    // its text would have to widen the column.
    const std::string huge(10000, 'w');
    const std::vector<std::string> odd = {
        huge + ".example",
        "\u0645\u0631\u062d\u0628\u0627.\u0645\u062b\u0627\u0644", // right to left
        "e\u0301\u0301\u0301\u0301\u0301.example",                 // stacked combining marks
        std::string("ctl\x01\x07\t\n\r.example"),                  // control characters
        "192.168.0.1",
        "[2001:db8::1]",
        "b\u00fccher.example",
        "xn--bcher-kva.example",
    };
    Report report = sample();
    // The sample's entries are removed from these lists, so the odd texts come first in them and
    // are not pushed out by a limit on the number of rows.
    report.topDomains.clear();
    report.dayStarts.clear();
    report.habitual.clear();
    report.dowBySource.clear();
    report.changedLately.clear();
    for (const auto& text : odd) {
        report.topDomains.push_back({text, 5, text});
        report.dayStarts.push_back({text, 1, ""});
        report.dayEnds.push_back({text, 1, ""});
        report.habitual.push_back({text, 3, text});
        report.returnGaps.push_back({text, 3, text + " median gap"});
        report.busiestDays.push_back({text, 3, ""});
        report.dowBySource.push_back({text, {1, 2, 3, 4, 5, 6, 7}});
        report.changedLately.push_back({text, 3, 1, 200});
        report.topSites.push_back({text, 4, ""});
        report.sharedDomains.push_back({text, text, 3});
        report.searches.push_back({text, 2, ""});
        report.deepRead.push_back({text, 2, text});
        report.personalities.push_back({text, 2, text});
        report.sources.push_back({text, 2, "2026-01-01", "2026-12-15"});
    }
    // Chosen before the view exists, so the button is built with the long name and the check made
    // on showing looks for a host of 10000 characters that has no visits.
    model->setCheckHost(QString::fromStdString(huge));

    DashboardView view(*model);
    view.resize(1100, 900);
    view.present(report);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->siteCheck().has_value(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(render(view).isNull());
    // Nothing forces the column wider than the window: no sideways scrolling.
    EXPECT_EQ(view.scrollArea()->horizontalScrollBar()->maximum(), 0);
    auto* host = view.findChild<FilterMenuButton*>(QStringLiteral("spotHost"));
    ASSERT_NE(host, nullptr);
    // The button is kept below 600 points, less than the long name needs, while its accessible
    // name still carries the full text for a screen reader.
    EXPECT_LT(host->width(), 600);
    EXPECT_EQ(host->accessibleName(), QString::fromStdString(huge));

    // One source, every visit in one hour of one day.
    Report single;
    single.totalVisits = 40;
    single.sources = {{"chrome/Default", 40, "2026-12-15", "2026-12-15"}};
    single.dailySeries = {{"2026-12-15", "chrome", 40}};
    // The heatmap is one flat list of 24 hours for each weekday, so this is 09:00 on day 2.
    // Counted from Sunday that is Tuesday, in line with the weekday counts of the source and with
    // the date, 15 December 2026.
    single.heatmap[2 * 24 + 9] = 40;
    single.dowBySource = {{"chrome/Default", {0, 0, 40, 0, 0, 0, 0}}};
    single.busiestDays = {{"2026-12-15", 40, ""}};
    single.dayStarts = {{"a.example", 1, ""}};
    single.dayEnds = {{"a.example", 1, ""}};
    view.present(single);
    QCoreApplication::processEvents();
    EXPECT_FALSE(render(view).isNull());
    // One active day and one visit at each end of it give 100% twice. The same host appears in
    // both lists, which are not merged.
    EXPECT_EQ(rows(view.band("DAY EDGES")->content()),
              (QStringList{"1× | a.example | 100%", "1× | a.example | 100%"}));
    EXPECT_EQ(view.scrollArea()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(DashboardBandsTest, SpotCheckOfSeveralDaysDrawsTheirVisitsAsALine) {
    DashboardView view(*model);
    // Set before the view is shown, so the check made on showing is already for this host and the
    // menu is not needed.
    model->setCheckHost(QStringLiteral("twodays.example"));
    view.present(sample());
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->siteCheck() && model->siteCheck()->host == "twodays.example"; }, 10000));
    QWidget* content = view.band("SPOT CHECK")->content();
    const QString first = QString::fromStdString(ReportFixture::dayText(fixture.localAt(2, 10)));
    const QString last = QString::fromStdString(ReportFixture::dayText(fixture.localAt(1, 10)));
    EXPECT_EQ(texts(content, "spotCaption"),
              QStringList{"daily visits, last 60 days — " + first + " → " + last});
    auto charts = content->findChildren<Sparkline*>(QStringLiteral("spotChart"));
    ASSERT_EQ(charts.size(), 1);
    // One point for each day with visits, oldest first: one visit, then two. Although the caption
    // speaks of 60 days, the line does not hold 60 values.
    EXPECT_EQ(charts[0]->values(), (std::vector<double>{1, 2}));
    EXPECT_FALSE(charts[0]->tracksHover());
    EXPECT_EQ(charts[0]->height(), 34);
}

} // namespace
