/*
 * Reads a file chosen for import and decides from its content, or from the format the user named,
 * whether it is a backup, a token descriptor or another app's export. It also turns parsed entries
 * into one row each and, outside a preview, adds the acceptable ones in one store transaction.
 * Judge is shared by the preview and the real import, so both give the same verdicts. The real
 * import repeats Judge when another program's save made its reading stale. The two text functions
 * map refusal and problem codes to messages in the language in force.
 */
#include "app/imports.h"

#include <algorithm>
#include <span>

#include "app/key_links.h"
#include "app/token_operations.h"
#include "otp/secure_memory.h"
#include "store/regular_file.h"
#include "transfer/backup_file.h"

namespace zentrova {
namespace {

// The rows, and which entries are to be added: each entry against the list as it is now (every
// stored token read once, into an index) and against the entries before it.
std::vector<std::size_t> Judge(const TokenStore& store, const StringTable& strings,
                               const std::vector<ImportEntry>& entries, ImportResult& result,
                               bool newerFormatAllowed = true) {
    std::vector<std::size_t> toAdd;
    // Every row starts as Refused with no reason, so an entry that fails Ok() needs only its
    // reason set.
    result.rows.assign(entries.size(), ImportRow{});
    SameTokenIndex held(SameSecretAndAccount);
    // The index holds every stored token, and each accepted entry is inserted as well, so a second
    // entry with the same secret and account in the same file is a Duplicate rather than added
    // twice.
    held.InsertAll(store);
    const std::string duplicateReason = strings.Text(StringId::ImportDuplicate);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ImportEntry& entry = entries[i];
        ImportRow& row = result.rows[i];
        row.name = entry.Name();
        if (row.name.empty()) {
            // The number counts from one: the third entry, i = 2, is named with "3".
            row.name = strings.Format(StringId::ImportEntryNumber, {std::to_string(i + 1)});
        }
        if (!entry.Ok()) {
            row.reason = ImportRefusalText(strings, entry);
            continue;
        }
        // The checks run in this order, so an entry that is already held and also beyond the
        // store's form is reported as a duplicate, not refused.
        if (held.Contains(entry.record)) {
            row.verdict = ImportVerdict::Duplicate;
            row.reason = duplicateReason;
            continue;
        }
        if (!FitsStoreForm(store, entry.record, newerFormatAllowed)) {
            row.verdict = ImportVerdict::Refused;
            row.reason = strings.Text(StringId::NeedsNewerFormat);
            continue;
        }
        row.verdict = ImportVerdict::Add;
        held.Insert(entry.record);
        toAdd.push_back(i);
    }
    // In a preview this counts the rows that would be added.
    result.added = static_cast<int>(toAdd.size());
    return toAdd;
}

}  // namespace

bool LooksLikeDescriptor(std::string_view content) {
    // Any first byte below the tab character counts. An empty file is never a descriptor, and a
    // text starting with a tab, a newline or a printable character is never one.
    return !content.empty() && static_cast<unsigned char>(content[0]) < 0x09;
}

ImportFile::ImportFile(ImportFile&& other) noexcept
    : kind(other.kind),
      format(other.format),
      bytes(std::move(other.bytes)),
      problem(std::move(other.problem)) {
    // A moved-from string is valid but unspecified, so it is wiped too, in case it still holds
    // some of the content.
    Wipe(other.bytes);
}

ImportFile::~ImportFile() {
    Wipe(bytes);
}

ImportFile ReadImportFile(const StringTable& strings, const std::filesystem::path& file,
                          ImportFormat format) {
    ImportFile read;
    const bool mayBeBackup = format == ImportFormat::Unknown;
    // Only an unnamed format can turn out to be a backup, so only then may the file be as large as
    // a full backup: its header, its largest content and the GCM tag.
    const std::size_t bound =
        mayBeBackup ? std::max(kMaxImportFileBytes,
                               kBackupHeaderBytes + kMaxBackupContentBytes + transfer::kGcmTagBytes)
                    : kMaxImportFileBytes;
    FileContents contents = ReadRegularFile(file, bound);
    // On failure kind stays Unreadable and bytes stays empty.
    if (contents.problem != FileProblem::None) {
        read.problem = FileProblemMessage(strings, file, contents);
        return read;
    }
    read.bytes = std::move(contents.bytes);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read.bytes.data()),
                                         read.bytes.size());
    // The backup check comes before format detection, so a backup is never taken for an export.
    if (mayBeBackup && LooksLikeBackup(bytes)) {
        read.kind = ImportFileKind::Backup;
        return read;
    }
    // A format the user named is taken as given: the file becomes an Export of it with no check of
    // the content.
    if (format == ImportFormat::Unknown) {
        format = DetectImportFormat(read.bytes, file.filename().string());
    }
    if (format != ImportFormat::Unknown) {
        read.kind = ImportFileKind::Export;
        read.format = format;
    } else if (LooksLikeDescriptor(read.bytes)) {
        read.kind = ImportFileKind::Descriptor;
    } else {
        read.kind = ImportFileKind::Unrecognised;
        read.problem =
            strings.Format(StringId::ImportNoKnownFormat, {file.string(), ImportFormatNameList()});
    }
    return read;
}

ImportResult ImportEntries(TokenStore& store, const StringTable& strings,
                           std::vector<ImportEntry>& entries, bool preview,
                           bool previewNewerFormat) {
    ImportResult result;
    TokenOperations operations(store);
    if (preview) {
        // The preview re-reads the file and judges against it without the lock. If the refresh
        // fails, no rows are produced.
        static_cast<OperationResult&>(result) = operations.Refresh();
        if (result.Done()) {
            Judge(store, strings, entries, result, previewNewerFormat);
        }
        return result;
    }
    // The entries are judged before the transaction, against the list as last read, so that the
    // lock is held only for adding and saving. When another program's save changed the file
    // meanwhile (the transaction's re-read tells), they are judged again; after a few such
    // rounds, under the lock.
    uint32_t wanted = 0;
    for (const ImportEntry& entry : entries) {
        if (entry.Ok()) {
            wanted |= ContentFlagsOf(entry.record);
        }
    }
    // Decided once, before any round, from the content flags of the entries that parsed.
    const bool allowed = AllowNewerFormat(store, wanted);
    constexpr int kJudgedOutsideRounds = 3;
    // Rounds 0 to 2 judge outside the lock. From round 3 on, judging moves into the transaction,
    // where judgedStale stays false, so the loop always ends there. Example: with two foreign
    // saves in between, rounds 0 and 1 are stale and round 2 adds.
    for (int round = 0;; ++round) {
        const bool underLock = round >= kJudgedOutsideRounds;
        std::vector<std::size_t> toAdd;
        uint64_t judgedReading = 0;
        if (!underLock) {
            static_cast<OperationResult&>(result) = operations.Refresh();
            if (!result.Done()) {
                return result;
            }
            toAdd = Judge(store, strings, entries, result, allowed);
            // Taken after judging, so a different count inside the transaction means the file was
            // read again since.
            judgedReading = store.FileReadings();
        }
        bool judgedStale = false;
        // A failed save leaves nothing of the entries in the list.
        operations.Transact(result, [&] {
            if (underLock) {
                toAdd = Judge(store, strings, entries, result, allowed);
            } else if (store.FileReadings() != judgedReading) {
                // Nothing is added in a stale round; the next round refreshes and judges again.
                judgedStale = true;
                return;
            }
            for (std::size_t i : toAdd) {
                store.AddToken(entries[i].record);
            }
        });
        if (!judgedStale) {
            break;
        }
    }
    if (!result.Done()) {
        // Judge counted the accepted rows before the save, so a failed transaction resets the
        // count. The rows keep their Add verdicts.
        result.added = 0;
    }
    return result;
}

std::string ImportRefusalText(const StringTable& strings, const ImportEntry& entry) {
    using enum StringId;
    const std::string& detail = entry.detail;
    switch (entry.refusal) {
        case EntryRefusal::None:
            return {};
        case EntryRefusal::Link: {
            // A link refusal is rebuilt as a parse result, so imported entries and pasted links
            // share KeyUriRefusalText's wording.
            KeyUriParse parse;
            parse.error = entry.linkError;
            parse.detail = entry.detail;
            return KeyUriRefusalText(strings, parse);
        }
        case EntryRefusal::UnsupportedAlgorithm:
            return strings.Format(SteamNeedsSha1, {detail});
        case EntryRefusal::UnknownAlgorithm:
            return strings.Format(AlgorithmUnknownNow, {detail});
        case EntryRefusal::Steam:
            return strings.Text(ImportRefuseSteam);
        case EntryRefusal::UnsupportedType:
            return strings.Format(ImportRefuseType, {detail});
        case EntryRefusal::BadDigits:
            return strings.Format(LinkBadDigits, {detail});
        case EntryRefusal::BadPeriod:
            return strings.Format(LinkBadPeriod, {detail});
        case EntryRefusal::MissingSecret:
            return strings.Text(LinkMissingSecret);
        case EntryRefusal::BadSecret:
            return strings.Format(ImportRefuseSecret, {detail});
        case EntryRefusal::KeyTooLong:
            return strings.Format(LinkKeyTooLong, {detail});
        case EntryRefusal::MissingName:
            return strings.Text(ImportRefuseName);
        case EntryRefusal::BadCounter:
            return strings.Format(LinkBadCounter, {detail});
        case EntryRefusal::NotDecimal:
            return strings.Format(ImportRefuseNotDecimal, {detail});
        case EntryRefusal::Malformed:
            return strings.Format(ImportRefuseMalformed, {detail});
        case EntryRefusal::TimeOrigin:
            return strings.Format(ImportRefuseTimeOrigin, {detail});
    }
    // Reached only for a refusal value outside the listed ones.
    return strings.Format(ImportRefuseMalformed, {detail});
}

std::string ImportProblemText(const StringTable& strings, const ImportReading& reading,
                              const std::string& file) {
    using enum StringId;
    const std::string format(ImportFormatName(reading.format));
    switch (reading.problem) {
        case ImportProblem::None:
            return {};
        case ImportProblem::Unrecognised:
            return strings.Format(ImportNoKnownFormat, {file, ImportFormatNameList()});
        case ImportProblem::Malformed:
            return strings.Format(ImportMalformed, {file, format, reading.detail});
        case ImportProblem::Unsupported:
            return strings.Format(ImportUnsupported, {file, reading.detail});
        case ImportProblem::Cancelled:
            return strings.Text(ImportCancelled);
        case ImportProblem::WrongPassword:
            return strings.Format(ImportWrongPassword, {file});
        case ImportProblem::IncompleteBatch:
            return strings.Format(ImportIncompleteBatch, {reading.detail});
        case ImportProblem::LibraryMissing:
            return strings.Format(LibraryMissing, {reading.detail});
    }
    // Reached only for a problem value outside the listed ones.
    return strings.Format(ImportNoKnownFormat, {file, ImportFormatNameList()});
}

}  // namespace zentrova
