/*
 * Checks the attention view against hand-built states and against a model that reads a small
 * recorded archive. The static helpers are called directly, with results worked out by hand. Tests
 * that need exact figures fill an AttentionView::State, pass it to present() and read the result
 * back from child widgets found by object name, so those names are part of what is tested. Two
 * tests go the longer way, from the archive through the model's background reload to the view, and
 * wait for the segments before they look. Where only the painting can tell, pixels of the rendered
 * widget are read.
 */
#include "EventualExpectations.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Views/Attention/AttentionView.h"
#include "Kestrove/Views/FilterBar.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Linux/WaylandSession.h"
#include "ReportFixture.h"
#include "ViewTestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using Segment = ReportEngine::FocusSegRow;

namespace {

// gtest builds one of these afresh for each test, so a day chosen or a reload done in one test
// does not reach the next; only nextID carries over.
class AttentionViewTest : public ::testing::Test {
protected:
    // The spans have to be recorded before the archive is moved into the model, since the fixture
    // gives it up there. The fourth argument is the one the day's summary adds up: 720 + 60 s make
    // the 13m expected for 5 March, and 5400 s the 1.5h for 4 March.
    AttentionViewTest() {
        // Two days of focus: the newest with two applications, the older with one.
        fixture.focus("Safari", "https://a.example/read", ReportFixture::local(2026, 3, 5, 9, 0), 720, 400);
        fixture.focus("Warp", "", ReportFixture::local(2026, 3, 5, 12, 0), 60, 40);
        fixture.focus("Mail", "", ReportFixture::local(2026, 3, 4, 8, 0), 5400, 3000);
        AppModelEnvironment environment;
        environment.services = platform.services;
        model = std::make_unique<AppModel>(
            std::shared_ptr<ArchiveStore>(std::move(fixture.archive)),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
    }

    // Builds a segment without going through the archive. Length and active time are given
    // separately, so a test can make them disagree and see which of the two a figure is taken
    // from. The cast to the clock's own duration drops any fraction finer than one tick.
    static Segment segment(const std::string& app, Date start, double seconds, double active) {
        Segment s;
        s.id = ++nextID;
        s.app = app;
        s.start = start;
        s.end = start + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
        s.activeSeconds = active;
        return s;
    }

    // Searches the whole subtree and keeps the order findChildren returns, which the expected
    // lists rely on. No match gives an empty list, and that is how the tests assert that a label
    // is absent. Labels waiting for a deferred delete are still children and would be listed too.
    static QStringList texts(QWidget* root, const char* name) {
        QStringList list;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
            list << label->text();
        }
        return list;
    }

    // Shared by all tests of the program and not reset between them, so segments have distinct
    // ids, but the first one of a test need not be 1.
    static inline std::int64_t nextID = 0;
    EnglishLocale english;
    TestPlatform platform;
    ReportFixture fixture;
    // Declared last so that it is destroyed first, while the platform and the fixture it was built
    // from still exist.
    std::unique_ptr<AppModel> model;
};

// The helpers match application names with their case: Google Chrome is taken for a browser and
// google chrome is not, Arc has a colour of its own and arc falls back to the secondary ink.
TEST_F(AttentionViewTest, SubtitlesColoursAndTopApplications) {
    EXPECT_EQ(AttentionView::nowSubtitle(""), QStringLiteral("Waiting for the first poll"));
    EXPECT_EQ(AttentionView::nowSubtitle("Google Chrome"),
              QStringLiteral("Tab URL unavailable — app-level time still counts"));
    EXPECT_EQ(AttentionView::nowSubtitle("Safari"),
              QStringLiteral("Tab URL unavailable — app-level time still counts"));
    EXPECT_EQ(AttentionView::nowSubtitle("Finder"), QStringLiteral("Not a browser — or no window open"));
    EXPECT_EQ(AttentionView::nowSubtitle("google chrome"),
              QStringLiteral("Not a browser — or no window open"));

    const std::vector<std::pair<const char*, QColor>> colours = {
        {"", BrowserTheme::blue()},
        {"Warp", BrowserTheme::cyan()},
        {"Xcode", BrowserTheme::cyan()},
        {"Arc", BrowserTheme::mintInk()},
        {"Opera", BrowserTheme::mintInk()},
        {"Mail", BrowserTheme::amber()},
        {"Notes", BrowserTheme::coral()},
        {"Slack", BrowserTheme::secondaryInk()},
        {"Firefox", BrowserTheme::amber()},
        {"arc", BrowserTheme::secondaryInk()},
    };
    for (const auto& [name, colour] : colours) {
        EXPECT_EQ(AttentionView::appColor(QString::fromUtf8(name)), colour) << name;
    }

    // Eight applications, of which the six with most seconds, summed over their segments.
    QList<Segment> segments;
    const Date at = ReportFixture::local(2026, 3, 5, 9, 0);
    // app0 to app7 get 0, 10 and so on up to 70 active seconds, all with the same length of 60 s,
    // so only active time can rank them. The extra segment lifts app0 from last place to first
    // with 0 + 100, which leaves app1 and app2, at 10 and 20, outside the six.
    for (int i = 0; i < 8; ++i) {
        segments << segment("app" + std::to_string(i), at, 60, i * 10.0);
    }
    segments << segment("app0", at, 60, 100);
    QStringList names;
    for (const auto& [name, seconds] : AttentionView::topApps(segments)) {
        names << name + "=" + QString::number(seconds);
    }
    EXPECT_EQ(names, (QStringList{"app0=100", "app7=70", "app6=60", "app5=50", "app4=40", "app3=30"}));
}

// The track is 720 points wide for 24 hours, which makes 30 points an hour: 09:00 lands at 9 × 30
// = 270 and three hours are 90 wide.
TEST_F(AttentionViewTest, SegmentBarsSitAtTheirLocalTimeOfDay) {
    struct Case {
        int hour, minute;
        double seconds;
        double x, width;
    };
    // One second floors to two, which scales below a point and floors again to two points; a
    // segment running past midnight keeps its width.
    for (const Case& c : {Case{9, 0, 1, 270, 2},
                          Case{12, 0, 3 * 3600, 360, 90},
                          Case{23, 0, 7200, 690, 60},
                          Case{0, 0, 0, 0, 2}}) {
        const Segment s = segment("Safari", ReportFixture::local(2026, 3, 5, c.hour, c.minute), c.seconds, 1);
        // Two seconds of 86400 on 720 points come to about 0.017, which is where the second floor
        // applies. The 23:00 case ends at 690 + 60 = 750, beyond the track, and must not be cut to
        // it.
        const auto bar = AttentionView::segmentBar(s, 720, 44);
        // Has to stop the test on failure, because the checks after it dereference the optional.
        ASSERT_TRUE(bar.has_value());
        EXPECT_DOUBLE_EQ(bar->x(), c.x) << c.hour;
        EXPECT_DOUBLE_EQ(bar->width(), c.width) << c.hour;
        EXPECT_DOUBLE_EQ(bar->height(), 44);
    }
    // The start is the first argument and the end the second, so this span ends 15 seconds before
    // it begins. Its place still follows the start, 34215 seconds after midnight, and the negative
    // length is raised to the floor of two seconds.
    const auto [x, dur] =
        AttentionView::position(ReportFixture::local(2026, 3, 5, 9, 30) + std::chrono::seconds(15),
                                ReportFixture::local(2026, 3, 5, 9, 30));
    EXPECT_DOUBLE_EQ(x, 9 * 3600 + 30 * 60 + 15);
    EXPECT_DOUBLE_EQ(dur, 2);

    Segment open = segment("Safari", ReportFixture::local(2026, 3, 5, 9, 0), 60, 720);
    // Without an end there is no width to draw, so no bar comes back. The help text does not need
    // the end, as it tells the active time: 720 s read 12m.
    open.end.reset();
    EXPECT_FALSE(AttentionView::segmentBar(open, 720, 44).has_value());
    open.url = "https://a.example/";
    EXPECT_EQ(AttentionView::segmentHelp(open), QStringLiteral("Safari · https://a.example/ · 12m active"));
    // A missing address is shown as a dash, so the text keeps its three parts.
    open.url.clear();
    EXPECT_EQ(AttentionView::segmentHelp(open), QStringLiteral("Safari · — · 12m active"));
}

// A desktop that does not tell which window is in front is said so in the card, in place of the
// last application and page seen.
TEST_F(AttentionViewTest, ASilentDesktopIsSaidInTheNowCard) {
    // No compositor is expected to listen at this path, so the session cannot learn which window
    // is in front. That gives the silent case without depending on the desktop the tests run on.
    WaylandDesktop silent(
        platform::DesktopSession::Wayland,
        CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9")));
    AttentionView view(*model, DesktopStatus{nullptr, &silent});
    AttentionView::State state = AttentionView::stateOf(*model, &silent);
    // Set after stateOf, so that an application and an address are both there to compete with the
    // notice. An address normally leaves the card without a subtitle, as the Firefox case of the
    // poll test shows; here the notice has to appear all the same.
    state.nowApp = QStringLiteral("Google Chrome");
    state.nowURL = QStringLiteral("https://example.org/last");
    view.present(state);
    EXPECT_EQ(texts(&view, "nowSubtitle"),
              QStringList{"This desktop does not tell which window is in front"});
}

// The states go through one view in turn, so each case also checks that the labels of the one
// before are gone: Firefox must have lost the subtitle that Finder had.
TEST_F(AttentionViewTest, NowCardFollowsThePollAndTheWatcher) {
    AttentionView view(*model);
    // The card is already there after construction, before a state is presented.
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("attentionBadge")).size(), 1);
    struct Case {
        const char* app;
        const char* url;
        bool watching;
        QStringList title, subtitle, address;
    };
    // Subtitle and address exclude each other: an address replaces the explanation, and without
    // one the subtitle says why it is missing. While no application is known the title reads
    // Watching…, even though the watching flag of that case is false.
    for (const Case& c : {Case{"", "", false, {"Watching…"}, {"Waiting for the first poll"}, {}},
                          Case{"Google Chrome",
                               "",
                               true,
                               {"Google Chrome"},
                               {"Tab URL unavailable — app-level time still counts"},
                               {}},
                          Case{"Finder", "", true, {"Finder"}, {"Not a browser — or no window open"}, {}},
                          Case{"Firefox",
                               "https://a.example/a/long/path",
                               true,
                               {"Firefox"},
                               {},
                               {"https://a.example/a/long/path"}}}) {
        AttentionView::State state;
        state.nowApp = QString::fromUtf8(c.app);
        state.nowURL = QString::fromUtf8(c.url);
        state.watching = c.watching;
        view.present(state);
        // Widgets given up with deleteLater stay children until this event is delivered. Without
        // it the lookups could find the old card next to the new one, and a plain processEvents is
        // not certain to deliver deferred deletes here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(texts(&view, "nowTitle"), c.title);
        EXPECT_EQ(texts(&view, "nowSubtitle"), c.subtitle);
        EXPECT_EQ(texts(&view, "nowURL"), c.address);
        auto badges = view.findChildren<QWidget*>(QStringLiteral("attentionBadge"));
        // A second badge would mean that an old card outlived the rebuild. The assertion also
        // guards the index used after it.
        ASSERT_EQ(badges.size(), 1);
        EXPECT_EQ(badges[0]->property("watching").toBool(), c.watching);
    }
    EXPECT_EQ(texts(&view, "nowInfo"),
              QStringList{"2s polls · active = input within 60s · second-monitor tabs don't count"});

    // A stopped watcher draws a coral-wash disc, a running one a mint disc.
    for (bool watching : {false, true}) {
        AttentionView::State state;
        state.watching = watching;
        view.present(state);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* badge = view.findChild<QWidget*>(QStringLiteral("attentionBadge"));
        // A translucent fill takes on part of what lies beneath it. With black there, the expected
        // colour can be computed by blending the fill over black at its own alpha; the tolerance
        // of 4 leaves room for rounding.
        paintBlack(*badge);
        const QImage image = render(*badge);
        const QColor fill = watching ? BrowserTheme::mint() : BrowserTheme::coralWash();
        EXPECT_COLOR_NEAR(image.pixelColor(6, 26), overBlack(fill, fill.alphaF()), 4) << watching;
    }
}

// A full state goes through all three bands and then an empty one through the same view, so the
// second half also shows that rows, headings and bars of the first are taken away again.
TEST_F(AttentionViewTest, TimelineWhereItGoesAndPatternShowTheState) {
    AttentionView view(*model);
    EXPECT_EQ(view.findChild<FilterBar*>()->sourceButton(), nullptr);
    QStringList labels;
    for (BrowserBand* band : view.bands()) {
        labels << band->label() + ": " + band->subtitle();
    }
    EXPECT_EQ(labels,
              (QStringList{"TIMELINE: Focus segments across the day — gaps are unfocused",
                           "WHERE IT GOES: Active time per app and per site — open time shown too",
                           "PATTERN: When real attention happens (local time)"}));

    AttentionView::State state;
    state.focusDay = "2026-03-05";
    state.focusDaysList = {"2026-03-05", "2026-03-04"};
    const Date at = ReportFixture::local(2026, 3, 5, 9, 0);
    // The active times add up to 3600 + 1800 + 0 = 5400 s, the 1.5h of the summary, whereas the
    // lengths would give 665 s. The span without activity still counts among the 3 spans, and the
    // second Safari span adds no second legend entry.
    state.daySegments = {
        segment("Safari", at, 600, 3600), segment("Warp", at, 60, 1800), segment("Safari", at, 5, 0)};
    for (int i = 0; i < 25; ++i) {
        state.apps.append({"app" + std::to_string(i), i == 0 ? 500 : 2, "open 1.0h"});
    }
    state.sites = {{"a.example", 250, "open 9m"}, {"b.example", 250, "open 1m"}};
    // Longer than a day, to reach entries that have no hour. The value put at 25 is far above the
    // rest: if it counted towards the maximum, the bar for 9 o'clock could not reach its full
    // height.
    state.hourly = QList<std::int64_t>(30, 0);
    state.hourly[9] = 3600;
    state.hourly[10] = 900;
    state.hourly[25] = 999999; // beyond the day: not drawn
    view.present(state);

    QWidget* timeline = view.band("TIMELINE")->content();
    auto* day = timeline->findChild<FilterMenuButton*>(QStringLiteral("dayMenu"));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->title(), QStringLiteral("2026-03-05"));
    QStringList items;
    for (QAction* action : day->menu()->actions()) {
        items << action->text();
    }
    EXPECT_EQ(items, (QStringList{"2026-03-05", "2026-03-04"}));
    EXPECT_EQ(texts(timeline, "daySummary"), QStringList{"1.5h focused · 3 spans"});
    EXPECT_EQ(texts(timeline, "legendName"), (QStringList{"Safari", "Warp"}));
    EXPECT_NE(timeline->findChild<QWidget*>(QStringLiteral("dayStrip")), nullptr);
    EXPECT_TRUE(texts(timeline, "dayEmpty").isEmpty());

    // Ten of 25 applications; shares of all 25 (548 s), bars against the largest.
    QWidget* where = view.band("WHERE IT GOES")->content();
    auto entries = where->findChildren<QWidget*>(QStringLiteral("appEntry"));
    ASSERT_EQ(entries.size(), 10);
    // 500 of 548 s is 91.2%, shown as 91%. The others have 2 of 548, about 0.4%, which reads <1%
    // instead of a zero that would deny the time spent.
    RankRow* first = entries[0]->findChild<RankRow*>();
    EXPECT_EQ(first->value() + " | " + first->label() + " | " + first->note(),
              QStringLiteral("8m | app0 | 91% · open 1.0h"));
    EXPECT_EQ(entries[1]->findChild<RankRow*>()->note(), QStringLiteral("<1% · open 1.0h"));
    EXPECT_DOUBLE_EQ(entries[1]->findChild<ShareBar*>()->fraction(), 2.0 / 500.0);
    EXPECT_EQ(entries[1]->findChild<ShareBar*>()->height(), 4);
    EXPECT_EQ(texts(where, "bySiteHeading"), QStringList{"BY SITE"});
    QStringList sites;
    // A site's share is taken of the sites' own total, 250 of 500 s. Against the 548 s of the
    // applications it would read 46%.
    for (RankRow* row : where->findChildren<RankRow*>(QStringLiteral("siteRow"))) {
        sites << row->value() + " | " + row->label() + " | " + row->note();
    }
    EXPECT_EQ(sites, (QStringList{"4m | a.example | 50% · open 9m", "4m | b.example | 50% · open 1m"}));
    // Ten bars for ten application entries: the site rows carry none.
    EXPECT_TRUE(where->findChildren<ShareBar*>().size() == 10);

    QWidget* bars = view.band("PATTERN")->content()->findChild<QWidget*>(QStringLiteral("hourBars"));
    ASSERT_NE(bars, nullptr);
    // The widget publishes its bar heights as a property, so the scale can be checked without
    // reading pixels. The fullest hour, 3600 s, gets 60 points, 900 s a quarter of that, 15, and
    // an hour without activity keeps a stub of 2.
    const QVariantList heights = bars->property("barHeights").toList();
    ASSERT_EQ(heights.size(), 24);
    EXPECT_DOUBLE_EQ(heights[9].toDouble(), 60);
    EXPECT_DOUBLE_EQ(heights[10].toDouble(), 15);
    EXPECT_DOUBLE_EQ(heights[0].toDouble(), 2);
    EXPECT_EQ(bars->height(), 80);

    // No day, no lists: the day text and nothing in the other bands.
    view.present(AttentionView::State{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up again, since presenting a state may replace the content of a band and the earlier
    // pointers cannot be relied on.
    timeline = view.band("TIMELINE")->content();
    EXPECT_EQ(timeline->findChild<FilterMenuButton*>(QStringLiteral("dayMenu"))->title(),
              QStringLiteral("pick a day"));
    EXPECT_EQ(texts(timeline, "dayEmpty"), QStringList{"No focus data for this day."});
    EXPECT_TRUE(texts(timeline, "daySummary").isEmpty());
    EXPECT_EQ(timeline->findChild<QWidget*>(QStringLiteral("dayStrip")), nullptr);
    where = view.band("WHERE IT GOES")->content();
    EXPECT_TRUE(where->findChildren<RankRow*>().isEmpty());
    EXPECT_TRUE(texts(where, "bySiteHeading").isEmpty());
    bars = view.band("PATTERN")->content()->findChild<QWidget*>(QStringLiteral("hourBars"));
    // An empty hourly list gives no bars at all, not 24 stubs, yet the widget keeps its height of
    // 80.
    EXPECT_TRUE(bars->property("barHeights").toList().isEmpty());
    EXPECT_EQ(bars->height(), 80);
}

// Covers the round trip: archive, background reload, model and view, then back from the day menu
// into the model.
TEST_F(AttentionViewTest, ChoosingADayLoadsItsSegments) {
    AttentionView view(*model);
    // Shown before the reload, because a hidden view does not rebuild its sections when the model
    // changes.
    view.show();
    model->reloadAttention();
    // The reload answers later. With no day chosen yet the newest is loaded, and 5 March has two
    // segments.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->daySegments().size() == 2; }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* timeline = view.band("TIMELINE")->content();
    auto* day = timeline->findChild<FilterMenuButton*>(QStringLiteral("dayMenu"));
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->title(), QStringLiteral("2026-03-05"));
    EXPECT_EQ(texts(timeline, "daySummary"), QStringList{"13m focused · 2 spans"});
    EXPECT_EQ(texts(timeline, "legendName"), (QStringList{"Safari", "Warp"}));
    ASSERT_EQ(day->menu()->actions().size(), 2);

    day->menu()->actions()[1]->trigger();
    // The chosen day changes in the model at once, while its segments arrive later; only the
    // second needs waiting for.
    EXPECT_EQ(model->focusDay(), QStringLiteral("2026-03-04"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The content is fetched anew on each try, as the rebuild being waited for may replace
            // the widget.
            return texts(view.band("TIMELINE")->content(), "daySummary") ==
                   QStringList{"1.5h focused · 1 spans"};
        },
        10000));
    timeline = view.band("TIMELINE")->content();
    EXPECT_EQ(timeline->findChild<FilterMenuButton*>(QStringLiteral("dayMenu"))->title(),
              QStringLiteral("2026-03-04"));
    EXPECT_EQ(texts(timeline, "legendName"), QStringList{"Mail"});

    // The lists of the whole window came with the reload.
    QStringList apps;
    // The day shown is now 4 March, which has Mail alone. Safari and Warp can only be listed if
    // these rows cover both days.
    for (RankRow* row : view.band("WHERE IT GOES")->content()->findChildren<RankRow*>()) {
        apps << row->label();
    }
    EXPECT_TRUE(apps.contains("Mail") && apps.contains("Safari") && apps.contains("Warp"))
        << apps.join(",").toStdString();
}

// A window closed to the background rebuilds its sections only when it shows again, with the latest
// figures.
TEST_F(AttentionViewTest, AHiddenViewShowsTheLatestFiguresAsItIsShown) {
    AttentionView view(*model);
    view.show();
    // What the view says with nothing loaded yet, kept to compare with after the reload.
    const QStringList emptyDay = texts(view.band("TIMELINE")->content(), "daySummary");
    view.hide();
    model->reloadAttention();
    EXPECT_EVENTUALLY(model->daySegments().size() == 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The model already holds both segments at this point, so an unchanged summary means that the
    // view held back, not that the data was late.
    EXPECT_EQ(texts(view.band("TIMELINE")->content(), "daySummary"), emptyDay);

    view.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(view.band("TIMELINE")->content(), "daySummary"), QStringList{"13m focused · 2 spans"});
    QStringList apps;
    for (RankRow* row : view.band("WHERE IT GOES")->content()->findChildren<RankRow*>()) {
        apps << row->label();
    }
    EXPECT_TRUE(apps.contains("Mail") && apps.contains("Safari") && apps.contains("Warp"))
        << apps.join(",").toStdString();
}

// One state carries a name of 10000 characters, right-to-left text, stacked combining marks and
// control characters into the card, the day menu, the timeline and both lists. A picture without
// sideways scrolling is demanded, not a particular look.
TEST_F(AttentionViewTest, OutsideTextIsLaidOutWithinTheWidth) {
    const QString huge(10000, QLatin1Char('w'));
    AttentionView::State state;
    state.nowApp = huge;
    state.nowURL =
        QStringLiteral("https://") + huge + QStringLiteral("/\u0645\u0631\u062d\u0628\u0627\x01\n");
    state.focusDay = huge;
    state.focusDaysList = {huge};
    // Two hours from 23:30 run past midnight, so the strip has to make room for these segments as
    // well.
    const Date at = ReportFixture::local(2026, 3, 5, 23, 30);
    for (const QString& name : {huge,
                                QStringLiteral("\u05e9\u05dc\u05d5\u05dd"),
                                QStringLiteral("e\u0301\u0301\u0301"),
                                QStringLiteral("ctl\x01\t\n")}) {
        state.daySegments << segment(name.toStdString(), at, 7200, 60);
        state.apps.append({name.toStdString(), 60, name.toStdString()});
        state.sites.append({name.toStdString(), 60, ""});
    }
    state.sites.append({"192.168.0.1", 5, ""});
    state.sites.append({"xn--bcher-kva.example", 5, ""});
    state.hourly = QList<std::int64_t>(24, 0);
    state.hourly[3] = 40;

    AttentionView view(*model);
    view.resize(1000, 900);
    view.present(state);
    view.show();
    // The scroll area settles over more than one pass once its bar appears.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(render(view).isNull());
    // A maximum of 0 means that the content is no wider than the viewport. A single label
    // insisting on the full width of its text would raise it.
    EXPECT_EQ(view.scrollArea()->horizontalScrollBar()->maximum(), 0);
}

} // namespace

namespace {

// A segment that runs past midnight is drawn whole: the day's track leaves room for it after its
// end, rather than the strip cutting the bar off at its edge.
TEST_F(AttentionViewTest, ASegmentPastMidnightIsDrawnInFull) {
    AttentionView view(*model);
    paintBlack(view);
    AttentionView::State state;
    state.focusDay = "2026-03-05";
    state.focusDaysList = {"2026-03-05"};
    state.daySegments = {segment("Safari", ReportFixture::local(2026, 3, 5, 23, 0), 7200, 3600)};
    view.present(state);
    view.resize(1000, 900);
    view.show();
    QCoreApplication::processEvents();
    QWidget* strip = view.band("TIMELINE")->content()->findChild<QWidget*>(QStringLiteral("dayStrip"));
    ASSERT_NE(strip, nullptr);
    const QImage image = render(*strip);
    // In logical points and used only in the failure text; the comparisons are made in device
    // pixels, the unit of the image.
    const int width = image.width() / static_cast<int>(image.devicePixelRatio());
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        // The bar is mint ink; the empty track is a faint grey.
        if (image.pixelColor(x, image.height() / 2).green() > 120) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    ASSERT_GE(first, 0);
    // Two of the 25 hours the strip now spans, ending at its edge.
    const double expected = image.width() * 2.0 / 25.0;
    // On an image 1000 pixels wide this would be 80 columns. The tolerance of 2 allows for one
    // uncertain column at each end.
    EXPECT_NEAR(last - first + 1, expected, 2.0) << "strip " << width;
    EXPECT_GE(last, image.width() - 2);
    // One shade on both sides of midnight.
    const int y = image.height() / 2;
    // Both samples lie two pixels inside the bar, clear of softened edge columns. The first falls
    // in the hour before midnight and the second in the hour after it.
    EXPECT_EQ(image.pixelColor(first + 2, y), image.pixelColor(last - 2, y));
}

} // namespace
