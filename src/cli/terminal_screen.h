#pragma once
// The Screen of zentrova-cli. Message boxes go to standard error; the dialogs that ask for a secret
// (Login, Authorization Code, PIN service, the token PIN of Sign and Challenge, the password of
// Download Token) read it through TerminalInput; Download Token's other fields come from the
// command line (DialogAnswers), and the dialogs no command opens answer Cancel. There is no list or
// result view to draw: the screen remembers the selection, and the commands print their own output.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/screen.h"
#include "app/strings.h"
#include "cli/terminal_input.h"

namespace zentrova {

// What the command line says in place of a dialog's fields: the Download Token dialog's service
// URL and user name (the password is asked for). The commands that install, sign, answer a
// challenge or relabel call the operations with their arguments and open no dialog.
struct DialogAnswers {
    std::string serviceUrl;
    std::string userName;
};

class TerminalScreen : public Screen {
public:
    // strings: the table in force for the whole run; messages: where message boxes are written.
    TerminalScreen(const StringTable& strings, TerminalInput& input, std::ostream& messages);

    DialogAnswers& Answers() { return answers_; }
    // The token the next command acts on (what the user would have selected in the list).
    void SetSelection(int index) { selected_ = index; }

    // A secret that no dialog asks for (a seed given as "-"); nothing at the end of the input.
    std::optional<std::string> ReadSecret(const std::string& prompt) {
        return input_.ReadSecret(prompt);
    }
    // A line of the command's data from standard input (a link); nothing at its end.
    std::optional<std::string> ReadData(const std::string& prompt) {
        return input_.ReadData(prompt);
    }

    // Message boxes with an OK button shown so far (errors and notices; not Yes/No questions).
    int MessagesShown() const { return messagesShown_; }
    // Whether a dialog was left with Cancel since the last call (input ended, or its check
    // refused the fields), and forgets it.
    bool TakeCancelled();
    // The row count of the list as the logic last filled it.
    std::size_t RowCount() const { return rows_.size(); }
    bool CloseRequested() const { return closeRequested_; }

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;

    DialogResult RunAnyDialog(AnyDialogModel model) override;

    void SetRows(std::vector<TokenRow> rows) override;
    int SelectedIndex() const override { return selected_; }
    void Select(int index) override { selected_ = index; }
    void RemoveRow(int index) override;
    void SetRowLabel(int index, const std::string& label) override;
    void SetViewMode(ViewMode /*mode*/) override {}

    void ShowResult(const ResultViewModel& /*model*/) override {}
    void ShowList() override {}

    void CopyToClipboard(const std::string& /*text*/) override {}
    bool OpenUrl(const std::string& /*url*/) override { return false; }
    void CloseProgram() override { closeRequested_ = true; }
    void RunBusy(std::function<void()> work) override { work(); }
    // Ctrl-C (SIGINT) or SIGTERM while the work runs raises cancel instead of ending the program,
    // so that the flow ends cleanly and says so.
    void RunCancellableBusy(std::function<void()> work, std::atomic<bool>& cancel) override;

private:
    // A secret with the prompt of id; nothing at the end of the input.
    std::optional<std::string> Secret(StringId prompt);
    // Ok after the model's check, Cancel (remembered) otherwise.
    DialogResult Finish(DialogModel& model);
    // The answers to each dialog, in the order of its fields.
    DialogResult Answer(AboutDialogModel& model);
    DialogResult Answer(PinServiceDialogModel& model);
    DialogResult Answer(DownloadTokenDialogModel& model);
    DialogResult Answer(LoginDialogModel& model);
    DialogResult Answer(AuthorizationCodeDialogModel& model);
    DialogResult Answer(DialogModel& model);  // every other dialog
    // One secret, asked with prompt, into field; then the model's check.
    DialogResult AnswerWithSecret(StringId prompt, std::string& field, DialogModel& model);
    DialogResult Cancelled();

    const StringTable& strings_;
    TerminalInput& input_;
    std::ostream& messages_;
    DialogAnswers answers_;
    std::vector<TokenRow> rows_;
    int selected_ = -1;
    int messagesShown_ = 0;
    bool cancelled_ = false;
    bool closeRequested_ = false;
};

}  // namespace zentrova
