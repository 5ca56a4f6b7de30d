// The window's protection of the store (docs/store-format.md, version 3) in the controller: what
// Change PIN offers, the backup reminder before converting, the conversion through the same
// operation as zentrova-cli protect, and the question asked once after the first PIN.
#include "app/main_controller.h"
#include "app/operation_messages.h"
#include "store/tpm_seal.h"

namespace zentrova {

using Protection = PinServiceDialogModel::Protection;

// Fills the protection part of the Change PIN dialog. The box starts at the current state, and
// offer picks the chip or the key file. The note of the offered form is then put first among
// offerNotes, ahead of any module-missing note, followed by the state notes.
void MainController::OfferProtection(PinServiceDialogModel& dialog) {
    const StringTable& strings = localization_.Strings();
    const std::string keyFile = store_.DeviceKeyFile().string();
    dialog.protectedNow = store_.GetKeyBlock().Protected();
    dialog.protect = dialog.protectedNow;
    if (dialog.protectedNow) {
        // Its own form is offered, so that clearing the box converts it back.
        dialog.offer = store_.Protection() == KeyDerivation::Argon2Tpm ? Protection::Chip
                                                                       : Protection::KeyFile;
    } else if (const std::string& missing = TpmModuleProblem(); !missing.empty()) {
        // Without the chip's module nothing tells whether a chip is there: the key file is
        // offered, and why the chip is not.
        dialog.offer = Protection::KeyFile;
        dialog.offerNotes.push_back(strings.Format(StringId::ProtectChipModuleMissing, {missing}));
    } else {
        // With no protection yet and the module loadable, the chip is offered only when
        // TpmAvailable finds one.
        dialog.offer = TpmAvailable() ? Protection::Chip : Protection::KeyFile;
    }
    const bool chip = dialog.offer == Protection::Chip;
    dialog.offerText =
        strings.Text(chip ? StringId::ProtectOfferChip : StringId::ProtectOfferKeyFile);
    // Inserted at the front, so it precedes the module-missing note that may have been pushed
    // above.
    dialog.offerNotes.insert(dialog.offerNotes.begin(),
                             chip ? strings.Text(StringId::ProtectNoteChip)
                                  : strings.Format(StringId::ProtectNoteKeyFile, {keyFile}));
    if (dialog.protectedNow) {
        dialog.offerNotes.push_back(strings.Text(StringId::ProtectNoteIsOn));
    }
    dialog.offerNotes.push_back(strings.Text(
        store_.IsPinEnabled() ? StringId::ProtectNoteOnlyProtection : StringId::ProtectNoteNoPin));
}

// Handles only a save that failed on the device key; every other result returns false so the
// caller can pass it on to ReportFailure. True means the error box was shown.
bool MainController::ReportKeyProblem(const TokenOperations::ProtectResult& result) {
    if (result.outcome != OperationOutcome::SaveFailed ||
        result.keyProblem == DeviceKeyProblem::None) {
        return false;
    }
    const StringTable& strings = localization_.Strings();
    Context().MessageText(strings.Format(StringId::ProtectSaveFailed,
                                         {DeviceKeyProblemText(strings, store_, result.keyProblem,
                                                               result.systemError)}),
                          MessageIcon::Error);
    return true;
}

bool MainController::Protect(Protection with) {
    const CommandContext context = Context();
    const StringTable& strings = localization_.Strings();
    // Checked first, so no reminder or backup is offered when the conversion could not run.
    if (!store_.IsPinEnabled()) {
        context.Message(StringId::ProtectNeedsPinWindow, MessageIcon::Error);
        return false;
    }
    // An already protected store counts as done whatever form was asked for; nothing is converted
    // here.
    if (store_.GetKeyBlock().Protected()) {
        return true;
    }
    const bool chip = with == Protection::Chip;
    const std::string keyFile = store_.DeviceKeyFile().string();
    // A protected store opens only here: the reminder offers the backup first.
    const std::string reminder =
        chip ? strings.Text(StringId::ProtectBackupQuestionChip)
             : strings.Format(StringId::ProtectBackupQuestionKeyFile, {keyFile});
    if (screen_.ShowMessage(reminder, strings.Text(StringId::AppTitle), MessageIcon::Question,
                            MessageButtons::YesNo) == MessageAnswer::Yes) {
        RunFrontEndCommand(CommandId::Backup);
        // The backup may ask for the PIN. When that ended the tries, or the window locked
        // meanwhile, the conversion is abandoned.
        if (pinTriesEnded_ || lock_.Locked()) {
            return false;  // the backup's PIN check closed the program, or the window locked
        }
    }
    TokenOperations::ProtectResult result =
        operations_.Protect(chip ? KeyDerivation::Argon2Tpm : KeyDerivation::Argon2KeyFile);
    if (result.needsPin) {
        context.Message(StringId::ProtectNeedsPinWindow, MessageIcon::Error);
        return false;
    }
    if (ReportKeyProblem(result)) {
        return false;
    }
    // ReportFailure may offer one retry through retry. The second call passes no retry pointer, so
    // a second failure ends the conversion.
    bool retry = false;
    if (ReportFailure(result, &retry)) {
        if (!retry) {
            return false;
        }
        result =
            operations_.Protect(chip ? KeyDerivation::Argon2Tpm : KeyDerivation::Argon2KeyFile);
        if (ReportFailure(result)) {
            return false;
        }
    }
    // Only the key-file form names the file in the success message.
    context.MessageText(chip ? strings.Text(StringId::ProtectDoneChip)
                             : strings.Format(StringId::ProtectDone, {keyFile}),
                        MessageIcon::Information);
    return true;
}

// An unprotected store is success with no box. The || stops at the first report shown, so a key
// problem is never reported twice.
bool MainController::Unprotect() {
    const CommandContext context = Context();
    if (!store_.GetKeyBlock().Protected()) {
        return true;
    }
    const TokenOperations::ProtectResult result = operations_.Unprotect();
    if (ReportKeyProblem(result) || ReportFailure(result)) {
        return false;
    }
    context.Message(StringId::UnprotectDone, MessageIcon::Information);
    return true;
}

void MainController::OfferProtectionOnce(Protection with) {
    Settings& settings = localization_.GetSettings();
    // The flag is set before asking, so the question comes at most once, even after a No or a
    // failed conversion.
    if (settings.ProtectionOffered() || !store_.IsPinEnabled()) {
        return;
    }
    settings.SetProtectionOffered(true);
    const StringTable& strings = localization_.Strings();
    const std::string question =
        strings.Text(with == Protection::Chip ? StringId::ProtectOnceQuestionChip
                                              : StringId::ProtectOnceQuestionKeyFile);
    if (screen_.ShowMessage(question, strings.Text(StringId::AppTitle), MessageIcon::Question,
                            MessageButtons::YesNo) == MessageAnswer::Yes) {
        // Protect reports its own failures, so its result is not needed here.
        Protect(with);
    }
}

}  // namespace zentrova
