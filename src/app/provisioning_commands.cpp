/*
 * Runs a Provisioner's Download and Synchronise flows on a command's screen and turns their
 * outcomes into message boxes. ScreenPrompts adapts the screen to the provisioning prompts, and
 * its cancel flag reaches the XML-RPC client through ClientOptions, so the busy indicator's Cancel
 * stops a running call. Download finishes the network first and changes the store only after a
 * token is received. Synchronise saves the moved counters under the store's lock before any value
 * is sent. CallFailureText and WithReason build the reason line that both flows put beneath their
 * headline.
 */
#include "app/provisioning_commands.h"

#include <atomic>
#include <optional>
#include <string>

#include "app/blob_refusal.h"
#include "app/operation_messages.h"
#include "app/token_operations.h"
#include "otp/secure_memory.h"
#include "provisioning/provisioner.h"

namespace zentrova {
namespace {

// The prompts of the provisioning flows on the screen of a command. The busy indicator's Cancel
// (Ctrl-C in zentrova-cli) raises the flag every call of the flow watches.
class ScreenPrompts : public ProvisioningPrompts {
public:
    explicit ScreenPrompts(CommandContext& context) : context_(context) {}

    // Every piece of busy work of one ScreenPrompts shares cancel_, and nothing lowers it again
    // once raised.
    void RunBusy(const std::function<void()>& work) override {
        context_.screen.RunCancellableBusy(work, cancel_);
    }

    // Points into this object, so client options built from it must not outlive the ScreenPrompts.
    const std::atomic<bool>* CancelFlag() const { return &cancel_; }

    // Any dialog result other than Ok gives nullopt instead of a code.
    std::optional<std::string> AskAuthorizationCode() override {
        AuthorizationCodeDialogModel prompt;
        if (context_.screen.RunDialog(prompt) != DialogResult::Ok) {
            return std::nullopt;
        }
        return prompt.code;
    }

    void ReportDecodeFailure() override {
        context_.MessageText(WithReason(context_.strings, StringId::FailedToDecode,
                                        context_.strings.Text(StringId::WrongAuthorizationCode)),
                             MessageIcon::Error);
    }

private:
    CommandContext& context_;
    // Starts lowered; each flow builds its own ScreenPrompts, so each flow starts uncancelled.
    std::atomic<bool> cancel_{false};
};

// Joins the settings' CA file and call limits with the prompts' cancel flag.
XmlRpcClientOptions ClientOptions(const CommandContext& context, const ScreenPrompts& prompts) {
    return XmlRpcClientOptions{context.settings.CaFile(), context.settings.CallLimits(),
                               prompts.CancelFlag()};
}

// The store could not be changed: busy, unreadable, its PIN changed by another program, the
// token gone, or the save failed.
void ReportStoreFailure(const CommandContext& context, const OperationResult& result) {
    context.MessageText(OperationMessage(result, context.store, context.strings),
                        MessageIcon::Error);
}

// The reason a fault answer gives: the server's own words (FaultText).
std::string FaultReason(const StringTable& strings, const std::string& fault) {
    return strings.Format(StringId::ReasonServerFault, {fault});
}

}  // namespace

// An empty reason leaves the headline alone, with no trailing newline; for example, a call that
// failed with None gives "" and only the headline shows.
std::string WithReason(const StringTable& strings, StringId text, std::string_view reason) {
    std::string message = strings.Text(text);
    if (!reason.empty()) {
        message += '\n';
        message += reason;
    }
    return message;
}

// Maps each failure kind to its reason text. None and NotStarted give "", so WithReason then shows
// only the headline.
std::string CallFailureText(const StringTable& strings, const CallResult& call) {
    const std::string status = std::to_string(call.httpStatus);
    switch (call.failure) {
        case CallFailure::None:
        case CallFailure::NotStarted:
            return {};
        case CallFailure::InvalidUrl:
            return strings.Text(StringId::ReasonInvalidUrl);
        case CallFailure::LibraryMissing:
            return strings.Format(StringId::ReasonLibraryMissing, {call.detail});
        case CallFailure::HostNotFound:
            return strings.Text(StringId::ReasonHostNotFound);
        case CallFailure::ConnectionRefused:
            return strings.Text(StringId::ReasonConnectionRefused);
        case CallFailure::ConnectTimedOut:
            return strings.Text(StringId::ReasonConnectTimedOut);
        case CallFailure::CertificateUntrusted:
            return strings.Text(StringId::ReasonCertificateUntrusted);
        case CallFailure::CertificateWrongHost:
            return strings.Text(StringId::ReasonCertificateWrongHost);
        case CallFailure::CertificateExpired:
            return strings.Text(StringId::ReasonCertificateExpired);
        case CallFailure::CaFileUnusable:
            return strings.Text(StringId::ReasonCaFileUnusable);
        case CallFailure::SecureChannel:
            return strings.Format(StringId::ReasonSecureChannel, {call.detail});
        case CallFailure::HttpStatus:
            // Statuses of 500 and above count as server errors and the rest as client errors; for
            // example, 503 gives ReasonHttpServerError with "503", and 404 gives the client text.
            return strings.Format(call.httpStatus >= 500 ? StringId::ReasonHttpServerError
                                                         : StringId::ReasonHttpClientError,
                                  {status});
        case CallFailure::LoginFailure:
            return strings.Text(StringId::ReasonLoginRequired);
        case CallFailure::ConnectionLost:
            return strings.Text(StringId::ReasonConnectionLost);
        case CallFailure::TooSlow:
            return strings.Text(StringId::ReasonTooSlow);
        case CallFailure::TooLarge:
            return strings.Text(StringId::ReasonTooLarge);
        case CallFailure::Cancelled:
            return strings.Text(StringId::ReasonCancelled);
        case CallFailure::NotXmlRpc:
            // A non-XML-RPC answer with a 3xx status is told as a redirect naming the status, for
            // example 302.
            if (call.httpStatus >= 300 && call.httpStatus < 400) {
                return strings.Format(StringId::ReasonRedirected, {status});
            }
            return strings.Text(StringId::ReasonNotXmlRpc);
        case CallFailure::OutOfMemory:
            return strings.Text(StringId::ReasonOutOfMemory);
        case CallFailure::Other:
            return strings.Format(StringId::ReasonOther, {call.detail});
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

bool ProvisioningCommands::Download(CommandContext& context, DownloadTokenDialogModel& dialog) {
    // A cancelled dialog ends before any network call.
    if (context.screen.RunDialog(dialog) != DialogResult::Ok) {
        return false;
    }
    ScreenPrompts prompts(context);
    Provisioner provisioner(context.store, ClientOptions(context, prompts), prompts);
    DownloadResult result =
        provisioner.Download({dialog.serviceUrl, dialog.userName, dialog.password});
    switch (result.outcome) {
        case DownloadOutcome::Received: {
            // The network is done: only now is the store locked, brought up to date and changed.
            const AddResult added = TokenOperations(context.store).AddDownloaded(result.record);
            // A failed add passes the record to RemoveUnownedIcon before showing the store's
            // reason. The record is wiped in both cases, after its last use.
            if (!added.Done()) {
                RemoveUnownedIcon(context.store.DataDirectory(), result.record);
                ReportStoreFailure(context, added);
            }
            Wipe(result.record);
            return added.Done();
        }
        // A Cancel shows no box.
        case DownloadOutcome::Cancelled:
            return false;
        case DownloadOutcome::NotReached:
            // The server could not be reached or gave no readable answer: say so, and why.
            context.MessageText(WithReason(context.strings, StringId::FailedToDownload,
                                           CallFailureText(context.strings, result.call)),
                                MessageIcon::Error);
            return false;
        case DownloadOutcome::Fault:
            context.MessageText(WithReason(context.strings, StringId::FailedToDownload,
                                           FaultReason(context.strings, result.text)),
                                MessageIcon::Error);
            return false;
        case DownloadOutcome::Failed:
            // Failed carries no reason, so only the headline is shown.
            context.Message(StringId::FailedToDownload, MessageIcon::Error);
            return false;
        case DownloadOutcome::ServerStatus:
            // The server's status text is shown as it came.
            context.MessageText(result.text, MessageIcon::Error);
            return false;
        case DownloadOutcome::UnexpectedError:
            context.MessageText(context.strings.Format(StringId::UnexpectedError, {result.text}),
                                MessageIcon::Error);
            return false;
        case DownloadOutcome::Refused:
            context.MessageText(BlobRefusalText(context.strings, result.refusedField),
                                MessageIcon::Error);
            return false;
    }
    return false;
}

bool ProvisioningCommands::Synchronise(CommandContext& context) {
    const auto index = context.SelectedTokenOrAsk();
    // SelectedTokenOrAsk has already shown its box when nothing is selected.
    if (!index) {
        return false;
    }
    const std::optional<TokenAddress> address = context.store.AddressOf(*index);
    // A token removed since the list was filled has no address.
    if (!address) {
        context.Message(StringId::TokenGone, MessageIcon::Error);
        return false;
    }
    // The values are made and their moved counters saved under the store's lock; the network
    // comes after, without it. Values whose counters did not reach the file are never sent.
    SyncValuesResult values = TokenOperations(context.store).SyncValues(*address);
    // When the counters could not be saved, nothing is sent.
    if (!values.Done()) {
        ReportStoreFailure(context, values);
        return false;
    }
    ScreenPrompts prompts(context);
    Provisioner provisioner(context.store, ClientOptions(context, prompts), prompts);
    SyncRequest request{std::move(values.serialNumber), std::move(values.serviceUrl),
                        std::move(values.values)};
    const SyncResult result = provisioner.Synchronise(request);
    // The values were moved into request, so they are wiped there once the call returns, whatever
    // the outcome.
    Wipe(request.values);
    switch (result.outcome) {
        case SyncOutcome::Synchronised:
            context.Message(StringId::Synchronised);
            return true;
        case SyncOutcome::Failed:
            context.MessageText(WithReason(context.strings, StringId::FailedToSynchronise,
                                           CallFailureText(context.strings, result.call)),
                                MessageIcon::Error);
            break;
        case SyncOutcome::Fault:
            context.MessageText(WithReason(context.strings, StringId::FailedToSynchronise,
                                           FaultReason(context.strings, result.text)),
                                MessageIcon::Error);
            break;
        case SyncOutcome::ServerStatus:
            context.MessageText(result.text, MessageIcon::Error);
            break;
        case SyncOutcome::Error:
            // Captioned Error instead of the program's title.
            context.MessageText(result.text, MessageIcon::Error, StringId::Error);
            break;
    }
    // Every outcome but Synchronised ends here with false.
    return false;
}

}  // namespace zentrova
