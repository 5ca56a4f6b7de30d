/*
 * Implements the byte-level helpers of the XML-RPC reader and writer: a bounded decimal reader,
 * escaping and unescaping of the five predefined entities and of decimal character references, and
 * XmlScanner, whose searches over one document can be memoised per needle. XmlDecode relies on
 * ParseDecimal for character references. FindTag, GetNextTag and ParseTag all go through Find, so
 * with remember set every search for a given needle shares one memo. The scanner keeps only a view
 * of the text, so the document must outlive it.
 */
#include "xmlrpc/xml_text.h"

#include <algorithm>
#include <limits>

namespace zentrova {

namespace {

// One of the five predefined entities: the byte it stands for, and its name including the closing
// ';', so a prefix match also checks the terminator.
struct Entity {
    char raw;
    std::string_view name;  // after the '&'
};

// Looked up in this order when decoding.
constexpr Entity kEntities[] = {
    {'<', "lt;"}, {'>', "gt;"}, {'&', "amp;"}, {'\'', "apos;"}, {'"', "quot;"},
};

}  // namespace

// Example: "  -12x" skips two spaces, takes the sign, accumulates -1 then -12, stops at 'x' and
// returns 5 with value -12.
std::size_t ParseDecimal(std::string_view text, int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && IsXmlSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    // Accumulate as a negative number so that the lowest value fits; saturate past the limits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t accumulated = 0;
    bool saturated = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const int digit = text[i] - '0';
        if (!saturated) {
            // (kMin + digit) / 10 rounds toward zero, so it is the smallest accumulated value for
            // which accumulated * 10 - digit still fits. Below it the digit would overflow; later
            // digits are still consumed but ignored.
            if (accumulated < (kMin + digit) / 10) {
                saturated = true;
            } else {
                accumulated = accumulated * 10 - digit;
            }
        }
        ++i;
    }
    if (i == digitsStart) {
        value = 0;
        return 0;
    }
    if (negative) {
        value = saturated ? kMin : accumulated;
    } else if (saturated || accumulated == kMin) {
        value = std::numeric_limits<int64_t>::max();
    } else {
        value = -accumulated;
    }
    return i;
}

void XmlEncodeAppend(std::string_view raw, std::string& out) {
    // Reserves only the unescaped length; each entity grows the string further as needed.
    out.reserve(out.size() + raw.size());
    for (char c : raw) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

std::string XmlEncode(std::string_view raw) {
    std::string out;
    XmlEncodeAppend(raw, out);
    return out;
}

std::string XmlDecode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    // The next ';' at or after some position. It only moves forward, and once none is left none
    // will be, so a text full of "&#" without ';' stays linear.
    std::size_t semicolon = 0;
    bool semicolonKnown = false;
    std::size_t i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        // An '&' as the last byte cannot start anything and is copied.
        if (c != '&' || i + 1 >= encoded.size()) {
            out += c;
            ++i;
            continue;
        }
        // A character reference needs at least one byte after "&#". A "&#" at the very end falls
        // through to the entity check, matches nothing and keeps the '&'.
        if (encoded[i + 1] == '#' && i + 2 < encoded.size()) {
            // The cached ';' is reused while it still lies at or after the digits. Once a search
            // has found none, no later search is made.
            if (!semicolonKnown || (semicolon != std::string_view::npos && semicolon < i + 2)) {
                semicolon = encoded.find(';', i + 2);
                semicolonKnown = true;
            }
            if (semicolon != std::string_view::npos) {
                int64_t number = 0;
                // Whatever ParseDecimal cannot read counts as 0, and only the low byte is kept:
                // "&#321;" gives 321 & 0xFF = 65, which is 'A'.
                ParseDecimal(encoded.substr(i + 2, semicolon - (i + 2)), number);
                out += static_cast<char>(static_cast<uint64_t>(number) & 0xFF);
                i = semicolon + 1;
                continue;
            }
            // With no ';' anywhere ahead, the '&' is copied and "#..." follows as plain text.
            out += c;
            ++i;
            continue;
        }
        const std::string_view rest = encoded.substr(i + 1);
        const Entity* match = nullptr;
        for (const Entity& entity : kEntities) {
            if (rest.starts_with(entity.name)) {
                match = &entity;
                break;
            }
        }
        if (match != nullptr) {
            out += match->raw;
            // Skips the '&' plus the matched name, which already includes the ';'.
            i += 1 + match->name.size();
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

XmlScanner::XmlScanner(std::string_view text, bool remember) : text_(text), remember_(remember) {}

namespace {

// Tags are a few bytes long: a plain loop beats a call to memcmp.
bool SameBytes(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Linear over the needles seen so far; each distinct needle text gets one entry.
XmlScanner::Needle& XmlScanner::MemoFor(std::string_view needle) {
    for (Needle& known : needles_) {
        if (known.text.size() == needle.size() &&
            SameBytes(known.text.data(), needle.data(), needle.size())) {
            return known;
        }
    }
    needles_.push_back(Needle{std::string(needle), std::string_view::npos, 0});
    return needles_.back();
}

std::size_t XmlScanner::Find(std::string_view needle, std::size_t from) {
    // Searching from exactly the end is allowed and gives npos through find. An empty needle is
    // never reported, though std::string_view::find would match it.
    if (from > text_.size() || needle.empty()) {
        return std::string_view::npos;
    }
    if (!remember_) {
        return text_.find(needle, from);
    }
    Needle& memo = MemoFor(needle);
    // The last search from `from` found `answer`: nothing lies between them.
    if (memo.from != std::string_view::npos && memo.from <= from &&
        (memo.answer == std::string_view::npos || from <= memo.answer)) {
        return memo.answer;
    }
    memo.from = from;
    memo.answer = text_.find(needle, from);
    return memo.answer;
}

bool XmlScanner::FindTag(std::string_view tag, std::size_t& offset) {
    const std::size_t at = Find(tag, offset);
    if (at == std::string_view::npos) {
        return false;
    }
    offset = at + tag.size();
    return true;
}

bool XmlScanner::NextTagIs(std::string_view tag, std::size_t& offset) {
    std::size_t at = offset;
    while (at < text_.size() && IsXmlSpace(text_[at])) {
        ++at;
    }
    // The first test covers an offset already past the end. The size test comes before SameBytes,
    // so no byte past the text is compared.
    if (at > text_.size() || text_.size() - at < tag.size() ||
        !SameBytes(text_.data() + at, tag.data(), tag.size())) {
        return false;
    }
    offset = at + tag.size();
    return true;
}

std::string_view XmlScanner::GetNextTag(std::size_t& offset) {
    std::size_t at = offset;
    while (at < text_.size() && IsXmlSpace(text_[at])) {
        ++at;
    }
    // Text that is not a tag, such as untyped string content, returns empty and leaves offset
    // where it was, so its leading white space stays with it.
    if (at >= text_.size() || text_[at] != '<') {
        return {};
    }
    const std::size_t close = Find(">", at);
    // An unclosed '<' takes the rest of the text as the tag, so offset reaches the end.
    const std::size_t end = close == std::string_view::npos ? text_.size() : close + 1;
    offset = end;
    return text_.substr(at, end - at);
}

std::string_view XmlScanner::ParseTag(std::string_view tag, std::size_t& offset, bool* found) {
    if (found != nullptr) {
        *found = false;
    }
    if (tag.empty()) {
        return {};
    }
    const std::size_t open = Find(tag, offset);
    if (open == std::string_view::npos) {
        return {};
    }
    // "<name>" becomes "</name>"; the first byte of tag is dropped, whatever it is.
    closing_.assign("</");
    closing_.append(tag.substr(1));
    const std::size_t contentStart = open + tag.size();
    // The closing tag is looked for only after the opening one ends. offset moves only when both
    // are found.
    const std::size_t close = Find(closing_, contentStart);
    if (close == std::string_view::npos) {
        return {};
    }
    offset = close + closing_.size();
    if (found != nullptr) {
        *found = true;
    }
    return text_.substr(contentStart, close - contentStart);
}

}  // namespace zentrova
