#include "cli/session.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <system_error>
#include <vector>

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
      input_(input),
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
      err_(err) {
    store_.SetNewerFormatConsent([this](uint32_t) { return NewerFormatConsent(); });
}

bool Session::NewerFormatConsent() {
    if (allowNewerFormat_) {
        return true;
    }
    if (input_.IsTerminal()) {
        return controller_.AskNewerFormat();
    }
    Message(StringId::NeedsNewerFormatFlag);
    return false;
}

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
    const int messagesBefore = screen_.MessagesShown();
    if (controller_.Start(&descriptorImport_) != StartResult::Running) {
        // Every other way out was reported by start-up. A PIN that never came is said here: that
        // none was given (when nothing else was said), and why it did not come (the input or the
        // secrets file ended, no terminal to ask on).
        if (controller_.StartCloseReason() == CloseReason::NoPin &&
            screen_.MessagesShown() == messagesBefore) {
            Message(StringId::CliNoPinGiven);
        }
        // Only a file that could not even be opened leaves this status; it was reported.
        if (store_.Status() == StoreStatus::OpenForReadingFailed) {
            return kExitFailure;
        }
        if (const std::string reason = NoSecretReason(); !reason.empty()) {
            MessageText(reason);
        } else if (screen_.MessagesShown() == messagesBefore) {
            Message(StringId::CliStoreStayedLocked);
        }
        return kExitLocked;
    }
    // A cancelled code prompt belongs to start-up, not to the command that follows. A failed
    // save of the imported token was reported by start-up.
    screen_.TakeCancelled();
    return kExitSuccess;
}

int Session::UseSecretsFile(const std::filesystem::path& file) {
    const SecretsFileCheck check = input_.UseSecretsFile(file);
    switch (check.refusal) {
        case SecretsFileRefusal::None:
            return kExitSuccess;
        case SecretsFileRefusal::Unusable:
            MessageText(FileProblemMessage(Strings(), file, check.file));
            break;
        case SecretsFileRefusal::OtherOwner:
            MessageText(Strings().Format(StringId::CliSecretsFileOtherOwner, {file.string()}));
            break;
        case SecretsFileRefusal::OpenToOthers: {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(check.mode));
            MessageText(Strings().Format(StringId::CliSecretsFileOpen, {file.string(), mode}));
            break;
        }
    }
    return kExitUsage;
}

std::string Session::NoSecretReason() const {
    // The prompt without its ": " names what was asked for.
    std::string asked = input_.LastPrompt();
    while (!asked.empty() && (asked.back() == ' ' || asked.back() == ':')) {
        asked.pop_back();
    }
    switch (input_.WhyNoSecret()) {
        case NoSecret::None:
            return {};
        case NoSecret::InputEnded:
            return Strings().Format(StringId::CliSecretInputEnded, {asked});
        case NoSecret::SecretsFileEnded:
            return Strings().Format(StringId::CliSecretsFileEnded, {asked});
        case NoSecret::NoTerminal:
            return Strings().Format(StringId::CliSecretNoTerminal, {asked});
    }
    return {};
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

std::optional<int32_t> Session::ChooseToken(std::string_view indexText, std::string_view serial,
                                            std::string_view label, int& status) {
    status = kExitFailure;
    if (serial.empty() && label.empty()) {
        return TokenIndex(indexText);
    }
    std::vector<int32_t> matches;
    const int32_t count = store_.GetTokenCount();
    for (int32_t i = 0; i < count; ++i) {
        const TokenSummary token = *store_.GetSummary(i);
        if (serial.empty() ? token.label == label : token.serialNumber == serial) {
            matches.push_back(i);
        }
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    status = kExitUsage;
    std::vector<int32_t> candidates = matches;
    if (matches.empty()) {
        MessageText(serial.empty() ? Strings().Format(StringId::CliNoTokenWithLabel, {label})
                                   : Strings().Format(StringId::CliNoTokenWithSerial, {serial}));
        for (int32_t i = 0; i < count; ++i) {
            candidates.push_back(i);  // every token is a candidate then
        }
    } else {
        MessageText(Strings().Format(StringId::CliSeveralTokens, {std::to_string(matches.size())}));
    }
    // As list shows them: index, label, serial number, user name; control characters as '?'.
    for (const int32_t i : candidates) {
        const TokenSummary token = *store_.GetSummary(i);
        std::string line = std::to_string(i);
        for (const std::string* text : {&token.label, &token.serialNumber, &token.userName}) {
            line += '\t';
            for (const char c : *text) {
                const auto u = static_cast<unsigned char>(c);
                line += u < 0x20 || u == 0x7F ? '?' : c;
            }
        }
        MessageText(line);
    }
    return std::nullopt;
}

int Session::Report(const OperationResult& result) {
    return Report(result,
                  OperationMessage(result, store_, Strings(), StringId::CliPinChangedElsewhere));
}

int Session::Report(const AddResult& result) {
    return Report(result,
                  OperationMessage(result, store_, Strings(), StringId::CliPinChangedElsewhere));
}

int Session::Report(const OperationResult& result, const std::string& message) {
    if (result.damage != StoreDamage::None) {
        // Another program's file that could not be read correctly; the save kept it aside.
        const std::string path = store_.StorePath().string();
        const std::string reason = DamageReason(Strings(), result.damage);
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
        if (!message.empty()) {
            MessageText(message);  // done, but the disk did not confirm it
        }
        return kExitSuccess;
    }
    if (!message.empty()) {
        MessageText(message);
    }
    return result.outcome == OperationOutcome::PinChanged ? kExitLocked : kExitFailure;
}

}  // namespace zentrova
