#pragma once
// Wiping secrets (PINs, seeds, keys) from memory once they are no longer needed, so that they
// do not linger in freed heap blocks or stack frames. explicit_bzero, unlike memset, is not
// dropped by the compiler as a dead store.
#include <cstddef>
#include <string>
#include <vector>

namespace zentrova {

void WipeBytes(void* data, std::size_t size) noexcept;

// The whole capacity, not only the current length: a shorter secret may have replaced a
// longer one. The string is left empty.
void WipeString(std::string& text) noexcept;

template <typename T>
void WipeVector(std::vector<T>& bytes) noexcept {
    WipeBytes(bytes.data(), bytes.capacity() * sizeof(T));
    bytes.clear();
}

// Wipes a string when it goes out of scope.
class StringWiper {
public:
    explicit StringWiper(std::string& text) : text_(text) {}
    ~StringWiper() { WipeString(text_); }
    StringWiper(const StringWiper&) = delete;
    StringWiper& operator=(const StringWiper&) = delete;

private:
    std::string& text_;
};

}  // namespace zentrova
