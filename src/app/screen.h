#pragma once
// The screen the application's logic talks through. The desktop program implements it with Qt,
// zentrova-cli with the terminal, the tests with a scripted fake (tests/app/fake_screen.h).
//
// Every call comes from the thread that drives MainController (the user-interface thread), except
// what runs inside RunBusy's work, which must not call the screen at all.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/result_view.h"

namespace zentrova {

enum class MessageIcon { None, Error, Question, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// The four views of the token list. The settings keep the last one for the next start.
enum class ViewMode { Icon, SmallIcon, List, Detail };

// One token of the list, at the same index as in the store.
struct TokenRow {
    std::string label;         // column 0 ("Label")
    std::string serialNumber;  // column 1 ("Serial Number")
    std::string userName;      // column 2 ("User Name")
    // The token's bitmap file (absolute, inside the data directory's icons/ folder), or empty for
    // the default token icon. A file that is missing or does not load also shows the default icon.
    std::string iconFile;
};

class Screen {
public:
    virtual ~Screen() = default;

    // A modal message box owned by the main window. Returns Ok for MessageButtons::Ok, Yes or No
    // for YesNo (closing a Yes/No box otherwise counts as No).
    virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageButtons buttons) = 0;

    // A modal dialog (see app/dialogs.h for the field exchange and Accept). Returns Ok only after
    // the model's Accept returned true.
    template <class Model>
    DialogResult RunDialog(Model& model) {
        return RunAnyDialog(AnyDialogModel(&model));
    }
    // What RunDialog asks of each screen: one function for every dialog model.
    virtual DialogResult RunAnyDialog(AnyDialogModel model) = 0;

    // --- Token list ------------------------------------------------------------------------------
    // Replaces every row; leaves no selection (the logic then selects row 0 itself).
    virtual void SetRows(std::vector<TokenRow> rows) = 0;
    // The selected row, or -1.
    virtual int SelectedIndex() const = 0;
    // Selects and focuses a row and scrolls it into view; -1 clears the selection.
    virtual void Select(int index) = 0;
    // Select for a token that was just added: a screen that filters its rows shows it first.
    virtual void RevealRow(int index) { Select(index); }
    // Removes one row; the rows after it move up by one. Leaves no selection.
    virtual void RemoveRow(int index) = 0;
    // Replaces the text of column 0 of one row.
    virtual void SetRowLabel(int index, const std::string& label) = 0;
    virtual void SetViewMode(ViewMode mode) = 0;

    // --- Result view -----------------------------------------------------------------------------
    // Shows the result view (menu bar 201) painted from the model. The model lives in the
    // MainController for the whole run; the screen may keep a reference and repaint from it, e.g.
    // after each MainController::Tick.
    virtual void ShowResult(const ResultViewModel& model) = 0;
    // Shows the token list again (menu bar 128).
    virtual void ShowList() = 0;

    // --- Desktop ---------------------------------------------------------------------------------
    virtual void CopyToClipboard(const std::string& text) = 0;
    // Hands an http or https URL to the desktop's browser. The logic never passes another kind.
    // False when no browser could be started.
    virtual bool OpenUrl(const std::string& url) = 0;
    // A short note that needs no answer ("Copied; cleared in 30 s"), shown for a few seconds. A
    // screen without a place for notes leaves it out.
    virtual void ShowNote(const std::string& /*text*/) {}
    // The note of a value just copied, text saying it leaves the clipboard after seconds (0:
    // never); a screen that can counts the seconds down in it.
    virtual void ShowCopiedNote(const std::string& text, int /*seconds*/) { ShowNote(text); }
    // Asks the program to close: the main window closes once the current command returns, and its
    // close path calls MainController::Close.
    virtual void CloseProgram() = 0;
    // Runs a slow operation (a network call) and returns when it has finished. The desktop program
    // runs it off the user-interface thread behind a modal busy indicator, the fake inline. work
    // must not call the screen; exceptions it throws reach the caller of RunBusy.
    virtual void RunBusy(std::function<void()> work) = 0;
    // RunBusy for work that ends soon after cancel is raised (a network call): the desktop
    // program's busy indicator offers Cancel, zentrova-cli raises the flag on Ctrl-C. The default
    // cannot be cancelled.
    virtual void RunCancellableBusy(std::function<void()> work, std::atomic<bool>& cancel) {
        (void)cancel;
        RunBusy(std::move(work));
    }

    // --- Lock (app/session_lock.h) ---------------------------------------------------------------
    // The window locked: the list (emptied already) and the result give way to a locked state
    // that offers to unlock; ShowList ends it.
    virtual void ShowLocked() {}
    // Clears the clipboard when it still holds a value this program copied.
    virtual void ClearCopiedValue() {}
    // Cancels the open dialogs and menus: a lock came while a command waits on one.
    virtual void CancelDialogs() {}
};

}  // namespace zentrova
