#include "xmlrpc/http_transport.h"

#include <new>
#include <stdexcept>

#include "xmlrpc/curl_library.h"

namespace zentrova {

static_assert(CURL_ERROR_SIZE == 256, "the error buffer in the header must match libcurl's");

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool IsHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

struct WriteTarget {
    std::string* body;
    bool outOfMemory;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* target = static_cast<WriteTarget*>(user);
    try {
        target->body->append(data, size * count);
    } catch (const std::bad_alloc&) {
        target->outOfMemory = true;
        return 0;  // ends the transfer; the post then throws
    }
    return size * count;
}

}  // namespace

std::string XmlRpcErrorText(int code) {
    switch (code) {
        case 0:
            return {};
        case kXmlRpcErrorInvalidUrl:
            return "The URL is invalid.";
        case kXmlRpcErrorLoginFailure:
            return "Logging on to the server failed.";
        case kXmlRpcErrorConnectionAborted:
            return "The connection with the server was terminated abnormally.";
        default:
            break;
    }
    if (code > kXmlRpcErrorCurlBase && code < kXmlRpcErrorCurlBase + CURL_LAST) {
        const CurlLibrary& curl = SharedCurlLibrary();
        if (!curl.loaded) {
            return curl.error;
        }
        return curl.easyStrerror(static_cast<CURLcode>(code - kXmlRpcErrorCurlBase));
    }
    return std::to_string(code);
}

std::optional<UrlParts> SplitUrl(std::string_view url) {
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    UrlParts parts;
    const std::string_view scheme = url.substr(0, colon);
    if (EqualsIgnoringCase(scheme, "http")) {
        parts.secure = false;
        parts.port = 80;
    } else if (EqualsIgnoringCase(scheme, "https")) {
        parts.secure = true;
        parts.port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);  // user name and password are not used
    }
    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 3) {
            return std::nullopt;
        }
        const std::string_view literal = authority.substr(1, close - 1);
        for (char c : literal) {
            if (!IsIpv6Byte(c)) {
                return std::nullopt;
            }
        }
        parts.host = std::string(authority.substr(0, close + 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const std::size_t portColon = authority.find(':');
        const std::string_view host = authority.substr(0, portColon);
        if (host.empty() || host.size() > 255) {
            return std::nullopt;
        }
        for (char c : host) {
            if (!IsHostByte(c)) {
                return std::nullopt;
            }
        }
        parts.host = std::string(host);
        if (portColon != std::string_view::npos) {
            portText = authority.substr(portColon + 1);
        }
    }
    if (!portText.empty()) {
        if (portText.size() > 5) {
            return std::nullopt;
        }
        unsigned port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port == 0 || port > 65535) {
            return std::nullopt;
        }
        parts.port = static_cast<uint16_t>(port);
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
    ok = ok && lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, kStallTimeoutSeconds) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (ok && !options_.caFile.empty()) {
        ok = lib.easySetopt(curl, CURLOPT_CAINFO, options_.caFile.c_str()) == CURLE_OK;
    }
    ok = ok && lib.easySetopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, CollectBody) == CURLE_OK;
    return ok;
}

bool HttpTransport::Post(const std::string& url, std::string_view body, std::string& response) {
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
        lastStatus_ = 0;
        lastError_ = kXmlRpcErrorCurlBase + CURLE_FAILED_INIT;
        lastDetail_ = lib.error;
        return false;
    }
    if (curl_ == nullptr && !Open()) {
        Close();
        throw std::runtime_error("Open WinInet failed.");
    }
    lastStatus_ = 0;
    lastDetail_.clear();
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts) {
        lastError_ = kXmlRpcErrorInvalidUrl;
        return false;
    }
    const std::string target = std::string(parts->secure ? "https://" : "http://") + parts->host +
                               ":" + std::to_string(parts->port) + parts->path;
    CURL* curl = static_cast<CURL*>(curl_);
    std::string received;
    WriteTarget write{&received, false};
    bool ok = lib.easySetopt(curl, CURLOPT_URL, target.c_str()) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body.size())) == CURLE_OK;
    ok = ok && lib.easySetopt(curl, CURLOPT_WRITEDATA, &write) == CURLE_OK;
    if (!ok) {
        Close();
        lastError_ = kXmlRpcErrorCurlBase + CURLE_FAILED_INIT;
        return false;
    }
    for (int round = 0; round < kMaxRounds; ++round) {
        received.clear();
        errorBuffer_[0] = '\0';
        const CURLcode result = lib.easyPerform(curl);
        if (write.outOfMemory) {
            Close();
            throw std::bad_alloc();
        }
        if (result != CURLE_OK) {
            lastError_ = kXmlRpcErrorCurlBase + result;
            lastDetail_ = errorBuffer_[0] != '\0' ? errorBuffer_ : lib.easyStrerror(result);
            Close();
            return false;
        }
        long status = 0;
        lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        lastStatus_ = status;
        if (status == 401 || status == 407) {
            continue;  // no credentials are configured, so the request goes out as it was
        }
        if (status >= 400) {
            Close();
            lastError_ = kXmlRpcErrorConnectionAborted;
            return false;
        }
        response += received;
        lastError_ = 0;
        return true;
    }
    Close();
    lastError_ = kXmlRpcErrorLoginFailure;
    return false;
}

std::string HttpTransport::LastErrorText() const {
    if (lastError_ > kXmlRpcErrorCurlBase && !lastDetail_.empty()) {
        return lastDetail_;
    }
    std::string text = XmlRpcErrorText(lastError_);
    if (lastError_ == kXmlRpcErrorConnectionAborted && lastStatus_ != 0) {
        text += " The server answered with HTTP status " + std::to_string(lastStatus_) + ".";
    }
    return text;
}

}  // namespace zentrova
