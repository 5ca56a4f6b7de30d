#include "store/key_uri.h"

#include <charconv>
#include <cstring>
#include <map>

#include "otp/ascii.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

constexpr std::string_view kScheme = "otpauth://";
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

// Decodes %XX escapes; with plusIsSpace (query values), '+' is a blank as forms write it.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

KeyUriError CheckText(std::string_view text) {
    return CheckKeyUriText(text);
}

// An unsigned decimal number made of digits only (no sign, no blanks).
template <typename T>
std::optional<T> ParseDecimal(std::string_view text) {
    T value{};
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

KeyUriParse Refuse(KeyUriError error, std::string detail = {}) {
    KeyUriParse result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

}  // namespace

KeyUriError CheckKeyUriText(std::string_view text) {
    if (!IsUtf8(text)) {
        return KeyUriError::NotUtf8;
    }
    if (HasControlCharacter(text)) {
        return KeyUriError::ControlCharacter;
    }
    return KeyUriError::None;
}

std::string EncodeBase32(const uint8_t* data, std::size_t length) {
    std::string out;
    out.reserve((length * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        buffer = (buffer << 8) | data[i];
        bits += 8;
        while (bits >= 5) {
            out.push_back(kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F]);
            bits -= 5;
        }
    }
    if (bits > 0) {
        out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 0x1F]);
    }
    Wipe(buffer);
    return out;
}

std::optional<std::vector<uint8_t>> DecodeBase32(std::string_view text, KeyUriError* error,
                                                 std::string* detail) {
    auto fail = [&](KeyUriError why, std::string what) -> std::optional<std::vector<uint8_t>> {
        if (error != nullptr) {
            *error = why;
        }
        if (detail != nullptr) {
            *detail = std::move(what);
        }
        return std::nullopt;
    };
    std::vector<uint8_t> out;
    out.reserve(text.size() * 5 / 8);
    uint32_t buffer = 0;
    int bits = 0;
    std::size_t symbols = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        if (c == '=') {
            padding = true;
            continue;
        }
        const std::size_t value = kBase32Alphabet.find(AsciiUpper(c));
        if (value == std::string_view::npos || padding) {
            // A symbol after padding is as wrong as one outside the alphabet.
            Wipe(out);
            const bool printable = c > 0x20 && c < 0x7F;
            return fail(KeyUriError::BadSecretCharacter,
                        std::string(1, padding ? '=' : (printable ? c : '?')));
        }
        ++symbols;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    Wipe(buffer);
    // 8 symbols carry 5 bytes; a last group of 1, 3 or 6 symbols is no whole number of bytes.
    const std::size_t rest = symbols % 8;
    if (rest == 1 || rest == 3 || rest == 6) {
        Wipe(out);
        return fail(KeyUriError::BadSecretLength, std::to_string(symbols));
    }
    return out;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0F]);
        }
    }
    return out;
}

KeyUriParse ParseKeyUri(std::string_view link) {
    link = TrimBlanks(link);
    if (link.size() < kScheme.size() ||
        !EqualsIgnoringAsciiCase(link.substr(0, kScheme.size()), kScheme)) {
        return Refuse(KeyUriError::NotOtpauth);
    }
    link.remove_prefix(kScheme.size());
    if (const std::size_t fragment = link.find('#'); fragment != std::string_view::npos) {
        link = link.substr(0, fragment);
    }

    const std::size_t slash = link.find('/');
    const std::size_t question = link.find('?');
    const std::string_view type = link.substr(0, std::min(slash, question));
    TokenType tokenType;
    if (EqualsIgnoringAsciiCase(type, "totp")) {
        tokenType = TokenType::Time;
    } else if (EqualsIgnoringAsciiCase(type, "hotp")) {
        tokenType = TokenType::Counter;
    } else {
        // Only printable ASCII of the type is echoed back.
        std::string shown(type.substr(0, 16));
        return Refuse(KeyUriError::UnknownType,
                      CheckText(shown) == KeyUriError::None ? shown : std::string("?"));
    }

    std::string_view rawLabel;
    if (slash != std::string_view::npos &&
        (question == std::string_view::npos || slash < question)) {
        rawLabel =
            link.substr(slash + 1, question == std::string_view::npos ? std::string_view::npos
                                                                      : question - slash - 1);
    }
    const std::string_view rawQuery =
        question == std::string_view::npos ? std::string_view() : link.substr(question + 1);

    // The label: "Issuer:Account" or "Account", the colon literal or encoded.
    const auto label = PercentDecode(rawLabel, false);
    if (!label) {
        return Refuse(KeyUriError::BadPercentEncoding, "label");
    }
    if (const KeyUriError textError = CheckText(*label); textError != KeyUriError::None) {
        return Refuse(textError, "label");
    }
    std::string issuer;
    std::string account;
    if (const std::size_t colon = label->find(':'); colon != std::string::npos) {
        issuer = TrimBlanks(std::string_view(*label).substr(0, colon));
        account = TrimBlanks(std::string_view(*label).substr(colon + 1));
    } else {
        account = TrimBlanks(*label);
    }

    // The parameters; names compared without regard to case, the last '=' split off the first.
    std::map<std::string, std::string> parameters;
    ScopedWipe parametersWipe(parameters);
    for (std::size_t start = 0; start < rawQuery.size();) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) {
            end = rawQuery.size();
        }
        const std::string_view pair = rawQuery.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        std::string name(pair.substr(0, equals));
        for (char& c : name) {
            c = AsciiLower(c);
        }
        auto value = PercentDecode(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        const bool known = name == "secret" || name == "issuer" || name == "algorithm" ||
                           name == "digits" || name == "period" || name == "counter" ||
                           name == "encoder";
        if (!known) {
            continue;  // other authenticators' extensions (image, color, ...) are ignored
        }
        if (!value) {
            return Refuse(KeyUriError::BadPercentEncoding, name);
        }
        ScopedWipe valueWipe(*value);
        // Some exports repeat a parameter with the same value; two different values leave no
        // way to tell which one the service meant.
        auto [entry, inserted] = parameters.try_emplace(name, *value);
        if (!inserted && !ConstantTimeEqual(entry->second, *value)) {
            return Refuse(KeyUriError::DuplicateParameter, name);
        }
    }
    auto parameter = [&](const char* name) -> const std::string* {
        const auto found = parameters.find(name);
        return found == parameters.end() ? nullptr : &found->second;
    };
    if (const std::string* value = parameter("issuer")) {
        if (const KeyUriError textError = CheckText(*value); textError != KeyUriError::None) {
            return Refuse(textError, "issuer");
        }
        // An empty parameter names no issuer: the label's stays.
        if (!TrimBlanks(*value).empty()) {
            issuer = TrimBlanks(*value);
        }
        // An issuer with a colon of its own: the label "Issuer:Account" splits after all of it.
        const std::string prefix = issuer + ":";
        if (!issuer.empty() && label->starts_with(prefix)) {
            account = TrimBlanks(std::string_view(*label).substr(prefix.size()));
        }
    }
    if (account.empty()) {
        return Refuse(KeyUriError::MissingAccount);
    }

    const std::string* secret = parameter("secret");
    if (secret == nullptr || TrimBlanks(*secret).empty()) {
        return Refuse(KeyUriError::MissingSecret);
    }
    KeyUriError secretError = KeyUriError::None;
    std::string secretDetail;
    auto key = DecodeBase32(*secret, &secretError, &secretDetail);
    if (!key) {
        return Refuse(secretError, std::move(secretDetail));
    }
    ScopedWipe keyWipe(*key);
    if (key->empty()) {
        return Refuse(KeyUriError::MissingSecret);
    }
    if (key->size() > kMaxKeyUriKeyBytes) {
        return Refuse(KeyUriError::KeyTooLong, std::to_string(key->size()));
    }

    // An encoder turns the HMAC into other symbols than decimal digits; values in digits would
    // be refused by the service.
    if (const std::string* value = parameter("encoder")) {
        const std::string_view encoder = TrimBlanks(*value);
        return Refuse(KeyUriError::UnsupportedEncoder, CheckText(encoder) == KeyUriError::None
                                                           ? std::string(encoder.substr(0, 32))
                                                           : "?");
    }

    if (const std::string* value = parameter("algorithm")) {
        const std::string_view algorithm = TrimBlanks(*value);
        const std::string shown =
            CheckText(algorithm) == KeyUriError::None ? std::string(algorithm.substr(0, 32)) : "?";
        if (EqualsIgnoringAsciiCase(algorithm, "SHA256") ||
            EqualsIgnoringAsciiCase(algorithm, "SHA512")) {
            return Refuse(KeyUriError::UnsupportedAlgorithm, shown);
        }
        if (!EqualsIgnoringAsciiCase(algorithm, "SHA1")) {
            return Refuse(KeyUriError::UnknownAlgorithm, shown);
        }
    }

    auto shownNumber = [](const std::string& value) {
        return CheckText(value) == KeyUriError::None ? value.substr(0, 24) : std::string("?");
    };
    int digits = 6;
    if (const std::string* value = parameter("digits")) {
        const auto parsed = ParseDecimal<uint32_t>(*value);
        if (!parsed || *parsed < kMinKeyUriDigits || *parsed > kMaxKeyUriDigits) {
            return Refuse(KeyUriError::BadDigits, shownNumber(*value));
        }
        digits = static_cast<int>(*parsed);
    }

    uint32_t period = 30;
    uint64_t counter = 0;
    if (tokenType == TokenType::Time) {
        if (const std::string* value = parameter("period")) {
            const auto parsed = ParseDecimal<uint32_t>(*value);
            if (!parsed || *parsed < 1 || *parsed > kMaxKeyUriPeriod) {
                return Refuse(KeyUriError::BadPeriod, shownNumber(*value));
            }
            period = *parsed;
        }
    } else {
        const std::string* value = parameter("counter");
        if (value == nullptr) {
            return Refuse(KeyUriError::MissingCounter);
        }
        const auto parsed = ParseDecimal<uint64_t>(*value);
        if (!parsed) {
            return Refuse(KeyUriError::BadCounter, shownNumber(*value));
        }
        if (*parsed == kLastCounter) {
            return Refuse(KeyUriError::CounterUsedUp);
        }
        counter = *parsed;
    }

    KeyUriParse result;
    TokenRecord& record = result.record;
    record = ZeroedTokenRecord();
    record.status = 1;
    record.tokenType = static_cast<uint8_t>(tokenType);
    record.digits = static_cast<uint8_t>(digits);
    record.counter = counter;
    record.timer = tokenType == TokenType::Time ? 2 * period : 0;
    record.userKeyLength = static_cast<uint16_t>(key->size());
    std::memcpy(record.userKey, key->data(), key->size());
    const bool labelWhole =
        SetTextField(record.label, issuer.empty() ? account : issuer + ": " + account);
    result.issuerShortened = !SetTextField(record.appName, issuer);
    result.accountShortened = !SetTextField(record.userName, account);
    result.labelShortened = !labelWhole;
    result.issuer = std::move(issuer);
    result.account = std::move(account);
    return result;
}

KeyUriBuild BuildKeyUri(const TokenRecord& token) {
    KeyUriBuild result;
    const auto type = static_cast<TokenType>(token.tokenType);
    if (type != TokenType::Counter && type != TokenType::Time) {
        result.error = KeyUriExportError::UnsupportedType;
        return result;
    }
    if (token.checksum != 0) {
        result.error = KeyUriExportError::CheckDigit;
        return result;
    }
    if (token.twoWay != 0 || token.hostKeyLength != 0) {
        result.error = KeyUriExportError::HostKey;
        return result;
    }
    if (token.lockToDevice != 0) {
        result.error = KeyUriExportError::LockedToDevice;
        return result;
    }
    if (token.userKeyLength == 0 || token.userKeyLength > sizeof token.userKey) {
        result.error = KeyUriExportError::NoKey;
        return result;
    }
    if (token.digits < kMinKeyUriDigits || token.digits > kMaxKeyUriDigits) {
        result.error = KeyUriExportError::BadDigits;
        return result;
    }
    if (type == TokenType::Time &&
        (token.timer % 2 != 0 || token.timer / 2 < 1 || token.timer / 2 > kMaxKeyUriPeriod)) {
        result.error = KeyUriExportError::BadTimer;
        return result;
    }

    const std::string_view issuer = TextField(token.appName);
    std::string_view account = TextField(token.userName);
    // The label has room for more: a name cut to fit the account field is often whole there.
    std::string_view labelAccount = TextField(token.label);
    if (!issuer.empty() && labelAccount.starts_with(issuer) &&
        labelAccount.substr(issuer.size()).starts_with(": ")) {
        labelAccount.remove_prefix(issuer.size() + 2);
    }
    if (account.empty()) {
        account = TextField(token.label);
    } else if (labelAccount.size() > account.size() &&
               CutAtCharacterBoundary(labelAccount, sizeof token.userName - 1) == account) {
        account = labelAccount;
    }
    std::string& link = result.link;
    link = type == TokenType::Time ? "otpauth://totp/" : "otpauth://hotp/";
    // Without an issuer, an account with a colon of its own gets an empty issuer before it, so
    // that it is not split there when read.
    if (!issuer.empty() || account.find(':') != std::string_view::npos) {
        link += PercentEncode(issuer);
        link += ':';
    }
    link += PercentEncode(account);
    std::string secret = EncodeBase32(token.userKey, token.userKeyLength);
    link += "?secret=";
    link += secret;
    Wipe(secret);
    if (!issuer.empty()) {
        link += "&issuer=";
        link += PercentEncode(issuer);
    }
    link += "&algorithm=SHA1&digits=";
    link += std::to_string(token.digits);
    if (type == TokenType::Time) {
        link += "&period=";
        link += std::to_string(token.timer / 2);
    } else {
        link += "&counter=";
        link += std::to_string(token.counter);
    }
    return result;
}

}  // namespace zentrova
