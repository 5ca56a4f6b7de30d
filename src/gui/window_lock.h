#pragma once
// The window's lock in the desktop program (the decisions are MainController's,
// app/session_lock.h): input from the user and a timer feed the idle time, the desktop's lock
// signals lock at once, and the locked state stands in for the list and the result until the PIN is
// given.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/main_controller.h"

namespace zentrova {

class DesktopLockSignals;

// What the locked window shows: one line that says so, and Unlock (the default button, so that
// Enter asks for the PIN).
class LockedView : public QWidget {
    Q_OBJECT

public:
    LockedView(const StringTable& strings, QWidget* parent);

    QPushButton* UnlockButton() const { return unlock_; }
    // Focus on Unlock and the locked state announced to assistive technology.
    void Announce();

signals:
    void unlockRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_;
    QPushButton* unlock_;
};

class WindowLock : public QObject {
    Q_OBJECT

public:
    explicit WindowLock(MainController& controller, QObject* parent = nullptr);

    // The desktop session's lock locks the window.
    void ListenTo(const DesktopLockSignals& desktop);
    // Starts the idle timer (once the program runs).
    void Start();
    // The timer's check: locks when the idle time has run out, else waits for what is left.
    void CheckIdle();
    const QTimer& IdleTimer() const { return idle_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainController& controller_;
    QTimer idle_;
};

}  // namespace zentrova
