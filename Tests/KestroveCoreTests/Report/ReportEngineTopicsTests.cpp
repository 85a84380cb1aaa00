/*
 * Checks how a report divides visits among categories, which follow the tag of the host, and
 * topics, which follow the tag of the page. Cases write repeated visits through
 * ReportTopics::visits, add tags through the fixture, and read the figures from a report that
 * engine.build makes over the whole time range. The helpers pairs and entryFor turn the report's
 * lists into forms that can be compared or looked up by name.
 */
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

struct ReportTopics : ::testing::Test {
    ReportFixture fx;
    // All visits of one call share the address and the time, so a case controls totals and months
    // and nothing else.
    void visits(const std::string& url, int count, Date at, const std::string& browser = "chrome") {
        for (int i = 0; i < count; ++i) {
            fx.visit(url, at, browser);
        }
    }
};

using Pairs = std::vector<std::pair<std::string, std::int64_t>>;
// Drops the extra text and keeps the order, so a comparison also checks the ranking.
Pairs pairs(const std::vector<Count>& list) {
    Pairs out;
    for (const auto& c : list) {
        out.emplace_back(c.label, c.value);
    }
    return out;
}

// Gives the first entry whose given field equals the key, or null when there is none. The pointer
// leads into the list passed in, so it is valid only while that report lives. A list returned by
// value in the call itself would leave it dangling.
template <typename Entry, typename Key>
const Entry* entryFor(const std::vector<Entry>& list, Key Entry::*field, const std::string& key) {
    for (const auto& e : list) {
        if (e.*field == key) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(ReportTopics, UntaggedVisitsCountAsUnclassified) {
    Date jan = ReportFixture::local(2024, 1, 10, 10);
    Date mar = ReportFixture::local(2024, 3, 10, 10);
    visits("https://a.example/1", 3, jan);
    visits("https://b.example/1", 2, mar);
    visits("https://c.example/1", 1, mar);
    visits("https://d.example/1", 1, mar);

    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_EQ(pairs(r.categories), (Pairs{{"unclassified", 7}}));
    ASSERT_EQ(r.categoryTopDomains.size(), 1u);
    EXPECT_EQ(r.categoryTopDomains[0].category, "unclassified");
    // Four hosts were visited but three are kept. c and d tie for the last place, so only the
    // first two names are checked.
    ASSERT_EQ(r.categoryTopDomains[0].domains.size(), 3u);
    EXPECT_EQ(r.categoryTopDomains[0].domains[0].label, "a.example");
    EXPECT_EQ(r.categoryTopDomains[0].domains[1].label, "b.example");
    ASSERT_EQ(r.categoryTrends.size(), 1u);
    // February has no visits and gets no entry, not even a zero. March sums the three hosts: 2 + 1
    // + 1 = 4.
    EXPECT_EQ(pairs(r.categoryTrends[0].monthly), (Pairs{{"2024-01", 3}, {"2024-03", 4}}));

    EXPECT_EQ(pairs(r.topics), (Pairs{{"unclassified", 7}}));
    ASSERT_EQ(r.topicPages.size(), 1u);
    EXPECT_EQ(r.topicPages[0].pages[0].label, "https://a.example/1");
    EXPECT_EQ(r.topicPages[0].pages.size(), 3u);
    ASSERT_EQ(r.topicTrends.size(), 1u);
    EXPECT_EQ(r.topicTrends[0].topic, "unclassified");
}

TEST_F(ReportTopics, CategoriesTopicsAndTheirLeaders) {
    Date jan = ReportFixture::local(2024, 1, 10, 10);
    Date mar = ReportFixture::local(2024, 3, 10, 10);
    // news: hosts with 10, 7, 4 and 2 visits; shop: one host; "idle" has no visit.
    visits("https://n1.example/a", 10, jan);
    visits("https://n2.example/a", 7, mar);
    visits("https://n3.example/a", 4, mar);
    visits("https://n4.example/a", 2, mar);
    visits("https://shop.example/cart", 3, mar);
    fx.domainTag("n1.example", "news", "user");
    fx.domainTag("n2.example", "news", "auto");
    fx.domainTag("n3.example", "news", "auto");
    fx.domainTag("n4.example", "news", "auto");
    fx.domainTag("shop.example", "shopping", "auto");
    fx.domainTag("idle.example", "idle", "user");
    // This page tag must move its seven visits to another topic without changing the category of
    // their host.
    fx.pageTag("https://n2.example/a", "politics", "user");

    auto r = fx.engine.build(std::nullopt, 0);
    // 10 + 7 + 4 + 2 = 23, so the visits of the page tagged "politics" still count as news.
    EXPECT_EQ(pairs(r.categories), (Pairs{{"news", 23}, {"shopping", 3}}));
    const auto* news = entryFor(r.categoryTopDomains, &ReportEngine::CategoryDomains::category, "news");
    ASSERT_NE(news, nullptr);
    // The fourth news host, with two visits, falls outside the three that are kept.
    EXPECT_EQ(pairs(news->domains), (Pairs{{"n1.example", 10}, {"n2.example", 7}, {"n3.example", 4}}));
    EXPECT_EQ(entryFor(r.categoryTopDomains, &ReportEngine::CategoryDomains::category, "idle"), nullptr);
    ASSERT_EQ(r.categoryTrends.size(), 2u);
    EXPECT_EQ(r.categoryTrends[0].category, "news");
    EXPECT_EQ(pairs(r.categoryTrends[0].monthly), (Pairs{{"2024-01", 10}, {"2024-03", 13}}));

    // Of 26 visits, seven are to the tagged page. The other 19 have no topic although their hosts
    // have categories.
    EXPECT_EQ(pairs(r.topics), (Pairs{{"unclassified", 19}, {"politics", 7}}));
    const auto* politics = entryFor(r.topicPages, &ReportEngine::TopicPages::topic, "politics");
    ASSERT_NE(politics, nullptr);
    EXPECT_EQ(pairs(politics->pages), (Pairs{{"https://n2.example/a", 7}}));

    // Only tags set by the user are listed, and they need no visit: idle.example is there, the
    // automatically tagged hosts are not.
    EXPECT_EQ(r.userDomainTags, (std::set<std::string>{"idle.example", "n1.example"}));
    EXPECT_EQ(r.userRollupTags, (std::set<std::string>{"idle.example", "n1.example"}));

    // A source with no visits empties the visit figures but not the tag sets.
    auto none = fx.engine.build(std::string("safari/default"), 0);
    EXPECT_TRUE(none.categories.empty());
    EXPECT_TRUE(none.categoryTopDomains.empty());
    EXPECT_TRUE(none.topicTrends.empty());
    EXPECT_EQ(none.userDomainTags.size(), 2u);
}

TEST_F(ReportTopics, TrendsCoverTheFirstFiveCategories) {
    Date at = ReportFixture::local(2024, 2, 1, 10);
    for (int i = 0; i < 6; ++i) {
        std::string host = "c" + std::to_string(i) + ".example";
        // The visits fall from 10 to 5, so the six categories have a definite order and "cat5" is
        // the one without a trend.
        visits("https://" + host + "/", 10 - i, at);
        fx.domainTag(host, "cat" + std::to_string(i), "auto");
    }
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.categories.size(), 6u);
    ASSERT_EQ(r.categoryTrends.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.categoryTrends[i].category, r.categories[i].label);
    }
    // The limit of five holds for the trends alone; each of the six categories still lists its
    // leading hosts.
    EXPECT_EQ(r.categoryTopDomains.size(), 6u);
}

TEST_F(ReportTopics, UserTaggedHostsOfOneSiteGiveOneSite) {
    fx.domainTag("mail.example.co.uk", "mail", "user");
    fx.domainTag("news.example.co.uk", "news", "user");
    fx.domainTag("auto.example", "news", "auto");
    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_TRUE(r.categories.empty());
    EXPECT_EQ(r.userDomainTags, (std::set<std::string>{"mail.example.co.uk", "news.example.co.uk"}));
    // "co.uk" is a public suffix, so both hosts reduce to the site example.co.uk, which the set
    // holds once. The automatically tagged host adds nothing.
    EXPECT_EQ(r.userRollupTags, (std::set<std::string>{"example.co.uk"}));
}
