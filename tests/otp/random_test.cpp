#include "otp/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zentrova {
namespace {

TEST(RandomTest, NothingAskedNothingWritten) {
    uint8_t sentinel = 0x77;
    EXPECT_TRUE(RandomBytes(&sentinel, 0));
    EXPECT_EQ(sentinel, 0x77);
    EXPECT_TRUE(RandomBytes(nullptr, 0));
}

// Fresh bytes at every call: two record keys of 15 bytes never repeat (a 2^-120 chance).
TEST(RandomTest, SuccessiveCallsDiffer) {
    std::array<uint8_t, 15> first{};
    std::array<uint8_t, 15> second{};
    ASSERT_TRUE(RandomBytes(first.data(), first.size()));
    ASSERT_TRUE(RandomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
}

// Exactly `count` bytes are written, whatever the count, and none past it.
TEST(RandomTest, FillsExactlyTheCount) {
    for (const std::size_t count : {1u, 3u, 4u, 15u, 16u, 257u}) {
        std::vector<uint8_t> buffer(count + 32, 0xC3);
        ASSERT_TRUE(RandomBytes(buffer.data(), count));
        for (std::size_t i = count; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xC3) << "byte " << i << " written for count " << count;
        }
    }
}

// A large request is filled throughout: every byte value turns up about equally often. The bounds
// are some 15 standard deviations wide, so only a fill that stops short or repeats can miss them.
TEST(RandomTest, LargeRequestIsFilledEvenly) {
    constexpr std::size_t kSize = 1 << 20;
    std::vector<uint8_t> buffer(kSize, 0);
    ASSERT_TRUE(RandomBytes(buffer.data(), buffer.size()));
    std::array<std::size_t, 256> counts{};
    for (const uint8_t byte : buffer) {
        ++counts[byte];
    }
    for (std::size_t value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 3100u) << "byte value " << value;
        EXPECT_LT(counts[value], 5100u) << "byte value " << value;
    }
    // The last kilobyte is as random as the first: no tail left at zero.
    EXPECT_LT(std::count(buffer.end() - 1024, buffer.end(), 0), 32);
}

}  // namespace
}  // namespace zentrova
