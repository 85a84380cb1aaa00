// Local calendar values of stored times, computed in code exactly as SQLite's date functions with the
// "localtime" modifier give them, so the report need not ask SQLite once per visit.

#include "KestroveCore/Report/ReportEngineCalendar.h"

#include "KestroveCore/HostExpression.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace kestrove::report {

namespace {

// Julian day number of 1970-01-01 00:00 UTC, in milliseconds as SQLite counts them.
constexpr std::int64_t unixEpochJulianMillis = 210'866'760'000'000;
// The last moment SQLite's date functions accept: 9999-12-31 23:59:59.999.
constexpr std::int64_t lastJulianMillis = 464'269'060'799'999;
// Days here have a fixed length because local times are handled as wall-clock counts with the
// offset already added.
constexpr std::int64_t dayMillis = 86'400'000;
// The last moment SQLite's "localtime" asks the zone's own rules about: 2038-01-18T00:00:00.000Z.
constexpr std::int64_t lastRealRulesMillis = 2'147'385'600'000;

// Rounds down also for negative values, where C++ division rounds toward zero: floorDiv(-1, 1000)
// is -1, not 0. Moments before 1970 would otherwise land in the following second, hour or day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1970-01-01 that gives year 1969, era 4, year of era 369 and day of year 306, so 584388 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 and day 135080 within it;
// that leads to year of era 369, day of year 306 and back to 1970-01-01.
void civilFromDays(std::int64_t z, int& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the shift of January and February into the previous year, so it depends on month
    // being set first.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Does no checking of its own: the range must lie within the text and hold digits only, as
// canonicalMillis makes sure beforehand.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Takes a day number counted from 1970-01-01, as Stamp::day holds it: 0 gives "1970-01-01" and -1
// gives "1969-12-31".
std::string dayText(std::int32_t day) {
    int y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, m, d);
    return buffer;
}

std::string monthText(std::int32_t day) {
    int y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u", y, m);
    return buffer;
}

// Numbers months without gaps, so neighbours differ by 1 across a new year too: December 2023 is
// 24287 and January 2024 is 24288.
std::int32_t monthKey(std::int32_t day) {
    int y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    return y * 12 + static_cast<int>(m) - 1;
}

int dayOfMonth(std::int32_t day) {
    int y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    return static_cast<int>(d);
}

// Sunday is 0 and Saturday 6, as in SQLite's %w.
int weekdayOf(std::int32_t day) {
    // 1970-01-01 was a Thursday.
    const int weekday = static_cast<int>((static_cast<std::int64_t>(day) + 4) % 7);
    // The remainder is negative for days before 1969-12-28: day -5 gives -1, which becomes 6, a
    // Saturday.
    return weekday < 0 ? weekday + 7 : weekday;
}

// Gives the Monday on or before the day, or nothing for 9999-12-31, whose next day is past
// SQLite's range.
std::optional<std::int32_t> weekOf(std::int32_t day) {
    // date(…,'+1 day','weekday 1','-7 days'): the step past the local day must itself be a valid date.
    if ((static_cast<std::int64_t>(day) + 1) * dayMillis + unixEpochJulianMillis > lastJulianMillis) {
        return std::nullopt;
    }
    // The term is the number of days since Monday: 0 for Monday, 6 for Sunday. Day 0, a Thursday,
    // goes back three days to -3, which is 1969-12-29.
    return day - (weekdayOf(day) + 6) % 7;
}

// Returns UTC milliseconds since 1970, or nothing for any other form; stamp then lets SQLite judge
// the text. "1970-01-02T00:00:01.250Z" gives 86401250.
std::optional<std::int64_t> Calendar::canonicalMillis(std::string_view t) {
    // "yyyy-MM-ddTHH:mm:ss.SSSZ", as the archive writes every time, within the years where SQLite's
    // calendar arithmetic is the proleptic Gregorian one.
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || t[23] != 'Z') {
        return std::nullopt;
    }
    // Lists the 17 positions between the separators. This has to pass before digits is called,
    // which would turn other characters into meaningless numbers.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22}) {
        if (!isDigit(t[i])) {
            return std::nullopt;
        }
    }
    const int year = digits(t, 0, 4);
    const int month = digits(t, 5, 2);
    const int day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2);
    const int minute = digits(t, 14, 2);
    const int second = digits(t, 17, 2);
    const int milli = digits(t, 20, 3);
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The order of the tests matters: month is known to be 1 to 12 before it indexes monthDays. A
    // second of 60 is refused as well.
    if (year < 1600 || year > 9998 || month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    // The seconds go the way SQLite parses them: whole seconds plus the fraction as a double, then
    // rounded to milliseconds.
    const double seconds = second + static_cast<double>(milli) / 1000.0;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * dayMillis +
           hour * 3'600'000LL + minute * 60'000LL + static_cast<std::int64_t>(seconds * 1000.0 + 0.5);
}

Calendar::Calendar() {
    // The in-memory database holds no data; it serves to evaluate SQLite's own expressions where
    // this code does not compute the answer itself.
    if (sqlite3_open_v2(":memory:", &calculator_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the destructor does not
        // run after a constructor throws, so it is closed here.
        sqlite3_close_v2(calculator_);
        throw std::runtime_error("no in-memory database");
    }
    // Has to be done before ask prepares its statement, which calls local_julianday.
    registerLocalJulianDay(calculator_);
}

namespace {

// The second whose offset SQLite's "localtime" asks of the zone for a UTC moment in milliseconds.
std::int64_t offsetSecond(std::int64_t utcMillis) {
    std::int64_t second = floorDiv(utcMillis, 1000);
    if (utcMillis < 0 || utcMillis > lastRealRulesMillis) {
        const std::int64_t utcDay = floorDiv(second, 86400);
        int year;
        unsigned month, day;
        civilFromDays(utcDay, year, month, day);
        // Keeps month, day and time of day and swaps only the year: 2039-07-01 12:00 is asked as
        // 2003-07-01 12:00, since 2039 % 4 is 3. Leap years map to 2000, so 29 February stays a
        // valid date.
        second = daysFromCivil(2000 + year % 4, month, day) * 86400 + (second - utcDay * 86400);
    }
    return second;
}

// Makes localJulianMillis callable from SQL: a UTC Julian day goes in and the local one comes out.
// NULL, and moments outside SQLite's range before or after the shift, give NULL.
void localJulianDayFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // As SQLite turns a real Julian day into its milliseconds.
    const double julianDay = sqlite3_value_double(arguments[0]);
    const double scaled = julianDay * 86400000.0 + 0.5;
    // Written as a negated comparison so that a NaN is refused too; converting it to an integer
    // below would be undefined.
    if (!(scaled >= 0) || scaled > static_cast<double>(lastJulianMillis) + 1) {
        sqlite3_result_null(context);
        return;
    }
    auto local = Calendar::localJulianMillis(static_cast<std::int64_t>(scaled));
    if (!local) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_double(context, static_cast<double>(*local) / 86400000.0);
}

} // namespace

// Takes its offset straight from the C library, without the hour cache, because it is called
// without a Calendar object. The range is tested again after the shift, as the offset can carry a
// moment near either end out of it.
std::optional<std::int64_t> Calendar::localJulianMillis(std::int64_t julianMillis) {
    const std::int64_t utcMillis = julianMillis - unixEpochJulianMillis;
    const std::int64_t local =
        julianMillis + static_cast<std::int64_t>(offsetAt(offsetSecond(utcMillis))) * 1000;
    if (local < 0 || local > lastJulianMillis) {
        return std::nullopt;
    }
    return local;
}

void Calendar::registerLocalJulianDay(sqlite3* db) {
    // Not deterministic: the answer follows the zone.
    sqlite3_create_function_v2(db,
                               "local_julianday",
                               1,
                               SQLITE_UTF8 | SQLITE_INNOCUOUS,
                               nullptr,
                               &localJulianDayFunction,
                               nullptr,
                               nullptr,
                               nullptr);
}

// Asks again for the answers held in both caches and compares them with what is stored. It changes
// neither cache, so after false the object still holds the old answers. With both caches empty it
// returns true.
bool Calendar::sameZone() {
    for (const auto& [hour, offset] : hourOffsets_) {
        const int first = offsetAt(hour * 3600);
        const int last = offsetAt(hour * 3600 + 3599);
        // Rebuilds the entry just as offsetSeconds made it, so an hour with a change of rules
        // compares as an empty optional.
        if ((first == last ? std::optional<int>(first) : std::nullopt) != offset) {
            return false;
        }
    }
    // These texts were answered by SQLite, so they are put to it again; ask does not look into the
    // cache.
    for (const auto& [text, stamp] : odd_) {
        const Stamp now = ask(text);
        if (now.readable != stamp.readable || now.julianDay != stamp.julianDay || now.local != stamp.local ||
            now.day != stamp.day || now.minute != stamp.minute) {
            return false;
        }
    }
    return true;
}

Calendar::~Calendar() {
    // Statements go before the connection, which SQLite would otherwise keep alive until the last
    // one is finalized. Those never prepared are null, which sqlite3_finalize accepts.
    for (auto* statement : {oddStatement_, roundStatement_, hostStatement_}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(calculator_);
}

// Prepares the statement on first use and keeps it in the caller's slot. Later calls ignore the
// sql argument, so one slot must always be used with the same text.
sqlite3_stmt* Calendar::prepared(sqlite3_stmt*& statement, const std::string& sql) {
    if (!statement && sqlite3_prepare_v2(calculator_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(calculator_));
    }
    // Callers step once and leave the statement open so they can read its columns. SQLite refuses
    // new bindings on such a statement until it is reset.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
}

int Calendar::offsetAt(std::int64_t unixSecond) {
    std::time_t t = static_cast<std::time_t>(unixSecond);
    std::tm local{};
    // If the C library cannot represent the moment, it is treated as UTC.
    if (!localtime_r(&t, &local)) {
        return 0;
    }
    // Reads the local calendar fields as if they were UTC and subtracts the real second, which
    // leaves the offset: 7200 for a zone two hours ahead. It needs no offset field in std::tm.
    const std::int64_t wall = daysFromCivil(local.tm_year + 1900,
                                            static_cast<unsigned>(local.tm_mon + 1),
                                            static_cast<unsigned>(local.tm_mday)) *
                                  86400 +
                              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<int>(wall - unixSecond);
}

int Calendar::offsetSeconds(std::int64_t unixSecond) {
    // Within one hour the offset is the same unless a change of rules falls inside it; then every
    // second asks for itself.
    const std::int64_t hour = floorDiv(unixSecond, 3600);
    auto found = hourOffsets_.find(hour);
    if (found == hourOffsets_.end()) {
        const int first = offsetAt(hour * 3600);
        const int last = offsetAt(hour * 3600 + 3599);
        // The stored value is empty when the two ends of the hour differ. The entry itself still
        // exists, so the ends are not asked for again.
        found = hourOffsets_.emplace(hour, first == last ? std::optional<int>(first) : std::nullopt).first;
    }
    return found->second ? *found->second : offsetAt(unixSecond);
}

// The fast path for canonical times. A moment whose local time falls outside SQLite's range
// returns early with readable and the Julian day set, but without a local day.
Stamp Calendar::fromMillis(std::int64_t utcMillis) {
    Stamp stamp;
    stamp.readable = true;
    const std::int64_t julianMillis = utcMillis + unixEpochJulianMillis;
    stamp.julianDay = static_cast<double>(julianMillis) / 86400000.0;
    // SQLite takes the offset at the whole second; before 1970 and after 2038-01-18T00:00:00Z (to the
    // millisecond) at the same moment of the year 2000 + year % 4, which has the same calendar.
    const std::int64_t second = offsetSecond(utcMillis);
    const std::int64_t local = julianMillis + static_cast<std::int64_t>(offsetSeconds(second)) * 1000;
    if (local < 0 || local > lastJulianMillis) {
        return stamp;
    }
    const std::int64_t unixLocal = local - unixEpochJulianMillis;
    // Rounding down keeps the remainder from 0 to 1439 minutes before 1970 too: one minute before
    // the epoch is day -1, minute 1439.
    const std::int64_t localDay = floorDiv(unixLocal, dayMillis);
    stamp.local = true;
    stamp.day = static_cast<std::int32_t>(localDay);
    stamp.minute = static_cast<std::int16_t>((unixLocal - localDay * dayMillis) / 60'000);
    return stamp;
}

Stamp Calendar::stamp(std::string_view text) {
    if (auto millis = canonicalMillis(text)) {
        return fromMillis(*millis);
    }
    // Texts in other forms are remembered by their exact spelling, so repeats do not run the
    // statement again. If ask throws, nothing is stored.
    auto found = odd_.find(std::string(text));
    if (found != odd_.end()) {
        return found->second;
    }
    Stamp stamp = ask(text);
    odd_.emplace(std::string(text), stamp);
    return stamp;
}

Stamp Calendar::ask(std::string_view text) {
    // The first column tells whether SQLite can read the text at all, the second gives its local
    // time through the registered function. The second can be NULL while the first is not, when
    // the shift leaves the valid range.
    sqlite3_stmt* statement = prepared(
        oddStatement_, "SELECT julianday(?1), strftime('%Y-%m-%d %H:%M', local_julianday(julianday(?1)))");
    sqlite3_bind_text(statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    Stamp stamp;
    if (sqlite3_step(statement) != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(calculator_));
    }
    if (sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        stamp.readable = true;
        stamp.julianDay = sqlite3_column_double(statement, 0);
    }
    if (const auto* local = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))) {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0;
        // Only the four-digit years where the day numbers here and SQLite's calendar agree.
        if (std::strlen(local) != 16 ||
            std::sscanf(local, "%4d-%2d-%2d %2d:%2d", &y, &m, &d, &hh, &mm) != 5 || y < 1600 || y > 9998) {
            throw Unusual();
        }
        stamp.local = true;
        stamp.day =
            static_cast<std::int32_t>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
        // Minutes since local midnight, as in fromMillis: 13:45 is 825.
        stamp.minute = static_cast<std::int16_t>(hh * 60 + mm);
    }
    return stamp;
}

// Leaves the rounding to SQLite so that the result equals round(x, 1) in a query, also for values
// near a half, where a rounding written here could differ.
double Calendar::round1(double value) {
    sqlite3_stmt* statement = prepared(roundStatement_, "SELECT round(?1, 1)");
    sqlite3_bind_double(statement, 1, value);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(calculator_));
    }
    return sqlite3_column_double(statement, 0);
}

std::optional<std::string> Calendar::sqliteHost(std::string_view url) {
    // The subquery gives the bound text the column name url, so the host expression used on the
    // tables can be evaluated unchanged on a single value.
    sqlite3_stmt* statement =
        prepared(hostStatement_, "SELECT " + std::string(kHostExpression) + " FROM (SELECT ?1 AS url)");
    sqlite3_bind_text(statement, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(calculator_));
    }
    if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) {
        return std::nullopt;
    }
    // The length comes from SQLite and not from a terminating zero, so a zero byte inside the host
    // does not cut it short. The pointer may be null for an empty result, hence the fallback to
    // "".
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
}

std::optional<std::string> hostOf(std::string_view url, Calendar& calendar) {
    // The result is copied into a string of its own, so it does not depend on how long the url's
    // text lives.
    if (auto host = asciiHost(url)) {
        return std::string(*host);
    }
    // Anything else the way SQLite counts characters.
    return calendar.sqliteHost(url);
}

} // namespace kestrove::report
