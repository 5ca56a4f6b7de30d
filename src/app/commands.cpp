#include "app/commands.h"

#include <algorithm>
#include <array>

namespace zentrova {
namespace {

MenuEntry Command(StringId text, CommandId command, bool needsSelection = false,
                  const char* shortcut = "") {
    MenuEntry entry;
    entry.shortcut = shortcut;
    entry.kind = MenuEntry::Kind::Command;
    entry.text = text;
    entry.command = command;
    entry.needsSelection = needsSelection;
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
    return MenuEntry{};
}

MenuEntry CheckEntry(StringId text, CommandId command, CommandId checked) {
    MenuEntry entry = Command(text, command);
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
constexpr const char* kCopyKey = "Ctrl+C";
constexpr const char* kDeleteKey = "Del";
constexpr const char* kPropertiesKey = "F2";
constexpr const char* kExitKey = "Ctrl+Q";
constexpr const char* kBackKey = "Esc";

}  // namespace

void AddWindowSwitches(std::vector<MenuEntry>& entries, const WindowSwitches& switches) {
    for (MenuEntry& entry : entries) {
        if (entry.kind != MenuEntry::Kind::Popup) {
            continue;
        }
        if (entry.text != StringId::MenuView) {
            AddWindowSwitches(entry.children, switches);
            continue;
        }
        auto toggle = [](StringId text, CommandId command, bool on) {
            MenuEntry added = Command(text, command);
            added.checked = on;
            return added;
        };
        entry.children.push_back(Separator());
        entry.children.push_back(
            toggle(StringId::MenuCodesAtGlance, CommandId::CodesAtGlance, switches.codesAtGlance));
        entry.children.push_back(
            toggle(StringId::MenuCloseToTray, CommandId::CloseToTray, switches.closeToTray));
        entry.children.push_back(
            toggle(StringId::MenuStartInTray, CommandId::StartInTray, switches.startInTray));
    }
}

CommandId LanguageCommandFor(uint32_t code) {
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
                Command(StringId::MenuOtp, CommandId::Otp, true),
                Popup(
                    StringId::MenuMenu,
                    {
                        Command(StringId::MenuSign, CommandId::Sign, true),
                        Command(StringId::MenuChallenge, CommandId::Challenge, true),
                        Command(StringId::MenuCopy, CommandId::Copy, true, kCopyKey),
                        Separator(),
                        Popup(
                            StringId::MenuTokenManagement,
                            {
                                Command(StringId::MenuDownload, CommandId::Download),
                                Command(StringId::MenuInstall, CommandId::Install),
                                Command(StringId::MenuAddFromLink, CommandId::AddFromLink),
                                Command(StringId::MenuImport, CommandId::ImportFromApp),
                                Command(StringId::MenuBackup, CommandId::Backup),
                                Command(StringId::MenuRestore, CommandId::RestoreBackup),
                                Separator(),
                                Command(StringId::MenuDelete, CommandId::Delete, true, kDeleteKey),
                                Separator(),
                                Command(StringId::MenuSynchronise, CommandId::Synchronise, true),
                                Separator(),
                                Command(StringId::MenuProperties, CommandId::Properties, true,
                                        kPropertiesKey),
                                Command(StringId::MenuRename, CommandId::Rename, true),
                                Command(StringId::MenuExport, CommandId::ExportLink, true),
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
                        Command(StringId::MenuExit, CommandId::Exit, false, kExitKey),
                    }),
            };
        case MenuId::ResultView:
            return {
                Command(StringId::MenuBack, CommandId::Back, false, kBackKey),
                Popup(StringId::MenuOptions,
                      {Command(StringId::MenuCopy, CommandId::Copy, false, kCopyKey),
                       Command(StringId::MenuLogin, CommandId::Login)}),
            };
        case MenuId::Context:
            return {
                Command(StringId::MenuOtp, CommandId::Otp, true, kOtpKey),
                Command(StringId::MenuCopy, CommandId::Copy, true, kCopyKey),
                Separator(),
                Command(StringId::MenuSign, CommandId::Sign, true),
                Command(StringId::MenuChallenge, CommandId::Challenge, true),
                Separator(),
                Command(StringId::MenuSynchronise, CommandId::Synchronise, true),
                Command(StringId::MenuDeleteToken, CommandId::Delete, true, kDeleteKey),
                Separator(),
                Command(StringId::MenuProperties, CommandId::Properties, true, kPropertiesKey),
                Command(StringId::MenuRename, CommandId::Rename, true),
                Command(StringId::MenuExport, CommandId::ExportLink, true),
                Separator(),
                ViewPopup(checkedView),
            };
    }
    return {};
}

}  // namespace zentrova
