// XmlRpcValue: typed access and its errors, the exact XML of every type, the reader's rules,
// nesting limits, and what Python's own XML-RPC reader makes of our output.
#include "xmlrpc/xmlrpc_value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <optional>

#include "support/temp_dir.h"
#include "xmlrpc_test_peer.h"
#include "xmlrpc_test_values.h"

namespace zentrova {
namespace {

using namespace test;  // Array, Bytes, Struct, Time

// Formats the value with printf's "%f" into a fixed buffer. The widest case,
// -1.7976931348623157e308, prints a sign, 309 integer digits, a point and six decimals: 317
// characters plus the terminator, well inside 512.
std::string Fixed(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

// ---- writing ----------------------------------------------------------------------------

struct WriteCase {
    // A label printed when the case fails, so one failing row in the table can be told from the
    // others.
    const char* what;
    XmlRpcValue value;
    // The exact bytes ToXml must return, with no white space anywhere.
    std::string xml;
};

// Each row fixes one rule of the writer. An invalid value writes nothing, both alone and inside an
// array. Strings get no <string> tag. Doubles always have six decimals. Struct members come out
// sorted by byte value, not in insertion order. Base64 "a" is 0x61, giving the six-bit groups 24
// and 16, so "YQ" plus two pad characters.
TEST(XmlRpcValueWrite, EveryTypeExactToTheByte) {
    // The string literals with \x escapes are split before a following "e" because \x keeps taking
    // hex digits, so "\x9fe" would be read as one escape. Every byte other than the five escaped
    // characters, including UTF-8 and control bytes, is expected to pass through unchanged.
    const std::vector<WriteCase> cases = {
        {"invalid writes nothing", XmlRpcValue(), ""},
        {"true", XmlRpcValue(true), "<value><boolean>1</boolean></value>"},
        {"false", XmlRpcValue(false), "<value><boolean>0</boolean></value>"},
        {"int", XmlRpcValue(42), "<value><i4>42</i4></value>"},
        {"negative int", XmlRpcValue(-7), "<value><i4>-7</i4></value>"},
        {"lowest int", XmlRpcValue(INT_MIN), "<value><i4>-2147483648</i4></value>"},
        {"double", XmlRpcValue(2.5), "<value><double>2.500000</double></value>"},
        {"small double", XmlRpcValue(-0.125), "<value><double>-0.125000</double></value>"},
        {"rounded double", XmlRpcValue(1.0 / 3.0), "<value><double>0.333333</double></value>"},
        {"large double", XmlRpcValue(1e20),
         "<value><double>100000000000000000000.000000</double></value>"},
        {"string escaped", XmlRpcValue("a<b&c"), "<value>a&lt;b&amp;c</value>"},
        {"all five escapes", XmlRpcValue("<>&'\""), "<value>&lt;&gt;&amp;&apos;&quot;</value>"},
        {"empty string", XmlRpcValue(""), "<value></value>"},
        {"bytes pass unchanged",
         XmlRpcValue("Gr\xc3\xbc\xc3\x9f"
                     "e\x01"),
         "<value>Gr\xc3\xbc\xc3\x9f"
         "e\x01</value>"},
        {"dateTime", XmlRpcValue(Time(2009, 3, 5, 14, 3, 9)),
         "<value><dateTime.iso8601>20090305T14:03:09</dateTime.iso8601></value>"},
        {"empty base64", XmlRpcValue(XmlRpcValue::Binary{}), "<value><base64></base64></value>"},
        {"base64 one byte", XmlRpcValue(XmlRpcValue::Binary{'a'}),
         "<value><base64>YQ==</base64></value>"},
        {"base64 three bytes", XmlRpcValue(XmlRpcValue::Binary{'a', 'b', 'c'}),
         "<value><base64>YWJj</base64></value>"},
        {"empty array", Array({}), "<value><array><data></data></array></value>"},
        {"array in order", Array({XmlRpcValue(1), XmlRpcValue("two"), XmlRpcValue(true)}),
         "<value><array><data><value><i4>1</i4></value><value>two</value>"
         "<value><boolean>1</boolean></value></data></array></value>"},
        {"invalid element writes nothing", Array({XmlRpcValue(), XmlRpcValue(3)}),
         "<value><array><data><value><i4>3</i4></value></data></array></value>"},
        {"empty struct", Struct({}), "<value><struct></struct></value>"},
        {"struct members in byte order",
         Struct({{"productCode", "ZT"}, {"loginName", "alice"}, {"password", "s&cret"}}),
         "<value><struct><member><name>loginName</name><value>alice</value></member>"
         "<member><name>password</name><value>s&amp;cret</value></member>"
         "<member><name>productCode</name><value>ZT</value></member></struct></value>"},
        {"capitals sort before small letters", Struct({{"alpha", 1}, {"Zeta", 2}}),
         "<value><struct><member><name>Zeta</name><value><i4>2</i4></value></member>"
         "<member><name>alpha</name><value><i4>1</i4></value></member></struct></value>"},
        {"member names escaped", Struct({{"a<b", 1}}),
         "<value><struct><member><name>a&lt;b</name><value><i4>1</i4></value></member>"
         "</struct></value>"},
        {"nested", Array({Struct({{"k", Array({XmlRpcValue(0)})}})}),
         "<value><array><data><value><struct><member><name>k</name><value><array><data>"
         "<value><i4>0</i4></value></data></array></value></member></struct></value>"
         "</data></array></value>"},
    };
    // EXPECT rather than ASSERT, so every mismatching row is reported in one run.
    for (const WriteCase& c : cases) {
        EXPECT_EQ(c.value.ToXml(), c.xml) << c.what;
    }
}

// Values chosen for edge cases of "%f". -0.0 keeps its sign as "-0.000000". 1.5e-7 and 4.9e-324
// both round to "0.000000". 1e300 and the lowest double produce hundreds of integer digits, which
// the writer must not cut short.
TEST(XmlRpcValueWrite, DoublesAsPrintfFixedAtFullLength) {
    // "%f" of the C locale is the oracle; even the longest doubles are written in full.
    for (double value : {0.0, -0.0, 1.5e-7, 123456.789, -987654321.0625, 1e300,
                         -1.7976931348623157e308, 4.9e-324}) {
        EXPECT_EQ(XmlRpcValue(value).ToXml(),
                  "<value><double>" + Fixed(value) + "</double></value>")
            << value;
    }
}

// Base64 text is 4 characters per 3 input bytes, with a line feed after each full 72 characters.
// 53 bytes give 17 full groups and one padded group, 72 characters and no line feed. 54 bytes give
// exactly 18 groups, so a line feed follows and an empty last line remains.
TEST(XmlRpcValueWrite, Base64LineFeedAfterEvery72Characters) {
    struct Case {
        std::size_t bytes;
        // Lengths of the pieces between line feeds. A line feed at the very end shows up as a
        // final 0.
        std::vector<std::size_t> lineLengths;  // characters between line feeds
        bool endsWithLineFeed;
    };
    // 108 bytes are 36 full groups, 144 characters, so two line feeds and an empty tail. 110 bytes
    // add one padded group of 4 after the second line feed. 3 bytes are a single group on one
    // line.
    const std::vector<Case> cases = {
        {53, {72}, false},     // 17 full groups and a padded 18th: no line feed
        {54, {72, 0}, true},   // exactly 18 full groups
        {55, {72, 4}, false},  // a padded group after the line feed
        {108, {72, 72, 0}, true}, {110, {72, 72, 4}, false}, {3, {4}, false},
    };
    for (const Case& c : cases) {
        // Bytes gives a repeatable pattern, so failures reproduce with the same input.
        const XmlRpcValue::Binary bytes = Bytes(c.bytes);
        const std::string xml = XmlRpcValue(bytes).ToXml();
        const std::string prefix = "<value><base64>";
        const std::string suffix = "</base64></value>";
        // ASSERT, because the substr below would compute a wrong or wrapped length if the wrapper
        // tags were missing.
        ASSERT_TRUE(xml.starts_with(prefix) && xml.ends_with(suffix)) << xml;
        // Only the text between the tags is split into lines.
        const std::string text =
            xml.substr(prefix.size(), xml.size() - prefix.size() - suffix.size());
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        // Each line feed closes one line and start moves past it; the search resumes from start.
        for (std::size_t lf = text.find('\n'); lf != std::string::npos;
             lf = text.find('\n', start)) {
            lengths.push_back(lf - start);
            start = lf + 1;
        }
        // The remainder after the last line feed is the last line. It is 0 when the text ends with
        // a line feed, which gives the {72, 0} pattern.
        lengths.push_back(text.size() - start);
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes";
        EXPECT_EQ(text.ends_with('\n'), c.endsWithLineFeed) << c.bytes << " bytes";
        // Line breaks must be a bare line feed, never a carriage return pair.
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
    // The 55-byte case in full, worked out by hand from the alphabet.
    XmlRpcValue::Binary zeros(55, 0);
    zeros[54] = 0xFF;
    EXPECT_EQ(XmlRpcValue(zeros).ToXml(),
              "<value><base64>" + std::string(72, 'A') + "\n/w==</base64></value>");
}

// ---- reading ----------------------------------------------------------------------------

struct ReadCase {
    const char* xml;
    // nullopt means ReadXml must return false, leave the offset at 0 and leave the value invalid.
    std::optional<XmlRpcValue> expected;  // nullopt: reading fails
    // Expected text from the final offset to the end. For most rows the whole input is consumed
    // and this is empty.
    const char* rest = "";                // the text left after the value
};

TEST(XmlRpcValueRead, Table) {
    // Expected fields for the dateTime row, built the same way the writer tests build them.
    std::tm parsed = Time(2009, 3, 5, 14, 3, 9);
    // Integers clamp to INT_MAX or INT_MIN when out of range and stop at the first non-digit.
    // Booleans accept only 0 or 1. "1,5" reads as 1.0 and "0x10" as 16.0. A numeric entity keeps
    // its low 8 bits: 321 and -191 both become 65. "&#x41;" yields byte 0 because only decimal
    // digits count. An array ends at its first unreadable element, and that is still a success
    // with the rest left unread.
    const std::vector<ReadCase> cases = {
        // ints and booleans: white space before the type tag and the digits, strtol rules
        {"<value>  <i4> 42 </i4></value>", XmlRpcValue(42)},
        {"<value><int>-7</int></value>", XmlRpcValue(-7)},
        {"<value><int>+15</int></value>", XmlRpcValue(15)},
        {"<value><i4>12abc</i4></value>", XmlRpcValue(12)},
        {"<value><i4>abc</i4></value>", std::nullopt},
        {"<value><i4></i4></value>", std::nullopt},
        {"<value><i4>99999999999</i4></value>", XmlRpcValue(INT_MAX)},
        {"<value><i4>-99999999999999999999999</i4></value>", XmlRpcValue(INT_MIN)},
        {"<value><boolean>1</boolean></value>", XmlRpcValue(true)},
        {"<value><boolean> 0</boolean></value>", XmlRpcValue(false)},
        {"<value><boolean>2</boolean></value>", std::nullopt},
        {"<value><boolean>-1</boolean></value>", std::nullopt},
        {"<value><boolean>true</boolean></value>", std::nullopt},
        // doubles as strtod reads them
        {"<value><double>2.5</double></value>", XmlRpcValue(2.5)},
        {"<value><double> -1e3</double></value>", XmlRpcValue(-1000.0)},
        {"<value><double>1,5</double></value>", XmlRpcValue(1.0)},
        {"<value><double>0x10</double></value>", XmlRpcValue(16.0)},
        {"<value><double>x</double></value>", std::nullopt},
        // strings with or without <string>, the empty value, unescaping
        {"<value>plain</value>", XmlRpcValue("plain")},
        {"<value>  plain</value>", XmlRpcValue("  plain")},
        {"<value></value>", XmlRpcValue("")},
        {"<value>  </value>", XmlRpcValue("")},
        {"<value><string></string></value>", XmlRpcValue("")},
        {"<value><string>x&#65;y</string></value>", XmlRpcValue("xAy")},
        {"<value>a&lt;b&amp;c&gt;&apos;&quot;</value>", XmlRpcValue("a<b&c>'\"")},
        {"<value>&unknown;</value>", XmlRpcValue("&unknown;")},
        {"<value>&#321;&#-191;</value>", XmlRpcValue("AA")},  // low 8 bits
        {"<value>&#x41;</value>", XmlRpcValue(std::string(1, '\0'))},
        {"<value>&#;</value>", XmlRpcValue(std::string(1, '\0'))},
        {"<value>&#12</value>", XmlRpcValue("&#12")},
        {"<value>&#</value>", XmlRpcValue("&#")},
        {"<value>tail&</value>", XmlRpcValue("tail&")},
        {"<value>&#65 trailing;x</value>", XmlRpcValue("Ax")},
        {"<value>no end", std::nullopt},
        {"<value><string>no end", std::nullopt},
        // dateTime
        {"<value><dateTime.iso8601>20090305T14:03:09</dateTime.iso8601></value>",
         XmlRpcValue(parsed)},
        {"<value><dateTime.iso8601>2009030514:03:09</dateTime.iso8601></value>", std::nullopt},
        {"<value><dateTime.iso8601>20090305T14:03</dateTime.iso8601></value>", std::nullopt},
        {"<value><dateTime.iso8601>20090305T14:03:09", std::nullopt},
        // base64: skips what is not in the alphabet, padding ends the data
        {"<value><base64>YWJj\nZA==</base64></value>",
         XmlRpcValue(XmlRpcValue::Binary{'a', 'b', 'c', 'd'})},
        {"<value><base64> Y W\r\nJj </base64></value>",
         XmlRpcValue(XmlRpcValue::Binary{'a', 'b', 'c'})},
        {"<value><base64>YWI=</base64></value>", XmlRpcValue(XmlRpcValue::Binary{'a', 'b'})},
        {"<value><base64>YQ==YWJj</base64></value>", XmlRpcValue(XmlRpcValue::Binary{'a'})},
        {"<value><base64>YWJjZA</base64></value>", XmlRpcValue(XmlRpcValue::Binary{'a', 'b', 'c'})},
        {"<value><base64>YWJjY=Jj</base64></value>",
         XmlRpcValue(XmlRpcValue::Binary{'a', 'b', 'c'})},
        {"<value><base64>=YWJj</base64></value>", XmlRpcValue(XmlRpcValue::Binary{})},
        {"<value><base64></base64></value>", XmlRpcValue(XmlRpcValue::Binary{})},
        {"<value><base64>YWJj", std::nullopt},
        // arrays: elements until the first that fails; <data> is required
        {"<value><array><data><value><i4>1</i4></value> <value>two</value></data></array></value>",
         Array({XmlRpcValue(1), XmlRpcValue("two")})},
        {"<value><array><data></data></array></value>", Array({})},
        {"<value><array><data><value><i4>1</i4></value><value><bogus>2</bogus></value>"
         "</data></array></value>",
         Array({XmlRpcValue(1)}), "</data></array></value>"},
        {"<value><array><value><i4>1</i4></value></array></value>", std::nullopt},
        // structs: first of a duplicate wins, a bad member spoils the whole struct
        {"<value><struct><member><name>a</name><value><i4>1</i4></value></member>"
         "<member><name>a</name><value><i4>2</i4></value></member></struct></value>",
         Struct({{"a", 1}})},
        {"<value><struct>\n<member>\n<name>b</name>\n<value>x</value>\n</member>\n<member>"
         "<name>a</name><value><i4>2</i4></value></member></struct></value>",
         Struct({{"a", 2}, {"b", "x"}})},
        {"<value><struct><member><name>a&amp;b</name><value>v</value></member></struct></value>",
         Struct({{"a&amp;b", "v"}})},  // names are taken raw
        {"<value><struct><member><value>v</value></member></struct></value>", Struct({{"", "v"}})},
        {"<value><struct></struct></value>", Struct({})},
        {"<value><struct><member><name>a</name><value><boolean>5</boolean></value></member>"
         "</struct></value>",
         std::nullopt},
        {"<value><struct><member><name>a</name></member></struct></value>", std::nullopt},
        // not a value, or an unknown type
        {"<i4>1</i4>", std::nullopt},
        {"", std::nullopt},
        {"<value>", std::nullopt},
        {"<value><nil/></value>", std::nullopt},
        {"<value><i4", std::nullopt},
    };
    // Every row starts from offset 0 of its own string.
    for (const ReadCase& c : cases) {
        const std::string xml = c.xml;
        std::size_t offset = 0;
        // Starts as int 3, so a failed read must visibly replace it with an invalid value rather
        // than leave it untouched.
        XmlRpcValue value(3);  // reading replaces whatever was there
        const bool ok = value.ReadXml(xml, offset);
        // On failure, all three effects must hold together: false returned, offset unmoved, value
        // cleared.
        if (!c.expected) {
            EXPECT_FALSE(ok) << xml;
            EXPECT_EQ(offset, 0u) << xml;
            EXPECT_FALSE(value.Valid()) << xml;
            continue;
        }
        ASSERT_TRUE(ok) << xml;
        // The type is checked on its own so a mismatch reports clearly. The == check then prints
        // what was read, in its written form.
        EXPECT_EQ(value.GetType(), c.expected->GetType()) << xml;
        EXPECT_TRUE(value == *c.expected) << xml << " read as " << value.ToXml();
        // Shows where the reader stopped. For the array with a bad second element, it stops before
        // "</data>".
        EXPECT_EQ(xml.substr(offset), c.rest) << xml;
    }
}

// "19991231" becomes tm_year 99 (1999 - 1900) and tm_mon 11 (December counted from 0). tm_isdst is
// -1, so the daylight-saving decision is left to later conversion. The weekday and day of year
// stay 0.
TEST(XmlRpcValueRead, DateTimeFieldsAndDaylightSaving) {
    std::size_t offset = 0;
    // This constructor takes the same text-and-offset pair as ReadXml and reads the value at the
    // offset.
    XmlRpcValue value(
        std::string_view("<value><dateTime.iso8601>19991231T23:59:58</dateTime.iso8601></value>"),
        offset);
    ASSERT_EQ(value.GetType(), XmlRpcValue::Type::kDateTime);
    const std::tm& time = value.AsDateTime();
    EXPECT_EQ(time.tm_year, 99);
    EXPECT_EQ(time.tm_mon, 11);
    EXPECT_EQ(time.tm_mday, 31);
    EXPECT_EQ(time.tm_hour, 23);
    EXPECT_EQ(time.tm_min, 59);
    EXPECT_EQ(time.tm_sec, 58);
    EXPECT_EQ(time.tm_isdst, -1);
    EXPECT_EQ(time.tm_wday, 0);  // not derived from the text
    EXPECT_EQ(time.tm_yday, 0);
}

// Reads three values in a row from one string by passing the same offset forward.
TEST(XmlRpcValueRead, OffsetMovesPastThisValueOnlyAndStaysOnFailure) {
    const std::string text = "junk  <value><i4>1</i4></value>\n<value>two</value><value><boolean>7";
    // Offset 4 is the first of the two spaces after "junk". The reader must skip that white space
    // before "<value>".
    std::size_t offset = 4;
    XmlRpcValue first;
    ASSERT_TRUE(first.ReadXml(text, offset));
    EXPECT_EQ(first, XmlRpcValue(1));
    // The offset stops right after "</value>", before the line feed. The next read has to skip the
    // line feed itself.
    EXPECT_EQ(offset, text.find("\n<value>two"));
    XmlRpcValue second;
    ASSERT_TRUE(second.ReadXml(text, offset));
    EXPECT_EQ(second, XmlRpcValue("two"));
    const std::size_t before = offset;
    XmlRpcValue third;
    // An unterminated boolean with an invalid digit fails, and the offset stays where this read
    // started.
    EXPECT_FALSE(third.ReadXml(text, offset));
    EXPECT_EQ(offset, before);
    // An offset already beyond the text must fail without reading and without being changed.
    std::size_t pastEnd = text.size() + 1;
    EXPECT_FALSE(third.ReadXml(text, pastEnd));
    EXPECT_EQ(pastEnd, text.size() + 1);
}

// One nested document holding every type. It is read from each of its prefixes in turn.
TEST(XmlRpcValueRead, NeverReadsPastTheEndOfTheText) {
    // Each prefix lives in a buffer of exactly its size; the sanitizers see any overrun.
    const std::string full =
        "<value><struct><member><name>a</name><value><array><data><value><double>1.5e3</double>"
        "</value><value><dateTime.iso8601>20090305T14:03:09</dateTime.iso8601></value><value>"
        "<base64>YWJj</base64></value><value>x&#65;&amp;</value><value><i4>-12</i4></value>"
        "</data></array></value></member></struct></value>";
    for (std::size_t length = 0; length <= full.size(); ++length) {
        // A vector holds exactly length bytes and, unlike a std::string, no terminating zero. Any
        // read one byte too far is therefore outside the allocation.
        std::vector<char> buffer(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        std::size_t offset = 0;
        XmlRpcValue value;
        const bool ok = value.ReadXml(std::string_view(buffer.data(), buffer.size()), offset);
        // Whether or not the read succeeds, the offset may never pass the end of the prefix.
        EXPECT_LE(offset, length);
        // Only the full text is required to succeed. Shorter prefixes are checked only for staying
        // in bounds.
        if (length == full.size()) {
            EXPECT_TRUE(ok);
        }
    }
}

// ---- nesting ----------------------------------------------------------------------------

std::string Nested(int depth, bool structs = false) {
    // Wraps depth containers around one int. With structs, odd levels are a struct holding a
    // member named "m", so arrays and structs alternate. The closing loop counts back down so each
    // closer matches its opener. For depth 2 with structs: array, struct, int, then
    // "</member></struct></value>", then "</data></array></value>".
    std::string xml;
    for (int i = 0; i < depth; ++i) {
        xml += structs && i % 2 == 1 ? "<value><struct><member><name>m</name>"
                                     : "<value><array><data>";
    }
    xml += "<value><i4>1</i4></value>";
    for (int i = depth - 1; i >= 0; --i) {
        xml += structs && i % 2 == 1 ? "</member></struct></value>" : "</data></array></value>";
    }
    return xml;
}

TEST(XmlRpcValueRead, NestingUpToTheLimitIsRead) {
    for (bool structs : {false, true}) {
        // kMaxNesting containers around the innermost int must still read completely.
        const std::string xml = Nested(XmlRpcValue::kMaxNesting, structs);
        std::size_t offset = 0;
        XmlRpcValue value;
        ASSERT_TRUE(value.ReadXml(xml, offset)) << structs;
        EXPECT_EQ(offset, xml.size());
        // Nested builds exactly what the writer produces, with no white space, the i4 tag and one
        // member per struct, so the text must round-trip unchanged.
        EXPECT_EQ(value.ToXml(), xml);
        // Copying and comparing at the maximum depth must also work.
        const XmlRpcValue copy = value;
        EXPECT_TRUE(copy == value);
    }
}

// An outer array around a Nested(kMaxNesting) document puts the innermost int one level past the
// limit.
TEST(XmlRpcValueRead, DeeperNestingRefusesTheWholeDocument) {
    for (bool structs : {false, true}) {
        // One level too deep, inside an array whose other elements are fine: no truncated
        // result, the document is refused.
        const std::string xml = "<value><array><data><value><i4>5</i4></value>" +
                                Nested(XmlRpcValue::kMaxNesting, structs) +
                                "</data></array></value>";
        std::size_t offset = 0;
        // Starts valid, so the refusal must clear it.
        XmlRpcValue value(1);
        EXPECT_FALSE(value.ReadXml(xml, offset)) << structs;
        // Even though the first element <i4>5</i4> reads fine, the offset must not move.
        EXPECT_EQ(offset, 0u);
        EXPECT_FALSE(value.Valid());
    }
}

// 100000 levels must be refused cleanly rather than crash. The depth limit has to stop the reader
// long before that depth.
TEST(XmlRpcValueRead, HundredThousandNestedArraysDoNotCrash) {
    std::string xml;
    for (int i = 0; i < 100000; ++i) {
        xml += "<value><array><data>";
    }
    for (int i = 0; i < 100000; ++i) {
        xml += "</data></array></value>";
    }
    std::size_t offset = 0;
    XmlRpcValue value;
    EXPECT_FALSE(value.ReadXml(xml, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(value.Valid());
}

// ---- typed access -----------------------------------------------------------------------

void ExpectError(const std::function<void()>& action, const std::string& message) {
    // Only XmlRpcException is caught. Any other exception escapes the lambda and fails the test
    // through gtest. Returning normally is reported as a failure too.
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const XmlRpcException& error) {
        EXPECT_EQ(error.Message(), message);
        // Every access error checked here carries code -1.
        EXPECT_EQ(error.Code(), -1);
        // what() must return the same text as Message().
        EXPECT_STREQ(error.what(), message.c_str());
    }
}

TEST(XmlRpcValueAccess, ErrorMessagesAndCodes) {
    XmlRpcValue number(5);
    // Const, so an index past the end throws a range error instead of growing the array the way a
    // writable access does.
    const XmlRpcValue threeElements = Array({XmlRpcValue(1), XmlRpcValue(2), XmlRpcValue(3)});
    ExpectError([&] { number.AsString(); }, "type error");
    ExpectError([&] { number.AsBool(); }, "type error");
    ExpectError([&] { number.AsDouble(); }, "type error");
    ExpectError([&] { number.AsDateTime(); }, "type error");
    ExpectError([&] { number.AsBinary(); }, "type error");
    ExpectError([&] { XmlRpcValue("x").AsInt(); }, "type error");
    ExpectError([&] { static_cast<const XmlRpcValue&>(number).AsString(); }, "type error");
    // Size is defined only for strings, base64, arrays and structs. Even an invalid value throws
    // here, unlike the As methods on a writable invalid value.
    ExpectError([&] { number.Size(); }, "type error");
    ExpectError([&] { XmlRpcValue(true).Size(); }, "type error");
    ExpectError([&] { XmlRpcValue().Size(); }, "type error");
    ExpectError([&] { number[0]; }, "type error: expected an array");
    ExpectError([&] { static_cast<const XmlRpcValue&>(number)[0]; },
                "type error: expected an array");
    // The const subscript cannot turn an invalid value into an array, so it throws.
    ExpectError([&] { static_cast<const XmlRpcValue&>(XmlRpcValue())[0]; },
                "type error: expected an array");
    ExpectError([&] { threeElements[3]; }, "range error: array index too large");
    ExpectError([&] { number["x"]; }, "type error: expected a struct");
    ExpectError([&] { threeElements.AsStruct(); }, "type error: expected a struct");
    // The valid last index still reads through the const subscript.
    EXPECT_EQ(threeElements[2], XmlRpcValue(3));
    // None of the failed accesses above converted or cleared the int.
    EXPECT_EQ(number.GetType(), XmlRpcValue::Type::kInt);  // failed access changed nothing
}

// A writable As call or subscript on an invalid value turns it into the requested type, holding
// that type's default.
TEST(XmlRpcValueAccess, InvalidValueSilentlyBecomesTheAskedType) {
    struct Case {
        std::function<void(XmlRpcValue&)> access;
        XmlRpcValue::Type type;
    };
    const std::vector<Case> cases = {
        {[](XmlRpcValue& v) { EXPECT_FALSE(v.AsBool()); }, XmlRpcValue::Type::kBoolean},
        {[](XmlRpcValue& v) { EXPECT_EQ(v.AsInt(), 0); }, XmlRpcValue::Type::kInt},
        {[](XmlRpcValue& v) { EXPECT_EQ(v.AsDouble(), 0.0); }, XmlRpcValue::Type::kDouble},
        {[](XmlRpcValue& v) { EXPECT_EQ(v.AsString(), ""); }, XmlRpcValue::Type::kString},
        {[](XmlRpcValue& v) { EXPECT_EQ(v.AsDateTime().tm_year, 0); },
         XmlRpcValue::Type::kDateTime},
        {[](XmlRpcValue& v) { EXPECT_TRUE(v.AsBinary().empty()); }, XmlRpcValue::Type::kBase64},
        {[](XmlRpcValue& v) { EXPECT_TRUE(v.AsArray().empty()); }, XmlRpcValue::Type::kArray},
        {[](XmlRpcValue& v) { EXPECT_TRUE(v.AsStruct().empty()); }, XmlRpcValue::Type::kStruct},
    };
    for (const Case& c : cases) {
        XmlRpcValue value;
        EXPECT_EQ(value.GetType(), XmlRpcValue::Type::kInvalid);
        // The access itself converts the value and checks its default contents.
        c.access(value);
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(static_cast<int>(c.type), static_cast<int>(value.GetType()));
    }
    // References allow changes in place.
    XmlRpcValue text;
    // The As methods return references into the value, so += and indexing edit it in place.
    text.AsString() += "abc";
    text.AsString()[0] = 'A';
    EXPECT_EQ(text.AsString(), "Abc");
    // The const forms read an invalid value as the default and leave it invalid.
    const XmlRpcValue invalid;
    EXPECT_EQ(invalid.AsInt(), 0);
    EXPECT_EQ(invalid.AsString(), "");
    EXPECT_FALSE(invalid.Valid());
}

TEST(XmlRpcValueAccess, ArraysGrowAndStructsInsertOnWritableAccess) {
    XmlRpcValue value;
    // Writing index 2 of an invalid value makes it an array of 3. The two earlier elements are
    // filled with invalid values.
    value[2] = 7;
    ASSERT_EQ(value.GetType(), XmlRpcValue::Type::kArray);
    EXPECT_EQ(value.Size(), 3u);
    EXPECT_FALSE(value[0].Valid());
    EXPECT_FALSE(value[1].Valid());
    // Even a bare writable subscript grows the array, here to 5.
    value[4];
    EXPECT_EQ(value.Size(), 5u);
    // An index within the size assigns in place without growing.
    value[1] = "x";
    EXPECT_EQ(value.Size(), 5u);

    XmlRpcValue members;
    EXPECT_FALSE(members.HasMember("a"));
    // A writable name subscript inserts an invalid member. HasMember then reports it even though
    // nothing was assigned.
    XmlRpcValue& inserted = members["a"];
    EXPECT_FALSE(inserted.Valid());
    EXPECT_TRUE(members.HasMember("a"));
    EXPECT_EQ(members.Size(), 1u);
    members["a"] = 1;
    members["a"] = 2;  // the same member
    EXPECT_EQ(members.Size(), 1u);
    EXPECT_EQ(members["a"], XmlRpcValue(2));
    // HasMember on a non-struct returns false instead of throwing.
    EXPECT_FALSE(XmlRpcValue(3).HasMember("a"));
    EXPECT_FALSE(XmlRpcValue().HasMember("a"));
}

TEST(XmlRpcValueAccess, SizeValidityAndTypeCodes) {
    // "Grüße" in UTF-8 is G, r, two bytes for ü, two for ß, and e: 7 bytes.
    EXPECT_EQ(XmlRpcValue("Gr\xc3\xbc\xc3\x9f"
                          "e")
                  .Size(),
              7u);  // bytes, not characters
    EXPECT_EQ(XmlRpcValue(Bytes(9)).Size(), 9u);
    EXPECT_EQ(Array({1, 2}).Size(), 2u);
    EXPECT_EQ(Struct({{"a", 1}, {"b", 2}, {"c", 3}}).Size(), 3u);
    EXPECT_FALSE(XmlRpcValue().Valid());
    XmlRpcValue value("x");
    EXPECT_TRUE(value.Valid());
    value.Clear();
    EXPECT_FALSE(value.Valid());
    // Type codes run 0 to 8 in this order.
    const std::vector<std::pair<XmlRpcValue, int>> codes = {
        {XmlRpcValue(), 0},         {XmlRpcValue(true), 1}, {XmlRpcValue(1), 2},
        {XmlRpcValue(1.0), 3},      {XmlRpcValue("s"), 4},  {XmlRpcValue(std::tm{}), 5},
        {XmlRpcValue(Bytes(1)), 6}, {Array({}), 7},         {Struct({}), 8},
    };
    for (const auto& [v, code] : codes) {
        EXPECT_EQ(static_cast<int>(v.GetType()), code);
    }
}

TEST(XmlRpcValueAccess, CopiesAreDeep) {
    // Nests a string in an array in a struct in an array, beside a binary, so the copy has to
    // reach every level.
    XmlRpcValue original = Array({Struct({{"list", Array({XmlRpcValue("a")})}}), Bytes(3)});
    XmlRpcValue copy = original;
    copy[0]["list"][0].AsString() = "changed";
    // Grows only the copy's list to 2 elements. The original's list must still have 1.
    copy[0]["list"][1] = 2;
    copy[1].AsBinary()[0] = 0;
    EXPECT_EQ(original[0]["list"].Size(), 1u);
    EXPECT_EQ(original[0]["list"][0], XmlRpcValue("a"));
    EXPECT_EQ(original[1].AsBinary(), Bytes(3));
    // Starts as an int, so assignment must replace the type as well as the contents.
    XmlRpcValue assigned(5);
    assigned = original;
    EXPECT_TRUE(assigned == original);
    // Clearing a nested array in the assigned copy must leave the original untouched.
    assigned[0]["list"].AsArray().clear();
    EXPECT_FALSE(assigned == original);
}

// Equality depends on type. 1, true and 1.0 all differ. Invalid equals invalid but not the empty
// string. Strings compare their full length, including bytes after an embedded zero.
TEST(XmlRpcValueAccess, Comparison) {
    EXPECT_TRUE(XmlRpcValue("OK") == XmlRpcValue("OK"));
    EXPECT_TRUE(XmlRpcValue("OK") != XmlRpcValue("Ok"));
    EXPECT_TRUE(XmlRpcValue(std::string("a\0b", 3)) != XmlRpcValue(std::string("a\0c", 3)));
    EXPECT_TRUE(XmlRpcValue(1) != XmlRpcValue(true));
    EXPECT_TRUE(XmlRpcValue(1) != XmlRpcValue(1.0));
    EXPECT_TRUE(XmlRpcValue() == XmlRpcValue());
    EXPECT_TRUE(XmlRpcValue() != XmlRpcValue(""));
    EXPECT_TRUE(XmlRpcValue(Time(2009, 3, 5, 1, 2, 3)) == XmlRpcValue(Time(2009, 3, 5, 1, 2, 3)));
    EXPECT_TRUE(XmlRpcValue(Time(2009, 3, 5, 1, 2, 3)) != XmlRpcValue(Time(2009, 3, 5, 1, 2, 4)));
    EXPECT_TRUE(Struct({{"a", 1}}) == Struct({{"a", 1}}));
    EXPECT_TRUE(Struct({{"a", 1}}) != Struct({{"b", 1}}));
    EXPECT_TRUE(Array({1, "x"}) != Array({1, "y"}));
}

// ---- the other implementation reads what we write ---------------------------------------

std::string Hex(const std::string& bytes) {
    // Two lowercase hex digits per byte, high half first: '<' (0x3c) becomes "3c".
    static const char* digits = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes from 0x80 up in range 128 to 255, so c >> 4 always indexes 0 to
    // 15.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string PythonBytes(const XmlRpcValue::Binary& bytes) {
    // Written as a Python expression that evaluates to the same bytes.
    return "bytes.fromhex('" + Hex(std::string(bytes.begin(), bytes.end())) + "')";
}

TEST(XmlRpcValueInterop, PythonReadsOurWriterUnchanged) {
    // Each value is paired with the text of a Python expression written beside its XML. Some
    // expected values differ in notation from ours: 1e20 and 100000000000000000000.000000 are the
    // same float, and the struct's expected dict has members in a different order than our sorted
    // output.
    std::vector<std::pair<XmlRpcValue, std::string>> cases = {
        {XmlRpcValue(true), "True"},
        {XmlRpcValue(false), "False"},
        {XmlRpcValue(0), "0"},
        {XmlRpcValue(INT_MAX), "2147483647"},
        {XmlRpcValue(INT_MIN), "-2147483648"},
        {XmlRpcValue(2.5), "2.5"},
        {XmlRpcValue(-0.125), "-0.125"},
        {XmlRpcValue(1e20), "1e20"},
        {XmlRpcValue(123456.75), "123456.75"},
        {XmlRpcValue("plain"), "'plain'"},
        {XmlRpcValue(""), "''"},
        {XmlRpcValue("a<b&c>d 'q' \"qq\""), "'a<b&c>d \\'q\\' \"qq\"'"},
        {XmlRpcValue("Gr\xc3\xbc\xc3\x9f"
                     "e \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87"),
         "'Gr\\u00fc\\u00dfe \\u20ac \\u4e2d\\u6587'"},
        {XmlRpcValue("&#65; stays"), "'&#65; stays'"},
        {XmlRpcValue(Time(2009, 3, 5, 14, 3, 9)), "datetime.datetime(2009, 3, 5, 14, 3, 9)"},
        {XmlRpcValue(Time(1999, 12, 31, 23, 59, 58)),
         "datetime.datetime(1999, 12, 31, 23, 59, 58)"},
        {Array({}), "[]"},
        {Struct({}), "{}"},
        {Array({XmlRpcValue(1), Array({XmlRpcValue(true), XmlRpcValue("x")}),
                Struct({{"k", Array({XmlRpcValue(2.5)})}})}),
         "[1, [True, 'x'], {'k': [2.5]}]"},
        {Struct({{"productCode", "ZT"}, {"a&b", 1}, {"<x>", "y"}, {"Zeta", Struct({{"in", -1}})}}),
         "{'productCode': 'ZT', 'a&b': 1, '<x>': 'y', 'Zeta': {'in': -1}}"},
    };
    // Binaries of 0 to 200 bytes cover every padding remainder and several line feeds.
    for (std::size_t n = 0; n <= 200; ++n) {
        cases.emplace_back(XmlRpcValue(Bytes(n)), PythonBytes(Bytes(n)));
    }
    test::TempDir dir("xmlrpc-loads");
    std::string lines;
    for (const auto& [value, expression] : cases) {
        // The XML is hex-encoded, so base64 line feeds and any tabs inside it cannot break the
        // one-line, tab-separated format of each case.
        lines += Hex(value.ToXml()) + "\t" + expression + "\n";
    }
    test::WriteFileText(dir / "cases.txt", lines);
    // With mergeOutput set, result.out is what the failure messages below print.
    const test::ProcessResult result = test::RunProcess(
        "python3",
        {test::XmlRpcTestScript("python_loads.py").string(), (dir / "cases.txt").string()},
        {.mergeOutput = true});
    EXPECT_EQ(result.status, 0) << result.out;
    std::size_t okLines = 0;
    // Counts every "ok\n" in the output. Searching again from at + 1 finds the next one.
    for (std::size_t at = result.out.find("ok\n"); at != std::string::npos;
         at = result.out.find("ok\n", at + 1)) {
        ++okLines;
    }
    // Each case must produce one "ok" line, so a case that fails or is skipped changes the count.
    EXPECT_EQ(okLines, cases.size()) << result.out;
}

}  // namespace
}  // namespace zentrova
