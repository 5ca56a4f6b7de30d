/*
 * Implements the HTTP transport by passing every post to a separately loaded module, reached
 * through a table of open, post and close functions. SplitUrl checks a URL through a chain of
 * readers (blank and control bytes, scheme, host, port) and yields the pieces a post sends. Post
 * drops the kept connection when the URL differs from the previous one, opens the module on first
 * use, splits the URL, opens a connection if none is kept, sends the request and turns the
 * module's C outcome into a CallResult. A callback collects the answer into a local string, which
 * is appended to the caller's response only on success.
 */
#include "xmlrpc/http_transport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "otp/ascii.h"
#include "otp/program_module.h"
#include "xmlrpc/module/http_module.h"

namespace zentrova {

namespace {

bool IsHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// Bytes up to 0x20 cover the space and every control character; bytes above 0x7F pass.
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
    // close must be at least 3, so the literal between the brackets has two or more bytes, as in
    // "[::]"; the caller has already checked the opening '['.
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
    // Everything after the first ':' becomes the port text, so ReadPort refuses any further colon.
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
    // More than five characters are refused before the loop, so value cannot overflow. The range
    // check then refuses "65536" and "0", while "00080" gives 80.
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

// zentrova-http.so, opened by the first post of the run.
const OpenedModule<ZentrovaHttpModule>& SharedModule() {
    // Being a function-local static, the module is opened once per run even when the first posts
    // run at the same time, and a failed open is remembered too.
    static const auto module =
        OpenModule<ZentrovaHttpModule>(kZentrovaHttpModuleFileName, kZentrovaHttpModuleSymbol);
    return module;
}

int IsCancelled(void* context) {
    return static_cast<const std::atomic<bool>*>(context)->load() ? 1 : 0;
}

void KeepAnswer(void* context, const char* data, size_t length) {
    // context is the pair built in Post: the destination string and a flag that is cleared when an
    // append fails.
    auto& answer = *static_cast<std::pair<std::string*, bool>*>(context);
    try {
        answer.first->append(data, length);
    } catch (const std::bad_alloc&) {
        answer.second = false;  // an exception must not cross the module
    }
}

CallResult FromOutcome(const ZentrovaHttpOutcome& outcome) {
    CallResult result{.failure = static_cast<CallFailure>(outcome.failure),
                      .httpStatus = outcome.httpStatus,
                      .detail = outcome.detail};
    // The module leaves detail empty for HTTP status and login failures, so those get their text
    // here; status 503, for example, gives the abnormal-termination sentence plus "The server
    // answered with HTTP status 503."
    if (result.detail.empty()) {
        result.detail = TransportFailureText(result.failure, result.httpStatus);
    }
    return result;
}

}  // namespace

std::string TransportFailureText(CallFailure failure, long httpStatus) {
    switch (failure) {
        case CallFailure::InvalidUrl:
            return "The URL is invalid.";
        case CallFailure::LoginFailure:
            return "Logging on to the server failed.";
        case CallFailure::HttpStatus: {
            std::string text = "The connection with the server was terminated abnormally.";
            // A status of 0 means none was received, so the status sentence is left out.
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
    // A tail of "/rpc?x#y" gives "/rpc"; an empty tail, or one that starts with '?', gives "/".
    parts.path = path.empty() ? "/" : std::string(path);
    return parts;
}

HttpTransport::HttpTransport(HttpTransportOptions options, std::string moduleFile)
    : options_(std::move(options)), moduleFile_(std::move(moduleFile)) {}

HttpTransport::~HttpTransport() {
    Close();
}

void HttpTransport::Close() {
    // Resetting connection_ makes a second Close do nothing, as when the destructor runs after a
    // failed post; a connection only exists once module_ is set.
    if (connection_ != nullptr) {
        module_->close(connection_);
        connection_ = nullptr;
    }
}

CallResult HttpTransport::Post(const std::string& url, std::string_view body,
                               std::string& response) {
    // On the first post lastUrl_ is empty, so nothing is closed; lastUrl_ is updated even when the
    // URL later proves invalid.
    if (!lastUrl_.empty() && lastUrl_ != url) {
        Close();  // a connection serves one URL
    }
    lastUrl_ = url;
    // module_ stays null after a failed open, so each later post tries again; when no module file
    // is named, SharedModule returns its remembered result.
    if (module_ == nullptr) {
        const OpenedModule<ZentrovaHttpModule> opened =
            moduleFile_.empty()
                ? SharedModule()
                : OpenModule<ZentrovaHttpModule>(moduleFile_.c_str(), kZentrovaHttpModuleSymbol);
        module_ = opened.functions;
        if (module_ == nullptr) {
            return CallResult{.failure = CallFailure::LibraryMissing, .detail = opened.problem};
        }
    }
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts) {
        return CallResult{.failure = CallFailure::InvalidUrl,
                          .detail = TransportFailureText(CallFailure::InvalidUrl, 0)};
    }
    ZentrovaHttpOutcome outcome{};
    if (connection_ == nullptr) {
        const NetworkLimits& limits = options_.limits;
        // caFile must outlive the open call because moduleOptions points into it. The cancel
        // flag's address is passed on and is used by later posts. Seconds become milliseconds, so
        // 360 s gives 360000.
        const std::string caFile = options_.caFile.string();
        const ZentrovaHttpOptions moduleOptions{
            .caFile = caFile.c_str(),
            .connectTimeoutMs = static_cast<long>(limits.connectTimeout.count() * 1000),
            .callTimeoutMs = static_cast<long>(limits.callTimeout.count() * 1000),
            .lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond,
            .lowSpeedTimeSeconds = static_cast<long>(limits.lowSpeedTime.count()),
            .maxAnswerBytes = limits.maxAnswerBytes,
            .maxHeaderBytes = limits.maxHeaderBytes,
            .cancelled = options_.cancel != nullptr ? IsCancelled : nullptr,
            .cancelContext = const_cast<std::atomic<bool>*>(options_.cancel)};
        connection_ = module_->open(&moduleOptions, &outcome);
        if (connection_ == nullptr) {
            return FromOutcome(outcome);
        }
    }
    const std::string target = std::string(parts->secure ? "https://" : "http://") + parts->host +
                               ":" + std::to_string(parts->port) + parts->path;
    std::string received;
    std::pair<std::string*, bool> answer{&received, true};
    module_->post(connection_, target.c_str(), body.data(), body.size(), KeepAnswer, &answer,
                  &outcome);
    // The module reports success even when KeepAnswer could not store the answer, so that case
    // becomes OutOfMemory here.
    if (outcome.failure == static_cast<int>(CallFailure::None) && !answer.second) {
        outcome.failure = static_cast<int>(CallFailure::OutOfMemory);
        std::strcpy(outcome.detail, "Out of memory for the server's answer");
    }
    CallResult result = FromOutcome(outcome);
    // Any failure drops the connection, so the next post starts with a fresh handle; response is
    // left unchanged.
    if (!result.Ok()) {
        Close();
        return result;
    }
    response += received;
    return result;
}

}  // namespace zentrova
