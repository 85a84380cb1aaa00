#pragma once

#include "Platform/HttpClient.h"

#include <cstddef>

namespace kestrove::platform {

// HTTP through libcurl: certificates and host names verified, only http and https, no redirects.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(std::size_t maximumResponseBytes = 64u << 20);

    HttpResponse send(const HttpRequest& request, const Cancellation* cancellation) override;

private:
    std::size_t maximumResponseBytes_;
};

} // namespace kestrove::platform
