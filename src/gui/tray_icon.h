#pragma once
// The tray icon (QSystemTrayIcon: a StatusNotifierItem over D-Bus where the desktop has a watcher,
// else the X11 tray): its menu lists the tokens whose value needs nothing typed, time-based first,
// and copies one with a single choice through the controller (MainController::CopyTokenValue, the
// same copy and clipboard clearing as the window's Copy). Locked, it offers only Unlock and Quit:
// no label is in it then.
#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/main_controller.h"

namespace zentrova {

class MainWindow;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(MainWindow& window, MainController& controller, const StringTable& strings);

    // Shows the icon where the desktop has a tray; false (and nothing shown) where it has none.
    bool Show();
    bool IsShown() const { return icon_.isVisible(); }
    // The menu as it stands (filled again whenever the list or the lock changes).
    QMenu& Menu() { return menu_; }
    // Fills the menu again from the controller.
    void Rebuild();
    // Brings the window back (shown, raised, given the focus).
    void ShowWindow();

protected:
    // Typing in the menu (where the desktop shows it as ours, the X11 tray) goes to the first token
    // whose label starts with what was typed in the last second.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CopyToken(const TokenAddress& token);

    MainWindow& window_;
    MainController& controller_;
    const StringTable& strings_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    // Label changes and removals arrive before the controller's list is up to date: the menu
    // follows from the event loop.
    QTimer rebuildSoon_;
    bool dbusMenu_ = false;  // the menu reaches the desktop over dbusmenu
    QString typed_;
    QElapsedTimer lastKey_;
};

}  // namespace zentrova
