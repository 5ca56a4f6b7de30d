#pragma once
// Fresh random bytes from the kernel's CSPRNG (getrandom). Returns false only when the kernel
// refuses, in which case out is left unspecified and must not be used as key material.
#include <cstddef>
#include <cstdint>

namespace zentrova {

[[nodiscard]] bool RandomBytes(uint8_t* out, std::size_t count);

}  // namespace zentrova
