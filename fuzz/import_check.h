#pragma once
// Shared by the import fuzz targets: arbitrary bytes read as one export format must not crash or
// read past a buffer, and every entry accepted must be a record a token can hold. The password
// prompt cancels, so encrypted files are fuzzed up to their key derivation (whose cost a file
// chooses, bounded by the readers).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "record_checks.h"
#include "transfer/importers.h"

namespace zentrova::fuzz {

inline void CheckReading(const ImportReading& reading) {
    if (!reading.Ok()) {
        FUZZ_CHECK(reading.entries.empty());
        return;
    }
    for (const ImportEntry& entry : reading.entries) {
        if (!entry.Ok()) {
            continue;
        }
        CheckLinkRecord(entry.record);
        FUZZ_CHECK(!TextField(entry.record.label).empty());
    }
}

inline void FuzzImport(const uint8_t* data, std::size_t size, ImportFormat format) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    CheckReading(ReadImport(content, format, [] { return std::optional<std::string>(); }));
}

}  // namespace zentrova::fuzz
