#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Classifier.h"
#include "LoopbackHttpServer.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrove;
using kestrove::testing::LoopbackHttpServer;
using kestrove::testing::TestPlatform;
using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;

namespace {

// A service that labels every input with the first label at confidence 0.5, unless a test says otherwise.
struct FakeService {
    std::vector<json> bodies;
    std::function<HttpResponse(const json&)> reply = [](const json& body) {
        json results = json::array();
        for (std::size_t i = 0; i < body["inputs"].size(); ++i) {
            results.push_back({{"label", body["labels"][0]}, {"confidence", 0.5}});
        }
        return HttpResponse{200, json{{"results", results}}.dump()};
    };
    std::vector<HttpRequest> requests;
    std::function<void()> onRequest;

    Classifier::Transport transport() {
        return [this](const HttpRequest& request, const platform::Cancellation*) {
            requests.push_back(request);
            bodies.push_back(json::parse(request.body));
            if (onRequest)
                onRequest();
            return reply(bodies.back());
        };
    }
};

struct ClassifierTest : ::testing::Test {
    TestPlatform platform;
    std::unique_ptr<ArchiveStore> archive;
    FakeService service;
    std::vector<std::string> log;
    std::int64_t nextID = 1;

    void SetUp() override { archive = std::make_unique<ArchiveStore>(platform.root / "kestrove.db"); }

    void visit(const std::string& url, const std::string& title = "", int times = 1) {
        std::vector<HistoryVisit> visits;
        for (int i = 0; i < times; ++i) {
            HistoryVisit v;
            v.visitID = nextID++;
            v.url = url;
            v.title = title;
            visits.push_back(v);
        }
        archive->merge(visits, HistorySource{"chrome", "Default", "/h", HistorySource::Engine::chromium});
    }
    Classifier classifier() { return Classifier(archive->db, service.transport()); }
    Classifier::Result run(std::int64_t pageLimit = 5000, const platform::Cancellation* cancel = nullptr) {
        return classifier().run(
            pageLimit, [this](const std::string& line) { log.push_back(line); }, cancel);
    }
    std::int64_t count(const std::string& table) {
        return *archive->db->scalarInt("SELECT COUNT(*) FROM " + table);
    }
    std::string category(const std::string& table, const std::string& key, const std::string& column) {
        Rows rows = archive->db->query("SELECT category FROM " + table + " WHERE " + column + " = ?", {key});
        return rows.empty() ? "" : rows[0].text("category");
    }
};

HttpResponse results(const json& items) {
    return {200, json{{"results", items}}.dump()};
}

} // namespace

TEST(ClassifierStaticsTest, DisclosureLabelsAndEndpoint) {
    EXPECT_EQ(Classifier::disclosure().rfind("Optional classification sends domain names, page titles (up to "
                                             "140 characters) and URL paths (up to 60 "
                                             "characters) to classify.kestrove.app when you choose Tag. "
                                             "Domain hints include up to three short page titles.",
                                             0),
              0u);
    EXPECT_NE(Classifier::disclosure().find(
                  "existing local tags are kept. Skip this and all local browsing features still work."),
              std::string::npos);
    EXPECT_EQ(Classifier::domainLabels().size(), 19u);
    EXPECT_EQ(Classifier::domainLabels().front(), "development");
    EXPECT_EQ(Classifier::pageLabels().size(), 25u);
    EXPECT_EQ(Classifier::pageLabels()[22], "search-homepage");

    struct Case {
        const char* endpoint;
        bool accepted;
    } cases[] = {
        {"https://classify.kestrove.app/v1/classify", true},
        {"https://other.example/v1/classify", true},
        {"http://127.0.0.1:8080/v1/classify", true},
        {"http://localhost/v1/classify", true},
        {"http://[::1]:9/v1/classify", true},
        {"http://classify.kestrove.app/v1/classify", false},
        {"https://classify.kestrove.app/v2/classify", false},
        {"https://user:pw@classify.kestrove.app/v1/classify", false},
        {"https://classify.kestrove.app/v1/classify?key=1", false},
        {"ftp://127.0.0.1/v1/classify", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Classifier::isAcceptableEndpoint(c.endpoint), c.accepted) << c.endpoint;
    }
    EXPECT_THROW(
        Classifier(nullptr, std::shared_ptr<platform::HttpClient>(), "http://evil.example/v1/classify"),
        std::invalid_argument);
}

TEST(ClassifierStaticsTest, PageInput) {
    const std::string longTitle(200, 'x');
    struct Case {
        const char* url;
        std::string title;
        std::optional<std::string> expected;
    } cases[] = {
        {"https://example.com/", "Home", "example.com \u2014 Home"},
        {"https://example.com", "Home", "example.com \u2014 Home"},
        {"HTTP://user:secret@Example.com:8080/docs/a%20b?q=secret#frag",
         "Docs",
         "Example.com /docs/a b \u2014 Docs"},
        {"https://example.com/a", longTitle, "example.com /a \u2014 " + std::string(140, 'x')},
        {"https://example.com/", "e\u0301e\u0301", "example.com \u2014 e\u0301e\u0301"},
        {"ftp://example.com/a", "T", std::nullopt},
        {"file:///etc/passwd", "T", std::nullopt},
        {"https:///nohost", "T", std::nullopt},
        {"not a url", "T", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Classifier::pageInput(c.url, c.title), c.expected) << c.url;
    }
    const std::string longPath = "https://e.com/" + std::string(100, 'p');
    EXPECT_EQ(*Classifier::pageInput(longPath, "T"), "e.com /" + std::string(59, 'p') + " \u2014 T");
}

TEST_F(ClassifierTest, EmptyArchiveSendsNothing) {
    auto result = run();
    EXPECT_EQ(result.domains, 0);
    EXPECT_EQ(result.pages, 0);
    EXPECT_EQ(result.coveragePct, 0);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(ClassifierTest, RunClassifiesDomainsThenPagesAndReportsCoverage) {
    visit("https://a.example/x", "Alpha X", 3);
    visit("https://a.example/y", "Alpha Y", 2);
    visit("http://user:pw@b.example:8080/", "", 2);
    visit("ftp://c.example/", "Ftp", 1);
    auto result = run();

    ASSERT_EQ(service.requests.size(), 2u);
    const HttpRequest& request = service.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://classify.kestrove.app/v1/classify");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_EQ(request.headers, (decltype(request.headers){{"content-type", "application/json"}}));
    EXPECT_EQ(service.bodies[0]["labels"], json(Classifier::domainLabels()));
    EXPECT_EQ(service.bodies[0]["inputs"],
              json({"a.example \u2014 Alpha X | Alpha Y", "b.example \u2014 b.example"}));
    EXPECT_EQ(service.bodies[1]["labels"], json(Classifier::pageLabels()));
    EXPECT_EQ(service.bodies[1]["inputs"],
              json({"a.example /x \u2014 Alpha X", "a.example /y \u2014 Alpha Y"}));

    EXPECT_EQ(result.domains, 2);
    EXPECT_EQ(result.pages, 2);
    EXPECT_DOUBLE_EQ(result.coveragePct, 7.0 * 100 / 8);
    EXPECT_EQ(category("domain_categories", "user:pw@b.example:8080", "host"), "development");
    EXPECT_EQ(
        log,
        (std::vector<std::string>{
            "classifying 2\u2026", "2 domains classified", "classifying 2\u2026", "2 pages classified"}));
    EXPECT_EQ(*archive->db->query("SELECT source FROM page_categories LIMIT 1")[0]["source"].text(), "auto");

    // Everything is tagged now: a second run sends nothing.
    service.requests.clear();
    log.clear();
    run();
    EXPECT_TRUE(service.requests.empty());
}

TEST_F(ClassifierTest, TaggedHostsAndPagesAreNeitherSentNorChanged) {
    visit("https://a.example/x", "A", 1);
    visit("https://b.example/y", "B", 1);
    archive->setDomainCategory("a.example", "news");
    archive->setPageCategory("https://a.example/x", "politics");
    run();
    EXPECT_EQ(service.bodies[0]["inputs"], json({"b.example \u2014 B"}));
    EXPECT_EQ(service.bodies[1]["inputs"], json({"b.example /y \u2014 B"}));
    EXPECT_EQ(category("domain_categories", "a.example", "host"), "news");
    EXPECT_EQ(category("page_categories", "https://a.example/x", "url"), "politics");
}

TEST_F(ClassifierTest, TagsTheUserSetDuringTheRunWin) {
    visit("https://a.example/x", "A", 1);
    visit("https://b.example/y", "B", 1);
    service.onRequest = [this] {
        if (service.requests.size() == 1)
            archive->setDomainCategory("a.example", "news");
        if (service.requests.size() == 2)
            archive->setPageCategory("https://b.example/y", "sports");
    };
    auto result = run();
    EXPECT_EQ(category("domain_categories", "a.example", "host"), "news");
    EXPECT_EQ(category("domain_categories", "b.example", "host"), "development");
    EXPECT_EQ(category("page_categories", "https://b.example/y", "url"), "sports");
    EXPECT_EQ(category("page_categories", "https://a.example/x", "url"), "programming");
    EXPECT_EQ(result.domains, 1);
    EXPECT_EQ(result.pages, 1);
    EXPECT_EQ(log[1], "1 domains classified");
}

TEST_F(ClassifierTest, BatchesOfAThousand) {
    std::vector<HistoryVisit> visits;
    for (int i = 0; i < 2500; ++i) {
        HistoryVisit v;
        v.visitID = i + 1;
        v.url = "https://h" + std::to_string(i) + ".example/";
        visits.push_back(v);
    }
    archive->merge(visits, HistorySource{"chrome", "Default", "/h", HistorySource::Engine::chromium});
    auto result = run();
    ASSERT_EQ(service.bodies.size(), 3u);
    EXPECT_EQ(service.bodies[0]["inputs"].size(), 1000u);
    EXPECT_EQ(service.bodies[2]["inputs"].size(), 500u);
    EXPECT_EQ(result.domains, 2500);
    EXPECT_EQ(log,
              (std::vector<std::string>{"classifying 1000\u2026",
                                        "classifying 1000\u2026",
                                        "classifying 500\u2026",
                                        "2500 domains classified"}));
}

TEST_F(ClassifierTest, PageLimit) {
    visit("https://a.example/1", "One", 3);
    visit("https://a.example/2", "Two", 2);
    visit("https://a.example/3", "Three", 1);
    archive->setDomainCategory("a.example", "news");
    run(0);
    EXPECT_TRUE(service.requests.empty());
    run(2);
    EXPECT_EQ(service.bodies.back()["inputs"], json({"a.example /1 \u2014 One", "a.example /2 \u2014 Two"}));
    run(-1);
    EXPECT_EQ(service.bodies.back()["inputs"], json({"a.example /3 \u2014 Three"}));
}

TEST_F(ClassifierTest, BadRepliesFailAndStoreNothingOfTheStage) {
    visit("https://a.example/x", "A", 1);
    auto smallObjects = [](int count) {
        std::string text = "{}";
        for (int i = 1; i < count; ++i)
            text += ",{}";
        return text;
    };
    const ClassifierError invalid(2, "Invalid classifier response; no tags saved for this stage.");
    const ClassifierError failed(1, "classify.kestrove.app request failed");
    struct Case {
        const char* name;
        HttpResponse response;
        ClassifierError error;
    } cases[] = {
        {"status 500", {500, "{}"}, failed},
        {"status 201", {201, R"({"results":[{"label":"news","confidence":0.5}]})"}, failed},
        {"not JSON", {200, "<html>"}, invalid},
        {"NaN", {200, R"({"results":[{"label":"news","confidence":NaN}]})"}, invalid},
        {"empty body", {200, ""}, invalid},
        {"one result fewer", results(json::array()), invalid},
        {"one result more",
         results({{{"label", "news"}, {"confidence", 0.5}}, {{"label", "news"}, {"confidence", 0.5}}}),
         invalid},
        {"top level array", {200, "[]"}, invalid},
        {"results not array", {200, R"({"results":{}})"}, invalid},
        {"result not object", results({"news"}), invalid},
        {"label missing", results({{{"confidence", 0.5}}}), invalid},
        {"label number", results({{{"label", 3}, {"confidence", 0.5}}}), invalid},
        {"unknown label", results({{{"label", "programming"}, {"confidence", 0.5}}}), invalid},
        {"label case differs", results({{{"label", "News"}, {"confidence", 0.5}}}), invalid},
        {"confidence text", results({{{"label", "news"}, {"confidence", "0.5"}}}), invalid},
        {"confidence Boolean", results({{{"label", "news"}, {"confidence", true}}}), invalid},
        {"confidence null", results({{{"label", "news"}, {"confidence", nullptr}}}), invalid},
        {"confidence above 1", results({{{"label", "news"}, {"confidence", 1.01}}}), invalid},
        {"confidence below 0", results({{{"label", "news"}, {"confidence", -0.01}}}), invalid},
        {"confidence overflows the parser",
         {200, R"({"results":[{"label":"news","confidence":1e999}]})"},
         invalid},
        {"confidence beyond a double",
         {200, R"({"results":[{"label":"news","confidence":-1e400}]})"},
         invalid},
        // Sound results beside far more than a batch of one needs, in bytes or in parsed memory.
        {"padded far beyond the batch",
         {200,
          json{{"results", {{{"label", "news"}, {"confidence", 0.5}}}},
               {"padding", std::string(2 << 20, 'p')}}
              .dump()},
         invalid},
        {"padded with small objects",
         {200, R"({"results":[{"label":"news","confidence":0.5}],"padding":[)" + smallObjects(20000) + "]}"},
         invalid},
    };
    for (const auto& c : cases) {
        service.reply = [&](const json&) { return c.response; };
        try {
            run();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ClassifierError& error) {
            // Never the parser's own words: the user sees these.
            EXPECT_EQ(error, c.error) << c.name << ": " << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": unexpected " << error.what();
        }
        EXPECT_EQ(count("domain_categories"), 0) << c.name;
        EXPECT_EQ(count("page_categories"), 0) << c.name << ": a failed domain stage stops the run";
    }
}

TEST_F(ClassifierTest, TheReplyMayHoldNoMoreThanTheBatchNeeds) {
    visit("https://a.example/x", "A", 1);
    run();
    ASSERT_FALSE(service.requests.empty());
    for (const auto& request : service.requests) {
        // One input each: far below what the HTTP client takes by default.
        EXPECT_GT(request.maximumResponseBytes, 0u);
        EXPECT_LT(request.maximumResponseBytes, 1u << 20);
    }
}

TEST_F(ClassifierTest, EdgeConfidencesAreAccepted) {
    visit("https://a.example/x", "A", 1);
    visit("https://b.example/x", "B", 1);
    service.reply = [](const json& body) {
        json items = json::array();
        for (std::size_t i = 0; i < body["inputs"].size(); ++i) {
            items.push_back({{"label", body["labels"].back()}, {"confidence", i == 0 ? 0 : 1}});
        }
        return results(items);
    };
    auto result = run();
    EXPECT_EQ(result.domains, 2);
    EXPECT_EQ(*archive->db->scalarInt("SELECT COUNT(*) FROM domain_categories WHERE confidence IN (0, 1)"),
              2);
}

TEST_F(ClassifierTest, PageStageFailureKeepsTheDomainStage) {
    visit("https://a.example/x", "A", 1);
    auto first = service.reply;
    service.reply = [&](const json& body) {
        return service.bodies.size() == 1 ? first(body) : HttpResponse{500, ""};
    };
    EXPECT_THROW(run(), ClassifierError);
    EXPECT_EQ(count("domain_categories"), 1);
    EXPECT_EQ(count("page_categories"), 0);
}

TEST_F(ClassifierTest, CancellationPoints) {
    visit("https://a.example/x", "A", 1);
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_THROW(run(5000, &cancelled), platform::CancelledError);
    EXPECT_TRUE(service.requests.empty());

    // Cancelled while the domain request is under way: its answer is dropped and nothing is stored.
    platform::Cancellation during;
    service.onRequest = [&] { during.cancel(); };
    EXPECT_THROW(run(5000, &during), platform::CancelledError);
    EXPECT_EQ(count("domain_categories"), 0);

    // Cancelled after the domain stage's commit: domains stay, no page is sent.
    platform::Cancellation afterDomains;
    service.onRequest = nullptr;
    service.requests.clear();
    auto logLine = [&](const std::string& line) {
        if (line == "1 domains classified")
            afterDomains.cancel();
    };
    EXPECT_THROW(classifier().run(5000, logLine, &afterDomains), platform::CancelledError);
    EXPECT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(count("domain_categories"), 1);
    EXPECT_EQ(count("page_categories"), 0);
}

TEST_F(ClassifierTest, TransportErrorsPassUnchanged) {
    visit("https://a.example/x", "A", 1);
    Classifier failing(archive->db, [](const HttpRequest&, const platform::Cancellation*) -> HttpResponse {
        throw platform::HttpError("Timeout was reached");
    });
    try {
        failing.run(5000, nullptr);
        ADD_FAILURE();
    } catch (const platform::HttpError& error) {
        EXPECT_STREQ(error.what(), "Timeout was reached");
    }
}

// MARK: over HTTP on this machine

namespace {
struct LoopbackClassifierTest : ClassifierTest {
    std::shared_ptr<platform::CurlHttpClient> http = std::make_shared<platform::CurlHttpClient>();
    void SetUp() override {
        ClassifierTest::SetUp();
        visit("https://a.example/x", "A", 1);
    }
    Classifier overHTTP(const LoopbackHttpServer& server) {
        return Classifier(archive->db, http, server.url("/v1/classify"));
    }
};

LoopbackHttpServer::Reply labelAll(const LoopbackHttpServer::Request& request, const char* label = nullptr) {
    const json body = json::parse(request.body);
    json items = json::array();
    for (std::size_t i = 0; i < body["inputs"].size(); ++i) {
        items.push_back({{"label", label ? json(label) : body["labels"][0]}, {"confidence", 0.75}});
    }
    return {200, json{{"results", items}}.dump()};
}
} // namespace

TEST_F(LoopbackClassifierTest, GoodReplies) {
    LoopbackHttpServer server([](const auto& request) { return labelAll(request); });
    auto result = overHTTP(server).run(5000, nullptr);
    EXPECT_EQ(result.domains, 1);
    EXPECT_EQ(result.pages, 1);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/classify");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
    EXPECT_EQ(json::parse(requests[0].body)["inputs"], json({"a.example \u2014 A"}));
}

TEST_F(LoopbackClassifierTest, MalformedAndWrongCountReplies) {
    LoopbackHttpServer malformed([](const auto&) {
        return LoopbackHttpServer::Reply{200, "{\"results\": ["};
    });
    EXPECT_THROW(overHTTP(malformed).run(5000, nullptr), ClassifierError);

    LoopbackHttpServer wrongCount([](const auto&) {
        return LoopbackHttpServer::Reply{200, R"({"results":[]})"};
    });
    EXPECT_THROW(overHTTP(wrongCount).run(5000, nullptr), ClassifierError);

    LoopbackHttpServer unknownLabel([](const auto& request) { return labelAll(request, "nonsense"); });
    EXPECT_THROW(overHTTP(unknownLabel).run(5000, nullptr), ClassifierError);
    EXPECT_EQ(count("domain_categories"), 0);
}

TEST_F(LoopbackClassifierTest, SlowReplyIsCancelledInFlight) {
    LoopbackHttpServer slow([](const auto& request) {
        auto reply = labelAll(request);
        reply.delay = std::chrono::seconds(30);
        return reply;
    });
    platform::Cancellation cancellation;
    std::thread withdraw([&] {
        while (slow.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancellation.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(overHTTP(slow).run(5000, nullptr, &cancellation), platform::CancelledError);
    withdraw.join();
    // Cancelled in flight it ends within milliseconds, waiting for the reply not before 30 s: 5 s
    // tells the two apart even with the machine four times oversubscribed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(count("domain_categories"), 0);
}
