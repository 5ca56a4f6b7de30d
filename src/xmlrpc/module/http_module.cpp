// zentrova-http.so: the XML-RPC transport's posts over libcurl, linked here and nowhere else, so
// that only a start which reaches a server maps libcurl and the thirty-odd libraries it brings.
#include "xmlrpc/module/http_module.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "xmlrpc/http_transport.h"

namespace zentrova {
namespace {

// X509 verification results: "not yet valid", "expired", and the names that do not match (1 is
// what libcurl's own host name check leaves, 62 and 64 OpenSSL's).
constexpr long kX509Unspecified = 1;
constexpr long kX509CertNotYetValid = 9;
constexpr long kX509CertHasExpired = 10;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509IpAddressMismatch = 64;

// One Connection exists per kept transport connection; OpenConnection allocates it, only
// CloseConnection frees it, and its address goes to callers as an opaque handle. caFile is a copy
// because the caller's text need only live during the open. errorBuffer receives libcurl's message
// for each perform.
struct Connection {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    ZentrovaHttpOptions options{};
    std::string caFile;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

// What the callbacks of one post see: where the answer goes and its bounds.
struct Transfer {
    // A Transfer lives on PostOn's stack for one post and is registered as the data of the body,
    // header and progress callbacks, so those pointers hold only during that post's performs.
    std::string* body = nullptr;
    const ZentrovaHttpOptions* options = nullptr;
    std::size_t headerBytes = 0;
    bool tooLarge = false;
    bool outOfMemory = false;
};

void SetOutcome(ZentrovaHttpOutcome* outcome, CallFailure failure, long httpStatus,
                const char* detail) {
    outcome->failure = static_cast<int>(failure);
    outcome->httpStatus = httpStatus;
    // Copies at most one byte less than the detail array holds, so the text always ends with a
    // NUL; a longer message is cut.
    const std::size_t length = std::min(std::strlen(detail), sizeof(outcome->detail) - 1);
    std::memcpy(outcome->detail, detail, length);
    outcome->detail[length] = '\0';
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Comparing against the room left rather than the sum cannot overflow, and the body never
    // grows past maxAnswerBytes, so the subtraction does not wrap. With a cap of 1048576, a body
    // of 1048000 and a chunk of 1000, 1000 > 576 and the transfer ends.
    if (length > transfer->options->maxAnswerBytes - transfer->body->size()) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer without reading further
    }
    try {
        transfer->body->append(data, length);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        // Returning less than length makes libcurl fail the perform; PostOn reads the flags before
        // it looks at libcurl's code.
        return 0;
    }
    return length;
}

size_t CountHeader(char*, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The count covers every header line of one perform and is reset each round, so repeated 401
    // answers do not add up across rounds.
    transfer->headerBytes += length;
    if (transfer->headerBytes > transfer->options->maxHeaderBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    return length;
}

// Called by libcurl at least about once a second, also while nothing arrives.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const ZentrovaHttpOptions& options = *static_cast<const Transfer*>(user)->options;
    // A nonzero return aborts the perform, which libcurl reports as CURLE_ABORTED_BY_CALLBACK and
    // Failed maps to Cancelled; without a cancelled function the post runs on.
    return options.cancelled != nullptr && options.cancelled(options.cancelContext) != 0 ? 1 : 0;
}

void CloseConnection(void* handle) {
    auto* connection = static_cast<Connection*>(handle);
    // Also called for half-built connections from OpenConnection, where curl or headers may still
    // be null; libcurl accepts a null list.
    if (connection == nullptr) {
        return;
    }
    if (connection->curl != nullptr) {
        curl_easy_cleanup(connection->curl);
    }
    curl_slist_free_all(connection->headers);
    delete connection;
}

bool Configure(Connection& connection) {
    CURL* curl = connection.curl;
    // Only the content type goes out; libcurl's own Accept and Expect lines are removed.
    for (const char* line : {"Content-Type: text/xml", "Accept:", "Expect:"}) {
        // On failure, the list built so far stays in connection.headers, so CloseConnection still
        // frees it.
        curl_slist* longer = curl_slist_append(connection.headers, line);
        if (longer == nullptr) {
            return false;
        }
        connection.headers = longer;
    }
    const ZentrovaHttpOptions& options = connection.options;
    bool ok = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, connection.errorBuffer) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, HttpTransport::kUserAgent) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, connection.headers) == CURLE_OK;
    // A direct connection: no proxy, not even one named in the environment.
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK;
    // Restricts libcurl to the two schemes that SplitUrl accepts.
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.callTimeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond) ==
                   CURLE_OK;
    ok = ok &&
         curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedTimeSeconds) == CURLE_OK;
    // A Content-Length over the cap fails before the body is read.
    ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(options.maxAnswerBytes)) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // The value 2 makes libcurl check that the certificate names the host it connected to.
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Without a CA file, libcurl's default authorities apply.
    if (ok && !connection.caFile.empty()) {
        ok = curl_easy_setopt(curl, CURLOPT_CAINFO, connection.caFile.c_str()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CountHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel) == CURLE_OK;
    // Progress callbacks are off by default; turning them on is what lets CheckCancel run.
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    return ok;
}

void* OpenConnection(const ZentrovaHttpOptions* options, ZentrovaHttpOutcome* outcome) {
    // Not thread-safe in older libcurl, hence once, before any handle exists; a failure here
    // shows again when the handle is made.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto* connection = new (std::nothrow) Connection;
    if (connection == nullptr) {
        SetOutcome(outcome, CallFailure::OutOfMemory, 0, "Out of memory for a connection");
        return nullptr;
    }
    // The options are copied because the caller's struct need only live during the open; the CA
    // file text is copied apart from them, since the struct holds only its pointer.
    connection->options = *options;
    try {
        connection->caFile = options->caFile != nullptr ? options->caFile : "";
    } catch (const std::bad_alloc&) {
        delete connection;
        SetOutcome(outcome, CallFailure::OutOfMemory, 0, "Out of memory for a connection");
        return nullptr;
    }
    connection->curl = curl_easy_init();
    // Both a missing handle and a refused option are reported as OutOfMemory.
    if (connection->curl == nullptr || !Configure(*connection)) {
        CloseConnection(connection);
        SetOutcome(outcome, CallFailure::OutOfMemory, 0,
                   "libcurl could not make a connection handle");
        return nullptr;
    }
    SetOutcome(outcome, CallFailure::None, 0, "");
    return connection;
}

void Failed(Connection& connection, CURLcode code, ZentrovaHttpOutcome* outcome) {
    CallFailure failure = CallFailure::Other;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            failure = CallFailure::HostNotFound;
            break;
        case CURLE_COULDNT_CONNECT:
            failure = CallFailure::ConnectionRefused;
            break;
        // When a time-out comes with no connect time recorded, it happened before any connection
        // existed; once connected, the same code means the post was too slow.
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(connection.curl, CURLINFO_CONNECT_TIME_T, &connected);
            failure = connected == 0 ? CallFailure::ConnectTimedOut : CallFailure::TooSlow;
            break;
        }
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            // The X509 result separates dates, names and untrusted chains; 0 means the chain
            // passed, so the refusal came from the host name check.
            curl_easy_getinfo(connection.curl, CURLINFO_SSL_VERIFYRESULT, &verify);
            if (verify == kX509CertNotYetValid || verify == kX509CertHasExpired) {
                failure = CallFailure::CertificateExpired;
            } else if (verify == 0 || verify == kX509Unspecified ||
                       verify == kX509HostnameMismatch || verify == kX509IpAddressMismatch) {
                failure = CallFailure::CertificateWrongHost;  // chain fine, name not
            } else {
                failure = CallFailure::CertificateUntrusted;
            }
            break;
        }
        case CURLE_SSL_CACERT_BADFILE:
            failure = CallFailure::CaFileUnusable;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            failure = CallFailure::SecureChannel;
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            failure = CallFailure::ConnectionLost;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            failure = CallFailure::NotXmlRpc;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            failure = CallFailure::TooLarge;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            failure = CallFailure::Cancelled;
            break;
        case CURLE_OUT_OF_MEMORY:
            failure = CallFailure::OutOfMemory;
            break;
        default:
            break;
    }
    // The status is read again so that the outcome carries any HTTP status received before the
    // failure.
    long status = 0;
    curl_easy_getinfo(connection.curl, CURLINFO_RESPONSE_CODE, &status);
    // The error buffer is cleared before each perform, so it holds only this perform's message
    // when libcurl wrote one; otherwise the generic text for the code is used.
    SetOutcome(
        outcome, failure, status,
        connection.errorBuffer[0] != '\0' ? connection.errorBuffer : curl_easy_strerror(code));
}

void PostOn(Connection& connection, const char* url, const char* body, size_t bodyLength,
            ZentrovaHttpAnswer answer, void* answerContext, ZentrovaHttpOutcome* outcome) {
    CURL* curl = connection.curl;
    std::string received;
    Transfer transfer;
    transfer.body = &received;
    transfer.options = &connection.options;
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK;
    // libcurl keeps only this pointer, so body must stay valid until the performs below end, which
    // they do within this call; the explicit size lets the body hold any bytes.
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(bodyLength)) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (!ok) {
        SetOutcome(outcome, CallFailure::Other, 0, curl_easy_strerror(CURLE_FAILED_INIT));
        return;
    }
    long status = 0;
    // Each round sends the same request again, and only 401 and 407 lead to another round; after
    // six such answers the loop ends with LoginFailure and the last status.
    for (int round = 0; round < HttpTransport::kMaxRounds; ++round) {
        received.clear();
        transfer.headerBytes = 0;
        // Clearing the buffer keeps an earlier round's message out of this round's outcome.
        connection.errorBuffer[0] = '\0';
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            // The flags come first because the callbacks end the transfer by returning 0, which
            // libcurl reports as a write error rather than as a size or memory failure.
            if (transfer.outOfMemory) {
                SetOutcome(outcome, CallFailure::OutOfMemory, status,
                           "Out of memory for the server's answer");
            } else if (transfer.tooLarge) {
                SetOutcome(outcome, CallFailure::TooLarge, status,
                           "The server's answer is over its size limit");
            } else {
                Failed(connection, code, outcome);
            }
            return;
        }
        if (status == 401 || status == 407) {
            continue;  // no credentials are configured, so the request goes out as it was
        }
        // Statuses below 400, 3xx included, count as answers; redirects are not followed.
        if (status >= 400) {
            SetOutcome(outcome, CallFailure::HttpStatus, status, "");
            return;
        }
        // The caller receives the whole body in one call, and only after a successful round.
        answer(answerContext, received.data(), received.size());
        SetOutcome(outcome, CallFailure::None, status, "");
        return;
    }
    SetOutcome(outcome, CallFailure::LoginFailure, status, "");
}

void Post(void* connection, const char* url, const char* body, size_t bodyLength,
          ZentrovaHttpAnswer answer, void* answerContext, ZentrovaHttpOutcome* outcome) {
    // Exceptions, such as bad_alloc from the strings in PostOn, must not leave the module through
    // its C interface, so they become an OutOfMemory outcome.
    try {
        PostOn(*static_cast<Connection*>(connection), url, body, bodyLength, answer, answerContext,
               outcome);
    } catch (const std::exception&) {
        SetOutcome(outcome, CallFailure::OutOfMemory, 0, "Out of memory for the post");
    }
}

}  // namespace
}  // namespace zentrova

// Exported with C linkage and default visibility so that the loader can find it by name. The
// static table outlives the call and fills ZentrovaHttpModule's fields in the order they are
// declared: open, post, close.
extern "C" __attribute__((visibility("default"))) const void* zentrova_http_module() {
    static const ZentrovaHttpModule functions{zentrova::OpenConnection, zentrova::Post,
                                              zentrova::CloseConnection};
    return &functions;
}
