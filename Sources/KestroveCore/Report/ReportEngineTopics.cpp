// The report's categories and topics, and the hosts and sites the user tagged.

#include "KestroveCore/Domain.h"
#include "KestroveCore/Report/ReportEngineInternal.h"

#include <map>
#include <unordered_map>

namespace kestrove::report {

namespace {

using Count = ReportEngine::Count;

// The leading rows of each group, from rows ordered by group and then by count: only the first
// `keep` of a group are held, however many rows the statement returns.
OrderedMap<std::vector<Count>>
leadersByGroup(const Exec& x, std::string_view label, const Sql& sql, std::size_t keep) {
    OrderedMap<std::vector<Count>> groups;
    // The rows must come with the group in column 0, the label in column 1 and the count in column
    // 2. Because counts fall within a group, the rows kept are its largest: with keep at 3 and
    // counts 9, 7, 4 and 2, the row of 2 is dropped.
    x.each(label, sql, [&](const Row& row) {
        auto& list = groups[textAt(row, 0)];
        if (list.size() < keep) {
            list.push_back({textAt(row, 1), intAt(row, 2), ""});
        }
    });
    return groups;
}

// Unlike leadersByGroup this holds each row, and a group's list keeps the order of the statement.
// The callers order by month, so each list runs through its months ascending even though rows of
// different groups are interleaved.
OrderedMap<std::vector<Count>> monthlyByGroup(const Exec& x, std::string_view label, const Sql& sql) {
    OrderedMap<std::vector<Count>> groups;
    x.each(label, sql, [&](const Row& row) {
        groups[textAt(row, 0)].push_back({textAt(row, 1, ""), intAt(row, 2), ""});
    });
    return groups;
}

} // namespace

// Fills the category and topic fields by SQL. The two ranked lists, r.categories and r.topics,
// have to be filled before the trends, because the trends pick their first five entries from them.
void categoriesAndTopics(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;

    // The LEFT JOIN keeps hosts that have no row in domain_categories, and the COALESCE below
    // gathers them under 'unclassified'; an inner join would drop their visits from the sums. A
    // host matched by two category rows would be counted once for each, so the sums rely on one
    // row per host.
    const std::string domainJoin = " LEFT JOIN domain_categories c ON c.host = k.h";
    const std::string category = "COALESCE(c.category,'unclassified') cat";

    x.each("categories",
           "SELECT " + category + ", SUM(cnt) n FROM " + b.hosts + " k" + domainJoin +
               " GROUP BY cat ORDER BY n DESC",
           [&](const Row& row) {
               r.categories.push_back({textAt(row, 0), intAt(row, 1), ""});
           });

    // The ORDER BY serves leadersByGroup, which keeps the first three rows it meets for a
    // category; without n DESC it would keep arbitrary hosts.
    auto categoryLeaders = leadersByGroup(x,
                                          "categoryTopDomains",
                                          "SELECT " + category + ", k.h h, SUM(cnt) n FROM " + b.hosts +
                                              " k" + domainJoin + " GROUP BY cat, h ORDER BY cat, n DESC",
                                          3);
    for (auto& [cat, domains] : categoryLeaders.entries()) {
        r.categoryTopDomains.push_back({cat, std::move(domains)});
    }

    auto categoryMonths = monthlyByGroup(x,
                                         "categoryTrends",
                                         "SELECT " + category + ", m, SUM(cnt) n FROM " + b.hosts + " k" +
                                             domainJoin + " GROUP BY cat, m ORDER BY m");
    // The loop goes by the ranking in r.categories and looks the months up by label, so the trends
    // come out in ranking order. A category whose label has no months is passed over and still
    // uses up one of the five places.
    for (std::size_t i = 0; i < r.categories.size() && i < 5; ++i) {
        if (const auto* months = categoryMonths.find(r.categories[i].label)) {
            r.categoryTrends.push_back({r.categories[i].label, *months});
        }
    }

    // Topics are joined on the full URL where categories are joined on the host, so two pages of
    // one host can fall under different topics.
    const std::string pageJoin = " LEFT JOIN page_categories p ON p.url = k.url";
    const std::string topic = "COALESCE(p.category,'unclassified') t";

    x.each("topics",
           "SELECT " + topic + ", SUM(cnt) n FROM " + b.pages + " k" + pageJoin +
               " GROUP BY t ORDER BY n DESC",
           [&](const Row& row) {
               r.topics.push_back({textAt(row, 0), intAt(row, 1), ""});
           });

    auto topicLeaders = leadersByGroup(x,
                                       "topicPages",
                                       "SELECT " + topic + ", k.url u, SUM(cnt) n FROM " + b.pages + " k" +
                                           pageJoin + " GROUP BY t, u ORDER BY t, n DESC",
                                       3);
    for (auto& [t, pages] : topicLeaders.entries()) {
        r.topicPages.push_back({t, std::move(pages)});
    }

    // This statement reads b.visits and counts joined rows with COUNT(*), where the others add up
    // cnt from rows that are already summed.
    auto topicMonths = monthlyByGroup(x,
                                      "topicTrends",
                                      "SELECT " + topic + ", " + visitsMonth() + " m, COUNT(*) n FROM " +
                                          b.visits + " k" + pageJoin + " GROUP BY t, m ORDER BY m");
    for (std::size_t i = 0; i < r.topics.size() && i < 5; ++i) {
        if (const auto* months = topicMonths.find(r.topics[i].label)) {
            r.topicTrends.push_back({r.topics[i].label, *months});
        }
    }

    // The user's tags come from their own table and do not depend on the sums above, so both the
    // SQL path and the window path end with this call.
    userTags(b);
}

void userTags(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;
    x.each("userTags", "SELECT host FROM domain_categories WHERE source = 'user'", [&](const Row& row) {
        // A null host has no text and is skipped, so the dereference below has a value.
        if (auto h = row.at(0).text()) {
            r.userDomainTags.insert(*h);
        }
    });
    // The rollups are derived from the hosts just collected, so this loop has to follow the query.
    for (const auto& h : r.userDomainTags) {
        r.userRollupTags.insert(Domain::rollup(h));
    }
}

// MARK: from the window's sums

void windowCategoriesAndTopics(Build& b, Window& w, const std::unordered_map<std::string, Key>& domainTags) {
    auto& r = b.report;
    using Count = ReportEngine::Count;

    const std::vector<std::int64_t>& hostTotals = w.hostTotals;
    auto categoryOf = [&](std::uint32_t host) -> std::string {
        // Id 0 is answered before w.hosts[host] is dereferenced. Every other id passed in must
        // have a host text, since the lookup below reads it without a check.
        if (host == 0) {
            return "unclassified";
        }
        auto found = domainTags.find(*w.hosts[host]);
        // Both a host without a tag and a host whose tag holds no category end up as
        // "unclassified", as the COALESCE does in categoriesAndTopics.
        return found != domainTags.end() && found->second ? *found->second : std::string("unclassified");
    };
    std::map<std::string, std::vector<std::uint32_t>> hostsOf; // category → hosts ascending
    for (std::uint32_t host : w.hostsInOrder) {
        if (hostTotals[host] > 0) {
            hostsOf[categoryOf(host)].push_back(host);
        }
    }
    {
        // Grouping and summing use the raw category text, and label() is applied as the entry is
        // stored. Later lookups into r.categories therefore have to go through label() as well.
        std::vector<std::pair<std::string, std::int64_t>> list;
        for (const auto& [category, hosts] : hostsOf) {
            std::int64_t n = 0;
            for (auto host : hosts) {
                n += hostTotals[host];
            }
            list.emplace_back(category, n);
        }
        sortDescending(list, [](const auto& entry) { return entry.second; });
        for (const auto& [category, n] : list) {
            r.categories.push_back({label(category), n, ""});
        }
    }
    for (const auto& [category, hosts] : hostsOf) {
        // The sort works on a copy, because hostsOf is const here and is walked again for the
        // monthly sums.
        std::vector<std::uint32_t> sorted = hosts;
        sortDescending(sorted, [&](std::uint32_t host) { return hostTotals[host]; });
        std::vector<Count> domains;
        for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) {
            domains.push_back({w.hostLabels[sorted[i]], hostTotals[sorted[i]], ""});
        }
        r.categoryTopDomains.push_back({label(category), std::move(domains)});
    }
    {
        // Months ascending, categories ascending within a month: the visits per host and day summed by
        // the host's category and the day's month.
        std::vector<std::uint32_t> hostCategory(w.hosts.size(), 0);
        // A category's position in this vector is its number in hostCategory. The pointers refer
        // to the keys of hostsOf, which stay in place because hostsOf is not changed after this.
        std::vector<const std::string*> categoryNames;
        for (const auto& [category, hosts] : hostsOf) {
            for (auto host : hosts) {
                hostCategory[host] = static_cast<std::uint32_t>(categoryNames.size());
            }
            categoryNames.push_back(&category);
        }
        FlatMap<std::int64_t> monthOfDay; // day bits → month order
        FlatMap<std::int64_t> sums;       // (category, month's slot in `monthOrders`)
        std::vector<std::int64_t> monthOrders;
        FlatMap<std::uint32_t> monthSlot;
        for (const auto& [key, count] : w.hostDays) {
            // The cast keeps the low 32 bits, which are the day, and key >> 32 gives the host: the
            // key 0x0000000500000010 is host 5 on day bits 0x10.
            const auto day = static_cast<std::uint32_t>(key);
            // Many hosts share a day, so the month is worked out once per distinct day and looked
            // up afterwards. The value stored for a day is the slot of its month in monthOrders.
            auto [month, newDay] = monthOfDay.try_emplace(day);
            if (newDay) {
                const std::int64_t order = monthOrder(bitsDay(day));
                // A month order takes 64 bits and would not fit beside the category in one packed
                // key, so each distinct month gets a small slot number: 0 for the first one met, 1
                // for the next. Slots follow the order of meeting, not the calendar.
                auto [slot, newMonth] = monthSlot.try_emplace(static_cast<std::uint64_t>(order));
                if (newMonth) {
                    slot->second = static_cast<std::uint32_t>(monthOrders.size());
                    monthOrders.push_back(order);
                }
                month->second = slot->second;
            }
            sums[pack(hostCategory[key >> 32], static_cast<std::uint32_t>(month->second))] += count;
        }
        // Turning the slots back into month orders inside a std::map restores the calendar order
        // that the slot numbers do not carry.
        std::map<std::int64_t, std::map<std::string, std::int64_t>> months;
        for (const auto& [key, count] : sums) {
            months[monthOrders[key & 0xFFFFFFFF]][*categoryNames[key >> 32]] += count;
        }
        OrderedMap<std::vector<Count>> groups;
        for (const auto& [month, categories] : months) {
            for (const auto& [category, n] : categories) {
                // The group is keyed by the labelled category because the lookup below uses the
                // label stored in r.categories.
                groups[label(category)].push_back({monthLabelOf(month), n, ""});
            }
        }
        for (std::size_t i = 0; i < r.categories.size() && i < 5; ++i) {
            if (const auto* list = groups.find(r.categories[i].label)) {
                r.categoryTrends.push_back({r.categories[i].label, *list});
            }
        }
    }

    // Topics over the pages (source and URL).
    {
        // A URL has one topic: its visits over every source, URLs ascending within a topic.
        std::vector<std::int64_t> urlVisits(w.urls.size(), 0);
        // Marks the URLs that have an entry in w.pages. A zero in urlVisits could not by itself
        // tell a URL without pages from one whose counts add up to zero.
        std::vector<bool> seen(w.urls.size(), false);
        for (const auto& [key, page] : w.pages) {
            // The high half of the key is ignored, which merges the sources: a URL with 4 visits
            // from one source and 3 from another gets 7.
            const auto url = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
            seen[url] = true;
            urlVisits[url] += page.count;
        }
        std::map<std::string, std::vector<std::pair<std::uint32_t, std::int64_t>>> perTopic;
        for (std::uint32_t url : w.urlsInOrder()) {
            if (!seen[url]) {
                continue;
            }
            perTopic[w.topics[w.urlTopic[url]]].emplace_back(url, urlVisits[url]);
        }
        std::vector<std::pair<std::string, std::int64_t>> list;
        for (const auto& [topic, urls] : perTopic) {
            std::int64_t n = 0;
            for (const auto& [url, count] : urls) {
                n += count;
            }
            list.emplace_back(topic, n);
        }
        sortDescending(list, [](const auto& entry) { return entry.second; });
        for (const auto& [topic, n] : list) {
            r.topics.push_back({label(topic), n, ""});
        }
        for (const auto& [topic, urls] : perTopic) {
            std::vector<std::pair<std::uint32_t, std::int64_t>> sorted(urls.begin(), urls.end());
            sortDescending(sorted, [](const auto& entry) { return entry.second; });
            std::vector<Count> pages;
            // urlLabel is called for the three leading pages of a topic at most, not for each URL
            // of the window.
            for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) {
                pages.push_back({w.urlLabel(sorted[i].first), sorted[i].second, ""});
            }
            r.topicPages.push_back({label(topic), std::move(pages)});
        }
    }
    {
        std::map<std::int64_t, std::map<std::string, std::int64_t>> months;
        for (const auto& [key, count] : w.topicMonths) {
            // The low half of the key is a month order squeezed into 32 bits. UINT32_MAX stands
            // for no month and becomes INT64_MIN, which sorts before every real month; other
            // values go through int32_t to get their sign back, so 0xFFFFFFFE reads as -2.
            const auto month = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
            months[month == UINT32_MAX ? INT64_MIN
                                       : static_cast<std::int64_t>(static_cast<std::int32_t>(month))]
                  [w.topics[key >> 32]] += count;
        }
        OrderedMap<std::vector<Count>> groups;
        for (const auto& [month, topics] : months) {
            for (const auto& [topic, n] : topics) {
                groups[label(topic)].push_back({monthLabelOf(month), n, ""});
            }
        }
        // As with the categories, the leading five topics are taken in ranking order, so r.topics
        // must already be filled and sorted.
        for (std::size_t i = 0; i < r.topics.size() && i < 5; ++i) {
            if (const auto* list = groups.find(r.topics[i].label)) {
                r.topicTrends.push_back({r.topics[i].label, *list});
            }
        }
    }

    userTags(b);
}

} // namespace kestrove::report
