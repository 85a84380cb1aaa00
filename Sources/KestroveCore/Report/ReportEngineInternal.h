#pragma once

// Shared by the report engine's source files only.

#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/Report/ReportEngineCalendar.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // The same text with the same values, bit for bit.
    bool same(const Sql& other) const;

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
    Sql visitWhere;                    // " WHERE <source> AND <time>", or nothing
    Sql visitAnd;                      // " AND <source> AND <time>", or nothing
    Sql focusWhere;                    // " WHERE start_utc >= ?", or nothing
    Sql focusAnd;                      // " AND start_utc >= ?", or nothing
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

// The rows of the small statements over the focus and searches tables, kept from one whole-archive
// build to the next: attention and searches change apart from the visits, and while no row of a
// statement's table changed, its rows are those it gave before.
class KeptRows {
public:
    enum class Table { focus, searches };
    // The table a statement whose rows may be kept reads; none for the others.
    static std::optional<Table> tableOf(std::string_view label);

    // The rows kept for this statement, or none; marks them used by this build.
    const Rows* find(std::string_view label, const Sql& sql);
    // Keeps a statement's rows, unless there are too many to be worth their memory.
    void add(std::string_view label, const Sql& sql, Rows rows);
    // Forgets the rows of a table that changed.
    void forget(Table table);
    // Forgets what this build did not use: statements of other values are not asked for again.
    void forgetUnused();

private:
    struct Entry {
        Labelled statement;
        Rows rows;
        bool used = false;
    };
    std::vector<Entry> entries_;
};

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
    // Takes the rows of the statements `kept` holds from it, and keeps there the rows of those it may
    // hold; the caller keeps `kept` alive while this runs statements.
    void keepRows(KeptRows* kept) { kept_ = kept; }

private:
    void run(std::string_view label, const Sql& sql, const std::function<void(const Row&)>& visitor) const;

    SQLiteStore& db_;
    const ReportEngine::StatementTimer& timer_;
    std::shared_ptr<RunAhead> ahead_;
    KeptRows* kept_ = nullptr;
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

class FocusSegments;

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
    std::string hosts; // per h, src, browser, m (local month), w (local week): cnt, r (first row of `visits`)
    std::string pages; // per browser, profile and url: src, cnt, vc, tc
    // The focus segments kept with a whole-archive window, which the fragmentation is summed from.
    const FocusSegments* focusSegments = nullptr;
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
// The attention lists as of `now`: from the kept segments, and by their statements alone.
ReportEngine::Attention attentionAt(const ReportEngine& engine, std::int64_t sinceDays, Date now);
ReportEngine::Attention attentionFromStatements(const ReportEngine& engine, std::int64_t sinceDays, Date now);

// The report's statements over the focus and searches tables, which need nothing of the visits: the
// window build starts them ahead (Exec::runAhead) while it reads and sums the visits. The fragmentation's
// rows (one per segment) would only add to the build's memory while waiting; it runs in place.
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

// Runs a statement on the archive's connection through SQLite's own interface, under the connection's
// lock, handing `row` each row until it returns false.
void eachRow(const Build& b,
             std::string_view label,
             const std::string& sql,
             const Values& values,
             const std::function<bool(sqlite3_stmt*)>& row);
// A column as text: none for NULL; anything but text is Unusual. Text holding a NUL byte is too.
std::optional<std::string_view> textColumn(sqlite3_stmt* s, int column);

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

// MARK: the window build
// ReportEngineWindow.cpp reads the window's visits into a Window and sums them as they come; each area's
// file ranks those sums as the table build's statements of that area would give them.

using Key = std::optional<std::string>; // a text column's value; none for NULL

// SQLite's BINARY order with NULL first.
inline bool keyLess(const Key& a, const Key& b) {
    if (!a) {
        return b.has_value();
    }
    return b && *a < *b;
}

inline std::string labelOf(const Key& key, const char* fallback = "?") {
    return key ? *key : std::string(fallback);
}

constexpr std::int32_t noDay = INT32_MIN;
constexpr std::int64_t julianEpochMillis = 210'866'760'000'000;

struct Visit {
    std::int64_t time = 0; // canonical: UTC milliseconds; otherwise an index into Window::odd
    std::uint32_t url = 0; // 0 is NULL
    std::uint16_t source = 0;
    std::uint8_t kind = 0;    // timeCanonical, timeOdd or timeNull
    std::int32_t day = noDay; // local day
    std::int16_t minute = -1; // local minute of the day
};
constexpr std::uint8_t timeCanonical = 0;
constexpr std::uint8_t timeOdd = 1;
constexpr std::uint8_t timeNull = 2;

// Extends `sorted`, which holds in order what `make` gives for the items before `covered`, with the
// items from there to `total`: only those are sorted, then merged in after any equal ones already there.
template <typename T, typename Make, typename Less>
void extendSorted(std::vector<T>& sorted, std::size_t covered, std::size_t total, Make make, Less less) {
    const auto before = static_cast<std::ptrdiff_t>(sorted.size());
    for (std::size_t i = covered; i < total; ++i) {
        sorted.push_back(make(i));
    }
    std::stable_sort(sorted.begin() + before, sorted.end(), less);
    std::inplace_merge(sorted.begin(), sorted.begin() + before, sorted.end(), less);
}

// A visit in the order sessions are found: by source key, then time as a whole Julian millisecond, then
// position.
struct SessionEntry {
    std::int64_t julianMillis; // INT64_MIN when the time is unreadable
    std::uint32_t position;
    std::uint16_t rank;
    bool hasJd() const { return julianMillis != INT64_MIN; }
    double jd() const { return static_cast<double>(julianMillis) / 86400000.0; }
};

// A sum over the window's visits in their order, kept with it: the first `covered` visits are in it.
template <typename T> struct VisitSum {
    T value{};
    std::size_t covered = 0;
};

// A source's visits and its earliest and latest stored time (the first visit among equals).
struct SourceTimes {
    std::int64_t count = 0;
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> last;
};

struct OddTime {
    std::string text;
    Stamp stamp;
};

struct SourceNames {
    Key browser;
    Key profile;
    Key key; // browser/profile, none when either is NULL
};

struct Page {
    std::int64_t count = 0;
    std::optional<std::int64_t> visitCount; // largest
    std::optional<std::int64_t> typedCount;
};

struct HostSource {
    std::int64_t count = 0;
    std::uint32_t first = 0; // window position of the first visit
};

// Sums keyed by a 64-bit number: entries in the order they first came, found through an open-addressed
// table. Every visit of the window adds to several of these, so they must be cheap.
template <typename V> class FlatMap {
public:
    V& operator[](std::uint64_t key) { return try_emplace(key).first->second; }
    std::pair<std::pair<std::uint64_t, V>*, bool> try_emplace(std::uint64_t key) {
        if ((entries_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        std::size_t at = slotOf(key);
        while (slots_[at] != 0) {
            auto& entry = entries_[slots_[at] - 1];
            if (entry.first == key) {
                return {&entry, false};
            }
            at = (at + 1) & (slots_.size() - 1);
        }
        entries_.emplace_back(key, V{});
        slots_[at] = static_cast<std::uint32_t>(entries_.size());
        return {&entries_.back(), true};
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        const std::size_t size = std::max<std::size_t>(64, slots_.size() * 2);
        shift_ = 64 - static_cast<int>(__builtin_ctzll(size));
        slots_.assign(size, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = slotOf(entries_[i].first);
            while (slots_[at] != 0) {
                at = (at + 1) & (size - 1);
            }
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
    }

    std::vector<std::pair<std::uint64_t, V>> entries_;
    std::vector<std::uint32_t> slots_;
    int shift_ = 64;
};

inline std::uint64_t pack(std::uint64_t high, std::uint32_t low) {
    return (high << 32) | low;
}
inline std::uint32_t dayBits(std::int32_t day) {
    return static_cast<std::uint32_t>(day);
}
inline std::int32_t bitsDay(std::uint32_t bits) {
    return static_cast<std::int32_t>(bits);
}

inline std::string canonicalText(std::int64_t millis) {
    const std::int64_t days = millis >= 0 ? millis / 86'400'000 : -((-millis + 86'399'999) / 86'400'000);
    const std::int64_t rest = millis - days * 86'400'000;
    char buffer[64];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%sT%02lld:%02lld:%02lld.%03lldZ",
                  dayText(static_cast<std::int32_t>(days)).c_str(),
                  static_cast<long long>(rest / 3'600'000),
                  static_cast<long long>(rest / 60'000 % 60),
                  static_cast<long long>(rest / 1000 % 60),
                  static_cast<long long>(rest % 1000));
    return buffer;
}

inline std::string clockText(std::int16_t minute) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", minute / 60, minute % 60);
    return buffer;
}

// What a label reads: the text as the store's rows give it.
std::string label(std::string_view raw);

struct OptionalKeyHash {
    std::size_t operator()(const std::pair<Key, Key>& k) const {
        std::size_t h = k.first ? std::hash<std::string>()(*k.first) : 1;
        return h * 31 + (k.second ? std::hash<std::string>()(*k.second) : 7);
    }
};

// The window's visits and their sums.
struct Window {
    Calendar calendar;
    std::vector<Visit> visits;
    std::vector<OddTime> odd;
    std::unordered_map<std::string, std::uint32_t> oddIndex;

    std::deque<std::string> urls{std::string()}; // raw bytes; 0 is NULL
    std::vector<std::uint32_t> urlHost{0};
    std::vector<std::uint32_t> urlTopic{0};
    // URL ids found by hash: a slot holds the hash's high half and id + 1 (0 is free), so a probe
    // touches the URL itself only when the hashes agree.
    std::vector<std::uint64_t> urlSlots = std::vector<std::uint64_t>(1 << 16, 0);
    std::vector<std::uint64_t> urlHashes{0};

    std::vector<Key> hosts{Key()}; // 0 is NULL
    std::vector<std::string> hostLabels{"?"};
    std::unordered_map<std::string, std::uint32_t> hostIndex;

    std::vector<SourceNames> sources;
    std::unordered_map<std::pair<Key, Key>, std::uint16_t, OptionalKeyHash> sourceIndex;

    // Topics: 0 is "unclassified"; the others are page tags' categories.
    std::vector<std::string> topics{"unclassified"};
    std::unordered_map<std::string, std::uint32_t> topicIndex;
    std::unordered_map<std::string, std::uint32_t> pageTopic; // URL → topic

    FlatMap<Page> pages;               // (source, url)
    FlatMap<std::int64_t> cells;       // (source, hour + 1) × day
    FlatMap<std::int64_t> hostDays;    // (host, day)
    FlatMap<HostSource> hostSources;   // (host, source)
    FlatMap<std::int64_t> topicMonths; // (topic, day's month or none)

    // Hosts with their visits, in SQLite's order of their texts (NULL, when a visit has no host, first).
    std::vector<std::int64_t> hostTotals;
    std::vector<std::uint32_t> hostRank;
    std::vector<std::uint32_t> hostsInOrder;

    // Orders over the window, kept with it so that a build over more visits sorts only those: the URL
    // ids by text (each id once, NULL first), the visits' positions in session order for `sessionSources`
    // sources (a new source may change every rank), and a few hosts' visits by stored time (then position)
    // over the first `hostTimesCovered` visits.
    std::vector<std::uint32_t> urlOrder;
    std::vector<std::uint32_t> sessionOrder;
    std::size_t sessionSources = 0;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> hostTimes;
    std::size_t hostTimesCovered = 0;
    // Sums in visit order kept the same way: per source; per local day its first and last visit by
    // stored time and its earliest and latest local minute.
    VisitSum<std::vector<SourceTimes>> sourceTimes;
    VisitSum<std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>>> dayEdges;
    VisitSum<std::map<std::int32_t, std::pair<int, int>>> dayClocks;

    // Visits of one day mostly follow each other.
    std::int32_t lastDay = noDay;
    std::uint32_t lastMonth = UINT32_MAX;

    // Rows of one source mostly follow each other.
    std::optional<std::string> lastBrowser;
    std::optional<std::string> lastProfile;
    std::uint16_t lastSource = UINT16_MAX;

    // Ids of a page tag's category, a source, a host and a URL; each new one is added.
    std::uint32_t topicOf(const Key& category);
    std::uint16_t sourceOf(std::optional<std::string_view> browser, std::optional<std::string_view> profile);
    std::uint16_t findSource(std::optional<std::string_view> browser,
                             std::optional<std::string_view> profile);
    std::uint32_t hostOfText(const std::optional<std::string>& host);
    std::uint32_t urlOf(std::optional<std::string_view> url);

    bool urlLess(std::uint32_t a, std::uint32_t b) const {
        return a == 0 ? b != 0 : b != 0 && urls[a] < urls[b];
    }
    std::string urlLabel(std::uint32_t url) const { return url == 0 ? std::string("?") : label(urls[url]); }

    std::optional<double> julianDay(const Visit& v) const {
        if (v.kind == timeCanonical) {
            return static_cast<double>(v.time + julianEpochMillis) / 86400000.0;
        }
        if (v.kind == timeOdd && odd[static_cast<std::size_t>(v.time)].stamp.readable) {
            return odd[static_cast<std::size_t>(v.time)].stamp.julianDay;
        }
        return std::nullopt;
    }

    std::string timeText(const Visit& v) const {
        return v.kind == timeCanonical ? canonicalText(v.time) : odd[static_cast<std::size_t>(v.time)].text;
    }

    // The stored times in text order, NULL first.
    bool timeLess(const Visit& a, const Visit& b) const {
        if (a.kind == timeNull || b.kind == timeNull) {
            return a.kind == timeNull && b.kind != timeNull;
        }
        if (a.kind == timeCanonical && b.kind == timeCanonical) {
            return a.time < b.time;
        }
        return timeText(a) < timeText(b);
    }

    // Sums one row read into every per-visit figure.
    void add(const SliceRow& row, const std::string& bytes);

    // Hosts in SQLite's order with their totals, once every visit is added.
    void rankHosts();

    // Every URL id in SQLite's order of their texts, NULL first.
    const std::vector<std::uint32_t>& urlsInOrder();
    // The visits of each of these hosts by stored time, equal times in window order.
    const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>&
    visitsByTime(const std::vector<std::uint32_t>& hosts);
};

// The focus table as the report's statements over it read the whole archive's, kept with the window:
// between two builds the focus watcher adds a few segments and credits the open one, while the table
// holds a row for every segment ever measured, so a continued build reads again only the rows written.
// The statements' rows are then made here as SQLite gives them: each group's sums added up in the order
// SQLite reads the rows (by row, as the table is scanned), the fragmentation's seconds in the order of
// their starts. Each start's local offset is noted too, since the days group segments by local day.
// The rows of the attention statements (apps, sites, their detailed forms, hours, days), as SQLite
// gives them.
struct AttentionRows {
    Rows apps;
    Rows sites;
    Rows appsDetailed;
    Rows sitesDetailed;
    Rows hourly;
    Rows days;
};

class FocusSegments {
public:
    // Every segment, read afresh.
    void read(Build& b);
    // These rows read again; a row no longer there is gone.
    void reread(Build& b, std::vector<std::int64_t> rows);
    // Keeps in `kept` the rows of attentionApps, attentionSites, focusDaily and deepRead over the whole
    // archive that it does not hold yet.
    void keepRows(const Filters& filters, KeptRows& kept) const;
    // Every segment's active seconds, in the fragmentation statement's order.
    std::vector<double> seconds() const;
    // Whether every start's local day is what the zone gives now; when not, the days and offsets of
    // now take their place.
    bool sameZone();
    // The rows of the attention statements over the segments that start at or after `cutoff` (every one
    // without it), each group summed in the order SQLite reads them: the window by the start index when
    // `byStart`, otherwise the table by row.
    AttentionRows attentionRows(const std::optional<std::string>& cutoff, bool byStart) const;

private:
    // A value summed, as SQLite's SUM() takes it: NULL, an integer or a real, as its kind says.
    union Number {
        std::int64_t integer;
        double real;
    };
    static constexpr std::uint8_t numberNull = 0;
    static constexpr std::uint8_t numberInteger = 1;
    static constexpr std::uint8_t numberReal = 2;
    // Many of them are kept: laid out small.
    struct Segment {
        std::int64_t row = 0;
        std::int64_t start = 0; // canonical: UTC milliseconds; odd: an index into odd_
        Number seconds{0};
        Number ticks{0};
        std::int32_t day = noDay;     // local day of the start; noDay when it has none
        std::uint32_t app = 0;        // into keys_
        std::uint32_t host = 0;       // into keys_; UINT32_MAX when the URL is empty or NULL
        std::uint8_t startKind = 0;   // timeCanonical, timeOdd or timeNull, as a visit's time
        std::uint8_t secondsKind = 0; // numberNull, numberInteger or numberReal
        std::uint8_t ticksKind = 0;
        std::uint8_t hour = noHour; // local hour of the start
    };
    static constexpr std::uint8_t noHour = 24;
    Segment take(sqlite3_stmt* statement);
    bool less(const Segment& a, const Segment& b) const;
    void locate(Segment& segment);
    std::uint32_t keyOf(const Key& key);
    std::vector<std::uint32_t> groupsInKeyOrder(const std::vector<bool>& seen) const;

    std::vector<Segment> segments_; // in the fragmentation's order: by start, then row
    std::vector<std::string> odd_;
    std::vector<Key> keys_{Key()}; // applications and hosts; 0 is NULL
    std::unordered_map<std::string, std::uint32_t> keyIndex_;
    std::unique_ptr<Calendar> zone_ = std::make_unique<Calendar>();
    bool zoneUnknown_ = false; // a start whose local day the report's code does not reproduce
};

// The window of the last whole-archive build, kept so the next one reads only the visits added since.
// It is trusted only while nothing it was read from can have changed unseen: writes on the archive's
// own connection are watched (a visit deleted, or changed in a column the report reads, or added at or
// below the last row read; any change to the tags), any other connection's commit, a loss of the watch,
// a change of the schema or of the zone's offsets drops it. The focus rows written are noted, to be read
// again. One build at a time uses it; another builds afresh.
class KeptWindow {
public:
    explicit KeptWindow(std::shared_ptr<SQLiteStore> db);
    ~KeptWindow();
    KeptWindow(const KeptWindow&) = delete;
    KeptWindow& operator=(const KeptWindow&) = delete;

    // What a kept window was read from.
    struct Marks {
        ReportEngine::ArchiveMarks archive;
        std::int64_t lastRow = 0; // the highest row of visits read
    };
    struct Kept {
        std::unique_ptr<Window> window;
        std::unordered_map<std::string, Key> domainTags;
        KeptRows rows;
        std::unique_ptr<FocusSegments> focus;
        Marks marks;
    };

    // The build's hold on the kept window: empty when another build has it.
    class Use {
    public:
        explicit Use(KeptWindow& kept);
        bool owned() const { return lock_.owns_lock(); }
        // The kept window when it is still true to the archive, with the tags' state and the focus rows
        // written since (none when too many to follow); none otherwise. `marks` receives what the
        // archive is now, read before any of the build's reading.
        std::optional<Kept>
        take(Marks& marks, bool& tagsChanged, std::optional<std::vector<std::int64_t>>& focusRows);
        void keep(Kept kept);

    private:
        KeptWindow& kept_;
        std::unique_lock<std::mutex> lock_;
    };

    // Lets the kept window go, unless a build is using it.
    void drop();

    // The segments behind the attention lists, kept apart from the window's: the lists have windows of
    // their own and are asked for at every change of the frontmost window. One call at a time holds `use`.
    struct AttentionSegments {
        std::mutex use;
        std::unique_ptr<FocusSegments> focus;
        bool unusual = false; // the segments hold values only the statements reproduce
        std::string zone;     // the zone the segments were placed in
    } attention;
    // The focus rows written since the last call; none on the first call and whenever some may have gone
    // unseen since (the watch lost, another connection's commit, a change of the schema, too many rows).
    std::optional<std::vector<std::int64_t>> attentionRowsWritten();

    // The archive's marks now; puts the watch in place when it is not.
    ReportEngine::ArchiveMarks marks();

    // How many builds continued a kept window instead of reading the archive anew.
    std::atomic<std::uint64_t> continued{0};

    // Called by SQLite before each change of a row on the connection.
    void changing(int op, const char* database, const char* table, std::int64_t oldRow, std::int64_t newRow);

private:
    // Focus rows written, in order, a row credited over and over once.
    struct RowJournal {
        std::vector<std::int64_t> rows;
        bool lost = false; // too many to follow

        void note(std::int64_t row);
        // The rows noted, or none when lost; starts afresh.
        std::optional<std::vector<std::int64_t>> take();
    };
    struct AttentionMarks {
        std::uint64_t watchLost = 0;
        std::int64_t schema = 0;
        std::int64_t dataVersion = 0;

        bool operator==(const AttentionMarks&) const = default;
    };

    bool visitColumnsChanged();
    void focusRowChanged(std::int64_t row);
    // Puts this watch on the connection; false when it was not there already (changes may have gone
    // unseen). Under the connection's lock.
    bool watch();
    // What the archive is now, as the watch saw it. Under the connection's lock.
    ReportEngine::ArchiveMarks marksNow() const;

    std::shared_ptr<SQLiteStore> db_;
    std::mutex use_;
    std::optional<Kept> kept_;
    // Read and written under the connection's lock.
    std::uint64_t visitChanges_ = 0;
    std::uint64_t visitInserts_ = 0;
    std::uint64_t searchChanges_ = 0;
    std::uint64_t tagChanges_ = 0;
    std::uint64_t focusChanges_ = 0;
    std::uint64_t watchLost_ = 0;
    std::int64_t lowestInsert_ = INT64_MAX; // since the last build began
    RowJournal focusRows_;                  // written since the last build began
    RowJournal attentionRows_;              // written since the last attention lists
    std::optional<AttentionMarks> attentionMarks_;
    std::vector<int> reportColumns_; // of visits, by position
};

// Groups keyed by a text and NULL, in SQLite's order.
template <typename V> using KeyMap = std::map<Key, V, decltype(&keyLess)>;
template <typename V> KeyMap<V> keyMap() {
    return KeyMap<V>(&keyLess);
}

// Days (noDay is NULL) and hours (-1) in ascending order with NULL first: the integers as they are.
struct CellKey {
    std::uint16_t source;
    int hour; // -1 for none
    std::int32_t day;
};
inline CellKey unpackCell(std::uint64_t key) {
    return {static_cast<std::uint16_t>(key >> 40),
            static_cast<int>((key >> 32) & 0xFF) - 1,
            bitsDay(static_cast<std::uint32_t>(key))};
}

inline std::string dayLabel(std::int32_t day) {
    return day == noDay ? std::string() : dayText(day);
}
// The month of a day as an orderable number; NULL first.
inline std::int64_t monthOrder(std::int32_t day) {
    return day == noDay ? INT64_MIN : monthKey(day);
}
inline std::int64_t weekOrder(std::int32_t day) {
    if (day == noDay) {
        return INT64_MIN;
    }
    auto week = weekOf(day);
    return week ? *week : INT64_MIN;
}
inline std::string weekLabel(std::int64_t order) {
    return order == INT64_MIN ? std::string() : dayText(static_cast<std::int32_t>(order));
}
inline std::string monthLabelOf(std::int64_t order) {
    if (order == INT64_MIN) {
        return {};
    }
    char buffer[64];
    const std::int64_t year = order >= 0 ? order / 12 : -((-order + 11) / 12);
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04lld-%02lld",
                  static_cast<long long>(year),
                  static_cast<long long>(order - year * 12 + 1));
    return buffer;
}

// Orders descending by a count whose NULL is smaller than every number, keeping equal rows in order.
inline bool countGreater(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    if (!b) {
        return a.has_value();
    }
    return a && *a > *b;
}

// A statement's rows ordered by a count, largest first, as SQLite's sorter gives the groups of the
// same statement: equal counts in the reverse of the groups' order.
template <typename T, typename Count> void sortDescending(std::vector<T>& rows, Count count) {
    std::reverse(rows.begin(), rows.end());
    std::stable_sort(rows.begin(), rows.end(), [&](const T& a, const T& c) { return count(a) > count(c); });
}

// Each host's first week over the whole archive, for the hosts of a window that is not the whole archive.
std::vector<std::optional<std::int64_t>> firstWeeks(Build& build, Window& window);

// Each area's analytics over the window's sums.
void windowVolumes(Build& build, Window& window);
void windowTimeAndHabits(Build& build, Window& window);
void windowGrowthAndTrends(Build& build, Window& window);
void windowRecentChange(Build& build, Window& window);
void windowDayEdgesAndRhythm(Build& build, Window& window);
void windowCategoriesAndTopics(Build& build,
                               Window& window,
                               const std::unordered_map<std::string, Key>& domainTags);

// The history search as of `now`. With a budget of SQLite steps, a term search whose newest-first walk
// exceeds it finds its pages by one pass over the table instead; the results are the same, in the same
// order, equal times included.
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
    std::string curKey; // "%Y-%m"
    std::string prevKey;
    std::int64_t today; // day of the month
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
std::string localClock(std::string_view column = "visit_time_utc"); // "%H:%M"

// The host expression over visits.url, spelled as the archive's index has it.
std::string host();

} // namespace kestrove::report
