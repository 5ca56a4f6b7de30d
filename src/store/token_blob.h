#pragma once
// The binary token description carried RC4-encrypted by the descriptor file and by the download:
// framed by "{" and "}", big-endian integers, strings as one length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/token_record.h"

namespace zentrova {

// RC4 over the bytes in place, keyed with the 16-byte MD5 of the key text.
void DecryptTokenBlob(std::string_view keyText, uint8_t* bytes, std::size_t length);

// Fills a zeroed record from a decrypted blob. False when the framing check fails or a field
// runs past the blob. The icon is written as a new ".bmp" file in dataDirectory/icons/, and
// iconPath holds its path relative to dataDirectory (at most 31 bytes); without a writable
// icon folder the token has no icon. status is left alone.
bool ParseTokenBlob(const uint8_t* bytes, std::size_t length, TokenRecord& record,
                    const std::filesystem::path& dataDirectory);

}  // namespace zentrova
