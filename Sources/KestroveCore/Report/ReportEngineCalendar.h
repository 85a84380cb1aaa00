#pragma once

// Shared by the report engine's source files only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrove::report {

// What SQLite's date functions make of one stored time: julianday() and the local day and clock time
// of strftime(…,'localtime').
struct Stamp {
    bool readable = false; // julianday() gives a value
    double julianDay = 0;
    bool local = false;      // the local day and time exist
    std::int32_t day = 0;    // local day, days since 1970-01-01
    std::int16_t minute = 0; // local minute of the day
};

// A time, or a value of it, that the report's code does not reproduce; the build then leaves all the
// work to SQLite.
struct Unusual {};

// Local calendar values computed in code, equal to SQLite's; forms other than the archive's own are
// asked of a private in-memory SQLite once each. Not shared between threads.
class Calendar {
public:
    Calendar();
    ~Calendar();
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    Stamp stamp(std::string_view text);
    // The stamp of a time in the archive's own form, given its canonicalMillis().
    Stamp fromMillis(std::int64_t utcMillis);
    // Milliseconds since 1970 of a time in the archive's own form ("yyyy-MM-ddTHH:mm:ss.SSSZ"), as
    // SQLite reads it; none for anything else.
    static std::optional<std::int64_t> canonicalMillis(std::string_view text);
    // The local moment of a UTC moment, both as SQLite's whole Julian milliseconds: the zone's offset
    // as SQLite's "localtime" takes it (at the whole second; outside 1970 to 2038-01-18 at the same
    // moment of the year 2000 + year % 4), added to the moment itself, so the local date is always a
    // real one. None when the result leaves SQLite's range.
    static std::optional<std::int64_t> localJulianMillis(std::int64_t julianMillis);
    // Makes local_julianday(julianday(x)) known to the connection: the Julian day of x's local time by
    // localJulianMillis(), NULL for NULL. The report's local calendar expressions go through it.
    static void registerLocalJulianDay(sqlite3* db);
    // Whether every offset and unusual time read so far is still what the zone gives now.
    bool sameZone();

    // SQLite's ROUND(value, 1).
    double round1(double value);
    // The host expression evaluated by SQLite.
    std::optional<std::string> sqliteHost(std::string_view url);

private:
    Stamp ask(std::string_view text);
    int offsetSeconds(std::int64_t unixSecond);
    static int offsetAt(std::int64_t unixSecond);
    sqlite3_stmt* prepared(sqlite3_stmt*& statement, const std::string& sql);

    std::unordered_map<std::int64_t, std::optional<int>> hourOffsets_;
    std::unordered_map<std::string, Stamp> odd_;
    sqlite3* calculator_ = nullptr;
    sqlite3_stmt* oddStatement_ = nullptr;
    sqlite3_stmt* roundStatement_ = nullptr;
    sqlite3_stmt* hostStatement_ = nullptr;
};

// The host expression over one URL, as SQLite computes it.
std::optional<std::string> hostOf(std::string_view url, Calendar& calendar);

// Day numbers (days since 1970-01-01) as SQLite writes and reads them.
std::string dayText(std::int32_t day);   // "%Y-%m-%d"
std::string monthText(std::int32_t day); // "%Y-%m" of the day
std::int32_t monthKey(std::int32_t day); // year × 12 + month − 1
int dayOfMonth(std::int32_t day);
int weekdayOf(std::int32_t day); // 0 = Sunday
// The Monday on or before the day, as date(…,'+1 day','weekday 1','-7 days') gives it.
std::optional<std::int32_t> weekOf(std::int32_t day);

} // namespace kestrove::report
