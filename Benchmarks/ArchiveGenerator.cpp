/*
 * Builds a synthetic browsing history from a seed and stores it in an archive together with focus
 * segments and category tags. generateHistory draws the visits and then the searches of all
 * sources from one random stream, and generateArchive merges them source by source before it
 * writes the other rows straight to the database from a second stream. Both number hosts the same
 * way and weight them with the same table, so the hosts that lead the visits also lead the focus
 * segments. The order of the draws is part of the result: one draw added or removed changes
 * everything later in that stream.
 */
#include "ArchiveGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kestrove::bench {

namespace {

// splitmix64: tiny, fast and the same on every standard library, unlike std's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves by an odd constant, so it passes through all 2^64 values before
        // repeating, and any seed will do, 0 included. The unsigned arithmetic is meant to wrap.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into the range
    // from 0 up to but not including 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Gives 0 to n - 1: a unit of 0.75 with n = 8 gives 6. With n = 0 it gives 0, which is no
    // valid index, so callers must not index an empty list with it.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(unit() * static_cast<double>(n)); }

private:
    std::uint64_t state_;
};

// The lengths of this list and the next enter the modulo in hostName, so adding an entry renames
// many hosts.
const std::array<const char*, 8> tlds{"com", "org", "net", "io", "de", "co.uk", "dev", "app"};
const std::array<const char*, 6> subdomains{"www", "m", "docs", "mail", "news", "api"};
const std::array<const char*, 24> words{"rust",   "sqlite", "weather", "recipes", "flights",  "news",
                                        "python", "linux",  "music",   "maps",    "football", "hotel",
                                        "camera", "laptop", "garden",  "tax",     "movies",   "jobs",
                                        "trains", "books",  "coffee",  "bikes",   "health",   "history"};
const std::array<const char*, 6> chromeTransitions{
    "link", "typed", "auto_bookmark", "reload", "form_submit", "generated"};
// The browser names here are compared as text when focus segments are written, so a renamed entry
// must be changed there too.
const std::array<const char*, 6> apps{"Google Chrome", "Safari", "Firefox", "Slack", "Terminal", "Mail"};
const std::array<const char*, 8> categories{
    "News", "Work", "Shopping", "Social", "Reference", "Entertainment", "Development", "Travel"};

std::string hostName(std::size_t index) {
    // Several hosts share a site, so whole-site figures differ from per-host ones.
    std::size_t site = index / 3;
    std::string name = std::string(subdomains[index % 3 == 0 ? 0 : (index % subdomains.size())]) + ".site" +
                       std::to_string(site) + "." + tlds[site % tlds.size()];
    return name;
}

// Weights 1/rank^1.07 give the long tail of a real history: a few hosts take most visits.
std::vector<double> zipfCumulative(std::size_t n) {
    std::vector<double> cumulative(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += 1.0 / std::pow(static_cast<double>(i + 1), 1.07);
        cumulative[i] = total;
    }
    // Dividing by the total makes the last entry exactly 1, which pick relies on. Three hosts give
    // about 0.560, 0.827 and 1.
    for (auto& c : cumulative)
        c /= total;
    return cumulative;
}

std::size_t pick(const std::vector<double>& cumulative, Random& random) {
    // The draw is below 1 and the last entry is 1, so the search always finds an index inside a
    // non-empty table. With the three-host table, 0.7 falls to host 1.
    double u = random.unit();
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                    cumulative.begin());
}

// A visit time `days` back at most, favouring waking hours.
Date visitTime(Random& random, Date now, int days) {
    using namespace std::chrono;
    auto day = static_cast<long>(random.below(static_cast<std::size_t>(days)));
    // The square root leans towards later hours: the median of the unshortened draws is about
    // 18.3. One draw in ten has its distance from 7 cut to 0.3, which keeps it below 11.8.
    double hour = 7 + 16 * std::sqrt(random.unit()) * (random.unit() < 0.9 ? 1 : 0.3);
    // The hour lies between 7 and 23, so this part adds about 1 to 17 hours and the visit is
    // always in the past. Day 2 and hour 19 give 48 + 5 = 53 hours before `now`.
    auto offset = hours(24 * day) + milliseconds(static_cast<long long>((24 - hour) * 3'600'000.0));
    return now - offset;
}

} // namespace

std::vector<GeneratedSource> generateHistory(const GeneratorOptions& options, Date now) {
    Random random(options.seed);
    using Engine = HistorySource::Engine;
    // The order matters: the shares below match these entries by position, and the searches go to
    // the first three, which must stay Chromium profiles.
    std::vector<GeneratedSource> sources = {
        {{"chrome", "Default", "/bench/chrome/Default/History", Engine::chromium}, {}, {}},
        {{"chrome", "Profile 1", "/bench/chrome/Profile 1/History", Engine::chromium}, {}, {}},
        {{"chrome", "Profile 2", "/bench/chrome/Profile 2/History", Engine::chromium}, {}, {}},
        {{"firefox",
          "abcd1234.default-release",
          "/bench/firefox/abcd1234.default-release/places.sqlite",
          Engine::firefox},
         {},
         {}},
        {{"firefox", "wxyz9876.work", "/bench/firefox/wxyz9876.work/places.sqlite", Engine::firefox}, {}, {}},
        {{"safari", "default", "/bench/safari/History.db", Engine::safari}, {}, {}},
    };
    // Shares of the visits per source: most browsing in one main profile.
    const std::array<double, 6> shares{0.45, 0.12, 0.05, 0.18, 0.05, 0.15};
    // At least one host is assumed, so the table is never empty even when the options ask for
    // none.
    const auto cumulative = zipfCumulative(std::max<std::size_t>(options.hosts, 1));

    for (std::size_t s = 0; s < sources.size(); ++s) {
        auto& generated = sources[s];
        std::size_t count = static_cast<std::size_t>(static_cast<double>(options.visits) * shares[s]);
        // The last source takes whatever rounding down left over, so the total is exactly the
        // number asked for. Ten visits split into 4, 1, 0, 1 and 0, and the last source gets 4.
        if (s + 1 == sources.size()) {
            std::size_t used = 0;
            for (std::size_t k = 0; k + 1 < sources.size(); ++k)
                used += sources[k].visits.size();
            count = options.visits - used;
        }
        generated.visits.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t host = pick(cumulative, random);
            // Popular hosts have more pages: 201 for hosts 0 to 49, 101 for the next fifty, and a
            // single one from host 10,000 on.
            std::size_t page = random.below(1 + 200 / (1 + host / 50));
            HistoryVisit visit;
            visit.browser = generated.source.browser;
            visit.profile = generated.source.profile;
            visit.visitID = static_cast<std::int64_t>(i + 1);
            visit.url = "https://" + hostName(host) + "/p/" + std::to_string(page);
            visit.title = "Page " + std::to_string(page) + " · " + hostName(host);
            visit.visitedAt = visitTime(random, now, options.days);
            visit.visitCount = 1 + static_cast<std::int64_t>(random.below(40));
            visit.typedCount = random.unit() < 0.1 ? 1 : 0;
            // Only Chromium visits can carry a duration, and one in five of them has none. Safari
            // visits keep the default transition and duration.
            if (generated.source.engine == Engine::chromium) {
                visit.transition = chromeTransitions[random.below(chromeTransitions.size())];
                visit.duration =
                    random.unit() < 0.8 ? std::optional<double>(random.unit() * 600) : std::nullopt;
            } else if (generated.source.engine == Engine::firefox) {
                visit.transition = random.unit() < 0.8 ? "link" : "typed";
            }
            // The first visit has no predecessor to choose from. Later ones draw from 1 to i,
            // which stays within the ids of the same source.
            if (i > 0 && random.unit() < 0.6) {
                visit.fromVisit = static_cast<std::int64_t>(1 + random.below(i));
            }
            generated.visits.push_back(std::move(visit));
        }
        // The archive sees visits in the browser's id order, as extraction reads them.
        std::sort(generated.visits.begin(),
                  generated.visits.end(),
                  [](const HistoryVisit& a, const HistoryVisit& b) { return a.visitedAt < b.visitedAt; });
        // Ids are dealt again after the sort so that they rise with time. They start at 1 in every
        // source, so an id identifies a visit only together with browser and profile.
        for (std::size_t i = 0; i < generated.visits.size(); ++i) {
            generated.visits[i].visitID = static_cast<std::int64_t>(i + 1);
        }
    }
    // Omnibox searches exist only in the Chromium family.
    for (std::size_t i = 0; i < options.searches; ++i) {
        auto& generated = sources[i % 3];
        std::string term =
            std::string(words[random.below(words.size())]) + " " + words[random.below(words.size())];
        // The term keeps its space while the URL carries a plus sign: "rust sqlite" becomes
        // q=rust+sqlite. The added number lets a repeated term appear under different URLs.
        std::string query = term;
        std::replace(query.begin(), query.end(), ' ', '+');
        generated.searches.push_back(
            {term,
             "https://www.search.example/search?q=" + query + "&n=" + std::to_string(i % 97),
             term + " - Search"});
    }
    return sources;
}

void generateArchive(ArchiveStore& archive, const GeneratorOptions& options, Date now) {
    auto sources = generateHistory(options, now);
    for (const auto& generated : sources) {
        archive.merge(generated.visits, generated.source);
        archive.merge(generated.searches, generated.source);
    }

    // A separate stream, so a change in how visits or searches are drawn leaves the focus and tag
    // draws as they were.
    Random random(options.seed ^ 0xF0C05ull);
    const auto cumulative = zipfCumulative(std::max<std::size_t>(options.hosts, 1));
    SQLiteStore& db = *archive.db;
    db.writeTransaction([&] {
        PreparedStatement insert(db,
                                 "INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
                                 "VALUES (?,?,?,?,?,?,?)");
        // Segments follow each other up to now, a few seconds to half an hour each. The step is taken in
        // milliseconds: in whole hours it is 0 once there are more segments than hours in the span.
        const std::chrono::milliseconds span = std::chrono::hours(24 * options.days);
        // 730 days and 20,000 segments give a step of 3,153,600 ms, about 53 minutes; the same
        // span is only 17,520 whole hours. The lower bound of 1 avoids a division by zero.
        const auto step = span / static_cast<std::int64_t>(std::max<std::size_t>(options.focusSegments, 1));
        Date cursor = now - span;
        for (std::size_t i = 0; i < options.focusSegments; ++i) {
            const char* app = apps[random.below(apps.size())];
            bool browser = std::string_view(app) == "Google Chrome" || std::string_view(app) == "Safari" ||
                           std::string_view(app) == "Firefox";
            auto length = std::chrono::milliseconds(2000 + static_cast<long long>(random.unit() * 1'800'000));
            // A segment is never longer than the step, so it ends no later than the next one
            // starts.
            length = std::min<std::chrono::milliseconds>(length, step);
            std::string url, title;
            // Only Google Chrome segments name a page; all others are stored with an empty URL and
            // title.
            if (browser && std::string_view(app) == "Google Chrome") {
                std::size_t host = pick(cumulative, random);
                url = "https://" + hostName(host) + "/p/" + std::to_string(random.below(20));
                title = "Page · " + hostName(host);
            }
            auto seconds = std::chrono::duration<double>(length).count();
            // Ticks count one per two seconds, rounded down, and active time is 30 to 100 percent
            // of the length: 100 s give 50 ticks and 30 to 100 active seconds.
            insert.execute({ISO8601::format(cursor),
                            ISO8601::format(cursor + length),
                            app,
                            url,
                            title,
                            static_cast<std::int64_t>(seconds / 2),
                            seconds * (0.3 + 0.7 * random.unit())});
            cursor += step;
        }

        PreparedStatement tag(db,
                              "INSERT OR REPLACE INTO domain_categories (host, category, confidence, source) "
                              "VALUES (?,?,?,?)");
        auto tagged = static_cast<std::size_t>(static_cast<double>(options.hosts) * options.taggedHostShare);
        for (std::size_t i = 0; i < tagged; ++i) {
            // Tagged hosts are drawn evenly, not by popularity, and may repeat, so 20,000 hosts at
            // a share of 0.02 give 400 draws but perhaps fewer tagged hosts. With no hosts the
            // loop does not run.
            std::size_t host = random.below(options.hosts);
            bool user = random.unit() < 0.2;
            tag.execute({hostName(host),
                         categories[random.below(categories.size())],
                         user ? 1.0 : 0.5 + 0.5 * random.unit(),
                         user ? "user" : "auto"});
        }
        PreparedStatement page(db,
                               "INSERT OR REPLACE INTO page_categories (url, category, confidence, source) "
                               "VALUES (?,?,?,?)");
        // Half as many page tags as host tags, placed on popular hosts and their first five page
        // numbers, all as certain user choices.
        for (std::size_t i = 0; i < tagged / 2; ++i) {
            std::size_t host = pick(cumulative, random);
            page.execute({"https://" + hostName(host) + "/p/" + std::to_string(random.below(5)),
                          categories[random.below(categories.size())],
                          1.0,
                          "user"});
        }
    });
}

} // namespace kestrove::bench
