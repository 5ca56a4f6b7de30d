// The hexadecimal helpers against Python's bytes.hex()/bytes.fromhex() results for the same
// inputs, written out here.
#include "otp/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {
namespace {

TEST(Hex, EncodesBytesInEitherCase) {
    const std::vector<uint8_t> bytes = {0x00, 0x0F, 0xA5, 0xFF, 0x10};
    EXPECT_EQ(EncodeHex(bytes.data(), bytes.size()), "000fa5ff10");
    EXPECT_EQ(EncodeHex(bytes.data(), bytes.size(), HexCase::Upper), "000FA5FF10");
    EXPECT_EQ(EncodeHex(nullptr, 0), "");
}

TEST(Hex, NumbersHaveNoLeadingZeros) {
    EXPECT_EQ(HexNumber(0), "0");
    EXPECT_EQ(HexNumber(0x0f), "f");
    EXPECT_EQ(HexNumber(0x132d0b6), "132d0b6");
    EXPECT_EQ(HexNumber(UINT64_MAX), "ffffffffffffffff");
}

TEST(Hex, DecodesEvenTextsOfEitherCaseOnly) {
    struct Case {
        const char* text;
        std::optional<std::vector<uint8_t>> bytes;
    };
    const Case cases[] = {
        {"", std::vector<uint8_t>{}}, {"00fFa5", std::vector<uint8_t>{0x00, 0xFF, 0xA5}},
        {"0", std::nullopt},     // odd length
        {"0g", std::nullopt},    // not a digit
        {"12 3", std::nullopt},  // a blank is no digit either
        {"1:", std::nullopt},    // the character after '9'
        {"@1", std::nullopt},    // the character before 'A'
        {"`1", std::nullopt},    // the character before 'a'
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeHex(c.text), c.bytes) << c.text;
    }
}

TEST(Hex, DecodingIntoABufferReadsWholePairsAndStopsAtABadDigit) {
    uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_TRUE(DecodeHexInto("7a3", out));  // the odd last digit is not read
    EXPECT_EQ(out[0], 0x7A);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_FALSE(DecodeHexInto("7az0", out));
}

TEST(Hex, DigitValues) {
    for (int value = 0; value < 16; ++value) {
        EXPECT_EQ(HexDigitValue(HexDigit(static_cast<unsigned>(value))), value);
        EXPECT_EQ(HexDigitValue(HexDigit(static_cast<unsigned>(value), HexCase::Upper)), value);
    }
    EXPECT_EQ(HexDigitValue('G'), -1);
    EXPECT_EQ(HexDigitValue('\0'), -1);
}

}  // namespace
}  // namespace zentrova
