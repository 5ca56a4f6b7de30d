#include "app/commands.h"

#include <algorithm>
#include <array>

namespace zentrova {
namespace {

MenuEntry Command(StringId text, CommandId command, bool needsSelection = false) {
    MenuEntry entry;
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

MenuEntry ViewPopup() {
    return Popup(StringId::MenuView, {Command(StringId::MenuIcon, CommandId::ViewIcon),
                                      Command(StringId::MenuSmallIcon, CommandId::ViewSmallIcon),
                                      Command(StringId::MenuList, CommandId::ViewList),
                                      Command(StringId::MenuDetail, CommandId::ViewDetail)});
}

MenuEntry LanguageEntry(StringId text, CommandId command, CommandId checked) {
    MenuEntry entry = Command(text, command);
    entry.checked = command == checked;
    return entry;
}

}  // namespace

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

std::vector<MenuEntry> BuildMenu(MenuId menu, CommandId checkedLanguage) {
    switch (menu) {
        case MenuId::TokenList:
            return {
                Command(StringId::MenuOtp, CommandId::Otp, true),
                Popup(
                    StringId::MenuMenu,
                    {
                        Command(StringId::MenuSign, CommandId::Sign, true),
                        Command(StringId::MenuChallenge, CommandId::Challenge, true),
                        Separator(),
                        Popup(StringId::MenuTokenManagement,
                              {
                                  Command(StringId::MenuDownload, CommandId::Download),
                                  Command(StringId::MenuInstall, CommandId::Install),
                                  Command(StringId::MenuAddFromLink, CommandId::AddFromLink),
                                  Command(StringId::MenuImport, CommandId::ImportFromApp),
                                  Separator(),
                                  Command(StringId::MenuDelete, CommandId::Delete, true),
                                  Separator(),
                                  Command(StringId::MenuSynchronise, CommandId::Synchronise, true),
                                  Separator(),
                                  Command(StringId::MenuProperties, CommandId::Properties, true),
                              }),
                        ViewPopup(),
                        Separator(),
                        Command(StringId::MenuChangePin, CommandId::ChangePin),
                        Popup(StringId::MenuLanguage,
                              {
                                  LanguageEntry(StringId::MenuEnglish, CommandId::LanguageEnglish,
                                                checkedLanguage),
                                  LanguageEntry(StringId::MenuSpanish, CommandId::LanguageSpanish,
                                                checkedLanguage),
                                  LanguageEntry(StringId::MenuChinese, CommandId::LanguageChinese,
                                                checkedLanguage),
                              }),
                        Separator(),
                        Command(StringId::MenuAbout, CommandId::About),
                        Command(StringId::MenuExit, CommandId::Exit),
                    }),
            };
        case MenuId::ResultView:
            return {
                Command(StringId::MenuBack, CommandId::Back),
                Popup(StringId::MenuOptions, {Command(StringId::MenuCopy, CommandId::Copy),
                                              Command(StringId::MenuLogin, CommandId::Login)}),
            };
        case MenuId::Context:
            return {
                Command(StringId::MenuOtp, CommandId::Otp, true),
                Separator(),
                Command(StringId::MenuSign, CommandId::Sign, true),
                Command(StringId::MenuChallenge, CommandId::Challenge, true),
                Separator(),
                Command(StringId::MenuSynchronise, CommandId::Synchronise, true),
                Command(StringId::MenuDeleteToken, CommandId::Delete, true),
                Separator(),
                Command(StringId::MenuProperties, CommandId::Properties, true),
                Command(StringId::MenuExport, CommandId::ExportLink, true),
                Separator(),
                ViewPopup(),
            };
    }
    return {};
}

}  // namespace zentrova
