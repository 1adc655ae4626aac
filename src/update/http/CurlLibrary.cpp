/*
 * Loads libcurl at run time and hands out one table of its functions. Curl() runs Load on the
 * first call, which opens the library, fills the table through Resolve and then calls
 * curl_global_init. Callers get a pointer to the finished table or nullptr, and nothing in
 * between.
 */
#include "update/http/CurlLibrary.h"

#include "platform/DebugOutput.h"

#include <dlfcn.h>
#include <mutex>

namespace kivo::update {

namespace {

template <typename Function> bool Resolve(void* library, const char* name, Function& out) {
    // dlsym yields an untyped pointer, so the cast relies on `name` naming the very function whose
    // type `out` has.
    out = reinterpret_cast<Function>(dlsym(library, name));
    if (!out)
        DebugTrace("libcurl has no %s\n", name);
    return out != nullptr;
}

const CurlLibrary* Load() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, which must not reach %s.
        const char* why = dlerror();
        DebugTrace("libcurl cannot be loaded (%s); no downloads\n", why ? why : "?");
        return nullptr;
    }
    static CurlLibrary curl{};
    // Kept out of the table because it is called just once, below.
    decltype(&::curl_global_init) globalInit = nullptr;
    const bool complete =
        Resolve(library, "curl_global_init", globalInit) &&
        Resolve(library, "curl_easy_init", curl.easy_init) &&
        Resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
        Resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
        Resolve(library, "curl_easy_getinfo", curl.easy_getinfo) &&
        Resolve(library, "curl_multi_init", curl.multi_init) &&
        Resolve(library, "curl_multi_cleanup", curl.multi_cleanup) &&
        Resolve(library, "curl_multi_add_handle", curl.multi_add_handle) &&
        Resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
        Resolve(library, "curl_multi_perform", curl.multi_perform) &&
        Resolve(library, "curl_multi_poll", curl.multi_poll) &&
        Resolve(library, "curl_multi_info_read", curl.multi_info_read) &&
        Resolve(library, "curl_slist_append", curl.slist_append) &&
        Resolve(library, "curl_slist_free_all", curl.slist_free_all) &&
        Resolve(library, "curl_url", curl.url) && Resolve(library, "curl_url_cleanup", curl.url_cleanup) &&
        Resolve(library, "curl_url_set", curl.url_set) && Resolve(library, "curl_url_get", curl.url_get) &&
        Resolve(library, "curl_free", curl.free);
    // globalInit is called only when every name was found, so it cannot be null here.
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(library);
        return nullptr;
    }
    return &curl;
}

} // namespace

const CurlLibrary* Curl() {
    // The static makes concurrent first callers wait for one Load; a nullptr is remembered too, so
    // a failed load is not tried again.
    static const CurlLibrary* const loaded = Load();
    return loaded;
}

} // namespace kivo::update
