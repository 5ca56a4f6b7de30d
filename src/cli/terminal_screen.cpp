#include "cli/terminal_screen.h"

#include <signal.h>

#include <ostream>
#include <utility>
#include <variant>

#include "otp/ascii.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// The flag the signal handler raises; a lock-free atomic, so the handler may touch it.
std::atomic<std::atomic<bool>*> interruptTarget{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void RaiseCancel(int) {
    if (std::atomic<bool>* target = interruptTarget.load(); target != nullptr) {
        target->store(true);
    }
}

// Turns SIGINT and SIGTERM into the cancel flag for its lifetime.
class InterruptsCancel {
public:
    explicit InterruptsCancel(std::atomic<bool>& cancel) {
        interruptTarget.store(&cancel);
        struct sigaction action {};
        action.sa_handler = RaiseCancel;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~InterruptsCancel() {
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGTERM, &previousTerminate_, nullptr);
        interruptTarget.store(nullptr);
    }
    InterruptsCancel(const InterruptsCancel&) = delete;
    InterruptsCancel& operator=(const InterruptsCancel&) = delete;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};

// "y" or "yes" in any case; everything else, and no answer at all, is No.
bool IsYes(std::string_view answer) {
    while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) {
        answer.remove_prefix(1);
    }
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) {
        answer.remove_suffix(1);
    }
    return EqualsIgnoringAsciiCase(answer, "y") || EqualsIgnoringAsciiCase(answer, "yes");
}

// A message may quote a token's texts (the delete question does): control characters other than
// line feeds and tabs become '?', so that no escape sequence from a downloaded token reaches the
// terminal.
std::string ForTerminal(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) {
            c = '?';
        }
    }
    return out;
}

}  // namespace

TerminalScreen::TerminalScreen(const StringTable& strings, TerminalInput& input,
                               std::ostream& messages)
    : strings_(strings), input_(input), messages_(messages) {
    input_.SetLineTooLongText(strings_.Format(StringId::InputLineTooLong,
                                              {std::to_string(TerminalInput::kMaxLineBytes)}));
}

bool TerminalScreen::TakeCancelled() {
    return std::exchange(cancelled_, false);
}

MessageAnswer TerminalScreen::ShowMessage(const std::string& text, const std::string& /*caption*/,
                                          MessageIcon /*icon*/, MessageButtons buttons) {
    if (buttons == MessageButtons::YesNo) {
        const auto answer =
            input_.ReadAnswer(strings_.Format(StringId::CliConfirmPrompt, {ForTerminal(text)}));
        return answer && IsYes(*answer) ? MessageAnswer::Yes : MessageAnswer::No;
    }
    ++messagesShown_;
    messages_ << ForTerminal(text) << '\n' << std::flush;
    return MessageAnswer::Ok;
}

std::optional<std::string> TerminalScreen::Secret(StringId prompt) {
    return input_.ReadSecret(strings_.Text(prompt));
}

DialogResult TerminalScreen::Finish(DialogModel& model) {
    // A terminal cannot keep a dialog open: a refused check ends the command.
    return model.Accept(*this) ? DialogResult::Ok : Cancelled();
}

DialogResult TerminalScreen::Cancelled() {
    cancelled_ = true;
    return DialogResult::Cancel;
}

DialogResult TerminalScreen::RunAnyDialog(AnyDialogModel model) {
    return std::visit([this](auto* dialogModel) { return Answer(*dialogModel); }, model);
}

DialogResult TerminalScreen::Answer(AboutDialogModel& /*model*/) {
    return DialogResult::Ok;
}

// No command opens the others: install, sign, challenge and label take their values as arguments.
DialogResult TerminalScreen::Answer(DialogModel& /*model*/) {
    return Cancelled();
}

DialogResult TerminalScreen::Answer(PinServiceDialogModel& model) {
    // In the order of the dialog's fields; the old PIN only when the store has one.
    if (model.OldPinEnabled()) {
        auto oldPin = Secret(StringId::CliOldPinPrompt);
        if (!oldPin) {
            return Cancelled();
        }
        model.oldPin = std::move(*oldPin);
        Wipe(*oldPin);
    }
    auto newPin = Secret(StringId::CliNewPinPrompt);
    if (!newPin) {
        return Cancelled();
    }
    auto confirmPin = Secret(StringId::CliConfirmPinPrompt);
    if (!confirmPin) {
        return Cancelled();
    }
    model.newPin = std::move(*newPin);
    Wipe(*newPin);
    model.confirmPin = std::move(*confirmPin);
    Wipe(*confirmPin);
    return Finish(model);
}

DialogResult TerminalScreen::Answer(DownloadTokenDialogModel& model) {
    model.serviceUrl = answers_.serviceUrl;
    model.userName = answers_.userName;
    return AnswerWithSecret(StringId::CliPasswordPrompt, model.password, model);
}

DialogResult TerminalScreen::Answer(LoginDialogModel& model) {
    return AnswerWithSecret(StringId::CliPinPrompt, model.pin, model);
}

DialogResult TerminalScreen::Answer(AuthorizationCodeDialogModel& model) {
    return AnswerWithSecret(StringId::CliAuthorizationPrompt, model.code, model);
}

DialogResult TerminalScreen::AnswerWithSecret(StringId prompt, std::string& field,
                                              DialogModel& model) {
    auto secret = Secret(prompt);
    if (!secret) {
        return Cancelled();
    }
    field = std::move(*secret);
    Wipe(*secret);
    return Finish(model);
}

void TerminalScreen::SetRows(std::vector<TokenRow> rows) {
    rows_ = std::move(rows);
    selected_ = -1;
}

void TerminalScreen::RemoveRow(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < rows_.size()) {
        rows_.erase(rows_.begin() + index);
    }
    selected_ = -1;
}

void TerminalScreen::SetRowLabel(int index, const std::string& label) {
    if (index >= 0 && static_cast<std::size_t>(index) < rows_.size()) {
        rows_[static_cast<std::size_t>(index)].label = label;
    }
}

void TerminalScreen::RunCancellableBusy(std::function<void()> work, std::atomic<bool>& cancel) {
    InterruptsCancel interrupts(cancel);
    work();
}

}  // namespace zentrova
