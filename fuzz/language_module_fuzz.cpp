// The language-module loader on arbitrary file contents. Whatever loads must never show a text
// whose placeholders differ from the English text's (Format would then put an argument where it
// does not belong), nor an empty text; a module that does not load must say why.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings.h"
#include "fuzz_driver.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto table = zentrova::StringTable::Parse(text, &error);
    if (!table) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    const auto& english = zentrova::StringTable::English();
    for (auto id : zentrova::AllStringIds()) {
        const std::string& shown = table->Text(id);
        FUZZ_CHECK(!shown.empty());
        FUZZ_CHECK(zentrova::PlaceholdersOf(shown) == zentrova::PlaceholdersOf(english.Text(id)));
        FUZZ_CHECK(table->Contains(id) || shown == english.Text(id));
        table->Format(id, {"%s", "%d", "%%", "x"});
    }
}
