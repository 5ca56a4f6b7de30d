#include "store/key_uri.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <map>

#include "otp/ascii.h"
#include "otp/hex.h"
#include "otp/hotp.h"
#include "otp/secure_memory.h"
#include "store/key_block.h"

namespace zentrova {
namespace {

constexpr std::string_view kScheme = "otpauth://";
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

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
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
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

// What the check of one part of a link found: nothing wrong (None), or why the link is refused
// and the part or value concerned.
struct PartCheck {
    KeyUriError error = KeyUriError::None;
    std::string detail;
};

// A text echoed back in a refusal: its first `length` bytes, or "?" when it is no clean text.
std::string Shown(std::string_view text, std::size_t length) {
    return CheckText(text) == KeyUriError::None ? std::string(text.substr(0, length))
                                                : std::string("?");
}

// "type/label?query" of "otpauth://type/label?query#fragment"; a '/' after the '?' is the
// query's.
struct LinkParts {
    std::string_view type;
    std::string_view label;
    std::string_view query;
};

PartCheck SplitLink(std::string_view link, LinkParts& parts) {
    link = TrimBlanks(link);
    if (!StartsWithIgnoringAsciiCase(link, kScheme)) {
        return {KeyUriError::NotOtpauth, {}};
    }
    link.remove_prefix(kScheme.size());
    link = link.substr(0, link.find('#'));
    const std::size_t slash = link.find('/');
    const std::size_t question = link.find('?');
    parts.type = link.substr(0, std::min(slash, question));
    if (slash != std::string_view::npos &&
        (question == std::string_view::npos || slash < question)) {
        parts.label =
            link.substr(slash + 1, question == std::string_view::npos ? std::string_view::npos
                                                                      : question - slash - 1);
    }
    if (question != std::string_view::npos) {
        parts.query = link.substr(question + 1);
    }
    return {};
}

PartCheck ReadType(std::string_view text, TokenType& type, bool& steam) {
    if (EqualsIgnoringAsciiCase(text, "steam")) {
        type = TokenType::Time;  // Aegis's form of a Steam link
        steam = true;
    } else if (EqualsIgnoringAsciiCase(text, "totp")) {
        type = TokenType::Time;
    } else if (EqualsIgnoringAsciiCase(text, "hotp")) {
        type = TokenType::Counter;
    } else {
        // Only a clean text of the type is echoed back.
        return {KeyUriError::UnknownType, Shown(text.substr(0, 16), 16)};
    }
    return {};
}

// The names of the token: the label as decoded, and the issuer and account read from it.
struct LinkNames {
    std::string label;
    std::string issuer;
    std::string account;
};

// The label: "Issuer:Account" or "Account", the colon literal or encoded.
PartCheck ReadLabel(std::string_view text, LinkNames& names) {
    auto label = PercentDecode(text, false);
    if (!label) {
        return {KeyUriError::BadPercentEncoding, "label"};
    }
    if (const KeyUriError textError = CheckText(*label); textError != KeyUriError::None) {
        return {textError, "label"};
    }
    names.label = std::move(*label);
    const std::string_view decoded = names.label;
    if (const std::size_t colon = decoded.find(':'); colon != std::string_view::npos) {
        names.issuer = TrimBlanks(decoded.substr(0, colon));
        names.account = TrimBlanks(decoded.substr(colon + 1));
    } else {
        names.account = TrimBlanks(decoded);
    }
    return {};
}

// The parameters the token is made of, by name in lower case.
using Parameters = std::map<std::string, std::string>;

bool IsKnownParameter(std::string_view name) {
    return name == "secret" || name == "issuer" || name == "algorithm" || name == "digits" ||
           name == "period" || name == "counter" || name == "encoder";
}

// Names are compared without regard to case, and the first '=' splits a pair. Other
// authenticators' extensions (image, color, ...) are ignored, even when their values are
// badly encoded.
PartCheck ReadParameters(std::string_view query, Parameters& parameters) {
    for (const std::string_view pair : QueryPairs(query)) {
        const std::size_t equals = pair.find('=');
        const std::string name = AsciiLowerCased(pair.substr(0, equals));
        if (!IsKnownParameter(name)) {
            continue;
        }
        auto value = PercentDecode(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!value) {
            return {KeyUriError::BadPercentEncoding, name};
        }
        ScopedWipe valueWipe(*value);
        // Some exports repeat a parameter with the same value; two different values leave no
        // way to tell which one the service meant.
        auto [entry, inserted] = parameters.try_emplace(name, *value);
        if (!inserted && !ConstantTimeEqual(entry->second, *value)) {
            return {KeyUriError::DuplicateParameter, name};
        }
    }
    return {};
}

const std::string* Find(const Parameters& parameters, const char* name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? nullptr : &found->second;
}

// The issuer parameter names the issuer over the label's; an empty one names none.
PartCheck ReadIssuer(const Parameters& parameters, LinkNames& names) {
    const std::string* value = Find(parameters, "issuer");
    if (value == nullptr) {
        return {};
    }
    if (const KeyUriError textError = CheckText(*value); textError != KeyUriError::None) {
        return {textError, "issuer"};
    }
    if (!TrimBlanks(*value).empty()) {
        names.issuer = TrimBlanks(*value);
    }
    // An issuer with a colon of its own: the label "Issuer:Account" splits after all of it.
    const std::string prefix = names.issuer + ":";
    if (!names.issuer.empty() && names.label.starts_with(prefix)) {
        names.account = TrimBlanks(std::string_view(names.label).substr(prefix.size()));
    }
    return {};
}

PartCheck RequireAccount(const LinkNames& names) {
    if (names.account.empty()) {
        return {KeyUriError::MissingAccount, {}};
    }
    return {};
}

PartCheck ReadSecret(const Parameters& parameters, std::vector<uint8_t>& key) {
    const std::string* secret = Find(parameters, "secret");
    if (secret == nullptr || TrimBlanks(*secret).empty()) {
        return {KeyUriError::MissingSecret, {}};
    }
    PartCheck check;
    auto decoded = DecodeBase32(*secret, &check.error, &check.detail);
    if (!decoded) {
        return check;
    }
    key = std::move(*decoded);
    if (key.empty()) {
        return {KeyUriError::MissingSecret, {}};
    }
    if (key.size() > kMaxKeyUriKeyBytes) {
        return {KeyUriError::KeyTooLong, std::to_string(key.size())};
    }
    return {};
}

// An encoder turns the HMAC into other symbols than decimal digits. Steam's (encoder=steam, as
// KeePassXC and others write it, or 5 digits under the issuer Steam, as Aegis and andOTP export
// it) makes a Steam token of a totp link; values in digits of any other would be refused by the
// service.
PartCheck ReadEncoder(const Parameters& parameters, const LinkNames& names, TokenType type,
                      bool& steam) {
    if (const std::string* value = Find(parameters, "encoder")) {
        if (!EqualsIgnoringAsciiCase(TrimBlanks(*value), "steam")) {
            return {KeyUriError::UnsupportedEncoder, Shown(TrimBlanks(*value), 32)};
        }
        steam = true;
    }
    const std::string* digits = Find(parameters, "digits");
    if (digits != nullptr && TrimBlanks(*digits) == "5" &&
        EqualsIgnoringAsciiCase(names.issuer, "Steam")) {
        steam = true;
    }
    if (steam && type != TokenType::Time) {
        return {KeyUriError::UnsupportedEncoder, "steam"};
    }
    return {};
}

// SHA1 (or none), SHA256 or SHA512; a Steam token is always HMAC-SHA1.
PartCheck ReadAlgorithm(const Parameters& parameters, bool steam, TokenHash& hash) {
    const std::string* value = Find(parameters, "algorithm");
    if (value == nullptr) {
        return {};
    }
    const std::string_view algorithm = TrimBlanks(*value);
    if (EqualsIgnoringAsciiCase(algorithm, "SHA256")) {
        hash = TokenHash::Sha256;
    } else if (EqualsIgnoringAsciiCase(algorithm, "SHA512")) {
        hash = TokenHash::Sha512;
    } else if (!EqualsIgnoringAsciiCase(algorithm, "SHA1")) {
        return {KeyUriError::UnknownAlgorithm, Shown(algorithm, 32)};
    }
    if (steam && hash != TokenHash::Sha1) {
        return {KeyUriError::UnsupportedAlgorithm, Shown(algorithm, 32)};
    }
    return {};
}

// The numbers of the token, with the values a link without them means.
struct LinkNumbers {
    int digits = 6;
    uint32_t period = 30;
    uint64_t counter = 0;
    TokenHash hash = TokenHash::Sha1;
    bool steam = false;
};

// A Steam token has five characters every 30 seconds: a link saying otherwise is not one.
PartCheck ReadSteamNumbers(const Parameters& parameters, LinkNumbers& numbers) {
    if (const std::string* value = Find(parameters, "digits"); value && TrimBlanks(*value) != "5") {
        return {KeyUriError::BadDigits, Shown(*value, 24)};
    }
    if (const std::string* value = Find(parameters, "period");
        value && TrimBlanks(*value) != "30") {
        return {KeyUriError::BadPeriod, Shown(*value, 24)};
    }
    numbers.digits = kSteamCharacters;
    numbers.period = 30;
    return {};
}

PartCheck ReadDigits(const Parameters& parameters, int& digits) {
    if (const std::string* value = Find(parameters, "digits")) {
        const auto parsed = ParseDecimal<uint32_t>(*value);
        if (!parsed || *parsed < kMinKeyUriDigits || *parsed > kMaxKeyUriDigits) {
            return {KeyUriError::BadDigits, Shown(*value, 24)};
        }
        digits = static_cast<int>(*parsed);
    }
    return {};
}

PartCheck ReadPeriod(const Parameters& parameters, uint32_t& period) {
    if (const std::string* value = Find(parameters, "period")) {
        const auto parsed = ParseDecimal<uint32_t>(*value);
        if (!parsed || *parsed < 1 || *parsed > kMaxKeyUriPeriod) {
            return {KeyUriError::BadPeriod, Shown(*value, 24)};
        }
        period = *parsed;
    }
    return {};
}

// A counter link says where its counter stands; the last value leaves none to give.
PartCheck ReadCounter(const Parameters& parameters, uint64_t& counter) {
    const std::string* value = Find(parameters, "counter");
    if (value == nullptr) {
        return {KeyUriError::MissingCounter, {}};
    }
    const auto parsed = ParseDecimal<uint64_t>(*value);
    if (!parsed) {
        return {KeyUriError::BadCounter, Shown(*value, 24)};
    }
    if (*parsed == kLastCounter) {
        return {KeyUriError::CounterUsedUp, {}};
    }
    counter = *parsed;
    return {};
}

KeyUriParse TokenOfLink(TokenType type, LinkNames names, const std::vector<uint8_t>& key,
                        const LinkNumbers& numbers) {
    KeyUriParse result;
    TokenRecord& record = result.record;
    record = ZeroedTokenRecord();
    record.status = 1;
    record.tokenType = numbers.steam ? kSteamTokenType : static_cast<uint8_t>(type);
    record.reserved1 = static_cast<uint8_t>(numbers.hash);
    record.digits = static_cast<uint8_t>(numbers.digits);
    record.counter = numbers.counter;
    record.timer = type == TokenType::Time ? 2 * numbers.period : 0;
    record.userKeyLength = static_cast<uint16_t>(key.size());
    std::memcpy(record.userKey, key.data(), key.size());
    const std::string& issuer = names.issuer;
    const std::string& account = names.account;
    const bool labelWhole =
        SetTextField(record.label, issuer.empty() ? account : issuer + ": " + account);
    result.issuerShortened = !SetTextField(record.appName, issuer);
    result.accountShortened = !SetTextField(record.userName, account);
    result.labelShortened = !labelWhole;
    result.issuer = std::move(names.issuer);
    result.account = std::move(names.account);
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

std::vector<std::string_view> QueryPairs(std::string_view query) {
    std::vector<std::string_view> pairs;
    for (std::size_t start = 0; start < query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        if (end > start) {
            pairs.push_back(query.substr(start, end - start));
        }
        start = end + 1;
    }
    return pairs;
}

std::string PercentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HexDigit(u >> 4, HexCase::Upper));
            out.push_back(HexDigit(u & 0x0F, HexCase::Upper));
        }
    }
    return out;
}

KeyUriParse ParseKeyUri(std::string_view link) {
    LinkParts parts;
    TokenType type{};
    LinkNames names;
    Parameters parameters;
    ScopedWipe parametersWipe(parameters);
    std::vector<uint8_t> key;
    ScopedWipe keyWipe(key);
    LinkNumbers numbers;
    // Each part is checked in the order of this list; the first refusal is the answer.
    const std::function<PartCheck()> checks[] = {
        [&] { return SplitLink(link, parts); },
        [&] { return ReadType(parts.type, type, numbers.steam); },
        [&] { return ReadLabel(parts.label, names); },
        [&] { return ReadParameters(parts.query, parameters); },
        [&] { return ReadIssuer(parameters, names); },
        [&] { return RequireAccount(names); },
        [&] { return ReadSecret(parameters, key); },
        [&] { return ReadEncoder(parameters, names, type, numbers.steam); },
        [&] { return ReadAlgorithm(parameters, numbers.steam, numbers.hash); },
        [&] {
            return numbers.steam ? ReadSteamNumbers(parameters, numbers)
                                 : ReadDigits(parameters, numbers.digits);
        },
        [&] {
            if (numbers.steam) {
                return PartCheck{};
            }
            return type == TokenType::Time ? ReadPeriod(parameters, numbers.period)
                                           : ReadCounter(parameters, numbers.counter);
        },
    };
    for (const auto& check : checks) {
        if (PartCheck found = check(); found.error != KeyUriError::None) {
            return Refuse(found.error, std::move(found.detail));
        }
    }
    return TokenOfLink(type, std::move(names), key, numbers);
}

KeyUriBuild BuildKeyUri(const TokenRecord& token) {
    KeyUriBuild result;
    const bool steam = token.tokenType == kSteamTokenType;
    // A Steam token's link is a totp link with Steam's encoder.
    const TokenType type = steam ? TokenType::Time : static_cast<TokenType>(token.tokenType);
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
    if (steam ? token.digits != kSteamCharacters
              : token.digits < kMinKeyUriDigits || token.digits > kMaxKeyUriDigits) {
        result.error = KeyUriExportError::BadDigits;
        return result;
    }
    if (steam && token.timer != 60) {
        result.error = KeyUriExportError::BadTimer;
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
    if (steam) {
        link += "&encoder=steam";
    }
    const TokenHash hash = HashOfRecord(token);
    link += hash == TokenHash::Sha256   ? "&algorithm=SHA256"
            : hash == TokenHash::Sha512 ? "&algorithm=SHA512"
                                        : "&algorithm=SHA1";
    link += "&digits=";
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
