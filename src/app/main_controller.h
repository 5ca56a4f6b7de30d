#pragma once
// The main controller: start-up and login, the token commands and the close path, over one
// TokenStore and one Screen. The desktop program and zentrova-cli drive it the same way:
//
//     IniSettings settings;
//     Localization localization(settings, FindResourceDirectory());
//     localization.ApplyChosenLanguage();               // English when the module is missing
//     TokenStore store({DefaultDataDirectory(), settings.DefaultPin()});
//     MainController controller(store, screen, localization);
//     if (controller.Start() == StartResult::Running) { ... ExecuteCommand(...) ... }
//     controller.Close();                            // saves only what did not reach the file
//
// The store file is shared with the other programs of the user: every command runs its change as
// one transaction (app/token_operations.h), and the list follows the file (RefreshFromFile).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dialogs.h"
#include "app/pin_tries.h"
#include "app/provisioning_flows.h"
#include "app/result_view.h"
#include "app/screen.h"
#include "app/session_lock.h"
#include "app/settings.h"
#include "app/strings.h"
#include "app/token_operations.h"
#include "store/token_store.h"

namespace zentrova {

enum class StartResult {
    Running,  // the store is open and the list filled
    Closed,   // Cancel or four wrong PINs: Screen::CloseProgram was called, nothing was written
};

// Why Start returned Closed.
enum class CloseReason {
    None,
    Unreadable,    // the store file is there but cannot be opened (reported)
    WrongPin,      // wrong PINs, then no more or Cancel (each wrong PIN's message said why)
    NoPin,         // the Login dialog was cancelled before any PIN, or none could be read
    ForeignStore,  // refused: another device's store (reported)
};

class MainController {
public:
    // store: created by the caller with the data directory and the default PIN setting, not yet
    // loaded. provisioning may be null (Download and Synchronise then do nothing).
    MainController(TokenStore& store, Screen& screen, Localization& localization,
                   ProvisioningFlows* provisioning = nullptr);

    // Start-up: reads the header (a store file that is there but cannot be opened is reported,
    // CloseProgram is called and Closed returned, nothing being written); with a PIN set shows the
    // Login dialog up to four times (each wrong PIN worded by app/pin_tries.h: "Incorrect PIN.
    // Attempts left: 3" after the first, "The PIN was wrong four times. The program closes now."
    // after the fourth; Cancel or the last wrong PIN calls CloseProgram and returns Closed, the
    // store staying locked and unwritten); loads the records; reports a store file that could not
    // be read correctly (it is not overwritten: the next save keeps it aside first); imports the
    // descriptor file (asking for its authorisation code with the Authorization Code dialog); sets
    // the language check mark; fills the list with the first token selected. descriptorImport, when
    // given, receives what the import of the descriptor file did (NoDescriptor when there was
    // none).
    StartResult Start(AddResult* descriptorImport = nullptr);

    // A store without a PIN that was written on another device (StoreDamage::ForeignDevice) is
    // reported by Start, which then runs on with what could be read, the file being kept aside at
    // the next save. With refuse set (zentrova-cli), Start reports it, leaves the store locked and
    // returns Closed before anything is imported or written.
    void SetRefuseForeignStore(bool refuse) { refuseForeignStore_ = refuse; }

    // A front-end without a token list (zentrova-cli) clears this before Start: the rows, their
    // identities (a digest of every record) and the list view are then never built, which is most
    // of a short run's work after loading the store.
    void SetListShown(bool shown) { listShown_ = shown; }

    // Runs one command. The commands that act on the selected token read Screen::SelectedIndex.
    // Nothing runs before Start returned Running, nor after Close.
    void ExecuteCommand(CommandId command);

    // A command whose work the front-end does itself (Add from link, Export and Backup show
    // images or ask for files): ExecuteCommand runs `run` in its place after the same checks as
    // for its own commands (the PIN when locked, the list following the file, a selected token
    // that is gone). Without one such a command does nothing (zentrova-cli has its own).
    void SetFrontEndCommand(CommandId command, std::function<void()> run);

    // The close path: saves a change that has not reached the file yet (normally none: every
    // command saves when it is made; a failed save is reported). Call it once when the main
    // window closes; after a cancelled or failed login it writes nothing.
    void Close();

    // Follows the file after another program saved: refills the list keeping the selection on the
    // same token. With askForPin, a PIN changed by another program is asked for at once;
    // otherwise the next command asks. Every command that uses the store calls it first.
    void RefreshFromFile(bool askForPin);

    // Why Start returned Closed; None while it runs.
    CloseReason StartCloseReason() const { return closeReason_; }

    // One second of the result view's countdown; at its end the list is shown again. A value of a
    // time step that has ended is computed again first (no counter moves). Returns whether the
    // countdown still runs (the desktop program stops its timer on false).
    bool Tick();

    // Rebuilds the list from the store and selects the first token (no selection when empty).
    void FillList();
    // FillList, then the given token selected and shown (a search that hides it ends).
    void FillListShowing(const TokenAddress& token);
    // The address of the token in a row of the list as last shown; nothing for no such row.
    std::optional<TokenAddress> RowAddress(int row) const;

    // The menus as they are now: the language check mark on the stored language (from the
    // start, and moved when the user picks another one), Copy and Login greyed without a value.
    std::vector<MenuEntry> Menu(MenuId menu) const;
    CommandId CheckedLanguage() const { return checkedLanguage_; }

    const ResultViewModel& Result() const { return result_; }
    ViewMode View() const { return view_; }
    bool IsResultShown() const { return resultShown_; }
    const StringTable& Strings() const { return localization_.Strings(); }
    ~MainController() { store_.SetNewerFormatConsent({}); }
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;
    TokenStore& Store() { return store_; }
    // The question before the first SHA-256/512 or Steam token converts a store of the original
    // form to version 3 (TokenStore::NewerFormatConsent, installed by the constructor).
    bool AskNewerFormat();
    CommandContext Context();

    // --- Codes at a glance (result_view_commands.cpp) -------------------------------------------
    struct GlanceCode {
        int row = 0;
        std::string code;        // a secret for its step: the caller wipes it
        int64_t validUntil = 0;  // the first second (CurrentTime) of the next step
        int64_t step = 0;        // seconds
    };
    // The current code of every time-based token of the list as shown (Time tokens only: no
    // counter moves, nothing is locked or saved; counter and OCRA tokens compute nothing). Empty
    // while locked, while the store still needs its PIN, with "CodesAtGlance" off, or when the
    // store no longer holds the listed tokens (the list is about to be filled again).
    std::vector<GlanceCode> GlanceCodes();

    // --- The tray's quick copy (tray_commands.cpp)
    // ------------------------------------------------- A front-end with a tray icon says so: the
    // View menu then offers its switches.
    void SetTrayShown(bool shown) { trayShown_ = shown; }
    bool TrayShown() const { return trayShown_; }
    struct TrayToken {
        TokenAddress address;
        std::string label;          // as the list shows it
        bool movesCounter = false;  // copying asks first: computing the value uses up a step
    };
    // The tokens whose value needs no input (counter, time, counter-and-time, Steam), time-based
    // first, each group in the list's order; nothing while locked or the store needs its PIN.
    std::vector<TrayToken> TrayTokens() const;
    // Computes a token's value and copies it as Copy does (the clipboard cleared after the
    // setting's seconds), without the result view: the PIN first when locked, the list following
    // the file, a token that went reported; a counter token asks first. A note names the token.
    // True when a value was copied.
    bool CopyTokenValue(const TokenAddress& token);

    // The list row of a token (icon path resolved inside the data directory's icons/ folder).
    TokenRow RowOf(const TokenSummary& token) const;

    // --- The lock (app/session_lock.h; lock_commands.cpp) ----------------------------------------
    // Input from the user: the idle time starts again.
    void NoteActivity();
    // The idle timer's check: locks when the idle time has run out. Returns the milliseconds until
    // the next check; nothing while none is due (idle lock off, no PIN, locked).
    std::optional<int64_t> CheckIdle();
    // The desktop session locked: locks now, or when the running command has ended. Nothing
    // happens without a PIN.
    void LockNow();
    bool IsLocked() const { return lock_.Locked(); }
    // Asks for the PIN when locked (the Login dialog; Cancel leaves the window locked; the fourth
    // wrong PIN since the lock closes the program, as at start-up). True when unlocked.
    bool Unlock();
    SessionLock& Lock() { return lock_; }

    // A wrong PIN, wherever it was typed (app/pin_tries.h): counted with the others in a row and
    // worded (the tries left, fewer when the security chip allows fewer; "wrong four times" at
    // none; the chip's lockout).
    WrongPinVerdict CountWrongPin();
    // CountWrongPin's message in a box; false when no more tries may follow (the caller closes).
    bool ReportWrongPin();
    // A right PIN was typed: the count of wrong ones starts again.
    void RightPin() { lock_.RightPin(); }
    // A PIN typed to confirm a command (an export, a backup): nothing when it is the store's;
    // else the wrong PIN counted and worded, for the dialog to show, and when no try is left the
    // message is shown in a box and the program closes (the dialog then cancels).
    std::optional<WrongPinVerdict> CheckTypedPin(std::string_view pin);

    // --- Protecting the store (protection_commands.cpp) ------------------------------------------
    // Converts the store to the protected form (PinServiceDialogModel::Protection: the chip or
    // the key file) after the reminder that offers a backup first (the window's Backup command),
    // or back to the original form, in one transaction each; every outcome is said. A store
    // without a PIN is refused with the reason. True when the store is in the asked form.
    bool Protect(PinServiceDialogModel::Protection with);
    bool Unprotect();
    // The protection the Change PIN dialog offers for this store (its form when protected; the
    // chip where one answers, else the key file), with the box's text and its notes.
    void OfferProtection(PinServiceDialogModel& dialog);

private:
    struct CommandRow;
    static const CommandRow* FindCommand(CommandId command);
    // The list follows the file; false (and said why) when the selected token went meanwhile.
    bool RefreshBeforeCommand(bool onSelectedToken);
    void RunFrontEndCommand(CommandId command);
    void Otp();
    void SignOrChallenge(bool sign);
    void OpenLogin();
    void Install();
    void Delete();
    void Properties();
    void ChangePin();
    void Back();
    void Copy();
    void Download();
    void Synchronise();
    void About();
    // Selects a token that was just added, where the user sees it (a search hiding it ends).
    void RevealToken(const TokenAddress& token);
    void SetView(ViewMode mode);
    void ChooseLanguage(uint32_t code);
    void ReportDamage();
    // Shows why an operation did not do its work; false when it did. A PinChanged result asks
    // for the new PIN first; then the caller may run the operation once more (retry set).
    bool ReportFailure(const OperationResult& result, bool* retry = nullptr);
    bool ReportFailure(const AddResult& result, bool* retry = nullptr);
    // The same with the operation's message already made.
    bool ReportFailure(const OperationResult& result, const std::string& message, bool* retry);
    // Says why the device key could not be sealed or written, when that failed the conversion.
    bool ReportKeyProblem(const TokenOperations::ProtectResult& result);
    bool AskForChangedPin();
    // The last wrong PIN was said: the program closes once the command returns.
    void CloseAfterWrongPins();
    // After the first PIN was set in the window: asks once (remembered in the settings) whether
    // to protect the store.
    void OfferProtectionOnce(PinServiceDialogModel::Protection with);
    // The selected row's token; "Please select a token." when none is selected.
    std::optional<TokenAddress> SelectedTokenOrAsk();
    // The selected token's record (wiped by the caller) and its address, for a question or a
    // dialog about it; nothing when none is selected.
    std::optional<TokenRecord> SelectedRecordOrAsk(std::optional<TokenAddress>& address);
    // Rebuilds the list from the store when its tokens changed, keeping the selection on the same
    // token (or on the token that took its place); labels alone are updated in place.
    void SyncList(std::optional<TokenAddress> select = std::nullopt);
    void SetResult(bool generated, std::string userValue, std::string hostValue);
    void ShowResult();
    // result_view_commands.cpp: the result's token and lifetime, its renewal, Copy.
    void SetResultToken(const TokenAddress& token, bool timeValue, int64_t now);
    void RenewEndedTimeValue();
    void CopyValue();
    // Copies a value and says for how long it stays on the clipboard (the setting's seconds).
    int CopyText(const std::string& value);
    void RestoreListView();
    // lock_commands.cpp: clears values, labels and the copied value and shows the locked state.
    void ApplyLock();
    bool UnlockBefore(CommandId command);

    TokenStore& store_;
    TokenOperations operations_;
    Screen& screen_;
    Localization& localization_;
    ProvisioningFlows* provisioning_;
    ResultViewModel result_;
    std::optional<TokenAddress> resultToken_;  // the token whose values are shown
    DownloadTokenDialogModel downloadDialog_;
    ViewMode view_ = ViewMode::Icon;
    CommandId checkedLanguage_ = CommandId::LanguageEnglish;
    bool resultShown_ = false;
    bool started_ = false;
    bool closed_ = false;
    CloseReason closeReason_ = CloseReason::None;
    bool refuseForeignStore_ = false;
    bool pinTriesEnded_ = false;  // CloseAfterWrongPins was called
    bool listShown_ = true;
    bool trayShown_ = false;
    // The list as shown, row by row. Rows come from the records' summaries; a row's address is
    // taken when first needed, while the store still holds the list the rows came from
    // (rowsVersion_), so a long list shows without reading every record whole.
    mutable std::vector<std::optional<TokenAddress>> rowAddresses_;
    uint64_t rowsVersion_ = 0;
    std::vector<std::string> rowLabels_;
    std::vector<TokenRow> Rows() const;
    void ShowRows(std::vector<TokenRow> rows);
    SessionLock lock_;
    std::optional<TokenAddress> lockedSelection_;  // selected when the window locked
    std::map<CommandId, std::function<void()>> frontEndCommands_;
};

// Only http and https URLs (scheme case-insensitive, "://" and no blank or control character)
// are handed to the desktop.
bool IsWebUrl(std::string_view url);
// The App URL with the value appended: "&otp=" when the URL has a '?', else "?otp=". The value is
// appended as it stands.
std::string LoginUrl(std::string_view appUrl, std::string_view value);

}  // namespace zentrova
