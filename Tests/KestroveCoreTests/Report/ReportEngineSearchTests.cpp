/*
 * Checks how ReportEngine searches the visit history: how visits are ordered and cut off, how a
 * term matches, how the filters combine, and what the filter menus offer. A case writes visits and
 * tags into its fixture's archive, then reads them back through searchHistory or
 * report::searchHistoryAt. The later searchHistoryAt cases run each query twice at one fixed time,
 * with std::nullopt and then 1 as the last argument. The first answer is the reference, and the
 * second must equal it in content and order, so those cases need no hand-written result lists.
 */
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using Filter = ReportEngine::HistoryTagFilter;
using Query = ReportEngine::HistoryQuery;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so visits and tags written by one case
// are not there for the next.
struct HistorySearchTest : ::testing::Test {
    ReportFixture fx;

    // Leaves everything open except the term and the tag. The values go by position: term,
    // browser, source, age in days, category, tag. Several are plain "all" strings, so a swapped
    // pair would still compile.
    static Query query(std::string term = "", Filter tag = Filter::all) {
        return Query{std::move(term), "all", "all", 0, "all", tag};
    }
    // Keeps the engine's order, so comparing the result with a list checks the order as well as
    // the members. The default limit of 500 lies above the number of visits in the cases that rely
    // on it.
    std::vector<std::string> urls(const Query& q, std::int64_t limit = 500) {
        std::vector<std::string> out;
        for (const auto& r : fx.engine.searchHistory(q, limit)) {
            out.push_back(r.url);
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST(HistoryTagFilter, RawValuesAreExact) {
    // The entries follow the order of allCases, and the loop below takes its length from allCases,
    // so a new filter case needs its text added here at the same position.
    const char* raws[] = {"all", "tagged", "untagged", "manual"};
    for (std::size_t i = 0; i < history_tag_filter::allCases.size(); ++i) {
        EXPECT_EQ(history_tag_filter::rawValue(history_tag_filter::allCases[i]), raws[i]);
        EXPECT_EQ(history_tag_filter::fromRaw(raws[i]), history_tag_filter::allCases[i]);
    }
    // Parsing neither folds case nor trims blanks, and an empty text is no filter instead of
    // falling back to "all".
    EXPECT_FALSE(history_tag_filter::fromRaw("All").has_value());
    EXPECT_FALSE(history_tag_filter::fromRaw("").has_value());
    EXPECT_FALSE(history_tag_filter::fromRaw("tagged ").has_value());

    Query a{"x", "all", "all", 0, "all", Filter::all};
    Query b = a;
    EXPECT_EQ(a, b);
    // Only the tag changes, so the comparison must take the tag into account and not just the text
    // fields.
    b.tag = Filter::manual;
    EXPECT_NE(a, b);
}

TEST_F(HistorySearchTest, NewestFirstWithinTheLimit) {
    for (int i = 0; i < 60; ++i) {
        // Visit i lies 60 - i minutes back, so address 59 is the newest at one minute. A limit of
        // 50 then keeps addresses 59 down to 10 and drops the ten oldest.
        fx.visit("https://a.example/" + std::to_string(i), fx.now - minutes(60 - i));
    }
    auto found = urls(query(), 50);
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found.front(), "https://a.example/59");
    EXPECT_EQ(found.back(), "https://a.example/10");

    auto rows = fx.engine.searchHistory(query(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].browser, "chrome");
    EXPECT_EQ(rows[0].profile, "Default");
    EXPECT_EQ(rows[0].host, "a.example");
    // The newest visit was the sixtieth one written, and its visit id is 60.
    EXPECT_EQ(rows[0].visitID, 60);
    ASSERT_TRUE(rows[0].visitedAt.has_value());
    // A difference below one millisecond is accepted, so a stored time that drops finer fractions
    // of fx.now still passes.
    EXPECT_LT(std::chrono::abs(*rows[0].visitedAt - (fx.now - minutes(1))), milliseconds(1));
    EXPECT_FALSE(rows[0].category.has_value());
    EXPECT_FALSE(rows[0].tagScope.has_value());
}

TEST_F(HistorySearchTest, TermMatchesLikeSQLiteLike) {
    Date at = fx.now - hours(1);
    fx.visit("https://kestrel.example/", at, "chrome", "Default", 1, 0, "Birds");
    fx.visit("https://other.example/", at, "chrome", "Default", 1, 0, "The KESTREL page");
    fx.visit("https://x.example/ab", at, "chrome", "Default", 1, 0, "two  blanks");
    fx.visit("https://x.example/a%b", at, "chrome", "Default", 1, 0, "");
    fx.visit("https://x.example/o'brien", at, "chrome", "Default", 1, 0, "");

    // One hit comes from the address and the other from the title, whose capitals differ from the
    // term's.
    EXPECT_EQ(urls(query("Kestrel")).size(), 2u);
    // After "a" the pattern wants one more character, which "ab" and "a%b" both have. The
    // "o'brien" address has no "a" right after the slash.
    EXPECT_EQ(urls(query("x.example/a_")).size(), 2u); // "_" matches one character
    // A term of two blanks is not trimmed to nothing, which would match all five visits. It finds
    // the one title with two blanks in a row.
    EXPECT_EQ(urls(query("  ")), Strings{"https://x.example/ab"});
    EXPECT_EQ(urls(query("o'brien")), Strings{"https://x.example/o'brien"});
    // The quote and what follows it are matched as text, which no address or title contains. Read
    // as part of the statement, the condition would hold for every row.
    EXPECT_TRUE(urls(query("') OR 1=1 --")).empty());
}

TEST_F(HistorySearchTest, BrowserSourceAndAgeFilters) {
    fx.visit("https://a.example/", fx.now - hours(1), "chrome", "Default");
    fx.visit("https://b.example/", fx.now - hours(30), "chrome", "Profile 1");
    fx.visit("https://c.example/", fx.now - days(10), "safari", "default");

    Query q = query();
    q.browser = "chrome";
    EXPECT_EQ(urls(q), (Strings{"https://a.example/", "https://b.example/"}));
    // An empty browser does not open the filter as "all" does. It asks for a browser with an empty
    // name, and no visit here has one.
    q.browser = "";
    EXPECT_TRUE(urls(q).empty());
    q = query();
    // A source is the browser and the profile joined by a slash, so this picks one of the two
    // chrome profiles.
    q.source = "chrome/Profile 1";
    EXPECT_EQ(urls(q), Strings{"https://b.example/"});
    q = query();
    // One day reaches back 24 hours and leaves out the visit 30 hours ago. Two days reach back 48
    // hours and take it in, but not the one ten days ago.
    q.sinceDays = 1;
    EXPECT_EQ(urls(q), Strings{"https://a.example/"});
    q.sinceDays = 2;
    EXPECT_EQ(urls(q).size(), 2u);
    // A negative age sets no limit, just as 0 does.
    q.sinceDays = -1;
    EXPECT_EQ(urls(q).size(), 3u);
}

TEST_F(HistorySearchTest, PageTagWinsOverDomainTag) {
    // The visits lie a minute apart, so the expected lists below have exactly one newest-first
    // order.
    Date at = fx.now - hours(1);
    fx.visit("https://both.example/page", at);
    fx.visit("https://both.example/other", at - minutes(1));
    fx.visit("https://plain.example/", at - minutes(2));
    fx.visit("https://autopage.example/p", at - minutes(3));
    fx.domainTag("both.example", "news", "user");
    // The page and its domain disagree in both category and source, so every field read below
    // shows which of the two tags it came from.
    fx.pageTag("https://both.example/page", "sports", "auto");
    fx.pageTag("https://autopage.example/p", "tech", "user");

    auto rows = fx.engine.searchHistory(query("both.example/page"), 10);
    ASSERT_EQ(rows.size(), 1u);
    // The first three fields hold the tag that takes effect, here the page's. The page and domain
    // fields after them still report both tags, including the one that lost.
    EXPECT_EQ(rows[0].category, "sports");
    EXPECT_EQ(rows[0].tagSource, "auto");
    EXPECT_EQ(rows[0].tagScope, "page");
    EXPECT_EQ(rows[0].pageCategory, "sports");
    EXPECT_EQ(rows[0].pageTagSource, "auto");
    EXPECT_EQ(rows[0].domainCategory, "news");
    EXPECT_EQ(rows[0].domainTagSource, "user");

    auto other = fx.engine.searchHistory(query("both.example/other"), 10);
    ASSERT_EQ(other.size(), 1u);
    // This address has no tag of its own, so the domain's tag takes effect and the page fields
    // stay empty.
    EXPECT_EQ(other[0].tagScope, "domain");
    EXPECT_EQ(other[0].category, "news");
    EXPECT_FALSE(other[0].pageCategory.has_value());

    EXPECT_EQ(
        urls(query("", Filter::tagged)),
        (Strings{"https://both.example/page", "https://both.example/other", "https://autopage.example/p"}));
    EXPECT_EQ(urls(query("", Filter::untagged)), Strings{"https://plain.example/"});
    // The page's own automatic tag decides, whatever the user set on its domain.
    EXPECT_EQ(urls(query("", Filter::manual)),
              (Strings{"https://both.example/other", "https://autopage.example/p"}));

    Query byCategory = query();
    byCategory.category = "news";
    // The sibling page belongs to the same news domain but counts as "sports", so a category
    // filter goes by the tag in effect and leaves it out.
    EXPECT_EQ(urls(byCategory), Strings{"https://both.example/other"});
    // The filters are combined, and no visit can be in "news" and untagged at once.
    byCategory.tag = Filter::untagged;
    EXPECT_TRUE(urls(byCategory).empty());
}

TEST_F(HistorySearchTest, FilterMenuChoices) {
    Date at = fx.now - hours(1);
    fx.visit("https://a.example/", at, "safari", "default");
    fx.visit("https://a.example/", at, "chrome", "Profile 1");
    fx.visit("https://a.example/", at, "chrome", "Default");
    // A second visit from the same source, which must not give a second menu entry.
    fx.visit("https://a.example/", at, "chrome", "Default");
    fx.domainTag("a.example", "news", "user");
    fx.domainTag("b.example", "shopping", "auto");
    fx.pageTag("https://a.example/", "news", "auto");
    // Neither b.example nor c.example has a visit, yet "shopping" and "art" are expected below.
    // The categories come from the tags of both kinds, not from the visits.
    fx.pageTag("https://c.example/", "art", "auto");

    EXPECT_EQ(fx.engine.browsers(), (Strings{"chrome", "safari"}));
    EXPECT_EQ(fx.engine.historySources(), (Strings{"chrome/Default", "chrome/Profile 1", "safari/default"}));
    EXPECT_EQ(fx.engine.historyCategories(), (Strings{"art", "news", "shopping"}));
}

// The menus list what the plain statements over every visit list, whatever the names hold: a name
// that begins another, a joined name two pairs share, empty and missing names, names past ASCII.
TEST_F(HistorySearchTest, FilterMenuChoicesAreThoseOfEveryVisit) {
    // DBValue() stands for a missing name. It differs from the empty name: joining "" and "x"
    // gives "/x", while joining a missing name with anything gives NULL.
    const std::vector<std::pair<DBValue, DBValue>> pairs{{"chrome", "Default"},
                                                         {"chrome", "Default"},
                                                         {"chrome-beta", "Default"},
                                                         {"chrome", "a/b"},
                                                         {"chrome/a", "b"},
                                                         {"chrome", ""},
                                                         {"", "x"},
                                                         {DBValue(), "y"},
                                                         {"edge", DBValue()},
                                                         {"edge", "Zz"},
                                                         {"edge", "zz"},
                                                         {"édge", "Ünïcode"},
                                                         {"chrome", "Default "}};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The index serves as the visit id, so the two equal pairs at the top remain two separate
        // visits.
        fx.archive->db->execute("INSERT INTO visits (browser, profile, visit_id, url, visit_time_utc) VALUES "
                                "(?, ?, ?, 'https://a.example/', '2026-01-01T00:00:00.000Z')",
                                {pairs[i].first, pairs[i].second, static_cast<std::int64_t>(i)});
    }
    // Runs the reference statement and drops rows without text. DISTINCT still returns one NULL
    // row for the missing names, and the engine's lists must leave it out as well.
    const auto plain = [&](const std::string& sql) {
        Strings list;
        for (const Row& row : fx.archive->db->query(sql)) {
            if (auto text = row.at(0).text()) {
                list.push_back(*text);
            }
        }
        return list;
    };
    EXPECT_EQ(fx.engine.browsers(), plain("SELECT DISTINCT browser FROM visits ORDER BY 1"));
    EXPECT_EQ(fx.engine.historySources(),
              plain("SELECT DISTINCT browser || '/' || profile FROM visits ORDER BY 1"));
    // Thirteen pairs give nine sources: one pair is repeated, two pairs join to "chrome/a/b", and
    // two have a missing half. The fixed number keeps the comparison above from passing on two
    // empty lists.
    EXPECT_EQ(fx.engine.historySources().size(), 9u);
}

TEST_F(HistorySearchTest, ATermFoundThroughTheTextsOrOnePassGivesTheSameResults) {
    // Equal times, unreadable ones, tags of both kinds, a visit without an address, and terms found on
    // few or many pages; first through the archive's distinct texts, then with a visit they lack.
    const Date at = fx.now - hours(5);
    // Three visits share each minute, and the nine whose i is a multiple of 7 carry the rare
    // title.
    for (int i = 0; i < 60; ++i) {
        fx.visit("https://h" + std::to_string(i % 5) + ".example/p" + std::to_string(i),
                 at - minutes(i / 3),
                 "chrome",
                 i % 2 ? "Default" : "Profile 1",
                 1,
                 0,
                 i % 7 ? "Page" : "Rare page");
    }
    // The address of visit 1 again under another title, so "renamed" must find this visit alone
    // although the two share a page.
    fx.visit("https://h1.example/p1", at - minutes(1), "chrome", "Default", 1, 0, "Renamed later");
    fx.visitRaw("https://h1.example/odd", "not a time");
    fx.visitRaw("https://h1.example/odd2", "");
    fx.archive->db->execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc) "
                            "VALUES ('chrome', 'Default', 900, NULL, 'Rare page without an address', ?)",
                            {ISO8601::format(at)});
    fx.pageTag("https://h2.example/p2", "news", "user");
    fx.domainTag("h3.example", "work", "auto");
    const Date now = fx.now;
    // This has to run after the visits above are written, because a later visit leaves the texts
    // behind, which is what the second round sets up.
    fx.archive->db->writeTransaction([&] { ArchiveStore::indexVisitTexts(*fx.archive->db); });
    for (bool texts : {true, false}) {
        if (!texts) {
            // With this visit the texts are no longer current. The round with complete texts
            // therefore has to come first.
            fx.visit("https://h4.example/rare-and-late", at - minutes(7));
        }
        EXPECT_EQ(ArchiveStore::visitTextsCurrent(*fx.archive->db), texts);
        // The terms range from one that matches nothing to the wildcards "%" and "_". The term
        // "odd" reaches the visits whose times cannot be read.
        for (const std::string term :
             {"rare", "p1", "h1", "example", "odd", "renamed", "nothing", "%", "_"}) {
            for (Filter tag : {Filter::all, Filter::tagged, Filter::manual}) {
                // For a broad term such as "example" with no other filter, 5 cuts inside a group
                // of visits at one time, so the order of ties decides who stays. 500 exceeds the
                // whole set.
                for (std::int64_t limit : {5, 500}) {
                    for (const std::string source : {"all", "chrome/Profile 1"}) {
                        Query q = query(term, tag);
                        q.source = source;
                        // Both calls get the same time, so a clock moving on between them cannot
                        // cause a difference.
                        auto plain = report::searchHistoryAt(fx.engine, q, limit, now, std::nullopt);
                        auto narrowed = report::searchHistoryAt(fx.engine, q, limit, now, 1);
                        EXPECT_EQ(narrowed, plain)
                            << term << " " << limit << " " << source << (texts ? "" : " with texts behind");
                    }
                }
            }
        }
    }
}

TEST_F(HistorySearchTest, TagFiltersRankedThroughTaggedPagesAndHostsGiveTheSameResults) {
    // Visits over four years, so the spans back from the newest visit grow several times; pairs at
    // one time; page tags over domain tags of either source; times in other forms.
    for (int i = 0; i < 400; ++i) {
        // The last visit lies 399 * 90 = 35910 hours back, a little over four years.
        const Date at = fx.now - hours(90 * i);
        // The two remainders repeat together after 120 visits, so there are 120 addresses, each
        // visited three or four times at widely spaced dates.
        const std::string url = "https://h" + std::to_string(i % 6) + ".example/p" + std::to_string(i % 40);
        fx.visit(url, at, i % 3 ? "chrome" : "firefox", "Default");
        if (i % 11 == 0) {
            fx.visit(url, at, "chrome", "Profile 1");
        }
    }
    fx.visitRaw("https://h1.example/odd", "not a time");
    fx.visitRaw("https://h1.example/p3", "");
    fx.domainTag("h1.example", "news", "user");
    fx.domainTag("h2.example", "work", "auto");
    // An automatic page tag over the user's domain tag: visits to this page must drop out of the
    // manual filter while the rest of h1.example stays in.
    fx.pageTag("https://h1.example/p7", "art", "auto");
    // The hosts h3 and h4 have no domain tag, so only these pages of theirs count as tagged.
    fx.pageTag("https://h3.example/p3", "news", "auto");
    fx.pageTag("https://h4.example/p4", "work", "user");
    fx.pageTag("https://h4.example/p10", "work", "user");
    const Date now = fx.now;
    for (Filter tag : {Filter::all, Filter::tagged, Filter::manual, Filter::untagged}) {
        // No tag carries the category "none", so it covers a filter that finds nothing.
        for (const std::string category : {"all", "news", "work", "art", "none"}) {
            // 500 exceeds the 439 visits written, 60 and below cut the unfiltered list, and 0 and
            // -1 check that both ways treat the edge values alike.
            for (std::int64_t limit : {0, 1, 7, 60, 500, -1}) {
                for (const std::string browser : {"all", "firefox"}) {
                    // The limit of 7 also brings in an age limit. 400 days are 9600 hours, so the
                    // main series is cut after i = 106, at 9540 hours.
                    Query q{"", browser, "all", limit == 7 ? 400 : 0, category, tag};
                    auto plain = report::searchHistoryAt(fx.engine, q, limit, now, std::nullopt);
                    auto narrowed = report::searchHistoryAt(fx.engine, q, limit, now, 1);
                    EXPECT_EQ(narrowed, plain) << history_tag_filter::rawValue(tag) << " " << category << " "
                                               << limit << " " << browser;
                }
            }
        }
    }
}

TEST_F(HistorySearchTest, EqualTimesComeInThePlainStatementsOrderWhateverItsPlan) {
    // Groups of visits at one time, written in an order that no index keeps: the plain statement walks
    // the time index newest row first, but with a browser filter it reads that browser's visits by
    // profile and visit id and sorts them, so ties keep that order.
    const Date at = fx.now - hours(3);
    for (int i = 0; i < 16; ++i) {
        const std::string profile = i % 3 == 1 ? "Profile 1" : "Default";
        fx.visit("https://h" + std::to_string(i % 2) + ".example/p" + std::to_string(i),
                 at - minutes(i / 4),
                 i % 5 == 4 ? "firefox" : "chrome",
                 profile,
                 1,
                 0,
                 "Tied");
    }
    fx.domainTag("h1.example", "news", "user");
    fx.pageTag("https://h0.example/p2", "art", "auto");
    // Reduces the results to ids, so that a failure shows the differing order briefly. The full
    // records are compared right after.
    const auto visitIDs = [](const std::vector<ReportEngine::HistoryResult>& results) {
        std::vector<std::int64_t> ids;
        for (const auto& r : results) {
            ids.push_back(r.visitID);
        }
        return ids;
    };
    const Date now = fx.now;
    // The term "tied" matches all titles and the empty term filters nothing, so both select the
    // same visits by different conditions.
    for (const std::string term : {"tied", ""}) {
        for (Filter tag : {Filter::all, Filter::tagged, Filter::manual}) {
            for (const std::string browser : {"all", "chrome"}) {
                // Thirty days cover all these visits, so the age condition changes the query but
                // not the set it selects.
                for (std::int64_t sinceDays : {0, 30}) {
                    // Four visits share each minute. Without other filters, 2 ends inside the
                    // first group and 5 inside the second, where a different tie order would
                    // change which visits are returned.
                    for (std::int64_t limit : {2, 5, 500}) {
                        Query q{term, browser, "all", sinceDays, "all", tag};
                        auto plain = report::searchHistoryAt(fx.engine, q, limit, now, std::nullopt);
                        auto narrowed = report::searchHistoryAt(fx.engine, q, limit, now, 1);
                        EXPECT_EQ(visitIDs(narrowed), visitIDs(plain))
                            << "'" << term << "' " << history_tag_filter::rawValue(tag) << " " << browser
                            << " " << sinceDays << " " << limit;
                        EXPECT_EQ(narrowed, plain);
                    }
                }
            }
        }
    }
}
