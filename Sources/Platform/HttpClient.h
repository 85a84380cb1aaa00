#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrove::platform {

// Shared between the caller and the work it started; cancelling ends a request in flight.
class Cancellation {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// The work was cancelled.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

// No response arrived: no network, a time-out, a refused certificate.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No request can be sent at all: the system library that sends them could not be loaded. Its
// message names the library.
class MissingLibraryError : public HttpError {
public:
    using HttpError::HttpError;
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{60000};
    // A longer response body fails the request; none: the client's own limit.
    std::size_t maximumResponseBytes = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Blocks until the response has arrived. Throws HttpError, or CancelledError once the
    // cancellation (which may be null) is cancelled.
    virtual HttpResponse send(const HttpRequest& request, const Cancellation* cancellation) = 0;
};

} // namespace kestrove::platform
