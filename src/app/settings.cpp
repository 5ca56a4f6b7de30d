#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace zentrova {
namespace {

std::optional<long long> ParseInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool IsSectionLine(std::string_view line) {
    line = Trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return line.empty() || line.front() == ';' || line.front() == '#';
}

// The key of a "key=value" line, nothing for other lines.
std::optional<std::string_view> KeyOf(std::string_view line) {
    if (IsComment(line) || IsSectionLine(line)) {
        return std::nullopt;
    }
    auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(line.substr(0, equals));
}

// Writes text to a temporary file beside `file` and renames it over it; the directory is
// created (0700) when missing. A new file is readable by its owner only; an existing file keeps
// its mode.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    const auto directory = file.parent_path();
    if (!directory.empty() && !std::filesystem::exists(directory, error)) {
        std::filesystem::create_directories(directory, error);
        if (error) {
            return false;
        }
        ::chmod(directory.c_str(), 0700);
    }
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    std::string temporary = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t written = 0;
    while (ok && written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ok = false;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

}  // namespace

// --- Typed values --------------------------------------------------------------------------------

uint32_t Settings::Language() const {
    auto text = Value(kSettingLanguage);
    if (!text) {
        return kDefaultLanguageCode;
    }
    auto number = ParseInteger(*text);
    if (!number || *number < 0 || *number > 0xFFFFFFFFLL) {
        return kDefaultLanguageCode;
    }
    return static_cast<uint32_t>(*number);
}

void Settings::SetLanguage(uint32_t code) {
    SetValue(kSettingLanguage, std::to_string(code));
}

std::string Settings::DefaultPin() const {
    auto text = Value(kSettingDefaultPin);
    if (!text || text->empty()) {
        return kDefaultStorePin;
    }
    return *text;
}

void Settings::SetDefaultPin(std::string_view pin) {
    SetValue(kSettingDefaultPin, pin);
}

std::filesystem::path Settings::CaFile() const {
    auto text = Value(kSettingCaFile);
    return text ? std::filesystem::path(*text) : std::filesystem::path();
}

void Settings::SetCaFile(const std::filesystem::path& file) {
    SetValue(kSettingCaFile, file.string());
}

int Settings::ClipboardClearSeconds() const {
    auto text = Value(kSettingClipboardClearSeconds);
    if (!text) {
        return kDefaultClipboardClearSeconds;
    }
    auto number = ParseInteger(*text);
    if (!number || *number < 0 || *number > 24 * 3600) {
        return kDefaultClipboardClearSeconds;
    }
    return static_cast<int>(*number);
}

void Settings::SetClipboardClearSeconds(int seconds) {
    SetValue(kSettingClipboardClearSeconds, std::to_string(seconds));
}

// --- MemorySettings ------------------------------------------------------------------------------

std::optional<std::string> MemorySettings::Value(std::string_view key) const {
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemorySettings::SetValue(std::string_view key, std::string_view value) {
    values_[std::string(key)] = std::string(value);
}

// --- INI value syntax ----------------------------------------------------------------------------

std::string EscapeIniValue(std::string_view value) {
    std::string out;
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    if (!value.empty() && value.front() == '@') {
        out += '@';  // a plain text starting with '@' is written as "@@..."
    }
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=') {
            needsQuotes = true;
        }
        if (escapeNextIfHex && HexDigit(c) >= 0) {
            const char* digits = "0123456789abcdef";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
            case '\0':
                out += "\\0";
                escapeNextIfHex = true;
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += c;
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    const char* digits = "0123456789abcdef";
                    out += "\\x";
                    if (u >= 16) {
                        out += digits[u >> 4];
                    }
                    out += digits[u & 15];
                    escapeNextIfHex = true;
                } else {
                    out += c;  // UTF-8 bytes as they stand
                }
        }
    }
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
        out = '"' + out + '"';
    }
    return out;
}

std::string UnescapeIniValue(std::string_view raw) {
    raw = Trim(raw);
    std::string out;
    bool inQuotes = false;
    std::size_t i = 0;
    // Blanks outside quotes at either end of a list element are dropped; inside they stay.
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= raw.size()) {
            break;
        }
        char e = raw[i++];
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                uint32_t cp = 0;
                while (i < raw.size() && HexDigit(raw[i]) >= 0) {
                    cp = (cp << 4) | static_cast<uint32_t>(HexDigit(raw[i]));
                    ++i;
                    if (cp > 0x10FFFF) {
                        cp = 0xFFFD;
                    }
                }
                AppendCodePoint(out, cp);
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                uint32_t cp = static_cast<uint32_t>(e - '0');
                while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7') {
                    cp = (cp << 3) | static_cast<uint32_t>(raw[i] - '0');
                    ++i;
                    if (cp > 0x10FFFF) {
                        cp = 0xFFFD;
                    }
                }
                AppendCodePoint(out, cp);
                break;
            }
            case '\n':  // a line continuation
                break;
            default:  // \" \' \? \\ and anything else: the character itself
                out += e;
        }
    }
    if (out.size() >= 2 && out[0] == '@' && out[1] == '@') {
        out.erase(0, 1);
    }
    return out;
}

// --- IniSettings ---------------------------------------------------------------------------------

std::filesystem::path IniSettings::DefaultFile() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".config";
    }
    return base / "Vostrel Security" / "ZentrovaCE.conf";
}

IniSettings::IniSettings() : file_(DefaultFile()) {}

IniSettings::IniSettings(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> IniSettings::Value(std::string_view key) const {
    bool inGeneral = false;
    for (const auto& line : ReadLines(file_)) {
        if (IsSectionLine(line)) {
            inGeneral = Trim(line) == "[General]";
            continue;
        }
        if (!inGeneral) {
            continue;
        }
        auto lineKey = KeyOf(line);
        if (lineKey && *lineKey == key) {
            return UnescapeIniValue(line.substr(line.find('=') + 1));
        }
    }
    return std::nullopt;
}

void IniSettings::SetValue(std::string_view key, std::string_view value) {
    auto lines = ReadLines(file_);
    const std::string entry = std::string(key) + "=" + EscapeIniValue(value);
    bool inGeneral = false;
    std::optional<std::size_t> generalHeader;
    std::optional<std::size_t> lastGeneralEntry;
    bool replaced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsSectionLine(lines[i])) {
            inGeneral = Trim(lines[i]) == "[General]";
            if (inGeneral && !generalHeader) {
                generalHeader = i;
            }
            continue;
        }
        if (!inGeneral) {
            continue;
        }
        auto lineKey = KeyOf(lines[i]);
        if (!lineKey) {
            continue;
        }
        if (*lineKey == key && !replaced) {
            lines[i] = entry;
            replaced = true;
        }
        lastGeneralEntry = i;
    }
    if (!replaced) {
        if (lastGeneralEntry) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastGeneralEntry) + 1, entry);
        } else if (generalHeader) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*generalHeader) + 1, entry);
        } else {
            // QSettings puts [General] first.
            std::vector<std::string> head{"[General]", entry};
            if (!lines.empty()) {
                head.emplace_back();
            }
            lines.insert(lines.begin(), head.begin(), head.end());
        }
    }
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    ReplaceFile(file_, text);
}

}  // namespace zentrova
