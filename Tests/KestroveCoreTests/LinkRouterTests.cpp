/*
 * Checks how a link is routed to a browser, from stored settings down to the parsed URL. Settings
 * go out through a RouterStore into the archive under one key as JSON text, and several tests put
 * or read that text directly to pin down the format. Matching is tested on plain strings, first
 * for a single pattern, then for the order of a rule list, and finally for the glob and the URL
 * parser by themselves. Store tests share a fixture with a new archive for each test, while the
 * others need no state.
 */
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/LinkRouter.h"
#include "KestroveCore/URLParts.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrove;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {

// The router is built from the archive, and the archive from the platform's root folder, so the
// members stand in that order. Destruction runs in reverse, which ends the router before the
// archive it was given.
struct RouterStoreTest : ::testing::Test {
    TestPlatform platform;
    std::unique_ptr<ArchiveStore> archive;
    std::unique_ptr<RouterStore> router;

    void SetUp() override {
        archive = std::make_unique<ArchiveStore>(platform.root / "kestrove.db");
        router = std::make_unique<RouterStore>(*archive);
    }
};

// Kept in upper case on purpose: one test stores the same UUID in lower case and expects this form
// back.
const std::string ruleID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

} // namespace

TEST(LinkTargetTest, IdentityAndLabel) {
    // The bar stays even when the profile is empty, so a browser without a profile still has a
    // two-part id.
    EXPECT_EQ(LinkTarget(BrowserKind::safari, "").id(), "safari|");
    EXPECT_EQ(LinkTarget(BrowserKind::chrome, "Profile 1").id(), "chrome|Profile 1");
    EXPECT_EQ(LinkTarget(BrowserKind::chrome, "").label(), "Google Chrome");
    EXPECT_EQ(LinkTarget(BrowserKind::chrome, "Profile 1").label(), "Google Chrome \u00B7 Profile 1");
    EXPECT_NE(LinkTarget(BrowserKind::chrome, "a"), LinkTarget(BrowserKind::chrome, "b"));
}

TEST(RouteRuleTest, NewRulesGetFreshUUIDs) {
    // Both rules have the same pattern and target, so only the id can tell them apart.
    RouteRule a("x.com", {BrowserKind::chrome, ""});
    RouteRule b("x.com", {BrowserKind::chrome, ""});
    EXPECT_NE(a.id, b.id);
    ASSERT_EQ(a.id.size(), 36u);
    // In the 8-4-4-4-12 text form the version digit follows 8 + 1 + 4 + 1 characters, which is
    // index 14. A 4 there marks a random UUID.
    EXPECT_EQ(a.id[14], '4');
    // A default-made rule already has an id of its own, so a JSON reader that failed to overwrite
    // it would show up here.
    EXPECT_EQ(a.id, nlohmann::json(a).get<RouteRule>().id);
    // A rule made without arguments, then filled in, has an identity too.
    RouteRule filled;
    filled.pattern = "x.com";
    EXPECT_EQ(filled.id.size(), 36u);
    EXPECT_NE(filled.id, RouteRule().id);
}

TEST_F(RouterStoreTest, RulesWithoutAValidIdAreStoredWithAFreshOne) {
    RouterConfig config;
    config.enabled = false;
    config.rules.push_back(RouteRule("a.example", {BrowserKind::chrome, "Default"}));
    config.rules.push_back(RouteRule("b.example", {BrowserKind::firefox, ""}));
    config.rules.push_back(RouteRule("c.example", {BrowserKind::safari, ""}));
    // The constructor supplies a valid id, so the bad ones have to be set afterwards.
    config.rules[1].id = "";
    config.rules[2].id = "not-a-uuid";
    router->save(config);

    RouterConfig read = router->config();
    EXPECT_FALSE(read.enabled) << "one rule without an id must not cost every stored rule";
    ASSERT_EQ(read.rules.size(), 3u);
    EXPECT_EQ(read.rules[0], config.rules[0]);
    // Rule 0 had a valid id and must come back unchanged, so the loop starts at 1. The other two
    // are compared by pattern because their ids were replaced.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(read.rules[i].pattern, config.rules[i].pattern);
        EXPECT_EQ(read.rules[i].id.size(), 36u);
    }
    EXPECT_NE(read.rules[1].id, read.rules[2].id);
}

TEST_F(RouterStoreTest, AbsentValueGivesDefaults) {
    RouterConfig config = router->config();
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.fallback, LinkTarget(BrowserKind::safari, ""));
    EXPECT_TRUE(config.rules.empty());
    EXPECT_TRUE(config.profiles.empty());
}

TEST_F(RouterStoreTest, SaveThenReadGivesEqualConfiguration) {
    RouterConfig config;
    // All four settings differ from their defaults, so one that was lost on the way could not pass
    // as equal.
    config.enabled = false;
    config.fallback = {BrowserKind::brave, "Profile 2"};
    config.rules.push_back(RouteRule("github.com", {BrowserKind::chrome, "Default"}));
    config.rules.push_back(RouteRule("*.news.example/x*", {BrowserKind::firefox, ""}));
    config.profiles["chrome"] = {"Work", "Profile 9"};
    router->save(config);
    EXPECT_EQ(router->config(), config);

    // Reads the raw text because a key or browser name changed in both writer and reader would
    // still pass the round trip, yet make settings already stored unreadable.
    auto stored = nlohmann::json::parse(*archive->metaGet("router.config"));
    EXPECT_EQ(stored["rules"][0]["target"]["browser"], "chrome");
    EXPECT_EQ(stored["fallback"]["profile"], "Profile 2");
}

TEST_F(RouterStoreTest, TopLevelKeysFallBackOneByOne) {
    // A missing key takes its own default without disturbing the others, and the unknown key is
    // ignored.
    archive->metaSet("router.config", R"({"enabled":false,"extra":[1,2]})");
    RouterConfig config = router->config();
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.fallback.browser, BrowserKind::safari);
    EXPECT_TRUE(config.rules.empty());

    archive->metaSet(
        "router.config",
        R"({"rules":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","pattern":"a.b","target":{"browser":"arc","profile":""}}]})");
    config = router->config();
    ASSERT_EQ(config.rules.size(), 1u);
    EXPECT_EQ(config.rules[0].id, ruleID); // identity compares as a UUID, whatever the letter case
    EXPECT_TRUE(config.enabled);
}

// Missing top-level keys are filled in singly, but a wrong type or a broken entry discards the
// whole value. Reading is also stricter than saving: a rule with a bad id gets a new one on save,
// but is rejected here.
TEST_F(RouterStoreTest, AnyNestedErrorGivesTheDefaultsAsAWhole) {
    // A valid rule placed next to a bad value shows that the good part is not rescued.
    const std::string good =
        R"({"id":")" + ruleID + R"(","pattern":"a.com","target":{"browser":"chrome","profile":""}})";
    // Many cases set enabled to false, the opposite of the default, so a partly kept result would
    // differ from RouterConfig(). The deep nesting case is balanced JSON, and reading it must
    // return normally.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{enabled: false"},
        {"empty text", ""},
        {"array at the top", "[]"},
        {"enabled as number", R"({"enabled":0,"rules":[)" + good + "]}"},
        {"enabled as string", R"({"enabled":"false"})"},
        {"rules not an array", R"({"enabled":false,"rules":{}})"},
        {"rule without id",
         R"({"enabled":false,"rules":[{"pattern":"a","target":{"browser":"chrome","profile":""}}]})"},
        {"rule id not a UUID",
         R"({"enabled":false,"rules":[{"id":"1","pattern":"a","target":{"browser":"chrome","profile":""}}]})"},
        {"rule without pattern",
         R"({"enabled":false,"rules":[{"id":")" + ruleID +
             R"(","target":{"browser":"chrome","profile":""}}]})"},
        {"pattern as number",
         R"({"enabled":false,"rules":[{"id":")" + ruleID +
             R"(","pattern":7,"target":{"browser":"chrome","profile":""}}]})"},
        {"target without profile",
         R"({"enabled":false,"rules":[{"id":")" + ruleID +
             R"(","pattern":"a","target":{"browser":"chrome"}}]})"},
        {"unknown browser in one of two rules",
         R"({"enabled":false,"rules":[)" + good + R"(,{"id":")" + ruleID +
             R"(","pattern":"b","target":{"browser":"netscape","profile":""}}]})"},
        {"capitalised browser", R"({"enabled":false,"fallback":{"browser":"Chrome","profile":""}})"},
        {"fallback as string", R"({"enabled":false,"fallback":"chrome"})"},
        {"profiles list of numbers", R"({"enabled":false,"profiles":{"chrome":[1]}})"},
        {"profiles as array", R"({"enabled":false,"profiles":["a"]})"},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
    };
    for (const auto& c : cases) {
        archive->metaSet("router.config", c.text);
        EXPECT_EQ(router->config(), RouterConfig()) << c.name;
        EXPECT_EQ(archive->metaGet("router.config"), c.text)
            << c.name << ": stored text stays until the next save";
    }
}

TEST_F(RouterStoreTest, UnencodableConfigurationIsNotWritten) {
    RouterConfig good;
    good.enabled = false;
    router->save(good);
    RouterConfig bad;
    // The byte 0xFF never occurs in UTF-8, so this pattern cannot be written as JSON. The save
    // must then leave the earlier value alone and let no exception out.
    bad.rules.push_back(RouteRule("bad\xff", {BrowserKind::chrome, ""}));
    router->save(bad);
    // The good value has enabled off and no rules, so it differs from both the bad value and the
    // defaults.
    EXPECT_EQ(router->config(), good);
}

// MARK: matching

TEST(RuleEngineTest, FirstMatchingRuleWins) {
    // Rules a and b both match the URL below, so swapping them shows that list position decides
    // and not how specific a pattern is.
    RouteRule a("example.com", {BrowserKind::chrome, ""});
    RouteRule b("*.example.com", {BrowserKind::firefox, ""});
    RouteRule never("nothing.test", {BrowserKind::edge, ""});
    const std::string url = "https://www.example.com/";
    EXPECT_EQ(RuleEngine::match(url, {a, b})->id, a.id);
    EXPECT_EQ(RuleEngine::match(url, {b, a})->id, b.id);
    EXPECT_EQ(RuleEngine::match(url, {never, b})->id, b.id);
    EXPECT_FALSE(RuleEngine::match(url, {}));
    EXPECT_FALSE(RuleEngine::match(url, {never}));
}

TEST(RuleEngineTest, PatternKinds) {
    // A domain matches itself and its subdomains, and the cut must fall on a dot. So
    // a.b.example.com passes, while notexample.com fails although it ends in the same letters.
    struct Case {
        const char* pattern;
        // The host is compared after decoding, so %65xample.com equals example.com. Text before
        // the @ is not part of it, and xn-- names are not converted to their Unicode form.
        const char* url;
        bool expected;
    } cases[] = {
        // domain patterns
        {"example.com", "https://example.com/", true},
        {"example.com", "http://a.b.example.com/x", true},
        {"example.com", "https://notexample.com/", false},
        {"example.com", "https://example.com.evil.test/", false},
        {".example.com", "https://www.example.com/", false},
        {"  Example.COM\t", "https://EXAMPLE.com/", true},
        {"example.com", "mailto:someone@example.com", false},
        {"example.com", "not a url", false},
        {"   ", "https://example.com/", false},
        {"", "https://example.com/", false},
        {"example.com\n", "https://example.com/", false}, // line breaks are not trimmed
        // user parts, ports, escapes, IDN hosts
        {"example.com", "https://user:pw@example.com:8443/x", true},
        {"evil.test", "https://evil.test@example.com/", false},
        {"example.com", "https://%65xample.com/", true},
        {"bücher.de", "https://BÜCHER.de/", true},
        {"xn--bcher-kva.de", "https://bücher.de/", false},
        {"example.com", "https://[::1]:80/", false},
        {"::1", "http://[::1]:8080/", true},
        {"example.com", "http://example.com:99999/", false},
        // host globs
        {"*", "https://any.host/", true},
        {"*", "file:///etc/passwd", false},
        {"*.example.com", "https://www.example.com/", true},
        {"*.example.com", "https://example.com/", false},
        {"exa?ple.com", "https://example.com:8080/", true},
        {"a.c*", "https://abc.com/", false},
        {"a+b*", "https://a+b.com/", true},
        {"a+b*", "https://aab.com/", false},
        {"[ab]*", "https://a.com/", false},
        {"(x)*", "https://(x).com/", true},
        // path patterns
        {"example.com/docs*", "https://example.com/docs/page", true},
        {"example.com/docs*", "http://example.com:8080/docs", true},
        {"example.com/docs*", "https://example.com/other", false},
        {"https://example.com/*", "https://example.com/x", true},
        {"https://example.com/*", "http://example.com/x", false},
        {"example.com/", "https://example.com/", true},
        {"example.com/", "https://example.com", false},
        {"*/search?q=*", "https://example.com/search?q=1", true},
        {"example.com/a b*", "https://example.com/a%20b/c", true},
        {"ex*.com/P*", "https://EXAMPLE.com/path", true},
        {"*user:pw@*/*", "https://user:pw@example.com/", true},
        {"*user:pw@*", "https://user:pw@example.com/", false}, // a host glob never sees the user part
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RuleEngine::matches(c.pattern, c.url), c.expected) << c.pattern << " vs " << c.url;
    }
}

TEST(RuleEngineTest, GlobCoversTheWholeTextByCharacters) {
    // A star must be able to give up its first stop. For a*b against axxbxxb, stopping at the
    // first b leaves xxb over, so the star has to stretch to the last b.
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"?", "", false},
        {"a*b", "ab", true},
        {"a*b", "axxbxxb", true},
        {"a*b", "axxbxxc", false},
        {"*a*b*c*", "xaxbxcx", true},
        {"?", "é", true},       // precomposed
        {"?", "e\u0301", true}, // e + combining accent is one character
        {"??", "e\u0301", false},
        {"?", "👍🏽", true},
        {".", "x", false},
        {"a.b", "a.b", true},
        {"a\\b", "a\\b", true},
        {"**", "anything", true},
    };
    for (const auto& c : cases) {
        // Calls glob directly, because matches refuses an empty pattern while glob lets it match
        // empty text.
        EXPECT_EQ(RuleEngine::glob(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
    }
}

TEST(RuleEngineTest, HostilePatternsFinishWithoutCrashing) {
    const std::string longURL = "https://example.com/" + std::string(200000, 'a');
    // The text is a long run of the letter a, so each a* can stop almost anywhere. With a final b
    // that never comes, trying every combination of stops would not finish.
    std::string manyStars;
    for (int i = 0; i < 2000; ++i)
        manyStars += "a*";
    // The URL has 200000 letters after the slash, so 200000 question marks fit exactly and 199999
    // leave one letter uncovered.
    struct Case {
        std::string pattern;
        bool expected;
    } cases[] = {
        {std::string(100000, '*'), true},
        {"*/" + manyStars + "b", false},
        {"*/" + manyStars, true},
        {"example.com/" + std::string(200000, '?'), true},
        {"example.com/" + std::string(199999, '?'), false},
        {std::string(300000, 'x'), false},
    };
    // How fast they finish is measured by the rule matching benchmark.
    for (const auto& c : cases) {
        EXPECT_EQ(RuleEngine::matches(c.pattern, longURL), c.expected) << c.pattern.substr(0, 20);
    }
    // One match walks every rule over the same long URL.
    std::vector<RouteRule> rules;
    for (const auto& c : cases)
        rules.emplace_back(c.pattern, LinkTarget(BrowserKind::chrome, ""));
    std::rotate(rules.begin(), rules.begin() + 1, rules.end()); // the first rule to match is now the second
    auto first = RuleEngine::match(longURL, rules);
    ASSERT_TRUE(first);
    // After the rotation the rules stand in the order of cases 1, 2, 3, 4, 5, 0. Case 1 fails and
    // case 2 matches, whereas unrotated the run of stars would win at once.
    EXPECT_EQ(first->pattern, cases[2].pattern);
}

TEST(URLPartsTest, Components) {
    // The password itself contains an @, so the user part has to end at the last one before the
    // host, and the user name at the first colon.
    auto parts = parseURL("HTTPS://us%20er:p@ss@Host.Example:8080/a%2Fb/c?q=1#frag");
    ASSERT_TRUE(parts);
    // Scheme and host keep their letter case, so ignoring case is left to the matching code.
    EXPECT_EQ(parts->scheme, "HTTPS");
    EXPECT_EQ(parts->user, "us er");
    EXPECT_EQ(parts->password, "p@ss");
    EXPECT_EQ(parts->host, "Host.Example");
    EXPECT_EQ(parts->port, 8080);
    // The escaped slash is decoded too, so afterwards it cannot be told from a real path
    // separator.
    EXPECT_EQ(parts->path, "/a/b/c");
    EXPECT_EQ(parts->query, "q=1");
    EXPECT_EQ(parts->fragment, "frag");

    // Each text breaks a different rule, such as a space in the host, a cut-off escape, a scheme
    // starting with a digit or an unclosed bracket, and must give no result at all.
    for (const char* bad : {"",
                            "http://a b/",
                            "http://x/%zz",
                            "http://x/%4",
                            "1http://x",
                            "http://x:port/",
                            "http://[::1/",
                            "http://x\n/",
                            "\xff"}) {
        EXPECT_FALSE(parseURL(bad)) << bad;
    }
    auto relative = parseURL("example.com/path");
    ASSERT_TRUE(relative);
    // A successful parse does not promise a host: without a scheme the whole text becomes the
    // path, so callers have to ask hasHost().
    EXPECT_FALSE(relative->hasHost());
    EXPECT_EQ(relative->path, "example.com/path");
}
