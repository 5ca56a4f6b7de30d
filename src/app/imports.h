#pragma once
// Importing other authenticators' export files, for both front-ends: the preview of what a file
// would add, and the one transaction that adds it. Every entry is judged on its own; the ones
// the store cannot express are refused with the reason, and a token already in the store (same
// secret and account) is skipped and named, never changed.
#include <string>
#include <vector>

#include "app/strings.h"
#include "app/token_operations.h"
#include "transfer/importers.h"

namespace zentrova {

enum class ImportVerdict : uint8_t {
    Add,        // added (or, in a preview, would be)
    Refused,    // the store cannot express it (reason)
    Duplicate,  // already in the store, or earlier in the same file
};

struct ImportRow {
    std::string name;  // "Issuer: Account", or "Entry N" when the file gives no readable name
    ImportVerdict verdict = ImportVerdict::Refused;
    std::string reason;  // Refused and Duplicate
};

struct ImportResult : OperationResult {
    std::vector<ImportRow> rows;  // one per entry, in the file's order
    int added = 0;                // Add rows (written when not a preview and Done)
};

// Judges the entries against the store and, unless preview is set, adds every acceptable one in
// one transaction: all or none reach the file. A preview only reads (it locks nothing).
ImportResult ImportEntries(TokenStore& store, const StringTable& strings,
                           std::vector<ImportEntry>& entries, bool preview);

// Why an entry was refused, in the language in force.
std::string ImportRefusalText(const StringTable& strings, const ImportEntry& entry);
// Why a whole file was not read (reading.problem is not None), naming the file.
std::string ImportProblemText(const StringTable& strings, const ImportReading& reading,
                              const std::string& file);

}  // namespace zentrova
