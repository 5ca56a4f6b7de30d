// Wiping leaves zeros where the secret was; the constant-time comparison agrees with plain
// equality on every kind of difference.
#include "otp/secure_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova {
namespace {

bool AllZero(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

TEST(SecureMemory, WipeZeroesRawBuffersAndArrays) {
    uint8_t raw[37];
    std::fill(std::begin(raw), std::end(raw), 0x5A);
    WipeBytes(raw + 1, 35);
    EXPECT_EQ(raw[0], 0x5A);  // only the given range
    EXPECT_TRUE(AllZero(raw + 1, 35));
    EXPECT_EQ(raw[36], 0x5A);

    std::array<uint32_t, 5> words = {1, 2, 3, 4, 0xFFFFFFFF};
    Wipe(words);
    EXPECT_TRUE(AllZero(words.data(), sizeof words));

    WipeBytes(nullptr, 0);  // nothing to do, and no fault
}

// The texts and vectors keep their buffer, so the bytes can be inspected after the wipe.
TEST(SecureMemory, WipeZeroesStringsBeyondTheirLength) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{100}}) {  // inline and on the heap
        std::string secret(length, 'k');
        secret.resize(length / 2);  // the tail is still in the buffer
        const char* buffer = secret.data();
        const std::size_t capacity = secret.capacity();
        Wipe(secret);
        EXPECT_TRUE(secret.empty());
        ASSERT_EQ(secret.data(), buffer);
        EXPECT_TRUE(AllZero(buffer, capacity)) << length;
    }
}

TEST(SecureMemory, WipeZeroesVectorsBeyondTheirSize) {
    std::vector<uint8_t> key(64, 0xC3);
    key.resize(16);
    const uint8_t* buffer = key.data();
    const std::size_t capacity = key.capacity();
    Wipe(key);
    EXPECT_TRUE(key.empty());
    ASSERT_EQ(key.data(), buffer);
    EXPECT_TRUE(AllZero(buffer, capacity));
}

// The scoped wiper clears what it guards on every way out of the scope, an exception included,
// and reaches every text of a list or map, not just the container.
TEST(SecureMemory, ScopedWipeClearsOnEveryWayOut) {
    std::string pin(40, 'p');  // on the heap: the buffer outlives the text's contents
    const char* pinBuffer = pin.data();
    const std::size_t pinCapacity = pin.capacity();
    struct Key {
        uint8_t bytes[24];
    } key{};
    std::fill(std::begin(key.bytes), std::end(key.bytes), 0xA5);
    std::vector<std::string> links = {std::string(50, 'l'), std::string(60, 'm')};
    std::map<std::string, std::string> parameters = {{"secret", std::string(33, 's')}};
    try {
        ScopedWipe pinWipe(pin);
        ScopedWipe keyWipe(key);
        ScopedWipe linksWipe(links);
        ScopedWipe parametersWipe(parameters);
        throw std::runtime_error("a failure half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(pin.empty());
    ASSERT_EQ(pin.data(), pinBuffer);
    EXPECT_TRUE(AllZero(pinBuffer, pinCapacity));
    EXPECT_TRUE(AllZero(key.bytes, sizeof key.bytes));
    EXPECT_TRUE(links.empty());
    EXPECT_TRUE(parameters.empty());

    // A text inside a list that stays: its own buffer is zeroed.
    std::vector<std::string> kept = {std::string(70, 'k')};
    const char* keptBuffer = kept[0].data();
    const std::size_t keptCapacity = kept[0].capacity();
    {
        std::string& text = kept[0];
        ScopedWipe textWipe(text);
    }
    EXPECT_TRUE(kept[0].empty());
    EXPECT_TRUE(AllZero(keptBuffer, keptCapacity));
}

TEST(SecureMemory, ConstantTimeEqualAgreesWithEquality) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"pin-verifier", "pin-verifier", true},
        {"pin-verifier", "Pin-verifier", false},  // first byte
        {"pin-verifier", "pin-verifieR", false},  // last byte
        {"pin-verifier", "pin-verifier ", false},
        {"abc", "", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},  // after a zero byte
        {std::string(1000, 'x'), std::string(1000, 'x'), true},
        {std::string("\x80", 1), std::string("\x00", 1), false},  // only the top bit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        if (c.a.size() == c.b.size()) {
            EXPECT_EQ(ConstantTimeEqual(c.a.data(), c.b.data(), c.a.size()), c.equal);
        }
    }
}

}  // namespace
}  // namespace zentrova
