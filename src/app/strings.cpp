/*
 * Turns language module text into tables of id to translation, falls back to the compiled English
 * texts, fills placeholders and picks the module for the chosen language. A start-up call to
 * Localization::ApplyChosenLanguage goes through ReadLanguage (the setting, else the locale),
 * LanguageModuleFile, LoadFile (a size-bounded read) and Parse, which keeps only translations
 * whose placeholders match English. StringTable::Text looks in its own map first, then asks
 * EnglishText, which builds each English string once under a mutex and keeps it for the whole run.
 * The table in force is replaced only when a module loads.
 */
#include "app/strings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "app/english_strings.h"
#include "store/regular_file.h"

namespace zentrova {
namespace {

// "\n", "\t" and "\\" of a module text; nothing for another escape.
std::optional<std::string> UnescapeModuleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // For example, backslash-n in "a\nb" becomes a line feed between "a" and "b", while an unknown
    // escape such as "\x" gives nothing, which Parse reports as an unknown escape.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole text is refused.
        if (++i >= text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The English text of id as a string, made when first asked for: a run builds only the texts it
// shows. Empty for an id without one.
const std::string& EnglishText(uint32_t id) {
    // Entries are only ever added and std::map nodes never move, so a reference returned here
    // stays valid after later insertions from any thread.
    static std::mutex mutex;
    static std::map<uint32_t, std::string> made;
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = made.find(id); found != made.end()) {
        return found->second;
    }
    const std::optional<std::string_view> text = EnglishView(id);
    if (!text) {
        // One shared empty string serves every id that has no English text.
        static const std::string empty;
        return empty;
    }
    return made.emplace(id, std::string(*text)).first->second;
}

}  // namespace

std::span<const StringId> AllStringIds() {
    // Built on the first call; the span points into this static vector for the rest of the run.
    static const std::vector<StringId> ids = EnglishIds();
    return ids;
}

// Example: "%d of %s%%" with {"3", "5"} gives "3 of 5%".
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // A '%' as the last character, or one followed by any other character, falls through and
        // is copied as it stands.
        if (c == '%' && i + 1 < pattern.size()) {
            char kind = pattern[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            // With the arguments used up, "%s" falls through: the '%' is copied here and the 's'
            // on the next pass.
            if ((kind == 's' || kind == 'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string PlaceholdersOf(std::string_view text) {
    std::string kinds;
    // Stops one short of the end, so a trailing '%' counts as no placeholder, just as FormatText
    // copies it. Example: "%s %d" gives "sd" and "%%s" gives "".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        char kind = text[i + 1];
        if (kind == 's' || kind == 'd') {
            kinds += kind;
        }
        ++i;  // "%%" and a placeholder both take two characters
    }
    return kinds;
}

const StringTable& StringTable::English() {
    // Its texts stay in the compiled table until asked for (EnglishText).
    static const StringTable table = [] {
        StringTable english;
        english.english_ = true;
        return english;
    }();
    return table;
}

std::optional<StringTable> StringTable::Parse(std::string_view moduleText, std::string* error) {
    // Returns nullopt, which converts to the optional<StringTable> result.
    auto fail = [error](std::size_t lineNumber, const std::string& why) {
        if (error != nullptr) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
        }
        return std::nullopt;
    };
    StringTable table;
    if (moduleText.starts_with("\xEF\xBB\xBF")) {
        moduleText.remove_prefix(3);  // a byte order mark left by an editor
    }
    std::size_t lineNumber = 0;
    while (!moduleText.empty()) {
        // Blank and comment lines are counted too, so a reported number matches the line an editor
        // shows.
        ++lineNumber;
        // Splits on '\n' only; a '\r' before it is removed below, so CRLF files read like LF
        // files.
        auto end = moduleText.find('\n');
        std::string_view line = moduleText.substr(0, end);
        moduleText.remove_prefix(end == std::string_view::npos ? moduleText.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines (an editor may leave spaces on them) and comments carry no entry.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') {
            continue;
        }
        auto tab1 = line.find('\t');
        auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        // Exactly two tabs are required: "102\tLabel\tEtiqueta" parses, while one tab or three
        // tabs fail.
        if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
            return fail(lineNumber, "expected id, English text and translation separated by tabs");
        }
        std::string_view idText = line.substr(0, tab1);
        uint32_t id = 0;
        auto [idEnd, idError] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // from_chars allows no sign or spaces and fails on overflow; "12a" is refused because
        // idEnd stops at 'a'.
        if (idError != std::errc() || idEnd != idText.data() + idText.size() || idText.empty()) {
            return fail(lineNumber, "the id is not a number");
        }
        // The English column is only checked for valid escapes; its text is discarded.
        if (!UnescapeModuleText(line.substr(tab1 + 1, tab2 - tab1 - 1))) {
            return fail(lineNumber, "unknown escape in the English text");
        }
        auto translation = UnescapeModuleText(line.substr(tab2 + 1));
        if (!translation) {
            return fail(lineNumber, "unknown escape in the translation");
        }
        if (table.texts_.contains(id)) {
            return fail(lineNumber, "the id appears twice");
        }
        // An empty translation, or one whose placeholders do not match the English text, would
        // show a broken message: such an entry shows the English text instead.
        const std::optional<std::string_view> englishText = EnglishView(id);
        // An id with no compiled English text gets no placeholder check, so any non-empty
        // translation of it is kept.
        if (translation->empty() ||
            (englishText && PlaceholdersOf(*translation) != PlaceholdersOf(*englishText))) {
            continue;
        }
        table.texts_.emplace(id, std::move(*translation));
    }
    return table;
}

std::optional<StringTable> StringTable::LoadFile(const std::filesystem::path& file,
                                                 std::string* error) {
    // A FIFO or device in the module's place must not hang the start, nor a huge file fill the
    // memory: such a module is missing, and the program goes on in English.
    const FileContents contents = ReadRegularFile(file, kMaxLanguageModuleBytes);
    // This error names the file; an error from Parse gives only the line number.
    if (contents.problem != FileProblem::None) {
        if (error != nullptr) {
            *error = file.string() + " " + FileProblemReason(contents);
        }
        return std::nullopt;
    }
    return Parse(contents.bytes, error);
}

const std::string& StringTable::Text(StringId id) const {
    auto found = texts_.find(static_cast<uint32_t>(id));
    if (found != texts_.end()) {
        return found->second;
    }
    // An id without a translation or an English text yields the empty string.
    return EnglishText(static_cast<uint32_t>(id));
}

std::string StringTable::Format(StringId id, std::initializer_list<std::string_view> args) const {
    return FormatText(Text(id), args);
}

bool StringTable::Contains(StringId id) const {
    // A module table answers only for entries it kept, so a skipped entry (empty or mismatched
    // translation) counts as absent.
    return texts_.contains(static_cast<uint32_t>(id)) ||
           (english_ && EnglishView(static_cast<uint32_t>(id)).has_value());
}

std::string FileProblemMessage(const StringTable& strings, const std::filesystem::path& file,
                               const FileContents& contents) {
    const std::string name = file.string();
    switch (contents.problem) {
        case FileProblem::None:
            return {};
        case FileProblem::Missing:
            return strings.Format(StringId::FileMissing, {name});
        case FileProblem::Directory:
            return strings.Format(StringId::FileIsDirectory, {name});
        case FileProblem::NotRegular:
            return strings.Format(StringId::FileNotRegular, {name});
        case FileProblem::TooLarge:
            // The size limit the read enforced is shown in decimal.
            return strings.Format(StringId::FileTooLarge, {name, std::to_string(contents.bound)});
        case FileProblem::Unreadable:
            // The reason is the C library text for the errno saved when the read failed.
            return strings.Format(StringId::FileUnreadable, {name, std::strerror(contents.error)});
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// --- Languages -----------------------------------------------------------------------------------

std::string_view LanguageModuleBaseName(uint32_t code) {
    switch (code) {
        case kLanguageSpanish:
            return "ZentrovaSpanish";
        case kLanguageChinese:
            return "ZentrovaChinese";
        default:
            return {};
    }
}

std::filesystem::path LanguageModuleFile(const std::filesystem::path& resourceDirectory,
                                         uint32_t code) {
    auto name = LanguageModuleBaseName(code);
    if (name.empty()) {
        return {};
    }
    return resourceDirectory / "strings" / (std::string(name) + ".lang");
}

uint32_t SystemLanguage() {
    // The locale categories in the order the C library reads them for messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        const std::string_view locale(value);
        if (locale.starts_with("es")) {
            return kLanguageSpanish;
        }
        if (locale.starts_with("zh")) {
            return kLanguageChinese;
        }
        return kLanguageEnglish;
    }
    return kLanguageEnglish;
}

uint32_t ReadLanguage(const Settings& settings) {
    // Only an absent key falls back to the locale; a present but unreadable value goes to
    // Language(), which gives 9.
    return settings.Value(kSettingLanguage) ? settings.Language() : SystemLanguage();
}

void WriteLanguage(Settings& settings, uint32_t code) {
    settings.SetLanguage(code);
}

Localization::Localization(Settings& settings, std::filesystem::path resourceDirectory)
    : settings_(settings),
      resourceDirectory_(std::move(resourceDirectory)),
      table_(StringTable::English()) {}

std::optional<StringTable> Localization::ChosenLanguageTable(bool& builtIn) const {
    // English and any code without a module give an empty path, so builtIn is set and no file is
    // read.
    const auto file = LanguageModuleFile(resourceDirectory_, ReadLanguage());
    builtIn = file.empty();
    return builtIn ? std::nullopt : StringTable::LoadFile(file);
}

bool Localization::ApplyChosenLanguage() {
    bool builtIn = false;
    auto table = ChosenLanguageTable(builtIn);
    // On a failed load table_ keeps the previous table, which is English when created.
    if (table) {
        table_ = std::move(*table);
    }
    return builtIn || table.has_value();
}

bool Localization::ChosenLanguageLoads() const {
    bool builtIn = false;
    // Reads and parses the module file on each call, then drops the table.
    return ChosenLanguageTable(builtIn).has_value() || builtIn;
}

}  // namespace zentrova
