#pragma once

#include "KestroveCore/ISO8601.h"
#include "KestroveCore/SQLiteStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

class ArchiveStore;
namespace report {
class KeptWindow;
}

// Seconds as text: "%.1fh" from one hour up, otherwise "%.0fm".
std::string fmtDur(double seconds);

// Read-only analytics over the archive: the dashboard report, the attention lists, one day's focus
// segments, the spot check of one host and the history search. Copies share the one connection.
class ReportEngine {
public:
    // A labelled number: a host, application, day, month, source, term, category or page.
    struct Count {
        std::string label;
        std::int64_t value = 0;
        std::string extra;

        bool operator==(const Count&) const = default;
    };

    struct SourceSummary {
        std::string name; // browser/profile
        std::int64_t visits = 0;
        std::string first; // local day of the first visit
        std::string last;

        bool operator==(const SourceSummary&) const = default;
    };

    // A run of one source's visits with no pause longer than 30 minutes.
    struct Session {
        std::string source;
        std::int64_t visits = 0;
        std::int64_t domains = 0;
        double spanSeconds = 0;
        Date start;

        bool operator==(const Session&) const = default;
    };

    struct DayPoint {
        std::string date; // local day, week's Monday or month, by series
        std::string browser;
        std::int64_t count = 0;

        bool operator==(const DayPoint&) const = default;
    };

    struct FocusDay {
        std::string date;
        double activeSeconds = 0;
        std::int64_t ticks = 0;

        bool operator==(const FocusDay&) const = default;
    };

    struct FocusSegRow {
        std::int64_t id = 0;
        std::optional<Date> start;
        std::optional<Date> end;
        std::string app;
        std::string url;
        double activeSeconds = 0;
        std::int64_t ticks = 0;
    };

    struct SiteCheck {
        std::string host;
        std::int64_t thisMonth = 0;
        std::int64_t lastMonthSameDays = 0;
        double deltaPct = 0;
        std::vector<Count> daily;
        double focusThisWeek = 0;
        double focusPrevWeek = 0;
    };

    struct DomainMonthly {
        std::string domain;
        std::vector<Count> monthly;

        bool operator==(const DomainMonthly&) const = default;
    };
    struct SourceHours {
        std::string source;
        std::vector<std::int64_t> hours; // 24 entries, index = local hour

        bool operator==(const SourceHours&) const = default;
    };
    struct SourceWeekdays {
        std::string source;
        std::vector<std::int64_t> days; // 7 entries, index 0 = Sunday

        bool operator==(const SourceWeekdays&) const = default;
    };
    struct SharedDomain {
        std::string domain;
        std::string sources;
        std::int64_t visits = 0;

        bool operator==(const SharedDomain&) const = default;
    };
    struct ChangedHost {
        std::string host;
        std::int64_t cur = 0;
        std::int64_t prev = 0;
        double pct = 0;

        bool operator==(const ChangedHost&) const = default;
    };
    struct CategoryDomains {
        std::string category;
        std::vector<Count> domains;

        bool operator==(const CategoryDomains&) const = default;
    };
    struct CategoryMonthly {
        std::string category;
        std::vector<Count> monthly;

        bool operator==(const CategoryMonthly&) const = default;
    };
    struct TopicPages {
        std::string topic;
        std::vector<Count> pages;

        bool operator==(const TopicPages&) const = default;
    };
    struct TopicMonthly {
        std::string topic;
        std::vector<Count> monthly;

        bool operator==(const TopicMonthly&) const = default;
    };

    // The dashboard report. A fresh value is the empty report.
    struct Report {
        std::int64_t totalVisits = 0;
        std::int64_t uniqueURLs = 0;
        std::int64_t uniqueDomains = 0;
        std::vector<SourceSummary> sources;
        std::vector<std::string> monthlyShare;
        std::vector<Count> topDomains;
        std::vector<Count> topSites;
        std::vector<Count> topPerBrowser;
        std::vector<Count> personalities;
        std::vector<Count> hourly;
        std::vector<Count> weekday;
        std::vector<Count> daily;
        std::vector<Count> habit;
        std::vector<Count> revisited;
        std::vector<Count> typedShare;
        std::vector<Count> sessionSummary;
        std::vector<Session> rabbitHoles;
        std::vector<Count> attentionApps;
        std::vector<Count> attentionSites;
        std::vector<Count> searches;
        std::vector<DayPoint> dailySeries;
        std::vector<std::int64_t> heatmap = std::vector<std::int64_t>(168, 0);
        std::vector<FocusDay> focusDaily;
        std::vector<Count> newDomainsPerWeek; // buckets are months
        std::vector<Count> cumulativeDomains;
        std::vector<DomainMonthly> domainTrends;
        std::vector<SourceHours> profileHours;
        std::vector<Count> busiestDays;
        std::vector<SourceWeekdays> dowBySource;
        double top10Share = 0;
        double top100Share = 0;
        std::int64_t medianVisitsPerDay = 0;
        std::int64_t longestStreak = 0;
        std::int64_t longestGapDays = 0;
        std::vector<SharedDomain> sharedDomains;
        std::int64_t oneHitDomains = 0;
        std::vector<DayPoint> weeklySeries;
        std::vector<DayPoint> monthlySeries;
        std::vector<Count> noveltyWeekly;
        std::vector<ChangedHost> changedLately;
        std::string curPeriodLabel;
        std::string prevPeriodLabel;
        std::vector<Count> moversUp;
        std::vector<Count> moversDown;
        std::vector<Count> deepRead;
        std::vector<Count> dayStarts;
        std::vector<Count> dayEnds;
        std::string medianDayStart;
        std::string medianDayEnd;
        std::vector<Count> habitual;
        std::vector<Count> returnGaps;
        std::vector<Count> nightShare;
        double switchesPerFocusHour = 0;
        double medianSpanSeconds = 0;
        std::vector<Count> categories;
        std::vector<CategoryDomains> categoryTopDomains;
        std::vector<CategoryMonthly> categoryTrends;
        std::vector<Count> topics;
        std::vector<TopicPages> topicPages;
        std::vector<TopicMonthly> topicTrends;
        std::set<std::string> userDomainTags;
        std::set<std::string> userRollupTags;
    };

    // The tag state a history search keeps.
    enum class HistoryTagFilter { all, tagged, untagged, manual };

    struct HistoryQuery {
        std::string term;
        std::string browser;    // or "all"
        std::string source;     // browser/profile, or "all"
        std::int64_t sinceDays; // 0 or less: no age limit
        std::string category;   // or "all"
        HistoryTagFilter tag;

        bool operator==(const HistoryQuery&) const = default;
    };

    struct HistoryResult {
        std::string browser;
        std::string profile;
        std::int64_t visitID = 0;
        std::string url;
        std::string title;
        std::optional<Date> visitedAt;
        std::string host;
        std::optional<std::string> category;
        std::optional<std::string> tagSource;
        std::optional<std::string> tagScope;
        std::optional<std::string> pageCategory;
        std::optional<std::string> pageTagSource;
        std::optional<std::string> domainCategory;
        std::optional<std::string> domainTagSource;

        bool operator==(const HistoryResult&) const = default;
    };

    // Told the label and running time of every statement when set; unset, nothing is measured.
    using StatementTimer = std::function<void(std::string_view label, double seconds)>;

    // Marks that change with every row of the visits (in a column the report reads), the searches, the
    // tags and the focus segments written on the archive's connection or any other, and with its schema:
    // equal marks, the same rows for the report.
    struct ArchiveMarks {
        std::uint64_t watch = 0; // counts the times the watch over the connection was found gone
        std::int64_t schema = 0;
        std::int64_t dataVersion = 0;
        std::uint64_t visitsAdded = 0;
        std::uint64_t visitsChanged = 0;
        std::uint64_t searchesChanged = 0;
        std::uint64_t tagsChanged = 0;
        std::uint64_t focusChanged = 0;

        bool operator==(const ArchiveMarks&) const = default;
    };

    explicit ReportEngine(const ArchiveStore& store);
    explicit ReportEngine(std::shared_ptr<SQLiteStore> db);

    // The whole dashboard report for one source ("browser/profile"; absent or empty for all) over the
    // last `sinceDays` days (0 or less: all time). All or nothing: any failure throws DBError.
    Report build(const std::optional<std::string>& source, std::int64_t sinceDays) const;

    std::vector<Count> attentionApps(std::int64_t sinceDays) const;
    std::vector<Count> attentionSites(std::int64_t sinceDays) const;
    std::vector<Count> attentionAppsDetailed(std::int64_t sinceDays) const;
    std::vector<Count> attentionSitesDetailed(std::int64_t sinceDays) const;
    std::vector<std::int64_t> attentionHourly(std::int64_t sinceDays) const;
    std::vector<std::string> focusDays(std::int64_t sinceDays) const;
    std::vector<FocusSegRow> focusSegments(const std::string& day) const;

    // The six attention lists above of one window, as they give them.
    struct Attention {
        std::vector<Count> apps;
        std::vector<Count> sites;
        std::vector<Count> appsDetailed;
        std::vector<Count> sitesDetailed;
        std::vector<std::int64_t> hourly = std::vector<std::int64_t>(24, 0);
        std::vector<std::string> days;

        bool operator==(const Attention&) const = default;
    };
    // All six at once, summed from the focus segments kept by the call before and the rows written
    // since: the watcher adds a segment at each switch of window, and reading them all again each time
    // would cost far more than the switch.
    Attention attention(std::int64_t sinceDays) const;

    SiteCheck siteCheck(const std::string& host) const;

    ArchiveMarks archiveMarks() const;

    std::vector<HistoryResult> searchHistory(const HistoryQuery& query, std::int64_t limit) const;
    std::vector<std::string> browsers() const;
    std::vector<std::string> historySources() const;
    std::vector<std::string> historyCategories() const;

    std::shared_ptr<SQLiteStore> db;
    StatementTimer statementTimer;
    // The last whole-archive report's window, shared by copies: the next such report reads only the
    // visits added since, when nothing else it was read from changed.
    std::shared_ptr<report::KeptWindow> kept;
};

namespace history_tag_filter {
inline constexpr std::array<ReportEngine::HistoryTagFilter, 4> allCases{
    ReportEngine::HistoryTagFilter::all,
    ReportEngine::HistoryTagFilter::tagged,
    ReportEngine::HistoryTagFilter::untagged,
    ReportEngine::HistoryTagFilter::manual};

std::string rawValue(ReportEngine::HistoryTagFilter filter);
// Exactly "all", "tagged", "untagged" or "manual"; anything else gives none.
std::optional<ReportEngine::HistoryTagFilter> fromRaw(std::string_view raw);
} // namespace history_tag_filter

} // namespace kestrove
