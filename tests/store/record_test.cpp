#include "store/token_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zentrova {
namespace {

TEST(TokenRecordTest, ZeroedRecordHasEveryByteZero) {
    TokenRecord record;
    std::memset(&record, 0xA5, sizeof record);
    record = ZeroedTokenRecord();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    ASSERT_EQ(sizeof record, 968u);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

// Integers sit in the record little-endian, at their offsets.
TEST(TokenRecordTest, IntegersAreLittleEndianAtTheirOffsets) {
    TokenRecord record = ZeroedTokenRecord();
    record.counter = 0x0102030405060708ULL;
    record.timer = 0x11223344;
    record.userKeyLength = 0x0A0B;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_EQ(bytes[296], 0x08);
    EXPECT_EQ(bytes[303], 0x01);
    EXPECT_EQ(bytes[304], 0x44);
    EXPECT_EQ(bytes[307], 0x11);
    EXPECT_EQ(bytes[320], 0x0B);
    EXPECT_EQ(bytes[321], 0x0A);
}

TEST(TokenRecordTest, CutAtCharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::string e = "\xC3\xA9";              // é, 2 bytes
    const std::string euro = "\xE2\x82\xAC";       // €, 3 bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"", 0, ""},
        {"a", 0, ""},
        {"ab" + e, 3, "ab"},  // é would be split
        {"ab" + e, 4, "ab" + e},
        {"a" + euro + "b", 3, "a"},  // € would be split after one or two bytes
        {"a" + euro + "b", 2, "a"},
        {"a" + euro + "b", 4, "a" + euro},
        {smile + smile, 7, smile},
        {smile + smile, 4, smile},
        {smile, 3, ""},
        {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},  // not UTF-8: cut where asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.maxBytes));
        EXPECT_EQ(CutAtCharacterBoundary(c.text, c.maxBytes), c.expected);
    }
}

TEST(TokenRecordTest, SetTextFieldTerminatesAndZeroFills) {
    char field[8];
    std::memset(field, 'X', sizeof field);
    EXPECT_TRUE(SetTextField(field, "abc"));
    EXPECT_EQ(std::string(field, sizeof field), std::string("abc\0\0\0\0\0", 8));

    // Seven bytes fit with the terminator; the eighth does not.
    EXPECT_TRUE(SetTextField(field, "1234567"));
    EXPECT_EQ(std::string(field, sizeof field), std::string("1234567\0", 8));
    EXPECT_FALSE(SetTextField(field, "12345678"));
    EXPECT_EQ(std::string(field, sizeof field), std::string("1234567\0", 8));

    // A character that does not fit whole is dropped whole.
    EXPECT_FALSE(SetTextField(field, "123456\xC3\xA9"));
    EXPECT_EQ(std::string(field, sizeof field), std::string("123456\0\0", 8));

    EXPECT_TRUE(SetTextField(field, ""));
    EXPECT_EQ(std::string(field, sizeof field), std::string(8, '\0'));
}

TEST(TokenRecordTest, TextFieldStopsAtTheTerminatorOrTheFieldEnd) {
    TokenRecord record = ZeroedTokenRecord();
    SetTextField(record.serialNumber, "SN-1");
    EXPECT_EQ(TextField(record.serialNumber), "SN-1");
    EXPECT_EQ(TextField(record.label), "");
    // A stored file may hold a field without terminator: the text is the whole field, no more.
    std::memset(record.appId, 'A', sizeof record.appId);
    record.serialNumber[0] = 'B';  // the next field: must not show up in appId
    EXPECT_EQ(TextField(record.appId), std::string(32, 'A'));
}

}  // namespace
}  // namespace zentrova
