#pragma once
// Hexadecimal digits, read and written: machine-id files, OCRA questions and fields, %XX link
// escapes, the settings file's \x escapes, JSON's \u escapes and the keys in export files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// The value of one hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

enum class HexCase : uint8_t { Lower, Upper };

// The digit of a value 0 to 15.
constexpr char HexDigit(unsigned value, HexCase letters = HexCase::Lower) {
    return (letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0x0F];
}

// Two digits a byte, high half first.
std::string EncodeHex(const uint8_t* data, std::size_t length, HexCase letters = HexCase::Lower);

// A number without leading zeros ("0" for zero), lower case.
std::string HexNumber(uint64_t value);

// Decodes the hex.size() / 2 whole pairs of digits into out (a last odd digit is not read);
// false at the first character that is no hexadecimal digit.
bool DecodeHexInto(std::string_view hex, uint8_t* out);

// The bytes of an even-length text of digits of either case; nothing for an odd length or
// another character (what was decoded by then is wiped: the text may be a key).
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex);

}  // namespace zentrova
