/*
 * Checks the localization layer against its sources. The enumerators are read from the header text
 * and the module files are read with a parser written here, so the program's own tables and loader
 * are compared with something independent of them. Language modules are checked for placeholder
 * agreement, their English column and keyboard letters that do not collide. The parser, FormatText
 * and the language setting are checked by example. The resource and module search paths are
 * checked with their environment overrides, which these tests set and then unset or restore.
 */
#include "app/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/commands.h"
#include "app/resources.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

// Both module tests and the language-switching test load the real .lang files under this path.
const std::filesystem::path kResources = std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";

std::string ReadText(const std::filesystem::path& file) {
    // Binary mode keeps every byte, carriage returns included, so the header text reaches the
    // regex unchanged.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The enumerators of StringId as the header declares them, read from its source: the list the
// tables must cover, independent of the tables themselves.
std::map<std::string, uint32_t> DeclaredStringIds() {
    const std::string header =
        ReadText(std::filesystem::path(ZENTROVA_SOURCE_DIR) / "src/app/strings.h");
    const auto begin = header.find("enum class StringId");
    // The search for "};" starts at the enum's own position, so an earlier brace in the header
    // cannot end the body early.
    const auto end = header.find("};", begin);
    const std::string body = header.substr(begin, end - begin);
    std::map<std::string, uint32_t> ids;
    // An enumerator is collected only when it has an explicit number and a trailing comma;
    // "PleaseSelectToken = 106," yields {"PleaseSelectToken", 106}.
    const std::regex enumerator(R"((\w+)\s*=\s*(\d+)\s*,)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), enumerator);
         it != std::sregex_iterator(); ++it) {
        // A name that appears twice keeps the last number it was given.
        ids[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2]));
    }
    return ids;
}

// The module lines "id TAB english TAB translation", read without the program's parser.
std::map<uint32_t, std::pair<std::string, std::string>> ModuleColumns(
    const std::filesystem::path& file) {
    std::map<uint32_t, std::pair<std::string, std::string>> columns;
    std::istringstream in(ReadText(file));
    std::string line;
    // A backslash turns the next character into newline for 'n', tab for 't', and into itself
    // otherwise, so "\\\\" becomes one backslash; a lone backslash at the end is kept as it is.
    auto unescape = [](std::string s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                char e = s[++i];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    while (std::getline(in, line)) {
        // Only a line that is empty or starts with '#' is skipped, so every other line must have
        // the form "id TAB english TAB translation".
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto tab1 = line.find('\t');
        auto tab2 = line.find('\t', tab1 + 1);
        // std::stoul throws on an id that is not a number, which fails the test. A repeated id
        // keeps its last line.
        columns[static_cast<uint32_t>(std::stoul(line.substr(0, tab1)))] = {
            unescape(line.substr(tab1 + 1, tab2 - tab1 - 1)), unescape(line.substr(tab2 + 1))};
    }
    return columns;
}

TEST(StringIds, EveryDeclaredIdentifierIsListedAndHasAnEnglishText) {
    const auto declared = DeclaredStringIds();
    // Guards against the header search matching nothing, which would leave the loop below with
    // nothing to check and the test passing with nothing proved.
    ASSERT_GT(declared.size(), 100u);
    std::set<uint32_t> listed;
    for (StringId id : AllStringIds()) {
        listed.insert(static_cast<uint32_t>(id));
    }
    // The set drops repeated ids, so its size is smaller than the list's only if an id is listed
    // twice.
    EXPECT_EQ(listed.size(), AllStringIds().size()) << "an identifier is listed twice";
    for (const auto& [name, number] : declared) {
        EXPECT_TRUE(listed.contains(number)) << name << " has no English text";
        EXPECT_FALSE(StringTable::English().Text(static_cast<StringId>(number)).empty()) << name;
    }
    // Every declared number is in the set, so equal sizes also mean nothing outside the enum is
    // listed.
    EXPECT_EQ(listed.size(), declared.size());
}

TEST(StringIds, TextsQuotedByTheirNumbersReadExactly) {
    // These pin texts by their numbers, so renumbering an identifier or rewording its English
    // fails here.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {102, "Label"},
        {103, "App Name"},
        {104, "User Name"},
        {106, "Please select a token."},
        {107, "Host Password"},
        {108, "User Password"},
        {109, "User Signature"},
        {110, "Host Signature"},
        {111, "N/A"},
        {112, "User Response"},
        {113, "Host Response"},
        {114,
         "Are you sure you want to delete this token:\nLabel: %s\nAppName: %s\nUserName: "
         "%s\nTokenName:%s"},
        {115, "Property"},
        {116, "Value"},
        {117, "App URL"},
        {118, "Service URL"},
        {126, "Failed to decode the token."},
        {128, "Vostrel Zentrova"},
        {129, "Incorrect Password."},
        {130, "Please enter correct new password"},
        {131, "Serial Number"},
        {140, "Error"},
        {141, "Failed to download the token."},
        {143, "Please restart Zentrova to take effect."},
        {144, "Your token has been successfully Synchronised."},
        {145, "Failed to synchronise the token."},
        {146, "Load localiztion file failed."},
        {155, "OCRA Suite"},
    };
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(StringTable::English().Text(static_cast<StringId>(id)), text) << id;
    }
}

class LanguageModule : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LanguageModule, LoadsAndTranslatesEveryTextKeepingItsPlaceholders) {
    // GetParam() is a language code, and each code gives one module file under kResources.
    const auto file = LanguageModuleFile(kResources, GetParam());
    std::string error;
    auto table = StringTable::LoadFile(file, &error);
    ASSERT_TRUE(table) << file << ": " << error;
    for (StringId id : AllStringIds()) {
        // Contains is false for an entry the loader refused (placeholders changed, empty).
        EXPECT_TRUE(table->Contains(id)) << static_cast<uint32_t>(id);
        // PlaceholdersOf is compared rather than the texts, so a translation may reword freely but
        // must keep the same placeholders.
        EXPECT_EQ(PlaceholdersOf(table->Text(id)), PlaceholdersOf(StringTable::English().Text(id)))
            << static_cast<uint32_t>(id);
    }
    // A real translation, not a copy of the English column.
    EXPECT_NE(table->Text(StringId::PleaseSelectToken),
              StringTable::English().Text(StringId::PleaseSelectToken));
    EXPECT_NE(table->Text(StringId::MenuLanguage),
              StringTable::English().Text(StringId::MenuLanguage));
}

TEST_P(LanguageModule, EnglishColumnMatchesTheBuiltInTable) {
    // The file is read with ModuleColumns, not the loader, so a loader fault cannot hide a
    // mismatch between a module's English column and the built-in table.
    const auto columns = ModuleColumns(LanguageModuleFile(kResources, GetParam()));
    // Equal sizes plus every id being found mean the file has no ids beyond the list, provided the
    // ids in the list are distinct.
    EXPECT_EQ(columns.size(), AllStringIds().size());
    for (StringId id : AllStringIds()) {
        auto found = columns.find(static_cast<uint32_t>(id));
        ASSERT_NE(found, columns.end()) << static_cast<uint32_t>(id);
        EXPECT_EQ(found->second.first, StringTable::English().Text(id))
            << static_cast<uint32_t>(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, LanguageModule,
                         ::testing::Values(kLanguageSpanish, kLanguageChinese));

// The letter after '&' ("&Add", "添加(&A)"), lower-cased; 0 when the text has none.
char MnemonicOf(const std::string& text) {
    // The loop stops one character before the end, so a trailing '&' yields 0. For "Save &&
    // &Exit", the pair "&&" is a literal ampersand and is skipped, and "&E" then returns 'e'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            const char c = text[i + 1];
            // Only ASCII capitals are lower-cased, so "(&A)" and "&a" count as the same letter.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return 0;
}

// The texts that show together and answer Alt+letter together: each pop-up of every menu, and
// the buttons and labelled fields of each dialog.
std::vector<std::vector<StringId>> MnemonicGroups() {
    // These dialog groups are written by hand; the menu groups are appended below from the real
    // menu builders.
    std::vector<std::vector<StringId>> groups = {
        {StringId::AddLinkOpenImage, StringId::AddLinkClipboardImage, StringId::AddLinkAdd,
         StringId::ButtonCancel},
        {StringId::ExportCopyLink, StringId::ExportSaveQr, StringId::ButtonOk},
        {StringId::InstallName, StringId::InstallSerial, StringId::InstallSeed, StringId::ShowSeed,
         StringId::ButtonOk, StringId::ButtonCancel},
        {StringId::ButtonYes, StringId::ButtonNo},
        {StringId::AuthorizationPrompt, StringId::AuthorizationOk, StringId::ButtonCancel},
    };
    // The lambda calls itself through the self parameter. Each nested list is pushed as its own
    // group before the list that contains it. Separators get no letter but their children are
    // still visited.
    auto collect = [&](auto&& self, const std::vector<MenuEntry>& entries) -> void {
        std::vector<StringId> group;
        for (const MenuEntry& entry : entries) {
            if (entry.kind != MenuEntry::Kind::Separator) {
                group.push_back(entry.text);
            }
            self(self, entry.children);
        }
        groups.push_back(group);
    };
    for (MenuId menu : {MenuId::TokenList, MenuId::ResultView, MenuId::Context}) {
        const std::vector<MenuEntry> entries = BuildMenu(menu, CommandId::LanguageEnglish);
        // The context menu is taken whole. For the other menus only the pop-up under the second
        // top-level entry is taken, so those menus must have at least two entries.
        collect(collect, menu == MenuId::Context ? entries : entries[1].children);
    }
    return groups;
}

TEST(Mnemonics, NoTwoTextsShownTogetherShareALetterInAnyLanguage) {
    std::vector<std::pair<std::string, StringTable>> tables = {{"English", StringTable::English()}};
    for (uint32_t code : {kLanguageSpanish, kLanguageChinese}) {
        auto table = StringTable::LoadFile(LanguageModuleFile(kResources, code));
        ASSERT_TRUE(table) << code;
        tables.emplace_back(std::to_string(code), *table);
    }
    const auto groups = MnemonicGroups();
    // The five hand-written groups plus at least four from the menus.
    ASSERT_GT(groups.size(), 8u);
    for (const auto& [language, table] : tables) {
        for (const auto& group : groups) {
            std::map<char, std::string> taken;
            for (StringId id : group) {
                const std::string& text = table.Text(id);
                const char letter = MnemonicOf(text);
                if (letter == 0) {
                    continue;
                }
                // When emplace fails, at points to the text that took the letter first, so the
                // message names both clashing texts.
                const auto [at, fresh] = taken.emplace(letter, text);
                EXPECT_TRUE(fresh) << language << ": \"" << text << "\" and \"" << at->second
                                   << "\" both answer Alt+" << letter;
            }
        }
    }
}

// The menus that the keyboard user relies on carry a letter in every language.
TEST(Mnemonics, EveryMenuEntryButTheSoftKeysHasALetter) {
    for (uint32_t code : {kLanguageEnglish, kLanguageSpanish, kLanguageChinese}) {
        // English needs no file; the other languages are loaded from their modules.
        const auto table = code == kLanguageEnglish
                               ? std::optional<StringTable>(StringTable::English())
                               : StringTable::LoadFile(LanguageModuleFile(kResources, code));
        ASSERT_TRUE(table);
        for (const auto& group : MnemonicGroups()) {
            for (StringId id : group) {
                // These texts are let go without a letter: the soft keys, the OK and Cancel
                // buttons, the install fields and the authorization prompt.
                if (id == StringId::MenuOtp || id == StringId::MenuMenu ||
                    id == StringId::MenuBack || id == StringId::MenuOptions ||
                    id == StringId::ButtonOk || id == StringId::ButtonCancel ||
                    id == StringId::InstallName || id == StringId::InstallSerial ||
                    id == StringId::InstallSeed || id == StringId::AuthorizationPrompt) {
                    continue;
                }
                EXPECT_NE(MnemonicOf(table->Text(id)), 0) << code << ": " << table->Text(id);
            }
        }
    }
}

TEST(StringTableParse, ReadsEscapesCommentsAndLineEndings) {
    // The input has leading bytes before a comment, CRLF endings, a whitespace-only line and a
    // last line with no newline, and all of them must parse.
    auto table = StringTable::Parse(
        "\xEF\xBB\xBF# a comment\r\n\r\n  \t \n106\tPlease select a token.\tElija uno.\r\n"
        "114\tx\tA\\n%s\\t%s\\\\%s %s\n"
        "128\tVostrel Zentrova\tZ");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Text(StringId::PleaseSelectToken), "Elija uno.");
    // "A\\n%s\\t%s\\\\%s %s" unescapes to newline, tab and one backslash, keeping the four %s of
    // text 114.
    EXPECT_EQ(table->Text(StringId::DeleteQuestion), "A\n%s\t%s\\%s %s");
    EXPECT_EQ(table->Text(StringId::AppTitle), "Z");
    // Missing entries fall back to English.
    EXPECT_FALSE(table->Contains(StringId::Error));
    EXPECT_EQ(table->Text(StringId::Error), "Error");
}

TEST(StringTableParse, RefusesMalformedLines) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"106 Please select\tx", "one tab"},       {"106\tPlease\tx\ty", "three tabs"},
        {"abc\tPlease\tx", "id not a number"},     {"\tPlease\tx", "empty id"},
        {"106x\tPlease\tx", "trailing letters"},   {"106\tPlease\tx\\q", "unknown escape"},
        {"106\tPlease\tx\\", "escape at the end"}, {"106\ta\tb\n106\ta\tc", "duplicate id"},
    };
    for (const auto& [text, why] : cases) {
        std::string error;
        // A single bad line refuses the whole text, and the error has to say which line.
        EXPECT_FALSE(StringTable::Parse(text, &error)) << why;
        EXPECT_NE(error.find("line "), std::string::npos) << why;
    }
}

TEST(StringTableParse, EntriesThatWouldBreakAMessageShowEnglish) {
    // These lines parse, but the first three entries are dropped. 1200 loses its %s, 1301 turns %d
    // into %s, and 129 is empty; 143 has no placeholders, so its translation is kept.
    auto table = StringTable::Parse(
        "1200\tUnexpected error: %s\tError inesperado\n"  // placeholder dropped
        "1301\t%d seconds remaining\t%s segundos\n"       // placeholder changed
        "129\tIncorrect Password.\t\n"                    // empty translation
        "143\tPlease restart\tReinicie\n");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Text(StringId::UnexpectedError), "Unexpected error: %s");
    EXPECT_EQ(table->Text(StringId::CountdownRemaining), "%d seconds remaining");
    EXPECT_EQ(table->Text(StringId::IncorrectPassword), "Incorrect Password.");
    EXPECT_EQ(table->Text(StringId::RestartToTakeEffect), "Reinicie");
}

TEST(FormatText, FillsPlaceholdersInOrderWithoutInterpretingArguments) {
    struct Case {
        std::string pattern;
        std::vector<std::string> args;
        std::string expected;
    };
    // Placeholders are filled left to right. A placeholder without an argument stays literal, an
    // argument's own % signs are never rescanned, "%%" becomes "%", and an unknown "%x" or a lone
    // "%" stays as written.
    const std::vector<Case> cases = {
        {"Unexpected error: %s", {"type error"}, "Unexpected error: type error"},
        {"%s-%d-%s", {"a", "7", "c"}, "a-7-c"},
        {"100%% of %s", {"x"}, "100% of x"},
        {"%s and %s", {"only"}, "only and %s"},
        {"%s", {"%s%d%%"}, "%s%d%%"},
        {"no placeholder", {"ignored"}, "no placeholder"},
        {"%x %", {"a"}, "%x %"},
    };
    for (const auto& c : cases) {
        std::string result;
        // Only the one- and three-argument shapes used by the cases are handled; any other count
        // leaves result empty.
        switch (c.args.size()) {
            case 1:
                result = FormatText(c.pattern, {c.args[0]});
                break;
            case 3:
                result = FormatText(c.pattern, {c.args[0], c.args[1], c.args[2]});
                break;
        }
        EXPECT_EQ(result, c.expected) << c.pattern;
    }
    EXPECT_EQ(StringTable::English().Format(StringId::DeleteQuestion, {"L", "A", "U", "T"}),
              "Are you sure you want to delete this token:\nLabel: L\nAppName: A\nUserName: "
              "U\nTokenName:T");
}

TEST(Languages, ModuleFilesByCode) {
    EXPECT_EQ(LanguageModuleBaseName(10), "ZentrovaSpanish");
    EXPECT_EQ(LanguageModuleBaseName(2052), "ZentrovaChinese");
    // Codes without a module give an empty base name and an empty file path.
    for (uint32_t code : {0u, 9u, 1033u, 2051u}) {
        EXPECT_TRUE(LanguageModuleBaseName(code).empty()) << code;
        EXPECT_TRUE(LanguageModuleFile("/r", code).empty()) << code;
    }
    EXPECT_EQ(LanguageModuleFile("/r", 10),
              std::filesystem::path("/r/strings/ZentrovaSpanish.lang"));
}

TEST(Languages, ChosenLanguageAppliesOnlyWhenAskedAndFailsForAMissingModule) {
    struct Case {
        uint32_t code;
        bool modulesPresent;
        bool expectedResult;
        bool translatedAfterApply;
    };
    // With no modules present, code 9 still succeeds and stays English, while 10 and 2052 fail and
    // keep the English table.
    const std::vector<Case> cases = {
        {9, true, true, false},      {1033, true, true, false}, {10, true, true, true},
        {2052, true, true, true},    {9, false, true, false},   {10, false, false, false},
        {2052, false, false, false},
    };
    // An empty directory stands in for resources with no .lang files.
    test::TempDir empty("zentrova-no-modules");
    for (const auto& c : cases) {
        MemorySettings settings;
        WriteLanguage(settings, c.code);
        Localization localization(settings, c.modulesPresent ? kResources : empty.Path());
        const std::string english = StringTable::English().Text(StringId::PleaseSelectToken);
        // ChosenLanguageLoads only tests the module; the next line checks that the strings are
        // still English until ApplyChosenLanguage runs.
        EXPECT_EQ(localization.ChosenLanguageLoads(), c.expectedResult) << c.code;
        EXPECT_EQ(localization.Strings().Text(StringId::PleaseSelectToken), english) << c.code;
        EXPECT_EQ(localization.ApplyChosenLanguage(), c.expectedResult) << c.code;
        EXPECT_EQ(localization.Strings().Text(StringId::PleaseSelectToken) != english,
                  c.translatedAfterApply)
            << c.code;
    }
}

TEST(Languages, LanguageSettingReadsNineWhenMissing) {
    MemorySettings settings;
    // With no setting stored, 9 is returned; WriteLanguage stores the code as decimal text under
    // "Language".
    EXPECT_EQ(ReadLanguage(settings), 9u);
    WriteLanguage(settings, 2052);
    EXPECT_EQ(ReadLanguage(settings), 2052u);
    EXPECT_EQ(settings.Value("Language"), "2052");
}

TEST(Resources, EnvironmentOverrideIsTheOnlyCandidate) {
    test::TempDir dir("zentrova-resources");
    // The override must name the only candidate, and it is returned even when the directory does
    // not exist.
    ASSERT_EQ(::setenv(kResourceDirEnvironment, dir.Path().c_str(), 1), 0);
    EXPECT_EQ(ResourceDirectoryCandidates(), std::vector<std::filesystem::path>{dir.Path()});
    EXPECT_EQ(FindResourceDirectory(), dir.Path());
    ASSERT_EQ(::setenv(kResourceDirEnvironment, (dir.Path() / "missing").c_str(), 1), 0);
    EXPECT_EQ(FindResourceDirectory(), dir.Path() / "missing");
    // Unset again so later tests see the default candidates.
    ASSERT_EQ(::unsetenv(kResourceDirEnvironment), 0);
}

TEST(Resources, OnlyPlacesRelativeToTheProgramAreTried) {
    ASSERT_EQ(::unsetenv(kResourceDirEnvironment), 0);
    // The caller's module-directory setting is saved here, because the test run may depend on it.
    const char* testModules = std::getenv(kModuleDirEnvironment);
    const std::string keptModuleDir = testModules != nullptr ? testModules : "";
    ASSERT_EQ(::unsetenv(kModuleDirEnvironment), 0);
    // The candidates are built from the running program's own directory.
    const std::filesystem::path bin = ExecutablePath().parent_path();
    // The installed layout, then the build tree's link beside the programs.
    EXPECT_EQ(
        ResourceDirectoryCandidates(),
        (std::vector<std::filesystem::path>{(bin / ".." / "share" / "zentrova").lexically_normal(),
                                            bin / kBuildTreeResourceLink}));
    const auto modules = ModuleDirectoryCandidates();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].filename(), "zentrova");
    // <prefix>/lib/zentrova or <prefix>/lib/<triplet>/zentrova, beside <prefix>/bin.
    EXPECT_NE(*modules[0].lexically_relative(bin.parent_path()).begin(), "..") << modules[0];
    EXPECT_EQ(modules[1], bin);
    // Only $ZENTROVA_MODULE_DIR (for tests whose programs live elsewhere) comes before them.
    ASSERT_EQ(::setenv(kModuleDirEnvironment, "/elsewhere", 1), 0);
    EXPECT_EQ(ModuleDirectoryCandidates(),
              (std::vector<std::filesystem::path>{"/elsewhere", modules[0], modules[1]}));
    // Put the caller's module-directory setting back exactly as it was found.
    if (keptModuleDir.empty()) {
        ASSERT_EQ(::unsetenv(kModuleDirEnvironment), 0);
    } else {
        ASSERT_EQ(::setenv(kModuleDirEnvironment, keptModuleDir.c_str(), 1), 0);
    }
}

TEST(Resources, BuildTreeLinksTheSourceResourcesBesideThePrograms) {
    const std::filesystem::path link =
        std::filesystem::path(ZENTROVA_BINARY_DIR) / kBuildTreeResourceLink;
    EXPECT_TRUE(std::filesystem::exists(LanguageModuleFile(link, kLanguageSpanish))) << link;
    EXPECT_TRUE(std::filesystem::exists(LanguageModuleFile(link, kLanguageChinese))) << link;
    // The macro and the literal join into one path of the built command-line program.
    EXPECT_TRUE(std::filesystem::exists(ZENTROVA_BINARY_DIR "/zentrova-cli"));
}

}  // namespace
}  // namespace zentrova
