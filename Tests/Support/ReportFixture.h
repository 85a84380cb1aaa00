#pragma once

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "TestPlatform.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestrove::testing {

// A small archive for report tests. The process's time zone is pinned to a fixed offset of +02:00 with
// no daylight saving, so local days, weeks and months are exact for any time the test runs.
class ReportFixture {
public:
    static constexpr std::chrono::hours kOffset{2};

    ReportFixture();
    // An archive whose reports are built as of `now` (see report::buildAt).
    explicit ReportFixture(Date now);

    // Local wall-clock time: the local calendar day `days` before today at hh:mm.
    Date localAt(int days, int hour, int minute = 0) const;
    // A fixed local date and time.
    static Date local(int year, unsigned month, unsigned day, int hour, int minute = 0);
    // A moment of today that has already passed: halfway between local midnight and now.
    Date earlierToday() const;
    // Today's local calendar date.
    std::chrono::year_month_day today() const;

    // Inserts one visit; `at` written as the archive writes it. Returns its visit id.
    std::int64_t visit(const std::string& url,
                       Date at,
                       const std::string& browser = "chrome",
                       const std::string& profile = "Default",
                       std::int64_t visitCount = 1,
                       std::int64_t typedCount = 0,
                       const std::string& title = "");
    // A visit whose stored time is the given text as is.
    void visitRaw(const std::string& url,
                  const std::string& time,
                  const std::string& browser = "chrome",
                  const std::string& profile = "Default");
    void focus(
        const std::string& app, const std::string& url, Date start, double activeSeconds, std::int64_t ticks);
    void focusRaw(const std::string& app,
                  const std::string& url,
                  const std::string& start,
                  const std::string& end,
                  double activeSeconds,
                  std::int64_t ticks);
    void search(const std::string& term,
                const std::string& browser = "chrome",
                const std::string& profile = "Default",
                const std::string& url = "");
    void domainTag(const std::string& host, const std::string& category, const std::string& source);
    void pageTag(const std::string& url, const std::string& category, const std::string& source);

    // Day texts in SQLite's "%Y-%m-%d" form.
    static std::string dayText(Date at);
    static std::string dayText(std::chrono::year_month_day day);

    TempDir dir;
    std::unique_ptr<ArchiveStore> archive;
    ReportEngine engine;
    Date now;

private:
    std::int64_t nextVisitID_ = 1;
};

// The labels of a report list, in order.
std::vector<std::string> labels(const std::vector<ReportEngine::Count>& list);
// The entry with that label, or none.
const ReportEngine::Count* find(const std::vector<ReportEngine::Count>& list, const std::string& label);

} // namespace kestrove::testing
