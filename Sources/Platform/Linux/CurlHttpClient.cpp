/*
 * Sends each request on a fresh libcurl handle and waits for its outcome. send builds the header
 * list, sets the options and attaches a Transfer, which gathers the body while easy_perform runs;
 * the result code and the Transfer then decide between a response and an exception. A status such
 * as 404 is an ordinary response, not an exception. Only the size cap is kept between calls.
 */
#include "Platform/Linux/CurlHttpClient.h"

#include "Platform/Linux/CurlLibrary.h"
#include "Platform/Linux/CurlTransfer.h"

#include <algorithm>
#include <memory>

namespace kestrove::platform {

namespace {

using curl_transfer::Transfer;

struct EasyCleanup {
    void operator()(CURL* curl) const { libcurl::easy_cleanup(curl); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { libcurl::slist_free_all(list); }
};

} // namespace

CurlHttpClient::CurlHttpClient(std::size_t maximumResponseBytes)
    : maximumResponseBytes_(maximumResponseBytes) {}

HttpResponse CurlHttpClient::send(const HttpRequest& request, const Cancellation* cancellation) {
    if (cancellation && cancellation->isCancelled())
        throw CancelledError();

    if (!libcurl::loaded())
        throw MissingLibraryError(libcurl::missing);
    std::unique_ptr<CURL, EasyCleanup> curl(libcurl::easy_init());
    if (!curl)
        throw HttpError("could not start an HTTP request");

    std::unique_ptr<curl_slist, ListCleanup> headers;
    for (const auto& [name, value] : request.headers) {
        // On failure the old list is untouched and headers still owns it. On success the result
        // contains the old list, so ownership must be released before reset, which would otherwise
        // free nodes still in use.
        curl_slist* extended = libcurl::slist_append(headers.get(), (name + ": " + value).c_str());
        if (!extended)
            throw HttpError("could not build the request headers");
        headers.release();
        headers.reset(extended);
    }

    Transfer transfer;
    transfer.cancellation = cancellation;
    // A request can lower the client's cap but not raise it: under 64 MiB, asking for 1 MiB gives
    // 1 and asking for 100 gives 64. Zero means the client's cap.
    transfer.limit = request.maximumResponseBytes > 0
                         ? std::min(request.maximumResponseBytes, maximumResponseBytes_)
                         : maximumResponseBytes_;

    CURL* handle = curl.get();
    libcurl::easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    libcurl::easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    libcurl::easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    libcurl::easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    libcurl::easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    libcurl::easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl takes zero as no time limit.
    libcurl::easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    libcurl::easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // An empty POST still sets a size of zero, so libcurl sends an empty body instead of looking
    // for data to read. The custom method above changes only the word sent, not how the body is
    // handled.
    if (request.method == "POST" || !request.body.empty()) {
        libcurl::easy_setopt(
            handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer without copying, so the body must last until easy_perform
        // returns.
        libcurl::easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    libcurl::easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_transfer::attach(handle, transfer);

    const CURLcode code = libcurl::easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw CancelledError();
    // Tested before the general code, because libcurl reports the refused body merely as a write
    // error.
    if (transfer.tooLarge)
        throw HttpError("the response is too large");
    if (code != CURLE_OK)
        throw HttpError(libcurl::easy_strerror(code));

    HttpResponse response;
    // The pointer goes through a variadic call, which converts nothing, so status has to be a
    // long.
    libcurl::easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace kestrove::platform
