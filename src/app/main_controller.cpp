#include "app/main_controller.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "app/blob_refusal.h"
#include "app/keyring_unlock.h"
#include "app/operation_messages.h"
#include "otp/ascii.h"
#include "otp/clock.h"
#include "otp/secure_memory.h"
#include "store/data_directory.h"

namespace zentrova {
namespace {

// Whether anything (a file, a directory, a link even when it leads nowhere) is at the path, or
// whether that cannot even be found out.
bool StoreFilePresent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

bool IsWebUrl(std::string_view url) {
    if (!StartsWithIgnoringAsciiCase(url, "http://") &&
        !StartsWithIgnoringAsciiCase(url, "https://")) {
        return false;
    }
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string LoginUrl(std::string_view appUrl, std::string_view value) {
    std::string url(appUrl);
    url += appUrl.find('?') == std::string_view::npos ? "?" : "&";
    url += "otp=";
    url += value;
    return url;
}

MainController::MainController(TokenStore& store, Screen& screen, Localization& localization,
                               ProvisioningFlows* provisioning)
    : store_(store),
      operations_(store),
      screen_(screen),
      localization_(localization),
      provisioning_(provisioning),
      result_(localization.Strings()),
      checkedLanguage_(LanguageCommandFor(localization.ReadLanguage())) {
    // The first SHA-256/512 or Steam token asks before the store leaves the original form.
    store_.SetNewerFormatConsent([this](uint32_t) { return AskNewerFormat(); });
}

bool MainController::AskNewerFormat() {
    const StringTable& strings = localization_.Strings();
    return screen_.ShowMessage(
               strings.Format(StringId::NewerFormatQuestion, {store_.StorePath().string()}),
               strings.Text(StringId::NewerFormatQuestionTitle), MessageIcon::Question,
               MessageButtons::YesNo) == MessageAnswer::Yes;
}

CommandContext MainController::Context() {
    return CommandContext{store_, screen_, localization_.Strings(), localization_.GetSettings()};
}

StartResult MainController::Start(AddResult* descriptorImport) {
    const CommandContext context = Context();
    if (!store_.LoadHeader() && store_.Status() == StoreStatus::OpenForReadingFailed &&
        StoreFilePresent(store_.StorePath())) {
        // A file that is there but cannot be opened is not a fresh start: running on would
        // replace it with an empty store at the first save. A FIFO or device is named as such,
        // and so is a directory.
        const std::string path = store_.StorePath().string();
        const int error = store_.SystemError();
        context.MessageText(
            localization_.Strings().Format(error == kNotRegularFileError ? StringId::FileNotRegular
                                           : error == EISDIR             ? StringId::FileIsDirectory
                                                             : StringId::StoreUnreadable,
                                           {path}),
            MessageIcon::Error);
        closeReason_ = CloseReason::Unreadable;
        closed_ = true;
        screen_.CloseProgram();
        return StartResult::Closed;
    }
    if (!store_.IsPinEnabled()) {
        store_.AllowWriteBack();
    } else {
        bool unlocked = false;
        closeReason_ = CloseReason::WrongPin;
        // The login keyring opens the store at start when the user chose so; a PIN it keeps
        // that no longer fits is not counted against the user's tries.
        if (localization_.GetSettings().UnlockWithKeyring()) {
            if (std::optional<std::string> kept = KeyringPin(store_.StorePath())) {
                ScopedWipe keptWipe(kept);
                unlocked = store_.CheckPin(*kept);
            }
        }
        while (!unlocked) {
            LoginDialogModel login;
            login.attemptsLeft = kPinAttempts - lock_.WrongPins();
            if (screen_.RunDialog(login) != DialogResult::Ok) {
                // After a wrong PIN its message is the reason; before any, none was given.
                closeReason_ = lock_.WrongPins() == 0 ? CloseReason::NoPin : CloseReason::WrongPin;
                break;
            }
            unlocked = store_.CheckPin(login.pin);
            if (!unlocked && store_.GetKeyBlock().Protected() &&
                store_.KeyProblem() != DeviceKeyProblem::ChipLockedOut) {
                // A protected store whose device key is not here (another computer, a removed
                // key file): no PIN opens it, so no more are asked; it is never written over.
                if (const std::string why =
                        DeviceKeyProblemText(localization_.Strings(), store_, store_.KeyProblem());
                    !why.empty()) {
                    context.MessageText(why, MessageIcon::Error);
                    closeReason_ = CloseReason::ForeignStore;
                    break;
                }
            }
            // Each wrong PIN says how many tries remain, so the last one is no surprise.
            if (!unlocked && !ReportWrongPin()) {
                break;
            }
        }
        if (unlocked) {
            RightPin();
        }
        if (!unlocked) {
            closed_ = true;  // the locked store is neither loaded nor written
            screen_.CloseProgram();
            return StartResult::Closed;
        }
    }
    store_.LoadRecords();
    ReportDamage();
    if (refuseForeignStore_ && store_.Damage() == StoreDamage::ForeignDevice) {
        store_.ForbidWriteBack();
        closeReason_ = CloseReason::ForeignStore;
        closed_ = true;
        screen_.CloseProgram();
        return StartResult::Closed;
    }
    if (store_.NewerFormat()) {
        context.MessageText(
            localization_.Strings().Format(
                StringId::StoreNewerFormat,
                {store_.StorePath().string(), std::to_string(store_.Header().version)}),
            MessageIcon::Information);
    } else if (store_.LegacyVerifier() && store_.Damage() == StoreDamage::None) {
        // The PIN was accepted: the legacy verifier gives way to the current form at once, in a
        // transaction of its own. A failure is reported; the store stays as it was.
        const OperationResult upgraded = operations_.RewriteInCurrentForm();
        if (!upgraded.Done()) {
            ReportFailure(upgraded);
        }
    }
    // A token handed over as a descriptor file joins the store at start-up; a failure leaves
    // the file for the next start. Only a failed save, and a token refused whole, are worth a
    // word here.
    const AddResult imported = operations_.ImportDescriptor(
        store_.DataDirectory() / kDescriptorFileName, [this]() -> std::optional<std::string> {
            AuthorizationCodeDialogModel prompt;
            if (screen_.RunDialog(prompt) != DialogResult::Ok) {
                return std::nullopt;
            }
            return prompt.code;
        });
    if (imported.outcome == OperationOutcome::SaveFailed ||
        imported.outcome == OperationOutcome::Busy ||
        imported.outcome == OperationOutcome::Unreadable ||
        imported.outcome == OperationOutcome::FieldTooLong) {
        ReportFailure(imported);
    }
    if (descriptorImport != nullptr) {
        *descriptorImport = imported;
    }
    checkedLanguage_ = LanguageCommandFor(localization_.ReadLanguage());
    started_ = true;
    lock_.SetIdleMinutes(localization_.GetSettings().IdleLockMinutes());
    if (listShown_) {
        FillList();
        RestoreListView();
    }
    return StartResult::Running;
}

void MainController::ReportDamage() {
    const StoreDamage damage = store_.Damage();
    if (damage == StoreDamage::None) {
        return;
    }
    const auto& strings = localization_.Strings();
    const std::string reason = DamageReason(strings, damage);
    const std::string path = store_.StorePath().string();
    // A refused store is left as it is, so there is nothing to keep aside.
    const bool refused = refuseForeignStore_ && damage == StoreDamage::ForeignDevice;
    std::string text = store_.KeptAsidePath().empty() || refused
                           ? strings.Format(StringId::StoreDamaged, {path, reason})
                           : strings.Format(StringId::StoreDamagedKeptAside,
                                            {path, reason, store_.KeptAsidePath().string()});
    // Which tokens were lost, so that nobody mistakes a shifted list for the old one.
    if (const std::string unread = UnreadTokensText(store_, strings); !unread.empty()) {
        text += "\n\n" + unread;
    }
    Context().MessageText(text, MessageIcon::Error);
}

TokenRow MainController::RowOf(const TokenSummary& token) const {
    TokenRow row{token.label, token.serialNumber, token.userName, {}};
    // Only files of the icons/ folder are shown; anything else gets the default icon.
    if (const auto file = IconFileInDataDirectory(store_.DataDirectory(), token.iconPath)) {
        row.iconFile = file->string();
    }
    return row;
}

std::vector<TokenRow> MainController::Rows() const {
    std::vector<TokenRow> rows;
    const int32_t count = store_.GetTokenCount();
    rows.reserve(static_cast<std::size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        if (const auto summary = store_.GetSummary(index)) {
            rows.push_back(RowOf(*summary));
        }
    }
    return rows;
}

void MainController::ShowRows(std::vector<TokenRow> rows) {
    rowAddresses_.assign(rows.size(), std::nullopt);
    rowsVersion_ = store_.ListVersion();
    rowLabels_.clear();
    for (const TokenRow& row : rows) {
        rowLabels_.push_back(row.label);
    }
    screen_.SetRows(std::move(rows));
}

void MainController::FillList() {
    if (lock_.Locked()) {
        return;  // no label shows while locked; the unlock fills the list
    }
    std::vector<TokenRow> rows = Rows();
    const bool any = !rows.empty();
    ShowRows(std::move(rows));
    if (any) {
        screen_.Select(0);
    }
}

void MainController::FillListShowing(const TokenAddress& token) {
    FillList();
    RevealToken(token);
}

std::optional<TokenAddress> MainController::RowAddress(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rowAddresses_.size()) {
        return std::nullopt;
    }
    std::optional<TokenAddress>& address = rowAddresses_[static_cast<std::size_t>(row)];
    // Taken from the store only while it holds the tokens the rows show: afterwards the row
    // could name another token.
    if (!address && store_.ListVersion() == rowsVersion_) {
        address = store_.AddressOf(row);
    }
    return address;
}

void MainController::SyncList(std::optional<TokenAddress> select) {
    if (!listShown_ || lock_.Locked()) {
        return;
    }
    const int selectedRow = screen_.SelectedIndex();
    const bool sameList = store_.ListVersion() == rowsVersion_;
    std::vector<TokenRow> rows = Rows();
    if (sameList && !select && rows.size() == rowLabels_.size()) {
        // The same tokens in the same order: only labels may have changed.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].label != rowLabels_[row]) {
                screen_.SetRowLabel(static_cast<int>(row), rows[row].label);
                rowLabels_[row] = rows[row].label;
            }
        }
        return;
    }
    if (!select) {
        select = RowAddress(selectedRow);
    }
    ShowRows(std::move(rows));
    if (rowAddresses_.empty()) {
        return;
    }
    // The same token where it is now; when it is gone, the row that took its place.
    int row = std::min<int>(std::max(selectedRow, 0), static_cast<int>(rowAddresses_.size()) - 1);
    if (select) {
        if (const auto found = store_.FindToken(*select)) {
            row = *found;
        }
    }
    screen_.Select(row);
}

void MainController::RefreshFromFile(bool askForPin) {
    if (!started_ || closed_) {
        return;
    }
    // The selected row's address is taken while the store still holds the listed tokens, so
    // that SyncList finds that token again after another program's change.
    (void)RowAddress(screen_.SelectedIndex());
    const OperationResult result = operations_.Refresh();
    if (result.outcome == OperationOutcome::PinChanged) {
        if (askForPin) {
            AskForChangedPin();
        }
        return;
    }
    if (result.damage != StoreDamage::None) {
        ReportDamage();
    }
    SyncList();
}

std::optional<TokenAddress> MainController::SelectedTokenOrAsk() {
    const auto selected = Context().SelectedTokenOrAsk();
    if (!selected) {
        return std::nullopt;
    }
    const auto address = RowAddress(*selected);
    if (!address) {
        Context().Message(StringId::TokenGone, MessageIcon::Error);
        SyncList();
    }
    return address;
}

std::optional<TokenRecord> MainController::SelectedRecordOrAsk(
    std::optional<TokenAddress>& address) {
    address = SelectedTokenOrAsk();
    const auto index = address ? store_.FindToken(*address) : std::nullopt;
    return index ? store_.GetToken(*index) : std::nullopt;
}

bool MainController::AskForChangedPin() {
    const CommandContext context = Context();
    context.Message(StringId::PinChangedElsewhere, MessageIcon::Information);
    for (;;) {
        LoginDialogModel login;
        login.attemptsLeft = kPinAttempts - lock_.WrongPins();
        if (screen_.RunDialog(login) != DialogResult::Ok) {
            return false;
        }
        if (store_.CheckPin(login.pin)) {
            RightPin();
            SyncList();
            return true;
        }
        if (!ReportWrongPin()) {
            CloseAfterWrongPins();
            return false;
        }
    }
}

void MainController::CloseAfterWrongPins() {
    pinTriesEnded_ = true;
    screen_.CloseProgram();
}

WrongPinVerdict MainController::CountWrongPin() {
    lock_.CountWrongPin();
    return JudgeWrongPin(store_, localization_.Strings(), lock_.WrongPins());
}

bool MainController::ReportWrongPin() {
    const WrongPinVerdict verdict = CountWrongPin();
    Context().MessageText(verdict.message, MessageIcon::Error);
    return verdict.anotherTry;
}

std::optional<WrongPinVerdict> MainController::CheckTypedPin(std::string_view pin) {
    if (store_.CheckPin(pin)) {
        RightPin();
        return std::nullopt;
    }
    WrongPinVerdict verdict = CountWrongPin();
    if (!verdict.anotherTry) {
        Context().MessageText(verdict.message, MessageIcon::Error);
        CloseAfterWrongPins();
    }
    return verdict;
}

bool MainController::ReportFailure(const OperationResult& result, bool* retry) {
    return ReportFailure(result, OperationMessage(result, store_, localization_.Strings()), retry);
}

bool MainController::ReportFailure(const AddResult& result, bool* retry) {
    return ReportFailure(result, OperationMessage(result, store_, localization_.Strings()), retry);
}

bool MainController::ReportFailure(const OperationResult& result, const std::string& message,
                                   bool* retry) {
    if (retry != nullptr) {
        *retry = false;
    }
    if (result.damage != StoreDamage::None) {
        ReportDamage();
    }
    if (result.Done()) {
        if (result.unconfirmed) {
            Context().MessageText(message, MessageIcon::Information, StringId::AppTitle);
        }
        return false;
    }
    if (result.outcome == OperationOutcome::PinChanged) {
        // Never written under the old PIN: the new one first, then the command once more.
        const bool unlocked = AskForChangedPin();
        if (retry != nullptr) {
            *retry = unlocked;
        }
        return true;
    }
    if (!message.empty()) {
        // A refused seed is a mistake in what was typed, not a failure of the program: the box
        // says "Error" in its caption and shows no error icon.
        const bool seed = result.outcome == OperationOutcome::SeedRefused;
        Context().MessageText(message, seed ? MessageIcon::None : MessageIcon::Error,
                              seed ? StringId::Error : StringId::AppTitle);
    }
    if (result.outcome == OperationOutcome::TokenGone) {
        SyncList();
    }
    return true;
}

std::vector<MenuEntry> MainController::Menu(MenuId menu) const {
    std::vector<MenuEntry> entries = BuildMenu(menu, checkedLanguage_, ViewCommandFor(view_));
    const Settings& settings = localization_.GetSettings();
    WindowSwitches switches;
    switches.codesAtGlance = settings.CodesAtGlance();
    if (trayShown_) {
        switches.closeToTray = settings.CloseToTray();
        switches.startInTray = settings.StartInTray();
    }
    AddWindowSwitches(entries, switches);
    if (menu == MenuId::ResultView && !result_.HasUserValue() && entries.size() > 1) {
        for (MenuEntry& entry : entries[1].children) {
            if (entry.command == CommandId::Copy || entry.command == CommandId::Login) {
                entry.unavailable = true;
            }
        }
    }
    return entries;
}

// The table of the commands: whether the list follows the file before the command runs, and what
// it does. Whether it acts on the selected token is ActsOnSelectedToken's (commands.h): a token
// another program deleted meanwhile is then reported, never another one acted on. A new command
// is a row here and an entry in BuildMenu (commands.cpp).
struct MainController::CommandRow {
    CommandId command;
    bool refreshFirst;
    void (*run)(MainController& controller);
};

const MainController::CommandRow* MainController::FindCommand(CommandId command) {
    constexpr bool kRefresh = true;
    constexpr bool kAsShown = false;
    using C = MainController;
    static const CommandRow kRows[] = {
        {CommandId::Otp, kRefresh, [](C& c) { c.Otp(); }},
        {CommandId::Sign, kRefresh, [](C& c) { c.SignOrChallenge(true); }},
        {CommandId::Challenge, kRefresh, [](C& c) { c.SignOrChallenge(false); }},
        {CommandId::Install, kRefresh, [](C& c) { c.Install(); }},
        {CommandId::Delete, kRefresh, [](C& c) { c.Delete(); }},
        {CommandId::Properties, kRefresh, [](C& c) { c.Properties(); }},
        // Properties opens on the label field: renaming is typing there.
        {CommandId::Rename, kRefresh, [](C& c) { c.Properties(); }},
        {CommandId::Download, kRefresh, [](C& c) { c.Download(); }},
        {CommandId::Synchronise, kRefresh, [](C& c) { c.Synchronise(); }},
        {CommandId::ChangePin, kRefresh, [](C& c) { c.ChangePin(); }},
        {CommandId::AddFromLink, kRefresh,
         [](C& c) { c.RunFrontEndCommand(CommandId::AddFromLink); }},
        {CommandId::ExportLink, kRefresh,
         [](C& c) { c.RunFrontEndCommand(CommandId::ExportLink); }},
        {CommandId::Backup, kRefresh, [](C& c) { c.RunFrontEndCommand(CommandId::Backup); }},
        {CommandId::ImportFromApp, kRefresh,
         [](C& c) { c.RunFrontEndCommand(CommandId::ImportFromApp); }},
        {CommandId::RestoreBackup, kRefresh,
         [](C& c) { c.RunFrontEndCommand(CommandId::RestoreBackup); }},
        {CommandId::Back, kAsShown, [](C& c) { c.Back(); }},
        {CommandId::Copy, kAsShown, [](C& c) { c.Copy(); }},
        {CommandId::Login, kAsShown, [](C& c) { c.OpenLogin(); }},
        {CommandId::ViewIcon, kAsShown, [](C& c) { c.SetView(ViewMode::Icon); }},
        {CommandId::ViewSmallIcon, kAsShown, [](C& c) { c.SetView(ViewMode::SmallIcon); }},
        {CommandId::ViewList, kAsShown, [](C& c) { c.SetView(ViewMode::List); }},
        {CommandId::ViewDetail, kAsShown, [](C& c) { c.SetView(ViewMode::Detail); }},
        {CommandId::LanguageEnglish, kAsShown, [](C& c) { c.ChooseLanguage(kLanguageEnglish); }},
        {CommandId::LanguageSpanish, kAsShown, [](C& c) { c.ChooseLanguage(kLanguageSpanish); }},
        {CommandId::LanguageChinese, kAsShown, [](C& c) { c.ChooseLanguage(kLanguageChinese); }},
        {CommandId::CodesAtGlance, kAsShown,
         [](C& c) { c.RunFrontEndCommand(CommandId::CodesAtGlance); }},
        {CommandId::CloseToTray, kAsShown,
         [](C& c) { c.RunFrontEndCommand(CommandId::CloseToTray); }},
        {CommandId::StartInTray, kAsShown,
         [](C& c) { c.RunFrontEndCommand(CommandId::StartInTray); }},
        {CommandId::About, kAsShown, [](C& c) { c.About(); }},
        {CommandId::Exit, kAsShown, [](C& c) { c.screen_.CloseProgram(); }},
        {CommandId::TitleBarOk, kAsShown, [](C& c) { c.screen_.CloseProgram(); }},
    };
    for (const CommandRow& row : kRows) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

void MainController::ExecuteCommand(CommandId command) {
    if (!started_ || closed_) {
        return;
    }
    if (!UnlockBefore(command)) {
        return;
    }
    const CommandRow* row = FindCommand(command);
    if (row == nullptr) {
        return;
    }
    const RunningCommand running(lock_, [this] { ApplyLock(); });
    if (row->refreshFirst && !RefreshBeforeCommand(ActsOnSelectedToken(command))) {
        return;
    }
    row->run(*this);
}

bool MainController::RefreshBeforeCommand(bool onSelectedToken) {
    const auto selected = RowAddress(screen_.SelectedIndex());
    RefreshFromFile(true);
    if (onSelectedToken && selected && !store_.NeedsPin() && !store_.FindToken(*selected)) {
        Context().Message(StringId::TokenGone, MessageIcon::Error);
        return false;
    }
    return true;
}

void MainController::SetFrontEndCommand(CommandId command, std::function<void()> run) {
    frontEndCommands_[command] = std::move(run);
}

void MainController::RunFrontEndCommand(CommandId command) {
    if (const auto found = frontEndCommands_.find(command); found != frontEndCommands_.end()) {
        found->second();
    }
}

void MainController::Back() {
    resultShown_ = false;
    screen_.ShowList();
}

void MainController::Copy() {
    if (!resultShown_) {
        // From the list: the token's value, computed once (a counter token moves one step),
        // shown and copied.
        ExecuteCommand(CommandId::Otp);
        if (!resultShown_) {
            return;
        }
    }
    CopyValue();
}

void MainController::Download() {
    if (provisioning_ == nullptr) {
        return;
    }
    CommandContext context = Context();
    if (provisioning_->Download(context, downloadDialog_)) {
        // The new token is the last one; a token whose save failed is not in the file, so not
        // in the list either.
        const auto added = store_.AddressOf(store_.GetTokenCount() - 1);
        operations_.Refresh();
        SyncList(added);
    }
}

void MainController::Synchronise() {
    if (provisioning_ == nullptr) {
        return;
    }
    CommandContext context = Context();
    provisioning_->Synchronise(context);
    operations_.Refresh();
    SyncList();
}

void MainController::About() {
    AboutDialogModel about(localization_.Strings());
    screen_.RunDialog(about);
}

void MainController::ShowResult() {
    resultShown_ = true;
    screen_.ShowResult(result_);
}

void MainController::SetResult(bool generated, std::string userValue, std::string hostValue) {
    // A failed generation leaves no user value: show "N/A" rather than an empty line.
    const bool hasUserValue = generated || !userValue.empty();
    if (!hasUserValue) {
        userValue = localization_.Strings().Text(StringId::NotAvailable);
    }
    result_.SetValues(std::move(userValue), std::move(hostValue), hasUserValue);
}

void MainController::Otp() {
    const auto token = SelectedTokenOrAsk();
    if (!token) {
        return;
    }
    ValueResult result = operations_.Value(*token);
    bool retry = false;
    if (result.outcome != OperationOutcome::NoValue && ReportFailure(result, &retry)) {
        if (!retry) {
            return;  // no value whose moved counter did not reach the file
        }
        result = operations_.Value(*token);
        if (result.outcome != OperationOutcome::NoValue && ReportFailure(result)) {
            return;
        }
    }
    result_.SetMode(ResultMode::Otp);
    // Read before the value is computed: a step that ends in between only renews it sooner.
    const int64_t now = CurrentTime();
    SetResult(result.Done(), std::move(result.userValue), std::move(result.hostValue));
    SetResultToken(*token, result.Done(), now);
    result_.StartCountdown(result.timer > 0 ? result.timer : kDefaultDisplaySeconds);
    ShowResult();
}
void MainController::SignOrChallenge(bool sign) {
    const auto token = SelectedTokenOrAsk();
    if (!token) {
        return;
    }
    std::string text;
    std::string tokenPin;
    if (sign) {
        SignDialogModel dialog;
        if (screen_.RunDialog(dialog) != DialogResult::Ok) {
            return;
        }
        text = std::move(dialog.signingData);
        tokenPin = std::move(dialog.tokenPin);
    } else {
        ChallengeDialogModel dialog;
        if (screen_.RunDialog(dialog) != DialogResult::Ok) {
            return;
        }
        text = std::move(dialog.challengeCode);
        tokenPin = std::move(dialog.tokenPin);
    }
    ValueResult result = operations_.ChallengeValue(*token, text, tokenPin);
    bool retry = false;
    if (result.outcome != OperationOutcome::NoValue && ReportFailure(result, &retry)) {
        if (!retry) {
            return;
        }
        result = operations_.ChallengeValue(*token, text, tokenPin);
        if (result.outcome != OperationOutcome::NoValue && ReportFailure(result)) {
            return;
        }
    }
    result_.SetMode(sign ? ResultMode::Sign : ResultMode::Challenge);
    SetResult(result.Done(), std::move(result.userValue), std::move(result.hostValue));
    SetResultToken(*token, false, 0);
    result_.StartCountdown(result.timer);
    ShowResult();
}

void MainController::OpenLogin() {
    // The token whose value is shown, wherever another program's changes moved it since.
    const std::optional<int32_t> index =
        resultToken_ ? store_.FindToken(*resultToken_) : std::nullopt;
    if (!index || !result_.HasUserValue()) {
        return;
    }
    const std::string appUrl = store_.GetAppUrl(*index);
    if (appUrl.empty()) {
        Context().Message(StringId::NoAppUrl, MessageIcon::Information);
        return;
    }
    const std::string url = LoginUrl(appUrl, result_.UserValue());
    if (!IsWebUrl(url)) {
        Context().MessageText(localization_.Strings().Format(StringId::UrlNotOpened, {appUrl}),
                              MessageIcon::Error);
        return;
    }
    if (!screen_.OpenUrl(url)) {
        Context().MessageText(localization_.Strings().Format(StringId::NoBrowser, {appUrl}),
                              MessageIcon::Error);
    }
}

void MainController::Install() {
    // A refused seed opens the dialog again with what was typed, beneath the reason.
    InstallTokenDialogModel dialog;
    for (;;) {
        if (screen_.RunDialog(dialog) != DialogResult::Ok) {
            return;
        }
        AddResult result = operations_.InstallFromSeed(dialog.name, dialog.serial, dialog.seed);
        bool retry = false;
        if (ReportFailure(result, &retry) && retry) {
            result = operations_.InstallFromSeed(dialog.name, dialog.serial, dialog.seed);
            ReportFailure(result);
        }
        if (result.Done()) {
            SyncList(result.address);
            RevealToken(result.address);
            const auto index = store_.FindToken(result.address);
            const auto token = index ? store_.GetToken(*index) : std::nullopt;
            screen_.ShowNote(localization_.Strings().Format(
                StringId::TokenAdded, {token ? TextField(token->label) : std::string_view()}));
            return;
        }
        if (result.outcome != OperationOutcome::SeedRefused &&
            result.outcome != OperationOutcome::AlreadyThere) {
            return;
        }
        dialog.seedRefused = result.outcome == OperationOutcome::SeedRefused;
    }
}
void MainController::Delete() {
    std::optional<TokenAddress> identity;
    std::optional<TokenRecord> token = SelectedRecordOrAsk(identity);
    ScopedWipe tokenWipe(token);
    if (!token) {
        return;
    }
    const std::string question = DeleteQuestionText(*token, localization_.Strings());
    if (screen_.ShowMessage(question, localization_.Strings().Text(StringId::AppTitle),
                            MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
        return;
    }
    // Saved at once, so that no other program's stale list can bring the token back.
    OperationResult result = operations_.Delete(*identity);
    bool retry = false;
    if (ReportFailure(result, &retry) && retry) {
        result = operations_.Delete(*identity);
        ReportFailure(result);
    }
    SyncList();
    if (result.Done()) {
        screen_.ShowNote(
            localization_.Strings().Format(StringId::TokenDeleted, {TextField(token->label)}));
    }
}
void MainController::Properties() {
    std::optional<TokenAddress> identity;
    std::optional<TokenRecord> token = SelectedRecordOrAsk(identity);
    ScopedWipe tokenWipe(token);
    if (!token) {
        return;
    }
    const std::optional<int32_t> index = identity ? store_.FindToken(*identity) : std::nullopt;
    PropertiesDialogModel dialog(*token, localization_.Strings(),
                                 index ? store_.HashOfToken(*index) : TokenHash::Sha1);
    if (screen_.RunDialog(dialog) != DialogResult::Ok) {
        return;
    }
    // Saved at once, like every change.
    OperationResult result = operations_.SetLabel(*identity, dialog.label);
    bool retry = false;
    if (ReportFailure(result, &retry) && retry) {
        result = operations_.SetLabel(*identity, dialog.label);
        ReportFailure(result);
    }
    SyncList();
    // Said, since the list's focus came back before the new label was saved.
    if (result.Done()) {
        const auto renamed = store_.FindToken(*identity);
        const auto saved = renamed ? store_.GetSummary(*renamed) : std::nullopt;
        if (saved) {
            screen_.ShowNote(
                localization_.Strings().Format(StringId::LabelChanged, {saved->label}));
        }
    }
}
void MainController::ChangePin() {
    if (store_.NeedsPin() && !AskForChangedPin()) {
        return;
    }
    const bool pinEnabled = store_.IsPinEnabled();
    PinServiceDialogModel dialog(localization_.Strings(), pinEnabled,
                                 pinEnabled ? store_.CurrentPin() : std::string());
    OfferProtection(dialog);
    dialog.wrongOldPin = [this] { return CountWrongPin(); };
    dialog.rightOldPin = [this] { RightPin(); };
    if (screen_.RunDialog(dialog) != DialogResult::Ok) {
        return;
    }
    if (dialog.noTriesLeft) {
        CloseAfterWrongPins();  // the last wrong old PIN was said; nothing is changed
        return;
    }
    if (dialog.NewPinGiven()) {
        // A PIN changed meanwhile by another program is asked for before anything is written.
        OperationResult result = operations_.ChangePin(dialog.newPin);
        bool retry = false;
        if (ReportFailure(result, &retry) && retry) {
            result = operations_.ChangePin(dialog.newPin);
            ReportFailure(result);
        }
        if (!result.Done()) {
            return;
        }
        // An empty PIN is refused by the dialog, so the PIN is never "removed" while the file
        // keeps asking for one.
        FollowPinChange(localization_.GetSettings(), store_);
        Context().Message(StringId::PinChanged, MessageIcon::Information);
    }
    if (dialog.ProtectionChanged()) {
        if (dialog.protect) {
            Protect(dialog.offer);
        } else {
            Unprotect();
        }
    }
    // In the original form a short PIN is all that protects a copy of the file.
    if (dialog.NewPinGiven() && !store_.GetKeyBlock().Protected() &&
        PinCharacters(dialog.newPin) < kWarnPinCharacters) {
        Context().Message(StringId::PinShortWarningWindow, MessageIcon::Information);
    }
    if (!pinEnabled && dialog.offer != PinServiceDialogModel::Protection::NotOffered &&
        !store_.GetKeyBlock().Protected()) {
        OfferProtectionOnce(dialog.offer);
    }
}

void MainController::RevealToken(const TokenAddress& token) {
    for (std::size_t row = 0; row < rowAddresses_.size(); ++row) {
        if (rowAddresses_[row] == token) {
            screen_.RevealRow(static_cast<int>(row));
            return;
        }
    }
    // Rows whose address was not taken yet: where the store has the token, while it holds the
    // listed tokens.
    if (store_.ListVersion() == rowsVersion_) {
        if (const auto found = store_.FindToken(token)) {
            screen_.RevealRow(*found);
        }
    }
}
void MainController::SetView(ViewMode mode) {
    if (mode == view_) {
        return;
    }
    view_ = mode;
    screen_.SetViewMode(mode);
    localization_.GetSettings().SetListView(static_cast<int>(mode));
}

void MainController::ChooseLanguage(uint32_t code) {
    localization_.WriteLanguage(code);
    const bool loaded = localization_.ChosenLanguageLoads();
    checkedLanguage_ = LanguageCommandFor(code);
    Context().Message(loaded ? StringId::RestartToTakeEffect : StringId::LoadLocalizationFailed,
                      MessageIcon::Information);
}

bool MainController::Tick() {
    if (lock_.Locked()) {
        return false;
    }
    RenewEndedTimeValue();
    if (result_.Tick()) {
        resultShown_ = false;
        screen_.ShowList();
        return false;
    }
    return result_.CountdownRunning();
}

void MainController::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Every command saved its change; only one whose save failed can still be pending, and the
    // transaction drops it when another program has saved since.
    if (store_.WriteBackAllowed() && !store_.NeedsPin()) {
        ReportFailure(operations_.SaveAtClose());
    }
}
}  // namespace zentrova
