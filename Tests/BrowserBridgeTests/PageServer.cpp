/*
 * Serves tiny fixed HTML pages over loopback HTTP to a browser under test. The constructor opens
 * the listening socket and starts a thread that accepts connections; each accepted connection gets
 * a thread of its own that reads one request, writes one reply and closes. The destructor raises a
 * shared stop flag and joins all these threads.
 */
#include "PageServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrove::testing {

std::string chromiumBinary() {
    const char* chosen = std::getenv("KESTROVE_CHROMIUM");
    // A variable that is set but empty counts as unset.
    return chosen && *chosen ? chosen : "/usr/lib/chromium/chromium";
}

PageServer::PageServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    // The port was left at 0, so the kernel picked a free one; url() needs the number read back
    // here.
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started once the socket listens and clients_, declared after thread_, has been constructed,
    // since serve() uses both.
    thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    // Walked only after the accepting thread has ended, as that thread appends to the vector.
    for (auto& client : clients_)
        client.join();
    ::close(fd_);
}

std::string PageServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void PageServer::serve() {
    while (!stopping_) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        clients_.emplace_back([this, client] { answer(client); });
    }
}

void PageServer::answer(int client) {
    pollfd p{client, POLLIN, 0};
    std::string request;
    char buffer[4096];
    while (!stopping_ && request.find("\r\n\r\n") == std::string::npos) {
        // The 100 ms limit lets a connection that never sends a request notice stopping_, so the
        // destructor's join can finish.
        if (::poll(&p, 1, 100) != 1)
            continue;
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
        // For "GET /one HTTP/1.1" the spaces are at 3 and 8, so start is 4 and the path is the 4
        // characters "/one".
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const std::string title = path == "/one"      ? "Page One"
                                  : path == "/two"    ? "Page Two"
                                  : path == "/opener" ? "Opener"
                                                      : "Other";
        // A click anywhere on the opener opens "/popup" in a popup window, as a page's script does.
        const std::string content =
            path == "/opener"
                ? "<div style=\"position:fixed;inset:0\" onclick=\"window.open('/popup', 'kestrove', "
                  "'popup,width=500,height=400')\">" +
                      title + "</div>"
                : title;
        const std::string body = "<!doctype html><html><head><title>" + title + "</title></head><body>" +
                                 content + "</body></html>";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto written = ::write(client, reply.data(), reply.size());
    }
    ::close(client);
}

} // namespace kestrove::testing
