#pragma once
// OCRA (RFC 6287) challenge responses and signatures. The suite text is used twice: as passed in,
// for the case-sensitive searches of the formatting steps and the message bytes, and upper-cased,
// for the parser that accepts or refuses it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

constexpr std::size_t kOcraQuestionFieldSize = 128;
constexpr std::size_t kOcraSessionFieldSize = 64;

// The OCRA value as decimal text, or an empty text when the suite is not accepted.
std::string ComputeOcra(const uint8_t* key, int32_t keyLength, std::string_view suite,
                        uint64_t counter, std::string_view question, std::string_view pin,
                        std::string_view session, int64_t time);

// The intermediate values, each as hexadecimal text (empty when there is none).
std::string FormatQuestion(std::string_view suite, std::string_view question);
std::string HashPin(std::string_view suite, std::string_view pin);
std::string FormatTimeStep(std::string_view suite, int64_t time);
// Exactly `size` bytes: the hex text right-aligned, all zero when it does not fit.
std::vector<uint8_t> HexToField(std::string_view hex, std::size_t size);

}  // namespace zentrova
