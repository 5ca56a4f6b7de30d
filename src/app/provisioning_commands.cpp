#include "app/provisioning_commands.h"

#include "app/blob_refusal.h"

#include <optional>
#include <string>

#include "app/operation_messages.h"
#include "provisioning/provisioner.h"

namespace zentrova {
namespace {

// The prompts of the provisioning flows on the screen of a command.
class ScreenPrompts : public ProvisioningPrompts {
public:
    explicit ScreenPrompts(CommandContext& context) : context_(context) {}

    void RunBusy(const std::function<void()>& work) override { context_.screen.RunBusy(work); }

    std::optional<std::string> AskAuthorizationCode() override {
        AuthorizationCodeDialogModel prompt;
        if (context_.screen.RunDialog(prompt) != DialogResult::Ok) {
            return std::nullopt;
        }
        return prompt.code;
    }

    void ReportDecodeFailure() override {
        context_.Message(StringId::FailedToDecode, MessageIcon::Error);
    }

private:
    CommandContext& context_;
};

XmlRpcClientOptions ClientOptions(const CommandContext& context) {
    return XmlRpcClientOptions{context.settings.CaFile()};
}

// The store could not be changed: busy, unreadable, or its PIN changed by another program.
void ReportStoreUnavailable(const CommandContext& context, StoreAccess access) {
    OperationResult result;
    result.outcome = OutcomeOf(access);
    result.systemError = context.store.SystemError();
    context.MessageText(OperationMessage(result, nullptr, context.store, context.strings),
                        MessageIcon::Error);
}

void ReportSaveFailure(const CommandContext& context) {
    context.MessageText(
        context.strings.Format(StringId::SaveFailed, {context.store.StorePath().string()}),
        MessageIcon::Error);
}

}  // namespace

bool ProvisioningCommands::Download(CommandContext& context, DownloadTokenDialogModel& dialog) {
    lastSucceeded_ = false;
    if (context.screen.RunDialog(dialog) != DialogResult::Ok) {
        return false;
    }
    ScreenPrompts prompts(context);
    Provisioner provisioner(context.store, ClientOptions(context), prompts);
    const DownloadResult result =
        provisioner.Download({dialog.serviceUrl, dialog.userName, dialog.password});
    switch (result.outcome) {
        case DownloadOutcome::Added:
            if (!result.saved) {
                ReportSaveFailure(context);
            }
            lastSucceeded_ = result.saved;
            return true;
        case DownloadOutcome::Cancelled:
            return false;
        case DownloadOutcome::StoreUnavailable:
            ReportStoreUnavailable(context, result.access);
            return false;
        case DownloadOutcome::NotReached:
            // The server could not be reached or gave no readable answer: say so rather than
            // ending without a word.
        case DownloadOutcome::Failed:
            context.Message(StringId::FailedToDownload, MessageIcon::Error);
            return false;
        case DownloadOutcome::ServerStatus:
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

void ProvisioningCommands::Synchronise(CommandContext& context) {
    lastSucceeded_ = false;
    const auto index = context.SelectedTokenOrAsk();
    if (!index) {
        return;
    }
    ScreenPrompts prompts(context);
    Provisioner provisioner(context.store, ClientOptions(context), prompts);
    const SyncResult result = provisioner.Synchronise(*index);
    if (result.outcome == SyncOutcome::NoToken) {
        // Deleted by another program since the list was shown.
        context.Message(StringId::TokenGone, MessageIcon::Error);
        return;
    }
    if (result.outcome == SyncOutcome::StoreUnavailable) {
        // Nothing was sent: values whose counters did not reach the file are never used.
        if (result.access == StoreAccess::Ready) {
            ReportSaveFailure(context);
        } else {
            ReportStoreUnavailable(context, result.access);
        }
        return;
    }
    if (!result.saved) {
        ReportSaveFailure(context);
    }
    switch (result.outcome) {
        case SyncOutcome::NoToken:
        case SyncOutcome::StoreUnavailable:
            break;
        case SyncOutcome::Synchronised:
            lastSucceeded_ = result.saved;
            context.Message(StringId::Synchronised);
            break;
        case SyncOutcome::Failed:
            context.Message(StringId::FailedToSynchronise, MessageIcon::Error);
            break;
        case SyncOutcome::ServerStatus:
            context.MessageText(result.text, MessageIcon::Error);
            break;
        case SyncOutcome::Error:
            context.MessageText(result.text, MessageIcon::Error, StringId::Error);
            break;
    }
}

}  // namespace zentrova
