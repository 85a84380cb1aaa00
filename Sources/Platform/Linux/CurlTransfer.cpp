/*
 * Gathers a response body up to a limit and lets a cancellation stop the request. attach registers
 * both callbacks with the address of one Transfer, which libcurl hands back as their context, so
 * the Transfer must stay in place until the request is over.
 */
#include "Platform/Linux/CurlTransfer.h"

#include "Platform/Linux/CurlLibrary.h"

namespace kestrove::platform::curl_transfer {

namespace {

// Ends the transfer once the body would pass its limit.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // A body of exactly the limit is accepted: with 90 of 100 bytes held, a chunk of 10 fits and
    // one of 11 is dropped whole.
    if (transfer->body.size() + bytes > transfer->limit) {
        transfer->tooLarge = true;
        return 0; // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// A non-zero answer aborts the request.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(context);
    // Without a cancellation object the request is never aborted from here.
    return transfer->cancellation && transfer->cancellation->isCancelled() ? 1 : 0;
}

} // namespace

void attach(CURL* handle, Transfer& transfer) {
    libcurl::easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    libcurl::easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl leaves progress reports off by default, and progress would then not be called.
    libcurl::easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    libcurl::easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    libcurl::easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
}

} // namespace kestrove::platform::curl_transfer
