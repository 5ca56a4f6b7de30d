/*
 * Converts bytes to Base64 text and back, using one alphabet string and a 256-entry reverse table
 * built from it at compile time. The encoder works in 3-byte groups of four characters each, adds
 * a line feed after every 18 full groups, and writes a padded final group for 1 or 2 leftover
 * bytes. The decoder keeps a running bit buffer and a character count, and stops at the first '='.
 */
#include "xmlrpc/base64.h"

#include <array>

namespace zentrova {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 18;

// Every byte outside the alphabet maps to -1, '=' and line feeds included; the decoder tests for
// '=' before it looks up the table.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

void XmlRpcBase64EncodeAppend(const uint8_t* data, std::size_t length, std::string& out) {
    // Reserves room for the groups with padding plus one line feed per 54 input bytes; for 54
    // bytes that is 72 characters, 1 line feed and 1 more.
    out.reserve(out.size() + (length + 2) / 3 * 4 + length / 54 + 1);
    int groupsOnLine = 0;
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t bits =
            (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += kAlphabet[(bits >> 6) & 63];
        out += kAlphabet[bits & 63];
        if (++groupsOnLine == kGroupsPerLine) {
            out += '\n';
            groupsOnLine = 0;
        }
    }
    const std::size_t left = length - i;
    if (left > 0) {
        // The leftover bytes sit at the top of a 24-bit group: for the single byte 0x4D, bits is
        // 0x4D0000, which gives indices 19 and 16 and so "TQ==".
        uint32_t bits = uint32_t{data[i]} << 16;
        if (left == 2) {
            bits |= uint32_t{data[i + 1]} << 8;
        }
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += left == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        out += '=';
    }
}

std::string XmlRpcBase64Encode(const uint8_t* data, std::size_t length) {
    std::string out;
    XmlRpcBase64EncodeAppend(data, length, out);
    return out;
}

std::vector<uint8_t> XmlRpcBase64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;  // characters of the current group
    for (char c : text) {
        if (c == '=') {
            // Padding ends the data; only the third or fourth place completes bytes.
            if (count == 2) {
                // Two characters hold 12 bits, and the byte is their top 8; with three characters,
                // bits >> 10 and bits >> 2 give the two bytes once the uint8_t casts drop the
                // higher bits.
                out.push_back(static_cast<uint8_t>(bits >> 4));
            } else if (count == 3) {
                out.push_back(static_cast<uint8_t>(bits >> 10));
                out.push_back(static_cast<uint8_t>(bits >> 2));
            }
            return out;
        }
        const int8_t value = kDecode[static_cast<uint8_t>(c)];
        if (value < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    return out;
}

}  // namespace zentrova
