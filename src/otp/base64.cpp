/*
 * Decodes and encodes Base64 through one 64-symbol alphabet and two lookup tables built from it at
 * compile time, one per Base64Input mode. The decoder walks the text once, shifting each symbol's
 * six bits into a word and emitting a byte for every symbol after a group's first; the encoder
 * maps three bytes to four symbols and pads what is left.
 */
#include "otp/base64.h"

#include <array>

#include "otp/secure_memory.h"

namespace zentrova {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotBase64 = -1;
// Sentinels kept in the tables beside the values 0..63: a character that is no symbol, and one the
// Strict decoder skips.
constexpr int8_t kBlank = -2;

// A symbol's value; for Strict input also the URL-safe '-' and '_', and the blanks it skips.
constexpr std::array<int8_t, 256> MakeValues(Base64Input input) {
    std::array<int8_t, 256> table{};
    table.fill(kNotBase64);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    if (input == Base64Input::Strict) {
        table[static_cast<uint8_t>('-')] = 62;
        table[static_cast<uint8_t>('_')] = 63;
        for (const char blank : {' ', '\t', '\r', '\n'}) {
            table[static_cast<uint8_t>(blank)] = kBlank;
        }
    }
    return table;
}

constexpr std::array<int8_t, 256> kStrictValues = MakeValues(Base64Input::Strict);
constexpr std::array<int8_t, 256> kLenientValues = MakeValues(Base64Input::Lenient);

}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text, Base64Input input) {
    const bool strict = input == Base64Input::Strict;
    const std::array<int8_t, 256>& values = strict ? kStrictValues : kLenientValues;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int symbols = 0;  // of the current group of four
    bool padded = false;
    auto refuse = [&]() -> std::optional<std::vector<uint8_t>> {
        Wipe(out);
        Wipe(bits);
        return std::nullopt;
    };
    for (const char c : text) {
        if (c == '=') {
            if (!strict) {
                // The bytes the group's symbols complete are out already.
                Wipe(bits);
                return out;
            }
            padded = true;
            continue;
        }
        const int8_t value = values[static_cast<uint8_t>(c)];
        // Blanks are tested before padding, so Strict text may still end in spaces or line ends
        // after its '='.
        if (value == kBlank || (value == kNotBase64 && !strict)) {
            continue;
        }
        if (value == kNotBase64 || padded) {
            return refuse();
        }
        // Older bits shift out of the 32-bit word unnoticed, since only the low eight of each
        // shift below are kept; within a group the second symbol shifts by 4, the third by 2 and
        // the fourth by 0, so 24 bits give three bytes.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        // Each symbol after the first of a group completes one byte.
        if (symbols > 0) {
            out.push_back(static_cast<uint8_t>(bits >> (6 - 2 * symbols)));
        }
        symbols = (symbols + 1) % 4;
    }
    Wipe(bits);
    if (symbols == 1 && strict) {
        return refuse();  // a lone symbol carries no whole byte
    }
    if (!strict && symbols > 1) {
        // Lenient drops the bytes an unpadded incomplete group made: two symbols made one byte and
        // three made two, so symbols - 1 come off.
        out.resize(out.size() - static_cast<std::size_t>(symbols - 1));  // unpadded: dropped
    }
    return out;
}

void EncodeBase64Append(const uint8_t* data, std::size_t length, std::string& out,
                        std::size_t groupsPerLine) {
    out.reserve(out.size() + (length + 2) / 3 * 4 +
                (groupsPerLine > 0 ? length / (3 * groupsPerLine) + 1 : 0));
    std::size_t groupsOnLine = 0;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t bits =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += kAlphabet[(bits >> 6) & 63];
        out += kAlphabet[bits & 63];
        // The line feed follows a complete group, so output that ends exactly on a full line ends
        // with a line feed.
        if (groupsPerLine > 0 && ++groupsOnLine == groupsPerLine) {
            out += '\n';
            groupsOnLine = 0;
        }
    }
    const std::size_t left = length - i;
    if (left > 0) {
        uint32_t bits = uint32_t{data[i]} << 16;
        if (left == 2) {
            bits |= uint32_t{data[i + 1]} << 8;
        }
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        // One byte left gives two symbols and '==', two bytes give three symbols and '='; the
        // single byte 0x4D gives "TQ==".
        out += left == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        out += '=';
    }
}

std::string EncodeBase64(const uint8_t* data, std::size_t length, std::size_t groupsPerLine) {
    std::string out;
    EncodeBase64Append(data, length, out, groupsPerLine);
    return out;
}

}  // namespace zentrova
