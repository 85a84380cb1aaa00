#pragma once

#include <curl/curl.h>

// libcurl, loaded and globally initialised the first time one of these is called rather than when the
// program starts: a start that sends no request does not load it and the two dozen libraries it brings.
// Without libcurl each call fails as libcurl's own would when it cannot start: no handle, or an error
// code.
namespace kestrove::platform::libcurl {

inline constexpr const char* soname = "libcurl.so.4";

// Whether libcurl is there to use, loading it if need be.
bool loaded();
// What to say when it is not.
inline constexpr const char* missing = "libcurl (libcurl.so.4) could not be loaded";

using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
using GetInfo = CURLcode (*)(CURL*, CURLINFO, ...);

CURL* easy_init();
void easy_cleanup(CURL* handle);
CURLcode easy_perform(CURL* handle);
const char* easy_strerror(CURLcode code);
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);
CURLU* url();
void url_cleanup(CURLU* url);
CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags);
CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags);
void free(void* pointer);
SetOption setOption();
GetInfo getInfo();

template <typename Value> CURLcode easy_setopt(CURL* handle, CURLoption option, Value value) {
    const SetOption set = setOption();
    return set ? set(handle, option, value) : CURLE_FAILED_INIT;
}

template <typename Value> CURLcode easy_getinfo(CURL* handle, CURLINFO info, Value value) {
    const GetInfo get = getInfo();
    return get ? get(handle, info, value) : CURLE_FAILED_INIT;
}

} // namespace kestrove::platform::libcurl
