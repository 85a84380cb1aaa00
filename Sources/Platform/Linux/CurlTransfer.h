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

// CURLOPT_WRITEFUNCTION over a Transfer: ends the transfer once the body would pass its limit.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* context);
// CURLOPT_XFERINFOFUNCTION over a Transfer: called while libcurl waits and while data flows; a
// non-zero answer aborts the request.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
// The request's body goes into the transfer, and its cancellation is asked while it runs.
void attach(CURL* handle, Transfer& transfer);

} // namespace kestrove::platform::curl_transfer
