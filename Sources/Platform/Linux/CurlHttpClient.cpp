#include "Platform/Linux/CurlHttpClient.h"

#include "Platform/Linux/CurlTransfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrove::platform {

namespace {

using curl_transfer::collect;
using curl_transfer::progress;
using curl_transfer::Transfer;

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

CurlHttpClient::CurlHttpClient(std::size_t maximumResponseBytes) : maximumResponseBytes_(maximumResponseBytes) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpClient::send(const HttpRequest& request, const Cancellation* cancellation) {
    if (cancellation && cancellation->isCancelled()) throw CancelledError();

    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) throw HttpError("could not start an HTTP request");

    std::unique_ptr<curl_slist, ListCleanup> headers;
    for (const auto& [name, value] : request.headers) {
        curl_slist* extended = curl_slist_append(headers.get(), (name + ": " + value).c_str());
        if (!extended) throw HttpError("could not build the request headers");
        headers.release();
        headers.reset(extended);
    }

    Transfer transfer;
    transfer.cancellation = cancellation;
    transfer.limit = maximumResponseBytes_;

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK) throw CancelledError();
    if (transfer.tooLarge) throw HttpError("the response is too large");
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));

    HttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace kestrove::platform
