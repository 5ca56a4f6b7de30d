#pragma once
// The HTTP side of an XML-RPC call: a small interface, and its implementation on libcurl.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

struct CurlLibrary;

// Error codes of a failed post. The first three keep the numbers the provisioning clients have
// always reported; libcurl's failures are its own result code plus kXmlRpcErrorCurlBase.
inline constexpr int kXmlRpcErrorInvalidUrl = 12005;
inline constexpr int kXmlRpcErrorLoginFailure = 12015;       // six 401/407 answers in a row
inline constexpr int kXmlRpcErrorConnectionAborted = 12030;  // HTTP status 400 or above
inline constexpr int kXmlRpcErrorCurlBase = 100000;

// Readable English text of a code: "" for 0, libcurl's text for its codes, the decimal number
// for a code nobody knows.
std::string XmlRpcErrorText(int code);

class XmlRpcTransport {
public:
    virtual ~XmlRpcTransport() = default;

    // Posts body to url and appends the response body to response. False on any failure, with
    // LastError() and LastErrorText() telling why. May throw std::runtime_error when no
    // session can be opened at all.
    virtual bool Post(const std::string& url, std::string_view body, std::string& response) = 0;
    virtual int LastError() const = 0;
    // The most precise text of the last failure (libcurl's message with its details, or the
    // code's text and the HTTP status).
    virtual std::string LastErrorText() const = 0;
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

struct HttpTransportOptions {
    // PEM file of the authorities trusted for HTTPS besides the system's; empty for none.
    std::filesystem::path caFile;
};

// POSTs "text/xml" with the user agent "vostrel xmlrpc 1.0" through one libcurl easy handle. The
// handle, and with it the connection, is kept between posts to the same URL; another URL or any
// failure drops it. HTTPS always verifies the server's certificate chain and host name. No proxy
// is used, not even one named in the environment, and redirects are not followed: a 3xx answer
// is handed back like any other below 400. libcurl is opened by the first post; when it cannot be,
// every post fails with kXmlRpcErrorCurlBase + CURLE_FAILED_INIT and the loader's reason as text.
class HttpTransport : public XmlRpcTransport {
public:
    static constexpr const char* kUserAgent = "vostrel xmlrpc 1.0";
    static constexpr const char* kContentType = "text/xml";
    static constexpr long kConnectTimeoutMs = 360000;
    // A server that sends nothing for this long fails the call.
    static constexpr long kStallTimeoutSeconds = 60;
    // Sends of one post when the server keeps answering 401 or 407.
    static constexpr int kMaxRounds = 6;

    // curlLibrary names a libcurl to open instead of the one the program was built against.
    explicit HttpTransport(HttpTransportOptions options = {}, std::string curlLibrary = {});
    ~HttpTransport() override;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    bool Post(const std::string& url, std::string_view body, std::string& response) override;
    int LastError() const override { return lastError_; }
    std::string LastErrorText() const override;

private:
    void Close();
    bool Open();

    HttpTransportOptions options_;
    std::string curlLibrary_;
    std::shared_ptr<const CurlLibrary> library_;  // set by the first post
    void* curl_ = nullptr;                        // CURL*
    void* headers_ = nullptr;                     // curl_slist*
    std::string lastUrl_;
    int lastError_ = 0;
    long lastStatus_ = 0;
    std::string lastDetail_;      // libcurl's message of the last failure
    char errorBuffer_[256] = {};  // CURLOPT_ERRORBUFFER of the handle
};

}  // namespace zentrova
