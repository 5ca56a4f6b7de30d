/*
 * Drives the client side of token download and counter synchronisation over XML-RPC. Download
 * greets the server, asks it for the token and hands a non-fault answer to CheckAndDecode.
 * CheckAndDecode checks the status array, decrypts the secret with the authorisation code, asks
 * the user again after each failed decode, and returns the decoded record. Synchronise sends the
 * serial number and values and turns the answer into an outcome. Every network call runs through
 * prompts_.RunBusy, and Ended and NotReached build the results.
 */
#include "provisioning/provisioner.h"

#include <exception>
#include <utility>

#include "otp/secure_memory.h"
#include "store/token_blob.h"
#include "store/token_record.h"

namespace zentrova {
namespace {

// Only outcome and text are set; call, record and refusedField keep their defaults.
DownloadResult Ended(DownloadOutcome outcome, std::string text = {}) {
    DownloadResult result;
    result.outcome = outcome;
    result.text = std::move(text);
    return result;
}

// Keeps the failed call so the caller can tell why the server was not reached.
DownloadResult NotReached(CallResult call) {
    DownloadResult result = Ended(DownloadOutcome::NotReached);
    result.call = std::move(call);
    return result;
}

}  // namespace

// Returns empty for anything but a struct. For example, a long faultString with faultCode 7 gives
// its kept start plus "... (7)", and a code alone gives "(7)".
std::string FaultText(const XmlRpcValue& fault) {
    if (fault.GetType() != XmlRpcValue::Type::kStruct) {
        return {};
    }
    const XmlRpcValue::Struct& members = fault.AsStruct();
    std::string text;
    if (const auto found = members.find("faultString");
        found != members.end() && found->second.GetType() == XmlRpcValue::Type::kString) {
        // A server may say a lot; a message keeps its start, cut before a character's middle.
        constexpr std::size_t kKept = 300;
        const std::string& said = found->second.AsString();
        text = CutAtCharacterBoundary(said, kKept);
        // "..." is added only when the cut actually dropped bytes.
        if (text.size() < said.size()) {
            text += "...";
        }
    }
    if (const auto found = members.find("faultCode");
        found != members.end() && found->second.GetType() == XmlRpcValue::Type::kInt) {
        // The parenthesis gets a leading space only when a fault string came before it.
        text += (text.empty() ? "(" : " (") + std::to_string(found->second.AsInt()) + ")";
    }
    return text;
}

XmlRpcValue DownloadTokenParams(std::string_view userName, std::string_view password) {
    XmlRpcValue params;
    params[0]["loginName"] = std::string(userName);
    params[1]["password"] = std::string(password);
    params[2]["manufacturerCode"] = kManufacturerCode;
    params[2]["productCode"] = kProductCode;
    return params;
}

// Values are generated one at a time and a failed GenerateValue is skipped, so fewer than count
// may come back. For example, count 3 with the second failing gives "v1,v3", and all failing gives
// "". Only userValue is kept.
std::string NextValues(TokenStore& store, int32_t index, std::size_t count) {
    std::string values;
    for (std::size_t i = 0; i < count; ++i) {
        std::string userValue;
        std::string hostValue;
        if (!store.GenerateValue(index, std::nullopt, userValue, hostValue)) {
            continue;
        }
        // The comma goes before every value but the first, so there is never a leading or trailing
        // separator.
        if (!values.empty()) {
            values += ',';
        }
        values += userValue;
    }
    return values;
}

// The store and prompts are held by reference and must outlive the provisioner; the options are
// moved in.
Provisioner::Provisioner(TokenStore& store, XmlRpcClientOptions options,
                         ProvisioningPrompts& prompts)
    : store_(store), options_(std::move(options)), prompts_(prompts) {}

DownloadResult Provisioner::Download(const DownloadRequest& request) {
    XmlRpcClient client(request.serviceUrl, options_);

    // Only that the greeting goes through matters: a fault answer counts as success.
    CallResult greeting;
    prompts_.RunBusy([&] {
        XmlRpcValue ignored;
        greeting = client.Execute(kMethodHello, XmlRpcValue(), ignored);
    });
    // A failed greeting ends the download before any credentials are sent.
    if (!greeting) {
        return NotReached(std::move(greeting));
    }

    const XmlRpcValue params = DownloadTokenParams(request.userName, request.password);
    XmlRpcValue answer;
    CallResult call;
    prompts_.RunBusy([&] { call = client.Execute(kMethodDownloadToken, params, answer); });
    // This tests whether the call went through; a fault answer is a call that went through with
    // fault set, and it is checked next.
    if (!call) {
        return NotReached(std::move(call));
    }
    if (call.fault) {
        return Ended(DownloadOutcome::Fault, FaultText(answer));
    }
    // XmlRpcException thrown while reading the answer's parts becomes UnexpectedError; other
    // exceptions reach the caller.
    try {
        return CheckAndDecode(request, answer);
    } catch (const XmlRpcException& error) {
        return Ended(DownloadOutcome::UnexpectedError, error.Message());
    }
}

DownloadResult Provisioner::CheckAndDecode(const DownloadRequest& request, XmlRpcValue& answer) {
    // A status other than kStatusOk is reported before the length check, so an error status with
    // extra members still shows the server's text.
    if (answer.GetType() != XmlRpcValue::Type::kArray || answer.Size() == 0) {
        return Ended(DownloadOutcome::Failed);
    }
    const XmlRpcValue& constAnswer = answer;
    const std::string& status = constAnswer[0].AsString();  // "type error" for another type
    if (status != kStatusOk) {
        return Ended(DownloadOutcome::ServerStatus, status);
    }
    // After "OK", exactly two members are expected: the status and the token struct.
    if (answer.Size() != 2) {
        return Ended(DownloadOutcome::Failed);
    }

    // Member access throws "type error: expected a struct" for anything but a struct; a missing
    // "ac" reads as the empty code.
    XmlRpcValue& token = answer[1];
    std::string code = token["ac"].AsString();
    ScopedWipe codeWipe(code);
    // With no code from the server, the loop asks the user before its first decode attempt.
    bool ask = code.empty();
    TokenRecord record = ZeroedTokenRecord();
    ScopedWipe recordWipe(record);
    for (;;) {
        if (ask) {
            std::optional<std::string> typed = prompts_.AskAuthorizationCode();
            if (!typed) {
                return Ended(DownloadOutcome::Cancelled);
            }
            // The previous code is wiped before it is replaced, and the moved-from typed string is
            // wiped as well.
            Wipe(code);
            code = std::move(*typed);
            Wipe(*typed);
        }
        // A missing "secret" is an empty one, which fails the framing check below.
        XmlRpcValue::Binary secret = token["secret"].AsBinary();
        ScopedWipe secretWipe(secret);  // the decrypted blob holds the keys
        DecryptTokenBlob(code, secret.data(), secret.size());
        // The record is reset on each attempt, so a failed decode leaves no fields behind for the
        // next one.
        record = ZeroedTokenRecord();
        BlobField tooLong = BlobField::None;
        if (DecodeTokenBlobAndWriteIcon(secret.data(), secret.size(), record,
                                        store_.DataDirectory(), &tooLong)) {
            break;
        }
        if (tooLong != BlobField::None) {
            // The code was right; the token itself cannot be kept whole.
            DownloadResult refused = Ended(DownloadOutcome::Refused);
            refused.refusedField = tooLong;
            return refused;
        }
        // Whether the server sent a code or not, the user types one now.
        prompts_.ReportDecodeFailure();
        ask = true;
    }

    // The typed URL is used only when the token names none and it has at most 126 bytes; a
    // 127-byte URL leaves the field empty rather than cut.
    if (TextField(record.serviceUrl).empty() && request.serviceUrl.size() <= kMaxTypedServiceUrl) {
        SetTextField(record.serviceUrl, request.serviceUrl);
    }
    record.status = 0;  // not activated
    DownloadResult result = Ended(DownloadOutcome::Received);
    result.record = record;
    // The record is copied into the result before the local one is wiped, so only the returned
    // copy keeps the keys.
    Wipe(record);
    return result;
}

// Exceptions from building the parameters, the client or the call become Error (XmlRpcException)
// or Failed (anything else), so a result is always returned.
SyncResult Provisioner::Synchronise(const SyncRequest& request) {
    SyncResult result;
    try {
        XmlRpcValue params;
        params[0] = request.serialNumber;
        params[1] = request.values;

        XmlRpcClient client(request.serviceUrl, options_);
        XmlRpcValue answer;
        prompts_.RunBusy([&] { result.call = client.Execute(kMethodSyncToken, params, answer); });
        // A fault is checked before success; its text comes from FaultText.
        if (result.call.fault) {
            result.outcome = SyncOutcome::Fault;
            result.text = FaultText(answer);
            return result;
        }
        // A failed call, a non-array and an empty array all count as Failed; result.call keeps why
        // the call failed.
        if (!result.call || answer.GetType() != XmlRpcValue::Type::kArray || answer.Size() == 0) {
            result.outcome = SyncOutcome::Failed;
            return result;
        }
        const XmlRpcValue& constAnswer = answer;
        const std::string& status = constAnswer[0].AsString();  // "type error" for another type
        if (status != kStatusOk) {
            result.outcome = SyncOutcome::ServerStatus;
            result.text = status;
            return result;
        }
        // Unlike Download, members after the "OK" status are not checked.
        result.outcome = SyncOutcome::Synchronised;
    } catch (const XmlRpcException& error) {
        result.outcome = SyncOutcome::Error;
        result.text = error.Message();
    } catch (const std::exception&) {
        result.outcome = SyncOutcome::Failed;
    }
    return result;
}

}  // namespace zentrova
