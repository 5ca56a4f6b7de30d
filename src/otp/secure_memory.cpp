#include "otp/secure_memory.h"

#include <string.h>

namespace zentrova {

void WipeBytes(void* data, std::size_t size) noexcept {
    if (size != 0) {
        explicit_bzero(data, size);
    }
}

void Wipe(std::string& text) noexcept {
    // resize within the capacity never reallocates, so this cannot throw in practice.
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}

void Wipe(std::vector<std::string>& texts) noexcept {
    for (std::string& text : texts) {
        Wipe(text);
    }
    texts.clear();
}

bool ConstantTimeEqual(const void* a, const void* b, std::size_t size) noexcept {
    const auto* left = static_cast<const volatile uint8_t*>(a);
    const auto* right = static_cast<const volatile uint8_t*>(b);
    // Every byte is read and folded in; no branch depends on the contents.
    uint8_t difference = 0;
    for (std::size_t i = 0; i < size; ++i) {
        difference = static_cast<uint8_t>(difference | (left[i] ^ right[i]));
    }
    return difference == 0;
}

}  // namespace zentrova
