#pragma once
// libcurl opened at run time. Mapping and relocating libcurl and its thirty-odd libraries costs
// more than everything else a one-time password needs, so the programs do not link it: the first
// post opens it with dlopen and resolves the few functions the transport calls.
// Internal to the xmlrpc layer; only its sources include this header.
#include <curl/curl.h>

#include <string>

namespace zentrova {

struct CurlLibrary {
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    // Every function above is set only when loaded; otherwise error tells why.
    bool loaded = false;
    std::string error;
};

// The libcurl the program was built against (ZENTROVA_CURL_SONAME), opened and globally
// initialised by the first call; later calls return the same result.
const CurlLibrary& SharedCurlLibrary();

// Opens the named library and resolves the functions, without caching. The library stays open
// for the rest of the run.
CurlLibrary OpenCurlLibrary(const char* soname);

}  // namespace zentrova
