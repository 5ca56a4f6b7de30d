/*
 * Turns text into JSON string literals and builds a JSON object whose member values are
 * already-encoded JSON text. Add encodes a string value, AddArray nests the Text of other objects,
 * and Text joins keys and values in the order they were added.
 */
#include "cli/json_writer.h"

#include <cstdint>

#include "otp/hex.h"
#include "store/token_record.h"

namespace zentrova {

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<uint8_t>(text.front());
        const std::size_t length = Utf8SequenceLength(text);
        // A length of 0 marks a byte that starts no valid UTF-8 sequence. Only that one byte is
        // replaced and dropped, so the next byte is tried afresh.
        if (length == 0) {
            out += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out.append(text.substr(0, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += HexDigit(c >> 4);
            out += HexDigit(c & 0xF);
        } else {
            out += static_cast<char>(c);
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    members_.emplace_back(std::string(key), JsonString(value));
    return *this;
}

JsonObject& JsonObject::AddArray(std::string_view key, const std::vector<JsonObject>& items) {
    std::string array = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            array += ',';
        }
        // Nested objects are joined with commas, and an empty vector gives [].
        array += items[i].Text();
    }
    array += ']';
    members_.emplace_back(std::string(key), std::move(array));
    return *this;
}

std::string JsonObject::Text() const {
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += JsonString(members_[i].first);
        out += ':';
        out += members_[i].second;
    }
    out += '}';
    return out;
}

}  // namespace zentrova
