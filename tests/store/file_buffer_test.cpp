#include "store/file_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace zentrova {
namespace {

uint8_t PatternByte(std::size_t i) {
    return static_cast<uint8_t>(i * 131 + (i >> 12));
}

void Fill(FileBuffer& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        bytes[i] = PatternByte(i);
    }
}

std::size_t FirstMismatch(const FileBuffer& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != PatternByte(i)) {
            return i;
        }
    }
    return bytes.size();
}

// Buffers move between the heap and their own mappings as they grow past half a mebibyte and
// past each 2 MiB page: every byte written must survive every move, to the last one.
TEST(FileBuffer, KeepsItsBytesWhileGrowingAndShrinkingAcrossEverySize) {
    FileBuffer bytes;
    std::size_t filled = 0;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4096}, (std::size_t{512} << 10) - 1, std::size_t{512} << 10,
          (std::size_t{2} << 20) - 1, std::size_t{2} << 20, (std::size_t{2} << 20) + 1,
          std::size_t{5'000} * 980 + 188, std::size_t{9} << 20}) {
        bytes.resize(size);
        Fill(bytes, filled);
        filled = size;
        ASSERT_EQ(FirstMismatch(bytes), size) << "after growing to " << size;
        // The last byte of the buffer is writable and readable (no short mapping).
        bytes.back() = 0x5A;
        EXPECT_EQ(bytes.back(), 0x5A);
        bytes.back() = PatternByte(size - 1);
    }
    bytes.resize(1000);
    bytes.shrink_to_fit();
    EXPECT_EQ(FirstMismatch(bytes), 1000u);

    // Copies and swaps between a mapped and a heap buffer keep both whole.
    FileBuffer large(std::size_t{3} << 20);
    Fill(large, 0);
    FileBuffer copy = large;
    copy.swap(bytes);
    EXPECT_EQ(FirstMismatch(bytes), std::size_t{3} << 20);
    EXPECT_EQ(FirstMismatch(copy), 1000u);
}

}  // namespace
}  // namespace zentrova
