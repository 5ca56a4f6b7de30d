#include "xmlrpc/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace zentrova {

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr) {
        error = std::string("libcurl could not be loaded: ") + name + " is missing";
        return false;
    }
    return true;
}

}  // namespace

CurlLibrary OpenCurlLibrary(const char* soname) {
    CurlLibrary curl;
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        curl.error =
            std::string("libcurl could not be loaded: ") + (reason != nullptr ? reason : soname);
        return curl;
    }
    CURLcode (*globalInit)(long) = nullptr;
    const bool all = Resolve(library, "curl_global_init", globalInit, curl.error) &&
                     Resolve(library, "curl_easy_init", curl.easyInit, curl.error) &&
                     Resolve(library, "curl_easy_setopt", curl.easySetopt, curl.error) &&
                     Resolve(library, "curl_easy_perform", curl.easyPerform, curl.error) &&
                     Resolve(library, "curl_easy_getinfo", curl.easyGetinfo, curl.error) &&
                     Resolve(library, "curl_easy_cleanup", curl.easyCleanup, curl.error) &&
                     Resolve(library, "curl_easy_strerror", curl.easyStrerror, curl.error) &&
                     Resolve(library, "curl_slist_append", curl.slistAppend, curl.error) &&
                     Resolve(library, "curl_slist_free_all", curl.slistFreeAll, curl.error);
    if (!all) {
        const std::string error = curl.error;
        ::dlclose(library);
        curl = CurlLibrary{};
        curl.error = error;
        return curl;
    }
    // Not thread-safe in older libcurl, hence before any handle exists; a failure here shows
    // again, with its reason, when the first handle is made.
    globalInit(CURL_GLOBAL_DEFAULT);
    curl.loaded = true;
    return curl;
}

const CurlLibrary& SharedCurlLibrary() {
    static CurlLibrary curl;
    static std::once_flag once;
    std::call_once(once, [] { curl = OpenCurlLibrary(ZENTROVA_CURL_SONAME); });
    return curl;
}

}  // namespace zentrova
