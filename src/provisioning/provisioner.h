#pragma once
// The conversation with the provisioning server: the online download of a token ("tov.hello",
// "tov.downloadTokenV5", decryption under the authorisation code, adding it to the store) and the
// synchronisation of a token's counter ("tov.syncToken"). No toolkit and no text of the program:
// the caller asks the user through ProvisioningPrompts and turns the typed outcomes into messages.
//
//   Provisioner provisioner(store, {.caFile = settings.CaFile()}, prompts);
//   DownloadResult result = provisioner.Download({url, user, password});
//   switch (result.outcome) { ... }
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
    Added,             // the token was added; saved tells whether the store reached the disk
    Cancelled,         // Cancel at the authorisation code prompt
    NotReached,        // "tov.hello" or "tov.downloadTokenV5" failed: network, HTTP, unreadable
    Failed,            // an answer that is not an array of a status and one struct
    ServerStatus,      // the server's own status text (in text)
    UnexpectedError,   // the answer's parts had other types (the exception's message in text)
    Refused,           // the token decoded but a field that must stay whole is too long
    StoreUnavailable,  // the store could not be changed (access says why); nothing was added
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::NotReached;
    std::string text;    // ServerStatus: the status; UnexpectedError: the exception's message
    CallResult call;     // NotReached: why the call failed
    int32_t index = -1;  // Added: the new token's index
    bool saved = false;  // Added: whether the store was saved
    BlobField refusedField = BlobField::None;  // Refused: the field
    StoreAccess access = StoreAccess::Ready;   // StoreUnavailable: why
};

enum class SyncOutcome {
    NoToken,       // no token at the index
    Synchronised,  // the server answered "OK"
    Failed,        // no answer, or not an array with a status
    ServerStatus,  // the server's own status text (in text)
    Error,         // the status was not a string (the exception's message in text)
    // Nothing was sent: the store could not be changed (access says why), or, with access Ready,
    // the moved counters could not be saved.
    StoreUnavailable,
};

struct SyncResult {
    SyncOutcome outcome = SyncOutcome::NoToken;
    std::string text;
    CallResult call;     // Failed: why, when the call itself failed
    bool saved = false;  // whether the store was saved after the values were made
    StoreAccess access = StoreAccess::Ready;
};

// The parameters of "tov.downloadTokenV5": three structs, { "loginName" }, { "password" },
// { "manufacturerCode", "productCode" }, every member a string.
XmlRpcValue DownloadTokenParams(std::string_view userName, std::string_view password);

// The next count values of the token at index, joined by ","; a value that cannot be made is left
// out. The counters move; the store is not saved.
std::string NextValues(TokenStore& store, int32_t index, std::size_t count);

class Provisioner {
public:
    Provisioner(TokenStore& store, XmlRpcClientOptions options, ProvisioningPrompts& prompts);

    // Greets the server, asks it for the account's token and adds it to the store with status 0,
    // then saves. Every earlier way out leaves the store untouched.
    DownloadResult Download(const DownloadRequest& request);

    // Sends the next syncSize values of the token at index with its serial number to the token's
    // service URL. The values are made and saved as one change of the store before anything is
    // sent; a failed save sends nothing.
    SyncResult Synchronise(int32_t index);

private:
    DownloadResult CheckAndAdd(const DownloadRequest& request, XmlRpcValue& answer);

    TokenStore& store_;
    XmlRpcClientOptions options_;
    ProvisioningPrompts& prompts_;
};

}  // namespace zentrova
