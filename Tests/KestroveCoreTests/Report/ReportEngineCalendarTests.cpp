// The report's local calendar in code against SQLite's date functions, which the report's statements
// use: every stored time must give the same Julian day, local day, clock time, weekday and week.
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Report/ReportEngineCalendar.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace kestrove;
using namespace kestrove::report;

namespace {

class Zone {
public:
    explicit Zone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

class Memory {
public:
    Memory() { sqlite3_open(":memory:", &db_); }
    ~Memory() { sqlite3_close(db_); }
    sqlite3* handle() { return db_; }
    // The first column of a one-row statement over ?1, as text; none for NULL.
    std::optional<std::string> text(const std::string& sql, const std::string& value) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        std::optional<std::string> result;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            result =
                std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        return result;
    }
    std::optional<double> julianDay(const std::string& value) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "SELECT julianday(?1)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        std::optional<double> result;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            result = sqlite3_column_double(statement, 0);
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

std::string stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    return buffer;
}

std::vector<std::string> times() {
    std::vector<std::string> list = {
        // Changes of offset, to the millisecond around them (the offset is taken at the rounded second).
        "2024-03-31T00:59:59.499Z",
        "2024-03-31T00:59:59.500Z",
        "2024-03-31T01:00:00.000Z",
        "2024-10-27T00:59:59.999Z",
        "2024-10-27T01:00:00.000Z",
        "2024-03-10T06:59:59.500Z",
        "2024-11-03T05:59:59.999Z",
        "2024-11-03T06:00:00.000Z",
        "2024-04-06T14:59:59.600Z",
        "2024-10-05T15:30:00.000Z",
        "1970-12-31T23:59:59.999Z",
        "1971-01-01T00:00:00.000Z",
        "2037-12-31T23:59:59.500Z",
        "2038-01-01T00:00:00.000Z",
        "1600-01-01T00:00:00.000Z",
        // SQLite asks the zone's own rules up to 2038-01-18T00:00:00.000Z and those of an equal year
        // after it, whose offset may differ.
        "2038-01-05T12:00:00.000Z",
        "2038-01-17T23:59:59.999Z",
        "2038-01-18T00:00:00.000Z",
        "2038-01-18T00:00:00.001Z",
        "2038-01-18T00:00:00.500Z",
        "2038-01-18T00:00:01.000Z",
        "2038-01-18T12:00:00.000Z",
        "2038-07-01T12:00:00.000Z",
        "1969-12-31T23:59:59.999Z",
        "1970-01-01T00:00:00.000Z",
        "9998-12-31T23:59:59.999Z",
        "2000-02-29T12:00:00.000Z",
        "2023-12-31T23:30:00.000Z",
        // Other forms go through SQLite itself.
        "2024-05-01 10:00:00",
        "2024-05-01T10:00",
        "not a time",
        "",
        "2024-02-30T10:00:00.000Z",
        "2459000.5",
        "2024-13-01T00:00:00.000Z",
    };
    for (int ms = 0; ms < 1000; ms += 7) {
        list.push_back(stamp(2024, 7, 31, 1, 8, 32, ms));
        list.push_back(stamp(1999, 12, 31, 23, 59, 59, ms));
    }
    std::uint64_t state = 7;
    auto next = [&](int n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
    };
    for (int i = 0; i < 3000; ++i) {
        const int year = i % 3 == 0 ? 1600 + next(8399) : 1965 + next(80);
        list.push_back(stamp(year, 1 + next(12), 1 + next(28), next(24), next(60), next(60), next(1000)));
    }
    return list;
}

} // namespace

TEST(ReportCalendar, LocalDaysAndTimesAreSQLitesOwn) {
    const auto list = times();
    for (const char* zone : {"UTC",
                             "Europe/Berlin",
                             "America/New_York",
                             "Australia/Lord_Howe",
                             "Asia/Kathmandu",
                             "America/St_Johns",
                             "Pacific/Kiritimati",
                             "Europe/Istanbul",
                             "America/Sao_Paulo",
                             "Pacific/Apia"}) {
        Zone pinned(zone);
        Memory sqlite;
        Calendar calendar;
        for (const std::string& t : list) {
            SCOPED_TRACE(std::string(zone) + " " + t);
            const Stamp s = calendar.stamp(t);
            const auto jd = sqlite.julianDay(t);
            ASSERT_EQ(s.readable, jd.has_value());
            if (jd) {
                EXPECT_EQ(s.julianDay, *jd);
            }
            const auto local = sqlite.text("SELECT strftime('%Y-%m-%d %H:%M', ?1, 'localtime')", t);
            ASSERT_EQ(s.local, local.has_value());
            if (!local) {
                continue;
            }
            char clock[16];
            std::snprintf(clock, sizeof clock, " %02d:%02d", s.minute / 60, s.minute % 60);
            EXPECT_EQ(dayText(s.day) + clock, *local);
            EXPECT_EQ(std::to_string(weekdayOf(s.day)),
                      sqlite.text("SELECT strftime('%w', ?1, 'localtime')", t));
            EXPECT_EQ(monthText(s.day), sqlite.text("SELECT strftime('%Y-%m', ?1, 'localtime')", t));
            auto week = weekOf(s.day);
            EXPECT_EQ(week ? std::optional<std::string>(dayText(*week)) : std::nullopt,
                      sqlite.text("SELECT date(?1,'localtime','+1 day','weekday 1','-7 days')", t));
        }
    }
}

TEST(ReportCalendar, YearsBeyondItsRangeAreLeftToSQLite) {
    Calendar calendar;
    EXPECT_THROW(calendar.stamp("9999-06-01T00:00:00.000Z"), Unusual);
    EXPECT_THROW(calendar.stamp("1200-06-01T00:00:00.000Z"), Unusual);
}

TEST(ReportCalendar, HostsAreTheSharedExpressions) {
    Memory sqlite;
    installHostFunction(sqlite.handle());
    Calendar calendar;
    const std::vector<std::string> urls{
        "https://www.example.com/a/b",
        "HTTP://Upper.Example/x",
        "https://no-slash.example",
        "http:no-slashes/here",
        "httpx://odd//double",
        "https:///empty",
        "about:blank",
        "file:///home/user/a-rather-long-file-name-that-goes-past-forty-characters.txt",
        "https://bücher.example/straße",
        "https://\xff\xfe.example/",
        "h",
        "",
        std::string("https://nul\0.example/a", 22)};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const auto expected =
            sqlite.text("SELECT " + std::string(kHostExpression) + " FROM (SELECT ?1 AS url)", url);
        EXPECT_EQ(hostOf(url, calendar), expected);
        EXPECT_EQ(sqlite.text("SELECT " + computedHostExpression() + " FROM (SELECT ?1 AS url)", url),
                  expected);
    }
    // Values of other kinds are left to the expression, type included.
    for (const std::string value : {"NULL", "42", "4.5", "X'68747470733A2F2F612F62'", "X''"}) {
        SCOPED_TRACE(value);
        const auto quoted = [&](const std::string& expression) {
            return sqlite.text("SELECT quote(" + expression + ") FROM (SELECT " + value + " AS url)", "");
        };
        EXPECT_EQ(quoted(computedHostExpression()), quoted(std::string(kHostExpression)));
    }
}
