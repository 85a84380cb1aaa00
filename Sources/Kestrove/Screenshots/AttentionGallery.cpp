// The attention workspace over a day of focus data, and before any data exists.
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Views/Attention/AttentionView.h"

#include <QDateTime>

namespace kestrove::screenshots {

namespace {

// Reads the hour and minute as local time on one fixed day, so the scene shows the same clock
// times in whatever time zone it is rendered.
Date at(int hour, int minute) {
    const QDateTime local(QDate(2026, 12, 15), QTime(hour, minute));
    return Date(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// The length in minutes and the active seconds are independent: the first segment below runs from
// 8:40 for 50 minutes to 9:30, with 2700 of its 3000 seconds active.
ReportEngine::FocusSegRow segment(std::int64_t id,
                                  const std::string& app,
                                  const std::string& url,
                                  int hour,
                                  int minute,
                                  int minutes,
                                  double active) {
    ReportEngine::FocusSegRow row;
    row.id = id;
    row.app = app;
    row.url = url;
    row.start = at(hour, minute);
    // The start is dereferenced here, so it has to be assigned first.
    row.end = *row.start + std::chrono::minutes(minutes);
    row.activeSeconds = active;
    return row;
}

AttentionView::State typical() {
    AttentionView::State state;
    state.nowApp = QStringLiteral("Google Chrome");
    state.nowURL =
        QStringLiteral("https://github.com/kestrove/kestrove/pull/412/files#diff-a-very-long-fragment-"
                       "that-needs-eliding-in-the-middle");
    state.watching = true;
    // This day has to match the date built into at(), or the segments would lie outside the day on
    // show.
    state.focusDay = QStringLiteral("2026-12-15");
    state.focusDaysList = {"2026-12-15", "2026-12-14", "2026-12-13"};
    std::int64_t id = 0;
    // Braced initializers are evaluated left to right, so the ids run from 1 to 9 in time order.
    // The list holds several edge cases: segments that touch (Warp ends at 9:55 as Slack begins),
    // a gap before Mail, Mail with no active time, and Spotify, which starts at 23:20 and runs 70
    // minutes past midnight to 0:30.
    state.daySegments = {segment(++id, "Google Chrome", "https://github.com/", 8, 40, 50, 2700),
                         segment(++id, "Warp", "", 9, 30, 25, 1300),
                         segment(++id, "Slack", "", 9, 55, 10, 420),
                         segment(++id, "Google Chrome", "https://docs.python.org/3/", 10, 5, 95, 4800),
                         segment(++id, "Mail", "", 12, 10, 8, 0),
                         segment(++id, "Firefox", "", 13, 30, 70, 3600),
                         segment(++id, "Notes", "", 15, 0, 20, 900),
                         segment(++id, "Google Chrome", "https://news.ycombinator.com/", 21, 10, 45, 1900),
                         segment(++id, "Spotify", "", 23, 20, 70, 300)};
    // These totals are set by hand and not summed from the segments, so changing one does not
    // update the other.
    state.apps = {{"Google Chrome", 31200, "open 14.2h"},
                  {"Warp", 12400, "open 6.1h"},
                  {"Firefox", 7800, "open 3.0h"},
                  {"Slack", 2100, "open 9.8h"},
                  {"Notes", 900, "open 1.1h"},
                  {"Mail", 40, "open 0.5h"}};
    state.sites = {{"github.com", 9800, "open 4.1h"},
                   {"docs.python.org", 6100, "open 2.2h"},
                   {"news.ycombinator.com", 3300, "open 2.9h"},
                   {"192.168.1.20", 120, "open 9m"}};
    // The list is filled with 24 zeros first, because the loop below assigns by index and needs
    // the slots to exist.
    state.hourly = QList<std::int64_t>(24, 0);
    const int hours[] = {0,   0,    0,    0,    0,    0,    0,   120, 1900, 3300, 3500, 2900,
                         900, 2100, 3100, 2800, 2500, 1700, 600, 300, 800,  1900, 1200, 400};
    for (int h = 0; h < 24; ++h) {
        state.hourly[h] = hours[h];
    }
    return state;
}

// An entry pairs a name with a function that builds the widget and the width to show it at.
const Gallery gallery([] {
    add({QStringLiteral("attention"),
         [] {
             auto* view = new AttentionView(model());
             view->present(typical());
             view->setFixedHeight(960);
             return page(view, 0);
         },
         1100});
    add({QStringLiteral("attention-empty"),
         [] {
             auto* view = new AttentionView(model());
             // A default state stands for the time before any data exists.
             view->present(AttentionView::State{});
             view->setFixedHeight(760);
             return page(view, 0);
         },
         1000});
});

} // namespace

} // namespace kestrove::screenshots
