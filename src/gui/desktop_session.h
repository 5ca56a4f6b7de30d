#pragma once
// One run of the desktop program over a store: the main window, its screen and the controller,
// wired together. main() builds one with the user's settings and data directory; the tests build
// one over a temporary directory and a fixed device.
#include <QFileSystemWatcher>
#include <QTimer>
#include <atomic>
#include <memory>

#include "app/main_controller.h"
#include "gui/busy_dialog.h"
#include "gui/main_window.h"
#include "gui/oem_module.h"
#include "gui/qt_screen.h"
#include "gui/tray_icon.h"
#include "gui/window_lock.h"

namespace zentrova {

class DesktopSession {
public:
    DesktopSession(TokenStore& store, Localization& localization, const OemModule& oem,
                   ProvisioningFlows* provisioning = nullptr);

    // Start-up: opens the store (the Login dialog when a PIN is set), imports a descriptor file,
    // fills the list, then shows the tray icon where the desktop has a tray and the main window
    // (unless "Start in tray" keeps it there). Closed: the window never shows. From then on
    // the list follows the store file when another program saves it.
    StartResult Start();

    MainWindow& Window() { return window_; }
    QtScreen& Screen() { return screen_; }
    MainController& Controller() { return controller_; }
    WindowLock& Lock() { return lock_; }
    TrayIcon& Tray() { return tray_; }

private:
    MainWindow window_;
    QtScreen screen_;
    MainController controller_;
    WindowLock lock_;
    TrayIcon tray_;
    // Saves rename a new file over the store: the directory changes. A short pause lets a burst
    // of saves end in one re-read.
    QFileSystemWatcher storeWatcher_;
    // "Waiting for another program" with Cancel while a change waits for the store's lock.
    std::unique_ptr<BusyDialog> lockWait_;
    std::atomic<bool> lockWaitCancel_{false};
    QTimer refreshDelay_;
};

// The program: one copy per user, the language module before any window, the OEM module, the
// start-up, the event loop. Returns the exit code.
int RunDesktopProgram(int argc, char** argv);

}  // namespace zentrova
