#include "otp/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace zentrova {
namespace {

// The system clock, against the real-time clock read directly.
// time() reads the coarse clock, which can lag the real-time clock by a tick across a second
// boundary; the oracle reads the real-time clock itself.
int64_t RealTimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

TEST(ClockTest, FollowsTheSystemClock) {
    const int64_t before = RealTimeSeconds();
    const int64_t now = CurrentTime();
    const int64_t after = RealTimeSeconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(ClockTest, ScopedClockReplacesAndRestoresTheSource) {
    {
        ScopedClock fixed([] { return int64_t{1234567890}; });
        EXPECT_EQ(CurrentTime(), 1234567890);
        {
            ScopedClock inner([] { return int64_t{59}; });
            EXPECT_EQ(CurrentTime(), 59);
        }
        EXPECT_EQ(CurrentTime(), 1234567890);
    }
    const int64_t system = static_cast<int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(CurrentTime()), static_cast<double>(system), 2.0);
}

// From 3001-01-01 08:00 UTC on, and for a clock set before 1970, the time is -1.
TEST(ClockTest, YearThreeThousandOneCutAndClocksBefore1970) {
    struct Case {
        int64_t source;
        int64_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {59, 59},
        {32535244799, 32535244799},
        {32535244800, -1},
        {32535244801, -1},
        {INT64_MAX, -1},
        {-1, -1},
        {INT64_MIN, -1},
    };
    for (const auto& c : cases) {
        ScopedClock clock([&] { return c.source; });
        EXPECT_EQ(CurrentTime(), c.expected) << "source " << c.source;
    }
}

}  // namespace
}  // namespace zentrova
