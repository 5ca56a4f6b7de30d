#pragma once
// The command identifiers and the three menus as data: the desktop program renders them, the
// MainController runs the chosen command.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/screen.h"
#include "app/strings.h"

namespace zentrova {

enum class CommandId : uint32_t {
    TitleBarOk = 1,  // the title-bar OK: exits like Exit
    Install = 32772,
    Otp = 32773,
    Properties = 32774,
    Back = 32776,
    Delete = 32778,
    Sign = 32779,
    Challenge = 32780,
    Download = 32781,
    Synchronise = 32782,
    ChangePin = 32783,
    ViewIcon = 32785,
    ViewList = 32786,
    ViewSmallIcon = 32787,
    ViewDetail = 32788,
    LanguageEnglish = 32792,
    LanguageChinese = 32794,
    LanguageSpanish = 32795,
    Login = 32797,
    Copy = 32798,
    // otpauth:// links and QR codes; the desktop program runs these itself (they need images).
    AddFromLink = 32900,
    ExportLink = 32901,
    Backup = 32902,  // a file dialog and a password: the desktop program runs it itself
    // A file dialog, its password, a preview: the desktop program runs these itself. Both read
    // other apps' exports and backups alike; Restore offers backups in its file dialog.
    ImportFromApp = 32903,
    RestoreBackup = 32904,
    // The label of the selected token (Properties, on its label field).
    Rename = 32905,
    // A switch of the window, kept in the settings; the desktop program runs it itself.
    CodesAtGlance = 32906,
    // Switches of the tray, kept in the settings; the desktop program runs them itself.
    CloseToTray = 32907,
    StartInTray = 32908,
    About = 57664,
    Exit = 57665,
};

// The three menus: the token list's menu bar, the result view's, and the list's context menu.
// The numbers stay fixed: the string table's menu section names each menu by its number.
enum class MenuId : uint32_t { TokenList = 128, ResultView = 201, Context = 202 };

struct MenuEntry {
    enum class Kind { Command, Popup, Separator };
    Kind kind = Kind::Separator;
    StringId text{};                  // Command and Popup
    CommandId command{};              // Command
    std::vector<MenuEntry> children;  // Popup
    // The entries of the language in force and of the list view shown carry the check mark.
    bool checked = false;
    // The command acts on the selected token; a renderer may grey it out while none is selected
    // (the command itself answers "Please select a token." or does nothing).
    bool needsSelection = false;
    // The command cannot run now (Copy and Login without a value); a renderer greys it out.
    bool unavailable = false;
    // The key that runs the command anywhere in the window, in portable form ("Ctrl+C", "F2"),
    // shown beside the entry; empty when it has none.
    const char* shortcut = "";
};

// The two menu bars (TokenList, ResultView) have two top-level entries, the two soft keys: a
// Command on the left and a Popup on the right ("Menu" / "Options"). The Context menu is returned
// as the entries of its one popup.
// checkedLanguage and checkedView are the language and view commands that carry the check mark.
std::vector<MenuEntry> BuildMenu(MenuId menu, CommandId checkedLanguage,
                                 CommandId checkedView = CommandId::ViewIcon);

// Whether the command acts on the token selected in the list: its menu entries are marked
// (needsSelection, except in the result view's menu, which acts on the value shown), and before
// it runs the list follows the file and a selected token another program deleted is reported,
// never another one acted on.
bool ActsOnSelectedToken(CommandId command);
// The window's switches as they stand, for their check marks.
struct WindowSwitches {
    bool codesAtGlance = true;
    // The tray's switches show only where a tray is (the desktop program says so).
    std::optional<bool> closeToTray;
    std::optional<bool> startInTray;
};
// Adds the switches to the View pop-ups of entries (after the views), with their check marks.
void AddWindowSwitches(std::vector<MenuEntry>& entries, const WindowSwitches& switches);

// The language command for a stored code: Spanish, Chinese, anything else English.
CommandId LanguageCommandFor(uint32_t code);
// The view command of a list view.
CommandId ViewCommandFor(ViewMode mode);

}  // namespace zentrova
