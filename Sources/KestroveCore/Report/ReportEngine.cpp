/*
 * Turns an archive's visits into the dashboard report. buildAt makes the filters for a source and
 * a time window, tries the window path first, and otherwise copies the window's visits into
 * temporary tables that the report sections then read. Statements travel as Sql, text and bound
 * values together, through Exec, which takes rows from the kept ones, from a statement run ahead
 * on another thread, or from the connection itself. The connection is shared between threads, so
 * its lock and per-build table names matter throughout. The remaining functions write SQL
 * fragments for local time and convert numbers and dates.
 */
#include "KestroveCore/Report/ReportEngine.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

namespace kestrove {

// 5400 seconds give "1.5h". The unit is chosen before rounding, so 3599 seconds give "60m" and
// 3600 give "1.0h".
std::string fmtDur(double seconds) {
    char buffer[64];
    if (seconds >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%.1fh", seconds / 3600);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.0fm", seconds / 60);
    }
    return buffer;
}

ReportEngine::ReportEngine(const ArchiveStore& store) : ReportEngine(store.db) {}

// The parameter hides the member and has been moved from by the time kept is made, so this->db is
// needed there and in the body. It also relies on db being declared before kept in the class.
ReportEngine::ReportEngine(std::shared_ptr<SQLiteStore> db)
    : db(std::move(db)), kept(std::make_shared<report::KeptWindow>(this->db)) {
    // Registering a function changes the connection, which other threads may be using, so it
    // happens under the lock.
    std::lock_guard guard(this->db->lock);
    report::Calendar::registerLocalJulianDay(this->db->handle());
}

ReportEngine::ArchiveMarks ReportEngine::archiveMarks() const {
    return kept->marks();
}

namespace report {

namespace {
// Counts the question marks outside single quotes. A doubled quote inside a literal flips the flag
// twice and so stays quoted: 'it''s ?' counts none, while a = ? AND b = '?' counts one.
std::size_t placeholders(std::string_view text) {
    std::size_t count = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == '?' && !quoted) {
            ++count;
        }
    }
    return count;
}
} // namespace

Sql::Sql(const char* text) : Sql(std::string(text)) {}

// Passes no values, so a text with a placeholder throws here; such a text has to come with its
// values.
Sql::Sql(std::string text) : Sql(std::move(text), {}) {}

// A mismatch is a mistake in the calling code, not in the data, hence logic_error. Checking here
// reports it where the fragment is written and not later, when the joined statement runs.
Sql::Sql(std::string text, Values values) : text_(std::move(text)), values_(std::move(values)) {
    if (placeholders(text_) != values_.size()) {
        throw std::logic_error("SQL fragment with unmatched placeholders: " + text_);
    }
}

// Values are bound by position, so they must be appended in the same order as the text. Both sides
// already have matching counts, which keeps the sum matched without a new check.
Sql& Sql::operator+=(const Sql& other) {
    text_ += other.text_;
    values_.insert(values_.end(), other.values_.begin(), other.values_.end());
    return *this;
}

// None means no age limit; zero and negative day counts give that.
std::optional<std::string> cutoffText(std::int64_t sinceDays, Date now) {
    if (sinceDays < 1) {
        return std::nullopt;
    }
    // Worked out in double, so a huge day count cannot overflow an integer: 7 days give -604800
    // seconds.
    const std::chrono::duration<double> back(static_cast<double>(sinceDays) * -86400.0);
    // A window reaching back before the first writable time takes in every stored time.
    if (back <= ISO8601::earliest - now) {
        return ISO8601::format(ISO8601::earliest);
    }
    // The cast to the clock's own ticks comes only after the check above has ruled out spans too
    // long for a writable time.
    return ISO8601::format(now + std::chrono::duration_cast<Date::duration>(back));
}

// Starts from focusWindow, so the focus filters carry the cutoff but no source. An absent or empty
// source adds no condition on visits.
Filters makeFilters(const std::optional<std::string>& source, std::int64_t sinceDays, Date now) {
    Filters filters = focusWindow(sinceDays, now);
    std::vector<Sql> conditions;
    if (source && !source->empty()) {
        conditions.push_back(Sql("browser||'/'||profile = ?", {*source}));
    }
    if (filters.cutoff) {
        // likelihood() leaves the value alone and tells the planner the window is a small part of the
        // archive: without statistics it would otherwise walk a whole index on host or URL in order (a
        // random read per visit of the archive) instead of the visits of the window by time.
        conditions.push_back(Sql("likelihood(visit_time_utc >= ?, 0.05)", {*filters.cutoff}));
    }
    // The same conditions are kept in two forms: visitWhere for a statement with no WHERE yet,
    // visitAnd for one that has its own. With a source and a cutoff, the source's value is bound
    // first, as its placeholder comes first.
    if (!conditions.empty()) {
        Sql joined = conditions[0];
        for (std::size_t i = 1; i < conditions.size(); ++i) {
            joined += " AND " + conditions[i];
        }
        filters.visitWhere = " WHERE " + joined;
        filters.visitAnd = " AND " + joined;
    }
    if (source) {
        filters.searchesWhere = Sql(" WHERE browser||'/'||profile = ?", {*source});
    }
    return filters;
}

// Without a cutoff both focus fragments keep their default, so callers can append them without
// testing for a window.
Filters focusWindow(std::int64_t sinceDays, Date now) {
    Filters filters;
    filters.cutoff = cutoffText(sinceDays, now);
    if (filters.cutoff) {
        filters.focusWhere = Sql(" WHERE start_utc >= ?", {*filters.cutoff});
        filters.focusAnd = Sql(" AND start_utc >= ?", {*filters.cutoff});
    }
    return filters;
}

namespace {
// Kinds are compared before contents, so an integer 1 and a real 1.0 differ: SQLite can treat the
// two bindings differently.
bool sameValues(const Values& a, const Values& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind() != b[i].kind()) {
            return false;
        }
        switch (a[i].kind()) {
        case DBValue::Kind::text:
            if (a[i].text() != b[i].text()) {
                return false;
            }
            break;
        case DBValue::Kind::integer:
            if (a[i].intValue() != b[i].intValue()) {
                return false;
            }
            break;
        case DBValue::Kind::real: {
            // Bit for bit: a NaN bound twice is the same statement.
            const double x = *a[i].doubleValue();
            const double y = *b[i].doubleValue();
            if (std::memcmp(&x, &y, sizeof(double)) != 0) {
                return false;
            }
            break;
        }
        case DBValue::Kind::null:
            break;
        }
    }
    return true;
}
} // namespace

bool Sql::same(const Sql& other) const {
    return text_ == other.text_ && sameValues(values_, other.values_);
}

// Takes the connection's lock before reading the old size, so no other holder of the lock sees or
// changes the size in between. A negative cache_size is in KiB, which makes this one 4 MiB.
SmallCache::SmallCache(SQLiteStore& db) : db_(db), hold_(db.lock) {
    previous_ = db_.scalarInt("PRAGMA cache_size").value_or(-2000);
    db_.execute("PRAGMA cache_size=-4096");
}

// The body runs before the members are destroyed, so the old size is back before hold_ goes. An
// exception must not leave a destructor, and a cache left small changes speed, not results.
SmallCache::~SmallCache() {
    try {
        db_.execute("PRAGMA cache_size=" + std::to_string(previous_));
    } catch (const DBError&) {
    }
}

// Runs a list of statements in order on one worker thread while the caller does other work. The
// worker hands rows or an error over through a promise per statement, and take picks them up. The
// entries are never added to or moved after construction, so both threads can refer to them.
class RunAhead {
public:
    RunAhead(SQLiteStore& db, std::vector<Labelled> statements) : entries_(statements.size()) {
        // All the futures are taken before the thread starts, so take never meets an entry half
        // set up.
        for (std::size_t i = 0; i < statements.size(); ++i) {
            entries_[i].statement = std::move(statements[i]);
            entries_[i].result = entries_[i].promise.get_future();
        }
        // The thread holds the database by reference, so the database must outlive this object;
        // the destructor's join marks the end of that use.
        thread_ = std::thread([this, &db] {
            for (auto& entry : entries_) {
                // Looked at between statements only: one already running is finished. Those
                // skipped still get an exception, so that no future is left waiting.
                if (stop_) {
                    entry.promise.set_exception(std::make_exception_ptr(DBError("the report was left")));
                    continue;
                }
                try {
                    Result result;
                    // Timed from when the statement has the connection, as in place.
                    SmallCache small(db);
                    const auto started = std::chrono::steady_clock::now();
                    result.rows = db.query(entry.statement.sql.text(), entry.statement.sql.values());
                    result.seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                    entry.promise.set_value(std::move(result));
                } catch (...) {
                    entry.promise.set_exception(std::current_exception());
                }
            }
        });
    }
    // The flag comes first so the join waits for at most the statement in progress. Without the
    // join, the worker would use destroyed entries, and destroying a joinable std::thread ends the
    // program.
    ~RunAhead() {
        stop_ = true;
        thread_.join();
    }
    RunAhead(const RunAhead&) = delete;
    RunAhead& operator=(const RunAhead&) = delete;

    struct Result {
        Rows rows;
        double seconds = 0;
    };
    // The result of the first statement not yet taken with this label, text and values.
    std::optional<Result> take(std::string_view label, const Sql& sql) {
        // The flag is set before get because a future gives its value once. get waits if the
        // worker has not reached the statement, and rethrows the error if it failed. Only the
        // calling side touches taken, so it needs no lock.
        for (auto& entry : entries_) {
            if (!entry.taken && entry.statement.label == label && entry.statement.sql.same(sql)) {
                entry.taken = true;
                return entry.result.get();
            }
        }
        return std::nullopt;
    }

private:
    struct Entry {
        Labelled statement;
        std::promise<Result> promise;
        std::future<Result> result;
        bool taken = false;
    };
    std::vector<Entry> entries_;
    // Written by the destructor and read by the worker at the same time, so it has to be atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The new worker starts before the assignment lets go of any earlier one.
void Exec::runAhead(std::vector<Labelled> statements) {
    ahead_ = std::make_shared<RunAhead>(db_, std::move(statements));
}

// A label without a kept table goes straight to run. Otherwise kept rows are replayed, without a
// call to the timer, or the statement is run and its rows kept for the next time.
void Exec::each(std::string_view label,
                const Sql& sql,
                const std::function<void(const Row&)>& visitor) const {
    if (!kept_ || !KeptRows::tableOf(label)) {
        run(label, sql, visitor);
        return;
    }
    if (const Rows* rows = kept_->find(label, sql)) {
        for (const Row& row : *rows) {
            visitor(row);
        }
        return;
    }
    // Rows are gathered in full before the visitor sees the first, and are kept only after it has
    // seen the last. A statement or visitor that throws therefore leaves nothing kept.
    Rows rows;
    run(label, sql, [&](const Row& row) { rows.push_back(row); });
    for (const Row& row : rows) {
        visitor(row);
    }
    kept_->add(label, sql, std::move(rows));
}

void Exec::run(std::string_view label, const Sql& sql, const std::function<void(const Row&)>& visitor) const {
    if (ahead_) {
        // A prepared result is used up by the first matching request; a second identical one runs
        // in place below. The timer is told the worker's running time, not how long this thread
        // waited.
        if (auto result = ahead_->take(label, sql)) {
            if (timer_) {
                timer_(label, result->seconds);
            }
            for (const Row& row : result->rows) {
                visitor(row);
            }
            return;
        }
    }
    if (!timer_) {
        db_.forEach(sql.text(), sql.values(), visitor);
        return;
    }
    auto started = std::chrono::steady_clock::now();
    // In place, the measured time includes the visitor's own work on the rows.
    db_.forEach(sql.text(), sql.values(), visitor);
    timer_(label, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

Rows Exec::rows(std::string_view label, const Sql& sql) const {
    Rows rows;
    each(label, sql, [&](const Row& row) { rows.push_back(row); });
    return rows;
}

// Takes the first column of the first row and ignores later rows. With no rows the answer is 0,
// which lets CREATE and INSERT statements go through here too, to be labelled and timed like
// queries.
std::int64_t Exec::count(std::string_view label, const Sql& sql) const {
    std::optional<std::int64_t> value;
    bool first = true;
    each(label, sql, [&](const Row& row) {
        if (first && row.size() > 0) {
            value = row.at(0).intValue();
        }
        first = false;
    });
    return value.value_or(0);
}

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Values that do not fit give 0,
// since casting them would be undefined behaviour. The lower test is strict because -2^63 itself
// fits.
std::int64_t truncated(double value) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

std::string shortestDecimal(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    }
    // The fewest significant digits that read back exactly, then written in positional form for
    // ordinary magnitudes (as 33.3, 0.0, 100.0) and in exponent form otherwise.
    char buffer[64];
    int digits = 1;
    // Stops short of testing 17 digits, as 17 are enough to read back any double. 33.3 fails with
    // 3e+01 and 3.3e+01 and stops at 3.33e+01, three digits.
    for (; digits < 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    // Needed when the loop ran out: the buffer then still holds the 16-digit text. The exponent is
    // read from this text, so a carry from rounding is already in it.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
    int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    if (value != 0 && (exponent < -4 || exponent >= 16)) {
        return buffer;
    }
    // Places after the point are the digits left once the exponent's are used, and at least one.
    // For 33.3 that is 3 - 1 - 1 = 1; for 100, 1 - 1 - 2 is below one, so it prints "100.0";
    // 0.00012 needs 2 - 1 + 4 = 5.
    int decimals = std::max(1, digits - 1 - (value == 0 ? 0 : exponent));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::optional<Date> dateFromJulianDay(double julianDay) {
    // 2440587.5 is the Julian day of the Unix epoch, so 2440588.5 gives 86400 seconds.
    std::chrono::duration<double> sinceEpoch((julianDay - 2440587.5) * 86400.0);
    // The bounds are a little inside the clock's range, so the conversion below cannot overflow.
    static const double limit =
        std::chrono::duration_cast<std::chrono::duration<double>>(Date::duration::max()).count() * 0.999;
    if (!std::isfinite(sinceEpoch.count()) || std::fabs(sinceEpoch.count()) >= limit) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

namespace {
// A stored time's local time as a Julian day whose date is always a real one (SQLite's own "localtime"
// writes 29 February for years such as 2100 that have none).
std::string localJulian(std::string_view column) {
    // The column is pasted into the SQL, not bound, so it must be a column or expression from the
    // code. local_julianday is not built into SQLite; the connection must have it registered
    // first.
    return "local_julianday(julianday(" + std::string(column) + "))";
}
} // namespace

std::string localDay(std::string_view column) {
    return "strftime('%Y-%m-%d'," + localJulian(column) + ")";
}
std::string localMonth(std::string_view column) {
    return "strftime('%Y-%m'," + localJulian(column) + ")";
}
// Gives the Monday of the week. "weekday 1" moves forward to a Monday but stays on one, hence the
// extra day first: a Monday becomes Tuesday, goes to the next Monday and comes back 7 days to
// itself. Without that day it would land a week early. A Sunday becomes Monday, stays, and goes
// back to the Monday six days before it.
std::string localWeek(std::string_view column) {
    return "date(" + localJulian(column) + ",'+1 day','weekday 1','-7 days')";
}
std::string localHour(std::string_view column) {
    return "CAST(strftime('%H'," + localJulian(column) + ") AS INT)";
}
// 0 is Sunday, the same numbering as the report's lists by weekday.
std::string localWeekday(std::string_view column) {
    return "CAST(strftime('%w'," + localJulian(column) + ") AS INT)";
}
std::string localClock(std::string_view column) {
    return "strftime('%H:%M'," + localJulian(column) + ")";
}

std::string host() {
    return std::string(kHostExpression);
}

// The table argument is a prefix with its dot, such as "v.", or empty. A day of ten characters
// starts with its month, so cutting the text saves the calendar work. A NULL or longer day fails
// the length test and is worked out from the stored time.
std::string visitsMonth(const std::string& table) {
    return "CASE WHEN length(" + table + "d) = 10 THEN substr(" + table + "d, 1, 7) ELSE " +
           localMonth(table + "vt") + " END";
}
// Reads the hour from the window's "HH:MM" text, so "07:45" gives 7.
std::string visitsHour() {
    return "CAST(substr(hm, 1, 2) AS INT)";
}
std::string visitsDayOfMonth() {
    return "CASE WHEN length(d) = 10 THEN CAST(substr(d, 9, 2) AS INT) "
           "ELSE CAST(strftime('%d'," +
           localJulian("vt") + ") AS INT) END";
}

namespace {

// Shared by all engines in the process; the atomic increment gives two builds starting together
// different numbers.
std::atomic<std::uint64_t> windowSerial{0};

// The window's visits read once, and the sums the analytics share, as tables of the connection's temp
// schema under names of this build alone (builds on other threads share the connection); dropped when
// the build ends, whether or not it succeeded.
class WindowTables {
public:
    // The names go into the Build before the tables exist, because create and the report sections
    // both read them from there.
    explicit WindowTables(Build& b) : db_(*b.engine.db) {
        std::string serial = std::to_string(++windowSerial);
        b.visits = "temp.report_visits_" + serial;
        b.hours = "temp.report_hours_" + serial;
        b.hosts = "temp.report_hosts_" + serial;
        b.pages = "temp.report_pages_" + serial;
        names_ = {b.visits, b.hours, b.hosts, b.pages};
        try {
            create(b);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the tables made so far must be
            // dropped here.
            drop();
            throw;
        }
    }
    ~WindowTables() { drop(); }
    WindowTables(const WindowTables&) = delete;
    WindowTables& operator=(const WindowTables&) = delete;

private:
    void create(Build& b) {
        const Filters& f = b.filters;
        const Exec& x = b.exec;
        // Declared types as in visits, so comparisons with the archive's columns behave the same.
        x.count("window",
                "CREATE TABLE " + b.visits +
                    " (browser TEXT, profile TEXT, src, url TEXT, vt TEXT, vc INT, tc INT, h, jd, d, hm)");
        // Host, Julian day, local day and clock are worked out once per visit here, so later
        // statements can read them as plain columns.
        const std::string select = "INSERT INTO " + b.visits +
                                   " SELECT browser, profile, browser||'/'||profile, url, visit_time_utc, "
                                   "visit_count, typed_count, " +
                                   host() + ", julianday(visit_time_utc), " + localDay() + ", " +
                                   localClock() +
                                   " "
                                   "FROM visits";
        // Rows go in the order a statement over visits with these filters reads them: by time through
        // the time index when there is a cutoff, otherwise in table order. Rows that tie on a sort key
        // later keep that order.
        if (f.cutoff) {
            x.count("window", select + f.visitWhere + " ORDER BY visit_time_utc, visits.rowid");
        } else {
            // In slices, so no single statement holds the connection for long.
            std::int64_t first = x.count("window", "SELECT MIN(rowid) FROM visits");
            std::int64_t last = x.count("window", "SELECT MAX(rowid) FROM visits");
            constexpr std::int64_t slice = 250'000;
            // Slices are spans of rowid, not numbers of rows, open below and closed above, hence
            // first - 1. With rowids 1 to 600000, from is 0, 250000 and 500000: three statements,
            // with no row read twice. They go in rising order, which keeps the copy in table order
            // across slices.
            for (std::int64_t from = first - 1; from < last; from += slice) {
                x.count("window",
                        select + " WHERE rowid > " + bound(from) + " AND rowid <= " + bound(from + slice) +
                            f.visitAnd + " ORDER BY visits.rowid");
            }
        }
        x.count("window",
                "CREATE TABLE " + b.hours + " (src, browser, d, hr, cnt, tmin, tmax, hmin, hmax, m, w, wds)");
        // The inner query sums visits by source, local day and hour; the outer one derives month,
        // week and weekday from the day. The date functions thus run once per group instead of
        // once per visit.
        x.count("window",
                "INSERT INTO " + b.hours +
                    " SELECT src, browser, d, hr, cnt, tmin, tmax, hmin, hmax, strftime('%Y-%m',d), "
                    "date(d,'+1 day','weekday 1','-7 days'), strftime('%w',d) FROM ("
                    "SELECT src, browser, d, " +
                    visitsHour() +
                    " hr, COUNT(*) cnt, MIN(vt) tmin, MAX(vt) tmax, "
                    "MIN(hm) hmin, MAX(hm) hmax FROM " +
                    b.visits + " GROUP BY src, browser, d, hr)");
        x.count("window", "CREATE TABLE " + b.hosts + " (h, src, browser, m, w, cnt, r)");
        // DISTINCT leaves one week per day; joined directly, a day with three rows in hours would
        // count its visits three times. LEFT JOIN keeps visits whose day is NULL, with a NULL
        // week. MIN(v.rowid) records where the group first appears in the window, for use as an
        // order.
        x.count("window",
                "INSERT INTO " + b.hosts + " SELECT v.h, v.src, v.browser, " + visitsMonth("v.") +
                    " m, k.w, COUNT(*), MIN(v.rowid) FROM " + b.visits +
                    " v LEFT JOIN (SELECT DISTINCT d, w FROM " + b.hours +
                    ") k ON k.d = v.d GROUP BY v.h, v.src, v.browser, m, k.w");
        x.count("window",
                "CREATE TABLE " + b.pages + " (browser TEXT, profile TEXT, src, url TEXT, cnt, vc, tc)");
        // src is not in the GROUP BY but is made from browser and profile, so it is the same
        // throughout a group. vc and tc take the highest value among a page's visits, not their
        // sum.
        x.count("window",
                "INSERT INTO " + b.pages +
                    " SELECT browser, profile, src, url, COUNT(*), MAX(vc), MAX(tc) FROM " + b.visits +
                    " GROUP BY browser, profile, url");
    }

    // Runs from the destructor and from a failed constructor, so nothing may escape. Tables are
    // dropped one by one, so a failure on one does not spare the rest, and IF EXISTS covers those
    // never created.
    void drop() noexcept {
        for (const auto& name : names_) {
            try {
                db_.execute("DROP TABLE IF EXISTS " + name);
            } catch (...) {
                // A table left behind goes with the connection; the report's outcome stands.
            }
        }
    }

    SQLiteStore& db_;
    std::vector<std::string> names_;
};

} // namespace

} // namespace report

// The clock is read once here, so the whole report is built against a single moment.
ReportEngine::Report ReportEngine::build(const std::optional<std::string>& source,
                                         std::int64_t sinceDays) const {
    return report::buildAt(*this, source, sinceDays, dateOf(std::chrono::system_clock::now()));
}

ReportEngine::Report report::buildAt(const ReportEngine& engine,
                                     const std::optional<std::string>& source,
                                     std::int64_t sinceDays,
                                     Date now,
                                     bool tablesOnly) {
    auto filters = report::makeFilters(source, sinceDays, now);
    // Must be worked out before filters is moved into the Build below.
    const bool wholeArchive = !filters.cutoff && !(source && !source->empty());
    report::Build b{.engine = engine,
                    .exec = report::Exec(engine),
                    .filters = std::move(filters),
                    .sinceDays = sinceDays,
                    .now = now,
                    .report = {},
                    .hostList = {},
                    .wholeArchive = wholeArchive,
                    .visits = {},
                    .hours = {},
                    .hosts = {},
                    .pages = {},
                    .focusSegments = nullptr};
    // tablesOnly skips this path, forcing the report through the temporary tables.
    if (!tablesOnly && report::buildFromWindow(b, source)) {
        return std::move(b.report);
    }
    // Must come before the sections, which read these tables, and is declared after b so that the
    // tables are dropped while the Build still exists.
    report::WindowTables tables(b);
    report::volumes(b);
    report::timeAndHabits(b);
    report::growthAndTrends(b);
    report::recentChange(b);
    report::dayEdgesAndRhythm(b);
    report::categoriesAndTopics(b);
    // A member of a local is not moved by a plain return, so without std::move the whole report
    // would be copied.
    return std::move(b.report);
}

} // namespace kestrove
