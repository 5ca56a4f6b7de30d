#pragma once
// The conversation with the provisioning server: the online download of a token ("tov.hello",
// "tov.downloadTokenV5", decryption under the authorisation code) and the synchronisation of a
// token's counter ("tov.syncToken"). It never changes the store: the application's operations
// (app/token_operations.h) add the downloaded token and make the values to send, each in their
// one transaction. No toolkit and no text of the program: the caller asks the user through
// ProvisioningPrompts and turns the typed outcomes into messages.
//
//   Provisioner provisioner(store, {.caFile = settings.CaFile()}, prompts);
//   DownloadResult result = provisioner.Download({url, user, password});
//   if (result.outcome == DownloadOutcome::Received) { operations.AddDownloaded(result.record); }
//
// One XmlRpcClient is made per download or synchronisation and dropped at its end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/token_store.h"
#include "xmlrpc/xmlrpc_client.h"
#include "xmlrpc/xmlrpc_value.h"

namespace zentrova {

inline constexpr const char* kMethodHello = "tov.hello";
inline constexpr const char* kMethodDownloadToken = "tov.downloadTokenV5";
inline constexpr const char* kMethodSyncToken = "tov.syncToken";
inline constexpr const char* kManufacturerCode = "VS";
inline constexpr const char* kProductCode = "ZT";
inline constexpr const char* kStatusOk = "OK";

// A service URL from the Download dialog is written into a downloaded token that carries none
// only when it has at most this many bytes; a longer one is not cut (a cut URL could name another
// server) and the token keeps an empty service URL.
inline constexpr std::size_t kMaxTypedServiceUrl = 126;

// What the flows need from the program around them.
class ProvisioningPrompts {
public:
    virtual ~ProvisioningPrompts() = default;
    // Runs one network call and returns when it has finished. work may run on another thread; it
    // touches nothing but its own client and result. Exceptions of work reach the caller. The
    // user may end the call through the cancel flag of the client options the flow was given.
    virtual void RunBusy(const std::function<void()>& work) = 0;
    // Asks the user for the authorisation code; nothing for Cancel.
    virtual std::optional<std::string> AskAuthorizationCode() = 0;
    // The code did not decrypt the token; called before the code is asked for again.
    virtual void ReportDecodeFailure() = 0;
};

// The Download dialog's values, as UTF-8 text.
struct DownloadRequest {
    std::string serviceUrl;
    std::string userName;
    std::string password;
};

enum class DownloadOutcome {
    Received,         // the token decoded (record); the caller adds it to the store
    Cancelled,        // Cancel at the authorisation code prompt
    NotReached,       // "tov.hello" or "tov.downloadTokenV5" failed: network, HTTP, unreadable
    Fault,            // "tov.downloadTokenV5" answered with a fault (its text in text)
    Failed,           // an answer that is not an array of a status and one struct
    ServerStatus,     // the server's own status text (in text)
    UnexpectedError,  // the answer's parts had other types (the exception's message in text)
    Refused,          // the token decoded but a field that must stay whole is too long
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::NotReached;
    std::string text;      // ServerStatus: the status; Fault: FaultText; UnexpectedError: the
                           // exception's message
    CallResult call;       // NotReached: why the call failed
    TokenRecord record{};  // Received: the token, status 0 (its icon file is written already)
    BlobField refusedField = BlobField::None;  // Refused: the field
};

// What Synchronise sends: the values are made, and their counters saved, before.
struct SyncRequest {
    std::string serialNumber;
    std::string serviceUrl;
    std::string values;  // joined by ","
};

enum class SyncOutcome {
    Synchronised,  // the server answered "OK"
    Failed,        // no answer, or not an array with a status
    Fault,         // a fault answer (FaultText in text)
    ServerStatus,  // the server's own status text (in text)
    Error,         // the status was not a string (the exception's message in text)
};

struct SyncResult {
    SyncOutcome outcome = SyncOutcome::Failed;
    std::string text;
    CallResult call;  // Failed: why, when the call itself failed
};

// A fault answer's "faultString" and "(faultCode)", as far as the answer has them, cut to a few
// hundred bytes (at a character's boundary): the server's words for a message.
std::string FaultText(const XmlRpcValue& fault);

// The parameters of "tov.downloadTokenV5": three structs, { "loginName" }, { "password" },
// { "manufacturerCode", "productCode" }, every member a string.
XmlRpcValue DownloadTokenParams(std::string_view userName, std::string_view password);

// The next count values of the token at index, joined by ","; a value that cannot be made is left
// out. The counters move; the store is not saved.
std::string NextValues(TokenStore& store, int32_t index, std::size_t count);

class Provisioner {
public:
    Provisioner(TokenStore& store, XmlRpcClientOptions options, ProvisioningPrompts& prompts);

    // Greets the server, asks it for the account's token and decodes it (status 0, the typed
    // service URL when it names none). The store is only read (its data directory, for the icon).
    DownloadResult Download(const DownloadRequest& request);

    // Sends the values with the serial number to the service URL.
    SyncResult Synchronise(const SyncRequest& request);

private:
    DownloadResult CheckAndDecode(const DownloadRequest& request, XmlRpcValue& answer);

    TokenStore& store_;
    XmlRpcClientOptions options_;
    ProvisioningPrompts& prompts_;
};

}  // namespace zentrova
