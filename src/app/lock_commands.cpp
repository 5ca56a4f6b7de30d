// The window's lock (app/session_lock.h) in the controller: what a lock clears, and the PIN
// before the next command.
#include "app/main_controller.h"
#include "otp/secure_memory.h"

namespace zentrova {

void MainController::NoteActivity() {
    lock_.NoteActivity();
}

std::optional<int64_t> MainController::CheckIdle() {
    if (!started_ || closed_ || !store_.IsPinEnabled()) {
        return std::nullopt;
    }
    const std::optional<int64_t> remaining = lock_.IdleRemaining();
    if (remaining && *remaining == 0) {
        // Locked now, or when the running command ends: no further check either way.
        LockNow();
        return std::nullopt;
    }
    return remaining;
}

void MainController::LockNow() {
    if (!started_ || closed_) {
        return;
    }
    if (lock_.Request(store_.IsPinEnabled())) {
        ApplyLock();
    } else if (lock_.Pending()) {
        // The command waits on a dialog: cancelled, it ends and the lock follows.
        screen_.CancelDialogs();
    }
}

void MainController::ApplyLock() {
    lock_.SetLocked();
    lockedSelection_ = RowAddress(screen_.SelectedIndex());
    result_.Clear();
    resultShown_ = false;
    resultToken_.reset();
    screen_.ClearCopiedValue();
    if (listShown_) {
        screen_.SetRows({});
    }
    rowAddresses_.clear();
    for (std::string& label : rowLabels_) {
        Wipe(label);
    }
    rowLabels_.clear();
    screen_.ShowLocked();
}

bool MainController::Unlock() {
    if (!lock_.Locked()) {
        return true;
    }
    if (closed_) {
        return false;
    }
    for (;;) {
        LoginDialogModel login;
        login.attemptsLeft = kPinAttempts - lock_.WrongPins();
        if (screen_.RunDialog(login) != DialogResult::Ok) {
            Wipe(login.pin);
            return false;  // stays locked
        }
        const bool right = store_.CheckPin(login.pin);
        Wipe(login.pin);
        if (right) {
            break;
        }
        // The tries left, as everywhere a PIN is asked; the last one closes the program.
        if (!ReportWrongPin()) {
            CloseAfterWrongPins();
            return false;
        }
    }
    lock_.SetUnlocked();
    // What another program saved while the window was locked shows now.
    operations_.Refresh();
    if (listShown_) {
        SyncList(lockedSelection_);
    }
    lockedSelection_.reset();
    screen_.ShowList();
    return true;
}

bool MainController::UnlockBefore(CommandId command) {
    // Quitting needs no PIN.
    if (command == CommandId::Exit || command == CommandId::TitleBarOk) {
        return true;
    }
    return Unlock();
}

}  // namespace zentrova
