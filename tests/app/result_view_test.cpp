/*
 * Checks the result view model without a window: its labels for each mode, the N/A shown before
 * any value, a per-second countdown that ends on one extra tick, and the elapsed bar's width as a
 * share of a given pixel width. Each test builds a fresh model on the English string table and
 * drives it only through SetMode, SetValues, StartCountdown and Tick.
 */
#include "app/result_view.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// A fresh model shows N/A for both values and runs no countdown. The label loop ends on Otp. An
// empty host value counts as no host value.
TEST(ResultView, LabelsByModeAndNotAvailableBeforeAValue) {
    ResultViewModel view(StringTable::English());
    EXPECT_EQ(view.UserValue(), "N/A");
    EXPECT_EQ(view.HostValue(), "N/A");
    EXPECT_EQ(view.FirstLabel(), "User Password");
    EXPECT_FALSE(view.CountdownRunning());
    struct Case {
        ResultMode mode;
        std::string first;
        std::string second;
    };
    for (const auto& c : std::vector<Case>{
             {ResultMode::Sign, "User Signature", "Host Signature"},
             {ResultMode::Challenge, "User Response", "Host Response"},
             {ResultMode::Otp, "User Password", "Host Password"},
         }) {
        view.SetMode(c.mode);
        EXPECT_EQ(view.Mode(), c.mode);
        EXPECT_EQ(view.FirstLabel(), c.first);
        EXPECT_EQ(view.SecondLabel(), c.second);
    }
    view.SetValues("123456", "");
    EXPECT_FALSE(view.HasHostValue());
    view.SetValues("123456", "654321");
    EXPECT_TRUE(view.HasHostValue());
}

TEST(ResultView, CountdownRunsItsTotalThenEndsOnTheNextTick) {
    // A total of 0 skips the inner loop, so the very first Tick already ends the countdown and
    // elapsed stays at 0.
    for (uint32_t total : {0u, 1u, 3u, 60u}) {
        ResultViewModel view(StringTable::English());
        view.StartCountdown(total);
        EXPECT_EQ(view.RemainingSeconds(), total);
        for (uint32_t second = 1; second <= total; ++second) {
            EXPECT_FALSE(view.Tick()) << total;
            EXPECT_EQ(view.ElapsedSeconds(), second);
            EXPECT_EQ(view.RemainingSeconds(), total - second);
        }
        EXPECT_TRUE(view.Tick()) << total;  // elapsed equals total: the list comes back
        EXPECT_FALSE(view.CountdownRunning());
        EXPECT_FALSE(view.Tick());  // a stopped countdown does nothing
        EXPECT_EQ(view.ElapsedSeconds(), total);
    }
}

TEST(ResultView, RestartingBeginsAtZero) {
    ResultViewModel view(StringTable::English());
    view.StartCountdown(5);
    view.Tick();
    view.Tick();
    // Starting again in the middle of a countdown resets elapsed from 2 to 0 and takes the new
    // total instead of carrying on the old one.
    view.StartCountdown(4);
    EXPECT_EQ(view.ElapsedSeconds(), 0u);
    EXPECT_EQ(view.TotalSeconds(), 4u);
    EXPECT_TRUE(view.CountdownRunning());
}

TEST(ResultView, ElapsedBarWidth) {
    struct Case {
        uint32_t total;
        uint32_t ticks;
        int width;
        int expected;
    };
    // Width is elapsed times width over total, rounded down. For example, 1 tick of 60 at 240
    // gives 4. With the largest uint32 total, 2 ticks at 1000 give 2000 over 4294967295, which is
    // 0.
    for (const auto& c : std::vector<Case>{{60, 0, 240, 0},
                                           {60, 1, 240, 4},
                                           {60, 30, 240, 120},
                                           {60, 60, 240, 240},
                                           {7, 3, 100, 42},   // 300 / 7, rounded down
                                           {0, 0, 240, 240},  // no time: the bar is full
                                           {4294967295u, 2, 1000, 0}}) {
        ResultViewModel view(StringTable::English());
        view.StartCountdown(c.total);
        for (uint32_t i = 0; i < c.ticks; ++i) {
            view.Tick();
        }
        EXPECT_EQ(view.ElapsedBarWidth(c.width), c.expected) << c.total << "/" << c.ticks;
    }
}

}  // namespace
}  // namespace zentrova
