/*
 * Drives the libcurl-backed HTTP client against small servers on the loopback interface, so that
 * sending, limits, refusals and cancellation go through real sockets. The handler given to a
 * server picks the reply and its delay, and the list of requests the server recorded shows what
 * reached it. Outcomes are told apart by exception type: HttpError for a request that failed,
 * CancelledError for one given up on purpose.
 */
#include "LoadedLibraries.h"
#include "LoopbackHttpServer.h"
#include "Platform/Linux/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace kestrove::platform;
using kestrove::testing::libraryLoaded;
using kestrove::testing::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {
HttpRequest post(const std::string& url, std::string body = "{}") {
    HttpRequest request;
    request.url = url;
    request.headers = {{"content-type", "application/json"}};
    request.body = std::move(body);
    return request;
}
} // namespace

TEST(CurlHttpClientTest, PostsTheBodyAndReturnsStatusAndBody) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Reply{201, R"({"ok":true})"}; });
    CurlHttpClient client;
    // The é takes two bytes in UTF-8, so a length counted in characters would cut the body short.
    HttpResponse response = client.send(post(server.url("/v1/classify"), R"({"inputs":["é"]})"), nullptr);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/classify");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_EQ(requests[0].body, R"({"inputs":["é"]})");
}

// libcurl brings two dozen libraries and starts a TLS library: the program makes its client as it
// starts, and pays for that only once a request is sent. Looked at in a process of its own: the other
// tests of this program load libcurl for good.
TEST(CurlHttpClientTest, LibcurlIsLoadedOnlyOnceARequestIsSent) {
    // The threadsafe style runs the test binary anew for the child instead of only forking, so a
    // libcurl loaded by an earlier test is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string seen = [] {
                // Server and client live inside the lambda so that both are destroyed before
                // std::_Exit, which runs no destructors.
                LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Reply{200, "{}"}; });
                CurlHttpClient client;
                // Sampled after construction and before sending: a constructor that loaded the
                // library would show up as 1 here.
                const bool before = libraryLoaded("libcurl.so.4");
                const int status = client.send(post(server.url("/")), nullptr).status;
                return "before " + std::to_string(before) + ", status " + std::to_string(status) +
                       ", after " + std::to_string(libraryLoaded("libcurl.so.4"));
            }();
            std::fprintf(stderr, "loaded %s\n", seen.c_str());
            std::_Exit(seen == "before 0, status 200, after 1" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "");
}

TEST(CurlHttpClientTest, FailuresAreHttpErrors) {
    LoopbackHttpServer slow([](const auto&) { return LoopbackHttpServer::Reply{200, "late", 10s}; });
    LoopbackHttpServer big([](const auto&) {
        return LoopbackHttpServer::Reply{200, std::string(4096, 'x')};
    });
    int closedPort;
    {
        // The server ends with this block, which leaves a port number where nothing listens any
        // more.
        LoopbackHttpServer gone([](const auto&) { return LoopbackHttpServer::Reply{}; });
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        HttpRequest request;
        std::size_t limit;
    } cases[] = {
        {"timeout", post(slow.url("/")), 1024},
        {"response too large", post(big.url("/")), 1024},
        {"connection refused", post("http://127.0.0.1:" + std::to_string(closedPort) + "/"), 1024},
        {"file scheme refused", post("file:///etc/hostname"), 1024},
        {"not a URL", post("::"), 1024},
        {"response too large for the request", post(big.url("/")), 1 << 20},
    };
    // These indexes follow the order of the table. Case 5 pairs a client limit of 1 << 20
    // (1048576) with a request limit of 1024, so the 4096-byte reply passes the first and breaks
    // the second.
    cases[0].request.timeout = 200ms;
    cases[5].request.maximumResponseBytes = 1024;
    for (auto& c : cases) {
        CurlHttpClient client(c.limit);
        EXPECT_THROW(client.send(c.request, nullptr), HttpError) << c.name;
    }
}

TEST(CurlHttpClientTest, CancellationAbortsARequestInFlight) {
    LoopbackHttpServer slow([](const auto&) { return LoopbackHttpServer::Reply{200, "late", 30s}; });
    CurlHttpClient client;
    Cancellation cancellation;
    std::thread cancel([&] {
        // Cancelling only after the server has recorded the request makes sure that it is in
        // flight, not still unsent.
        while (slow.requests().empty())
            std::this_thread::sleep_for(5ms);
        cancellation.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(post(slow.url("/")), &cancellation), CancelledError);
    cancel.join();
    // The reply is held for 30 s, so ending within 5 s shows that the cancellation stopped the
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    EXPECT_THROW(client.send(post(slow.url("/")), &cancellation), CancelledError)
        << "already cancelled: nothing sent";
    EXPECT_EQ(slow.requests().size(), 1u);
}
