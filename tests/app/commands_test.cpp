/*
 * Tests for the menus that BuildMenu produces and for LanguageCommandFor. Describe flattens a menu
 * tree into one string, so whole menus can be compared with an expected layout. The recursive
 * walks gather each command's shortcut keys and its needsSelection flag across nested pop-ups. The
 * language argument decides which language entry carries the check mark, and an optional view
 * argument does the same for the view entries.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zentrova {
namespace {

// The menu as one line: "Text=id" for commands, "[Text: ...]" for pop-ups, "-" for separators,
// "*" after a checked entry.
std::string Describe(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) {
            out += ", ";
        }
        // Each kind appends its own form, and pop-ups recurse, so nested menus appear inside
        // brackets at any depth.
        switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                out += "-";
                break;
            case MenuEntry::Kind::Command:
                out += StringTable::English().Text(entry.text) + "=" +
                       std::to_string(static_cast<uint32_t>(entry.command));
                break;
            case MenuEntry::Kind::Popup:
                out += "[" + StringTable::English().Text(entry.text) + ": " +
                       Describe(entry.children) + "]";
                break;
        }
        // The mark follows an entry of any kind, so a checked pop-up would read "[...]*".
        if (entry.checked) {
            out += "*";
        }
    }
    return out;
}

TEST(Menus, TokenListMenuBar) {
    // Only a language is passed here, and the Icon view still comes out checked, as the expected
    // string shows.
    EXPECT_EQ(
        Describe(BuildMenu(MenuId::TokenList, CommandId::LanguageSpanish)),
        "OTP=32773, [Menu: &Sign=32779, C&hallenge=32780, &Copy=32798, -, [&Token Management: "
        "&Download=32781, &Install=32772, &Add from link or QR code...=32900, "
        "I&mport from another app...=32903, &Back up...=32902, "
        "&Restore from backup...=32904, "
        "-, "
        "D&elete=32778, -, S&ynchronise=32782, -, &Properties=32774, Re&name...=32905, "
        "E&xport...=32901], "
        "[&View: &Icon=32785*, &Small Icon=32787, &List=32786, &Detail=32788], -, "
        "Change &PIN=32783, [&Language: &English=32792, E&spa\xC3\xB1ol=32795*, "
        "\xE4\xB8\xAD\xE6\x96\x87(&C)=32794], -, &About=57664, E&xit=57665]");
    // The view shown carries the mark too.
    const std::string detail =
        Describe(BuildMenu(MenuId::TokenList, CommandId::LanguageEnglish, CommandId::ViewDetail));
    // This checks only the View pop-up's slice, and streaming the whole description shows the full
    // menu when it fails.
    EXPECT_NE(detail.find("&Icon=32785, &Small Icon=32787, &List=32786, &Detail=32788*"),
              std::string::npos)
        << detail;
}

TEST(Menus, ResultViewMenuBarAndContextMenu) {
    EXPECT_EQ(Describe(BuildMenu(MenuId::ResultView, CommandId::LanguageEnglish)),
              "Back=32776, [Options: &Copy=32798, &Login=32797]");
    EXPECT_EQ(Describe(BuildMenu(MenuId::Context, CommandId::LanguageEnglish)),
              "OTP=32773, &Copy=32798, -, &Sign=32779, C&hallenge=32780, -, S&ynchronise=32782, "
              "&Delete Token=32778, -, &Properties=32774, Re&name...=32905, E&xport...=32901, -, "
              "[&View: "
              "&Icon=32785*, &Small Icon=32787, &List=32786, &Detail=32788]");
}

// The keys the window answers to are shown beside their commands, the same key for the same
// command in every menu.
TEST(Menus, ShortcutsAreShownBesideTheirCommands) {
    // A set per command means that one command shown with two different keys in different menus
    // yields two elements and fails the comparison.
    std::map<uint32_t, std::set<std::string>> keys;
    // A generic lambda cannot name itself, so it receives itself as a parameter to recurse into
    // every entry's children.
    auto collect = [&](auto&& self, const std::vector<MenuEntry>& entries) -> void {
        for (const auto& entry : entries) {
            // Entries with an empty shortcut are skipped, so the expected map lists only the
            // commands that have a key.
            if (entry.kind == MenuEntry::Kind::Command && entry.shortcut[0] != '\0') {
                keys[static_cast<uint32_t>(entry.command)].insert(entry.shortcut);
            }
            self(self, entry.children);
        }
    };
    for (MenuId menu : {MenuId::TokenList, MenuId::ResultView, MenuId::Context}) {
        collect(collect, BuildMenu(menu, CommandId::LanguageEnglish));
    }
    const std::map<uint32_t, std::set<std::string>> expected = {
        {32773, {"Return"}}, {32798, {"Ctrl+C"}}, {32778, {"Del"}},
        {32774, {"F2"}},     {57665, {"Ctrl+Q"}}, {32776, {"Esc"}}};
    // Exact equality also proves that no other command anywhere shows a key.
    EXPECT_EQ(keys, expected);
}

TEST(Menus, CommandsOnTheSelectionAreMarked) {
    std::vector<uint32_t> marked;
    auto collect = [&](auto&& self, const std::vector<MenuEntry>& entries) -> void {
        for (const auto& entry : entries) {
            // Marks are gathered in depth-first menu order, so the expected vector follows the
            // menu's layout, and a repeated command would appear twice.
            if (entry.kind == MenuEntry::Kind::Command && entry.needsSelection) {
                marked.push_back(static_cast<uint32_t>(entry.command));
            }
            self(self, entry.children);
        }
    };
    collect(collect, BuildMenu(MenuId::TokenList, CommandId::LanguageEnglish));
    EXPECT_EQ(marked, (std::vector<uint32_t>{32773, 32779, 32780, 32798, 32778, 32782, 32774, 32905,
                                             32901}));
}

TEST(Commands, LanguageCommandForAStoredCode) {
    // Besides 9, the codes 1033 and 0 also give English, and 10 and 2052 give the other two
    // languages.
    EXPECT_EQ(LanguageCommandFor(9), CommandId::LanguageEnglish);
    EXPECT_EQ(LanguageCommandFor(10), CommandId::LanguageSpanish);
    EXPECT_EQ(LanguageCommandFor(2052), CommandId::LanguageChinese);
    EXPECT_EQ(LanguageCommandFor(1033), CommandId::LanguageEnglish);
    EXPECT_EQ(LanguageCommandFor(0), CommandId::LanguageEnglish);
}

}  // namespace
}  // namespace zentrova
