#pragma once
// otpauth:// key links, the form authenticators exchange tokens in (usually inside a QR code):
//
//     otpauth://totp/Issuer:Account?secret=BASE32&issuer=Issuer&digits=6&period=30
//     otpauth://hotp/Account?secret=BASE32&counter=0
//
// A totp link becomes a Time token (timer = 2 x period, the token stepping every timer / 2
// seconds), an hotp link a Counter token; algorithm=SHA256 or SHA512 names the HMAC in reserved1
// (TokenHash). A Steam link (otpauth://steam/..., a totp link with encoder=steam, or one with
// digits=5 under the issuer Steam) becomes a Steam token (kSteamTokenType, 5 characters every 30
// seconds). Other algorithms and encoders are refused rather than turned into a token that gives
// wrong values. SHA-2 and Steam tokens go only into a version-3 store (store/key_block.h).
// A parameter given twice with the same value (some exports repeat issuer=) counts once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/token_record.h"

namespace zentrova {

// Why a link was refused. The detail of a KeyUriParse names the part concerned.
enum class KeyUriError : uint8_t {
    None = 0,
    NotOtpauth,            // not otpauth://
    UnknownType,           // neither totp nor hotp (detail: the type)
    MissingAccount,        // no account in the label
    BadPercentEncoding,    // a '%' not followed by two hex digits (detail: the part)
    NotUtf8,               // a decoded text that is not UTF-8 (detail: the part)
    ControlCharacter,      // a decoded text with a control character (detail: the part)
    DuplicateParameter,    // a parameter given twice (detail: its name)
    MissingSecret,         // no secret, or an empty one
    BadSecretCharacter,    // a character outside base32 (detail: the character)
    BadSecretLength,       // a length no whole number of bytes gives (detail: the length)
    KeyTooLong,            // over 128 bytes (detail: the length)
    UnsupportedAlgorithm,  // SHA256 or SHA512 for a Steam token (detail: the algorithm)
    UnknownAlgorithm,      // any other algorithm (detail: the algorithm)
    BadDigits,             // not 6 to 10 (detail: the value)
    BadPeriod,             // not 1 to 32767 (detail: the value)
    MissingCounter,        // hotp without a counter
    BadCounter,            // not a 64-bit decimal number (detail: the value)
    UnsupportedEncoder,    // values in other symbols than digits (detail: the encoder)
    CounterUsedUp,         // the counter is kLastCounter: no value is left
};

inline constexpr std::size_t kMaxKeyUriKeyBytes = 128;
inline constexpr int kMinKeyUriDigits = 6;
inline constexpr int kMaxKeyUriDigits = 10;
inline constexpr uint32_t kMaxKeyUriPeriod = 32767;

struct KeyUriParse {
    KeyUriError error = KeyUriError::None;
    std::string detail;
    TokenRecord record{};  // the token when error is None
    std::string issuer;    // the texts before they were cut to their fields
    std::string account;
    // Which texts did not fit their fields whole and were cut at a character boundary.
    bool issuerShortened = false;
    bool accountShortened = false;
    bool labelShortened = false;

    bool Ok() const { return error == KeyUriError::None; }
};

// Reads one link. Leading and trailing blanks and line ends are ignored. The record has the
// link's type, digits, counter or timer and key; label "Issuer: Account" (or "Account"), appName
// the issuer and userName the account, each cut at a UTF-8 boundary to fit its field; status 1.
KeyUriParse ParseKeyUri(std::string_view link);

// Why a token cannot be written as a link.
enum class KeyUriExportError : uint8_t {
    None = 0,
    UnsupportedType,  // not Counter or Time
    CheckDigit,       // values carry a check digit, which links cannot express
    HostKey,          // a two-way token or one with a host key
    LockedToDevice,   // a provisioned token bound to this device
    NoKey,            // no key, or a key length over 128
    BadDigits,        // not 6 to 10 digits
    BadTimer,         // a Time token whose step is not a whole number of 1 to 32767 seconds
};

struct KeyUriBuild {
    KeyUriExportError error = KeyUriExportError::None;
    std::string link;

    bool Ok() const { return error == KeyUriExportError::None; }
};

// The link of a token: the label "appName:userName" (the label field stands in for a missing
// userName, and gives the whole account when userName holds a cut form of it), secret, issuer (when
// there is one), algorithm, digits and period or counter.
KeyUriBuild BuildKeyUri(const TokenRecord& token);

// RFC 4648 base32: upper case, no padding.
std::string EncodeBase32(const uint8_t* data, std::size_t length);
// Any case, blanks ignored, '=' padding optional (only at the end). Nothing when the text is not
// base32; *error then says why (BadSecretCharacter or BadSecretLength) and *detail names the
// character or the length.
std::optional<std::vector<uint8_t>> DecodeBase32(std::string_view text,
                                                 KeyUriError* error = nullptr,
                                                 std::string* detail = nullptr);

// A name as a token may hold it: None, NotUtf8, or ControlCharacter.
KeyUriError CheckKeyUriText(std::string_view text);

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~.
std::string PercentEncode(std::string_view text);

// The pairs of a link's query ("name=value" between '&'), in order, empty ones left out.
std::vector<std::string_view> QueryPairs(std::string_view query);

}  // namespace zentrova
