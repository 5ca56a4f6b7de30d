/*
 * Converts bytes to and from hexadecimal (written in lower case) and padded standard base64.
 * Base64 goes through OpenSSL's EVP block functions, fed in bounded pieces. Each decoder returns
 * nothing rather than partial output when any character, length or padding is wrong.
 */
#include "transfer/text_codings.h"

#include <openssl/evp.h>

namespace zentrova {
namespace {

// The value of one hexadecimal digit in either case, or -1 for any other character, which
// DecodeHex turns into a failure of the whole text.
int HexDigit(char c) {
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

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string EncodeHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        // Each byte becomes two characters, high nibble first: 0xA7 gives "a7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text) {
    // Two characters per byte, so an odd length such as "abc" cannot form whole bytes.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

std::string EncodeBase64(std::span<const uint8_t> bytes) {
    // Room for four characters per started 3-byte group, plus the NUL that EVP_EncodeBlock writes
    // after them. For example, 5 bytes need 8 characters and 1 NUL, and the resize below drops the
    // NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock takes an int length: encode in pieces of whole 3-byte groups.
    constexpr std::size_t kPiece = 3 * (1u << 20);
    std::size_t written = 0;
    for (std::size_t start = 0; start < bytes.size(); start += kPiece) {
        const std::size_t length = std::min(kPiece, bytes.size() - start);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                            bytes.data() + start, static_cast<int>(length)));
    }
    text.resize(written);
    return text;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Checked here, since EVP_DecodeBlock also skips blanks and takes padding in the middle.
    std::size_t padding = 0;
    // '=' counts only in the last two places, and only as a run that reaches the end. "QQ=="
    // counts 2, while "QQ=A" and "Q=Q=" fail, because any character after a counted '=' is
    // refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=' && i + 2 >= text.size() &&
            (padding > 0 || i + 1 == text.size() || text[i + 1] == '=')) {
            ++padding;
        } else if (padding > 0 || !IsBase64Character(c)) {
            return std::nullopt;
        }
    }
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    constexpr std::size_t kPiece = 4 * (1u << 20);
    std::size_t written = 0;
    // Each piece is a multiple of four characters, so no piece splits a group, and padding can
    // only fall in the last piece.
    for (std::size_t start = 0; start < text.size(); start += kPiece) {
        const std::size_t length = std::min(kPiece, text.size() - start);
        const int decoded = EVP_DecodeBlock(
            bytes.data() + written, reinterpret_cast<const unsigned char*>(text.data() + start),
            static_cast<int>(length));
        if (decoded < 0) {
            return std::nullopt;
        }
        written += static_cast<std::size_t>(decoded);
    }
    // EVP_DecodeBlock gives three bytes for every group, padding included, so the counted '='
    // characters are taken off. "QQ==" decodes to 3 bytes, and 1 is kept.
    bytes.resize(written - padding);
    return bytes;
}

}  // namespace zentrova
