/*
 * Checks the dashboard's text helpers directly, then the built dashboard by presenting hand-made
 * reports and reading back labels, rows, charts and object identities. The fixture supplies a
 * model over an archive with one visit and a sample report whose numbers the expected strings are
 * worked out from, so changing a sample value shifts expectations in several tests. Some tests
 * pass a report straight to the view; others reload the model and wait for the report to arrive
 * through the event loop. The later tests cover renewal: what a second report must replace, and
 * what must survive it, such as scroll position, collapsed cards and unchanged content.
 */
#include "ViewTestSupport.h"

#include "EventualExpectations.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/VeskDates.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/DailyStackedBars.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/TrendLine.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/ISO8601.h"
#include "ReportFixture.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

using namespace kestrove;
using namespace kestrove::testing;
using Report = ReportEngine::Report;

namespace {

// Pins the exact wording of the small formatters, with inputs placed on the edges where rounding,
// sign or missing data changes the text.
TEST(DashboardHelpers, PercentRangeAndFocusLines) {
    struct Share {
        std::int64_t part, total;
        const char* text;
    };
    // A total of zero or less gives "0%" before any division. Otherwise "<1%" stands for whatever
    // would round to nothing, including zero and negative parts: 1 of 201 is 0.498 percent and
    // lands there. Larger shares round to the nearest whole, so 2 of 3 is 66.7 and reads "67%".
    for (const Share& c : {Share{5, 0, "0%"},
                           Share{5, -3, "0%"},
                           Share{0, 10, "<1%"},
                           Share{1, 1000, "<1%"},
                           Share{-4, 10, "<1%"},
                           Share{1, 201, "<1%"},
                           Share{1, 3, "33%"},
                           Share{2, 3, "67%"},
                           Share{3, 3, "100%"}}) {
        EXPECT_EQ(DashboardHelpers::pct(c.part, c.total), QString::fromUtf8(c.text))
            << c.part << "/" << c.total;
    }

    // With no sources both ends of the range are dashes, while the rest of the sentence stays.
    Report report;
    EXPECT_EQ(DashboardHelpers::rangeText(report), QStringLiteral("— → — · survives browser pruning"));
    // The range spans all sources, not the first one: the start comes from firefox and the end
    // from chrome. Year-first dates sort as text in calendar order.
    report.sources = {{"chrome/Default", 4, "2026-03-02", "2026-11-30"},
                      {"firefox/x", 2, "2025-12-31", "2026-01-04"}};
    EXPECT_EQ(DashboardHelpers::rangeText(report),
              QStringLiteral("2025-12-31 → 2026-11-30 · survives browser pruning"));

    // A fresh check carries no focus figures, which must read as missing data and not as zero
    // minutes watched.
    ReportEngine::SiteCheck check;
    EXPECT_EQ(DashboardHelpers::focusVerdict(check),
              QStringLiteral("no focus data yet — visits count opens, not watch time"));
    // One week with focus is enough to leave the no-data wording. 5400 seconds over 3600 is 1.5h,
    // and the week without a figure reads 0m.
    check.focusThisWeek = 5400;
    EXPECT_EQ(DashboardHelpers::focusVerdict(check),
              QStringLiteral("focused time: 1.5h this week vs 0m last week"));

    struct Change {
        double pct;
        const char* text;
    };
    // The number is cut toward zero, not rounded: 33.9 gives 33 and -12.7 gives -12. The plus sign
    // follows the value before it is cut, so 0 reads "+0%" but -0.4 reads "0%" with no sign.
    for (const Change& c : {Change{0, "+0%"},
                            Change{-0.4, "0%"},
                            Change{33.9, "+33%"},
                            Change{-12.7, "-12%"},
                            Change{100, "+100%"}}) {
        EXPECT_EQ(DashboardHelpers::changeText(c.pct), QString::fromUtf8(c.text)) << c.pct;
    }
}

TEST(DashboardHelpers, ColoursTopLinesAndActiveDays) {
    const QColor faded = BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.7);
    // Labels match exactly, case included: "Development" falls through to the same faded ink as an
    // unclassified site. "education" uses the same base ink at full strength, so the two greys
    // must stay distinct.
    const std::vector<std::pair<const char*, QColor>> colours = {
        {"development", BrowserTheme::mintInk()},
        {"ai-tools", BrowserTheme::cyan()},
        {"social-media", BrowserTheme::blue()},
        {"gaming", BrowserTheme::coral()},
        {"shopping", BrowserTheme::amber()},
        {"education", BrowserTheme::secondaryInk()},
        {"unclassified", faded},
        {"Development", faded},
    };
    for (const auto& [label, colour] : colours) {
        EXPECT_EQ(DashboardHelpers::catColor(QString::fromUtf8(label)), colour) << label;
    }

    Report report;
    report.categoryTopDomains = {{"video", {{"youtube.com", 9, ""}, {"vimeo.com", 2, ""}}}};
    // Two pages share a host and two entries have no host at all, to show how page addresses are
    // shortened for display.
    report.topicPages = {{"cooking",
                          {{"https://a.example/soup", 3, ""},
                           {"not a url", 2, ""},
                           {"https://a.example/bread", 1, ""},
                           {"mailto:x@y", 1, ""}}}};
    EXPECT_EQ(DashboardHelpers::topIn(report, "video"), QStringLiteral("youtube.com, vimeo.com"));
    EXPECT_EQ(DashboardHelpers::topIn(report, "music"), QString());
    // A web address is reduced to its host, while text without one is kept whole. Order follows
    // the report, and a repeated host is not merged, so a.example appears twice.
    EXPECT_EQ(DashboardHelpers::topTopic(report, "cooking"),
              QStringLiteral("a.example, not a url, a.example, mailto:x@y"));
    EXPECT_EQ(DashboardHelpers::topTopic(report, "travel"), QString());

    // An empty series still counts as one day, so a caller that divides by the result never
    // divides by zero.
    EXPECT_EQ(DashboardHelpers::activeDays(report), 1);
    report.dailySeries = {{"2026-01-01", "chrome", 3},
                          {"2026-01-01", "firefox", 1},
                          {"2026-01-01", "safari", 2},
                          {"2026-01-03", "chrome", 1}};
    // Days are counted by distinct date, not by row: three browsers on 2026-01-01 make one day,
    // and 2026-01-03 makes the second.
    EXPECT_EQ(DashboardHelpers::activeDays(report), 2);
}

// Gives each test its own platform, archive and model. The archive starts with a single visit, so
// a model reload yields a report that counts as non-empty, while tests that present a report by
// hand do not depend on the archive at all.
class DashboardViewTest : public ::testing::Test {
protected:
    DashboardViewTest() {
        // The visit has to be recorded before the archive is handed to the model below, because
        // the fixture gives up its archive there.
        fixture.visit("https://a.example/", fixture.localAt(1, 10), "chrome", "Default");
        // The raw pointer is taken before ownership moves away. After the move fixture.archive is
        // empty, and this is the only way left for a test to write to the database.
        store = fixture.archive.get();
        AppModelEnvironment environment;
        environment.services = platform.services;
        model = std::make_unique<AppModel>(
            std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
    }

    // Builds a new report on each call, so tests may change their copy freely, and two calls give
    // equal but separate objects. Many values sit on purpose near a formatting edge.
    static Report sample() {
        Report report;
        // Most shares on the cards are taken from this total. 617,000 is 49.98 percent of it and
        // reads "50%"; 12,345 is 99.99 percent of one percent and reads "1%", not "<1%".
        report.totalVisits = 1234567;
        report.uniqueURLs = 4321;
        report.uniqueDomains = 98;
        report.sources = {{"chrome/Default", 10, "2024-02-01", "2026-12-15"}};
        report.curPeriodLabel = "Dec 1–16";
        report.prevPeriodLabel = "Nov 1–16";
        report.medianDayStart = "08:10";
        report.medianDayEnd = "23:05";
        report.dailySeries = {{"2026-12-14", "chrome", 5}, {"2026-12-15", "chrome", 7}};
        report.weeklySeries = {};
        // The current count comes before the previous one here, while the card prints previous
        // first. The percentage is stored, not worked out by the card.
        report.changedLately = {{"news.example", 5, 1234, -99.6}, {"new.example", 30, 0, 100}};
        // Two shapes of the same figure: the first ends in the full wording that the card
        // shortens, the second does not and must pass through unchanged.
        report.deepRead = {{"docs.example", 200, "3.2 min active / visit"}, {"odd.example", 90, "1.5 min"}};
        // Two days of focus data keep the dashboard below the three it needs, so the accumulating
        // notice shows. A test that wants the pace figures has to add a day.
        report.focusDaily = {{"2026-12-14", 60, 4}, {"2026-12-15", 90, 6}};
        report.categories = {{"dev", 6000, ""}, {"news", 3000, ""}, {"video", 1, ""}};
        report.categoryTopDomains = {{"dev", {{"git.example", 9, ""}, {"docs.example", 5, ""}}}};
        report.categoryTrends = {{"dev", {{"2026-11", 40, ""}, {"2026-12", 1500, ""}}}, {"news", {}}};
        report.topics = {{"programming", 3, ""}};
        report.topicPages = {{"programming", {{"https://blog.example/post", 2, ""}}}};
        report.topSites = {{"example.com", 4000, ""}, {"tagged.example", 40, ""}};
        report.userRollupTags = {"tagged.example"};
        report.sharedDomains = {{"both.example", "chrome,firefox", 12345}};
        report.sessionSummary = {{"chrome/Default", 1200, "mean 12m · longest 3h 05m"}};
        // The first entry has the smallest possible counts and no duration, the second a long one:
        // 7500 seconds is 2.083 hours and reads "2.1h".
        report.rabbitHoles = {{"chrome/Default", 1, 1, 0, Date{}}, {"chrome/Default", 90, 14, 7500, Date{}}};
        report.searches = {{"qt layouts", 1, ""}, {"sqlite", 299, ""}};
        report.personalities = {{"chrome/Default", 617000, "812 URLs · 20% weekend · 31% evening"},
                                {"firefox/x", 5, ""}};
        // The hours are 24 counts indexed by hour of day. Only chrome/Default gets them, which
        // leaves firefox/x as the profile without a rhythm chart.
        report.profileHours = {{"chrome/Default", std::vector<std::int64_t>(24, 0)}};
        report.profileHours[0].hours[9] = 40;
        report.profileHours[0].hours[10] = 10;
        return report;
    }

    // Collects the text of all labels with one object name anywhere below the root. The order is
    // that of the object tree, so lists from the same card line up index by index, and an empty
    // list means no such label exists.
    QStringList texts(QWidget* root, const char* name) {
        QStringList list;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
            list << label->text();
        }
        return list;
    }

    EnglishLocale english;
    TestPlatform platform;
    ReportFixture fixture;
    // Not owned: valid only while the model keeps the archive alive.
    ArchiveStore* store = nullptr;
    // Declared last so that it is destroyed first, while the platform services and the fixture it
    // was built with still exist.
    std::unique_ptr<AppModel> model;
};

// Moves one view through empty, zero visits, full and back to empty, since a view must be able to
// change state in either direction and not only start in the right one.
TEST_F(DashboardViewTest, EmptyStateUntilAReportCountsVisits) {
    DashboardView view(*model);
    EXPECT_FALSE(view.showsReport());
    auto* button = view.findChild<QPushButton*>(QStringLiteral("syncButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Sync History"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("syncLogLine")), nullptr);

    // Lists without visits are still the empty state, never a partial dashboard.
    Report zero = sample();
    // The lists stay filled, so only the visit total can decide here whether a dashboard is shown.
    zero.totalVisits = 0;
    view.present(zero);
    EXPECT_FALSE(view.showsReport());
    EXPECT_TRUE(view.bands().isEmpty());

    view.present(sample());
    EXPECT_TRUE(view.showsReport());
    view.present(std::nullopt);
    EXPECT_FALSE(view.showsReport());
}

TEST_F(DashboardViewTest, HeroCardAndBandsInOrder) {
    DashboardView view(*model);
    view.present(sample());
    EXPECT_EQ(texts(&view, "heroTotal"), QStringList{"1,234,567 visits archived"});
    EXPECT_EQ(texts(&view, "heroUnique"), QStringList{"4,321 unique URLs across 98 domains"});
    EXPECT_EQ(texts(&view, "heroRange"), QStringList{"2024-02-01 → 2026-12-15 · survives browser pruning"});

    QStringList labels;
    for (BrowserBand* band : view.bands()) {
        labels << band->label();
    }
    // The order is part of the contract, and the lookups by name in the other tests use these same
    // strings. Adding or renaming a card also means updating the count of 17 in the scroll test.
    EXPECT_EQ(labels,
              (QStringList{"CHANGED LATELY",
                           "SPOT CHECK",
                           "TIMELINE",
                           "TRENDS",
                           "CATEGORIES",
                           "TOPICS",
                           "SITES",
                           "DEEP READ",
                           "HEATMAP",
                           "PROFILES",
                           "DAYS",
                           "DAY EDGES",
                           "HABITS",
                           "SHARED",
                           "PACE",
                           "SESSIONS",
                           "SEARCHES"}));
    EXPECT_EQ(view.band("CHANGED LATELY")->subtitle(), QStringLiteral("Dec 1–16 vs Nov 1–16"));
    EXPECT_EQ(view.band("SPOT CHECK")->subtitle(), QStringLiteral("Did it change? — Dec 1–16 vs Nov 1–16"));
    EXPECT_EQ(view.band("DAY EDGES")->subtitle(),
              QStringLiteral("What starts and ends a browsing day · median 08:10–23:05"));
    // Only the ending is compared; whatever comes before "batch grouping" is left open here.
    EXPECT_TRUE(
        view.band("CATEGORIES")->subtitle().endsWith(" batch grouping — what browsing is actually for"));
}

TEST_F(DashboardViewTest, TimelineChangedLatelyAndDeepReadShowTheReport) {
    DashboardView view(*model);
    view.present(sample());
    QWidget* changed = view.band("CHANGED LATELY")->content();
    // The stored -99.6 is cut to -99, so a site that still has visits is not shown as having lost
    // all of them.
    EXPECT_EQ(texts(changed, "changedDelta"), (QStringList{"-99%", "+100%"}));
    EXPECT_EQ(texts(changed, "changedHost"), (QStringList{"news.example", "new.example"}));
    EXPECT_EQ(texts(changed, "changedCounts"), (QStringList{"1,234 → 5 visits", "0 → 30 visits"}));

    // The scope button sends the host to the spot check, every time it is pressed.
    auto scopes = changed->findChildren<QToolButton*>(QStringLiteral("changedScope"));
    ASSERT_EQ(scopes.size(), 2);
    // Picks the second row, so a button wired to the first host or to a fixed one would fail.
    scopes[1]->click();
    EXPECT_EQ(model->checkHost(), QStringLiteral("new.example"));

    QWidget* deep = view.band("DEEP READ")->content();
    EXPECT_EQ(texts(deep, "deepReadNotice"),
              QStringList{"Accumulating — needs ~3 days of focus data (2 so far) before minutes-per-visit "
                          "means anything."});
    // The long form "3.2 min active / visit" becomes "3.2m", while "1.5 min" lacks that ending and
    // is shown as it came.
    QStringList values;
    for (RankRow* row : deep->findChildren<RankRow*>()) {
        values << row->value();
    }
    EXPECT_EQ(values, (QStringList{"3.2m", "1.5 min"}));

    QWidget* timeline = view.band("TIMELINE")->content();
    auto* chart = timeline->findChild<DailyStackedBars*>(QStringLiteral("timelineChart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->barHeight(), 140);
    model->setGranularity(1);
    // Changing the granularity puts a new chart in place of the old one. An object released with
    // deleteLater stays in the tree until its deferred delete runs, so that event type is sent
    // explicitly; otherwise the search below could find both charts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto charts = timeline->findChildren<DailyStackedBars*>(QStringLiteral("timelineChart"));
    ASSERT_EQ(charts.size(), 1);
    // The bar height tells the two granularities apart: 140 before the switch, 100 after it.
    EXPECT_EQ(charts[0]->barHeight(), 100);
}

// Triggers a real menu action and waits for the tag to come back in a report, which covers the
// path from menu to model to archive to rebuilt report.
TEST_F(DashboardViewTest, TagMenuWritesThroughTheModelAndReloads) {
    QMenu menu;
    DashboardHelpers::tagMenu(menu, *model, QStringLiteral("a.example"));
    // The count and both ends fix the menu's order, because the action below is picked by index.
    ASSERT_EQ(menu.actions().size(), 19);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("development"));
    EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("other"));
    menu.actions()[4]->trigger(); // social-media
    // The report is rebuilt in the background, so the tag cannot be read right after the trigger.
    // The report may also still be absent, hence the check before it is read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->report() && model->report()->userDomainTags.count("a.example") == 1; }, 10000));
}

} // namespace

TEST_F(DashboardViewTest, CategoriesAndTopicsRankGroupsAndShowTheirMonths) {
    Report report = sample();
    // Fourteen groups: twelve rows, but the bars scale to the largest of all.
    report.categories.push_back({"hidden", 12000, ""});
    for (int i = 0; i < 10; ++i) {
        report.categories.push_back({"c" + std::to_string(i), 2, ""});
    }
    // Moves "hidden" from index 3 to the very end. It is now the fourteenth group, past the twelve
    // shown, yet has the largest value.
    std::rotate(report.categories.begin() + 3, report.categories.begin() + 4, report.categories.end());
    DashboardView view(*model);
    view.present(report);

    QWidget* categories = view.band("CATEGORIES")->content();
    const QStringList labels = texts(categories, "groupLabel");
    ASSERT_EQ(labels.size(), 12);
    EXPECT_FALSE(labels.contains("hidden"));
    EXPECT_EQ(texts(categories, "groupValue").mid(0, 3), (QStringList{"6,000", "3,000", "1"}));
    // A tiny share rounds to "0%" here, unlike the shared percent rule.
    EXPECT_EQ(texts(categories, "groupShare").mid(0, 3), (QStringList{"0%", "0%", "0%"}));
    EXPECT_EQ(texts(categories, "groupExamples").mid(0, 2), (QStringList{"git.example, docs.example", ""}));
    auto bars = categories->findChildren<ShareBar*>(QStringLiteral("groupBar"));
    ASSERT_EQ(bars.size(), 12);
    // The bar of the first row is 6,000 over the hidden group's 12,000. Scaling to the visible
    // rows alone would give 1.0.
    EXPECT_DOUBLE_EQ(bars[0]->fraction(), 0.5);
    EXPECT_EQ(texts(categories, "monthlyHeading"), QStringList{"MONTHLY"});
    EXPECT_EQ(texts(categories, "monthlyName"), (QStringList{"dev", "news"}));
    // The last month's value stands beside each chart. "news" has no months, so it keeps its row
    // and its chart but shows a dash.
    EXPECT_EQ(texts(categories, "monthlyLast"), (QStringList{"1,500", "—"}));
    auto charts = categories->findChildren<Sparkline*>();
    ASSERT_EQ(charts.size(), 2);
    EXPECT_EQ(charts[0]->values(), (std::vector<double>{40, 1500}));

    QWidget* topics = view.band("TOPICS")->content();
    EXPECT_EQ(texts(topics, "groupLabel"), QStringList{"programming"});
    // Topics do use the shared percent rule: 3 visits of the total read "<1%", where a category of
    // that size would read "0%".
    EXPECT_EQ(texts(topics, "groupShare"), QStringList{"<1%"});
    EXPECT_EQ(texts(topics, "groupExamples"), QStringList{"blog.example"});
    EXPECT_DOUBLE_EQ(topics->findChild<ShareBar*>()->fraction(), 1.0);
    // The sample has no topic trends, so the whole monthly block is left out, heading included.
    EXPECT_TRUE(texts(topics, "monthlyHeading").isEmpty());
}

TEST_F(DashboardViewTest, SitesSharedSessionsAndSearchesListTheReport) {
    // Joins value and note of each ranked row, so one comparison covers both and their pairing.
    auto rows = [](QWidget* root) {
        QStringList list;
        for (RankRow* row : root->findChildren<RankRow*>()) {
            list << row->value() + " | " + row->note();
        }
        return list;
    };
    Report report = sample();
    // With the two sites of the sample this makes twenty, five more than the card lists.
    for (int i = 0; i < 18; ++i) {
        report.topSites.push_back({"s" + std::to_string(i) + ".example", 1, ""});
    }
    DashboardView view(*model);
    view.present(report);

    QWidget* sites = view.band("SITES")->content();
    const QStringList siteRows = rows(sites);
    ASSERT_EQ(siteRows.size(), 15);
    EXPECT_EQ(siteRows.mid(0, 2), (QStringList{"4,000 | <1%", "40 | <1% · your tag"}));
    auto bars = sites->findChildren<ShareBar*>();
    ASSERT_EQ(bars.size(), 15);
    EXPECT_DOUBLE_EQ(bars[0]->fraction(), 1.0);
    // Bars scale to the largest site and not to the total: 40 over 4,000 is 0.01, while the text
    // beside it gives the share of all visits.
    EXPECT_DOUBLE_EQ(bars[1]->fraction(), 0.01);

    EXPECT_EQ(rows(view.band("SHARED")->content()), QStringList{"12,345 | chrome,firefox · 1%"});

    QWidget* sessions = view.band("SESSIONS")->content();
    // Session rows come first, then the rabbit holes in the report's order. Counts are not adapted
    // to the singular, so one visit reads "1 visits".
    EXPECT_EQ(rows(sessions),
              (QStringList{"1,200 | mean 12m · longest 3h 05m",
                           "1 dom | 1 visits · 0m",
                           "14 dom | 90 visits · 2.1h"}));
    EXPECT_EQ(texts(sessions, "rabbitHeading"), QStringList{"DEEPEST RABBIT HOLES"});

    // Shares among the listed terms only.
    EXPECT_EQ(rows(view.band("SEARCHES")->content()), (QStringList{"1 | <1%", "299 | 100%"}));
    // Empty lists take different forms: the searches card stays and says so, while the rabbit hole
    // heading disappears. The content is fetched anew after presenting, because a changed card
    // replaces its content widget.
    report.searches.clear();
    report.rabbitHoles.clear();
    view.present(report);
    EXPECT_EQ(texts(view.band("SEARCHES")->content(), "searchesEmpty"),
              QStringList{"No search terms captured yet."});
    EXPECT_TRUE(texts(view.band("SESSIONS")->content(), "rabbitHeading").isEmpty());
}

TEST_F(DashboardViewTest, ProfilesShowCharacterRhythmShareAndSourceRanges) {
    DashboardView view(*model);
    view.present(sample());
    QWidget* profiles = view.band("PROFILES")->content();
    EXPECT_EQ(texts(profiles, "profileSource"), (QStringList{"chrome/Default", "firefox/x"}));
    EXPECT_EQ(texts(profiles, "profileExtra")[0], QStringLiteral("812 URLs · 20% weekend · 31% evening"));
    EXPECT_EQ(texts(profiles, "profileVisits"), (QStringList{"617,000", "5"}));
    EXPECT_EQ(texts(profiles, "profileShare"), (QStringList{"50%", "<1%"}));
    // Only a profile with hourly counts gets a rhythm, its busiest hour at the top.
    auto charts = profiles->findChildren<Sparkline*>(QStringLiteral("profileHours"));
    ASSERT_EQ(charts.size(), 1);
    // Hours are divided by the busiest one: 40 over 40 is 1.0 and 10 over 40 is 0.25.
    EXPECT_DOUBLE_EQ(charts[0]->values()[9], 1.0);
    EXPECT_DOUBLE_EQ(charts[0]->values()[10], 0.25);
    // One source in the sample gives one row, although there are two profiles; the source rows are
    // independent of the character lines above them.
    auto rows = profiles->findChildren<RankRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->value(), QStringLiteral("10"));
    EXPECT_EQ(rows[0]->note(), QStringLiteral("<1% · 2024-02-01 → 2026-12-15"));
}

TEST_F(DashboardViewTest, TrendsChartTheSeriesAndTopDomainMomentum) {
    Report report = sample();
    report.nightShare = {{"2026-11", 12, ""}, {"2026-12", 30, ""}};
    report.domainTrends = {{"a.example", {{"2026-11", 3, ""}, {"2026-12", 4200, ""}}}, {"b.example", {}}};
    DashboardView view(*model);
    view.present(report);
    QWidget* trends = view.band("TRENDS")->content();
    QStringList titles;
    for (TrendLine* chart : trends->findChildren<TrendLine*>()) {
        titles << chart->title() + " " + chart->labels().first + "→" + chart->labels().second;
    }
    // All four charts are present even without data. An empty series has empty end labels, which
    // leaves the bare arrow.
    EXPECT_EQ(titles,
              (QStringList{"Focused time / day 2026-12-14→2026-12-15",
                           "New domains / month →",
                           "Novelty — % visits to new domains / week →",
                           "Night-owl share / month (23–05) 2026-11→2026-12"}));
    EXPECT_EQ(texts(trends, "momentumDomain"), (QStringList{"a.example", "b.example"}));
    EXPECT_EQ(texts(trends, "momentumLast"), (QStringList{"4,200", "—"}));
}

namespace {

TEST_F(DashboardViewTest, ANewReportKeepsTheScrollPositionAndEachCardsCollapseState) {
    DashboardView view(*model);
    view.resize(1100, 800);
    view.show();
    view.present(sample());
    QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // A scroll bar clamps values to its maximum, so the position used below is only meaningful if
    // the page is longer than that. The view is shown and events are processed first to let the
    // layout set the range.
    ASSERT_GT(bar->maximum(), 1200);
    BrowserBand* days = view.band("DAYS");
    days->heading()->click();
    ASSERT_TRUE(days->isCollapsed());
    QWidget* before = view.band("SITES")->content();
    bar->setValue(1200);

    Report next = sample();
    // A new total touches the hero card and the shares, so the renewal is a real one: 1,234,567
    // plus 10 gives the 1,234,577 expected below.
    next.totalVisits += 10;
    next.topSites.push_back({"newcomer.example", 3, ""});
    view.present(next);
    QCoreApplication::processEvents();

    EXPECT_EQ(bar->value(), 1200);
    // The card object itself must be the same one, since the collapsed state lives on it; only its
    // content widget is exchanged.
    EXPECT_EQ(view.band("DAYS"), days);
    EXPECT_TRUE(view.band("DAYS")->isCollapsed());
    // The cards stay; what they show is the new report's.
    EXPECT_NE(view.band("SITES")->content(), before);
    EXPECT_EQ(view.bands().size(), 17);
    EXPECT_EQ(texts(&view, "heroTotal"), QStringList{"1,234,577 visits archived"});
}

// What a card shows after a new report is what a dashboard opened on that report shows, whether the
// card was built again or kept: one change at a time, to every part of the report a card reads.
TEST_F(DashboardViewTest, ANewReportShowsWhatAFreshDashboardShows) {
    // One entry of the table: the name of a report part, used in failure messages, and the edit
    // that changes that part alone.
    struct Change {
        const char* part;
        std::function<void(Report&)> apply;
    };
    // Several edits index straight into lists, such as categories[1], rabbitHoles[1] or
    // topicPages[0].pages[0], so the sample must keep at least those elements. A new report field
    // that a card reads needs an entry here, or a card that misses its change goes unnoticed.
    const std::vector<Change> changes = {
        {"totalVisits", [](Report& r) { r.totalVisits = 2000000; }},
        {"uniqueURLs", [](Report& r) { r.uniqueURLs += 1; }},
        {"uniqueDomains", [](Report& r) { r.uniqueDomains += 1; }},
        {"sources", [](Report& r) { r.sources[0].last = "2026-12-16"; }},
        {"curPeriodLabel", [](Report& r) { r.curPeriodLabel = "December 1 – December 17, 2026"; }},
        {"changedLately", [](Report& r) { r.changedLately[0].cur += 1; }},
        {"topDomains",
         [](Report& r) {
             r.topDomains.push_back({"spot.example", 9, ""});
         }},
        {"dailySeries",
         [](Report& r) {
             r.dailySeries.push_back({"2026-12-16", "firefox", 4});
         }},
        {"focusDaily",
         [](Report& r) {
             r.focusDaily.push_back({"2026-12-16", 7200, 40});
         }},
        {"newDomainsPerWeek",
         [](Report& r) {
             r.newDomainsPerWeek.push_back({"2026-12", 12, ""});
         }},
        {"noveltyWeekly",
         [](Report& r) {
             r.noveltyWeekly.push_back({"2026-12-14", 30, ""});
         }},
        {"nightShare",
         [](Report& r) {
             r.nightShare.push_back({"2026-12-14", 20, ""});
         }},
        {"domainTrends",
         [](Report& r) {
             r.domainTrends.push_back({"a.example", {{"2026-12", 5, ""}}});
         }},
        {"categories", [](Report& r) { r.categories[1].value += 1; }},
        {"categoryTrends", [](Report& r) { r.categoryTrends[0].monthly[1].value += 100; }},
        {"categoryTopDomains", [](Report& r) { r.categoryTopDomains[0].domains[0].label = "hub.example"; }},
        {"topics",
         [](Report& r) {
             r.topics.push_back({"travel", 2, ""});
         }},
        {"topicTrends",
         [](Report& r) {
             // The sample has no topic trends, so this takes the card from having no months to
             // having some, which a comparison of existing entries alone would miss.
             r.topicTrends.push_back({"programming", {{"2026-12", 3, ""}}});
         }},
        {"topicPages", [](Report& r) { r.topicPages[0].pages[0].label = "https://other.example/post"; }},
        {"topSites", [](Report& r) { r.topSites[1].value += 1; }},
        {"userRollupTags", [](Report& r) { r.userRollupTags.insert("example.com"); }},
        {"deepRead", [](Report& r) { r.deepRead[0].extra = "4.0 min active / visit"; }},
        {"heatmap", [](Report& r) { r.heatmap[30] += 50; }},
        {"personalities", [](Report& r) { r.personalities[0].extra = "1 URL"; }},
        {"profileHours", [](Report& r) { r.profileHours[0].hours[20] = 30; }},
        {"dowBySource",
         [](Report& r) {
             r.dowBySource.push_back({"chrome/Default", {1, 2, 3, 4, 5, 6, 7}});
         }},
        {"busiestDays",
         [](Report& r) {
             r.busiestDays.push_back({"2026-12-15", 7, ""});
         }},
        {"longestStreak", [](Report& r) { r.longestStreak += 1; }},
        {"medianVisitsPerDay", [](Report& r) { r.medianVisitsPerDay += 1; }},
        {"longestGapDays", [](Report& r) { r.longestGapDays += 1; }},
        {"dayStarts",
         [](Report& r) {
             r.dayStarts.push_back({"mail.example", 3, ""});
         }},
        {"dayEnds",
         [](Report& r) {
             r.dayEnds.push_back({"video.example", 3, ""});
         }},
        {"medianDayStart", [](Report& r) { r.medianDayStart = "07:55"; }},
        {"habitual",
         [](Report& r) {
             r.habitual.push_back({"daily.example", 9, ""});
         }},
        {"returnGaps",
         [](Report& r) {
             r.returnGaps.push_back({"daily.example", 2, "2h"});
         }},
        {"sharedDomains", [](Report& r) { r.sharedDomains[0].visits += 1; }},
        {"switchesPerFocusHour", [](Report& r) { r.switchesPerFocusHour = 12.5; }},
        {"medianSpanSeconds", [](Report& r) { r.medianSpanSeconds = 95; }},
        {"sessionSummary", [](Report& r) { r.sessionSummary[0].extra = "mean 1m"; }},
        {"rabbitHoles", [](Report& r) { r.rabbitHoles[1].domains += 1; }},
        {"searches", [](Report& r) { r.searches[0].value += 1; }},
    };
    // Opens every view at the same size, because pictures of different sizes never compare equal.
    // The second round of events handles work that the first one queued, before a picture is
    // taken.
    const auto open = [this](DashboardView& view, const Report& report) {
        view.resize(1100, 800);
        view.show();
        view.present(report);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // What a widget shows: its picture and the items of its menus.
    const auto shown = [](QWidget* widget) {
        // A closed menu does not appear in the picture, so its item texts are gathered separately.
        // Without them a card that kept an outdated menu would still look right.
        QStringList items;
        for (QMenu* menu : widget->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                items << action->text();
            }
        }
        return std::make_pair(widget->grab().toImage(), items);
    };
    const auto everything = [&shown](DashboardView& view) {
        // The hero card comes first, which is why the failure message below maps index i to card i
        // - 1.
        QList<std::pair<QImage, QStringList>> all = {
            shown(view.findChild<QWidget*>(QStringLiteral("heroCard")))};
        for (BrowserBand* band : view.bands()) {
            all << shown(band);
        }
        return all;
    };
    // Three days of focus data: the pace figures are shown.
    Report base = sample();
    base.focusDaily.push_back({"2026-12-13", 30, 2});
    for (const Change& change : changes) {
        Report next = base;
        change.apply(next);
        // Each edit gets its own pair of views. One is opened on the base report and then renewed,
        // the other opened directly on the edited report, so nothing carries over from the
        // previous edit.
        DashboardView renewed(*model);
        open(renewed, base);
        const auto before = everything(renewed);
        renewed.present(next);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        DashboardView fresh(*model);
        open(fresh, next);
        const auto after = everything(fresh);
        const auto now = everything(renewed);
        // Stops here on a mismatch, since the loop below reads both lists by the same index.
        ASSERT_EQ(now.size(), after.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            EXPECT_EQ(now[i], after[i])
                << change.part << " in "
                << (i == 0 ? std::string("the hero card") : fresh.bands()[i - 1]->label().toStdString());
        }
        // The change is one the dashboard shows.
        EXPECT_NE(before, after) << change.part;
    }
}

// A card whose part of the report is the same keeps its content and whatever state that holds; a card
// whose part changed shows the new report's.
TEST_F(DashboardViewTest, ANewReportRebuildsOnlyTheCardsWhosePartChanged) {
    DashboardView view(*model);
    view.present(sample());
    // Remembers the content widgets by card label. Comparing pointers tells a kept widget from one
    // rebuilt with identical text.
    QHash<QString, QWidget*> before;
    for (BrowserBand* band : view.bands()) {
        before[band->label()] = band->content();
    }
    QWidget* hero = view.findChild<QWidget*>(QStringLiteral("heroCard"));

    // A separate report with equal values, so the view has to compare what the report holds and
    // not which object it is.
    view.present(sample());
    for (BrowserBand* band : view.bands()) {
        EXPECT_EQ(band->content(), before[band->label()]) << band->label().toStdString();
    }
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("heroCard")), hero);

    Report next = sample();
    // Changes the searches alone. The visit total stays as it was, because cards that print shares
    // of it would otherwise have to be rebuilt too.
    next.searches.push_back({"qt widgets", 40, ""});
    view.present(next);
    for (BrowserBand* band : view.bands()) {
        if (band->label() == QStringLiteral("SEARCHES")) {
            EXPECT_NE(band->content(), before[band->label()]);
        } else {
            EXPECT_EQ(band->content(), before[band->label()]) << band->label().toStdString();
        }
    }
    QStringList terms;
    for (RankRow* row : view.band("SEARCHES")->content()->findChildren<RankRow*>()) {
        terms << row->label();
    }
    EXPECT_TRUE(terms.contains(QStringLiteral("qt widgets"))) << terms.join(" | ").toStdString();
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("heroCard")), hero);
}

TEST_F(DashboardViewTest, ShowsTheReportBeingBuiltUntilTheFirstOneArrives) {
    // The reload starts before the view exists, so the view must read the building state at
    // construction and cannot rely on a later signal. The result arrives through the event loop,
    // so it cannot slip in between these lines.
    model->reload();
    ASSERT_TRUE(model->buildingReport());
    DashboardView view(*model);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("buildingState")), nullptr);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("reportProgress")), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    // The archive holds one visit: once the report arrives, it is shown.
    EXPECT_EVENTUALLY(view.showsReport());
    EXPECT_FALSE(model->buildingReport());
    // The progress display must be gone from the object tree, not merely covered by the dashboard.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("buildingState")), nullptr);
}

// At the main window's narrowest the day tiles need more room than a side-by-side card leaves.
// A window closed to the background renews its cards only when it shows again, with the latest report.
TEST_F(DashboardViewTest, AHiddenDashboardShowsTheLatestReportAsItIsShown) {
    DashboardView view(*model);
    view.resize(1100, 800);
    view.show();
    model->reload();
    EXPECT_EVENTUALLY(view.showsReport());
    const QStringList first = texts(&view, "heroTotal");
    view.hide();

    // Written straight to the database, past the model, so nothing but the reload below can bring
    // the second visit into a report.
    store->db->execute(
        "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, "
        "visit_count, typed_count) VALUES ('chrome','Default',99,'https://b.example/','',?,1,0)",
        {ISO8601::format(fixture.localAt(1, 11))});
    model->reload();
    EXPECT_EVENTUALLY(model->report() && model->report()->totalVisits == 2);
    // The model already holds two visits while the hidden view still shows one, which proves that
    // the renewal was put off.
    EXPECT_EQ(texts(&view, "heroTotal"), first);
    view.show();
    // Built from the model's current report, as a reference for what the reopened view must show.
    // No events are processed after show, so the renewal has to happen as part of showing.
    DashboardView fresh(*model);
    EXPECT_NE(texts(&view, "heroTotal"), first);
    EXPECT_EQ(texts(&view, "heroTotal"), texts(&fresh, "heroTotal"));
}

TEST_F(DashboardViewTest, CardsStackTheirHeadingWhereTheContentDoesNotFitBeside) {
    Report report = sample();
    // Seven weekday counts for each of two profiles, and below them long host names, give these
    // cards content that needs real width.
    report.dowBySource = {{"chrome/Default", {310, 820, 900, 760, 880, 640, 290}},
                          {"firefox/work", {2, 700, 810, 790, 760, 520, 0}}};
    report.dayStarts = {{"mail.google.com", 21, ""}, {"news.ycombinator.com", 6, ""}};
    report.dayEnds = {{"youtube.com", 14, ""}, {"reddit.com", 9, ""}};
    DashboardView view(*model);
    view.present(report);
    view.resize(560, 800);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.band("DAYS")->isWide());
    EXPECT_FALSE(view.band("DAY EDGES")->isWide());
    // The same view is widened again, so the arrangement must be chosen anew on each resize and
    // not just once when the card is built.
    view.resize(1100, 800);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.band("DAYS")->isWide());
    EXPECT_TRUE(view.band("DAY EDGES")->isWide());
}

TEST_F(DashboardViewTest, SessionStartsReadInTheLocalesAbbreviatedDateAndShortTime) {
    const QDateTime start(QDate(2025, 12, 16), QTime(15, 46, 30));
    struct Case {
        QLocale locale;
        const char* text;
    };
    // Each locale brings its own order, month name and 12 or 24 hour clock. The 30 seconds in the
    // start time must not appear in any of them.
    for (const Case& c : {Case{QLocale(QLocale::German, QLocale::Germany), "16. Dez. 2025, 15:46"},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), "Dec 16, 2025, 3:46 PM"},
                          Case{QLocale(QLocale::French, QLocale::France), "16 déc. 2025, 15:46"}}) {
        EXPECT_EQ(VeskDates::abbreviatedDateTime(start, c.locale), QString::fromUtf8(c.text))
            << c.locale.name().toStdString();
    }

    // The default locale is set before the view is built, because the card takes no locale
    // argument and its row texts are made while presenting.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Report report = sample();
    // The start is a local time, turned into milliseconds since the epoch for the report. Showing
    // it in local time again gives 15:46 whatever the machine's time zone.
    const auto msecs = start.toMSecsSinceEpoch();
    report.rabbitHoles = {{"chrome/Default", 90, 14, 7500, Date{std::chrono::milliseconds(msecs)}}};
    DashboardView view(*model);
    view.present(report);
    QStringList labels;
    for (RankRow* row : view.band("SESSIONS")->content()->findChildren<RankRow*>()) {
        labels << row->label();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("16. Dez. 2025, 15:46"))) << labels.join(" | ").toStdString();
}

} // namespace
