#include "otp/rc4.h"

#include <utility>

namespace zentrova {

void Rc4Init(const uint8_t* key, std::size_t keyLength, Rc4State& state) {
    // An empty key has no bytes to cycle through; it schedules like the one-byte key 00 rather
    // than dividing by zero. Every caller passes a 16-byte digest.
    static constexpr uint8_t kZeroKey[1] = {0};
    if (keyLength == 0) {
        key = kZeroKey;
        keyLength = 1;
    }
    uint8_t* s = state.permutation;
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<uint8_t>(i);
    }
    uint8_t j = 0;
    std::size_t k = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[k]);
        std::swap(s[i], s[j]);
        if (++k == keyLength) {
            k = 0;
        }
    }
    state.i = 0;
    state.j = 0;
}

void Rc4Crypt(uint8_t* buffer, std::size_t length, Rc4State& state) {
    uint8_t* s = state.permutation;
    uint8_t i = state.i;
    uint8_t j = state.j;
    for (std::size_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        const uint8_t si = s[i];
        j = static_cast<uint8_t>(j + si);
        const uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        buffer[n] ^= s[static_cast<uint8_t>(si + sj)];
    }
    state.i = i;
    state.j = j;
}

}  // namespace zentrova
