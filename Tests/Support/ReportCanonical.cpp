// Every field of a dashboard report in a canonical text form, in declaration order, reals with %.17g,
// moments as system-clock ticks: two reports are equal field by field exactly when their texts are.
#include "ReportCanonical.h"

#include <cstdarg>
#include <cstdio>

namespace kestrove::testing {

namespace {

class Writer {
public:
    std::string out;

    void text(const char* name, const std::string& value) { print("%s=[%s]\n", name, value.c_str()); }
    void integer(const char* name, std::int64_t value) {
        print("%s=%lld\n", name, static_cast<long long>(value));
    }
    void real(const char* name, double value) { print("%s=%.17g\n", name, value); }
    void date(const char* name, Date value) {
        print("%s=%lld\n", name, static_cast<long long>(value.time_since_epoch().count()));
    }
    void begin(const char* name, std::size_t size) { print("%s: %zu\n", name, size); }

    void counts(const char* name, const std::vector<ReportEngine::Count>& list) {
        begin(name, list.size());
        for (const auto& c : list) {
            print("  [%s] %lld [%s]\n", c.label.c_str(), static_cast<long long>(c.value), c.extra.c_str());
        }
    }
    void points(const char* name, const std::vector<ReportEngine::DayPoint>& list) {
        begin(name, list.size());
        for (const auto& p : list) {
            print("  [%s] [%s] %lld\n", p.date.c_str(), p.browser.c_str(), static_cast<long long>(p.count));
        }
    }
    void integers(const char* name, const std::vector<std::int64_t>& list) {
        begin(name, list.size());
        for (auto v : list) {
            print(" %lld", static_cast<long long>(v));
        }
        print("\n");
    }
    void texts(const char* name, const std::vector<std::string>& list) {
        begin(name, list.size());
        for (const auto& t : list) {
            print("  [%s]\n", t.c_str());
        }
    }
    template <typename Group, typename Field>
    void
    groups(const char* name, const std::vector<Group>& list, std::string Group::*key, Field Group::*values) {
        begin(name, list.size());
        for (const auto& g : list) {
            text("  group", g.*key);
            counts("  ", g.*values);
        }
    }

private:
    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        char small[512];
        va_list again;
        va_copy(again, args);
        const int size = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (size >= 0 && static_cast<std::size_t>(size) < sizeof small) {
            out.append(small, static_cast<std::size_t>(size));
        } else if (size > 0) {
            std::string big(static_cast<std::size_t>(size) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, again);
            out.append(big.data(), static_cast<std::size_t>(size));
        }
        va_end(again);
    }
};

} // namespace

std::string canonicalReport(const ReportEngine::Report& r) {
    Writer w;
    w.integer("totalVisits", r.totalVisits);
    w.integer("uniqueURLs", r.uniqueURLs);
    w.integer("uniqueDomains", r.uniqueDomains);
    w.begin("sources", r.sources.size());
    for (const auto& s : r.sources) {
        w.text("  name", s.name);
        w.integer("  visits", s.visits);
        w.text("  first", s.first);
        w.text("  last", s.last);
    }
    w.texts("monthlyShare", r.monthlyShare);
    w.counts("topDomains", r.topDomains);
    w.counts("topSites", r.topSites);
    w.counts("topPerBrowser", r.topPerBrowser);
    w.counts("personalities", r.personalities);
    w.counts("hourly", r.hourly);
    w.counts("weekday", r.weekday);
    w.counts("daily", r.daily);
    w.counts("habit", r.habit);
    w.counts("revisited", r.revisited);
    w.counts("typedShare", r.typedShare);
    w.counts("sessionSummary", r.sessionSummary);
    w.begin("rabbitHoles", r.rabbitHoles.size());
    for (const auto& s : r.rabbitHoles) {
        w.text("  source", s.source);
        w.integer("  visits", s.visits);
        w.integer("  domains", s.domains);
        w.real("  spanSeconds", s.spanSeconds);
        w.date("  start", s.start);
    }
    w.counts("attentionApps", r.attentionApps);
    w.counts("attentionSites", r.attentionSites);
    w.counts("searches", r.searches);
    w.points("dailySeries", r.dailySeries);
    w.integers("heatmap", r.heatmap);
    w.begin("focusDaily", r.focusDaily.size());
    for (const auto& d : r.focusDaily) {
        w.text("  date", d.date);
        w.real("  activeSeconds", d.activeSeconds);
        w.integer("  ticks", d.ticks);
    }
    w.counts("newDomainsPerWeek", r.newDomainsPerWeek);
    w.counts("cumulativeDomains", r.cumulativeDomains);
    w.groups("domainTrends",
             r.domainTrends,
             &ReportEngine::DomainMonthly::domain,
             &ReportEngine::DomainMonthly::monthly);
    w.begin("profileHours", r.profileHours.size());
    for (const auto& s : r.profileHours) {
        w.text("  source", s.source);
        w.integers("  hours", s.hours);
    }
    w.counts("busiestDays", r.busiestDays);
    w.begin("dowBySource", r.dowBySource.size());
    for (const auto& s : r.dowBySource) {
        w.text("  source", s.source);
        w.integers("  days", s.days);
    }
    w.real("top10Share", r.top10Share);
    w.real("top100Share", r.top100Share);
    w.integer("medianVisitsPerDay", r.medianVisitsPerDay);
    w.integer("longestStreak", r.longestStreak);
    w.integer("longestGapDays", r.longestGapDays);
    w.begin("sharedDomains", r.sharedDomains.size());
    for (const auto& s : r.sharedDomains) {
        w.text("  domain", s.domain);
        w.text("  sources", s.sources);
        w.integer("  visits", s.visits);
    }
    w.integer("oneHitDomains", r.oneHitDomains);
    w.points("weeklySeries", r.weeklySeries);
    w.points("monthlySeries", r.monthlySeries);
    w.counts("noveltyWeekly", r.noveltyWeekly);
    w.begin("changedLately", r.changedLately.size());
    for (const auto& c : r.changedLately) {
        w.text("  host", c.host);
        w.integer("  cur", c.cur);
        w.integer("  prev", c.prev);
        w.real("  pct", c.pct);
    }
    w.text("curPeriodLabel", r.curPeriodLabel);
    w.text("prevPeriodLabel", r.prevPeriodLabel);
    w.counts("moversUp", r.moversUp);
    w.counts("moversDown", r.moversDown);
    w.counts("deepRead", r.deepRead);
    w.counts("dayStarts", r.dayStarts);
    w.counts("dayEnds", r.dayEnds);
    w.text("medianDayStart", r.medianDayStart);
    w.text("medianDayEnd", r.medianDayEnd);
    w.counts("habitual", r.habitual);
    w.counts("returnGaps", r.returnGaps);
    w.counts("nightShare", r.nightShare);
    w.real("switchesPerFocusHour", r.switchesPerFocusHour);
    w.real("medianSpanSeconds", r.medianSpanSeconds);
    w.counts("categories", r.categories);
    w.groups("categoryTopDomains",
             r.categoryTopDomains,
             &ReportEngine::CategoryDomains::category,
             &ReportEngine::CategoryDomains::domains);
    w.groups("categoryTrends",
             r.categoryTrends,
             &ReportEngine::CategoryMonthly::category,
             &ReportEngine::CategoryMonthly::monthly);
    w.counts("topics", r.topics);
    w.groups("topicPages", r.topicPages, &ReportEngine::TopicPages::topic, &ReportEngine::TopicPages::pages);
    w.groups("topicTrends",
             r.topicTrends,
             &ReportEngine::TopicMonthly::topic,
             &ReportEngine::TopicMonthly::monthly);
    w.texts("userDomainTags", {r.userDomainTags.begin(), r.userDomainTags.end()});
    w.texts("userRollupTags", {r.userRollupTags.begin(), r.userRollupTags.end()});
    return std::move(w.out);
}

} // namespace kestrove::testing
