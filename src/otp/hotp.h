#pragma once
// The one computation behind every value the program shows: HMAC over a data block, the dynamic
// truncation of RFC 4226, reduction to a number of decimal digits, an optional Luhn check digit and
// zero-padded decimal text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

// Digit counts above 8 are served with 64-bit arithmetic; the truncated code has 31 bits, so
// digits 11 and 12 only add leading zeros. Above 12 the computation is refused.
constexpr int kMaxOtpDigits = 12;

// 10^0 .. 10^12, indexed by the digit count.
extern const std::array<uint64_t, kMaxOtpDigits + 1> PowersOfTen;
// For each decimal digit d, the sum of the decimal digits of 2 * d.
extern const std::array<uint8_t, 10> DoubledDigits;

// hashName "HMAC_SHA1", "HMAC_SHA256" or "HMAC_SHA512", compared exactly; anything else is
// HMAC-SHA1. Writes `digits` characters (one when digits is 0), plus one with the check digit.
// Returns false, leaving result empty, only for digits above kMaxOtpDigits or a negative length.
[[nodiscard]] bool ComputeOtp(std::string_view hashName, const uint8_t* key, int32_t keyLength,
                              const uint8_t* data, int32_t dataLength, uint8_t digits,
                              bool addCheckDigit, std::string& result);
[[nodiscard]] bool ComputeOtpSha1(const uint8_t* key, int32_t keyLength, const uint8_t* data,
                                  int32_t dataLength, uint8_t digits, bool addCheckDigit,
                                  std::string& result);

// Steam Guard's codes: HMAC-SHA1 over the data block (the 30-second step count, as a time-based
// token's), the same dynamic truncation, then five characters of kSteamAlphabet, each the code
// modulo 26 before the code is divided by 26. Returns false, leaving result empty, only for a
// negative length.
inline constexpr std::string_view kSteamAlphabet = "23456789BCDFGHJKMNPQRTVWXY";
inline constexpr int kSteamCharacters = 5;
[[nodiscard]] bool ComputeSteam(const uint8_t* key, int32_t keyLength, const uint8_t* data,
                                int32_t dataLength, std::string& result);
// The five characters of a truncated code.
std::string FormatSteam(uint32_t code);

// Steps after the truncation: the 31-bit code reduced to `digits` decimal digits, the optional
// check digit appended, zero-padded to the width (one character when digits is 0). Empty for
// digits above kMaxOtpDigits.
std::string FormatOtp(uint32_t code, uint8_t digits, bool addCheckDigit);

// Luhn check digit of the `count` lowest decimal digits of value, the rightmost doubled first.
int CheckDigit(uint64_t value, int count);
// The same over the first `count` characters of text; nothing when count exceeds the text or one
// of those characters is not a decimal digit.
std::optional<int> CheckDigitOfText(std::string_view text, int count);

}  // namespace zentrova
