// The scanner's text helpers, escaping and unescaping, and the indexed searches agreeing with
// plain ones.
#include "xmlrpc/xml_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>

namespace zentrova {
namespace {

constexpr std::size_t kNone = std::string::npos;  // "offset stays" in the tables

TEST(XmlText, FindTag) {
    struct Case {
        std::string text;
        std::size_t from;
        bool found;
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"ab<x>cd<x>", 0, true, 5},  {"ab<x>cd<x>", 3, true, 10},
        {"ab<x>cd<x>", 8, false, 8}, {"ab<x", 0, false, 0},
        {"", 0, false, 0},           {"<x>", 4, false, 4},  // an offset past the end finds nothing
    };
    for (const Case& c : cases) {
        std::size_t offset = c.from;
        EXPECT_EQ(XmlScanner(c.text, false).FindTag("<x>", offset), c.found) << c.text;
        EXPECT_EQ(offset, c.after) << c.text;
    }
}

TEST(XmlText, NextTagIsSkipsOnlyWhiteSpace) {
    struct Case {
        std::string text;
        bool is;
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"<value>", true, 7},
        {" \t\r\n\v\f<value>x", true, 13},
        {"x<value>", false, 0},
        {"  <valu", false, 0},
        {"  ", false, 0},
        {"\xa0<value>", false, 0},  // a no-break space is no white space here
    };
    for (const Case& c : cases) {
        std::size_t offset = 0;
        EXPECT_EQ(XmlScanner(c.text, false).NextTagIs("<value>", offset), c.is) << c.text;
        EXPECT_EQ(offset, c.after) << c.text;
    }
    // Offsets at or past the end find nothing and stay.
    const std::string text = "<value>";
    for (std::size_t start : {text.size(), text.size() + 1, text.size() + 100}) {
        std::size_t offset = start;
        EXPECT_FALSE(XmlScanner(text, false).NextTagIs("<value>", offset));
        EXPECT_EQ(offset, start);
        EXPECT_EQ(XmlScanner(text, false).GetNextTag(offset), "");
        EXPECT_EQ(XmlScanner(text, false).ParseTag("<value>", offset), "");
        EXPECT_EQ(offset, start);
    }
}

TEST(XmlText, GetNextTag) {
    struct Case {
        std::string text;
        std::string tag;
        std::size_t after;
    };
    const std::vector<Case> cases = {
        {"<i4>42", "<i4>", 4}, {"  \n<a b='1'>x", "<a b='1'>", 12},
        {"text<i4>", "", 0},  // no '<' next: nothing, offset stays
        {"   text", "", 0},    {"  <unclosed", "<unclosed", 11},  // to the end of the text
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::size_t offset = 0;
        EXPECT_EQ(XmlScanner(c.text, false).GetNextTag(offset), c.tag) << c.text;
        EXPECT_EQ(offset, c.after) << c.text;
    }
}

TEST(XmlText, ParseTag) {
    struct Case {
        std::string text;
        std::string content;
        std::size_t after;  // kNone: offset stays at 0
    };
    const std::vector<Case> cases = {
        {"<name>abc</name>rest", "abc", 16},
        {"junk<name></name>", "", 17},
        {"<name>a&amp;b</name>", "a&amp;b", 20},  // raw, not unescaped
        {"<name>abc", "", kNone},
        {"abc</name>", "", kNone},
        {"</name><name>x</name>", "x", 21},
    };
    for (const Case& c : cases) {
        std::size_t offset = 0;
        EXPECT_EQ(XmlScanner(c.text, false).ParseTag("<name>", offset), c.content) << c.text;
        EXPECT_EQ(offset, c.after == kNone ? 0 : c.after) << c.text;
    }
}

TEST(XmlText, EncodeAndDecode) {
    EXPECT_EQ(XmlEncode("a<b>c&d'e\"f"), "a&lt;b&gt;c&amp;d&apos;e&quot;f");
    EXPECT_EQ(XmlEncode("plain \xc3\xa9"), "plain \xc3\xa9");
    struct Case {
        std::string encoded;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"&amp;lt;", "&lt;"},  // one pass only
        {"&#65;&#97;", "Aa"},
        {"&#256;&#321;", std::string("\0A", 2)},
        {"&#-1;", "\xff"},
        {"&# 66;", "B"},                         // atoi skips leading white space
        {"&#99999999999999999999999;", "\xff"},  // saturates as strtol does
        {"&#x41;", std::string(1, '\0')},
        {"&#;", std::string(1, '\0')},
        {"&#65", "&#65"},
        {"a&", "a&"},
        {"&", "&"},
        {"&#", "&#"},
        {"&bogus; &AMP;", "&bogus; &AMP;"},
        {"&#65;&#66", "A&#66"},
        {"&#6&#7;", "\x06"},  // the first ';' ends the reference
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlDecode(c.encoded), c.decoded) << c.encoded;
    }
    for (int byte = 0; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(XmlDecode(XmlEncode(one)), one) << byte;
    }
}

TEST(XmlText, ParseDecimalFollowsStrtol) {
    for (const char* text :
         {"0", "42", "  -17x", "+5", "\t\n 9", "-", "+", "", "abc", " - 3", "9223372036854775807",
          "9223372036854775808", "-9223372036854775808", "-99999999999999999999", "0012"}) {
        char* end = nullptr;
        const long expected = std::strtol(text, &end, 10);
        const std::size_t expectedUsed = end == text ? 0 : static_cast<std::size_t>(end - text);
        int64_t value = 123;
        const std::size_t used = ParseDecimal(text, value);
        EXPECT_EQ(used, expectedUsed) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(XmlText, RememberingScannerAgreesWithPlainSearch) {
    // Searches that move forward, jump back and repeat, as a reader does after a failure.
    std::mt19937 random(7);
    const std::string alphabet = "<>/ va";
    const std::vector<std::string> needles = {"<", ">", "</v>", "<v>", "va"};
    for (int round = 0; round < 300; ++round) {
        std::string text(static_cast<std::size_t>(random() % 64), ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        XmlScanner scanner(text);
        std::size_t from = 0;
        for (int query = 0; query < 60; ++query) {
            switch (random() % 4) {
                case 0:
                    from = random() % (text.size() + 2);  // anywhere, past the end too
                    break;
                case 1:
                    from += random() % 4;
                    break;
                default:
                    break;  // the same place again
            }
            const std::string& needle = needles[random() % needles.size()];
            const std::size_t expected = from > text.size() ? kNone : text.find(needle, from);
            ASSERT_EQ(scanner.Find(needle, from), expected) << text << " " << needle << " " << from;
        }
    }
}

}  // namespace
}  // namespace zentrova
