// Base64 of the XML-RPC layer against OpenSSL's encoder, with its own line and padding rules.
#include "xmlrpc/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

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

TEST(XmlRpcBase64, MatchesOpenSslAndBreaksLinesAfter72Characters) {
    std::mt19937 random(11);
    for (std::size_t length = 0; length <= 400; ++length) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        const std::string encoded = XmlRpcBase64Encode(bytes.data(), bytes.size());
        EXPECT_EQ(WithoutLineFeeds(encoded), OpenSslEncode(bytes)) << length;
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
        EXPECT_EQ(XmlRpcBase64Decode(encoded), bytes) << length;
    }
}

TEST(XmlRpcBase64, DecodeSkipsForeignBytesAndStopsAtPadding) {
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
        const std::vector<uint8_t> decoded = XmlRpcBase64Decode(c.text);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes) << c.text;
    }
}

}  // namespace
}  // namespace zentrova
