/*
 * Builds the menus as trees of MenuEntry values. BuildMenu returns the token list, result view or
 * context menu, checking the language and view entries that match the commands passed in.
 * AddWindowSwitches then appends extra toggles to the View popups. The builders fill in kind,
 * text, command and shortcut, and needsSelection comes from ActsOnSelectedToken except in the
 * result view. LanguageCommandFor and ViewCommandFor map stored values to the command to check,
 * falling back to English and Icon.
 */
#include "app/commands.h"

#include <algorithm>
#include <array>

namespace zentrova {
namespace {

// An entry of the token list's menus: whether it needs a selection is the command's own.
MenuEntry Command(StringId text, CommandId command, const char* shortcut = "") {
    MenuEntry entry;
    entry.shortcut = shortcut;
    entry.kind = MenuEntry::Kind::Command;
    entry.text = text;
    entry.command = command;
    // Derived from the command, so the same command has the same needsSelection in every menu that
    // uses Command.
    entry.needsSelection = ActsOnSelectedToken(command);
    return entry;
}

// An entry of the result view's menu, which acts on the value shown, never on a selection.
MenuEntry OnTheValueShown(StringId text, CommandId command, const char* shortcut = "") {
    MenuEntry entry = Command(text, command, shortcut);
    // Copy would otherwise need a selection; here it copies the shown value.
    entry.needsSelection = false;
    return entry;
}

MenuEntry Popup(StringId text, std::vector<MenuEntry> children) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::Popup;
    entry.text = text;
    entry.children = std::move(children);
    return entry;
}

MenuEntry Separator() {
    // Left default-constructed, whereas every other builder sets kind explicitly.
    return MenuEntry{};
}

MenuEntry CheckEntry(StringId text, CommandId command, CommandId checked) {
    MenuEntry entry = Command(text, command);
    // Only the entry whose command equals checked is marked. With checked ViewList, only the List
    // entry is marked. A checked command outside the group marks none.
    entry.checked = command == checked;
    return entry;
}

MenuEntry ViewPopup(CommandId checked) {
    return Popup(StringId::MenuView,
                 {CheckEntry(StringId::MenuIcon, CommandId::ViewIcon, checked),
                  CheckEntry(StringId::MenuSmallIcon, CommandId::ViewSmallIcon, checked),
                  CheckEntry(StringId::MenuList, CommandId::ViewList, checked),
                  CheckEntry(StringId::MenuDetail, CommandId::ViewDetail, checked)});
}

// The keys of the main window, shown in the menus.
constexpr const char* kOtpKey = "Return";
// Shortcut texts shown beside the entries. Building the menus uses them only as text.
constexpr const char* kCopyKey = "Ctrl+C";
constexpr const char* kDeleteKey = "Del";
constexpr const char* kPropertiesKey = "F2";
constexpr const char* kExitKey = "Ctrl+Q";
constexpr const char* kBackKey = "Esc";

}  // namespace

bool ActsOnSelectedToken(CommandId command) {
    // Commands not listed, such as Install, Download or ChangePin, need no selection.
    switch (command) {
        case CommandId::Otp:
        case CommandId::Sign:
        case CommandId::Challenge:
        case CommandId::Copy:
        case CommandId::Delete:
        case CommandId::Synchronise:
        case CommandId::Properties:
        case CommandId::Rename:
        case CommandId::ExportLink:
            return true;
        default:
            return false;
    }
}

void AddWindowSwitches(std::vector<MenuEntry>& entries, const WindowSwitches& switches) {
    // Recurses through popups until it finds a View popup, whose own children are not descended
    // into. The token list's View popup sits inside its Menu popup, and the context menu's is at
    // top level. Each call appends again, so calling twice on the same entries duplicates the
    // switches.
    for (MenuEntry& entry : entries) {
        if (entry.kind != MenuEntry::Kind::Popup) {
            continue;
        }
        if (entry.text != StringId::MenuView) {
            AddWindowSwitches(entry.children, switches);
            continue;
        }
        // The glance entry is always added after a separator. The tray entries are added only when
        // their optional holds a value. For example, closeToTray false and startInTray unset give
        // a separator, the glance entry and an unchecked CloseToTray.
        MenuEntry glance = Command(StringId::MenuCodesAtGlance, CommandId::CodesAtGlance);
        glance.checked = switches.codesAtGlance;
        entry.children.push_back(Separator());
        entry.children.push_back(glance);
        if (switches.closeToTray) {
            MenuEntry close = Command(StringId::MenuCloseToTray, CommandId::CloseToTray);
            close.checked = *switches.closeToTray;
            entry.children.push_back(close);
        }
        if (switches.startInTray) {
            MenuEntry start = Command(StringId::MenuStartInTray, CommandId::StartInTray);
            start.checked = *switches.startInTray;
            entry.children.push_back(start);
        }
    }
}

CommandId LanguageCommandFor(uint32_t code) {
    // Unknown codes map to English, so some language is always checked.
    switch (code) {
        case kLanguageSpanish:
            return CommandId::LanguageSpanish;
        case kLanguageChinese:
            return CommandId::LanguageChinese;
        default:
            return CommandId::LanguageEnglish;
    }
}

CommandId ViewCommandFor(ViewMode mode) {
    // Icon and any value not listed map to ViewIcon.
    switch (mode) {
        case ViewMode::SmallIcon:
            return CommandId::ViewSmallIcon;
        case ViewMode::List:
            return CommandId::ViewList;
        case ViewMode::Detail:
            return CommandId::ViewDetail;
        case ViewMode::Icon:
            break;
    }
    return CommandId::ViewIcon;
}

std::vector<MenuEntry> BuildMenu(MenuId menu, CommandId checkedLanguage, CommandId checkedView) {
    switch (menu) {
        case MenuId::TokenList:
            return {
                Command(StringId::MenuOtp, CommandId::Otp),
                Popup(StringId::MenuMenu,
                      {
                          Command(StringId::MenuSign, CommandId::Sign),
                          Command(StringId::MenuChallenge, CommandId::Challenge),
                          Command(StringId::MenuCopy, CommandId::Copy, kCopyKey),
                          Separator(),
                          Popup(StringId::MenuTokenManagement,
                                {
                                    Command(StringId::MenuDownload, CommandId::Download),
                                    Command(StringId::MenuInstall, CommandId::Install),
                                    Command(StringId::MenuAddFromLink, CommandId::AddFromLink),
                                    Command(StringId::MenuImport, CommandId::ImportFromApp),
                                    Command(StringId::MenuBackup, CommandId::Backup),
                                    Command(StringId::MenuRestore, CommandId::RestoreBackup),
                                    Separator(),
                                    Command(StringId::MenuDelete, CommandId::Delete, kDeleteKey),
                                    Separator(),
                                    Command(StringId::MenuSynchronise, CommandId::Synchronise),
                                    Separator(),
                                    Command(StringId::MenuProperties, CommandId::Properties,
                                            kPropertiesKey),
                                    Command(StringId::MenuRename, CommandId::Rename),
                                    Command(StringId::MenuExport, CommandId::ExportLink),
                                }),
                          ViewPopup(checkedView),
                          Separator(),
                          Command(StringId::MenuChangePin, CommandId::ChangePin),
                          Popup(StringId::MenuLanguage,
                                {
                                    CheckEntry(StringId::MenuEnglish, CommandId::LanguageEnglish,
                                               checkedLanguage),
                                    CheckEntry(StringId::MenuSpanish, CommandId::LanguageSpanish,
                                               checkedLanguage),
                                    CheckEntry(StringId::MenuChinese, CommandId::LanguageChinese,
                                               checkedLanguage),
                                }),
                          Separator(),
                          Command(StringId::MenuAbout, CommandId::About),
                          Command(StringId::MenuExit, CommandId::Exit, kExitKey),
                      }),
            };
        // Back comes first and the Options popup second. MainController::Menu looks for Copy and
        // Login at index 1.
        case MenuId::ResultView:
            return {
                OnTheValueShown(StringId::MenuBack, CommandId::Back, kBackKey),
                Popup(StringId::MenuOptions,
                      {OnTheValueShown(StringId::MenuCopy, CommandId::Copy, kCopyKey),
                       OnTheValueShown(StringId::MenuLogin, CommandId::Login)}),
            };
        case MenuId::Context:
            // Only this menu shows the Return shortcut on Otp.
            return {
                Command(StringId::MenuOtp, CommandId::Otp, kOtpKey),
                Command(StringId::MenuCopy, CommandId::Copy, kCopyKey),
                Separator(),
                Command(StringId::MenuSign, CommandId::Sign),
                Command(StringId::MenuChallenge, CommandId::Challenge),
                Separator(),
                Command(StringId::MenuSynchronise, CommandId::Synchronise),
                Command(StringId::MenuDeleteToken, CommandId::Delete, kDeleteKey),
                Separator(),
                Command(StringId::MenuProperties, CommandId::Properties, kPropertiesKey),
                Command(StringId::MenuRename, CommandId::Rename),
                Command(StringId::MenuExport, CommandId::ExportLink),
                Separator(),
                ViewPopup(checkedView),
            };
    }
    // An unlisted MenuId gives an empty menu.
    return {};
}

}  // namespace zentrova
