// Arbitrary suite, question and PIN texts through the OCRA computation and its formatting steps:
// no crash, no read past a buffer, no division by zero, and only decimal values come out.
//
// Input: suite "\n" question "\n" pin "\n" then 8 bytes of counter and 8 bytes of time (big-endian;
// missing bytes are zero). Texts may hold any byte but the line feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_driver.h"
#include "otp/hotp.h"
#include "otp/ocra.h"

namespace {

std::string_view NextText(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return text;
}

uint64_t NextNumber(std::string_view& rest) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value <<= 8;
        if (!rest.empty()) {
            value |= static_cast<uint8_t>(rest.front());
            rest.remove_prefix(1);
        }
    }
    return value;
}

bool IsHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view suite = NextText(rest);
    const std::string_view question = NextText(rest);
    const std::string_view pin = NextText(rest);
    const uint64_t counter = NextNumber(rest);
    const auto time = static_cast<int64_t>(NextNumber(rest));

    static const uint8_t key[64] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30};
    const auto keyLength = static_cast<int32_t>(counter % (sizeof key + 1));

    const std::string value =
        zentrova::ComputeOcra(key, keyLength, suite, counter, question, pin, pin, time);
    FUZZ_CHECK(value.size() <= static_cast<std::size_t>(zentrova::kMaxOtpDigits));
    for (char c : value)
        FUZZ_CHECK(c >= '0' && c <= '9');

    FUZZ_CHECK(IsHex(zentrova::FormatQuestion(suite, question)));
    FUZZ_CHECK(IsHex(zentrova::HashPin(suite, pin)));
    FUZZ_CHECK(IsHex(zentrova::FormatTimeStep(suite, time)));
    const std::size_t fieldSize = pin.size() % 80;
    FUZZ_CHECK(zentrova::HexToField(question, fieldSize).size() == fieldSize);
}
