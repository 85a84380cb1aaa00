// Every field of a dashboard report in a canonical text form, in declaration order, reals with %.17g,
// moments as system-clock ticks: two reports are equal field by field exactly when their texts are.
// Each record is taken apart by structured binding, which names every field or does not build.
#include "ReportCanonical.h"

#include <cstdarg>
#include <cstdio>

namespace kestrove::testing {

namespace {

// Gathers the report's text in `out`, one named entry after another. The methods for single values
// and lists all end in `print`, the one place that appends, and the list methods first write the
// list's size through `begin`. Names are labels for whoever reads a failed comparison: a record's
// own fields are passed with two leading spaces, so that they stand apart from the report's
// top-level fields.
class Writer {
public:
    std::string out;

    // The brackets show where the value starts and ends, so an empty text reads `name=[]` and a
    // trailing space can be seen.
    void text(const char* name, const std::string& value) { print("%s=[%s]\n", name, value.c_str()); }
    void integer(const char* name, std::int64_t value) {
        // `%lld` takes a long long, while std::int64_t is plain long on some platforms. The cast
        // makes the argument fit the format on all of them, and `print` has its formats checked by
        // the compiler.
        print("%s=%lld\n", name, static_cast<long long>(value));
    }
    // Seventeen significant digits are enough to tell any two different finite doubles apart, so a
    // difference in the last bit still changes the text. 0.1 is written as 0.10000000000000001.
    void real(const char* name, double value) { print("%s=%.17g\n", name, value); }
    void date(const char* name, Date value) {
        // The raw tick count is written, with no calendar or time zone in between, so moments that
        // fall within the same second still differ in the text.
        print("%s=%lld\n", name, static_cast<long long>(value.time_since_epoch().count()));
    }
    // Writing the size keeps an empty list visible as `name: 0` and shows where a list ends and
    // the next field begins.
    void begin(const char* name, std::size_t size) { print("%s: %zu\n", name, size); }

    void counts(const char* name, const std::vector<ReportEngine::Count>& list) {
        begin(name, list.size());
        for (const auto& [label, value, extra] : list) {
            print("  [%s] %lld [%s]\n", label.c_str(), static_cast<long long>(value), extra.c_str());
        }
    }
    void points(const char* name, const std::vector<ReportEngine::DayPoint>& list) {
        begin(name, list.size());
        for (const auto& [date, browser, count] : list) {
            print("  [%s] [%s] %lld\n", date.c_str(), browser.c_str(), static_cast<long long>(count));
        }
    }
    // The numbers share one line below the header: a list of 3 and 0 under the name `heatmap`
    // gives `heatmap: 2`, then ` 3 0`. An empty list leaves that second line blank, because the
    // closing newline is written either way.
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
    // A list of named count lists (a domain's months, a category's domains, …).
    template <typename Group> void groups(const char* name, const std::vector<Group>& list) {
        // `Group` may be any type that comes apart into exactly a text key and a vector of counts,
        // which lets differently declared group types share this method. A group with the key
        // `news` and two counts is written as `  group=[news]`, then `  : 2` as the nested list's
        // header, then its two entries.
        begin(name, list.size());
        for (const auto& [key, values] : list) {
            text("  group", key);
            counts("  ", values);
        }
    }

private:
    // The attribute counts the implicit `this` as argument 1, so the format is argument 2 and its
    // values start at 3.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        char small[512];
        va_list again;
        // The first vsnprintf uses up `args`, so a second pass over the same values needs a copy
        // taken beforehand. Both lists must be ended, on whichever path the text is written.
        va_copy(again, args);
        const int size = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        // vsnprintf returns the length of the full text without its closing zero, even where it
        // had to cut the text short. A length of 511 therefore still fits into the 512 bytes,
        // while 512 does not and takes the second pass.
        if (size >= 0 && static_cast<std::size_t>(size) < sizeof small) {
            out.append(small, static_cast<std::size_t>(size));
        } else if (size > 0) {
            // One byte more than the text for the closing zero that vsnprintf writes; the append
            // below leaves that byte out again.
            std::string big(static_cast<std::size_t>(size) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, again);
            out.append(big.data(), static_cast<std::size_t>(size));
        }
        va_end(again);
    }
};

} // namespace

// The fields are bound by position, not by name, so the list must follow the declaration order of
// the report for the names in the text to be right. A new field needs two additions: its name in
// the list, and a call that writes it further down, since the compiler accepts a bound name that
// nothing reads.
std::string canonicalReport(const ReportEngine::Report& r) {
    // Every field by name, in declaration order: a field added to the report, and not written here,
    // stops this from building.
    const auto& [totalVisits,
                 uniqueURLs,
                 uniqueDomains,
                 sources,
                 monthlyShare,
                 topDomains,
                 topSites,
                 topPerBrowser,
                 personalities,
                 hourly,
                 weekday,
                 daily,
                 habit,
                 revisited,
                 typedShare,
                 sessionSummary,
                 rabbitHoles,
                 attentionApps,
                 attentionSites,
                 searches,
                 dailySeries,
                 heatmap,
                 focusDaily,
                 newDomainsPerWeek,
                 cumulativeDomains,
                 domainTrends,
                 profileHours,
                 busiestDays,
                 dowBySource,
                 top10Share,
                 top100Share,
                 medianVisitsPerDay,
                 longestStreak,
                 longestGapDays,
                 sharedDomains,
                 oneHitDomains,
                 weeklySeries,
                 monthlySeries,
                 noveltyWeekly,
                 changedLately,
                 curPeriodLabel,
                 prevPeriodLabel,
                 moversUp,
                 moversDown,
                 deepRead,
                 dayStarts,
                 dayEnds,
                 medianDayStart,
                 medianDayEnd,
                 habitual,
                 returnGaps,
                 nightShare,
                 switchesPerFocusHour,
                 medianSpanSeconds,
                 categories,
                 categoryTopDomains,
                 categoryTrends,
                 topics,
                 topicPages,
                 topicTrends,
                 userDomainTags,
                 userRollupTags] = r;
    Writer w;
    w.integer("totalVisits", totalVisits);
    w.integer("uniqueURLs", uniqueURLs);
    w.integer("uniqueDomains", uniqueDomains);
    w.begin("sources", sources.size());
    // Lists of records have no method of their own in the writer. Their fields are bound and
    // written here, again by position.
    for (const auto& [name, visits, first, last] : sources) {
        w.text("  name", name);
        w.integer("  visits", visits);
        w.text("  first", first);
        w.text("  last", last);
    }
    w.texts("monthlyShare", monthlyShare);
    w.counts("topDomains", topDomains);
    w.counts("topSites", topSites);
    w.counts("topPerBrowser", topPerBrowser);
    w.counts("personalities", personalities);
    w.counts("hourly", hourly);
    w.counts("weekday", weekday);
    w.counts("daily", daily);
    w.counts("habit", habit);
    w.counts("revisited", revisited);
    w.counts("typedShare", typedShare);
    w.counts("sessionSummary", sessionSummary);
    w.begin("rabbitHoles", rabbitHoles.size());
    for (const auto& [source, visits, domains, spanSeconds, start] : rabbitHoles) {
        w.text("  source", source);
        w.integer("  visits", visits);
        w.integer("  domains", domains);
        w.real("  spanSeconds", spanSeconds);
        // The one moment in the report that is written as clock ticks; the other dates and times
        // in it are texts already.
        w.date("  start", start);
    }
    w.counts("attentionApps", attentionApps);
    w.counts("attentionSites", attentionSites);
    w.counts("searches", searches);
    w.points("dailySeries", dailySeries);
    w.integers("heatmap", heatmap);
    w.begin("focusDaily", focusDaily.size());
    for (const auto& [date, activeSeconds, ticks] : focusDaily) {
        w.text("  date", date);
        w.real("  activeSeconds", activeSeconds);
        w.integer("  ticks", ticks);
    }
    w.counts("newDomainsPerWeek", newDomainsPerWeek);
    w.counts("cumulativeDomains", cumulativeDomains);
    w.groups("domainTrends", domainTrends);
    w.begin("profileHours", profileHours.size());
    for (const auto& [source, hours] : profileHours) {
        w.text("  source", source);
        // Writes a nested header with its own size, then the hours on one line, so two sources
        // with lists of different length cannot look alike.
        w.integers("  hours", hours);
    }
    w.counts("busiestDays", busiestDays);
    w.begin("dowBySource", dowBySource.size());
    for (const auto& [source, days] : dowBySource) {
        w.text("  source", source);
        w.integers("  days", days);
    }
    w.real("top10Share", top10Share);
    w.real("top100Share", top100Share);
    w.integer("medianVisitsPerDay", medianVisitsPerDay);
    w.integer("longestStreak", longestStreak);
    w.integer("longestGapDays", longestGapDays);
    w.begin("sharedDomains", sharedDomains.size());
    for (const auto& [domain, sourceNames, visits] : sharedDomains) {
        w.text("  domain", domain);
        w.text("  sources", sourceNames);
        w.integer("  visits", visits);
    }
    w.integer("oneHitDomains", oneHitDomains);
    w.points("weeklySeries", weeklySeries);
    w.points("monthlySeries", monthlySeries);
    w.counts("noveltyWeekly", noveltyWeekly);
    w.begin("changedLately", changedLately.size());
    for (const auto& [host, cur, prev, pct] : changedLately) {
        w.text("  host", host);
        w.integer("  cur", cur);
        w.integer("  prev", prev);
        w.real("  pct", pct);
    }
    w.text("curPeriodLabel", curPeriodLabel);
    w.text("prevPeriodLabel", prevPeriodLabel);
    w.counts("moversUp", moversUp);
    w.counts("moversDown", moversDown);
    w.counts("deepRead", deepRead);
    w.counts("dayStarts", dayStarts);
    w.counts("dayEnds", dayEnds);
    w.text("medianDayStart", medianDayStart);
    w.text("medianDayEnd", medianDayEnd);
    w.counts("habitual", habitual);
    w.counts("returnGaps", returnGaps);
    w.counts("nightShare", nightShare);
    w.real("switchesPerFocusHour", switchesPerFocusHour);
    w.real("medianSpanSeconds", medianSpanSeconds);
    w.counts("categories", categories);
    w.groups("categoryTopDomains", categoryTopDomains);
    w.groups("categoryTrends", categoryTrends);
    w.counts("topics", topics);
    w.groups("topicPages", topicPages);
    w.groups("topicTrends", topicTrends);
    // `texts` takes a vector, so the tags are copied into a temporary one, in the order in which
    // their own container yields them.
    w.texts("userDomainTags", {userDomainTags.begin(), userDomainTags.end()});
    w.texts("userRollupTags", {userRollupTags.begin(), userRollupTags.end()});
    // A member of a local object is not moved on return by itself; without std::move the whole
    // text would be copied.
    return std::move(w.out);
}

} // namespace kestrove::testing
