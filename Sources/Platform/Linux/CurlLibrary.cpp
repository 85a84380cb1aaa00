#include "Platform/Linux/CurlLibrary.h"

#include <dlfcn.h>
#include <mutex>

namespace kestrove::platform::libcurl {

namespace {

struct Library {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_free) free = nullptr;
    SetOption setOption = nullptr;
    GetInfo getInfo = nullptr;
};

template <typename Function> void bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
}

const Library& library() {
    static Library loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the life of the process, as a linked library would be.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return;
        }
        Library found;
        bind(handle, "curl_global_init", found.globalInit);
        bind(handle, "curl_easy_init", found.easyInit);
        bind(handle, "curl_easy_cleanup", found.easyCleanup);
        bind(handle, "curl_easy_perform", found.easyPerform);
        bind(handle, "curl_easy_strerror", found.easyStrerror);
        bind(handle, "curl_slist_append", found.slistAppend);
        bind(handle, "curl_slist_free_all", found.slistFreeAll);
        bind(handle, "curl_url", found.url);
        bind(handle, "curl_url_cleanup", found.urlCleanup);
        bind(handle, "curl_url_set", found.urlSet);
        bind(handle, "curl_url_get", found.urlGet);
        bind(handle, "curl_free", found.free);
        bind(handle, "curl_easy_setopt", found.setOption);
        bind(handle, "curl_easy_getinfo", found.getInfo);
        // All or nothing: a library without one of these is not one this program can use.
        if (found.globalInit && found.easyInit && found.easyCleanup && found.easyPerform && found.easyStrerror &&
            found.slistAppend && found.slistFreeAll && found.url && found.urlCleanup && found.urlSet &&
            found.urlGet && found.free && found.setOption && found.getInfo) {
            loaded = found;
        }
    });
    return loaded;
}

} // namespace

CURLcode global_init(long flags) {
    const auto& curl = library();
    return curl.globalInit ? curl.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* easy_init() {
    const auto& curl = library();
    return curl.easyInit ? curl.easyInit() : nullptr;
}

void easy_cleanup(CURL* handle) {
    if (const auto& curl = library(); curl.easyCleanup) {
        curl.easyCleanup(handle);
    }
}

CURLcode easy_perform(CURL* handle) {
    const auto& curl = library();
    return curl.easyPerform ? curl.easyPerform(handle) : CURLE_FAILED_INIT;
}

const char* easy_strerror(CURLcode code) {
    const auto& curl = library();
    return curl.easyStrerror ? curl.easyStrerror(code) : "libcurl is not installed";
}

curl_slist* slist_append(curl_slist* list, const char* text) {
    const auto& curl = library();
    return curl.slistAppend ? curl.slistAppend(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
    if (const auto& curl = library(); curl.slistFreeAll) {
        curl.slistFreeAll(list);
    }
}

CURLU* url() {
    const auto& curl = library();
    return curl.url ? curl.url() : nullptr;
}

void url_cleanup(CURLU* url) {
    if (const auto& curl = library(); curl.urlCleanup) {
        curl.urlCleanup(url);
    }
}

CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    const auto& curl = library();
    return curl.urlSet ? curl.urlSet(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    const auto& curl = library();
    return curl.urlGet ? curl.urlGet(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

void free(void* pointer) {
    if (const auto& curl = library(); curl.free) {
        curl.free(pointer);
    }
}

SetOption setOption() { return library().setOption; }

GetInfo getInfo() { return library().getInfo; }

} // namespace kestrove::platform::libcurl
