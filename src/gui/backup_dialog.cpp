/*
 * Runs a backup from start to finish: picks the tokens, checks that encryption can run and that
 * the store's PIN is known, asks for a file and a password, seals the selection, writes it as a
 * secret file, and reports how many were written and which tokens stayed behind.
 * BackupPasswordDialog takes the password twice and will not close until it is long enough and
 * both copies match. The password and the sealed bytes are wiped once they have been used.
 */
#include "gui/backup_dialog.h"

#include <QApplication>
#include <QFileDialog>

#include "app/main_controller.h"
#include "app/token_transfer.h"
#include "gui/accessible_roles.h"
#include "gui/gui_text.h"
#include "gui/key_link_dialogs.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// Counts code points rather than UTF-16 units, so a character outside the Basic Multilingual Plane
// counts once: a single emoji has QString length 2 but counts as 1 here.
std::size_t CharacterCount(const QString& text) {
    return static_cast<std::size_t>(text.toUcs4().size());
}

}  // namespace

BackupPasswordDialog::BackupPasswordDialog(const StringTable& strings, QWidget* parent)
    : FormDialog(strings, StringId::BackupTitle, parent) {
    setObjectName("backupPasswordDialog");
    AddText(Text(strings_, StringId::BackupPasswordExplained));
    password_ = AddField(StringId::BackupPasswordPrompt, {}, true, "password");
    again_ = AddField(StringId::BackupPasswordAgain, {}, true, "passwordAgain");
    problem_ = new QLabel(this);
    problem_->setObjectName("problem");
    // An alert below the scrolling body: in view and heard.
    MakeAnnouncer(problem_);
    AddBelowBody(problem_, 0);
    AddButtons();
    // Checked on accept, length first and then the match; on a problem the second field is
    // emptied, the reason is shown and announced, the dialog grows to fit it, and focus returns to
    // the second field.
    SetAcceptCheck([this] {
        QString why;
        if (CharacterCount(password_->text()) < kMinBackupPasswordLength) {
            why = ToQString(strings_.Format(StringId::BackupPasswordTooShort,
                                            {std::to_string(kMinBackupPasswordLength)}));
        } else if (password_->text() != again_->text()) {
            why = Text(strings_, StringId::BackupPasswordMismatch);
        }
        if (why.isEmpty()) {
            return true;
        }
        again_->clear();
        Announce(problem_, why);
        GrowToFit();
        again_->setFocus();
        return false;
    });
}

std::string BackupPasswordDialog::Password() const {
    return FieldText(password_);
}

void RunBackup(MainController& controller, QWidget* parent) {
    CommandContext context = controller.Context();
    const StringTable& strings = controller.Strings();
    TokenStore& store = controller.Store();
    BackupSelection selection = SelectForBackup(store);
    std::string leftOut;
    // Each left-out token adds its own line, which is appended both to the nothing-to-back-up
    // error and to the final success message.
    for (const TokenLeftOut& token : selection.leftOut) {
        leftOut += "\n" + LeftOutText(strings, token);
    }
    if (selection.tokens.empty()) {
        context.MessageText(strings.Text(StringId::BackupNothing) + leftOut, MessageIcon::Error);
        return;
    }
    // Checked before the PIN and file dialogs, so the user is asked nothing when sealing cannot
    // run.
    if (const std::string why = EncryptionUnavailableText(strings); !why.empty()) {
        context.MessageText(why, MessageIcon::Error);
        return;
    }
    if (store.IsPinEnabled()) {
        PinCheckDialog check(controller, parent);
        if (check.exec() != QDialog::Accepted) {
            return;
        }
    }
    // The file dialog asks before it names an existing file: that answer is the replace.
    const QString file =
        QFileDialog::getSaveFileName(parent, Text(strings, StringId::BackupTitle),
                                     "zentrova-backup.zbak", Text(strings, StringId::BackupFilter));
    if (file.isEmpty()) {
        return;
    }
    BackupPasswordDialog dialog(strings, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    std::string password = dialog.Password();
    QApplication::setOverrideCursor(Qt::WaitCursor);  // the key derivation takes a moment
    std::optional<std::vector<uint8_t>> sealed = SealSelection(selection, password);
    QApplication::restoreOverrideCursor();
    // Wiped right after sealing, whether sealing succeeded or not.
    Wipe(password);
    if (!sealed) {
        context.MessageText(strings.Text(StringId::BackupNoMemory), MessageIcon::Error);
        return;
    }
    const std::string path = ToUtf8(file);
    const SecretFileResult written = WriteSecretFile(
        path, {reinterpret_cast<const char*>(sealed->data()), sealed->size()}, true);
    // Wiped before the write result is examined, so the bytes are wiped on both the error path and
    // the success path.
    Wipe(*sealed);
    if (!written.Ok()) {
        context.MessageText(SecretFileProblemText(strings, written, path), MessageIcon::Error);
        return;
    }
    context.MessageText(
        strings.Format(StringId::BackupWritten, {std::to_string(selection.tokens.size()), path}) +
            leftOut,
        MessageIcon::Information);
}

}  // namespace zentrova
