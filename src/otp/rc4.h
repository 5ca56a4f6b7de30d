#pragma once
// RC4 as published: key scheduling over the whole key, no key-stream bytes discarded.
// Encryption and decryption are the same call; the state carries on between calls.
#include <cstddef>
#include <cstdint>

namespace zentrova {

struct Rc4State {
    uint8_t permutation[256];
    uint8_t i;
    uint8_t j;
};

void Rc4Init(const uint8_t* key, std::size_t keyLength, Rc4State& state);
void Rc4Crypt(uint8_t* buffer, std::size_t length, Rc4State& state);

}  // namespace zentrova
