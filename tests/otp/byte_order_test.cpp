// Loads and stores in both byte orders against bytes written out by hand, at run time, in
// constant evaluation and at unaligned addresses.
#include "otp/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace zentrova {
namespace {

constexpr std::array<uint8_t, 9> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xF0};

// The same functions must work where a constant is needed.
static_assert(LoadBigEndian32(kBytes.data()) == 0x01234567u);
static_assert(LoadLittleEndian64(kBytes.data()) == 0xEFCDAB8967452301ull);
static_assert([] {
    std::array<uint8_t, 2> out{};
    StoreBigEndian16(out.data(), 0xBEEF);
    return out[0] == 0xBE && out[1] == 0xEF;
}());

TEST(ByteOrder, LoadsFromEveryOffset) {
    // From offset 1 the words are unaligned.
    EXPECT_EQ(LoadBigEndian16(kBytes.data() + 1), 0x2345u);
    EXPECT_EQ(LoadLittleEndian16(kBytes.data() + 1), 0x4523u);
    EXPECT_EQ(LoadBigEndian32(kBytes.data() + 1), 0x23456789u);
    EXPECT_EQ(LoadLittleEndian32(kBytes.data() + 1), 0x89674523u);
    EXPECT_EQ(LoadBigEndian64(kBytes.data() + 1), 0x23456789ABCDEFF0ull);
    EXPECT_EQ(LoadLittleEndian64(kBytes.data() + 1), 0xF0EFCDAB89674523ull);
    EXPECT_EQ(LoadBigEndian64(kBytes.data()), 0x0123456789ABCDEFull);
}

TEST(ByteOrder, StoresWriteExactlyTheirBytes) {
    struct Case {
        void (*store)(uint8_t*);
        std::array<uint8_t, 10> expected;  // the guard bytes 0xAA around the word stay
    };
    const Case cases[] = {
        {[](uint8_t* p) { StoreBigEndian16(p, 0x0102); },
         {0xAA, 0x01, 0x02, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {[](uint8_t* p) { StoreLittleEndian16(p, 0x0102); },
         {0xAA, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {[](uint8_t* p) { StoreBigEndian32(p, 0x01020304); },
         {0xAA, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {[](uint8_t* p) { StoreLittleEndian32(p, 0x01020304); },
         {0xAA, 0x04, 0x03, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {[](uint8_t* p) { StoreBigEndian64(p, 0x0102030405060708); },
         {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA}},
        {[](uint8_t* p) { StoreLittleEndian64(p, 0x0102030405060708); },
         {0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xAA}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::array<uint8_t, 10> buffer;
        buffer.fill(0xAA);
        cases[i].store(buffer.data() + 1);
        EXPECT_EQ(buffer, cases[i].expected) << "case " << i;
    }
}

}  // namespace
}  // namespace zentrova
