// The settings file on arbitrary contents: every key of the file and the program's own keys are
// read, then one key is written with a value taken from the input. The value written must read
// back equal, every other key of [General] must read as before, and every other line of the file
// must survive the write.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/settings.h"
#include "fuzz_scratch.h"

namespace {

namespace fs = std::filesystem;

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

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path file = fs::path(zentrova::fuzz::ScratchDirectory()) / "ZentrovaCE.conf";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    zentrova::IniSettings settings(file);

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

    // The key and value written come from the input too: any bytes may be a value.
    std::size_t mix = size;
    for (std::size_t i = 0; i < size; i += 7) {
        mix = mix * 31 + data[i];
    }
    const std::string& key = keys[mix % keys.size()];
    const std::string value(input.substr(size > 24 ? size - 24 : 0));
    settings.SetValue(key, value);

    if (settings.Value(key) != value) {
        std::abort();
    }
    for (const auto& [other, old] : before) {
        if (other != key && settings.Value(other) != old) {
            std::abort();
        }
    }
    if (UntouchedLines(ReadText(file), key) != UntouchedLines(input, key)) {
        std::abort();
    }
    return 0;
}
