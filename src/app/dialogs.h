#pragma once
// The models of the program's modal dialogs. The logic fills a model and hands it to
// Screen::RunDialog; the screen shows the dialog with the model's fields, and on OK writes every
// field back (the whole text of each edit, unchecked) and calls Accept(screen). Accept runs the
// dialog's own check and shows its messages through the screen; while it returns false the dialog
// stays open. Cancel closes without writing the fields back.
//
// Texts are UTF-8. The screen takes the title and labels from the string table with the ids named
// at each model (kTitle and the label ids), so a dialog shows in the language in force.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/pin_tries.h"
#include "app/strings.h"
#include "otp/secure_memory.h"
#include "store/token_record.h"

namespace zentrova {

class Screen;
struct TokenRecord;

enum class DialogResult { Ok, Cancel };

// Fields with at most this many bytes fit the store's PIN buffer; the desktop program limits its
// PIN edits to it.
inline constexpr std::size_t kMaxPinBytes = 63;
// A new PIN has at least 4 characters (an empty one would leave the store keyed with the default
// PIN); below 6 the original store form warns, as the PIN is all that protects its file.
inline constexpr std::size_t kMinPinCharacters = 4;
inline constexpr std::size_t kWarnPinCharacters = 6;
std::size_t PinCharacters(std::string_view pin);

class DialogModel {
public:
    virtual ~DialogModel() = default;
    // The dialog's check after OK wrote the fields back: true lets it close with OK. Only the PIN
    // service dialog has a check; the others always accept.
    virtual bool Accept(Screen& screen);
};

// About: icon 128 and four lines.
class AboutDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::AboutTitle;
    explicit AboutDialogModel(const StringTable& strings);
    // "ZentrovaCE v5.2", "(OATH OCRA v11)", then two lines of our own.
    std::vector<std::string> lines;
};

// Install Token: labels InstallName, InstallSerial, InstallSeed.
class InstallTokenDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::InstallTitle;
    ~InstallTokenDialogModel() override { Wipe(seed); }
    std::string name;
    std::string serial;
    std::string seed;
    // The seed was refused: the dialog opens with the focus on it.
    bool seedRefused = false;
};

// Sign: labels SignData and TokenPin (masked).
class SignDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::SignTitle;
    ~SignDialogModel() override { Wipe(tokenPin); }
    std::string signingData;
    std::string tokenPin;
};

// Challenge: labels ChallengeCode and TokenPin (masked).
class ChallengeDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::ChallengeTitle;
    ~ChallengeDialogModel() override { Wipe(tokenPin); }
    std::string challengeCode;
    std::string tokenPin;
};

// PIN service: labels OldPin, NewPin, ConfirmPin, all masked. The Old PIN field can be typed into
// only when OldPinEnabled().
class PinServiceDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::ChangePinTitle;
    // pinEnabled: whether the store has a PIN; currentPin: the PIN the old one must equal (ignored
    // without a PIN).
    PinServiceDialogModel(const StringTable& strings, bool pinEnabled, std::string currentPin);
    ~PinServiceDialogModel() override;

    bool OldPinEnabled() const { return pinEnabled_; }

    std::string oldPin;
    std::string newPin;
    std::string confirmPin;

    // The field a refusal of Accept is about, where the typing goes on.
    enum class Field { None, OldPin, ConfirmPin, NewPin };
    Field refused = Field::None;

    // The window's offer under the PIN fields (app/protection_commands.cpp fills it; zentrova-cli
    // has its own command, protect): a box that protects the store with the security chip or
    // with the device key file, checked while the store is protected, and lines that say what
    // it does.
    enum class Protection { NotOffered, Chip, KeyFile };
    Protection offer = Protection::NotOffered;
    std::string offerText;  // the box, with its mnemonic
    std::vector<std::string> offerNotes;
    bool protectedNow = false;  // the store's form as the dialog opened
    bool protect = false;       // the box as OK left it
    bool ProtectionChanged() const {
        return offer != Protection::NotOffered && protect != protectedNow;
    }
    // Whether a new PIN was typed at all (with a PIN set, the protection alone may change).
    bool NewPinGiven() const { return !newPin.empty() || !confirmPin.empty(); }

    // A wrong old PIN is counted and worded where the program counts wrong PINs
    // (app/pin_tries.h); without it the message is "Incorrect Password.". A right one starts the
    // count again.
    std::function<WrongPinVerdict()> wrongOldPin;
    std::function<void()> rightOldPin;
    // The last try was wrong: Accept let the dialog close after its message, nothing is changed
    // and the program closes.
    bool noTriesLeft = false;

    // In this order: New PIN differs from Confirm PIN: PinsDiffer;
    // a PIN is set and Old PIN differs from it: "Incorrect Password." (or wrongOldPin's words);
    // both new PIN fields empty while a PIN is set and the protection changes: accepted; New PIN
    // longer than 63 bytes: PinTooLong; fewer than 4 characters (an empty PIN too): PinTooShort.
    // Each shown with the caption "Vostrel Zentrova" and the error icon, the dialog staying open.
    // Otherwise true. Comparisons are exact.
    bool Accept(Screen& screen) override;

private:
    const StringTable& strings_;
    bool pinEnabled_;
    std::string currentPin_;
};

// One row of the Properties list.
struct PropertyRow {
    StringId property;  // SerialNumber, AppName, UserName, AppUrl, ServiceUrl, OcraSuite
    std::string name;   // that id's text in the language in force
    std::string value;
};

// The six rows of a token, in the order the Properties dialog lists them.
std::vector<PropertyRow> PropertiesRows(const TokenRecord& token, const StringTable& strings);
// What the Properties dialog adds under them: the type, the digits, the HMAC of a counter or
// time token (hash: TokenStore::HashOfToken, since reserved1 names it only in a store whose
// content flags say so), and the period of a time token or the counter of a counter token.
std::vector<PropertyRow> PropertiesKindRows(const TokenRecord& token, const StringTable& strings,
                                            TokenHash hash = TokenHash::Sha1);
// "HMAC-SHA-1", "HMAC-SHA-256", "HMAC-SHA-512".
std::string_view HmacDisplayName(TokenHash hash);

// The question before a token is deleted: its label, app name, user name and token name by their
// readable names, each only when it is set.
std::string DeleteQuestionText(const TokenRecord& token, const StringTable& strings);

// Properties (full screen, resizable; no OK/Cancel buttons of its own: a Done button or the
// window's close is OK, Escape is Cancel, from the Label edit too): the editable label (label id
// PropertiesLabel; the store keeps at most 63 bytes of it) and the read-only rows under the
// column headers Property and Value.
class PropertiesDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::PropertiesTitle;
    PropertiesDialogModel(const TokenRecord& token, const StringTable& strings,
                          TokenHash hash = TokenHash::Sha1);
    std::string label;
    std::vector<PropertyRow> rows;
};

// Download Token: labels DownloadServiceUrl, DownloadUserName, DownloadPassword (masked). One
// model lives for the whole run, so a second opening shows the last values.
class DownloadTokenDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::DownloadTitle;
    ~DownloadTokenDialogModel() override { Wipe(password); }
    std::string serviceUrl;
    std::string userName;
    std::string password;
};

// Login: the prompt LoginPrompt, one masked field, the OK button reading LoginButton.
class LoginDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::LoginTitle;
    ~LoginDialogModel() override { Wipe(pin); }
    std::string pin;
    // The tries that remain, this one included (AttemptsLeft under the prompt); 0: not told.
    int attemptsLeft = 0;
};

// Authorization Code: the prompt AuthorizationPrompt, one masked field, OK reading AuthorizationOk.
class AuthorizationCodeDialogModel : public DialogModel {
public:
    static constexpr StringId kTitle = StringId::AuthorizationTitle;
    ~AuthorizationCodeDialogModel() override { Wipe(code); }
    std::string code;
};

// Every dialog the logic opens, by its model. Screen::RunDialog takes any of them and a screen
// answers them all in one function: a new dialog adds its model here.
using AnyDialogModel =
    std::variant<AboutDialogModel*, InstallTokenDialogModel*, SignDialogModel*,
                 ChallengeDialogModel*, PinServiceDialogModel*, PropertiesDialogModel*,
                 DownloadTokenDialogModel*, LoginDialogModel*, AuthorizationCodeDialogModel*>;

}  // namespace zentrova
