#pragma once
// Shared by the import fuzz targets: arbitrary bytes read as one export format must not crash or
// read past a buffer, and every entry accepted must be a record a token can hold. The password
// prompt cancels, so encrypted files are fuzzed up to their key derivation (whose cost a file
// chooses, bounded by the readers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "transfer/importers.h"

namespace zentrova::fuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline void CheckReading(const ImportReading& reading) {
    if (!reading.Ok()) {
        Check(reading.entries.empty());
        return;
    }
    for (const ImportEntry& entry : reading.entries) {
        if (!entry.Ok()) {
            continue;
        }
        const TokenRecord& r = entry.record;
        const auto type = static_cast<TokenType>(r.tokenType);
        Check(type == TokenType::Time || type == TokenType::Counter);
        Check(r.digits >= kMinKeyUriDigits && r.digits <= kMaxKeyUriDigits);
        Check(r.userKeyLength >= 1 && r.userKeyLength <= kMaxKeyUriKeyBytes);
        Check(type != TokenType::Time || (r.timer >= 2 && r.timer <= 2 * kMaxKeyUriPeriod));
        Check(std::memchr(r.label, 0, sizeof r.label) != nullptr);
        Check(!TextField(r.label).empty());
    }
}

inline int FuzzImport(const uint8_t* data, std::size_t size, ImportFormat format) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    CheckReading(ReadImport(content, format, [] { return std::optional<std::string>(); }));
    return 0;
}

}  // namespace zentrova::fuzz
