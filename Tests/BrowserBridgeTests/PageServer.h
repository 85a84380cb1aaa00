#pragma once

// What the tests with the real browser share: where Chromium is, a page server and waiting on a
// condition.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestrove::testing {

// The package's real binary (the /usr/bin wrapper adds flags of its own), or KESTROVE_CHROMIUM.
std::string chromiumBinary();

// Polls the condition until it holds or the limit passed; whether it held.
template <typename Condition> bool eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// Serves a small HTML page for every path on 127.0.0.1, titled "Page One" for "/one", "Page Two"
// for "/two", "Opener" for "/opener" (a click anywhere on it opens "/popup" in a popup window) and
// "Other" otherwise. Each connection is answered on its own thread: the
// browser opens connections ahead of its requests.
class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    std::string url(const std::string& path) const;

private:
    void serve();
    void answer(int client);

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> clients_;
};

} // namespace kestrove::testing
