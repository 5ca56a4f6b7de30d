#pragma once
// The built-in English texts, compiled into the program.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/strings.h"

namespace zentrova {

// The English text of an id (a StringId's value, or a number a language module names); nothing
// for a number without one.
std::optional<std::string_view> EnglishView(uint32_t id);
// Every id with an English text, in increasing order.
std::vector<StringId> EnglishIds();

}  // namespace zentrova
