// The settings file's text on arbitrary contents, in memory (IniSettings reads and writes its
// file through IniDocument): every key of the file and the program's own keys are read, then one
// key is written with a value taken from the input. In the text written, read again, the value
// must read back equal and every other key of [General] as before; every other line of the file
// must survive the write.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "fuzz_driver.h"

namespace {

// The typed values read through the document, as IniSettings reads them through its file.
class DocumentSettings : public zentrova::Settings {
public:
    explicit DocumentSettings(std::string_view text) : document_(text) {}
    std::optional<std::string> Value(std::string_view key) const override {
        return document_.Value(key);
    }
    void SetValue(std::string_view key, std::string_view value) override {
        document_.SetValue(key, value);
    }
    std::string Text() const { return document_.Text(); }

private:
    zentrova::IniDocument document_;
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Keys as QSettings writes them unescaped: letters, digits, '_', '-' and '.'.
bool IsPlainKey(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> NonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (i > start) {
                lines.emplace_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return lines;
}

// The lines a write of `key` must leave as they are: all but that key's entries and the header
// a write may add.
std::vector<std::string> UntouchedLines(std::string_view text, std::string_view key) {
    std::vector<std::string> kept;
    for (auto& line : NonEmptyLines(text)) {
        const auto equals = line.find('=');
        if (Trim(line) == "[General]" || (equals != std::string::npos &&
                                          Trim(std::string_view(line).substr(0, equals)) == key)) {
            continue;
        }
        kept.push_back(std::move(line));
    }
    return kept;
}

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DocumentSettings settings(input);

    std::vector<std::string> keys = {zentrova::kSettingLanguage, zentrova::kSettingDefaultPin,
                                     zentrova::kSettingCaFile,
                                     zentrova::kSettingClipboardClearSeconds};
    for (const auto& line : NonEmptyLines(input)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || keys.size() >= 24) {
            continue;
        }
        const auto key = Trim(std::string_view(line).substr(0, equals));
        if (IsPlainKey(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.emplace_back(key);
        }
    }
    std::map<std::string, std::optional<std::string>> before;
    for (const auto& key : keys) {
        before[key] = settings.Value(key);
    }
    settings.Language();
    settings.DefaultPin();
    settings.CaFile();
    settings.ClipboardClearSeconds();
    settings.SavedWindowGeometry();
    settings.ListView();
    settings.CallLimits();

    // The key and value written come from the input too: any bytes may be a value.
    std::size_t mix = size;
    for (std::size_t i = 0; i < size; i += 7) {
        mix = mix * 31 + data[i];
    }
    const std::string& key = keys[mix % keys.size()];
    const std::string value(input.substr(size > 24 ? size - 24 : 0));
    settings.SetValue(key, value);

    const std::string written = settings.Text();
    const zentrova::IniDocument reread(written);
    FUZZ_CHECK(reread.Value(key) == value);
    for (const auto& [other, old] : before) {
        FUZZ_CHECK(other == key || reread.Value(other) == old);
    }
    FUZZ_CHECK(UntouchedLines(written, key) == UntouchedLines(input, key));
}
