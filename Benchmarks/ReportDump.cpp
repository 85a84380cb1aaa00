// Writes whole dashboard reports in a canonical text form, one file per archive, time zone, source and
// window, so two builds of the engine can be compared byte for byte (diff -r of two output folders).
//
//   ReportDump <archive folder> <output folder> [time zone ...]
//   ReportDump --archive <archive file> <output folder> [time zone ...]
//
// The archives are generated into the archive folder on first use and reused afterwards; each has a
// fixed "now", and the reports are built as of that moment. Without zones, "Etc/GMT-2" and
// "Europe/Berlin" are used. With --archive, an existing archive (such as the benchmark's) is read
// instead, as of one hour after its latest visit, for all sources and for "chrome/Default", all time
// and the last 30 days. Every field of the report is written in declaration order, reals with
// %.17g, moments as system-clock ticks.
#include "ArchiveGenerator.h"
#include "KestroveCore/ReportEngine.h"
#include "KestroveCore/ReportEngineInternal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using namespace kestrove;
namespace fs = std::filesystem;

namespace {

class Writer {
public:
    explicit Writer(const fs::path& file) : out_(std::fopen(file.c_str(), "w")) {
        if (!out_) {
            std::perror(file.c_str());
            std::exit(1);
        }
    }
    ~Writer() { std::fclose(out_); }

    void text(const char* name, const std::string& value) { std::fprintf(out_, "%s=[%s]\n", name, value.c_str()); }
    void integer(const char* name, std::int64_t value) { std::fprintf(out_, "%s=%lld\n", name, static_cast<long long>(value)); }
    void real(const char* name, double value) { std::fprintf(out_, "%s=%.17g\n", name, value); }
    void date(const char* name, Date value) {
        std::fprintf(out_, "%s=%lld\n", name, static_cast<long long>(value.time_since_epoch().count()));
    }
    void begin(const char* name, std::size_t size) { std::fprintf(out_, "%s: %zu\n", name, size); }

    void counts(const char* name, const std::vector<ReportEngine::Count>& list) {
        begin(name, list.size());
        for (const auto& c : list) {
            std::fprintf(out_, "  [%s] %lld [%s]\n", c.label.c_str(), static_cast<long long>(c.value), c.extra.c_str());
        }
    }
    void points(const char* name, const std::vector<ReportEngine::DayPoint>& list) {
        begin(name, list.size());
        for (const auto& p : list) {
            std::fprintf(out_, "  [%s] [%s] %lld\n", p.date.c_str(), p.browser.c_str(), static_cast<long long>(p.count));
        }
    }
    void integers(const char* name, const std::vector<std::int64_t>& list) {
        begin(name, list.size());
        for (auto v : list) {
            std::fprintf(out_, " %lld", static_cast<long long>(v));
        }
        std::fprintf(out_, "\n");
    }
    void texts(const char* name, const std::vector<std::string>& list) {
        begin(name, list.size());
        for (const auto& t : list) {
            std::fprintf(out_, "  [%s]\n", t.c_str());
        }
    }
    template <typename Group, typename Field>
    void groups(const char* name, const std::vector<Group>& list, std::string Group::*key, Field Group::*values) {
        begin(name, list.size());
        for (const auto& g : list) {
            text("  group", g.*key);
            counts("  ", g.*values);
        }
    }

private:
    std::FILE* out_;
};

void dump(const ReportEngine::Report& r, const fs::path& file) {
    Writer w(file);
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
    w.groups("domainTrends", r.domainTrends, &ReportEngine::DomainMonthly::domain, &ReportEngine::DomainMonthly::monthly);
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
    w.groups("categoryTopDomains", r.categoryTopDomains, &ReportEngine::CategoryDomains::category,
             &ReportEngine::CategoryDomains::domains);
    w.groups("categoryTrends", r.categoryTrends, &ReportEngine::CategoryMonthly::category,
             &ReportEngine::CategoryMonthly::monthly);
    w.counts("topics", r.topics);
    w.groups("topicPages", r.topicPages, &ReportEngine::TopicPages::topic, &ReportEngine::TopicPages::pages);
    w.groups("topicTrends", r.topicTrends, &ReportEngine::TopicMonthly::topic, &ReportEngine::TopicMonthly::monthly);
    w.texts("userDomainTags", {r.userDomainTags.begin(), r.userDomainTags.end()});
    w.texts("userRollupTags", {r.userRollupTags.begin(), r.userRollupTags.end()});
}

struct ArchiveCase {
    const char* name;
    std::uint64_t seed;
    std::size_t visits;
    std::size_t hosts;
    int days;
    const char* now;
    bool awkward; // adds rows that make ties and odd values
};

// Rows the generator never makes: visits at exactly the same moment in several sources and hosts (ties
// in every per-day and per-time ordering), unreadable or missing times, URLs that are not http, and a
// host that differs only in case.
void addAwkwardRows(ArchiveStore& archive) {
    SQLiteStore& db = *archive.db;
    db.writeTransaction([&] {
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count, transition, duration_s, from_visit) "
                   "SELECT 'chrome', 'Mirror', visit_id, replace(url, '://www.', '://mirror.'), title, visit_time_utc, "
                   "visit_count, typed_count, transition, duration_s, from_visit FROM visits "
                   "WHERE browser = 'chrome' AND profile = 'Default' AND visit_id % 3 = 0");
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count, transition, duration_s, from_visit) "
                   "SELECT 'firefox', 'Twin', visit_id, url, title, visit_time_utc, visit_count, typed_count, "
                   "transition, duration_s, from_visit FROM visits "
                   "WHERE browser = 'chrome' AND profile = 'Profile 1' AND visit_id % 2 = 0");
        const char* odd[][3] = {
            {"1", "https://www.odd.example/a", "not a time"},
            {"2", "https://www.odd.example/b", ""},
            {"3", "about:blank", "2020-01-01T00:00:00Z"},
            {"4", "HTTPS://UPPER.EXAMPLE/x", "2020-01-01T00:00:00Z"},
            {"5", "file:///home/user/a-rather-long-file-name-that-goes-past-forty-characters.txt", "2020-01-01T23:59:59.999Z"},
            {"6", "https://no-slash.example", "2020-02-29T12:00:00Z"},
        };
        for (const auto& row : odd) {
            db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                       "typed_count) VALUES ('safari', 'default', ?, ?, 'odd', ?, 1, 0)",
                       {std::string("-") + row[0], std::string(row[1]), std::string(row[2])});
        }
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count) VALUES ('safari', 'default', -7, 'https://www.null.example/', 'null time', NULL, 1, 0)");
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count) VALUES ('safari', 'default', -8, NULL, 'null url', '2021-06-01T10:00:00Z', 1, 0)");
    });
}

std::string fileSafe(std::string text) {
    for (char& ch : text) {
        if (ch == '/') {
            ch = '_';
        }
    }
    return text;
}

double buildAndDump(const ReportEngine& engine,
                    const std::optional<std::string>& source,
                    std::int64_t since,
                    Date now,
                    const fs::path& file) {
    auto started = std::chrono::steady_clock::now();
    auto report = report::buildAt(engine, source, since, now);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    dump(report, file);
    std::printf("%-48s %7.2f s  %lld visits\n", file.filename().c_str(), seconds,
                static_cast<long long>(report.totalVisits));
    std::fflush(stdout);
    return seconds;
}

void useZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

int dumpOneArchive(const fs::path& file, const fs::path& output, const std::vector<std::string>& zones) {
    if (!fs::exists(file)) {
        std::fprintf(stderr, "no archive at %s\n", file.c_str());
        return 1;
    }
    ArchiveStore archive(file);
    ReportEngine engine(archive);
    auto latest = archive.db->query("SELECT MAX(visit_time_utc) t FROM visits");
    auto parsed = latest.empty() ? std::nullopt : ISO8601::parse(latest[0].text("t", ""));
    Date now = parsed ? *parsed + std::chrono::hours(1) : Date{};
    const std::optional<std::string> sources[] = {std::nullopt, std::string("chrome/Default")};
    double total = 0;
    for (const auto& zone : zones) {
        useZone(zone);
        for (const auto& source : sources) {
            for (std::int64_t since : {0, 30}) {
                std::string name = file.stem().string() + "-" + fileSafe(zone) + "-" +
                                   fileSafe(source.value_or("all")) + "-" + std::to_string(since) + ".txt";
                total += buildAndDump(engine, source, since, now, output / name);
            }
        }
    }
    std::printf("all builds: %.1f s\n", total);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool single = argc > 1 && std::string_view(argv[1]) == "--archive";
    int first = single ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr,
                     "usage: %s <archive folder> <output folder> [time zone ...]\n"
                     "       %s --archive <archive file> <output folder> [time zone ...]\n",
                     argv[0], argv[0]);
        return 2;
    }
    fs::path archives = argv[first];
    fs::path output = argv[first + 1];
    std::vector<std::string> zones;
    for (int i = first + 2; i < argc; ++i) {
        zones.emplace_back(argv[i]);
    }
    if (zones.empty()) {
        zones = {"Etc/GMT-2", "Europe/Berlin"};
    }
    fs::create_directories(output);
    if (single) {
        return dumpOneArchive(archives, output, zones);
    }
    fs::create_directories(archives);

    const ArchiveCase cases[] = {
        {"small", 1, 3'000, 300, 60, "2025-03-31T00:30:00.000Z", true},
        {"medium", 7, 20'000, 2'000, 400, "2024-11-01T05:00:00.000Z", true},
        {"large", 42, 100'000, 20'000, 730, "2025-03-31T00:30:00.000Z", false},
    };
    const std::optional<std::string> sources[] = {std::nullopt, std::string("chrome/Default"), std::string("opera/Nobody")};
    const std::int64_t windows[] = {0, 1, 7, 30, 365};

    double total = 0;
    for (const auto& c : cases) {
        auto parsed = ISO8601::parse(c.now);
        if (!parsed) {
            std::fprintf(stderr, "bad moment %s\n", c.now);
            return 1;
        }
        Date now = *parsed;
        fs::path file = archives / (std::string(c.name) + ".db");
        if (!fs::exists(file)) {
            fs::path partial = archives / (std::string(c.name) + ".db.partial");
            fs::remove(partial);
            {
                ArchiveStore archive(partial);
                bench::GeneratorOptions options;
                options.seed = c.seed;
                options.visits = c.visits;
                options.hosts = c.hosts;
                options.focusSegments = c.visits / 5;
                options.searches = c.visits / 10;
                options.days = c.days;
                bench::generateArchive(archive, options, now);
                if (c.awkward) {
                    addAwkwardRows(archive);
                }
            }
            fs::rename(partial, file);
        }
        ArchiveStore archive(file);
        ReportEngine engine(archive);
        for (const auto& zone : zones) {
            useZone(zone);
            for (const auto& source : sources) {
                for (auto since : windows) {
                    std::string name = std::string(c.name) + "-" + fileSafe(zone) + "-" +
                                       fileSafe(source.value_or("all")) + "-" + std::to_string(since) + ".txt";
                    total += buildAndDump(engine, source, since, now, output / name);
                }
            }
        }
    }
    std::printf("all builds: %.1f s\n", total);
    return 0;
}
