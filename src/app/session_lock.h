#pragma once
// When the window locks. With a PIN set, the desktop program hides every value and label after
// IdleLockMinutes without input and when the desktop session locks, and asks for the PIN before
// the next command. The decisions live here, without a toolkit: the desktop program only feeds
// input, a timer and the desktop's signals (gui/window_lock.h).
#include <cstdint>
#include <functional>
#include <optional>

#include "app/pin_tries.h"

namespace zentrova {

// Milliseconds on a clock that runs on while the computer sleeps (CLOCK_BOOTTIME): a suspend
// counts as idle time.
int64_t IdleClockMilliseconds();

class SessionLock {
public:
    using Clock = std::function<int64_t()>;  // milliseconds

    explicit SessionLock(Clock clock = IdleClockMilliseconds);

    // The idle limit in minutes; 0 switches the idle lock off. The idle time starts again.
    void SetIdleMinutes(int minutes);
    int IdleMinutes() const { return idleMinutes_; }
    void SetClock(Clock clock);

    // Input from the user: the idle time starts again.
    void NoteActivity();
    // Milliseconds of idle time left (0 when it has run out); nothing when the idle lock is off or
    // the window is locked already.
    std::optional<int64_t> IdleRemaining() const;

    bool Locked() const { return locked_; }
    // A lock that came while a command ran waits for its end.
    bool Pending() const { return pending_; }

    // Whether a lock asked for now takes effect at once (true: the caller clears the screen),
    // waits for the running command (false, Pending), or does nothing (false: locked already, or
    // no PIN protects the store).
    bool Request(bool pinEnabled);
    // Called when a command ends: whether a lock waits and now takes effect.
    bool TakePending();

    // The window is locked now / the right PIN unlocked it (the idle time starts again).
    void SetLocked();
    void SetUnlocked();

    // Wrong PINs in a row (app/pin_tries.h: at the start, at the lock, before an export, in
    // Change PIN), kept across cancelled prompts so that cancelling does not give more tries.
    // True when the limit is reached. A right PIN starts the count again.
    bool CountWrongPin();
    int WrongPins() const { return wrongPins_; }
    void RightPin() { wrongPins_ = 0; }

    // Commands running now (nested: a dialog's command inside another's).
    void EnterCommand() { ++commands_; }
    void LeaveCommand() { --commands_; }
    bool InCommand() const { return commands_ > 0; }

private:
    Clock clock_;
    int idleMinutes_ = 0;
    int64_t lastActivity_ = 0;
    bool locked_ = false;
    bool pending_ = false;
    int wrongPins_ = 0;
    int commands_ = 0;
};

// A running command, counted while it lives; when the last one ends, a lock that waited for it
// takes effect through applyLock.
class RunningCommand {
public:
    RunningCommand(SessionLock& lock, std::function<void()> applyLock);
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

private:
    SessionLock& lock_;
    std::function<void()> applyLock_;
};

}  // namespace zentrova
