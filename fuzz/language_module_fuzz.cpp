// The language-module loader on arbitrary file contents. Whatever loads must never show a text
// whose placeholders differ from the English text's (Format would then put an argument where it
// does not belong), nor an empty text; a module that does not load must say why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto table = zentrova::StringTable::Parse(text, &error);
    if (!table) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    const auto& english = zentrova::StringTable::English();
    for (auto id : zentrova::AllStringIds()) {
        const std::string& shown = table->Text(id);
        if (shown.empty() ||
            zentrova::PlaceholdersOf(shown) != zentrova::PlaceholdersOf(english.Text(id)) ||
            (!table->Contains(id) && shown != english.Text(id))) {
            std::abort();
        }
        table->Format(id, {"%s", "%d", "%%", "x"});
    }
    return 0;
}
