#pragma once
// Importing other authenticators' export files, for both front-ends: the preview of what a file
// would add, and the one transaction that adds it. Every entry is judged on its own; the ones
// the store cannot express are refused with the reason, and a token already in the store (same
// secret and account) is skipped and named, never changed.
#include <filesystem>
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

// The largest export file read: files of thousands of tokens stay far below it.
inline constexpr std::size_t kMaxImportFileBytes = 64 * 1024 * 1024;

// Whether content is a token descriptor file rather than an export: a descriptor is binary from
// its first byte (its key mode), while every export format is text.
bool LooksLikeDescriptor(std::string_view content);

// What a file chosen for import is, told by its content the same way for zentrova-cli import
// and the window's Import from another app: a Zentrova backup (its magic), a token descriptor
// (binary from its first byte), or another app's export.
enum class ImportFileKind : uint8_t {
    Unreadable,    // missing, a directory, a FIFO, too large, a read error (problem says which)
    Unrecognised,  // no reader knows the content (problem says so)
    Descriptor,
    Export,  // format: detected, or the one the user named
    Backup,
};

struct ImportFile {
    ImportFileKind kind = ImportFileKind::Unreadable;
    ImportFormat format = ImportFormat::Unknown;
    std::string bytes;    // the content (wiped when it goes)
    std::string problem;  // Unreadable, Unrecognised: why, naming the file

    ImportFile() = default;
    ImportFile(ImportFile&& other) noexcept;
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;
    ~ImportFile();
};

// Reads a file chosen for import without blocking on it. format: the one the user named, or
// Unknown to tell by the content (only then is a backup recognised).
ImportFile ReadImportFile(const StringTable& strings, const std::filesystem::path& file,
                          ImportFormat format = ImportFormat::Unknown);

// Judges the entries against the store and, unless preview is set, adds every acceptable one in
// one transaction: all or none reach the file. A preview only reads (it locks nothing) and asks
// nothing: previewNewerFormat says whether it counts SHA-2 and Steam tokens for a store of the
// original form as added (the import would ask, or is allowed) or refused.
ImportResult ImportEntries(TokenStore& store, const StringTable& strings,
                           std::vector<ImportEntry>& entries, bool preview,
                           bool previewNewerFormat = true);

// Why an entry was refused, in the language in force.
std::string ImportRefusalText(const StringTable& strings, const ImportEntry& entry);
// Why a whole file was not read (reading.problem is not None), naming the file.
std::string ImportProblemText(const StringTable& strings, const ImportReading& reading,
                              const std::string& file);

}  // namespace zentrova
