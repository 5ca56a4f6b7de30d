#pragma once
// The clock of every time-based value. Production code reads the system clock; tests install
// their own with ScopedClock so that time-based values are reproducible.
#include <cstdint>
#include <functional>

namespace zentrova {

// Whole seconds since 1970-01-01 00:00:00 UTC; -1 from 3001-01-01 08:00 UTC (32535244800) on.
int64_t CurrentTime();

// Replaces the source of CurrentTime() for its lifetime (seconds since 1970, as the system clock
// would give them before the year-3001 cut). Not thread-safe; meant for tests.
class ScopedClock {
public:
    explicit ScopedClock(std::function<int64_t()> secondsSinceEpoch);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::function<int64_t()> previous_;
};

}  // namespace zentrova
