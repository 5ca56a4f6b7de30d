/*
 * Holds what the result area shows: two labels picked by mode, the user and host values, and two
 * kinds of countdown. A lasting value counts seconds with StartCountdown and Tick. Renewed or
 * expiring values are measured from validUntil and step against a now the caller supplies. Clear
 * wipes the secret strings before resetting them.
 */
#include "app/result_view.h"

#include <algorithm>
#include "otp/secure_memory.h"

namespace zentrova {

ResultViewModel::ResultViewModel(const StringTable& strings)
    : strings_(strings),
      userValue_(strings.Text(StringId::NotAvailable)),
      hostValue_(strings.Text(StringId::NotAvailable)) {
    // The values stay N/A until SetValues.
    SetMode(ResultMode::Otp);
}

void ResultViewModel::SetMode(ResultMode mode) {
    mode_ = mode;
    switch (mode) {
        case ResultMode::Otp:
            firstLabel_ = strings_.Text(StringId::UserPassword);
            secondLabel_ = strings_.Text(StringId::HostPassword);
            break;
        case ResultMode::Sign:
            firstLabel_ = strings_.Text(StringId::UserSignature);
            secondLabel_ = strings_.Text(StringId::HostSignature);
            break;
        case ResultMode::Challenge:
            firstLabel_ = strings_.Text(StringId::UserResponse);
            secondLabel_ = strings_.Text(StringId::HostResponse);
            break;
    }
}

void ResultViewModel::SetValues(std::string userValue, std::string hostValue, bool hasUserValue) {
    userValue_ = std::move(userValue);
    hostValue_ = std::move(hostValue);
    hasUserValue_ = hasUserValue;
}

void ResultViewModel::Clear() {
    Wipe(userValue_);
    Wipe(hostValue_);
    Wipe(tokenLabel_);
    // After Clear the user value reads N/A, while the host value and label are empty.
    userValue_ = strings_.Text(StringId::NotAvailable);
    hostValue_.clear();
    tokenLabel_.clear();
    hasUserValue_ = false;
    lifetime_ = ValueLifetime::Lasting;
    validUntil_ = 0;
    running_ = false;
    total_ = 0;
    elapsed_ = 0;
    step_ = 0;
}

void ResultViewModel::SetLifetime(ValueLifetime lifetime, int64_t validUntil, int64_t step) {
    lifetime_ = lifetime;
    validUntil_ = validUntil;
    step_ = step;
}

std::string ResultViewModel::CountdownText(int64_t now) const {
    if (lifetime_ == ValueLifetime::Lasting) {
        return strings_.Format(StringId::CountdownToList, {std::to_string(RemainingSeconds())});
    }
    return LifetimeText(now);
}

int ResultViewModel::CountdownBarWidth(int clientWidth, int64_t now) const {
    if (lifetime_ == ValueLifetime::Lasting || step_ <= 0) {
        return ElapsedBarWidth(clientWidth);
    }
    // The seconds left are clamped to 0..step so the width stays within 0..clientWidth; for
    // example, step 30, 10 left and width 300 give 20*300/30 = 200.
    const int64_t left = std::clamp<int64_t>(validUntil_ - now, 0, step_);
    return static_cast<int>((step_ - left) * clientWidth / step_);
}

std::string ResultViewModel::LifetimeText(int64_t now) const {
    // A validUntil in the past counts as 0 left, never negative.
    const int64_t left = validUntil_ > now ? validUntil_ - now : 0;
    switch (lifetime_) {
        case ValueLifetime::Lasting:
            break;
        case ValueLifetime::Renewed:
            return strings_.Format(StringId::ValueHoldsFor, {std::to_string(left)});
        case ValueLifetime::Expires:
            return left > 0 ? strings_.Format(StringId::TimePartExpiresIn, {std::to_string(left)})
                            : strings_.Text(StringId::TimePartExpired);
    }
    return {};
}

void ResultViewModel::StartCountdown(uint32_t seconds) {
    total_ = seconds;
    elapsed_ = 0;
    running_ = true;
}

bool ResultViewModel::Tick() {
    if (!running_) {
        return false;
    }
    // Returns true once, on the tick after elapsed reaches total, and then stops; with a total of
    // 30 that is the 31st tick.
    if (elapsed_ == total_) {
        running_ = false;
        return true;
    }
    ++elapsed_;
    return false;
}

int ResultViewModel::ElapsedBarWidth(int clientWidth) const {
    // A zero total shows a full bar and avoids dividing by zero.
    if (total_ == 0) {
        return clientWidth;
    }
    // Computed in 64 bits, so elapsed times width cannot overflow an int.
    return static_cast<int>(static_cast<int64_t>(elapsed_) * clientWidth / total_);
}

}  // namespace zentrova
