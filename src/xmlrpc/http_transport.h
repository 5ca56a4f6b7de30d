#pragma once
// The HTTP side of an XML-RPC call: a small interface, and its implementation on libcurl, which
// lives in zentrova-http.so (xmlrpc/module/) and is opened by the first post.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ZentrovaHttpModule;  // xmlrpc/module/http_module.h

namespace zentrova {

// Why a call failed. One channel for the transport and the client: every failure carries one of
// these, the last HTTP status and an English detail for diagnostics.
enum class CallFailure {
    None,
    NotStarted,            // the URL is empty or a call of the same client is running
    InvalidUrl,            // not an http or https URL this transport can split
    LibraryMissing,        // zentrova-http.so could not be opened (detail: the loader's reason)
    HostNotFound,          // the host name did not resolve
    ConnectionRefused,     // nothing accepted the connection
    ConnectTimedOut,       // no connection within the connect time-out
    CertificateUntrusted,  // the chain does not end at a trusted authority
    CertificateWrongHost,  // the certificate names another host
    CertificateExpired,    // the certificate has expired or is not yet valid
    CaFileUnusable,        // the configured CA file cannot be read
    SecureChannel,         // another TLS failure
    HttpStatus,            // HTTP status 400 or above (httpStatus)
    LoginFailure,          // six 401/407 answers in a row
    ConnectionLost,        // closed or reset before the answer was complete
    TooSlow,               // the overall limit or the low-speed limit was reached
    TooLarge,              // the answer or its headers are over their cap
    Cancelled,             // the caller's cancel flag was raised
    NotXmlRpc,             // an answer that is no XML-RPC response document
    OutOfMemory,
    Other,  // anything else libcurl reports (detail: its text)
};

// The outcome of a post or of an XML-RPC call.
struct CallResult {
    CallFailure failure = CallFailure::None;
    bool fault = false;       // a call answered with <fault> (not a failure)
    long httpStatus = 0;      // the last HTTP status received, 0 for none
    std::string detail = {};  // English diagnostics, at most 1023 bytes; empty on success

    bool Ok() const { return failure == CallFailure::None; }
    explicit operator bool() const { return Ok(); }
};

// The English text for the failures of the transport's own making: "The URL is
// invalid.", "Logging on to the server failed.", "The connection with the server was terminated
// abnormally." (with the HTTP status); other failures keep libcurl's message as detail.
std::string TransportFailureText(CallFailure failure, long httpStatus);

class XmlRpcTransport {
public:
    virtual ~XmlRpcTransport() = default;

    // Posts body to url and appends the response body to response. Never throws; a failure says
    // why in the result.
    virtual CallResult Post(const std::string& url, std::string_view body,
                            std::string& response) = 0;
};

// The pieces of "scheme://[user[:password]@]host[:port][/path][?query][#fragment]" that a post
// uses. The scheme is http (port 80 unless named) or https (443); an IPv6 host keeps its
// brackets; the path is "/" when absent and stops before '?' or '#'; user and password are
// ignored.
struct UrlParts {
    bool secure = false;
    std::string host;
    uint16_t port = 0;
    std::string path;
};

// Empty for anything else: another scheme, no "//", an empty or malformed host, a port that is
// not 1 to 65535, a control character or space anywhere.
std::optional<UrlParts> SplitUrl(std::string_view url);

// Bounds of one post. Zero for a time or a rate switches that bound off.
struct NetworkLimits {
    std::chrono::seconds connectTimeout{360};
    std::chrono::seconds callTimeout{120};  // the whole post, connection included
    // A post whose transfer rate stays below lowSpeedBytesPerSecond for lowSpeedTime fails.
    long lowSpeedBytesPerSecond = 100;
    std::chrono::seconds lowSpeedTime{30};
    // Far above any real answer of a provisioning server (a few kilobytes).
    std::size_t maxAnswerBytes = 1024 * 1024;
    std::size_t maxHeaderBytes = 64 * 1024;
};

struct HttpTransportOptions {
    // PEM file of the authorities trusted for HTTPS besides the system's; empty for none.
    std::filesystem::path caFile = {};
    NetworkLimits limits = {};
    // Raised by another thread (a Cancel button, Ctrl-C) to end the running post within about a
    // second; null for none. Must outlive the transport.
    const std::atomic<bool>* cancel = nullptr;
};

// POSTs "text/xml" with the user agent "vostrel xmlrpc 1.0" through one libcurl easy handle. The
// handle, and with it the connection, is kept between posts to the same URL; another URL or any
// failure drops it. HTTPS always verifies the server's certificate chain and host name. No proxy
// is used, not even one named in the environment, and redirects are not followed: a 3xx answer
// is handed back like any other below 400. Every post ends within the limits of its options, and
// an answer over its cap is not read further. The module (and libcurl with it) is opened by the
// first post; when it cannot be, every post fails with LibraryMissing and the loader's reason.
class HttpTransport : public XmlRpcTransport {
public:
    static constexpr const char* kUserAgent = "vostrel xmlrpc 1.0";
    static constexpr const char* kContentType = "text/xml";
    // Sends of one post when the server keeps answering 401 or 407.
    static constexpr int kMaxRounds = 6;

    // moduleFile names a module file to open instead of zentrova-http.so (for tests).
    explicit HttpTransport(HttpTransportOptions options = {}, std::string moduleFile = {});
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    CallResult Post(const std::string& url, std::string_view body, std::string& response) override;

private:
    void Close();

    HttpTransportOptions options_;
    std::string moduleFile_;
    const ZentrovaHttpModule* module_ = nullptr;  // set by the first post
    void* connection_ = nullptr;                  // the module's, kept between posts to one URL
    std::string lastUrl_;
};

}  // namespace zentrova
