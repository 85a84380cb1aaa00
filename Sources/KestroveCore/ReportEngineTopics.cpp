// The report's categories and topics, and the hosts and sites the user tagged.

#include "KestroveCore/Domain.h"
#include "KestroveCore/ReportEngineInternal.h"

namespace kestrove::report {

namespace {

using Count = ReportEngine::Count;

// The leading rows of each group, from rows ordered by group and then by count: only the first
// `keep` of a group are held, however many rows the statement returns.
OrderedMap<std::vector<Count>> leadersByGroup(const Exec& x, std::string_view label, const Sql& sql, std::size_t keep) {
    OrderedMap<std::vector<Count>> groups;
    x.each(label, sql, [&](const Row& row) {
        // Creates the group at its first row, so the groups keep the order in which the statement
        // returns them. The rows must come largest count first within a group, since later ones
        // are dropped without comparing.
        auto& list = groups[textAt(row, 0)];
        if (list.size() < keep) {
            list.push_back({textAt(row, 1), intAt(row, 2), ""});
        }
    });
    return groups;
}

// Keeps every row in arrival order, so the statement itself must order a group's rows by month.
OrderedMap<std::vector<Count>> monthlyByGroup(const Exec& x, std::string_view label, const Sql& sql) {
    OrderedMap<std::vector<Count>> groups;
    x.each(label, sql, [&](const Row& row) { groups[textAt(row, 0)].push_back({textAt(row, 1, ""), intAt(row, 2), ""}); });
    return groups;
}

} // namespace

void categoriesAndTopics(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;

    // The left join keeps hosts without a tag, and the COALESCE below files them under
    // 'unclassified'. An inner join would drop their visits from the category sums.
    const std::string domainJoin = " LEFT JOIN domain_categories c ON c.host = k.h";
    const std::string category = "COALESCE(c.category,'unclassified') cat";

    x.each("categories",
           "SELECT " + category + ", SUM(cnt) n FROM " + b.hosts + " k" + domainJoin + " GROUP BY cat ORDER BY n DESC",
           [&](const Row& row) { r.categories.push_back({textAt(row, 0), intAt(row, 1), ""}); });

    auto categoryLeaders = leadersByGroup(x,
                                          "categoryTopDomains",
                                          "SELECT " + category + ", k.h h, SUM(cnt) n FROM " + b.hosts + " k" +
                                              domainJoin + " GROUP BY cat, h ORDER BY cat, n DESC",
                                          3);
    // The leaders are moved out of the map, which is not read again afterwards.
    for (auto& [cat, domains] : categoryLeaders.entries()) {
        r.categoryTopDomains.push_back({cat, std::move(domains)});
    }

    auto categoryMonths = monthlyByGroup(x,
                                         "categoryTrends",
                                         "SELECT " + category + ", m, SUM(cnt) n FROM " + b.hosts + " k" + domainJoin +
                                             " GROUP BY cat, m ORDER BY m");
    // Relies on r.categories being filled above with the largest first: trends are given for the
    // five leading categories. The lookup is by label, so both statements must name a category
    // with the same expression.
    for (std::size_t i = 0; i < r.categories.size() && i < 5; ++i) {
        if (const auto* months = categoryMonths.find(r.categories[i].label)) {
            r.categoryTrends.push_back({r.categories[i].label, *months});
        }
    }

    // Topics repeat the steps of the categories with page tags, joined on the whole URL in place
    // of the host. A host's tag has no effect here.
    const std::string pageJoin = " LEFT JOIN page_categories p ON p.url = k.url";
    const std::string topic = "COALESCE(p.category,'unclassified') t";

    x.each("topics",
           "SELECT " + topic + ", SUM(cnt) n FROM " + b.pages + " k" + pageJoin + " GROUP BY t ORDER BY n DESC",
           [&](const Row& row) { r.topics.push_back({textAt(row, 0), intAt(row, 1), ""}); });

    auto topicLeaders = leadersByGroup(x,
                                       "topicPages",
                                       "SELECT " + topic + ", k.url u, SUM(cnt) n FROM " + b.pages + " k" + pageJoin +
                                           " GROUP BY t, u ORDER BY t, n DESC",
                                       3);
    for (auto& [t, pages] : topicLeaders.entries()) {
        r.topicPages.push_back({t, std::move(pages)});
    }

    // Counts the visits themselves, one per row, where the two topic statements above add up the
    // counts held in b.pages.
    auto topicMonths = monthlyByGroup(x,
                                      "topicTrends",
                                      "SELECT " + topic + ", " + visitsMonth() + " m, COUNT(*) n FROM " + b.visits +
                                          " k" + pageJoin + " GROUP BY t, m ORDER BY m");
    for (std::size_t i = 0; i < r.topics.size() && i < 5; ++i) {
        if (const auto* months = topicMonths.find(r.topics[i].label)) {
            r.topicTrends.push_back({r.topics[i].label, *months});
        }
    }

    // Called from here and from the end of windowCategoriesAndTopics(), so both ways of building
    // the report fill the user's tags alike.
    userTags(b);
}

void userTags(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;
    x.each("userTags", "SELECT host FROM domain_categories WHERE source = 'user'", [&](const Row& row) {
        if (auto h = row.at(0).text()) {
            r.userDomainTags.insert(*h);
        }
    });
    // Must follow the statement above, which fills the set it reads. The result is a set as well,
    // so hosts that roll up to the same site leave one entry.
    for (const auto& h : r.userDomainTags) {
        r.userRollupTags.insert(Domain::rollup(h));
    }
}

} // namespace kestrove::report
