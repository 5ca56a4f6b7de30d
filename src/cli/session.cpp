#include "cli/session.h"

#include <unistd.h>

#include <limits>
#include <ostream>
#include <system_error>

#include "app/operation_messages.h"
#include "app/resources.h"
#include "store/data_directory.h"

namespace zentrova {
namespace {

// The language is loaded before anything reads the table in force.
Localization& Loaded(Localization& localization) {
    localization.ApplyChosenLanguage();  // English when the module is missing
    return localization;
}

}  // namespace

Session::Session(std::filesystem::path dataDirectory, TerminalInput& input, std::ostream& out,
                 std::ostream& err, ProvisioningFlows* provisioning)
    : localization_(settings_, FindResourceDirectory()),
      store_({std::move(dataDirectory),
              settings_.DefaultPin(),
              MachineDeviceId,
              {},
              // A change that waits for another program's lock says so once, after half a second.
              [this](std::chrono::milliseconds waited) {
                  if (waited >= kWaitNoticeAfter && !waitNoticeShown_) {
                      waitNoticeShown_ = true;
                      err_ << Strings().Text(StringId::WaitingForOtherProgram) << std::endl;
                  }
                  return true;
              }}),
      screen_(Loaded(localization_).Strings(), input, err),
      controller_(store_, screen_, localization_, provisioning),
      operations_(store_),
      out_(out),
      err_(err) {}

Session::~Session() = default;

int Session::Open() {
    if (const FileContents problem = settings_.LoadProblem();
        problem.problem != FileProblem::None) {
        MessageText(Strings().Format(StringId::SettingsUnreadable,
                                     {FileProblemMessage(Strings(), settings_.File(), problem)}));
    }
    std::error_code error;
    descriptorWasPresent_ =
        std::filesystem::exists(store_.DataDirectory() / kDescriptorFileName, error);
    controller_.SetRefuseForeignStore(true);
    controller_.SetListShown(false);
    if (controller_.Start() != StartResult::Running) {
        // Every other way out was reported by start-up; a PIN that never came is said here.
        if (controller_.StartCloseReason() == CloseReason::NoPin) {
            Message(StringId::CliNoPinGiven);
        }
        // Only a file that could not even be opened leaves this status; it was reported.
        return store_.Status() == StoreStatus::OpenForReadingFailed ? kExitFailure : kExitLocked;
    }
    // A cancelled code prompt belongs to start-up, not to the command that follows. A failed
    // save of the imported token was reported by start-up.
    startPromptCancelled_ = screen_.TakeCancelled();
    return kExitSuccess;
}

bool Session::OutIsTerminal() const {
    return ::isatty(STDOUT_FILENO) == 1;
}

void Session::Message(StringId id) {
    MessageText(Strings().Text(id));
}

void Session::MessageText(const std::string& text) {
    screen_.ShowMessage(text, Strings().Text(StringId::AppTitle), MessageIcon::None,
                        MessageButtons::Ok);
}

std::optional<int32_t> Session::TokenIndex(std::string_view indexText) {
    // Digits only; a number beyond any list is simply no token.
    int64_t index = 0;
    for (char c : indexText) {
        index = index * 10 + (c - '0');
        if (index > std::numeric_limits<int32_t>::max()) {
            index = -1;
            break;
        }
    }
    if (store_.LostTokens() && !acceptDamage_) {
        MessageText(Strings().Format(StringId::CliDamagedIndexRefused, {indexText}));
        return std::nullopt;
    }
    if (indexText.empty() || index < 0 || index >= store_.GetTokenCount()) {
        MessageText(Strings().Format(StringId::CliNoSuchToken, {indexText}));
        return std::nullopt;
    }
    return static_cast<int32_t>(index);
}

void Session::PrintLostTokens() {
    if (const std::string text = UnreadTokensText(store_, Strings()); !text.empty()) {
        out_ << text << '\n';
    }
}

std::optional<TokenIdentity> Session::TokenAt(std::string_view indexText) {
    const auto index = TokenIndex(indexText);
    if (!index) {
        return std::nullopt;
    }
    return IdentityOf(*store_.GetToken(*index));
}

int Session::Report(const OperationResult& result, const AddResult* added) {
    if (result.damage != StoreDamage::None) {
        // Another program's file that could not be read correctly; the save kept it aside.
        const std::string path = store_.StorePath().string();
        const std::string reason = Strings().Text(DamageReason(result.damage));
        std::string text = store_.KeptAsidePath().empty()
                               ? Strings().Format(StringId::StoreDamaged, {path, reason})
                               : Strings().Format(StringId::StoreDamagedKeptAside,
                                                  {path, reason, store_.KeptAsidePath().string()});
        if (const std::string unread = UnreadTokensText(store_, Strings()); !unread.empty()) {
            text += "\n\n" + unread;
        }
        MessageText(text);
    }
    if (result.Done()) {
        return kExitSuccess;
    }
    const std::string text =
        OperationMessage(result, added, store_, Strings(), StringId::CliPinChangedElsewhere);
    if (!text.empty()) {
        MessageText(text);
    }
    return result.outcome == OperationOutcome::PinChanged ? kExitLocked : kExitFailure;
}

}  // namespace zentrova
