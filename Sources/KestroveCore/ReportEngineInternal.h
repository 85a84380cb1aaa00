#pragma once

// Shared by the report engine's source files only.

#include "KestroveCore/ReportEngine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace kestrove::report {

// A piece of SQL together with the values of its placeholders. Pieces are only ever joined as a
// whole, so a clause's values always stand where its "?" stand in the finished text.
class Sql {
public:
    Sql() = default;
    // Fixed text; it may hold no placeholder.
    Sql(const char* text);
    Sql(std::string text);
    // Text whose placeholders take these values, in order; the counts must agree.
    Sql(std::string text, Values values);

    Sql& operator+=(const Sql& other);
    friend Sql operator+(Sql left, const Sql& right) {
        left += right;
        return left;
    }

    const std::string& text() const { return text_; }
    const Values& values() const { return values_; }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
    Values values_;
};

// One bound value as a placeholder.
inline Sql bound(DBValue value) {
    return Sql("?", Values{std::move(value)});
}

// The report's filter terms, composed once per call.
struct Filters {
    std::optional<std::string> cutoff; // ISO 8601 text of the window's start
    Sql visitWhere;    // " WHERE <source> AND <time>", or nothing
    Sql visitAnd;      // " AND <source> AND <time>", or nothing
    Sql focusWhere;    // " WHERE start_utc >= ?", or nothing
    Sql focusAnd;      // " AND start_utc >= ?", or nothing
    Sql searchesWhere; // " WHERE browser||'/'||profile = ?" whenever a source is given, even empty
};

// The start of a rolling window of `sinceDays` days before now, when it is 1 or more.
std::optional<std::string> cutoffText(std::int64_t sinceDays, Date now);
Filters makeFilters(const std::optional<std::string>& source, std::int64_t sinceDays, Date now);
// The focus-time filter alone (attention queries).
Filters focusWindow(std::int64_t sinceDays, Date now);

// While the report reads a large part of the archive (the window's visits, the focus segments), the
// connection's page cache (large for merges) is kept small and the lock held: those pages are read
// once, and a cache full of them would only add to the build's memory.
class SmallCache {
public:
    explicit SmallCache(SQLiteStore& db);
    ~SmallCache();
    SmallCache(const SmallCache&) = delete;
    SmallCache& operator=(const SmallCache&) = delete;

private:
    SQLiteStore& db_;
    std::lock_guard<std::recursive_mutex> hold_;
    std::int64_t previous_ = -2000;
};

// One statement with its label, as the report runs it.
struct Labelled {
    std::string label;
    Sql sql;
};

// Statements started on a thread of their own; their rows wait there until asked for.
class RunAhead;

// Runs statements on the engine's connection, measuring each when the engine's timer is set.
class Exec {
public:
    explicit Exec(const ReportEngine& engine) : db_(*engine.db), timer_(engine.statementTimer) {}

    void each(std::string_view label, const Sql& sql, const std::function<void(const Row&)>& visitor) const;
    Rows rows(std::string_view label, const Sql& sql) const;
    // The first column of the first row as a count; no row or no value gives 0.
    std::int64_t count(std::string_view label, const Sql& sql) const;

    // Runs these statements, in order, on another thread (each under the connection's lock as usual);
    // a later each() of the same label, text and values takes the rows read there, once. The rows are
    // those the statement gives at the moment it runs there, as when it runs in place a little later.
    void runAhead(std::vector<Labelled> statements);

private:
    SQLiteStore& db_;
    const ReportEngine::StatementTimer& timer_;
    std::shared_ptr<RunAhead> ahead_;
};

// Column readers by position (every statement here names its columns in a fixed order). Reading never
// fails: a missing or mistyped value gives the fallback.
inline std::string textAt(const Row& row, std::size_t column, const char* fallback = "?") {
    if (column >= row.size()) {
        return fallback;
    }
    auto value = row.at(column).text();
    return value ? std::move(*value) : std::string(fallback);
}
inline std::int64_t intAt(const Row& row, std::size_t column) {
    return column < row.size() ? row.at(column).intValue().value_or(0) : 0;
}
inline double realAt(const Row& row, std::size_t column) {
    return column < row.size() ? row.at(column).doubleValue().value_or(0) : 0;
}

// A computed real as a whole number: truncated toward zero; not finite or out of range gives 0.
std::int64_t truncated(double value);
// The shortest decimal text that reads back as the same number, always with a fractional digit.
std::string shortestDecimal(double value);
// A Julian day number as a moment; none when it is not finite or lies beyond what a date holds.
std::optional<Date> dateFromJulianDay(double julianDay);

// Keys in first-seen order with a value each: a hash map whose iteration order is fixed.
template <typename V> class OrderedMap {
public:
    V& operator[](const std::string& key) {
        auto found = index_.find(key);
        if (found != index_.end()) {
            return entries_[found->second].second;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }
    const V* find(const std::string& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    std::vector<std::pair<std::string, V>>& entries() { return entries_; }
    const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<std::string, V>> entries_;
};

// One report under construction and what its analytics share.
struct Build {
    const ReportEngine& engine;
    Exec exec;
    Filters filters;
    std::int64_t sinceDays = 0;
    Date now;
    ReportEngine::Report report;
    // Every host of the window with its visits, in the order the database returned them.
    std::vector<std::pair<std::string, std::int64_t>> hostList;
    // True when the window is the whole archive (no source, no cutoff).
    bool wholeArchive = false;
    // This build's tables in the temp schema (see WindowTables). The window's visits are read once
    // into `visits` with every derived value computed once per visit; the others sum them up.
    std::string visits; // browser, profile, src, url, vt, vc, tc, h, jd, d (local day), hm (local "%H:%M")
    std::string hours;  // per src, browser, d and hr (local hour): cnt, tmin, tmax, hmin, hmax, m, w, wds
    std::string hosts;  // per h, src, browser, m (local month), w (local week): cnt, r (first row of `visits`)
    std::string pages;  // per browser, profile and url: src, cnt, vc, tc
};

// Derived values over the columns of Build::visits, equal to the local calendar expressions over
// visit_time_utc. A local day always has the fixed form "yyyy-MM-dd" (so its month and day of the
// month are its slices) except for years SQLite writes with more digits, which take the long way.
std::string visitsMonth(const std::string& table = "");
std::string visitsHour();
std::string visitsDayOfMonth();

// The whole report as of `now` (the engine's build passes the current time). `tablesOnly` leaves all
// the work to SQLite over tables of the build's own, as for values the window build does not
// reproduce; benchmarks and tests compare the two.
ReportEngine::Report buildAt(const ReportEngine& engine,
                             const std::optional<std::string>& source,
                             std::int64_t sinceDays,
                             Date now,
                             bool tablesOnly = false);
// The attention lists of the report, as of `now`.
std::vector<ReportEngine::Count> attentionApps(const ReportEngine& engine, std::int64_t sinceDays, Date now);
std::vector<ReportEngine::Count> attentionSites(const ReportEngine& engine, std::int64_t sinceDays, Date now);
std::vector<ReportEngine::Count> attentionApps(const Exec& exec, const Filters& window);
std::vector<ReportEngine::Count> attentionSites(const Exec& exec, const Filters& window);

// The report's statements over the focus and searches tables, which need nothing of the visits: the
// window build starts them ahead (Exec::runAhead) while it reads the visits. The fragmentation's rows
// (one per segment) would only add to the build's memory while waiting; it runs in place.
Sql attentionAppsSql(const Filters& window);
Sql attentionSitesSql(const Filters& window);
Sql searchesSql(const Filters& filters);
Sql focusDailySql(const Filters& filters);
Sql deepReadSql(const Filters& filters);
Sql focusFragmentationSql(const Filters& filters);
std::vector<Labelled> focusStatements(const Filters& filters);

// The whole report from one read of the window's visits, summed in code; false (and nothing filled)
// when the window holds values only the table build reproduces.
bool buildFromWindow(Build& build, const std::optional<std::string>& source);

// One row of the window as read: its texts in a slice's byte buffer.
struct SliceRow {
    std::uint32_t offset[4];
    std::uint32_t length[4];
    std::uint8_t nulls = 0; // bit per text column
    std::optional<std::int64_t> visitCount;
    std::optional<std::int64_t> typedCount;
};

// The rows of one statement, copied out while it holds the connection's lock and summed after.
struct Slice {
    std::string bytes;
    std::vector<SliceRow> rows;
    std::string lastTime;
    std::int64_t lastRow = 0;
    double seconds = 0; // the connection's lock held to read it

    // Copies the statement's current row (browser, profile, url, time, visit count, typed count, rowid).
    void take(sqlite3_stmt* statement);
    void clear();
};

// The window's slices read on a thread of their own while those before are summed, so the reading
// (under the connection's lock) and the summing overlap. Two buffers go round: the reader fills a free
// one and queues it; the summing side takes the slices in the order they were read and hands each back
// once summed. However far either side runs ahead, no slice is dropped or overwritten.
class SliceFeed {
public:
    // `read` fills the next slice and tells whether another follows. `readerWaits`, when given, is
    // called (under the feed's lock, so it must not call the feed) whenever the reader has no free
    // buffer and waits for the summing side.
    explicit SliceFeed(std::function<bool(Slice&)> read, std::function<void()> readerWaits = {});
    ~SliceFeed();
    SliceFeed(const SliceFeed&) = delete;
    SliceFeed& operator=(const SliceFeed&) = delete;

    // Hands back the slice summed last (if any) and takes the next one; false after the last. A
    // failure of the reading is thrown here, after the slices read before it.
    bool next(Slice& slice, bool handBack);

private:
    void run();

    std::function<bool(Slice&)> read_;
    std::function<void()> readerWaits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slice> free_;
    std::deque<Slice> ready_;
    std::exception_ptr error_;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_; // last: it starts once the rest is in place
};

// The history search as of `now`. With a budget of SQLite steps, a term search whose newest-first walk
// exceeds it finds its pages by one pass over the table instead; the results are the same.
std::vector<ReportEngine::HistoryResult> searchHistoryAt(const ReportEngine& engine,
                                                         const ReportEngine::HistoryQuery& query,
                                                         std::int64_t limit,
                                                         Date now,
                                                         std::optional<std::int64_t> budget);

// The groups of analytics, run in this order.
void volumes(Build& build);
void timeAndHabits(Build& build);
void growthAndTrends(Build& build);
void recentChange(Build& build);
void dayEdgesAndRhythm(Build& build);
void categoriesAndTopics(Build& build);

// Figures computed from earlier ones: topDomains and topSites from the host list; the shares,
// one-hit hosts, median, streak and gap from the host list and dailySeries.
void hostRankings(Build& build);
void concentrationAndDays(Build& build);

// Analytics over the focus, searches and tag tables, shared by both ways of building.
void attentionAndSearches(Build& build);
void focusDaily(Build& build);
void deepRead(Build& build);
void focusFragmentation(Build& build);
void userTags(Build& build);
// This month so far and the same days of last month: sets the two labels, returns the keys.
struct Periods {
    std::string curKey;  // "%Y-%m"
    std::string prevKey;
    std::int64_t today;  // day of the month
};
Periods periods(Build& build);
// One browsing session, in the order sessions are found (by source, then time).
struct SessionRow {
    std::string source;
    std::int64_t visits;
    std::int64_t domains;
    double span;
    std::optional<double> startJulianDay; // none when no visit of the session has a readable time
};
// sessionSummary and rabbitHoles from every session of the window.
void sessionFields(Build& build, std::vector<SessionRow> sessions);

// One host of the month-to-date comparison that passed its threshold.
struct ChangedRow {
    std::string host;
    std::int64_t cur;
    std::int64_t prev;
    double pct;
};
// changedLately, moversUp and moversDown from the changed hosts in their statement's order.
void rankChanges(Build& build, const std::vector<ChangedRow>& changed);

// Local calendar expressions over a stored UTC time column.
std::string localDay(std::string_view column = "visit_time_utc");
std::string localMonth(std::string_view column = "visit_time_utc");
std::string localWeek(std::string_view column = "visit_time_utc");
std::string localHour(std::string_view column = "visit_time_utc");
std::string localWeekday(std::string_view column = "visit_time_utc");

// The host expression over visits.url, spelled as the archive's index has it.
std::string host();

} // namespace kestrove::report
