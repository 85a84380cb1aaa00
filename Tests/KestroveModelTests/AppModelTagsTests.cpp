#include "ActionFixture.h"

#include <map>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::actions;

namespace {

using Scope = AppModel::HistoryTagScope;
// key → (category, source) of one category table.
using Tags = std::map<std::string, std::pair<std::string, std::string>>;

// Compared character by character with the model's error, curly apostrophe included; QString reads
// these bytes as UTF-8, so the file must stay in that encoding.
const char* const saveFailure = "Couldn’t save this local tag. The archive was not changed.";
const char* const clearFailure = "Couldn’t clear this local tag. The archive was not changed.";

struct AppModelTagsTest : ::testing::Test, ActionFixture {
    void SetUp() override {
        const Date at = dateOf(clock->now()) - std::chrono::hours(3);
        // Three hosts share the site example.com, so a whole-site tag has several rows to write.
        // The numeric address and other.org stand outside it and show whether a tag spreads too
        // far.
        visit("https://docs.example.com/guide", at, "Guide");
        visit("https://api.example.com/v1", at, "API");
        visit("https://example.com/", at, "Home");
        visit("http://10.0.0.1/admin", at, "Router");
        visit("https://other.org/", at, "Other");
        // A classifier label beside the user's own.
        archive->db->execute("INSERT INTO domain_categories (host, category, confidence, source) "
                             "VALUES ('api.example.com', 'development', 0.8, 'auto')");
    }

    // Table and column names cannot be bound as SQL parameters, so both are spliced into the query
    // text; pass only literals. A NULL category or source reads as an empty string.
    Tags tags(const std::string& table, const std::string& key) {
        Tags result;
        archive->db->forEach("SELECT " + key + " k, category, source FROM " + table, {}, [&](const Row& row) {
            result[row["k"].text().value_or("")] = {row["category"].text().value_or(""),
                                                    row["source"].text().value_or("")};
        });
        return result;
    }
    Tags domainTags() { return tags("domain_categories", "host"); }
    Tags pageTags() { return tags("page_categories", "url"); }

    // Fills in only the address and host; every other field keeps its default, so the tagging
    // calls under test must manage with these two.
    AppModel::HistoryRow row(const QString& url, const QString& host) {
        AppModel::HistoryRow r;
        r.url = url;
        r.host = host;
        return r;
    }
    AppModel::HistoryRow docs() { return row("https://docs.example.com/guide", "docs.example.com"); }

    // The archive refuses every write from now on, as a read-only file does.
    void makeReadOnly() { archive->db->execute("PRAGMA query_only = ON"); }

    // Null when no row has exactly this address, so assert on the result before using it. Rows
    // arrive with the reload, hence the settle() before the call.
    const AppModel::HistoryRow* shownRow(const QString& url) {
        for (const auto& r : model->historyRows()) {
            if (r.url == url) {
                return &r;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(AppModelTagsTest, EachScopeWritesItsOwnKeys) {
    struct Case {
        Scope scope;
        AppModel::HistoryRow row;
        Tags pages;
        Tags domains;
    };
    // The seeded label, expected to survive wherever the tagged scope does not cover
    // api.example.com.
    const Tags autoTag{{"api.example.com", {"development", "auto"}}};
    const Case cases[] = {
        {Scope::page, docs(), {{"https://docs.example.com/guide", {"reading", "user"}}}, autoTag},
        {Scope::domain,
         docs(),
         {},
         {{"api.example.com", {"development", "auto"}}, {"docs.example.com", {"reading", "user"}}}},
        {Scope::rollup,
         docs(),
         {},
         {{"api.example.com", {"reading", "user"}},
          {"docs.example.com", {"reading", "user"}},
          {"example.com", {"reading", "user"}}}},
        // An address of four numbers is its own site.
        {Scope::rollup,
         row("http://10.0.0.1/admin", "10.0.0.1"),
         {},
         {{"10.0.0.1", {"reading", "user"}}, {"api.example.com", {"development", "auto"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AppModel::rawValue(c.scope).toStdString() + " " + c.row.host.toStdString());
        // Cases share one archive, so each starts by restoring the seeded tags. The whole-site
        // case turns api.example.com into a user tag, which the second delete then removes;
        // without the insert, the numeric-address case would find no classifier label there. OR
        // REPLACE covers the cases where the label is still present.
        archive->db->execute("DELETE FROM page_categories");
        archive->db->execute("DELETE FROM domain_categories WHERE source = 'user'");
        archive->db->execute("INSERT OR REPLACE INTO domain_categories (host, category, confidence, source) "
                             "VALUES ('api.example.com', 'development', 0.8, 'auto')");
        AppModel& m = makeModel();
        EXPECT_TRUE(m.setHistoryTag(c.row, c.scope, "reading"));
        EXPECT_FALSE(m.historyActionError());
        EXPECT_EQ(pageTags(), c.pages);
        EXPECT_EQ(domainTags(), c.domains);
    }
}

TEST_F(AppModelTagsTest, ClearingRemovesTheScopesTagsAndAWholeSiteLosesClassifierLabelsToo) {
    AppModel& m = makeModel();
    ASSERT_TRUE(m.setHistoryTag(docs(), Scope::page, "reading"));
    ASSERT_TRUE(m.setHistoryTag(docs(), Scope::domain, "docs"));
    // A tag on another site, written straight to the archive, which the whole-site clear below
    // must leave alone.
    archive->setDomainCategory("other.org", "misc");

    EXPECT_TRUE(m.clearHistoryTag(docs(), Scope::page));
    EXPECT_TRUE(pageTags().empty());
    EXPECT_TRUE(m.clearHistoryTag(docs(), Scope::page)); // nothing left to clear is fine
    EXPECT_TRUE(m.clearHistoryTag(docs(), Scope::rollup));
    // Before the whole-site clear the table held api.example.com (auto), docs.example.com (user)
    // and other.org (user); the first two belong to example.com and go, whatever their source.
    EXPECT_EQ(domainTags(), (Tags{{"other.org", {"misc", "user"}}}));
    EXPECT_FALSE(m.historyActionError());
}

TEST_F(AppModelTagsTest, AChangeReloadsTheReportAndTheRowsShowTheNewTag) {
    AppModel& m = makeModel();
    ASSERT_TRUE(m.setHistoryTag(docs(), Scope::domain, "docs"));
    ASSERT_TRUE(m.setHistoryTag(docs(), Scope::page, "reading"));
    EXPECT_FALSE(m.report()); // the reload runs after the call returns
    settle();
    ASSERT_TRUE(m.report());
    // The list holds "docs" even though the page tag covers that host's only visit, and
    // "development" from the classifier, so it is not limited to user tags or to what the rows
    // display.
    EXPECT_EQ(m.historyCategories(), QStringList({"development", "docs", "reading"}));
    const auto* shown = shownRow("https://docs.example.com/guide");
    ASSERT_TRUE(shown);
    // The page's tag comes before the domain's.
    EXPECT_EQ(shown->category, QString("reading"));
    EXPECT_EQ(shown->tagScope, QString("page"));
    EXPECT_EQ(shown->domainCategory, QString("docs"));
}

TEST_F(AppModelTagsTest, AReadOnlyArchiveRefusesEveryRetagAndKeepsItsTags) {
    AppModel& m = makeModel();
    ASSERT_TRUE(m.setHistoryTag(docs(), Scope::page, "reading"));
    // Lets the reload queued by the first tag finish before writes are refused.
    settle();
    const Tags pages = pageTags();
    const Tags domains = domainTags();
    makeReadOnly();

    // The two messages differ, so the check after the clear cannot pass on the error left by the
    // set. The clear must fail even at domain scope, where docs.example.com has no tag to remove.
    for (Scope scope : AppModel::historyTagScopes()) {
        SCOPED_TRACE(AppModel::rawValue(scope).toStdString());
        EXPECT_FALSE(m.setHistoryTag(docs(), scope, "video"));
        EXPECT_EQ(m.historyActionError(), QString(saveFailure));
        EXPECT_FALSE(m.clearHistoryTag(docs(), scope));
        EXPECT_EQ(m.historyActionError(), QString(clearFailure));
    }
    archive->db->execute("PRAGMA query_only = OFF");
    EXPECT_EQ(pageTags(), pages);
    EXPECT_EQ(domainTags(), domains);

    // The next call starts without the old error.
    EXPECT_TRUE(m.setHistoryTag(docs(), Scope::domain, "docs"));
    EXPECT_FALSE(m.historyActionError());
}

// The trigger counts user tags before each insert: the first host sees 0 and passes, the second
// sees 1 and is aborted. ABORT undoes only the statement that failed, so hosts written by earlier
// statements disappear only if the whole change is rolled back.
TEST_F(AppModelTagsTest, AWholeSiteWriteThatFailsHalfwayLeavesNoHostTagged) {
    AppModel& m = makeModel();
    // The archive takes the first host's tag and refuses the next.
    archive->db->execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON domain_categories "
                         "WHEN (SELECT count(*) FROM domain_categories WHERE source = 'user') >= 1 "
                         "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Includes the classifier label on api.example.com, which must also come through the failed
    // write unchanged.
    const Tags before = domainTags();
    EXPECT_FALSE(m.setHistoryTag(docs(), Scope::rollup, "work"));
    EXPECT_EQ(m.historyActionError(), QString(saveFailure));
    EXPECT_EQ(domainTags(), before);
}

TEST_F(AppModelTagsTest, DashboardOverridesReportNothingAndReloadEitherWay) {
    AppModel& m = makeModel();
    m.overrideDomain("other.org", "misc");
    m.overrideRollup("example.com", "work");
    EXPECT_EQ(domainTags(),
              (Tags{{"api.example.com", {"work", "user"}},
                    {"docs.example.com", {"work", "user"}},
                    {"example.com", {"work", "user"}},
                    {"other.org", {"misc", "user"}}}));
    settle();
    ASSERT_TRUE(m.report());
    // Tags are gathered by site: the three example.com hosts count as one entry beside other.org.
    EXPECT_EQ(m.report()->userRollupTags, (std::set<std::string>{"example.com", "other.org"}));

    // A refused override touches neither the error nor the archive, and still reloads.
    m.setHistoryActionError(QString("earlier"));
    makeReadOnly();
    m.overrideDomain("other.org", "video");
    m.overrideRollup("example.com", "video");
    EXPECT_EQ(m.historyActionError(), QString("earlier"));
    // Connecting after the overrides still catches their reloads, because these are delivered
    // during settle(); connecting after settle() would count none.
    int reloads = 0;
    QObject::connect(&m, &AppModel::reportChanged, [&] { ++reloads; });
    settle();
    EXPECT_GE(reloads, 2);
    archive->db->execute("PRAGMA query_only = OFF");
    EXPECT_EQ(domainTags().at("other.org").first, "misc");
}
