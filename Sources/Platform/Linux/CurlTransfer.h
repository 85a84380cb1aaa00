#pragma once

#include "Platform/HttpClient.h"

#include <cstddef>
#include <curl/curl.h>
#include <string>

namespace kestrove::platform::curl_transfer {

// A response body collected up to a limit, and the request's cancellation.
struct Transfer {
    const Cancellation* cancellation = nullptr;
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// The request's body goes into the transfer, up to its limit, and its cancellation is asked while it
// runs, libcurl waiting or data flowing.
void attach(CURL* handle, Transfer& transfer);

} // namespace kestrove::platform::curl_transfer
