#pragma once
// One run of zentrova-cli over the store: the settings and language shared with the desktop
// program, the TokenStore of the data directory, the terminal screen and the MainController that
// opens the store exactly as the desktop program does at start-up.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/main_controller.h"
#include "app/provisioning_flows.h"
#include "app/settings.h"
#include "app/strings.h"
#include "app/token_operations.h"
#include "cli/terminal_input.h"
#include "cli/terminal_screen.h"
#include "store/token_store.h"

namespace zentrova {

// The program's exit status.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLocked = 3;  // wrong PIN, cancelled, or another device's store
// import and add-link: some entries were added (or would be), others refused or skipped.
inline constexpr int kExitPartial = 4;

class Session {
public:
    // out: the command's output (values, lists, JSON); err: messages. provisioning: the Download
    // and Synchronise flows for the commands that need them (null: those commands do nothing).
    Session(std::filesystem::path dataDirectory, TerminalInput& input, std::ostream& out,
            std::ostream& err, ProvisioningFlows* provisioning = nullptr);
    // Never saves by itself: each command saves where the desktop program would.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Start-up: header, PIN prompt when a PIN is set, records, damage report, descriptor import.
    // kExitSuccess when the store is open. Otherwise nothing has been written, and the status is
    // kExitLocked (wrong PIN four times, no PIN given, or a store written on another device) or
    // kExitFailure (a store file that is there but cannot be opened).
    int Open();

    // Takes the secrets from file (--secrets-file). kExitSuccess, or kExitUsage after saying why
    // the file was refused.
    int UseSecretsFile(const std::filesystem::path& file);
    // Why no secret could be read, for a command that stops without one; empty when a secret was
    // read or the reason was already shown.
    std::string NoSecretReason() const;

    TokenStore& Store() { return store_; }
    MainController& Controller() { return controller_; }
    TerminalScreen& Screen() { return screen_; }
    const StringTable& Strings() const { return localization_.Strings(); }
    Settings& AppSettings() { return settings_; }
    std::ostream& Out() { return out_; }
    // Whether standard output is a terminal (a person reads it, not a script).
    bool OutIsTerminal() const;

    // Whether the data directory's descriptor file was there before start-up imported it, and
    // what that import did.
    bool DescriptorWasPresent() const { return descriptorWasPresent_; }
    const AddResult& DescriptorImport() const { return descriptorImport_; }

    // A message box: the text of id, or a text of its own, on the message stream.
    void Message(StringId id);
    void MessageText(const std::string& text);

    // The index that INDEX names when there is a token at it; otherwise "There is no token number
    // INDEX." and nothing. indexText holds decimal digits only (the parser checks that). After a
    // damaged file lost tokens, positions may have shifted: an index is then refused (saying
    // why) unless the user accepted that with --accept-damage.
    std::optional<int32_t> TokenIndex(std::string_view indexText);
    void SetAcceptDamage(bool accept) { acceptDamage_ = accept; }
    // --allow-newer-format: the first SHA-256/512 or Steam token converts a store of the original
    // form without asking. Without it the question is asked on a terminal; elsewhere the
    // conversion is refused, saying how to allow it.
    void SetAllowNewerFormat(bool allow) { allowNewerFormat_ = allow; }
    // Whether the conversion is allowed or asked for (not refused for want of the flag).
    bool NewerFormatWithoutRefusal() const { return allowNewerFormat_ || input_.IsTerminal(); }

    // Which tokens of a damaged file could not be read, on standard output (start-up has said
    // so on standard error already); nothing when none were lost.
    void PrintLostTokens();

    // The token that INDEX, or else the serial number or the label, names as start-up read the
    // store. Otherwise says why, lists the candidates, gives nothing and sets status: kExitFailure
    // for no token at INDEX, kExitUsage for a serial number or label that no token or several
    // tokens have.
    std::optional<int32_t> ChooseToken(std::string_view indexText, std::string_view serial,
                                       std::string_view label, int& status);

    // The changes of the store, each one transaction shared with the other programs.
    TokenOperations& Operations() { return operations_; }
    // Says why an operation did not do its work, and gives the exit status: kExitSuccess for
    // Done, kExitLocked when another program changed the PIN meanwhile, else kExitFailure.
    int Report(const OperationResult& result);
    int Report(const AddResult& result);

private:
    // Report with the operation's message already made.
    int Report(const OperationResult& result, const std::string& message);

    IniSettings settings_;
    Localization localization_;
    TerminalInput& input_;
    TokenStore store_;
    TerminalScreen screen_;
    MainController controller_;
    TokenOperations operations_;
    std::ostream& out_;
    std::ostream& err_;
    bool waitNoticeShown_ = false;
    bool acceptDamage_ = false;
    bool allowNewerFormat_ = false;
    bool NewerFormatConsent();
    bool descriptorWasPresent_ = false;
    AddResult descriptorImport_;
};

}  // namespace zentrova
