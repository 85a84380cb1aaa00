/*
 * Serves HTTP requests from one background thread, which accepts a connection, reads the request,
 * records it, asks the handler for a reply, sends it and closes. The test's thread shares the
 * request list and the stop flag with it under one mutex. The destructor sets the flag, wakes the
 * thread from its accept or from a reply's delay, and joins it.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace kestrove::testing {

namespace {

// Changes ASCII letters only, independent of the locale, so that header names can be looked up in
// one spelling.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port; getsockname below reads back which one, so
    // parallel tests do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        // The destructor does not run when a constructor throws, hence the close just before.
        throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is listening and port_ is set.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // The flag is set before the wake-ups, so the thread finds it true when its accept fails
        // or its wait ends.
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR); // wakes the accept
    // Joined before the listener is closed, so the thread never accepts on a descriptor number
    // that has been reused.
    thread_.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    // The path is appended as it is and so has to begin with a slash.
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() {
    std::lock_guard guard(mutex_);
    // Returns a copy, since the server thread may add requests at any time.
    return requests_;
}

void LoopbackHttpServer::serve() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            std::lock_guard guard(mutex_);
            if (stopping_)
                return;
            continue;
        }
        answer(connection);
        ::close(connection);
    }
}

void LoopbackHttpServer::answer(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        // A read may bring part of the body along with the headers; those bytes stay in data and
        // are picked up below.
        data.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space = requestLine.find(' ');
    request.method = requestLine.substr(0, space);
    // The path lies between the first and the last space: in "POST /a HTTP/1.1" these are at 4 and
    // 7, so 2 characters are taken from position 5.
    request.path = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        request.headers[lower(line.substr(0, colon))] = line.substr(valueStart);
    }
    // Looked up with count first, because operator[] would add an empty header to the recorded
    // request.
    const std::size_t length = request.headers.count("content-length")
                                   ? std::strtoul(request.headers["content-length"].c_str(), nullptr, 10)
                                   : 0;
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard guard(mutex_);
        // Recorded before the handler runs, so a test can see a request whose reply is still
        // delayed. The lock is released by then, so the handler may call requests(). It runs on
        // the server thread and must not throw, as that would end the process.
        requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // True means the server is stopping: the connection is then closed without a reply.
        if (stopped_.wait_for(lock, reply.delay, [this] { return stopping_; }))
            return;
    }
    const std::string response =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE that would kill the test.
        const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace kestrove::testing
