#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrove::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 and a free port, answering one connection at a time from a
// test's handler. Nothing leaves the machine.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0}; // waited before answering; cut short when the server stops
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests();

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace kestrove::testing
