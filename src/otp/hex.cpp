/*
 * Converts between bytes and hexadecimal text. EncodeHex and HexNumber write their digits through
 * HexDigit. DecodeHex checks the length, then lets DecodeHexInto fill a vector, which it wipes if
 * decoding fails.
 */
#include "otp/hex.h"

#include "otp/secure_memory.h"

namespace zentrova {

std::string EncodeHex(const uint8_t* data, std::size_t length, HexCase letters) {
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(HexDigit(data[i] >> 4, letters));
        text.push_back(HexDigit(data[i] & 0x0F, letters));
    }
    return text;
}

std::string HexNumber(uint64_t value) {
    // Sixteen places hold the widest 64-bit value. The do-while writes at least one digit, so zero
    // gives "0", and 0x1F0 gives "1f0".
    char buffer[16];
    std::size_t used = 0;
    do {
        buffer[sizeof(buffer) - 1 - used++] = HexDigit(value & 0x0F);
        value >>= 4;
    } while (value != 0);
    return std::string(buffer + sizeof(buffer) - used, used);
}

// out needs room for hex.size() / 2 bytes; pairs decoded before a bad character stay written.
bool DecodeHexInto(std::string_view hex, uint8_t* out) {
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> out(hex.size() / 2);
    if (!DecodeHexInto(hex, out.data())) {
        Wipe(out);
        return std::nullopt;
    }
    return out;
}

}  // namespace zentrova
