/*
 * Fills a temporary archive with rows for report tests and converts between local wall-clock time
 * and the UTC moments the archive stores. Opening the archive pins the process's time zone and
 * locale; the date helpers then do their own arithmetic with `kOffset`, so that constant and the
 * zone set here must stay equal. The insert helpers write straight to the tables by SQL, and a
 * test then reads the result through `engine`, which works on the same archive.
 */
#include "ReportFixture.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unicode/locid.h>

namespace kestrove::testing {

using namespace std::chrono;

namespace {
// The zone and locale belong to the whole process and stay set after the fixture is gone. They are
// set before the store is opened, and so before the engine exists.
std::unique_ptr<ArchiveStore> openArchive(const TempDir& dir) {
    // POSIX "UTC-02" is two hours east of UTC all year.
    setenv("TZ", "UTC-02", 1);
    // Makes the C library read the changed TZ now; not every local-time function does so by
    // itself.
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    return std::make_unique<ArchiveStore>(dir / "kestrove.db");
}
} // namespace

ReportFixture::ReportFixture() : ReportFixture(dateOf(system_clock::now())) {}

// Members are built in the order the class declares them: the directory, the archive inside it,
// the engine on that archive. Moving the declarations would hand over members that do not exist
// yet. Destruction runs the other way round.
ReportFixture::ReportFixture(Date now) : archive(openArchive(dir)), engine(*archive), now(now) {}

year_month_day ReportFixture::today() const {
    // The offset is added before rounding down to a day, so 23:30 UTC on 9 March is 01:30 local
    // and counts as 10 March.
    return year_month_day{floor<days>(now + kOffset)};
}

// With 10 March as the local today, `localAt(1, 9, 30)` is 9 March 09:30 local, which is 07:30
// UTC. With `daysBack` 0 the result may lie after `now`.
Date ReportFixture::localAt(int daysBack, int hour, int minute) const {
    sys_days day = floor<days>(now + kOffset) - days(daysBack);
    return Date(day) + hours(hour) + minutes(minute) - kOffset;
}

// The UTC date can differ from the one passed in: 1 January 01:00 local is 31 December 23:00 UTC.
Date ReportFixture::local(int year, unsigned month, unsigned day, int hour, int minute) {
    sys_days date{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)};
    return Date(date) + hours(hour) + minutes(minute) - kOffset;
}

Date ReportFixture::earlierToday() const {
    Date midnight = localAt(0, 0);
    // At 10:00 local this gives 05:00. A fixed hour would lie in the future whenever the test runs
    // before it.
    return midnight + (now - midnight) / 2;
}

std::string ReportFixture::dayText(Date at) {
    return dayText(year_month_day{floor<days>(at + kOffset)});
}

std::string ReportFixture::dayText(year_month_day day) {
    char buffer[16];
    std::snprintf(buffer,
                  sizeof buffer,
                  "%04d-%02u-%02u",
                  static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return buffer;
}

std::int64_t ReportFixture::visit(const std::string& url,
                                  Date at,
                                  const std::string& browser,
                                  const std::string& profile,
                                  std::int64_t visitCount,
                                  std::int64_t typedCount,
                                  const std::string& title) {
    // The counter is shared with `visitRaw`, so ids do not repeat within a fixture, even across
    // browsers and profiles.
    std::int64_t id = nextVisitID_++;
    archive->db->execute(
        "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
        "typed_count) VALUES (?,?,?,?,?,?,?,?)",
        {browser, profile, id, url, title, ISO8601::format(at), visitCount, typedCount});
    return id;
}

void ReportFixture::visitRaw(const std::string& url,
                             const std::string& time,
                             const std::string& browser,
                             const std::string& profile) {
    archive->db->execute(
        "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
        "typed_count) VALUES (?,?,?,?,'',?,1,0)",
        {browser, profile, nextVisitID_++, url, time});
}

void ReportFixture::focus(
    const std::string& app, const std::string& url, Date start, double activeSeconds, std::int64_t ticks) {
    // The end follows from the ticks, at two seconds each, and not from `activeSeconds`: 30 ticks
    // end 60 seconds after the start, however much of that was active.
    Date end = start + duration_cast<Date::duration>(duration<double>(ticks * 2.0));
    focusRaw(app, url, ISO8601::format(start), ISO8601::format(end), activeSeconds, ticks);
}

void ReportFixture::focusRaw(const std::string& app,
                             const std::string& url,
                             const std::string& start,
                             const std::string& end,
                             double activeSeconds,
                             std::int64_t ticks) {
    archive->db->execute("INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
                         "VALUES (?,?,?,?,'',?,?)",
                         {start, end, app, url, ticks, activeSeconds});
}

void ReportFixture::search(const std::string& term,
                           const std::string& browser,
                           const std::string& profile,
                           const std::string& url) {
    // An empty `url` is replaced by one made from the term, so different terms get different
    // addresses.
    archive->db->execute("INSERT INTO searches (browser, profile, term, url, title) VALUES (?,?,?,?,'')",
                         {browser, profile, term, url.empty() ? "https://search.example/?q=" + term : url});
}

void ReportFixture::domainTag(const std::string& host,
                              const std::string& category,
                              const std::string& source) {
    // A row that clashes with an earlier one on a unique key replaces it instead of failing, so a
    // test can tag again.
    archive->db->execute("INSERT OR REPLACE INTO domain_categories (host, category, confidence, source) "
                         "VALUES (?,?,1,?)",
                         {host, category, source});
}

void ReportFixture::pageTag(const std::string& url, const std::string& category, const std::string& source) {
    archive->db->execute("INSERT OR REPLACE INTO page_categories (url, category, confidence, source) "
                         "VALUES (?,?,1,?)",
                         {url, category, source});
}

std::vector<std::string> labels(const std::vector<ReportEngine::Count>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) {
        out.push_back(c.label);
    }
    return out;
}

// The result points into `list`, so the list must outlive it and stay unchanged; a temporary list
// will not do. The first match wins.
const ReportEngine::Count* find(const std::vector<ReportEngine::Count>& list, const std::string& label) {
    for (const auto& c : list) {
        if (c.label == label) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace kestrove::testing
