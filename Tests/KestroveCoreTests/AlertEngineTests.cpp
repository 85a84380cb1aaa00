#include "KestroveCore/AlertEngine.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/ISO8601.h"
#include "ManualClock.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ManualClock;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {

struct Notice {
    std::string title, body;
    bool operator==(const Notice&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << "{" << n.title << " / " << n.body << "}";
}
using Notices = std::vector<Notice>;

struct AlertEngineTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(sys_days{2026y / 5 / 20} + 12h);
    std::unique_ptr<ArchiveStore> archive;
    std::unique_ptr<AlertEngine> engine;
    Notices delivered;
    Date now = dateOf(clock->now());

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        fs::create_directories(platform.root / "archive");
        archive = std::make_unique<ArchiveStore>(platform.root / "archive/kestrove.db");
        restart();
    }
    // A new engine over the same archive, as after a relaunch.
    void restart() {
        engine = std::make_unique<AlertEngine>(*archive, clock);
        engine->deliver = [this](const std::string& t, const std::string& b) { delivered.push_back({t, b}); };
    }
    // The clock's date; the zone is UTC.
    std::string today() {
        year_month_day day{floor<days>(clock->now())};
        char text[16];
        std::snprintf(text,
                      sizeof text,
                      "%04d-%02u-%02u",
                      static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()),
                      static_cast<unsigned>(day.day()));
        return text;
    }
    void focus(const std::string& app,
               const std::string& url,
               double active,
               Date start,
               Date end,
               std::int64_t ticks = 1) {
        archive->db->execute(
            "INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) VALUES (?,?,?,?,?,?,?)",
            {ISO8601::format(start), ISO8601::format(end), app, url, "", ticks, active});
    }
    // Focus counted for today and long over, so it is no live streak.
    void focusToday(const std::string& url, double active) {
        focus("Google Chrome", url, active, now - 1s, now - 1s);
    }
    void configure(AlertConfig config) {
        config.enabled = true;
        engine->saveConfig(config);
    }
    Notices evaluate() {
        delivered.clear();
        engine->evaluate(now);
        return delivered;
    }
    std::optional<std::string> fired() { return archive->metaGet("alerts.fired"); }
};

AlertConfig daily(std::int64_t minutes) {
    AlertConfig c;
    c.dailyMinutes = minutes;
    return c;
}

} // namespace

TEST_F(AlertEngineTest, ConfigurationIsStoredAsJSONAndReadBackWhole) {
    EXPECT_EQ(engine->config(), AlertConfig{});
    AlertConfig config;
    config.enabled = true;
    config.dailyMinutes = 90;
    config.streakMinutes = 25;
    config.agentMinutes = 10;
    config.siteCaps = {{"news.example", 15}, {"vidéo.example", 30}};
    engine->saveConfig(config);
    EXPECT_EQ(engine->config(), config);
    auto stored = nlohmann::json::parse(*archive->metaGet("alerts.config"));
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"enabled":true,"dailyMinutes":90,"streakMinutes":25,
        "agentMinutes":10,"siteCaps":{"news.example":15,"vidéo.example":30}})"));
}

TEST_F(AlertEngineTest, AnyFaultInTheStoredConfigurationGivesTheDefaults) {
    const std::string valid =
        R"({"enabled":true,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3,"siteCaps":{"a":4}})";
    archive->metaSet("alerts.config", valid);
    ASSERT_TRUE(engine->config().enabled);
    // Keys beyond the five are ignored.
    archive->metaSet("alerts.config",
                     R"({"extra":[1],"enabled":false,"dailyMinutes":1,"streakMinutes":2,)"
                     R"("agentMinutes":3,"siteCaps":{}})");
    EXPECT_EQ(engine->config().dailyMinutes, 1);

    for (
        const char* text : {
            "",
            "not json",
            "[]",
            "null",
            "{}",
            R"({"enabled":true})",
            R"({"enabled":true,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3})", // no siteCaps
            R"({"enabled":1,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3,"siteCaps":{}})", // number as
                                                                                                  // flag
            R"({"enabled":true,"dailyMinutes":1.5,"streakMinutes":2,"agentMinutes":3,"siteCaps":{}})",
            R"({"enabled":true,"dailyMinutes":"1","streakMinutes":2,"agentMinutes":3,"siteCaps":{}})",
            R"({"enabled":true,"dailyMinutes":null,"streakMinutes":2,"agentMinutes":3,"siteCaps":{}})",
            R"({"enabled":true,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3,"siteCaps":[]})",
            R"({"enabled":true,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3,"siteCaps":{"a":"5"}})",
            R"({"enabled":true,"dailyMinutes":18446744073709551615,"streakMinutes":2,"agentMinutes":3,"siteCaps":{}})",
            R"({"enabled":true,"dailyMinutes":1,"streakMinutes":2,"agentMinutes":3,"siteCaps":{}} trailing)",
        }) {
        archive->metaSet("alerts.config", text);
        EXPECT_EQ(engine->config(), AlertConfig{}) << text;
    }
}

TEST_F(AlertEngineTest, AConfigurationThatCannotBeEncodedIsNotStored) {
    configure(daily(5));
    AlertConfig broken = daily(7);
    broken.siteCaps["bad\xff"] = 3;
    engine->saveConfig(broken);
    EXPECT_EQ(engine->config().dailyMinutes, 5);
}

TEST_F(AlertEngineTest, DisabledEvaluatesNothing) {
    AlertConfig config = daily(1);
    config.enabled = false;
    engine->saveConfig(config);
    focusToday("https://a.example/", 9999);
    EXPECT_TRUE(evaluate().empty());
    EXPECT_FALSE(fired());
}

TEST_F(AlertEngineTest, DailyCapIsReachedAtItsMinutesAndRaisedOncePerDay) {
    configure(daily(90));
    struct Case {
        double seconds;
        Notices expected;
    };
    for (const Case& c :
         {Case{5399.9, {}},
          Case{5400, {{"Focused browsing cap reached", "90 focused minutes today (cap 90)"}}},
          Case{5712, {{"Focused browsing cap reached", "95 focused minutes today (cap 90)"}}}}) {
        archive->db->execute("DELETE FROM focus");
        archive->db->execute("DELETE FROM meta WHERE key = 'alerts.fired'");
        restart();
        focusToday("https://a.example/", c.seconds);
        EXPECT_EQ(evaluate(), c.expected) << c.seconds;
    }
    EXPECT_EQ(fired(), today() + "|daily");
    EXPECT_TRUE(evaluate().empty());
    restart(); // the stored state keeps it silent after a relaunch
    EXPECT_TRUE(evaluate().empty());
}

TEST_F(AlertEngineTest, FiredStateOfAnotherDayIsDiscardedAndMalformedStateIgnored) {
    configure(daily(1));
    focusToday("https://a.example/", 60);
    for (const char* stored : {"2000-01-01|daily", "daily", "", "|", ",,,"}) {
        archive->metaSet("alerts.fired", stored);
        restart();
        EXPECT_EQ(evaluate().size(), 1u) << stored;
        EXPECT_EQ(fired(), today() + "|daily");
    }
    archive->metaSet("alerts.fired", today() + "|,,agent,,daily,");
    restart();
    EXPECT_TRUE(evaluate().empty());
}

TEST_F(AlertEngineTest, TheDayIsTheClocksLocalDate) {
    configure(daily(1));
    clock->set(sys_days{2026y / 5 / 20} + 23h + 59min + 59s);
    focus("Google Chrome", "https://a.example/", 60, dateOf(clock->now()) - 1s, dateOf(clock->now()) - 1s);
    engine->evaluate(dateOf(clock->now()));
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(fired(), "2026-05-20|daily");
    // A second later it is the next day: its focus is counted afresh, and there is none yet.
    clock->advance(1.0);
    delivered.clear();
    engine->evaluate(dateOf(clock->now()));
    EXPECT_TRUE(delivered.empty());
    focus("Google Chrome", "https://a.example/", 60, dateOf(clock->now()), dateOf(clock->now()));
    engine->evaluate(dateOf(clock->now()));
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(fired(), "2026-05-21|daily");
}

TEST_F(AlertEngineTest, CapsBelowOneMinuteAreOff) {
    focusToday("https://a.example/", 100000);
    focus("Google Chrome", "https://b.example/", 0, now - 3s, now - 3s, 100000);
    focus("Google Chrome", "https://c.example/", 0, now - 2s, now - 2s, 100000);
    focus("Google Chrome", "https://d.example/", 0, now - 1h, now, 100000); // live for an hour
    for (std::int64_t minutes : {0, -5}) {
        AlertConfig c;
        c.dailyMinutes = minutes;
        c.streakMinutes = minutes;
        c.agentMinutes = minutes;
        c.siteCaps = {{"a.example", minutes}};
        configure(c);
        EXPECT_TRUE(evaluate().empty()) << minutes;
    }
}

TEST_F(AlertEngineTest, SiteCapCountsTheHostAndItsSubdomainsOnly) {
    struct Case {
        const char* url;
        bool counts;
    };
    for (const Case& c : {Case{"https://news.example/a", true},
                          Case{"http://news.example", true},
                          Case{"https://www.news.example/x", true},
                          Case{"https://a.b.news.example/", true},
                          Case{"https://fakenews.example/", false},
                          Case{"https://news.example:8080/", false},
                          Case{"https://news.example.org/", false},
                          Case{"", false}}) {
        archive->db->execute("DELETE FROM focus");
        archive->db->execute("DELETE FROM meta WHERE key = 'alerts.fired'");
        restart();
        AlertConfig config;
        config.siteCaps = {{"news.example", 2}};
        configure(config);
        focusToday(c.url, 120);
        Notices expected;
        if (c.counts)
            expected = {{"Site cap reached", "2 focused minutes on news.example today (cap 2)"}};
        EXPECT_EQ(evaluate(), expected) << c.url;
    }
}

TEST_F(AlertEngineTest, EachSiteHasItsOwnKeyAndTheFiredKeysAreStoredSorted) {
    AlertConfig config = daily(1);
    config.siteCaps = {{"b.example", 1}, {"a.example", 1}, {"quiet.example", 1}};
    configure(config);
    focusToday("https://a.example/", 60);
    focusToday("https://b.example/", 60);
    auto notices = evaluate();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].title, "Focused browsing cap reached");
    EXPECT_EQ(fired(), today() + "|daily,site:a.example,site:b.example");
    EXPECT_TRUE(evaluate().empty());
}

TEST_F(AlertEngineTest, ASiteTypedWithOddCharactersKeepsTheFiredStateIntact) {
    AlertConfig config = daily(1);
    config.siteCaps = {{"odd,site", 1}, {"per%2Ccent", 1}, {"bar|site", 1}};
    configure(config);
    focusToday("https://odd,site/", 60);
    focusToday("https://per%2Ccent/", 60);
    focusToday("https://bar|site/", 60);
    EXPECT_EQ(evaluate().size(), 4u);
    // After a relaunch on the same day nothing is raised twice.
    restart();
    EXPECT_TRUE(evaluate().empty());
    EXPECT_EQ(fired()->substr(0, today().size() + 1), today() + "|");
}

TEST_F(AlertEngineTest, AnEvaluationStartedWhileAnotherRunsDoesNothing) {
    configure(daily(1));
    focusToday("https://a.example/", 60);
    int delivered = 0;
    engine->deliver = [&](const std::string&, const std::string&) {
        if (++delivered > 1)
            return;
        // Something new is due now, but an evaluation begun from the hook returns at once.
        AlertConfig more = daily(1);
        more.enabled = true;
        more.siteCaps = {{"a.example", 1}};
        engine->saveConfig(more);
        engine->evaluate(now);
    };
    engine->evaluate(now);
    EXPECT_EQ(delivered, 1);
    engine->evaluate(now); // the next one, not nested, raises it
    EXPECT_EQ(delivered, 2);
}

TEST_F(AlertEngineTest, StreakOfTheLiveSegment) {
    AlertConfig config;
    config.streakMinutes = 25;
    configure(config);
    struct Case {
        const char* name;
        std::string app;
        std::string url;
        double minutes;
        double endedAgo;
        Notices expected;
    };
    const std::vector<Case> cases = {
        {"live with a host",
         "Google Chrome",
         "https://docs.example:443/page?q",
         25,
         5.9,
         {{"Still on Google Chrome · docs.example", "25 minutes straight without switching"}}},
        {"ended 6 s ago is not live", "Google Chrome", "https://docs.example/", 40, 6.0, {}},
        {"below the cap", "Editor", "", 24.99, 0, {}},
        {"no page", "Editor", "", 31.5, 1, {{"Still on Editor", "31 minutes straight without switching"}}},
        {"URL without host",
         "Editor",
         "about:blank",
         26,
         1,
         {{"Still on Editor", "26 minutes straight without switching"}}},
        {"empty application", "", "", 60, 1, {}},
    };
    std::int64_t id = 40;
    for (const auto& c : cases) {
        ++id;
        auto end = now - duration_cast<system_clock::duration>(duration<double>(c.endedAgo));
        auto start = end - duration_cast<system_clock::duration>(duration<double>(c.minutes * 60));
        archive->db->execute(
            "INSERT INTO focus (id, start_utc, end_utc, app, url, ticks, active_s) VALUES (?,?,?,?,?,1,0)",
            {id, ISO8601::format(start), ISO8601::format(end), c.app, c.url});
        EXPECT_EQ(evaluate(), c.expected) << c.name;
    }
    // Once per segment: the first segment's key stays, a later one raises its own.
    EXPECT_NE(fired()->find("streak:41"), std::string::npos);
    archive->db->execute("UPDATE focus SET end_utc = ?, app = 'Google Chrome' WHERE id = 46",
                         {ISO8601::format(now)});
    EXPECT_EQ(evaluate().size(), 1u);
    EXPECT_TRUE(evaluate().empty());
}

TEST_F(AlertEngineTest, SuspectedAgentSeconds) {
    Date day = sys_days{2026y / 3 / 4} + 10h;
    auto seg = [&](std::string app,
                   std::string url,
                   double startOffset,
                   double endOffset,
                   std::int64_t ticks,
                   double active) {
        focus(app,
              url,
              active,
              day + duration_cast<Date::duration>(duration<double>(startOffset)),
              day + duration_cast<Date::duration>(duration<double>(endOffset)),
              ticks);
    };
    struct Case {
        const char* name;
        std::function<void()> rows;
        double expected;
    };
    const std::vector<Case> cases = {
        {"three pages, 100 ticks, 9.9 active seconds",
         [&] {
             seg("Google Chrome", "https://a/", 0, 60, 30, 3);
             seg("Google Chrome", "https://b/", 60, 120, 30, 3);
             seg("Google Chrome", "https://c/", 120, 200, 40, 3.9);
         },
         200},
        {"10 active seconds is not below the ratio",
         [&] {
             seg("Google Chrome", "https://a/", 0, 60, 30, 3);
             seg("Google Chrome", "https://b/", 60, 120, 30, 3);
             seg("Google Chrome", "https://c/", 120, 200, 40, 4);
         },
         0},
        {"two pages",
         [&] {
             seg("Google Chrome", "https://a/", 0, 60, 50, 0);
             seg("Google Chrome", "https://b/", 60, 120, 50, 0);
             seg("Google Chrome", "https://a/", 120, 200, 50, 0);
         },
         0},
        {"no pages at all",
         [&] {
             for (int i = 0; i < 4; ++i)
                 seg("Google Chrome", "", i * 10, i * 10 + 10, 10, 0);
         },
         0},
        {"a pause of exactly 30 s keeps the run",
         [&] {
             seg("Brave Browser", "https://a/", 0, 10, 5, 0);
             seg("Brave Browser", "https://b/", 40, 50, 5, 0);
             seg("Brave Browser", "https://c/", 80, 90, 5, 0);
         },
         30},
        {"a pause of 30.5 s splits it",
         [&] {
             seg("Brave Browser", "https://a/", 0, 10, 5, 0);
             seg("Brave Browser", "https://b/", 10, 20, 5, 0);
             seg("Brave Browser", "https://c/", 50.5, 60, 5, 0);
         },
         0},
        {"another application splits it",
         [&] {
             seg("Brave Browser", "https://a/", 0, 10, 5, 0);
             seg("Brave Browser", "https://b/", 10, 20, 5, 0);
             seg("Editor", "", 20, 22, 1, 0);
             seg("Brave Browser", "https://c/", 22, 30, 5, 0);
         },
         0},
        {"not a scriptable browser",
         [&] {
             seg("Firefox", "https://a/", 0, 10, 5, 0);
             seg("Firefox", "https://b/", 10, 20, 5, 0);
             seg("Firefox", "https://c/", 20, 30, 5, 0);
         },
         0},
        {"rows of another day are not read",
         [&] {
             seg("Google Chrome", "https://a/", -86400, -86390, 5, 0);
             seg("Google Chrome", "https://b/", -86390, -86380, 5, 0);
             seg("Google Chrome", "https://c/", -86380, -86370, 5, 0);
         },
         0},
    };
    for (const auto& c : cases) {
        archive->db->execute("DELETE FROM focus");
        c.rows();
        EXPECT_DOUBLE_EQ(engine->suspectedAgentSeconds("2026-03-04"), c.expected) << c.name;
    }
    // Mistyped values read as nothing rather than failing.
    archive->db->execute("DELETE FROM focus");
    archive->db->execute("INSERT INTO focus (start_utc, end_utc, app, url, ticks, active_s) VALUES "
                         "('2026-03-04T10:00:00.000Z', 'garbage', 'Google Chrome', 'https://a/', 'x', 'y'), "
                         "('2026-03-04T10:00:01.000Z', NULL, 'Google Chrome', 'https://b/', 2.9, NULL), "
                         "('2026-03-04T10:00:02.000Z', 5, 'Google Chrome', 'https://c/', 3, 0)");
    EXPECT_DOUBLE_EQ(engine->suspectedAgentSeconds("2026-03-04"), 10.0);
}

TEST_F(AlertEngineTest, AgentCapNotice) {
    AlertConfig config;
    config.agentMinutes = 3;
    configure(config);
    for (int i = 0; i < 3; ++i) {
        focus("Chromium",
              "https://p" + std::to_string(i) + "/",
              0,
              now - seconds(9 - i),
              now - seconds(9 - i),
              40);
    }
    EXPECT_EQ(evaluate(),
              (Notices{{"Agent-driven browsing cap reached", "4 suspected agent minutes today (cap 3)"}}));
    EXPECT_EQ(fired(), today() + "|agent");
}
