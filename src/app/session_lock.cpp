/*
 * Keeps the lock decisions as plain state. An injected millisecond clock and the time of the last
 * input give the idle time left. A count of running commands decides whether a lock request takes
 * effect at once or waits as pending. RunningCommand raises that count while it lives and, when it
 * ends, applies a waiting lock through its callback once no command runs.
 */
#include "app/session_lock.h"

#include <time.h>

namespace zentrova {

int64_t IdleClockMilliseconds() {
    timespec now{};
    // When CLOCK_BOOTTIME is refused, the monotonic clock is read instead; its result is not
    // checked, so now stays zero if that read fails too.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

SessionLock::SessionLock(Clock clock) : clock_(std::move(clock)), lastActivity_(clock_()) {}

void SessionLock::SetIdleMinutes(int minutes) {
    idleMinutes_ = minutes > 0 ? minutes : 0;
    NoteActivity();
}

void SessionLock::SetClock(Clock clock) {
    clock_ = std::move(clock);
    NoteActivity();
}

void SessionLock::NoteActivity() {
    lastActivity_ = clock_();
}

std::optional<int64_t> SessionLock::IdleRemaining() const {
    if (idleMinutes_ == 0 || locked_) {
        return std::nullopt;
    }
    const int64_t limit = static_cast<int64_t>(idleMinutes_) * 60 * 1000;
    const int64_t idle = clock_() - lastActivity_;
    // A clock that went back counts as no idle time.
    if (idle < 0) {
        return limit;
    }
    // With 5 minutes the limit is 300000 ms, so 120000 ms idle leaves 180000.
    return idle >= limit ? 0 : limit - idle;
}

bool SessionLock::Request(bool pinEnabled) {
    if (!pinEnabled || locked_) {
        return false;
    }
    if (commands_ > 0) {
        pending_ = true;
        return false;
    }
    return true;
}

bool SessionLock::TakePending() {
    if (!pending_ || commands_ > 0) {
        return false;
    }
    pending_ = false;
    return !locked_;
}

void SessionLock::SetLocked() {
    locked_ = true;
    pending_ = false;
}

void SessionLock::SetUnlocked() {
    locked_ = false;
    wrongPins_ = 0;
    NoteActivity();
}

bool SessionLock::CountWrongPin() {
    ++wrongPins_;
    return wrongPins_ >= kPinAttempts;
}

RunningCommand::RunningCommand(SessionLock& lock, std::function<void()> applyLock)
    : lock_(lock), applyLock_(std::move(applyLock)) {
    lock_.EnterCommand();
}

RunningCommand::~RunningCommand() {
    lock_.LeaveCommand();
    // TakePending sees the count already lowered, so only the outermost command's end applies the
    // lock.
    if (lock_.TakePending()) {
        applyLock_();
    }
}

}  // namespace zentrova
