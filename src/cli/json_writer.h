#pragma once
// The one JSON object that --json prints. Every value is a string, so that values such as
// "000123" keep their leading zeros.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova {

// text as a JSON string literal: quotes, backslashes and control characters escaped; bytes that
// are not valid UTF-8 (a damaged or foreign record) become U+FFFD, so the output is always valid.
std::string JsonString(std::string_view text);

class JsonObject {
public:
    // Members appear in the order added.
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& AddArray(std::string_view key, const std::vector<JsonObject>& items);

    // The object on one line, without a line feed.
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> members_;  // key, JSON value
};

}  // namespace zentrova
