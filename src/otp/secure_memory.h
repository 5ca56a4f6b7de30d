#pragma once
// Wiping secrets and comparing them. A plain memset or std::fill of a buffer that is not read
// again is a dead store the optimiser may delete; Wipe goes through explicit_bzero, which it
// keeps. Comparisons of secrets take a time that depends only on the length, so that a caller
// who can measure it learns nothing about where two values first differ.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zentrova {

// Zeroes size bytes at data (nothing for size 0, where data may be null).
void WipeBytes(void* data, std::size_t size) noexcept;

// Zeroes every byte of a plain object, array or struct of key material.
template <typename T>
requires std::is_trivially_copyable_v<T>
void Wipe(T& object) noexcept {
    WipeBytes(&object, sizeof object);
}

// Zeroes the whole buffer, spare capacity included, and leaves the text empty. The buffer is
// kept, so nothing of the secret goes back to the allocator.
void Wipe(std::string& text) noexcept;

template <typename T>
requires std::is_trivially_copyable_v<T>
void Wipe(std::vector<T>& values) noexcept {
    values.resize(values.capacity());  // within capacity: no reallocation, no copy left behind
    WipeBytes(values.data(), values.size() * sizeof(T));
    values.clear();
}

// Wipes a text (a PIN, a code, a decrypted file) when it goes out of scope, on every path out.
class StringWiper {
public:
    explicit StringWiper(std::string& text) noexcept : text_(text) {}
    ~StringWiper() { Wipe(text_); }
    StringWiper(const StringWiper&) = delete;
    StringWiper& operator=(const StringWiper&) = delete;

private:
    std::string& text_;
};

// True when the two ranges hold the same bytes; the time depends on size alone.
[[nodiscard]] bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) noexcept;

// Unequal at once when the lengths differ (a length is not secret); else as above.
[[nodiscard]] inline bool ConstantTimeEqual(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && ConstantTimeEqual(a.data(), b.data(), a.size());
}

}  // namespace zentrova
