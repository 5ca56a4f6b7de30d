#pragma once
// The Screen of the desktop program: message boxes, the dialogs, the token list and result view
// of the main window, the clipboard, the browser and the busy indicator, all with Qt.
#include "app/screen.h"
#include "app/strings.h"
#include "gui/clipboard_guard.h"
#include "gui/main_window.h"

namespace zentrova {

class QtScreen : public Screen {
public:
    QtScreen(MainWindow& window, Localization& localization);

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;

    DialogResult RunAnyDialog(AnyDialogModel model) override;

    void SetRows(std::vector<TokenRow> rows) override;
    int SelectedIndex() const override;
    void Select(int index) override;
    void RevealRow(int index) override;
    void RemoveRow(int index) override;
    void SetRowLabel(int index, const std::string& label) override;
    void SetViewMode(ViewMode mode) override;

    void ShowResult(const ResultViewModel& model) override;
    void ShowList() override;

    void CopyToClipboard(const std::string& text) override;
    void ShowCopiedNote(const std::string& text, int seconds) override;
    bool OpenUrl(const std::string& url) override;
    void ShowNote(const std::string& text) override;
    void CloseProgram() override;
    void RunBusy(std::function<void()> work) override;
    void RunCancellableBusy(std::function<void()> work, std::atomic<bool>& cancel) override;
    // gui/window_lock.cpp
    void ShowLocked() override;
    void ClearCopiedValue() override;
    void CancelDialogs() override;

    ClipboardGuard& Clipboard() { return clipboard_; }

    // The parent of a dialog or message box: the modal window on top, else the main window once
    // it shows, else none (start-up, before the window appears).
    QWidget* DialogParent() const;

private:
    void RunBusyWork(std::function<void()> work, std::atomic<bool>* cancel);
    template <class Dialog, class Model>
    DialogResult Run(Model& model);

    MainWindow& window_;
    Localization& localization_;
    ClipboardGuard clipboard_;
};

}  // namespace zentrova
