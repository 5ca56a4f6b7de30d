#include "otp/clock.h"

#include <chrono>
#include <utility>

namespace zentrova {

namespace {

// From 3001-01-01 08:00 UTC on, the clock reports -1.
constexpr int64_t kEndOfTime = 32535244800;

std::function<int64_t()>& Source() {
    static std::function<int64_t()> source;  // empty: the system clock
    return source;
}

int64_t SystemSeconds() {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int64_t CurrentTime() {
    const auto& source = Source();
    const int64_t seconds = source ? source() : SystemSeconds();
    // Whole seconds counted as unsigned: a clock set before 1970 wraps past the cut as well.
    if (seconds < 0 || seconds >= kEndOfTime) {
        return -1;
    }
    return seconds;
}

ScopedClock::ScopedClock(std::function<int64_t()> secondsSinceEpoch)
    : previous_(std::exchange(Source(), std::move(secondsSinceEpoch))) {}

ScopedClock::~ScopedClock() {
    Source() = std::move(previous_);
}

}  // namespace zentrova
