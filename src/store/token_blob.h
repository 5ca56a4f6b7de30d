#pragma once
// The binary token description carried RC4-encrypted by the descriptor file and by the download:
// framed by "{" and "}", big-endian integers, strings as one length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/token_record.h"

namespace zentrova {

// RC4 over the bytes in place, keyed with the 16-byte MD5 of the key text.
void DecryptTokenBlob(std::string_view keyText, uint8_t* bytes, std::size_t length);

// The blob's strings that must be kept whole: a shortened serial, address, App Id or suite would
// name another token, server or computation.
enum class BlobField : uint8_t { None, SerialNumber, ServiceUrl, AppId, AppUrl, OcraSuite };

// The most bytes the record keeps of a field (its size less the terminator); 0 for None.
std::size_t BlobFieldCapacity(BlobField field);

// Fills a zeroed record from a decrypted blob. False when the framing check fails, a field runs
// past the blob, or one of the fields above is longer than the record keeps; that field is then
// put in *tooLong (None otherwise). Display texts (token name, user name, App Name, and the label
// made of them) are cut at a UTF-8 character boundary instead. The icon is written as a new
// ".bmp" file in dataDirectory/icons/, and iconPath holds its path relative to dataDirectory (at
// most 31 bytes); without a writable icon folder the token has no icon. status is left alone.
bool DecodeTokenBlobAndWriteIcon(const uint8_t* bytes, std::size_t length, TokenRecord& record,
                                 const std::filesystem::path& dataDirectory,
                                 BlobField* tooLong = nullptr);

// Writes icon bytes to a new, uniquely named file icons/ICONxxxxxx.bmp in the data directory
// (creating icons/ with mode 0700) and returns its path relative to the data directory; nothing
// when the file could not be written completely.
std::optional<std::string> WriteIconFile(const std::filesystem::path& dataDirectory,
                                         const uint8_t* icon, std::size_t size);

}  // namespace zentrova
