/*
 * Turns an HMAC into the digits or Steam characters the user sees. TruncatedCode picks the hash by
 * name and applies dynamic truncation, FormatOtp or FormatSteam writes the text, and CheckDigit
 * supplies the optional Luhn digit. ComputeOtp and ComputeSteam clear result before validating the
 * lengths, so a refusal leaves result empty.
 */
#include "otp/hotp.h"

#include "otp/byte_order.h"
#include "otp/hmac.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"

namespace zentrova {

const std::array<uint64_t, kMaxOtpDigits + 1> PowersOfTen = {
    1ULL,           10ULL,           100ULL,           1000ULL,      10000ULL,
    100000ULL,      1000000ULL,      10000000ULL,      100000000ULL, 1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL,
};

// Example: 7 doubles to 14, whose digits sum to 5.
const std::array<uint8_t, 10> DoubledDigits = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};

namespace {

// The digit that brings the total to a multiple of ten: 27 gives 3, and 30 gives 0.
int LuhnDigit(int total) {
    const int r = total % 10;
    return r == 0 ? 0 : 10 - r;
}

}  // namespace

std::string FormatOtp(uint32_t code, uint8_t digits, bool addCheckDigit) {
    if (digits > kMaxOtpDigits) {
        return {};
    }
    // Example: code 1284755224 with 6 digits gives 755224. With the check digit, CheckDigit adds 3
    // and the text becomes "7552243".
    uint64_t value = code % PowersOfTen[digits];
    std::size_t width = digits;
    if (addCheckDigit) {
        value = value * 10 + static_cast<uint64_t>(CheckDigit(value, digits));
        ++width;
    }
    if (width == 0) {
        width = 1;  // the bare value, which modulo 1 is always 0
    }

    // Zero-padded decimal, written from the right; at most 13 characters, so no allocation.
    char text[kMaxOtpDigits + 1];
    // Once value runs out, each remaining place gets '0', which pads the number on the left.
    for (std::size_t i = width; i-- > 0;) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return std::string(text, width);
}

std::string FormatSteam(uint32_t code) {
    std::string text(kSteamCharacters, ' ');
    // The least significant character comes first, each place taking the code modulo 26, so code 0
    // gives "22222".
    for (char& c : text) {
        c = kSteamAlphabet[code % kSteamAlphabet.size()];
        code /= static_cast<uint32_t>(kSteamAlphabet.size());
    }
    return text;
}

namespace {

// HMAC over the block and RFC 4226's dynamic truncation: a 31-bit code.
uint32_t TruncatedCode(std::string_view hashName, const uint8_t* key, std::size_t keySize,
                       const uint8_t* data, std::size_t dataSize) {
    // Sized for the largest digest; macLength is then the chosen function's digest size. The
    // offset is at most 15, so the four bytes read end no later than byte 18, inside even SHA-1's
    // 20-byte MAC.
    uint8_t mac[kSha512DigestSize];
    std::size_t macLength;
    // Compared exactly: any other spelling, lower case included, means HMAC-SHA1.
    if (hashName == "HMAC_SHA256") {
        macLength = HmacSha256(key, keySize, data, dataSize, mac, sizeof mac);
    } else if (hashName == "HMAC_SHA512") {
        macLength = HmacSha512(key, keySize, data, dataSize, mac, sizeof mac);
    } else {
        macLength = HmacSha1(key, keySize, data, dataSize, mac, sizeof mac);
    }
    // Dynamic truncation: the same offset rule for every MAC length.
    const unsigned offset = mac[macLength - 1] & 0x0F;
    // The top bit is dropped so that the code reads the same as a signed or unsigned number.
    const uint32_t code = LoadBigEndian32(mac + offset) & 0x7FFFFFFF;
    Wipe(mac);
    return code;
}

}  // namespace

bool ComputeSteam(const uint8_t* key, int32_t keyLength, const uint8_t* data, int32_t dataLength,
                  std::string& result) {
    // Cleared before any check, so every false return leaves result empty.
    result.clear();
    if (keyLength < 0 || dataLength < 0) {
        return false;
    }
    result = FormatSteam(TruncatedCode("HMAC_SHA1", key, static_cast<std::size_t>(keyLength), data,
                                       static_cast<std::size_t>(dataLength)));
    return true;
}

bool ComputeOtp(std::string_view hashName, const uint8_t* key, int32_t keyLength,
                const uint8_t* data, int32_t dataLength, uint8_t digits, bool addCheckDigit,
                std::string& result) {
    result.clear();
    // The lengths are checked before the casts to size_t, where a negative length would become
    // huge.
    if (digits > kMaxOtpDigits || keyLength < 0 || dataLength < 0) {
        return false;
    }
    const auto keySize = static_cast<std::size_t>(keyLength);
    const auto dataSize = static_cast<std::size_t>(dataLength);

    const uint32_t code = TruncatedCode(hashName, key, keySize, data, dataSize);
    result = FormatOtp(code, digits, addCheckDigit);
    return true;
}

bool ComputeOtpSha1(const uint8_t* key, int32_t keyLength, const uint8_t* data, int32_t dataLength,
                    uint8_t digits, bool addCheckDigit, std::string& result) {
    return ComputeOtp("HMAC_SHA1", key, keyLength, data, dataLength, digits, addCheckDigit, result);
}

int CheckDigit(uint64_t value, int count) {
    int total = 0;
    bool doubleThis = true;
    for (int n = 0; n < count; ++n) {
        const auto d = static_cast<unsigned>(value % 10);
        value /= 10;
        // The rightmost digit is doubled, then every other one. Places beyond value's own digits
        // add 0, so a count larger than its length acts like leading zeros. For 755224:
        // 8+2+4+5+1+7 = 27, giving check digit 3.
        total += doubleThis ? DoubledDigits[d] : d;
        doubleThis = !doubleThis;
    }
    return LuhnDigit(total);
}

std::optional<int> CheckDigitOfText(std::string_view text, int count) {
    // A count of 0 reads nothing and gives 0.
    if (count < 0 || static_cast<std::size_t>(count) > text.size()) {
        return std::nullopt;
    }
    int total = 0;
    bool doubleThis = true;
    // Walks from text[count - 1] back to text[0], so the rightmost counted character is doubled:
    // "12" with count 2 gives 4 + 1 = 5, so check digit 5.
    for (int position = count - 1; position >= 0; --position) {
        const char c = text[static_cast<std::size_t>(position)];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int d = c - '0';
        total += doubleThis ? DoubledDigits[d] : d;
        doubleThis = !doubleThis;
    }
    return LuhnDigit(total);
}

}  // namespace zentrova
