/*
 * Loads libcurl at run time and resolves each function the transport uses into a CurlLibrary. It
 * runs libcurl's global initialisation only once the whole set has been resolved, and it opens a
 * single shared instance on the first request.
 */
#include "xmlrpc/curl_library.h"

#include <mutex>

#include "otp/runtime_library.h"

namespace zentrova {

CurlLibrary OpenCurlLibrary(const char* soname) {
    CurlLibrary curl;
    RuntimeLibrary library(soname);
    CURLcode (*globalInit)(long) = nullptr;
    // The && chain stops at the first symbol that fails to resolve.
    const bool all = library.IsOpen() && library.Resolve("curl_global_init", globalInit) &&
                     library.Resolve("curl_easy_init", curl.easyInit) &&
                     library.Resolve("curl_easy_setopt", curl.easySetopt) &&
                     library.Resolve("curl_easy_perform", curl.easyPerform) &&
                     library.Resolve("curl_easy_getinfo", curl.easyGetinfo) &&
                     library.Resolve("curl_easy_cleanup", curl.easyCleanup) &&
                     library.Resolve("curl_easy_strerror", curl.easyStrerror) &&
                     library.Resolve("curl_slist_append", curl.slistAppend) &&
                     library.Resolve("curl_slist_free_all", curl.slistFreeAll);
    if (!all) {
        const std::string error = "libcurl could not be loaded: " + library.Error();
        // Resetting curl clears every pointer resolved before the failure, so only error is left
        // set.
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
    // call_once opens the library once even when threads ask at the same moment; a failed result
    // is kept and returned to later callers as well.
    std::call_once(once, [] { curl = OpenCurlLibrary(ZENTROVA_CURL_SONAME); });
    return curl;
}

}  // namespace zentrova
