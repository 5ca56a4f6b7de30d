#pragma once
// What the result view shows: two labels by mode, the user and host values, and the countdown.
#include <cstdint>
#include <string>

#include "app/strings.h"

namespace zentrova {

enum class ResultMode { Otp = 0, Sign = 1, Challenge = 2 };

// How long a value shows when its token names no time of its own (a counter token from a link
// keeps a timer of 0): as long as the shortest that an installed counter token gets.
inline constexpr uint32_t kDefaultDisplaySeconds = 60;

// How long the values on screen hold.
enum class ValueLifetime {
    Lasting,  // no time part: the value holds until it is used
    Renewed,  // a time step: the value is computed again when the step ends
    Expires,  // a time part that cannot be renewed without using the counter
};

class ResultViewModel {
public:
    // Values start as "N/A"; labels are those of the OTP mode.
    explicit ResultViewModel(const StringTable& strings);

    // OTP: "User Password"/"Host Password"; Sign: "User Signature"/"Host Signature";
    // Challenge: "User Response"/"Host Response".
    void SetMode(ResultMode mode);
    ResultMode Mode() const { return mode_; }

    // The label of the token whose values are shown (drawn above the values).
    const std::string& TokenLabel() const { return tokenLabel_; }
    void SetTokenLabel(std::string label) { tokenLabel_ = std::move(label); }

    const std::string& FirstLabel() const { return firstLabel_; }
    const std::string& SecondLabel() const { return secondLabel_; }
    // The user value is what Copy and Login use, when there is one: after a failed generation it
    // is the display text "N/A" and HasUserValue is false.
    const std::string& UserValue() const { return userValue_; }
    bool HasUserValue() const { return hasUserValue_; }
    const std::string& HostValue() const { return hostValue_; }
    // The second label and the host value are drawn only when there is a host value; the lines
    // stay centred as if all four were drawn.
    bool HasHostValue() const { return !hostValue_.empty(); }
    void SetValues(std::string userValue, std::string hostValue, bool hasUserValue = true);
    // Wipes the values and the token's label and stops the countdown (the window locked).
    void Clear();

    // --- Lifetime of the values ------------------------------------------------------------------
    // validUntil: the first second (as CurrentTime counts) at which the values no longer hold;
    // step: the seconds of the time step they belong to.
    void SetLifetime(ValueLifetime lifetime, int64_t validUntil = 0, int64_t step = 0);
    ValueLifetime Lifetime() const { return lifetime_; }
    int64_t ValidUntil() const { return validUntil_; }
    // What the view says about it at now: "This value holds for 12 s", "Its time part expires in
    // 12 s", "Its time part has expired...", empty for a lasting value.
    std::string LifetimeText(int64_t now) const;

    // --- The one countdown the view shows ---------------------------------------------------
    // A value with a time part counts down its time ("This value holds for 12 s"); any other
    // counts down the time until the view returns to the list ("Back to the list in 55 s").
    std::string CountdownText(int64_t now) const;
    // The part of a bar clientWidth wide that has run out of that countdown.
    int CountdownBarWidth(int clientWidth, int64_t now) const;

    // --- Countdown: one tick a second ------------------------------------------------------------
    void StartCountdown(uint32_t seconds);  // total = seconds, elapsed = 0, running
    uint32_t TotalSeconds() const { return total_; }
    uint32_t ElapsedSeconds() const { return elapsed_; }
    uint32_t RemainingSeconds() const { return total_ - elapsed_; }  // the number on the bar
    bool CountdownRunning() const { return running_; }
    // One second passed. When elapsed already equals total the countdown stops and this returns
    // true (the view returns to the list); otherwise elapsed grows by one and it returns false.
    // Does nothing and returns false when the countdown is not running.
    bool Tick();
    // Width of the elapsed part of a bar clientWidth wide: elapsed * width / total, the whole
    // width when total is 0 (no time to run).
    int ElapsedBarWidth(int clientWidth) const;

private:
    const StringTable& strings_;
    ResultMode mode_ = ResultMode::Otp;
    std::string firstLabel_;
    std::string secondLabel_;
    std::string tokenLabel_;
    std::string userValue_;
    std::string hostValue_;
    bool hasUserValue_ = false;
    ValueLifetime lifetime_ = ValueLifetime::Lasting;
    int64_t validUntil_ = 0;
    int64_t step_ = 0;
    uint32_t total_ = 0;
    uint32_t elapsed_ = 0;
    bool running_ = false;
};

}  // namespace zentrova
