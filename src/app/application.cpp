/*
 * Drives the main window. Start opens the store in order: the header first, then the PIN prompt,
 * the records, the damage report, the descriptor import and the first fill of the list. After a
 * successful Start, each menu command becomes calls on the TokenStore, the Screen and the
 * localization's settings. Commands are ignored before Start succeeds and after Close, through
 * started_ and closed_. Generated values go into result_, which ShowResult displays and Tick
 * counts down. Close saves once and locks the store only when that save succeeded.
 */
#include "app/application.h"

#include <optional>

#include "app/blob_refusal.h"
#include "otp/clock.h"
#include "store/data_directory.h"

namespace zentrova {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// ForeignDevice and None share the fall-through to the foreign-device text. ReportDamage returns
// before calling this on None, so there only ForeignDevice reaches it.
StringId DamageReason(StoreDamage damage) {
    switch (damage) {
        case StoreDamage::TruncatedHeader:
            return StringId::DamageTruncatedHeader;
        case StoreDamage::TruncatedFrame:
            return StringId::DamageTruncatedFrame;
        case StoreDamage::BadFrameLength:
            return StringId::DamageBadFrameLength;
        case StoreDamage::BadFrameContent:
            return StringId::DamageBadFrameContent;
        case StoreDamage::ForeignDevice:
        case StoreDamage::None:
            break;
    }
    return StringId::DamageForeignDevice;
}

// Whether anything (a file, a directory, a link even when it leads nowhere) is at the path, or
// whether that cannot even be found out.
bool StoreFilePresent(const std::filesystem::path& path) {
    // The error is not looked at. A path that cannot be examined yields file_type::none, which
    // differs from not_found, so it counts as present.
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

bool IsWebUrl(std::string_view url) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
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

// checkedLanguage_ is read from the stored language here, so Menu has a check mark even before
// Start. Start reads the language again.
MainController::MainController(TokenStore& store, Screen& screen, Localization& localization,
                               ProvisioningFlows* provisioning)
    : store_(store),
      screen_(screen),
      localization_(localization),
      provisioning_(provisioning),
      result_(localization.Strings()),
      checkedLanguage_(LanguageCommandFor(localization.ReadLanguage())) {}

// Built anew on each call, so the string table is whatever localization_ holds at that moment.
CommandContext MainController::Context() {
    return CommandContext{store_, screen_, localization_.Strings(), localization_.GetSettings()};
}

StartResult MainController::Start() {
    const CommandContext context = Context();
    // A failed header load is fatal only when opening failed and something is at the path. A
    // missing file goes on as a fresh start.
    if (!store_.LoadHeader() && store_.Status() == StoreStatus::OpenForReadingFailed &&
        StoreFilePresent(store_.StorePath())) {
        // A file that is there but cannot be opened is not a fresh start: running on would
        // replace it with an empty store at the first save.
        context.MessageText(localization_.Strings().Format(StringId::StoreUnreadable,
                                                           {store_.StorePath().string()}),
                            MessageIcon::Error);
        closed_ = true;
        screen_.CloseProgram();
        return StartResult::Closed;
    }
    // Without a PIN the store is unlocked without asking.
    if (!store_.IsPinEnabled()) {
        store_.Unlock();
    } else {
        bool unlocked = false;
        // At most four tries. Wrong PINs on tries one to three show IncorrectPassword, and a wrong
        // fourth shows TooManyWrongPins and ends the loop. Cancelling the dialog ends it at once.
        for (int attempt = 0; attempt < 4 && !unlocked; ++attempt) {
            LoginDialogModel login;
            if (screen_.RunDialog(login) != DialogResult::Ok) {
                break;
            }
            unlocked = store_.CheckPin(login.pin);
            if (!unlocked) {
                context.Message(
                    attempt < 3 ? StringId::IncorrectPassword : StringId::TooManyWrongPins,
                    MessageIcon::Error);
            }
        }
        if (!unlocked) {
            closed_ = true;  // the locked store is neither loaded nor written
            screen_.CloseProgram();
            return StartResult::Closed;
        }
    }
    // The result is not checked here: problems come out through Damage() in ReportDamage.
    store_.LoadRecords();
    ReportDamage();
    // Only with refuseForeignStore_ set does a foreign-device store stop the program, after its
    // damage message. Otherwise the program runs on with what loaded.
    if (refuseForeignStore_ && store_.Damage() == StoreDamage::ForeignDevice) {
        store_.Lock();
        closed_ = true;
        screen_.CloseProgram();
        return StartResult::Closed;
    }
    // The callback asks for an authorization code and returns nullopt when the dialog is
    // cancelled.
    store_.ImportDescriptorFile([this]() -> std::optional<std::string> {
        AuthorizationCodeDialogModel prompt;
        if (screen_.RunDialog(prompt) != DialogResult::Ok) {
            return std::nullopt;
        }
        return prompt.code;
    });
    // A token refused for an overlong field is reported once, after the import.
    if (store_.RefusedBlobField() != BlobField::None) {
        context.MessageText(BlobRefusalText(localization_.Strings(), store_.RefusedBlobField()),
                            MessageIcon::Error);
    }
    checkedLanguage_ = LanguageCommandFor(localization_.ReadLanguage());
    // Set only after every start dialog, so ExecuteCommand ignores commands that arrive during
    // them.
    started_ = true;
    FillList();
    RestoreListView();
    return StartResult::Running;
}

void MainController::ReportDamage() {
    const StoreDamage damage = store_.Damage();
    if (damage == StoreDamage::None) {
        return;
    }
    const auto& strings = localization_.Strings();
    const std::string reason = strings.Text(DamageReason(damage));
    const std::string path = store_.StorePath().string();
    // A refused store is left as it is, so there is nothing to keep aside.
    const bool refused = refuseForeignStore_ && damage == StoreDamage::ForeignDevice;
    // The kept-aside variant is used only when the store reports such a path and the store was not
    // refused. For example, a refused foreign store always gets the plain StoreDamaged text.
    std::string text = store_.KeptAsidePath().empty() || refused
                           ? strings.Format(StringId::StoreDamaged, {path, reason})
                           : strings.Format(StringId::StoreDamagedKeptAside,
                                            {path, reason, store_.KeptAsidePath().string()});
    Context().MessageText(text, MessageIcon::Error);
}

TokenRow MainController::RowOf(const TokenRecord& token) const {
    TokenRow row{std::string(TextField(token.label)),
                 std::string(TextField(token.serialNumber)),
                 std::string(TextField(token.userName)),
                 {}};
    auto iconPath = TextField(token.iconPath);
    if (!iconPath.empty()) {
        // Only files of the icons/ folder are shown; anything else gets the default icon.
        const auto folder = (store_.DataDirectory() / kIconFolderName).lexically_normal();
        const auto file =
            (store_.DataDirectory() / std::filesystem::path(iconPath)).lexically_normal();
        if (file.parent_path() == folder && file.has_filename()) {
            row.iconFile = file.string();
        }
    }
    return row;
}

void MainController::FillList() {
    std::vector<TokenRow> rows;
    const int32_t count = store_.GetTokenCount();
    for (int32_t index = 0; index < count; ++index) {
        // Indices the store gives no token for get no row.
        if (auto token = store_.GetToken(index)) {
            rows.push_back(RowOf(*token));
        }
    }
    const bool any = !rows.empty();
    screen_.SetRows(std::move(rows));
    // The first row is selected only when there is one, so an empty list has no selection.
    if (any) {
        screen_.Select(0);
    }
}

std::vector<MenuEntry> MainController::Menu(MenuId menu) const {
    std::vector<MenuEntry> entries = BuildMenu(menu, checkedLanguage_);
    // In the result view, entries[1] is the Options popup built by BuildMenu. Without a real user
    // value its Copy and Login entries are shown as unavailable.
    if (menu == MenuId::ResultView && !result_.HasUserValue() && entries.size() > 1) {
        for (MenuEntry& entry : entries[1].children) {
            if (entry.command == CommandId::Copy || entry.command == CommandId::Login) {
                entry.unavailable = true;
            }
        }
    }
    return entries;
}

bool MainController::ExecuteCommand(uint32_t id) {
    auto command = CommandFromNumber(id);
    // Unknown numbers return false. Known ones return true even when the command is then ignored
    // before Start or after Close.
    if (!command) {
        return false;
    }
    ExecuteCommand(*command);
    return true;
}

void MainController::ExecuteCommand(CommandId command) {
    if (!started_ || closed_) {
        return;
    }
    // Commands with no case here, such as Rename or Backup, do nothing in this controller.
    switch (command) {
        case CommandId::Otp:
            Otp();
            break;
        case CommandId::Sign:
            SignOrChallenge(true);
            break;
        case CommandId::Challenge:
            SignOrChallenge(false);
            break;
        case CommandId::Back:
            resultShown_ = false;
            screen_.ShowList();
            break;
        case CommandId::Copy:
            CopyValue();
            break;
        case CommandId::AddFromLink:
        case CommandId::ExportLink:
            break;  // the desktop program runs these itself: they show images
        case CommandId::Login:
            OpenLogin();
            break;
        case CommandId::Install:
            Install();
            break;
        case CommandId::Delete:
            Delete();
            break;
        case CommandId::Properties:
            Properties();
            break;
        case CommandId::Download:
            // provisioning_ may be null, and then Download and Synchronise do nothing. The list is
            // refilled only when Download reports true.
            if (provisioning_ != nullptr) {
                CommandContext context = Context();
                if (provisioning_->Download(context, downloadDialog_)) {
                    FillList();
                }
            }
            break;
        case CommandId::Synchronise:
            if (provisioning_ != nullptr) {
                CommandContext context = Context();
                provisioning_->Synchronise(context);
            }
            break;
        case CommandId::ChangePin:
            ChangePin();
            break;
        case CommandId::ViewIcon:
            SetView(ViewMode::Icon);
            break;
        case CommandId::ViewSmallIcon:
            SetView(ViewMode::SmallIcon);
            break;
        case CommandId::ViewList:
            SetView(ViewMode::List);
            break;
        case CommandId::ViewDetail:
            SetView(ViewMode::Detail);
            break;
        case CommandId::LanguageEnglish:
            ChooseLanguage(kLanguageEnglish);
            break;
        case CommandId::LanguageSpanish:
            ChooseLanguage(kLanguageSpanish);
            break;
        case CommandId::LanguageChinese:
            ChooseLanguage(kLanguageChinese);
            break;
        case CommandId::About: {
            AboutDialogModel about(localization_.Strings());
            screen_.RunDialog(about);
            break;
        }
        case CommandId::Exit:
        case CommandId::TitleBarOk:
            screen_.CloseProgram();
            break;
    }
}

void MainController::ShowResult() {
    resultShown_ = true;
    screen_.ShowResult(result_);
}

// Returns Save's result. A failure is reported with the store's path, so callers only need to
// decide what to skip.
bool MainController::SaveOrReport() {
    if (store_.Save()) {
        return true;
    }
    Context().MessageText(
        localization_.Strings().Format(StringId::SaveFailed, {store_.StorePath().string()}),
        MessageIcon::Error);
    return false;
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
    const auto selected = Context().SelectedTokenOrAsk();
    if (!selected) {
        return;
    }
    const int index = *selected;
    result_.SetMode(ResultMode::Otp);
    std::string userValue;
    std::string hostValue;
    // Read before the value is computed: a step that ends in between only renews it sooner.
    const int64_t now = CurrentTime();
    const bool generated = store_.GenerateValue(index, std::nullopt, userValue, hostValue);
    SetResult(generated, std::move(userValue), std::move(hostValue));
    SetResultToken(index, generated, now);
    // The countdown length comes from the token's timer, read after generation.
    result_.StartCountdown(store_.GetTimer(index));
    ShowResult();
    // Saved after the result is shown, so a failed save reports over the visible value.
    SaveOrReport();  // the counter moved
}

void MainController::SignOrChallenge(bool sign) {
    const auto selected = Context().SelectedTokenOrAsk();
    if (!selected) {
        return;
    }
    const int index = *selected;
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
    result_.SetMode(sign ? ResultMode::Sign : ResultMode::Challenge);
    std::string userValue;
    std::string hostValue;
    // The store saves by itself where the token's state changes.
    const bool generated =
        store_.GenerateChallengeValue(index, text, tokenPin, userValue, hostValue);
    SetResult(generated, std::move(userValue), std::move(hostValue));
    // No generation time is passed for challenge and sign values.
    SetResultToken(index, false, 0);
    result_.StartCountdown(store_.GetTimer(index));
    ShowResult();
}

void MainController::OpenLogin() {
    // Uses the list's current selection without asking, and needs a real user value in result_.
    const int index = screen_.SelectedIndex();
    if (index < 0 || !result_.HasUserValue()) {
        return;
    }
    const std::string appUrl = store_.GetAppUrl(index);
    if (appUrl.empty()) {
        Context().Message(StringId::NoAppUrl, MessageIcon::Information);
        return;
    }
    const std::string url = LoginUrl(appUrl, result_.UserValue());
    // The check runs on the finished URL, so the value counts too: a space in it rejects the whole
    // address. The message names only the app URL.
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
    InstallTokenDialogModel dialog;
    if (screen_.RunDialog(dialog) != DialogResult::Ok) {
        return;
    }
    if (!store_.InstallFromSeed(dialog.name, dialog.serial, dialog.seed)) {
        Context().Message(StringId::FailedToDecode, MessageIcon::None, MessageButtons::Ok,
                          StringId::Error);
        return;
    }
    SaveOrReport();
    // The list is refilled even when the save failed, since the token is already in the store.
    FillList();
}

void MainController::Delete() {
    const auto selected = Context().SelectedTokenOrAsk();
    if (!selected) {
        return;
    }
    const int index = *selected;
    auto token = store_.GetToken(index);
    if (!token) {
        return;
    }
    const std::string question = localization_.Strings().Format(
        StringId::DeleteQuestion, {TextField(token->label), TextField(token->appName),
                                   TextField(token->userName), TextField(token->tokenName)});
    if (screen_.ShowMessage(question, localization_.Strings().Text(StringId::AppTitle),
                            MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
        return;
    }
    // The file is written at the next save, at the latest when the program closes.
    store_.DeleteToken(index);
    // The row is removed by the same index as the token, keeping list rows and store indices in
    // step.
    screen_.RemoveRow(index);
}

void MainController::Properties() {
    const auto selected = Context().SelectedTokenOrAsk();
    if (!selected) {
        return;
    }
    const int index = *selected;
    auto token = store_.GetToken(index);
    if (!token) {
        return;
    }
    PropertiesDialogModel dialog(*token, localization_.Strings());
    if (screen_.RunDialog(dialog) != DialogResult::Ok) {
        return;
    }
    store_.SetLabel(index, dialog.label);
    // The label is read back from the store, so the row shows what the store kept rather than the
    // dialog's text.
    if (auto changed = store_.GetToken(index)) {
        screen_.SetRowLabel(index, std::string(TextField(changed->label)));
    }
}

void MainController::ChangePin() {
    const bool pinEnabled = store_.IsPinEnabled();
    // The current PIN is handed to the dialog only when a PIN is enabled.
    PinServiceDialogModel dialog(localization_.Strings(), pinEnabled,
                                 pinEnabled ? store_.CurrentPin() : std::string());
    if (screen_.RunDialog(dialog) != DialogResult::Ok) {
        return;
    }
    store_.SetPin(dialog.newPin);
    SaveOrReport();
}

void MainController::SetView(ViewMode mode) {
    // Choosing the current mode again returns early, so the settings are not written.
    if (mode == view_) {
        return;
    }
    view_ = mode;
    screen_.SetViewMode(mode);
    localization_.GetSettings().SetListView(static_cast<int>(mode));
}

void MainController::ChooseLanguage(uint32_t code) {
    localization_.WriteLanguage(code);
    const bool loaded = localization_.LoadLanguage(false);
    // The check mark moves to the new language even when loading failed. The message tells the
    // user which case it was.
    checkedLanguage_ = LanguageCommandFor(code);
    Context().Message(loaded ? StringId::RestartToTakeEffect : StringId::LoadLocalizationFailed,
                      MessageIcon::Information);
}

// Returns whether ticking should go on. After the countdown ends the list is shown and false is
// returned.
bool MainController::Tick() {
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
    // closed_ is set before saving, so a second Close returns at once and every later command is
    // ignored.
    closed_ = true;
    // Once saved here, the store's own exit save would only write the same tokens again; after a
    // failed save it stays unlocked so that the exit save tries once more.
    if (store_.IsUnlocked() && SaveOrReport()) {
        store_.Lock();
    }
}

}  // namespace zentrova
