#include "xmlrpc/http_transport.h"

#include <algorithm>
#include <new>

#include "otp/ascii.h"
#include "xmlrpc/curl_library.h"

namespace zentrova {

static_assert(CURL_ERROR_SIZE == 256, "the error buffer in the header must match libcurl's");

namespace {

bool IsHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

bool HasNoBlankOrControl(std::string_view url) {
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// "http://" or "https://" in any case, with its default port; the authority (without a user
// name and password, which are not used) and what follows it (path, query, fragment).
bool ReadScheme(std::string_view url, UrlParts& parts, std::string_view& authority,
                std::string_view& tail) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view scheme = url.substr(0, colon);
    if (EqualsIgnoringAsciiCase(scheme, "http")) {
        parts.secure = false;
        parts.port = 80;
    } else if (EqualsIgnoringAsciiCase(scheme, "https")) {
        parts.secure = true;
        parts.port = 443;
    } else {
        return false;
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return false;
    }
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    authority = rest.substr(0, authorityEnd);
    tail = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return true;
}

// "[IPv6 literal]" with its brackets, and the text after a ':' that follows it.
bool ReadIpv6Host(std::string_view authority, std::string& host, std::string_view& portText) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close < 3) {
        return false;
    }
    const std::string_view literal = authority.substr(1, close - 1);
    if (!std::all_of(literal.begin(), literal.end(), IsIpv6Byte)) {
        return false;
    }
    host = std::string(authority.substr(0, close + 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
        if (after[0] != ':') {
            return false;
        }
        portText = after.substr(1);
    }
    return true;
}

// A host name or IPv4 address of 1 to 255 bytes, and the text after the first ':'.
bool ReadHost(std::string_view authority, std::string& host, std::string_view& portText) {
    if (authority.starts_with('[')) {
        return ReadIpv6Host(authority, host, portText);
    }
    const std::size_t portColon = authority.find(':');
    const std::string_view name = authority.substr(0, portColon);
    if (name.empty() || name.size() > 255 || !std::all_of(name.begin(), name.end(), IsHostByte)) {
        return false;
    }
    host = std::string(name);
    if (portColon != std::string_view::npos) {
        portText = authority.substr(portColon + 1);
    }
    return true;
}

// Decimal digits of 1 to 65535; an empty text keeps the scheme's port.
bool ReadPort(std::string_view text, uint16_t& port) {
    if (text.empty()) {
        return true;
    }
    if (text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// What the callbacks of one post see: where the answer goes, its bounds and the cancel flag.
struct Transfer {
    std::string* body = nullptr;
    std::size_t maxBody = 0;
    std::size_t headerBytes = 0;
    std::size_t maxHeaders = 0;
    const std::atomic<bool>* cancel = nullptr;
    bool tooLarge = false;
    bool outOfMemory = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (length > transfer->maxBody - transfer->body->size()) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer without reading further
    }
    try {
        transfer->body->append(data, length);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    return length;
}

size_t CountHeader(char*, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->headerBytes += length;
    if (transfer->headerBytes > transfer->maxHeaders) {
        transfer->tooLarge = true;
        return 0;
    }
    return length;
}

// Called by libcurl at least about once a second, also while nothing arrives.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

// X509 verification results: "not yet valid", "expired", and the names that do not match (1 is
// what libcurl's own host name check leaves, 62 and 64 OpenSSL's).
constexpr long kX509Unspecified = 1;
constexpr long kX509CertNotYetValid = 9;
constexpr long kX509CertHasExpired = 10;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509IpAddressMismatch = 64;

}  // namespace

std::string TransportFailureText(CallFailure failure, long httpStatus) {
    switch (failure) {
        case CallFailure::InvalidUrl:
            return "The URL is invalid.";
        case CallFailure::LoginFailure:
            return "Logging on to the server failed.";
        case CallFailure::HttpStatus: {
            std::string text = "The connection with the server was terminated abnormally.";
            if (httpStatus != 0) {
                text += " The server answered with HTTP status " + std::to_string(httpStatus) + ".";
            }
            return text;
        }
        default:
            return {};
    }
}

std::optional<UrlParts> SplitUrl(std::string_view url) {
    UrlParts parts;
    std::string_view authority;
    std::string_view tail;
    std::string_view portText;
    const bool good = HasNoBlankOrControl(url) && ReadScheme(url, parts, authority, tail) &&
                      ReadHost(authority, parts.host, portText) && ReadPort(portText, parts.port);
    if (!good) {
        return std::nullopt;
    }
    // The query and fragment are not sent.
    const std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

HttpTransport::HttpTransport(HttpTransportOptions options, std::string curlLibrary)
    : options_(std::move(options)), curlLibrary_(std::move(curlLibrary)) {}

HttpTransport::~HttpTransport() {
    Close();
}

void HttpTransport::Close() {
    // A handle or header list exists only once the library is loaded.
    if (curl_ != nullptr) {
        library_->easyCleanup(static_cast<CURL*>(curl_));
        curl_ = nullptr;
    }
    if (headers_ != nullptr) {
        library_->slistFreeAll(static_cast<curl_slist*>(headers_));
        headers_ = nullptr;
    }
}

bool HttpTransport::Open() {
    const CurlLibrary& lib = *library_;
    CURL* curl = lib.easyInit();
    if (curl == nullptr) {
        return false;
    }
    curl_ = curl;
    curl_slist* headers = nullptr;
    // Only the content type goes out; libcurl's own Accept and Expect lines are removed.
    for (const char* line : {"Content-Type: text/xml", "Accept:", "Expect:"}) {
        curl_slist* longer = lib.slistAppend(headers, line);
        if (longer == nullptr) {
            lib.slistFreeAll(headers);
            return false;
        }
        headers = longer;
    }
    headers_ = headers;
    errorBuffer_[0] = '\0';
    bool ok = lib.easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    // A direct connection: no proxy, not even one named in the environment.
    ok = ok && lib.easySetopt(curl, CURLOPT_PROXY, "") == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    const NetworkLimits& limits = options_.limits;
    ok = ok && lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                              static_cast<long>(limits.connectTimeout.count() * 1000)) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_TIMEOUT_MS,
                              static_cast<long>(limits.callTimeout.count() * 1000)) == CURLE_OK;
    ok = ok &&
         lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME,
                              static_cast<long>(limits.lowSpeedTime.count())) == CURLE_OK;
    // A Content-Length over the cap fails before the body is read.
    ok = ok && lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                              static_cast<curl_off_t>(limits.maxAnswerBytes)) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (ok && !options_.caFile.empty()) {
        ok = lib.easySetopt(curl, CURLOPT_CAINFO, options_.caFile.c_str()) == CURLE_OK;
    }
    ok = ok && lib.easySetopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, CollectBody) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, CountHeader) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    return ok;
}

CallResult HttpTransport::Failed(int curlCode) {
    const CurlLibrary& lib = *library_;
    const auto code = static_cast<CURLcode>(curlCode);
    CallResult result;
    result.detail = errorBuffer_[0] != '\0' ? errorBuffer_ : lib.easyStrerror(code);
    CURL* curl = static_cast<CURL*>(curl_);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            result.failure = CallFailure::HostNotFound;
            break;
        case CURLE_COULDNT_CONNECT:
            result.failure = CallFailure::ConnectionRefused;
            break;
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            lib.easyGetinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
            result.failure = connected == 0 ? CallFailure::ConnectTimedOut : CallFailure::TooSlow;
            break;
        }
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            lib.easyGetinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
            if (verify == kX509CertNotYetValid || verify == kX509CertHasExpired) {
                result.failure = CallFailure::CertificateExpired;
            } else if (verify == 0 || verify == kX509Unspecified ||
                       verify == kX509HostnameMismatch || verify == kX509IpAddressMismatch) {
                result.failure = CallFailure::CertificateWrongHost;  // chain fine, name not
            } else {
                result.failure = CallFailure::CertificateUntrusted;
            }
            break;
        }
        case CURLE_SSL_CACERT_BADFILE:
            result.failure = CallFailure::CaFileUnusable;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            result.failure = CallFailure::SecureChannel;
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            result.failure = CallFailure::ConnectionLost;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            result.failure = CallFailure::NotXmlRpc;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            result.failure = CallFailure::TooLarge;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            result.failure = CallFailure::Cancelled;
            break;
        case CURLE_OUT_OF_MEMORY:
            result.failure = CallFailure::OutOfMemory;
            break;
        default:
            result.failure = CallFailure::Other;
            break;
    }
    return result;
}

CallResult HttpTransport::Post(const std::string& url, std::string_view body,
                               std::string& response) {
    if (!lastUrl_.empty() && lastUrl_ != url) {
        Close();  // a connection serves one URL
    }
    lastUrl_ = url;
    if (!library_) {
        if (curlLibrary_.empty()) {
            // The shared library lives for the whole run: no deleter.
            library_ =
                std::shared_ptr<const CurlLibrary>(std::shared_ptr<void>(), &SharedCurlLibrary());
        } else {
            library_ = std::make_shared<const CurlLibrary>(OpenCurlLibrary(curlLibrary_.c_str()));
        }
    }
    const CurlLibrary& lib = *library_;
    if (!lib.loaded) {
        return CallResult{.failure = CallFailure::LibraryMissing, .detail = lib.error};
    }
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts) {
        return CallResult{.failure = CallFailure::InvalidUrl,
                          .detail = TransportFailureText(CallFailure::InvalidUrl, 0)};
    }
    if (curl_ == nullptr && !Open()) {
        Close();
        return CallResult{.failure = CallFailure::OutOfMemory,
                          .detail = "libcurl could not make a connection handle"};
    }
    const std::string target = std::string(parts->secure ? "https://" : "http://") + parts->host +
                               ":" + std::to_string(parts->port) + parts->path;
    CURL* curl = static_cast<CURL*>(curl_);
    std::string received;
    Transfer transfer;
    transfer.body = &received;
    transfer.maxBody = options_.limits.maxAnswerBytes;
    transfer.maxHeaders = options_.limits.maxHeaderBytes;
    transfer.cancel = options_.cancel;
    bool ok = lib.easySetopt(curl, CURLOPT_URL, target.c_str()) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body.size())) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (!ok) {
        Close();
        return CallResult{.failure = CallFailure::Other,
                          .detail = lib.easyStrerror(CURLE_FAILED_INIT)};
    }
    long status = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        received.clear();
        transfer.headerBytes = 0;
        errorBuffer_[0] = '\0';
        const CURLcode code = lib.easyPerform(curl);
        lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            CallResult failed;
            if (transfer.outOfMemory) {
                failed = CallResult{.failure = CallFailure::OutOfMemory,
                                    .detail = "Out of memory for the server's answer"};
            } else if (transfer.tooLarge) {
                failed = CallResult{.failure = CallFailure::TooLarge,
                                    .detail = "The server's answer is over its size limit"};
            } else {
                failed = Failed(code);
            }
            failed.httpStatus = status;
            Close();
            return failed;
        }
        if (status == 401 || status == 407) {
            continue;  // no credentials are configured, so the request goes out as it was
        }
        if (status >= 400) {
            Close();
            return CallResult{.failure = CallFailure::HttpStatus,
                              .httpStatus = status,
                              .detail = TransportFailureText(CallFailure::HttpStatus, status)};
        }
        response += received;
        return CallResult{.httpStatus = status};
    }
    Close();
    return CallResult{.failure = CallFailure::LoginFailure,
                      .httpStatus = status,
                      .detail = TransportFailureText(CallFailure::LoginFailure, status)};
}

}  // namespace zentrova
