#pragma once
// One token: a fixed 968-byte record whose bytes are exactly what the store file encrypts.
// Integers are little-endian; text fields are UTF-8, zero-terminated inside their field.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zentrova {

enum class TokenType : uint8_t {
    Counter = 0,
    Time = 1,
    ChallengeResponse = 2,
    CounterTime = 3,
    OcraCounter = 4,
    OcraTime = 5,
};

// Kinds of token only a store of header version 3 holds (its contentFlags say which; see
// docs/store-format.md), in fields the original form leaves unused, so that its records keep
// their layout: reserved1 of a Counter or Time token names the HMAC's hash (0 in every record of
// the original form: HMAC-SHA1), and tokenType kSteamTokenType a Steam token (HMAC-SHA1 over the
// 30-second step count, timer 60, five characters of kSteamAlphabet, otp/hotp.h). A store of the
// original form never holds either; its readers would compute SHA-1 digits from them.
enum class TokenHash : uint8_t { Sha1 = 0, Sha256 = 1, Sha512 = 2 };
inline constexpr uint8_t kSteamTokenType = 6;

#pragma pack(push, 1)
struct TokenRecord {
    char label[64];
    char appName[64];
    char appId[32];
    char serialNumber[32];
    char tokenName[32];
    char userName[32];
    char iconPath[32];
    uint8_t status;     // 1 active, 0 not activated; carried, never read
    uint8_t tokenType;  // a TokenType value; stored files may hold others
    uint8_t digits;
    uint8_t checksum;      // non-zero: append a Luhn check digit
    uint8_t twoWay;        // non-zero: also compute the host value
    uint8_t lockToDevice;  // carried, not interpreted
    uint8_t syncSize;
    uint8_t reserved1;
    uint64_t counter;  // the value the next counter-based computation uses
    uint32_t timer;
    uint32_t sleep;
    uint32_t expiryDate;
    uint32_t reserved2;
    uint16_t userKeyLength;
    uint16_t hostKeyLength;
    uint8_t userKey[128];
    uint8_t hostKey[128];
    char serviceUrl[128];
    char appUrl[128];
    char ocraSuite[132];
};
#pragma pack(pop)

static_assert(std::is_trivially_copyable_v<TokenRecord>);
static_assert(std::is_standard_layout_v<TokenRecord>);
static_assert(sizeof(TokenRecord) == 968);
static_assert(offsetof(TokenRecord, label) == 0);
static_assert(offsetof(TokenRecord, appName) == 64);
static_assert(offsetof(TokenRecord, appId) == 128);
static_assert(offsetof(TokenRecord, serialNumber) == 160);
static_assert(offsetof(TokenRecord, tokenName) == 192);
static_assert(offsetof(TokenRecord, userName) == 224);
static_assert(offsetof(TokenRecord, iconPath) == 256);
static_assert(offsetof(TokenRecord, status) == 288);
static_assert(offsetof(TokenRecord, tokenType) == 289);
static_assert(offsetof(TokenRecord, digits) == 290);
static_assert(offsetof(TokenRecord, checksum) == 291);
static_assert(offsetof(TokenRecord, twoWay) == 292);
static_assert(offsetof(TokenRecord, lockToDevice) == 293);
static_assert(offsetof(TokenRecord, syncSize) == 294);
static_assert(offsetof(TokenRecord, counter) == 296);
static_assert(offsetof(TokenRecord, timer) == 304);
static_assert(offsetof(TokenRecord, sleep) == 308);
static_assert(offsetof(TokenRecord, expiryDate) == 312);
static_assert(offsetof(TokenRecord, userKeyLength) == 320);
static_assert(offsetof(TokenRecord, hostKeyLength) == 322);
static_assert(offsetof(TokenRecord, userKey) == 324);
static_assert(offsetof(TokenRecord, hostKey) == 452);
static_assert(offsetof(TokenRecord, serviceUrl) == 580);
static_assert(offsetof(TokenRecord, appUrl) == 708);
static_assert(offsetof(TokenRecord, ocraSuite) == 836);
static_assert(std::endian::native == std::endian::little, "the record is stored in native order");

// A counter at this value has no value left: the value it would give could not be followed by a
// stored next counter, and wrapping to 0 would give earlier values again.
inline constexpr uint64_t kLastCounter = UINT64_MAX;

// A record with every byte zero, as every producer starts.
TokenRecord ZeroedTokenRecord();

// The key lengths to use: a length above its 128-byte field (a damaged record) never reads past
// the field.
int32_t UsableUserKeyLength(const TokenRecord& record);
int32_t UsableHostKeyLength(const TokenRecord& record);

// Copies text into a fixed field: cut at a UTF-8 character boundary so that it fits with its
// terminator, the rest of the field zero-filled. Returns false when the text had to be cut.
bool SetTextField(char* field, std::size_t fieldSize, std::string_view text);
template <std::size_t N>
bool SetTextField(char (&field)[N], std::string_view text) {
    return SetTextField(field, N, text);
}

// The text of a field up to its terminator (or the whole field when a stored file has none).
std::string_view TextField(const char* field, std::size_t fieldSize);
template <std::size_t N>
std::string_view TextField(const char (&field)[N]) {
    return TextField(field, N);
}

// The longest prefix of text that has at most maxBytes bytes and ends on a UTF-8 boundary.
std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t maxBytes);

// Whether text is well-formed UTF-8: no overlong forms, surrogates or code points beyond Unicode.
bool IsUtf8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts text, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace zentrova
