/*
 * Runs the model's classification against a loopback HTTP server whose replies each test chooses.
 * SetUp() archives two visits on two hosts, so a complete run sends one batch of two domains and
 * then one of two pages. The server has to exist before the model, because modelFor() takes the
 * endpoint from it. The tests give consent, start a run, wait until classifying() turns false, and
 * then compare the log, the summary, the notifications and the requests the server received.
 */
#include "ActionFixture.h"
#include "EventualExpectations.h"
#include "Kestrove/Services/CompletionNotices.h"
#include "LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::actions;
using nlohmann::json;

namespace {

const char* const failureLine = "Classification failed. Please try again.";
const char* const withdrawalNotice = "Classification disabled. Previously sent data cannot be recalled.";

// Labels every input with the request's first label.
LoopbackHttpServer::Reply labelAll(const LoopbackHttpServer::Request& request) {
    // The body is const, so operator[] cannot add a missing key: the request must carry both
    // "inputs" and "labels". Two inputs give two results, both with labels[0] and confidence 0.9.
    const json body = json::parse(request.body);
    json items = json::array();
    for (std::size_t i = 0; i < body["inputs"].size(); ++i) {
        items.push_back({{"label", body["labels"][0]}, {"confidence", 0.9}});
    }
    return {200, json{{"results", items}}.dump()};
}

struct AppModelClassifyTest : ::testing::Test, ActionFixture {
    void SetUp() override {
        // Taken from the manual clock that the model also uses, so the visits are two hours old
        // for the model whatever the real time is.
        const Date at = dateOf(clock->now()) - std::chrono::hours(2);
        visit("https://a.example/docs", at, "Docs");
        visit("https://b.example/news", at, "News");
        // With notices switched on, a run that ends without one shows the model's decision and not
        // the setting's.
        platform.userDefaults->setBool(VeskCompletionNotices::defaultsKey, true);
    }

    AppModel& modelFor(const LoopbackHttpServer& server) {
        // Has to come before makeModel(), which copies the endpoint. The server is a local of the
        // test and is destroyed before the fixture's model, so a test waits for its run to end
        // before it returns.
        classifierEndpoint = server.url("/v1/classify");
        return makeModel();
    }
    std::optional<std::string> meta(const std::string& key) { return archive->metaGet(key); }
};

} // namespace

TEST_F(AppModelClassifyTest, ConsentIsStoredAndARunLabelsReloadsAndTellsTheUser) {
    LoopbackHttpServer server(labelAll);
    AppModel& m = modelFor(server);

    m.runClassification(); // no consent yet
    EXPECT_FALSE(m.classifying());
    EXPECT_FALSE(m.hasClassificationTask());

    m.setClassifyOptin(true);
    EXPECT_TRUE(m.classifyOptin());
    // Consent is kept as two values, a flag and a version, and both are written by the time the
    // setter returns.
    EXPECT_EQ(meta("classify_optin"), "1");
    EXPECT_EQ(meta("classify_consent_version"), "2");
    // Gives a request that consent had started the time to reach the server, so the empty list
    // below means something.
    settle();
    EXPECT_TRUE(server.requests().empty()); // consent alone starts nothing

    m.runClassification();
    // The flag is up as soon as the call returns, before any event is handled, which is how the
    // second call below can be turned away.
    EXPECT_TRUE(m.classifying());
    EXPECT_TRUE(m.hasClassificationTask());
    EXPECT_TRUE(m.classifySummary().isEmpty());
    m.runClassification(); // already running: nothing more
    ASSERT_EVENTUALLY(!m.classifying());
    settle();

    EXPECT_EQ(server.requests().size(), 2u); // one batch of domains, one of pages
    EXPECT_EQ(
        m.classifyLog(),
        QStringList({"classifying 2…", "2 domains classified", "classifying 2…", "2 pages classified"}));
    EXPECT_EQ(m.classifySummary().toStdString(), "+2 domains, +2 pages — 100% of visits classified");
    EXPECT_FALSE(m.hasClassificationTask());
    // The report and its lists show the new labels.
    ASSERT_TRUE(m.report());
    EXPECT_EQ(m.historyCategories(), QStringList({"development", "programming"}));
    const auto notices = notifications->all();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title.toStdString(), "Classification complete");
    EXPECT_EQ(notices[0].body.toStdString(), "Open Kestrove to review categorized history.");

    // Withdrawn consent: stored, announced, and a run does nothing.
    m.setClassifyOptin(false);
    EXPECT_EQ(meta("classify_optin"), "0");
    // The key stays in the archive with empty text; an absent key would give an empty optional,
    // which does not equal "".
    EXPECT_EQ(meta("classify_consent_version"), "");
    EXPECT_EQ(m.classifySummary().toStdString(), withdrawalNotice);
    // Copied after the withdrawal, so the comparison below shows that the refused run neither
    // cleared the log nor added to it.
    const QStringList log = m.classifyLog();
    m.runClassification();
    settle();
    EXPECT_FALSE(m.classifying());
    EXPECT_EQ(m.classifyLog(), log);
    EXPECT_EQ(m.classifySummary().toStdString(), withdrawalNotice);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(AppModelClassifyTest, AFailingServiceEndsTheRunWithTheFailureLineOnly) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Reply{503, "busy"}; });
    AppModel& m = modelFor(server);
    m.setClassifyOptin(true);

    m.runClassification();
    ASSERT_EVENTUALLY(!m.classifying());
    settle();
    // One "classifying 2…" line: the run stops at the failed domain batch and never goes on to the
    // pages.
    EXPECT_EQ(m.classifyLog(), QStringList({"classifying 2…", failureLine}));
    EXPECT_TRUE(m.classifySummary().isEmpty());
    EXPECT_FALSE(m.hasClassificationTask());
    EXPECT_FALSE(m.report()); // no reload
    EXPECT_TRUE(notifications->all().empty());
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM domain_categories"), 0);

    // A new run starts from a clean log.
    m.runClassification();
    ASSERT_EVENTUALLY(!m.classifying());
    settle();
    // Two lines and not four, since the second run clears what the first one logged.
    EXPECT_EQ(m.classifyLog(), QStringList({"classifying 2…", failureLine}));
}

TEST_F(AppModelClassifyTest, WithoutTheLibraryThatSendsRequestsTheRunNamesIt) {
    // As the system's client answers when libcurl cannot be loaded.
    struct Unsendable : platform::HttpClient {
        platform::HttpResponse send(const platform::HttpRequest&, const platform::Cancellation*) override {
            throw platform::MissingLibraryError("libcurl (libcurl.so.4) could not be loaded");
        }
    };
    // Replaced before modelFor(), because the model gets a copy of the services when it is built.
    platform.services.http = std::make_shared<Unsendable>();
    LoopbackHttpServer server(labelAll);
    AppModel& m = modelFor(server);
    m.setClassifyOptin(true);

    m.runClassification();
    ASSERT_EVENTUALLY(!m.classifying());
    settle();
    // The exception's own text is shown, between "Classification failed: " and a closing full
    // stop, in place of the general failure line.
    EXPECT_EQ(m.classifyLog(),
              QStringList(
                  {"classifying 2…", "Classification failed: libcurl (libcurl.so.4) could not be loaded."}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppModelClassifyTest, WithdrawingConsentCancelsTheRequestInFlight) {
    // The service never answers on its own: only cancelling ends the run.
    LoopbackHttpServer server([](const auto& request) {
        auto reply = labelAll(request);
        reply.delay = std::chrono::minutes(10);
        return reply;
    });
    AppModel& m = modelFor(server);
    m.setClassifyOptin(true);
    m.runClassification();
    // Waits until the request has arrived. Withdrawing sooner could cancel the run before it sent
    // anything, and the count of one at the end would not hold.
    ASSERT_EVENTUALLY(server.requests().size() == 1);

    m.setClassifyOptin(false);
    // The notice is there as soon as consent is withdrawn, while the run itself may still be
    // ending.
    EXPECT_EQ(m.classifySummary().toStdString(), withdrawalNotice);
    ASSERT_EVENTUALLY(!m.classifying());
    settle();
    // A cancelled run is no failure: no failure line is added, and its end leaves the withdrawal
    // notice in place.
    EXPECT_EQ(m.classifyLog(), QStringList({"classifying 2…"}));
    EXPECT_EQ(m.classifySummary().toStdString(), withdrawalNotice);
    EXPECT_FALSE(m.hasClassificationTask());
    EXPECT_FALSE(m.report());
    EXPECT_TRUE(notifications->all().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}
