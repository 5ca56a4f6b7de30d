#pragma once
// The built-in English table as a list (one entry per identifier, in the order of StringId).
#include <string_view>
#include <vector>

#include "app/strings.h"

namespace zentrova {

struct EnglishString {
    StringId id;
    std::string_view text;
};

const std::vector<EnglishString>& EnglishStrings();

}  // namespace zentrova
