#include "otp/wipe.h"

#include <string.h>

namespace zentrova {

void WipeBytes(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

void WipeString(std::string& text) noexcept {
    // data() reaches capacity() + 1 bytes (the terminator's place).
    WipeBytes(text.data(), text.capacity());
    text.clear();
}

}  // namespace zentrova
