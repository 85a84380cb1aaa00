// Peak memory under hostile input: sixteen peers of the browser bridge, each announcing itself and
// then sending frames of small objects as large as the bridge takes; and a classification service
// answering with 60 MB of empty results, over loopback HTTP and through a transport that hands the
// whole body over. Peers and the service run in child processes, so the figures are this process's
// own. A measuring program, run once; it prints its figures, and fails when the bridge goes over its
// memory limit.
//
//   HostileInputMemoryBenchmark [frames-per-peer]

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Classifier.h"
#include "Platform/JsonText.h"
#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrove;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// This process's resident memory now and at its peak, in MB.
double statusMB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    }
    return 0;
}

// Resets the peak to the present size, so that each figure is its own.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string framed(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    return frame + payload;
}

// {"id":1,"result":[{"a":1},{"a":1},…]} as long as the bridge takes from a browser.
std::string smallObjectsFrame() {
    std::string text = R"({"id":1,"result":[)";
    while (text.size() + 16 < platform::bridge::fromBrowserLimit)
        text += R"({"a":1},)";
    text += R"({"a":1}]})";
    return text;
}

// {"id":1,"result":[{"a":1},…]} as long as the bridge still parses: just under its parse budget.
std::string underParseBudgetFrame() {
    auto text = [](std::size_t elements) {
        std::string result = R"({"id":1,"result":[)";
        for (std::size_t i = 0; i < elements; ++i)
            result += R"({"a":1},)";
        return result + R"({"a":1}]})";
    };
    std::size_t fits = 0;
    std::size_t over = platform::bridge::fromBrowserLimit / 8;
    while (over - fits > 1) {
        const std::size_t middle = fits + (over - fits) / 2;
        (platform::jsonTextParsedSize(text(middle)) <= platform::bridge::parseLimit ? fits : over) = middle;
    }
    return text(fits);
}

// How far memory grew, in MB, while every peer the bridge takes sent the frame framesPerPeer times.
double bridgeFlood(const platform::Paths& paths,
                   const char* name,
                   const std::string& payload,
                   int framesPerPeer,
                   double aimMB) {
    constexpr int peers = platform::BrowserBridge::connectionLimit;
    const fs::path folder = paths.makePrivateTemporaryFolder("kestrove-hostile-bench-");
    const fs::path socket = folder / "kestrove-browser-bridge";
    const std::string hello = framed(nlohmann::json{{"hello",
                                                     {{"origin", platform::bridge::extensionOrigin},
                                                      {"pid", ::getpid()},
                                                      {"executable", "/usr/lib/chromium/chromium"}}}}
                                         .dump());
    // Made once, before the children: they only write it.
    std::vector<pid_t> children;
    {
        const std::string flood = framed(payload);
        for (int p = 0; p < peers; ++p) {
            const pid_t child = ::fork();
            if (child == 0) {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strcpy(address.sun_path, socket.c_str());
                for (;;) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                        bool sent = writeAll(fd, hello.data(), hello.size());
                        for (int i = 0; sent && i < framesPerPeer; ++i)
                            sent = writeAll(fd, flood.data(), flood.size());
                        ::shutdown(fd, SHUT_WR);
                        char byte;
                        while (::read(fd, &byte, 1) > 0) {
                        }
                        ::_exit(0);
                    }
                    ::close(fd);
                    ::usleep(10'000);
                }
            }
            children.push_back(child);
        }
    }
    resetPeak();
    const double before = statusMB("VmRSS:");
    const auto start = Clock::now();
    {
        platform::BrowserBridge bridge(socket);
        if (!bridge.listen()) {
            std::fprintf(stderr, "the bridge could not listen on %s\n", socket.c_str());
            std::exit(1);
        }
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = statusMB("VmHWM:");
    std::printf(
        "bridge: %d peers x %d frames of %.1f MB %s: peak %.0f MB (from %.0f MB: %.0f MB more), %.1f s; "
        "aim < %.0f MB more\n",
        peers,
        framesPerPeer,
        payload.size() / 1048576.0,
        name,
        peak,
        before,
        peak - before,
        seconds,
        aimMB);
    fs::remove_all(folder);
    return peak - before;
}

// {"results":[{},{},…]} of the given size, written a chunk at a time as it is sent.
void writeEmptyResults(int fd, std::size_t size) {
    std::string chunk;
    for (int i = 0; i < 64 * 1024; ++i)
        chunk += "{},";
    writeAll(fd, R"({"results":[)", 12);
    std::size_t sent = 12;
    while (sent + chunk.size() + 4 <= size && writeAll(fd, chunk.data(), chunk.size()))
        sent += chunk.size();
    // Spaces between elements make up the announced length exactly.
    const std::string rest(size - sent - 4, ' ');
    writeAll(fd, rest.data(), rest.size());
    writeAll(fd, "{}]}", 4);
}

// A loopback service answering every request with the reply; its port.
pid_t serveHugeReply(std::size_t size, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("loopback service");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                ::_exit(0);
            // The request is read only as far as its headers; the answer does not depend on it.
            char buffer[4096];
            (void)::read(fd, buffer, sizeof buffer);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(size) + "\r\nConnection: close\r\n\r\n";
            writeAll(fd, head.data(), head.size());
            writeEmptyResults(fd, size);
            ::close(fd);
        }
    }
    ::close(listener);
    return child;
}

void hugeReply(const platform::Paths& paths) {
    constexpr std::size_t size = 60u << 20;
    const fs::path folder = paths.makePrivateTemporaryFolder("kestrove-hostile-bench-");
    auto archive = std::make_shared<ArchiveStore>(folder / "kestrove.db");
    HistoryVisit visit;
    visit.visitID = 1;
    visit.url = "https://a.example/x";
    visit.title = "A";
    archive->merge(std::vector<HistoryVisit>{visit},
                   HistorySource{"chrome", "Default", "/h", HistorySource::Engine::chromium});

    auto attempt = [&](const char* name, Classifier::Transport transport, const std::string& endpoint) {
        resetPeak();
        const double before = statusMB("VmRSS:");
        const auto start = Clock::now();
        std::string outcome = "accepted";
        try {
            Classifier(archive->db, std::move(transport), endpoint).run(5000, nullptr);
        } catch (const std::exception& error) {
            outcome = std::string("refused: ") + error.what();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("classifier, 60 MB of empty results %s: %s; peak %.0f MB (from %.0f MB), %.2f s\n",
                    name,
                    outcome.c_str(),
                    statusMB("VmHWM:"),
                    before,
                    seconds);
    };

    int port = 0;
    const pid_t service = serveHugeReply(size, port);
    platform::CurlHttpClient http;
    attempt(
        "over loopback HTTP",
        [&](const platform::HttpRequest& request, const platform::Cancellation* cancellation) {
            return http.send(request, cancellation);
        },
        "http://127.0.0.1:" + std::to_string(port) + "/v1/classify");
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);

    attempt(
        "handed over whole",
        [&](const platform::HttpRequest&, const platform::Cancellation*) {
            platform::HttpResponse response{200, R"({"results":[)"};
            response.body.reserve(size);
            while (response.body.size() + 4 < size)
                response.body += "{},";
            response.body += "{}]}";
            return response;
        },
        Classifier::defaultEndpoint());
    archive.reset();
    fs::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    // The machine's own capabilities, as the program makes them.
    const auto services = platform::makeLinuxServices();
    const int framesPerPeer = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    // Parsed, each of them, one at a time: all peers together stay within the bridge's own limit.
    constexpr double limitMB = platform::BrowserBridge::memoryLimit / 1048576.0;
    const bool withinLimit = bridgeFlood(*services.paths,
                                         "small objects just under the parse budget",
                                         underParseBudgetFrame(),
                                         framesPerPeer,
                                         limitMB) < limitMB;
    bridgeFlood(*services.paths, "small objects", smallObjectsFrame(), framesPerPeer, 200);
    hugeReply(*services.paths);
    if (!withinLimit) {
        std::fprintf(stderr, "bridge: over its memory limit of %.0f MB\n", limitMB);
        return 1;
    }
    return 0;
}
