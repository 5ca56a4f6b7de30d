#pragma once
// Hexadecimal and base64 (RFC 4648, with padding) for the files of this layer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

std::string EncodeHex(std::span<const uint8_t> bytes);  // lower case
// Either case; nothing for an odd length or another character.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text);

std::string EncodeBase64(std::span<const uint8_t> bytes);
// Standard alphabet with padding to a multiple of four; nothing for anything else.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace zentrova
