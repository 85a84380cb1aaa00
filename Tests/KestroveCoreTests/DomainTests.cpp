#include "KestroveCore/Domain.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/SQLiteStore.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;

TEST(Domain, RollupTable) {
    ASSERT_EQ(Domain::multipartTLDs().size(), 27u);
    const struct {
        const char* host;
        const char* site;
    } cases[] = {
        {"a.b.c", "b.c"},
        {"w.a.b.c", "b.c"},
        {"a.b.c:81", "b.c"},
        {"b.c", "b.c"},
        {"b.c:81", "b.c:81"},
        {"a.co.uk", "a.co.uk"},
        {"x.a.co.uk", "a.co.uk"},
        {"x.user.github.io", "user.github.io"},
        {"co.uk", "co.uk"},
        {"a.b.c.", "b.c"},
        {"a..b.c", "b.c"},
        {"10.0.0.1", "10.0.0.1"},
        {"10.0.0.1:80", "10.0.0.1:80"},
        {"a.b.1x", "b.1x"},
        {"a.b.\xd9\xa3", "a.b.\xd9\xa3"},         // Arabic-Indic digit: numeric
        {"a.b.\xe4\xba\x94", "a.b.\xe4\xba\x94"}, // 五: a letter by category, numeric by value
        {"a.b.1\xcc\x81", "a.b.1\xcc\x81"},       // a digit with a combining mark is one digit
        {"a.b.\xe2\x85\xab"
         "2",
         "a.b.\xe2\x85\xab"
         "2"}, // Roman numeral twelve, then a digit
        {"a.b.\xe4\xba\x94x", "b.\xe4\xba\x94x"},
        {"localhost", "localhost"},
        {"localhost:8080", "localhost:8080"},
        {"user:pw@a.b.c", "user:pw@a.b.c"},
        {"A.B.C", "B.C"},
        {"x.A.CO.UK", "CO.UK"},
        {"", ""},
        {":::", ":::"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Domain::rollup(c.host), c.site) << c.host;
    }
}

TEST(HostExpression, MatchesTheSharedRuleInSQL) {
    kestrove::testing::TempDir dir;
    SQLiteStore db(dir / "h.db", false);
    const std::string longText(50, 'z');
    const struct {
        const char* url;
        std::string host;
    } cases[] = {
        {"https://www.example.com/path?q=1", "www.example.com"},
        {"http://user:pw@host:8080/x", "user:pw@host:8080"},
        {"HTTPS://Upper.Example/", "Upper.Example"},
        {"https://no-slash.example", "no-slash.example"},
        {"httpfoo", "ttpfoo"}, // no "//": from the second character
        {"http:/a/b", "ttp:"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto rows =
            db.query("SELECT " + std::string(kHostExpression) + " AS h FROM (SELECT ? AS url)", {c.url});
        EXPECT_EQ(rows[0].text("h"), c.host) << c.url;
    }
    auto rows = db.query("SELECT " + hostExpression("v.url") + " AS h FROM (SELECT ? AS url) v",
                         {"about:" + longText});
    EXPECT_EQ(rows[0].text("h"), ("about:" + longText).substr(0, 40));
}
