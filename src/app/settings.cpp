/*
 * Reads and writes the program's settings as text values in an INI file laid out the way QSettings
 * lays it out. Typed getters parse the stored text and fall back to a default for a missing,
 * unparsable or out-of-range value; setters store the text form. IniSettings loads the file once,
 * on first use, and on each SetValue rereads it, sets the key in the [General] section and
 * replaces the file atomically. IniDocument keeps the file as lines, so lines and sections it does
 * not touch are written back unchanged. EscapeIniValue and UnescapeIniValue convert between a
 * value and its escaped form in the file.
 */
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "otp/ascii.h"
#include "otp/hex.h"
#include "store/atomic_file.h"
#include "store/token_store.h"

namespace zentrova {
namespace {

// Blanks around the number are allowed; trailing text, an empty text or a value beyond long long
// gives nothing, and from_chars refuses a leading '+'.
std::optional<long long> ParseInteger(std::string_view text) {
    text = TrimBlanks(text, " \t");
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Encodes cp as UTF-8; for example 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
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

// The file's contents; a missing file is empty, any other problem is returned in problem.
IniDocument ReadDocument(const std::filesystem::path& file, FileContents& problem) {
    FileContents contents = ReadRegularFile(file, kMaxSettingsFileBytes);
    // problem is reset on every call, so an earlier problem does not survive a clean reread.
    problem = FileContents{};
    if (contents.problem != FileProblem::None && contents.problem != FileProblem::Missing) {
        // The bytes of a failed read are dropped: the document is empty and the failure is handed
        // back in problem.
        contents.bytes.clear();
        problem = std::move(contents);
        return {};
    }
    return IniDocument(contents.bytes);
}

// A section header: '[' starts it and the name ends at the first ']'; QSettings ignores the rest
// of the line and takes "general" in any case as [General].
bool IsSectionLine(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.front() == '[';
}

bool IsGeneralSection(std::string_view line) {
    line = TrimBlanks(line);
    // Drops the '[' that IsSectionLine found; callers pass only such lines, so the view is never
    // empty here.
    line.remove_prefix(1);
    // With no ']' find gives npos and substr takes the rest, so "[General" also counts as the
    // General section.
    auto name = TrimBlanks(line.substr(0, line.find(']')));
    return EqualsIgnoringAsciiCase(name, "general");
}

bool IsComment(std::string_view line) {
    line = TrimBlanks(line);
    // Blank lines count as comments too, so KeyOf skips them.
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
    // The key ends at the first '=', so a key never holds '='; the value is everything after that
    // '='.
    return TrimBlanks(line.substr(0, equals));
}

// Writes text to a temporary file beside `file` and renames it over it; the directory is
// created (0700) when missing. A new file is readable by its owner only; an existing file keeps
// its mode.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    const auto directory = file.parent_path();
    // Only a directory that had to be created is set to 0700; an existing one keeps its mode.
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
        // The mask keeps the permission bits and the setuid, setgid and sticky bits, dropping the
        // file-type bits.
        mode = existing.st_mode & 07777;
    }
    return ReplaceFileAtomically(file, text, mode);
}

}  // namespace

// --- Typed values --------------------------------------------------------------------------------

uint32_t Settings::Language() const {
    auto text = Value(kSettingLanguage);
    if (!text) {
        return kDefaultLanguageCode;
    }
    auto number = ParseInteger(*text);
    // A negative or too-large number falls back instead of wrapping into a large code.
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
    // An empty stored PIN counts as unset and gives the factory default.
    if (!text || text->empty()) {
        return kFactoryDefaultPin;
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
    // Accepted range is 0 to 86400 seconds; 0 is a valid setting, for which CopyValue shows the
    // plain copied note.
    if (!number || *number < 0 || *number > 24 * 3600) {
        return kDefaultClipboardClearSeconds;
    }
    return static_cast<int>(*number);
}

void Settings::SetClipboardClearSeconds(int seconds) {
    SetValue(kSettingClipboardClearSeconds, std::to_string(seconds));
}

namespace {

bool Switch(const Settings& settings, std::string_view key, bool fallback) {
    const auto text = settings.Value(key);
    // Only the exact texts "true" and "false" count; "1", other case or extra blanks fall back,
    // and a missing value equals neither.
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    return fallback;
}

}  // namespace

bool Settings::CodesAtGlance() const {
    return Switch(*this, kSettingCodesAtGlance, kDefaultCodesAtGlance);
}

void Settings::SetCodesAtGlance(bool on) {
    SetValue(kSettingCodesAtGlance, on ? "true" : "false");
}

bool Settings::CloseToTray() const {
    return Switch(*this, kSettingCloseToTray, kDefaultCloseToTray);
}

void Settings::SetCloseToTray(bool on) {
    SetValue(kSettingCloseToTray, on ? "true" : "false");
}

bool Settings::StartInTray() const {
    return Switch(*this, kSettingStartInTray, kDefaultStartInTray);
}

void Settings::SetStartInTray(bool on) {
    SetValue(kSettingStartInTray, on ? "true" : "false");
}

int Settings::IdleLockMinutes() const {
    const auto text = Value(kSettingIdleLockMinutes);
    const auto number = text ? ParseInteger(*text) : std::nullopt;
    // Up to a week, 10080 minutes; 0 is kept as a valid value.
    return number && *number >= 0 && *number <= 7 * 24 * 60 ? static_cast<int>(*number)
                                                            : kDefaultIdleLockMinutes;
}

void Settings::SetIdleLockMinutes(int minutes) {
    SetValue(kSettingIdleLockMinutes, std::to_string(minutes));
}

bool Settings::UnlockWithKeyring() const {
    const auto text = Value(kSettingUnlockWithKeyring);
    // These flags are stored as "1"/"0" rather than "true"/"false"; only "1" (blanks trimmed)
    // turns them on, and a missing value means off.
    return text && TrimBlanks(*text) == "1";
}

void Settings::SetUnlockWithKeyring(bool on) {
    SetValue(kSettingUnlockWithKeyring, on ? "1" : "0");
}

bool Settings::ProtectionOffered() const {
    const auto text = Value(kSettingProtectionOffered);
    return text && TrimBlanks(*text) == "1";
}

void Settings::SetProtectionOffered(bool offered) {
    SetValue(kSettingProtectionOffered, offered ? "1" : "0");
}

std::optional<Settings::WindowGeometry> Settings::SavedWindowGeometry() const {
    const auto text = Value(kSettingWindowGeometry);
    if (!text) {
        return std::nullopt;
    }
    // Expects four integers separated by spaces, "x y width height", for example "100 50 800 600".
    int numbers[4] = {};
    std::string_view rest = *text;
    for (int& number : numbers) {
        rest = TrimBlanks(rest);
        // With no further space find gives npos, and min clamps end to the length of the rest.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const auto parsed = ParseInteger(rest.substr(0, end));
        // Far beyond any desktop: a damaged value.
        if (!parsed || *parsed < -100000 || *parsed > 100000) {
            return std::nullopt;
        }
        number = static_cast<int>(*parsed);
        rest.remove_prefix(end);
    }
    // Extra text after the fourth number, or a width or height of zero or less, rejects the whole
    // value.
    if (!TrimBlanks(rest).empty() || numbers[2] <= 0 || numbers[3] <= 0) {
        return std::nullopt;
    }
    return WindowGeometry{numbers[0], numbers[1], numbers[2], numbers[3]};
}

void Settings::SetWindowGeometry(const WindowGeometry& geometry) {
    SetValue(kSettingWindowGeometry, std::to_string(geometry.x) + " " + std::to_string(geometry.y) +
                                         " " + std::to_string(geometry.width) + " " +
                                         std::to_string(geometry.height));
}

int Settings::ListView() const {
    const auto text = Value(kSettingListView);
    const auto number = text ? ParseInteger(*text) : std::nullopt;
    // Only 0 to 3, the ViewMode values in order, are accepted; anything else gives 0, the Icon
    // view.
    return number && *number >= 0 && *number <= 3 ? static_cast<int>(*number) : 0;
}

void Settings::SetListView(int view) {
    SetValue(kSettingListView, std::to_string(view));
}

NetworkLimits Settings::CallLimits() const {
    NetworkLimits limits;
    // Each limit accepts 0 to 86400 and otherwise keeps the default already held by the freshly
    // built limits.
    auto read = [this](const char* key, long long fallback) {
        auto text = Value(key);
        auto number = text ? ParseInteger(*text) : std::nullopt;
        return number && *number >= 0 && *number <= 24 * 3600 ? *number : fallback;
    };
    limits.connectTimeout =
        std::chrono::seconds(read(kSettingConnectTimeoutSeconds, limits.connectTimeout.count()));
    limits.callTimeout =
        std::chrono::seconds(read(kSettingCallTimeoutSeconds, limits.callTimeout.count()));
    limits.lowSpeedBytesPerSecond =
        static_cast<long>(read(kSettingLowSpeedBytesPerSecond, limits.lowSpeedBytesPerSecond));
    limits.lowSpeedTime =
        std::chrono::seconds(read(kSettingLowSpeedSeconds, limits.lowSpeedTime.count()));
    return limits;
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
    // A later value replaces an earlier one; nothing is written to a file, so these values last
    // only as long as the object.
    values_[std::string(key)] = std::string(value);
}

// --- INI value syntax ----------------------------------------------------------------------------

std::string EscapeIniValue(std::string_view value) {
    std::string out;
    bool needsQuotes = false;
    // Set after an escape whose digits a reader would extend: a following hex digit is then
    // written as its own \x escape instead of joining it.
    bool escapeNextIfHex = false;
    if (!value.empty() && value.front() == '@') {
        out += '@';  // a plain text starting with '@' is written as "@@..."
    }
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        // These characters force the whole value into quotes but are written unescaped inside
        // them.
        if (c == ';' || c == ',' || c == '=') {
            needsQuotes = true;
        }
        // For example, a NUL followed by '1' gives "\0\x31" rather than "\01", which would read
        // back as one octal escape; the flag stays set, so each hex digit in a run is escaped.
        if (escapeNextIfHex && HexDigitValue(c) >= 0) {
            out += "\\x";
            out += HexDigit(u >> 4);
            out += HexDigit(u & 15);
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
                // Other control bytes get \x with one digit below 16 and two above, and arm the
                // flag so a following hex digit is not read as part of it.
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    if (u >= 16) {
                        out += HexDigit(u >> 4);
                    }
                    out += HexDigit(u & 15);
                    escapeNextIfHex = true;
                } else {
                    out += c;  // UTF-8 bytes as they stand
                }
        }
    }
    // Leading or trailing spaces would be dropped on reading unless the value is quoted.
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
        out = '"' + out + '"';
    }
    return out;
}

namespace {

// A UTF-16 unit of an escape; a lone surrogate stands for U+FFFD.
void AppendUnit(std::string& out, uint32_t unit) {
    AppendCodePoint(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
}

// The digits after "\x" (the last four count). False when the value ends right after "\x".
bool ReadHexEscape(std::string_view raw, std::size_t& i, std::string& out) {
    if (i >= raw.size()) {
        return false;
    }
    if (HexDigitValue(raw[i]) < 0) {
        return true;  // "\x" without a digit stands for nothing
    }
    uint32_t unit = 0;
    while (i < raw.size() && HexDigitValue(raw[i]) >= 0) {
        // Only the low 16 bits are kept: "\x12345" builds 0x12345 and keeps 0x2345.
        unit = ((unit << 4) | static_cast<uint32_t>(HexDigitValue(raw[i]))) & 0xFFFF;
        ++i;
    }
    AppendUnit(out, unit);
    return true;
}

// An octal escape: its first digit, then every octal digit that follows.
void ReadOctalEscape(char first, std::string_view raw, std::size_t& i, std::string& out) {
    uint32_t unit = static_cast<uint32_t>(first - '0');
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '7') {
        // Also kept to 16 bits; "\101" builds 1, then 8, then 65, which is 'A'.
        unit = ((unit << 3) | static_cast<uint32_t>(raw[i] - '0')) & 0xFFFF;
        ++i;
    }
    AppendUnit(out, unit);
}

// The escape after a backslash, raw[i] on. False when the value ends there, as QSettings ends it
// without dropping blanks.
bool ReadEscape(std::string_view raw, std::size_t& i, std::string& out) {
    // The two tables line up by position: a character after the backslash found in kEscaped
    // becomes the byte at the same index in kMeant.
    static constexpr std::string_view kEscaped = "abfnrtv\"?'\\";
    static constexpr std::string_view kMeant = "\a\b\f\n\r\t\v\"?'\\";
    if (i >= raw.size()) {
        return false;
    }
    const char e = raw[i++];
    if (const std::size_t simple = kEscaped.find(e); simple != std::string_view::npos) {
        out += kMeant[simple];
        return true;
    }
    if (e == 'x') {
        return ReadHexEscape(raw, i, out);
    }
    // An octal escape starts with any octal digit, so "\0" alone gives a NUL unit.
    if (e >= '0' && e <= '7') {
        ReadOctalEscape(e, raw, i, out);
    }
    return true;  // any other escaped character is dropped
}

// "@String(...)" (a text holding NUL), "@Invalid()" and a doubled '@', read as QSettings reads
// them as text.
void ReadAtForm(std::string& text) {
    if (text.starts_with("@String(") && text.ends_with(')')) {
        // 8 is the length of "@String(" and 9 also drops the closing ')'.
        text = text.substr(8, text.size() - 9);
    } else if (text == "@Invalid()") {
        text.clear();
    } else if (text.starts_with("@@")) {
        text.erase(0, 1);
    }
}

}  // namespace

// Reads a value as QSettings does: blanks before it are skipped and, unless a part of it was
// quoted, blanks after it too; ';' outside quotes starts a comment; an unknown escape is dropped;
// "\x" and octal escapes give a UTF-16 unit.
std::string UnescapeIniValue(std::string_view raw) {
    std::string out;
    bool inQuotes = false;
    bool quoted = false;
    // Cleared only when a backslash ends the raw text, which keeps the trailing blanks.
    bool chopBlanks = true;
    std::size_t keepBlanksBefore = 0;  // blanks that an escape or a quote produced stay
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    while (i < raw.size()) {
        const char c = raw[i++];
        if (c == '"') {
            quoted = true;
            // Quotes toggle; after a closing quote blanks are skipped, so blanks between quoted
            // parts vanish while those inside quotes stay.
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
            }
        } else if (c == ';' && !inQuotes) {
            break;
        } else if (c != '\\') {
            out += c;
        } else if (!ReadEscape(raw, i, out)) {
            chopBlanks = false;
            break;
        } else {
            // Everything an escape produced is kept: for "a\t  " keepBlanksBefore is 2, so
            // trailing removal gives "a" followed by a tab.
            keepBlanksBefore = out.size();
        }
    }
    if (chopBlanks && !quoted) {
        while (out.size() > keepBlanksBefore && (out.back() == ' ' || out.back() == '\t')) {
            out.pop_back();
        }
    }
    // The @-forms are read after unescaping, so "@@x" gives "@x", the reverse of EscapeIniValue's
    // doubled '@'.
    ReadAtForm(out);
    return out;
}

// --- IniSettings ---------------------------------------------------------------------------------

std::filesystem::path IniSettings::DefaultFile() {
    std::filesystem::path base;
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME/.config is used, and without
    // HOME a relative .config under the working directory.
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

void IniSettings::Load() const {
    // The file is read at most once per object; later reads come from document_, and problem_
    // keeps the first load's outcome.
    if (!loaded_) {
        document_ = ReadDocument(file_, problem_);
        loaded_ = true;
    }
}

FileContents IniSettings::LoadProblem() const {
    Load();
    return problem_;
}

std::optional<std::string> IniSettings::Value(std::string_view key) const {
    Load();
    return document_.Value(key);
}

void IniSettings::SetValue(std::string_view key, std::string_view value) {
    Load();
    // Another program may have changed the file since: its values are kept. A file that could not
    // be read is not replaced; the value holds for this run only.
    const bool writable = problem_.problem == FileProblem::None;
    FileContents problem;
    IniDocument document = writable ? ReadDocument(file_, problem) : document_;
    // A reread that fails now also falls back to the memory copy and records the problem, so the
    // file is not written this time or later.
    if (problem.problem != FileProblem::None) {
        problem_ = problem;
        document = document_;
    }
    document.SetValue(key, value);
    document_ = document;
    if (problem_.problem != FileProblem::None) {
        return;
    }
    // The whole document, other sections included, goes through a temporary file that replaces the
    // old one.
    ReplaceFile(file_, document.Text());
}

// --- IniDocument ---------------------------------------------------------------------------------

IniDocument::IniDocument(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines end at "\r\n", "\r" or "\n"; a final line break gives no empty last line, but
        // "a\n\n" gives "a" and an empty line.
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            break;
        }
        lines_.emplace_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

std::optional<std::string> IniDocument::Value(std::string_view key) const {
    // Keys before any section header belong to [General].
    bool inGeneral = true;
    std::optional<std::string> value;
    for (const auto& line : lines_) {
        if (IsSectionLine(line)) {
            inGeneral = IsGeneralSection(line);
            continue;
        }
        if (!inGeneral) {
            continue;
        }
        auto lineKey = KeyOf(line);
        // Keys are compared exactly, without case folding, and the last matching line wins.
        if (lineKey && *lineKey == key) {
            value = UnescapeIniValue(std::string_view(line).substr(line.find('=') + 1));
        }
    }
    return value;
}

void IniDocument::SetValue(std::string_view key, std::string_view value) {
    std::vector<std::string>& lines = lines_;
    const std::string entry = std::string(key) + "=" + EscapeIniValue(value);
    bool inGeneral = true;
    std::optional<std::size_t> generalHeader;
    std::optional<std::size_t> lastGeneralEntry;
    bool replaced = false;
    std::vector<std::size_t> duplicates;  // dropped, or QSettings would read the last of them
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsSectionLine(lines[i])) {
            inGeneral = IsGeneralSection(lines[i]);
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
        if (*lineKey == key) {
            if (replaced) {
                duplicates.push_back(i);
            } else {
                // The first match is replaced in place, keeping its position among the other
                // lines.
                lines[i] = entry;
                replaced = true;
            }
        }
        // Only key lines of the General section move this, so a new key goes right after the last
        // of them.
        lastGeneralEntry = i;
    }
    // Erasing from the back keeps the smaller indices still to be erased valid.
    for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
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
                // An empty line separates the new [General] section from the existing lines after
                // it.
                head.emplace_back();
            }
            lines.insert(lines.begin(), head.begin(), head.end());
        }
    }
}

std::string IniDocument::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        // Every line ends in '\n', so a file read with "\r\n" line breaks is written back with
        // '\n' alone.
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace zentrova
