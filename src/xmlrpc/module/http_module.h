#pragma once
// The C interface of zentrova-http.so, the HTTP(S) posts of the XML-RPC transport over libcurl,
// which xmlrpc/http_transport.cpp opens at the first post (only Download and Synchronise reach a
// server). Plain C types only cross it, because zentrova-cli links its own C++ runtime. The
// module fills the table itself.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The bounds and trust of one connection (zentrova::HttpTransportOptions); 0 switches a time or
// rate bound off.
struct ZentrovaHttpOptions {
    const char* caFile;  // PEM file trusted besides the system's authorities; null or "" for none
    long connectTimeoutMs;
    long callTimeoutMs;
    long lowSpeedBytesPerSecond;
    long lowSpeedTimeSeconds;
    size_t maxAnswerBytes;
    size_t maxHeaderBytes;
    // Asked at least about once a second during a post; nonzero ends it as cancelled.
    int (*cancelled)(void* context);
    void* cancelContext;
};

// How a post ended: failure is a zentrova::CallFailure value (0 for none), detail libcurl's
// words or the module's own (English, terminated).
struct ZentrovaHttpOutcome {
    int failure;
    long httpStatus;
    char detail[1024];
};

// Called once with the whole answer of a successful post.
typedef void (*ZentrovaHttpAnswer)(void* context, const char* data, size_t length);

struct ZentrovaHttpModule {
    // A connection: one libcurl easy handle with the options set; null when none can be made
    // (then the outcome says why).
    void* (*open)(const ZentrovaHttpOptions* options, ZentrovaHttpOutcome* outcome);
    // Posts body to url ("http[s]://host:port/path", already checked) as text/xml, following
    // no redirect and answering 401/407 up to six times; the answer goes to answer.
    void (*post)(void* connection, const char* url, const char* body, size_t bodyLength,
                 ZentrovaHttpAnswer answer, void* answerContext, ZentrovaHttpOutcome* outcome);
    void (*close)(void* connection);
};
}

inline constexpr const char* kZentrovaHttpModuleFileName = "zentrova-http.so";
// The module's one entry point, const void* zentrova_http_module(void), whose result is its
// ZentrovaHttpModule.
inline constexpr const char* kZentrovaHttpModuleSymbol = "zentrova_http_module";
