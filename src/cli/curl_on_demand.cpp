// libcurl for zentrova-cli, loaded only when a command talks to a provisioning server.
//
// Linking libcurl makes the dynamic loader map and relocate it and its thirty-odd libraries at
// every start, which costs more than everything else an OTP needs. This program defines the few
// libcurl functions the HTTP transport calls; the linker then leaves libcurl out (--as-needed),
// and the first call opens it with dlopen and forwards to it. The desktop program links libcurl
// as usual.
// curl.h would otherwise turn curl_easy_setopt and curl_easy_getinfo into type-checking macros.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    bool loaded = false;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// The library's functions, or loaded == false when it cannot be opened (every call then fails
// as libcurl itself fails when it has no memory).
const Curl& Library() {
    static Curl curl;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(ZENTROVA_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        Curl found;
        found.loaded = Resolve(library, "curl_global_init", found.globalInit) &&
                       Resolve(library, "curl_easy_init", found.easyInit) &&
                       Resolve(library, "curl_easy_setopt", found.easySetopt) &&
                       Resolve(library, "curl_easy_perform", found.easyPerform) &&
                       Resolve(library, "curl_easy_getinfo", found.easyGetinfo) &&
                       Resolve(library, "curl_easy_cleanup", found.easyCleanup) &&
                       Resolve(library, "curl_easy_strerror", found.easyStrerror) &&
                       Resolve(library, "curl_slist_append", found.slistAppend) &&
                       Resolve(library, "curl_slist_free_all", found.slistFreeAll);
        if (found.loaded) {
            curl = found;
        }  // the library stays open for the rest of the run
    });
    return curl;
}

}  // namespace

// The two variadic functions keep libcurl's own declarations, whose last named parameter is an
// enum; clang warns about va_start after one, although an int-sized enum is passed unchanged.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));

extern "C" {

CURLcode curl_global_init(long flags) {
    const Curl& curl = Library();
    return curl.loaded ? curl.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    const Curl& curl = Library();
    return curl.loaded ? curl.easyInit() : nullptr;
}

// Every option takes one argument whose type its number range tells, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& curl = Library();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl.easySetopt(handle, option, va_arg(arguments, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = curl.easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        // Object, function and blob pointers all travel as one pointer-sized argument.
        result = curl.easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& curl = Library();
    return curl.loaded ? curl.easyPerform(handle) : CURLE_FAILED_INIT;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Curl& curl = Library();
    if (!curl.loaded) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    void* out = va_arg(arguments, void*);
    va_end(arguments);
    return curl.easyGetinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
    const Curl& curl = Library();
    if (curl.loaded) {
        curl.easyCleanup(handle);
    }
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& curl = Library();
    return curl.loaded ? curl.easyStrerror(code)
                       : "libcurl (" ZENTROVA_CURL_SONAME ") cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Curl& curl = Library();
    return curl.loaded ? curl.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const Curl& curl = Library();
    if (curl.loaded) {
        curl.slistFreeAll(list);
    }
}

}  // extern "C"
