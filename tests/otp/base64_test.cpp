// Base64 against OpenSSL's encoder: XML-RPC's line breaks and lenient reading, and the strict
// reading of files.
#include "otp/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zentrova {
namespace {

std::string OpenSslEncode(const std::vector<uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string WithoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
}

TEST(Base64, MatchesOpenSslAndBreaksLinesAfter72CharactersWhenAsked) {
    std::mt19937 random(11);
    for (std::size_t length = 0; length <= 400; ++length) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        const std::string encoded = EncodeBase64(bytes.data(), bytes.size(), 18);
        EXPECT_EQ(WithoutLineFeeds(encoded), OpenSslEncode(bytes)) << length;
        EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()), OpenSslEncode(bytes)) << length;
        // A line feed after each 72 characters of full groups, never after a padded group.
        std::string expected;
        const std::string plain = OpenSslEncode(bytes);
        const std::size_t fullGroupChars = length / 3 * 4;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            expected += plain[i];
            if ((i + 1) % 72 == 0 && i + 1 <= fullGroupChars) {
                expected += '\n';
            }
        }
        EXPECT_EQ(encoded, expected) << length;
        EXPECT_EQ(DecodeBase64(encoded, Base64Input::Lenient), bytes) << length;
        EXPECT_EQ(DecodeBase64(encoded), bytes) << length;
    }
}

TEST(Base64, LenientDecodingSkipsForeignBytesAndStopsAtPadding) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"YWJj", "abc"},
        {"Y W\r\nJ\tj", "abc"},
        {"Y*W-J.j!", "abc"},  // '-', '.', '!' are not base64
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWI=YWJj", "ab"},    // padding ends the data
        {"YWJj=YWJj", "abc"},  // '=' in the first place ends it without a group
        {"YWJjY=", "abc"},     // and in the second place
        {"YWJjYW", "abc"},     // an unpadded incomplete group is dropped
        {"Y", ""},
        {"////", "\xff\xff\xff"},
        {"++++", "\xfb\xef\xbe"},
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeBase64(c.text, Base64Input::Lenient);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
    }
}

TEST(Base64, StrictDecodingTakesBothAlphabetsAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // nothing: refused
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"YWJj", "abc"},
        {" YW\r\nJj\t", "abc"},
        {"YQ==", "a"},
        {"YQ", "a"},  // padding is optional
        {"YWI", "ab"},
        {"-_-_", "\xfb\xff\xbf"},  // the URL-safe alphabet
        {"+/+/", "\xfb\xff\xbf"},
        {"YQ==YQ==", std::nullopt},  // symbols after the padding
        {"YWJjY", std::nullopt},     // a lone last symbol
        {"YW*j", std::nullopt},
        {"YW.j", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = DecodeBase64(c.text);
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
        }
    }
}

}  // namespace
}  // namespace zentrova
