/*
 * Drives an AppModel over a small seeded archive and checks the report, filter lists and history
 * rows it publishes. SetUp fills the archive before a test makes its model; the test then changes
 * filters or calls reload or search, lets background work end with settle, and compares what the
 * model holds. Expected totals and row ids derive from the six seeded visits, so changing their
 * number, order, age or category changes those values too. Signal counts tell published results
 * from dropped ones.
 */
#include "EventualExpectations.h"
#include "ModelFixture.h"

#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>

using namespace kestrove;
using namespace kestrove::testing;
using namespace std::chrono;

namespace {

struct AppModelReportTest : ::testing::Test, ModelFixture {
    // The engine's day windows count back from the real present.
    Date present = dateOf(system_clock::now());
    // Counts on across all sources, so a row id is the source plus the visit's place in SetUp: the
    // fourth visit, made for chrome/Work, becomes "chrome/Work/4".
    std::int64_t nextID = 1;

    // Source must be "browser/profile" and is split at its first slash. Without a slash, npos + 1
    // wraps to 0 and both parts would hold the whole text.
    void visit(const std::string& source, const std::string& url, Date at, const std::string& title = "") {
        const auto slash = source.find('/');
        // Path and engine are the same for each source, the firefox ones included; sources differ
        // here by browser and profile alone.
        HistorySource origin{
            source.substr(0, slash), source.substr(slash + 1), "/dev/null", HistorySource::Engine::chromium};
        HistoryVisit v;
        v.browser = origin.browser;
        v.profile = origin.profile;
        v.visitID = nextID++;
        v.url = url;
        v.title = title;
        v.visitedAt = at;
        v.visitCount = 1;
        archive->merge(std::vector<HistoryVisit>{v}, origin);
    }

    // Visits go in newest first, the order the rows are later expected in. Their ages set the
    // window results: 30 days keeps the visit of 20 days and drops the one of 40, so 5 of 6
    // remain. The tags cover four situations: a.example by domain, b.example by page, c.example
    // with source 'auto', and d.example with none.
    void SetUp() override {
        visit("chrome/Default", "https://a.example/1", present - hours(1), "Alpha one");
        visit("chrome/Default", "https://a.example/2", present - hours(2), "Alpha two");
        visit("chrome/Default", "https://b.example/", present - hours(3), "Beta");
        visit("chrome/Work", "https://c.example/", present - hours(4), "Gamma");
        visit("firefox/main", "https://d.example/", present - days(20), "Delta");
        visit("firefox/main", "https://a.example/1", present - days(40), "Alpha one");
        archive->setDomainCategory("a.example", "news");
        archive->setPageCategory("https://b.example/", "reading");
        // Written by SQL to get the source 'auto'; the setters above give tags that count as
        // manual. This row makes the manual filter differ from the tagged one: chrome/Work/4 is
        // tagged but not manual.
        archive->db->execute("INSERT INTO domain_categories (host, category, confidence, source) "
                             "VALUES ('c.example', 'video', 0.9, 'auto')");
    }

    // Keeps the model's order, so comparing against a list checks the sorting as well as the
    // selection.
    QStringList rowIDs() {
        QStringList ids;
        for (const auto& row : model->historyRows()) {
            ids << row.id;
        }
        return ids;
    }
};

} // namespace

TEST_F(AppModelReportTest, ReloadBuildsTheReportForTheFiltersAndRefreshesListsAndRows) {
    AppModel& m = makeModel();
    m.reload();
    settle();
    // An assertion that ends the test, because the next line dereferences the report.
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.report()->totalVisits, 6);
    EXPECT_EQ(m.browsers(), QStringList({"chrome", "firefox"}));
    EXPECT_EQ(m.historySources(), QStringList({"chrome/Default", "chrome/Work", "firefox/main"}));
    EXPECT_EQ(m.historyCategories(), QStringList({"news", "reading", "video"}));
    // The rows follow the report and the filter lists, each a step of its own off the main thread.
    ASSERT_EVENTUALLY_EQ(rowIDs(),
                         QStringList({"chrome/Default/1",
                                      "chrome/Default/2",
                                      "chrome/Default/3",
                                      "chrome/Work/4",
                                      "firefox/main/5",
                                      "firefox/main/6"}));
    // front() needs a row; the asserted list above ends the test first if the rows never arrive.
    const auto& first = m.historyRows().front();
    EXPECT_EQ(first.url, "https://a.example/1");
    EXPECT_EQ(first.title, "Alpha one");
    EXPECT_EQ(first.host, "a.example");
    EXPECT_EQ(first.category, QString("news"));
    EXPECT_EQ(first.tagSource, QString("user"));
    EXPECT_EQ(first.tagScope, QString("domain"));
    ASSERT_TRUE(first.time);
    // Both sides are cut to whole milliseconds, since QDateTime holds nothing finer than that
    // while the system clock may.
    EXPECT_EQ(first.time->toMSecsSinceEpoch(),
              duration_cast<milliseconds>((present - hours(1)).time_since_epoch()).count());

    QSignalSpy reports(&m, &AppModel::reportChanged);
    struct Case {
        QString source;
        std::int64_t days;
        std::int64_t total;
    };
    // Each case sets both filters, so nothing carries over from the one before. An unknown source
    // still gives a report, with a total of 0, and not a missing one. For firefox/main the 30 days
    // keep the visit of 20 days and drop that of 40, leaving 1.
    for (const Case& c : {Case{"chrome/Work", 0, 1},
                          Case{"chrome/Nobody", 0, 0},
                          Case{"all", 30, 5},
                          Case{"firefox/main", 30, 1}}) {
        m.setFilterSource(c.source);
        m.setFilterDays(c.days);
        settle();
        ASSERT_TRUE(m.report());
        EXPECT_EQ(m.report()->totalVisits, c.total) << c.source.toStdString() << " " << c.days;
    }
    // The same value again still reloads (the attention reload that follows may publish again).
    reports.clear();
    m.setFilterDays(30);
    settle();
    EXPECT_GE(reports.count(), 1);
}

TEST_F(AppModelReportTest, EveryHistoryFilterNarrowsTheSearch) {
    AppModel& m = makeModel();
    struct Case {
        std::function<void()> apply;
        QStringList ids;
        // Text in the search field does not count: the cases with only a term expect 0, and the
        // combined case expects 2 for browser and tag.
        int activeFilters;
    };
    const Case cases[] = {
        {[&] { m.setSearchTerm("Alpha"); }, {"chrome/Default/1", "chrome/Default/2", "firefox/main/6"}, 0},
        {[&] { m.setSearchTerm("b.example"); }, {"chrome/Default/3"}, 0},
        {[&] { m.setBrowserFilter("firefox"); }, {"firefox/main/5", "firefox/main/6"}, 1},
        {[&] { m.setHistorySourceFilter("chrome/Work"); }, {"chrome/Work/4"}, 1},
        {[&] { m.setHistoryDaysFilter(30); },
         {"chrome/Default/1", "chrome/Default/2", "chrome/Default/3", "chrome/Work/4", "firefox/main/5"},
         1},
        {[&] { m.setHistoryCategoryFilter("news"); },
         {"chrome/Default/1", "chrome/Default/2", "firefox/main/6"},
         1},
        {[&] { m.setHistoryTagFilter(ReportEngine::HistoryTagFilter::untagged); }, {"firefox/main/5"}, 1},
        {[&] { m.setHistoryTagFilter(ReportEngine::HistoryTagFilter::manual); },
         {"chrome/Default/1", "chrome/Default/2", "chrome/Default/3", "firefox/main/6"},
         1},
        {[&] {
             // Conditions add up: chrome leaves visits 1 to 4, all of them tagged, and the text
             // then narrows these to the two on a.example.
             m.setBrowserFilter("chrome");
             m.setHistoryTagFilter(ReportEngine::HistoryTagFilter::tagged);
             m.setSearchTerm("a.example");
         },
         {"chrome/Default/1", "chrome/Default/2"},
         2},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The term needs its own reset because clearHistoryFilters keeps it; otherwise "Alpha"
        // from the first case would narrow the later ones.
        m.setSearchTerm("");
        m.clearHistoryFilters();
        settle();
        c.apply();
        settle();
        EXPECT_EQ(rowIDs(), c.ids) << "case " << index;
        EXPECT_EQ(m.historyActiveFilterCount(), c.activeFilters) << "case " << index;
        ++index;
    }
}

TEST_F(AppModelReportTest, AResultForChangedFiltersIsDroppedAndEqualQueriesBothPublish) {
    AppModel& m = makeModel();
    QSignalSpy rows(&m, &AppModel::historyRowsChanged);
    m.search();                                                      // for the filters of now …
    m.setHistoryTagFilter(ReportEngine::HistoryTagFilter::untagged); // … which change before it ends
    settle();
    // A count of 2 would mean the first search had published rows for a filter no longer set.
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(rowIDs(), QStringList({"firefox/main/5"}));

    rows.clear();
    // Neither search makes the other stale, as the filters stay equal between them. What drops a
    // result is a change of filters, not the existence of a newer search.
    m.search();
    m.search();
    settle();
    EXPECT_EQ(rows.count(), 2);
}

TEST_F(AppModelReportTest, ClearingFiltersKeepsTheTextAndSearchesWithIt) {
    AppModel& m = makeModel();
    m.setSearchTerm("Alpha");
    m.setBrowserFilter("firefox");
    m.setHistoryDaysFilter(30);
    settle();
    // The one firefox visit titled Alpha is 40 days old, so the 30 days leave nothing until the
    // filters are cleared.
    EXPECT_TRUE(rowIDs().isEmpty());
    EXPECT_EQ(m.historyActiveFilterCount(), 2);

    QSignalSpy rows(&m, &AppModel::historyRowsChanged);
    m.clearHistoryFilters();
    settle();
    // One call publishes five results; merging its repeated searches into fewer would change this
    // count.
    EXPECT_EQ(rows.count(), 5);
    EXPECT_EQ(m.searchTerm(), "Alpha");
    EXPECT_EQ(m.historyActiveFilterCount(), 0);
    EXPECT_EQ(rowIDs(), QStringList({"chrome/Default/1", "chrome/Default/2", "firefox/main/6"}));
}

TEST_F(AppModelReportTest, AFailedBuildLeavesNoReportWhileListsAndSearchGoOn) {
    AppModel& m = makeModel();
    m.reload();
    settle();
    ASSERT_TRUE(m.report());

    // The report build needs this table, while the lists and the search do not. The report built
    // before must disappear, not stay on show as if it were current.
    archive->db->execute("DROP TABLE focus");
    m.reload();
    settle();
    EXPECT_FALSE(m.report());
    EXPECT_EQ(m.browsers(), QStringList({"chrome", "firefox"}));
    EXPECT_EQ(m.historySources().size(), 3);
    EXPECT_EQ(m.historyRows().size(), 6);

    // Without visits every list query and the search fail: all empty, no report.
    archive->db->execute("DROP TABLE visits");
    m.reload();
    settle();
    EXPECT_FALSE(m.report());
    EXPECT_TRUE(m.browsers().isEmpty());
    EXPECT_TRUE(m.historySources().isEmpty());
    // This list keeps its three names with the visits table gone, unlike the browsers and sources.
    EXPECT_EQ(m.historyCategories(), QStringList({"news", "reading", "video"}));
    EXPECT_TRUE(m.historyRows().isEmpty());
}

TEST_F(AppModelReportTest, TheMainThreadKeepsRunningWhileASyncAndAReportWait) {
    onboard();
    AppModel& m = makeModel();
    // Another thread holds the archive: the sync and the build both wait for it in the background.
    std::promise<void> locked, release;
    // Holds the lock until release is set. Between this start and the join below stand only EXPECT
    // checks: an ASSERT that returned early would destroy a joinable thread, which ends the whole
    // program.
    std::thread holder([&] {
        std::lock_guard guard(archive->db->lock);
        locked.set_value();
        release.get_future().wait();
    });
    // Waits until the lock is really taken; otherwise the sync or the build could get to the
    // archive first and finish.
    locked.get_future().wait();

    // Both calls must return without waiting for the archive: the lock is released further down on
    // this same thread, so a blocking call would never end.
    m.runExtract();
    m.reload();
    std::atomic<int> ticks{0};
    QTimer timer;
    timer.setInterval(1);
    // The timer fires through this thread's event loop, so five ticks show that the loop is
    // turning while the lock is held.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    EXPECT_EVENTUALLY(ticks >= 5) << "the main thread stays responsive";
    EXPECT_TRUE(m.extracting());
    EXPECT_FALSE(m.report());

    release.set_value();
    holder.join();
    settle();
    EXPECT_FALSE(m.extracting());
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.report()->totalVisits, 6);
}
