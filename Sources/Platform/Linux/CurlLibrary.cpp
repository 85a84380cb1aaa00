/*
 * Forwards calls to libcurl through pointers looked up at run time. The first use of any wrapper
 * makes library() load the library, fill the table and start libcurl; later calls read the same
 * table. Most wrappers go through call or release, which choose a pointer by table member and
 * cover for a missing one. The option and info functions are handed out as pointers instead,
 * because the header's templates must pass each value with its own type.
 */
#include "Platform/Linux/CurlLibrary.h"

#include "Platform/Linux/LoadedLibrary.h"

namespace kestrove::platform::libcurl {

namespace {

// decltype reads the types from curl.h without using the functions, so nothing here needs linking
// to libcurl. The last two members take the variadic types the header declares.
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

const Library& library() {
    return loaded_library::once<Library>(soname, [](void* handle, Library& found) {
        using loaded_library::bind;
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
        // A library without one of these is not one this program can use.
        if (!(found.globalInit && found.easyInit && found.easyCleanup && found.easyPerform &&
              found.easyStrerror && found.slistAppend && found.slistFreeAll && found.url &&
              found.urlCleanup && found.urlSet && found.urlGet && found.free && found.setOption &&
              found.getInfo)) {
            // Returning here, ahead of the global initialisation, leaves an unsuitable library
            // unstarted.
            return false;
        }
        // Once per process, by whichever call first needs libcurl: a start that sends no request
        // pays neither for loading it nor for starting its TLS library.
        found.globalInit(CURL_GLOBAL_DEFAULT);
        return true;
    });
}

// The function's answer, or `failed` when libcurl could not be loaded.
template <typename Function, typename Answer, typename... Arguments>
Answer call(Function Library::*member, Answer failed, Arguments... arguments) {
    // The member pointer says which function to fetch, and fetching it is what loads the library
    // on first use. The type of failed fixes the return type, which is why callers cast nullptr: a
    // bare one would make the answer a nullptr_t.
    const Function function = library().*member;
    return function ? function(arguments...) : failed;
}

// For functions that answer nothing. Without libcurl there is no function to call and the request
// is simply passed over.
template <typename Function, typename... Arguments>
void release(Function Library::*member, Arguments... arguments) {
    if (const Function function = library().*member) {
        function(arguments...);
    }
}

} // namespace

// One pointer is tested for the whole table, since library() accepts a library only when every
// function was found.
bool loaded() {
    return library().easyInit != nullptr;
}

// The caller owns the handle and gives it back through easy_cleanup; null means no handle could be
// made.
CURL* easy_init() {
    return call(&Library::easyInit, static_cast<CURL*>(nullptr));
}

void easy_cleanup(CURL* handle) {
    release(&Library::easyCleanup, handle);
}

CURLcode easy_perform(CURL* handle) {
    return call(&Library::easyPerform, CURLE_FAILED_INIT, handle);
}

// Either text is static, so the caller must not free it.
const char* easy_strerror(CURLcode code) {
    return call(&Library::easyStrerror, static_cast<const char*>("libcurl is not installed"), code);
}

// Null leaves the given list as it was, still owned by the caller; otherwise the answer replaces
// the caller's pointer.
curl_slist* slist_append(curl_slist* list, const char* text) {
    return call(&Library::slistAppend, static_cast<curl_slist*>(nullptr), list, text);
}

void slist_free_all(curl_slist* list) {
    release(&Library::slistFreeAll, list);
}

CURLU* url() {
    return call(&Library::url, static_cast<CURLU*>(nullptr));
}

void url_cleanup(CURLU* url) {
    release(&Library::urlCleanup, url);
}

// A missing library looks the same as a real shortage of memory here; loaded tells the two apart.
CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    return call(&Library::urlSet, CURLUE_OUT_OF_MEMORY, url, part, text, flags);
}

// On success the caller owns the string in text and returns it through this namespace's free. When
// libcurl is missing, text is not written at all.
CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    return call(&Library::urlGet, CURLUE_OUT_OF_MEMORY, url, part, text, flags);
}

// Strings from libcurl must come back here and not to the C library's free, as libcurl may be set
// to use another allocator. Inside this namespace the plain name means this function.
void free(void* pointer) {
    release(&Library::free, pointer);
}

// Null without libcurl, which easy_setopt checks. A variadic call converts nothing to the type an
// option expects, so numeric options need a long, such as 0L.
SetOption setOption() {
    return library().setOption;
}

// Null without libcurl, as above; the value passed on must be a pointer to the exact type the info
// item writes.
GetInfo getInfo() {
    return library().getInfo;
}

} // namespace kestrove::platform::libcurl
