#include "ActionFixture.h"

#include <QSignalSpy>
#include <condition_variable>
#include <mutex>
#include <numeric>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::actions;
using namespace std::chrono;

namespace {

// The engine's windows count back from the real present, so the data sits at fixed distances from it.
struct AppModelAttentionTest : ::testing::Test, ActionFixture {
    Date present = dateOf(system_clock::now());
    Date recent = present - days(3);
    Date older = present - days(10);

    void SetUp() override {
        focus("Editor", "", recent, 600);
        focus("Browser", "https://news.example/today", recent + seconds(1), 300);
        focus("Editor", "", older, 1200);
    }

    static QString day(Date at) {
        return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(at.time_since_epoch()).count())
            .toLocalTime()
            .toString("yyyy-MM-dd");
    }
    QStringList segmentApps() {
        QStringList apps;
        for (const auto& segment : model->daySegments()) {
            apps << QString::fromStdString(segment.app);
        }
        return apps;
    }
    static QStringList labels(const QList<ReportEngine::Count>& counts) {
        QStringList list;
        for (const auto& count : counts) {
            list << QString::fromStdString(count.label);
        }
        return list;
    }
    static std::int64_t sum(const QList<std::int64_t>& values) {
        return std::accumulate(values.begin(), values.end(), std::int64_t{0});
    }
};

} // namespace

TEST_F(AppModelAttentionTest, ReloadPublishesTheListsAndSelectsTheNewestDay) {
    AppModel& m = makeModel();
    m.reloadAttention();
    settle();

    EXPECT_EQ(m.focusDaysList(), QStringList({day(recent), day(older)}));
    EXPECT_EQ(m.focusDay(), day(recent));
    EXPECT_EQ(segmentApps(), QStringList({"Editor", "Browser"}));
    EXPECT_EQ(labels(m.attentionAppsDetail()), QStringList({"Editor", "Browser"}));
    EXPECT_EQ(m.attentionAppsDetail()[0].value, 1800);
    EXPECT_EQ(labels(m.attentionSitesDetail()), QStringList({"news.example"}));
    ASSERT_EQ(m.attentionHourly().size(), 24);
    EXPECT_EQ(sum(m.attentionHourly()), 2100);
    EXPECT_FALSE(m.report()); // nothing to patch yet

    // With a report, its two attention lists follow the archive.
    m.reload();
    settle();
    ASSERT_TRUE(m.report());
    focus("Terminal", "", present - hours(2), 5000);
    QSignalSpy reports(&m, &AppModel::reportChanged);
    m.reloadAttention();
    settle();
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(m.report()->attentionApps.front().label, "Terminal");
    EXPECT_EQ(m.report()->attentionSites.front().label, "news.example");
    // Lists that stayed the same renew nothing.
    m.reloadAttention();
    settle();
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(AppModelAttentionTest, ASegmentWrittenWhileAReportIsBuiltStaysInItsLists) {
    AppModel& m = makeModel();
    // The report is held on its worker once it has its attention lists, while the watcher writes a
    // segment and the attention lists are loaded and shown.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    const_cast<ReportEngine&>(m.engine()).statementTimer = [&](std::string_view label, double) {
        if (label != "attentionApps") {
            return;
        }
        std::unique_lock lock(mutex);
        if (held) {
            return;
        }
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    m.reload();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, seconds(30), [&] { return held; })) << "the report never ran";
    }
    focus("Terminal", "", present - hours(2), 5000);
    m.reloadAttention();
    ASSERT_EVENTUALLY(!m.attentionAppsDetail().isEmpty() &&
                      m.attentionAppsDetail().front().label == "Terminal");
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    settle();
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.report()->attentionApps.front().label, "Terminal");
    EXPECT_EQ(m.attentionAppsDetail().front().label, "Terminal");
}

TEST_F(AppModelAttentionTest, TheSelectedDayStaysWhileListedAndMovesWhenTheWindowDropsIt) {
    AppModel& m = makeModel();
    m.reloadAttention();
    settle();

    m.setFocusDay(day(older));
    settle();
    EXPECT_EQ(segmentApps(), QStringList({"Editor"}));

    // Still listed: kept, and its segments are not read again.
    QSignalSpy segments(&m, &AppModel::daySegmentsChanged);
    m.reloadAttention();
    settle();
    EXPECT_EQ(m.focusDay(), day(older));
    EXPECT_EQ(segments.count(), 0);

    // A narrower window drops it: the newest day takes its place with its segments.
    m.setFilterDays(7);
    settle();
    EXPECT_EQ(m.focusDaysList(), QStringList({day(recent)}));
    EXPECT_EQ(m.focusDay(), day(recent));
    EXPECT_EQ(segmentApps(), QStringList({"Editor", "Browser"}));
    EXPECT_EQ(sum(m.attentionHourly()), 900);

    // No focus data left: no day, and the segments shown stay as they were.
    archive->db->execute("DELETE FROM focus");
    m.reloadAttention();
    settle();
    EXPECT_TRUE(m.focusDaysList().isEmpty());
    EXPECT_TRUE(m.focusDay().isEmpty());
    EXPECT_EQ(segmentApps(), QStringList({"Editor", "Browser"}));
    EXPECT_EQ(m.attentionHourly(), QList<std::int64_t>(24, 0));
}

TEST_F(AppModelAttentionTest, FailedQueriesPublishEmptyListsAndNoSpotCheck) {
    visit("https://news.example/a", present - days(2));
    visit("https://news.example/b", present - days(5));
    AppModel& m = makeModel();
    m.reloadAttention();
    m.setCheckHost("news.example");
    m.runSiteCheck();
    settle();
    ASSERT_TRUE(m.siteCheck());
    EXPECT_EQ(m.siteCheck()->host, "news.example");
    std::int64_t daily = 0;
    for (const auto& count : m.siteCheck()->daily) {
        daily += count.value;
    }
    EXPECT_EQ(daily, 2);
    EXPECT_EQ(m.siteCheck()->focusThisWeek, 300);

    // The host is used as typed, even empty.
    m.setCheckHost("");
    m.runSiteCheck();
    settle();
    ASSERT_TRUE(m.siteCheck());
    EXPECT_EQ(m.siteCheck()->host, "");

    // Tables the queries need have gone: every list empties, the hourly list included.
    archive->db->execute("ALTER TABLE focus RENAME TO focus_gone");
    archive->db->execute("ALTER TABLE visits RENAME TO visits_gone");
    m.reloadAttention();
    m.setFocusDay(day(older));
    m.runSiteCheck();
    settle();
    EXPECT_TRUE(m.attentionAppsDetail().isEmpty());
    EXPECT_TRUE(m.attentionSitesDetail().isEmpty());
    EXPECT_TRUE(m.attentionHourly().isEmpty());
    EXPECT_TRUE(m.focusDaysList().isEmpty());
    EXPECT_TRUE(m.daySegments().isEmpty());
    EXPECT_FALSE(m.siteCheck());
}
