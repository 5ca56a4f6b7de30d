/*
 * Builds the texts and rows the dialogs show, and runs the PIN service model's Accept, the only
 * check here that can refuse an OK. PropertiesDialogModel combines the six field rows of
 * PropertiesRows with the type rows of PropertiesKindRows, both read from a TokenRecord and named
 * through the StringTable. The PIN model keeps its PIN strings until it is destroyed, and then
 * wipes them.
 */
#include "app/dialogs.h"

#include "app/screen.h"
#include "store/token_record.h"

namespace zentrova {

// The screen is not used: OK always closes these dialogs.
bool DialogModel::Accept(Screen& /*screen*/) {
    return true;
}

// The four texts are read once, here, so the lines stay in the language in force when the model
// was built.
AboutDialogModel::AboutDialogModel(const StringTable& strings)
    : lines{strings.Text(StringId::AboutVersion), strings.Text(StringId::AboutAlgorithms),
            strings.Text(StringId::AboutDescription), strings.Text(StringId::AboutCopyright)} {}

PinServiceDialogModel::PinServiceDialogModel(const StringTable& strings, bool pinEnabled,
                                             std::string currentPin)
    : strings_(strings), pinEnabled_(pinEnabled), currentPin_(std::move(currentPin)) {
    Wipe(currentPin);  // a short PIN is copied out of the parameter, not moved
}

// For example, "añb" is 4 bytes but counts 3 characters, since the second byte of "ñ" is a
// continuation byte.
std::size_t PinCharacters(std::string_view pin) {
    // UTF-8: every byte but a continuation byte starts a character.
    return static_cast<std::size_t>(
        std::count_if(pin.begin(), pin.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

PinServiceDialogModel::~PinServiceDialogModel() {
    Wipe(oldPin);
    Wipe(newPin);
    Wipe(confirmPin);
    Wipe(currentPin_);
}

bool PinServiceDialogModel::Accept(Screen& screen) {
    // Each refusal records the field to return to, shows the message under the program's title,
    // and returns false so the dialog stays open.
    auto refuse = [&](StringId message, Field field) {
        refused = field;
        screen.ShowMessage(strings_.Text(message), strings_.Text(StringId::AppTitle),
                           MessageIcon::Error, MessageButtons::Ok);
        return false;
    };
    if (newPin != confirmPin) {
        return refuse(StringId::PinsDiffer, Field::ConfirmPin);
    }
    // Without a PIN the old field is never compared.
    if (pinEnabled_ && oldPin != currentPin_) {
        if (!wrongOldPin) {
            return refuse(StringId::IncorrectPassword, Field::OldPin);
        }
        // The verdict supplies both the message and whether another try remains.
        const WrongPinVerdict verdict = wrongOldPin();
        refused = Field::OldPin;
        screen.ShowMessage(verdict.message, strings_.Text(StringId::AppTitle), MessageIcon::Error,
                           MessageButtons::Ok);
        // The last try: the dialog closes and the caller ends the program.
        noTriesLeft = !verdict.anotherTry;
        // Returning true on the last wrong try lets the dialog close; the caller reads noTriesLeft
        // to tell this apart from a real OK.
        return noTriesLeft;
    }
    // The count restarts as soon as the old PIN matches, even if a later check refuses the new
    // PIN.
    if (pinEnabled_ && rightOldPin) {
        rightOldPin();
    }
    // Only the protection changes here, so the length checks are skipped; an empty new PIN would
    // otherwise fail PinTooShort.
    if (pinEnabled_ && !NewPinGiven() && ProtectionChanged()) {
        refused = Field::None;
        return true;
    }
    // A longer PIN would not fit the store's PIN buffer and could never be typed back.
    if (newPin.size() > kMaxPinBytes) {
        return refuse(StringId::PinTooLong, Field::NewPin);
    }
    // Counted in characters: "ééé" is 6 bytes, passes the byte limit, but has only 3 characters
    // and is refused.
    if (PinCharacters(newPin) < kMinPinCharacters) {
        return refuse(StringId::PinTooShort, Field::NewPin);
    }
    refused = Field::None;
    return true;
}

// Each value is copied into the row, so the rows outlive the record.
std::vector<PropertyRow> PropertiesRows(const TokenRecord& token, const StringTable& strings) {
    auto row = [&](StringId id, std::string_view value) {
        return PropertyRow{id, strings.Text(id), std::string(value)};
    };
    return {
        row(StringId::SerialNumber, TextField(token.serialNumber)),
        row(StringId::AppName, TextField(token.appName)),
        row(StringId::UserName, TextField(token.userName)),
        row(StringId::AppUrl, TextField(token.appUrl)),
        row(StringId::ServiceUrl, TextField(token.serviceUrl)),
        row(StringId::OcraSuite, TextField(token.ocraSuite)),
    };
}

// SHA-1, and any value the switch does not list, fall through to "HMAC-SHA-1".
std::string_view HmacDisplayName(TokenHash hash) {
    switch (hash) {
        case TokenHash::Sha256:
            return "HMAC-SHA-256";
        case TokenHash::Sha512:
            return "HMAC-SHA-512";
        case TokenHash::Sha1:
            break;
    }
    return "HMAC-SHA-1";
}

std::vector<PropertyRow> PropertiesKindRows(const TokenRecord& token, const StringTable& strings,
                                            TokenHash hash) {
    auto row = [&](StringId id, std::string value) {
        return PropertyRow{id, strings.Text(id), std::move(value)};
    };
    // A tokenType that matches no case keeps the TypeCounter name and is counted as neither timed
    // nor counted.
    const auto type = static_cast<TokenType>(token.tokenType);
    StringId typeName = StringId::TypeCounter;
    switch (type) {
        case TokenType::Counter:
            break;
        case TokenType::Time:
            typeName = StringId::TypeTime;
            break;
        case TokenType::ChallengeResponse:
            typeName = StringId::TypeChallengeResponse;
            break;
        case TokenType::CounterTime:
            typeName = StringId::TypeCounterTime;
            break;
        case TokenType::OcraCounter:
            typeName = StringId::TypeOcraCounter;
            break;
        case TokenType::OcraTime:
            typeName = StringId::TypeOcraTime;
            break;
    }
    // Compares the raw tokenType, and overrides the name picked by the switch.
    const bool steam = token.tokenType == kSteamTokenType;
    if (steam) {
        typeName = StringId::TypeSteam;
    }
    std::vector<PropertyRow> rows = {
        row(StringId::PropertyType, strings.Text(typeName)),
        row(StringId::PropertyDigits, std::to_string(token.digits)),
    };
    // SHA-1 gets no Algorithm row, so a plain token shows only type and digits here.
    if (hash != TokenHash::Sha1) {
        rows.push_back(row(StringId::PropertyAlgorithm, std::string(HmacDisplayName(hash))));
    }
    // A time step of timer / 2 seconds (an OCRA time token steps every timer seconds).
    const uint32_t period = type == TokenType::OcraTime ? token.timer : token.timer / 2;
    // Timer 60 on a Time token shows "30 s"; timer 30 on an OcraTime token also shows "30 s".
    const bool timed = steam || type == TokenType::Time || type == TokenType::CounterTime ||
                       type == TokenType::OcraTime;
    const bool counted = type == TokenType::Counter || type == TokenType::CounterTime ||
                         type == TokenType::OcraCounter;
    // Rows come in the order type, digits, algorithm, period, counter; a CounterTime token gets
    // both period and counter, a ChallengeResponse token neither.
    if (timed) {
        rows.push_back(row(StringId::PropertyPeriod,
                           strings.Format(StringId::PeriodSeconds, {std::to_string(period)})));
    }
    if (counted) {
        rows.push_back(row(StringId::PropertyCounter, std::to_string(token.counter)));
    }
    return rows;
}

// A label "Mail" with the other three fields empty gives the question, then a newline, then
// "Label: Mail".
std::string DeleteQuestionText(const TokenRecord& token, const StringTable& strings) {
    std::string text = strings.Text(StringId::DeleteTokenQuestion);
    const std::pair<StringId, std::string_view> fields[] = {
        {StringId::Label, TextField(token.label)},
        {StringId::AppName, TextField(token.appName)},
        {StringId::UserName, TextField(token.userName)},
        {StringId::TokenNameField, TextField(token.tokenName)},
    };
    // Empty fields add no line at all, so the question may stand alone.
    for (const auto& [name, value] : fields) {
        if (!value.empty()) {
            text += '\n';
            text += strings.Format(StringId::FieldLine, {strings.Text(name), value});
        }
    }
    return text;
}

// The six field rows come first; the type rows are appended after them.
PropertiesDialogModel::PropertiesDialogModel(const TokenRecord& token, const StringTable& strings,
                                             TokenHash hash)
    : label(TextField(token.label)), rows(PropertiesRows(token, strings)) {
    for (PropertyRow& row : PropertiesKindRows(token, strings, hash)) {
        rows.push_back(std::move(row));
    }
}

}  // namespace zentrova
