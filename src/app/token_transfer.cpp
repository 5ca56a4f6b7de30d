/*
 * Builds token backups and export selections from the store, opens backup files, restores their
 * tokens, and turns backup and file problems into user texts. SelectForBackup and SelectForExport
 * read every stored record and sort it into kept tokens or left-out names with a reason.
 * SealSelection and OpenBackupFile hand these to the backup sealing and opening functions.
 * OpenBackupFile asks for the password again after each wrong one. RestoreBackup runs inside one
 * TokenOperations transaction: it raises counters of tokens already stored, adds the rest, and
 * removes the icon files it wrote when the save fails. Copies of records read from the store are
 * wiped once they are used.
 */
#include "app/token_transfer.h"

#include <algorithm>
#include <cstring>

#include "app/key_links.h"
#include "app/token_operations.h"
#include "otp/secure_memory.h"
#include "store/data_directory.h"
#include "store/regular_file.h"
#include "store/token_blob.h"
#include "transfer/aegis_vault.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {
namespace {

// Lengths are compared first, and aLength is checked against the 128-byte arrays, so
// ConstantTimeEqual never reads past them; keys of 20 and 32 bytes are unequal without any byte
// compared.
bool SameKey(const uint8_t (&a)[128], uint16_t aLength, const uint8_t (&b)[128], uint16_t bLength) {
    return aLength == bLength && aLength <= sizeof a && ConstantTimeEqual(a, b, aLength);
}

// The same token as far as a restore is concerned: what makes its values and names its account.
// The label, counter and icon may differ.
bool SameRestoredToken(const TokenRecord& stored, const TokenRecord& restored) {
    return stored.tokenType == restored.tokenType &&
           TextField(stored.serialNumber) == TextField(restored.serialNumber) &&
           TextField(stored.userName) == TextField(restored.userName) &&
           TextField(stored.ocraSuite) == TextField(restored.ocraSuite) &&
           SameKey(stored.userKey, stored.userKeyLength, restored.userKey,
                   restored.userKeyLength) &&
           SameKey(stored.hostKey, stored.hostKeyLength, restored.hostKey, restored.hostKeyLength);
}

// Reads at most kMaxBackupIconBytes. A path that names no file in the data directory, or any
// problem reported by ReadRegularFile, gives an empty vector, so the token is backed up without an
// icon.
std::vector<uint8_t> ReadIcon(const TokenStore& store, const TokenRecord& token) {
    const auto file = IconFileInDataDirectory(store.DataDirectory(), TextField(token.iconPath));
    if (!file) {
        return {};
    }
    FileContents contents = ReadRegularFile(*file, kMaxBackupIconBytes);
    if (contents.problem != FileProblem::None) {
        return {};
    }
    return {contents.bytes.begin(), contents.bytes.end()};
}

// Restoring runs on the operations' single change path. apply says whether it changed anything;
// the store knows that as well, so only the call shape differs.
template <typename Apply>
bool Transact(TokenStore& store, OperationResult& result, Apply&& apply) {
    // Returns what TokenOperations::Transact returns: false when the lock, the re-read or the save
    // failed; apply's own answer is dropped.
    return TokenOperations(store).Transact(result, [&] { apply(); });
}

}  // namespace

// Uses the label, or the user name when there is no label, then adds the serial. Label "Mail" with
// serial "AB12" gives "Mail (AB12)"; with neither label nor user name it is "AB12".
std::string TokenReportName(const TokenRecord& token) {
    std::string name(TextField(token.label));
    if (name.empty()) {
        name = std::string(TextField(token.userName));
    }
    const std::string_view serial = TextField(token.serialNumber);
    if (!serial.empty()) {
        name += name.empty() ? std::string(serial) : " (" + std::string(serial) + ")";
    }
    return name;
}

// Positions whose record cannot be read are skipped without a left-out entry. Tokens locked to the
// device go to leftOut as LockedToDevice; the others are copied with their icon bytes.
BackupSelection SelectForBackup(const TokenStore& store) {
    BackupSelection selection;
    const int32_t count = store.GetTokenCount();
    for (int32_t i = 0; i < count; ++i) {
        auto token = store.GetToken(i);
        if (!token) {
            continue;
        }
        if (token->lockToDevice != 0) {
            selection.leftOut.push_back({TokenReportName(*token), KeyUriExportError::LockedToDevice,
                                         MigrationRefusal::None});
        } else {
            BackupToken& kept = selection.tokens.emplace_back();
            kept.record = *token;
            kept.icon = ReadIcon(store, *token);
        }
        Wipe(*token);
    }
    return selection;
}

// Only the names of left-out tokens enter the sealed backup, with the fixed kBackupScryptCost.
std::optional<std::vector<uint8_t>> SealSelection(const BackupSelection& selection,
                                                  std::string_view password) {
    std::vector<std::string> leftOut;
    leftOut.reserve(selection.leftOut.size());
    for (const TokenLeftOut& token : selection.leftOut) {
        leftOut.push_back(token.name);
    }
    return SealBackup(selection.tokens, password, kBackupScryptCost, leftOut);
}

// The header and the crypto library are checked before any password is asked, so a file that is
// not a backup, or a missing library, fails without a prompt.
BackupOpening OpenBackupFile(std::span<const uint8_t> file, const BackupPasswordPrompt& ask,
                             bool* cancelled) {
    *cancelled = false;
    BackupOpening opening;
    if (!ParseBackupHeader(file, &opening.problem)) {
        return opening;
    }
    if (!transfer::CryptoLibraryProblem().empty()) {
        opening.problem = BackupProblem::LibraryMissing;
        return opening;
    }
    // ask gets again == true after a wrong password. A cancel at the first prompt sets *cancelled.
    // A cancel after a wrong password returns the last opening with WrongPassword, and *cancelled
    // stays false.
    for (bool again = false;; again = true) {
        std::optional<std::string> password = ask(again);
        if (!password) {
            *cancelled = !again;
            return opening;
        }
        // Tokens from an earlier opening are wiped before opening is overwritten, and each
        // password is wiped as soon as it is used.
        WipeBackupTokens(opening.tokens);
        opening = OpenBackup(file, *password);
        Wipe(*password);
        if (opening.problem != BackupProblem::WrongPassword) {
            return opening;
        }
    }
}

// Reuses the TokenLeftOut format, with the left-on-device text as the reason.
std::string LeftOnDeviceText(const StringTable& strings, const std::string& name) {
    return strings.Format(StringId::TokenLeftOut,
                          {name, strings.Text(StringId::RestoreLeftOnDevice)});
}

// Wipes the record copies that SelectForExport placed in the selection once it goes.
ExportSelection::~ExportSelection() {
    for (TokenRecord& token : tokens) {
        Wipe(token);
    }
}

// Migration codes check both a migration refusal and a link error; Aegis exports check only the
// link error. A token is kept only when neither is set; otherwise its name and reason go to
// leftOut.
ExportSelection SelectForExport(const TokenStore& store, ExportTarget target) {
    ExportSelection selection;
    const int32_t count = store.GetTokenCount();
    for (int32_t i = 0; i < count; ++i) {
        auto token = store.GetToken(i);
        if (!token) {
            continue;
        }
        TokenLeftOut why{TokenReportName(*token), KeyUriExportError::None, MigrationRefusal::None};
        if (target == ExportTarget::MigrationCodes) {
            const MigrationCheck check = CheckMigratable(*token);
            why.migrationRefusal = check.refusal;
            why.linkError = check.linkError;
        } else {
            why.linkError = CheckAegisExportable(*token);
        }
        if (why.linkError == KeyUriExportError::None &&
            why.migrationRefusal == MigrationRefusal::None) {
            selection.tokens.push_back(*token);
        } else {
            selection.leftOut.push_back(std::move(why));
        }
        Wipe(*token);
    }
    return selection;
}

std::size_t RestoreResult::Count(RestoredAs what) const {
    return static_cast<std::size_t>(std::count(tokens.begin(), tokens.end(), what));
}

RestoreResult RestoreBackup(TokenStore& store, const std::vector<BackupToken>& tokens,
                            bool dryRun) {
    RestoreResult result;
    std::vector<std::string> writtenIcons;
    // The content flags of all backup tokens are joined so that consent is asked once, before the
    // lock. A dry run skips the question and counts as allowed.
    uint32_t wanted = 0;
    for (const BackupToken& token : tokens) {
        wanted |= ContentFlagsOf(token.record);
    }
    const bool allowed = dryRun || AllowNewerFormat(store, wanted);
    const bool saved = Transact(store, result, [&] {
        result.tokens.clear();
        result.names.clear();
        // A backup is restored whole: with a token the store's form cannot take, nothing.
        for (const BackupToken& token : tokens) {
            if (!FitsStoreForm(store, token.record, allowed)) {
                result.outcome = OperationOutcome::NeedsNewerFormat;
                return false;
            }
        }
        bool changed = false;
        for (const BackupToken& token : tokens) {
            result.names.push_back(TokenReportName(token.record));
            std::optional<int32_t> found;
            // Scans the whole store for each backup token and takes the first match, reading and
            // wiping each record it inspects.
            for (int32_t i = 0; i < store.GetTokenCount() && !found; ++i) {
                auto stored = store.GetToken(i);
                if (stored && SameRestoredToken(*stored, token.record)) {
                    found = i;
                }
                if (stored) {
                    Wipe(*stored);
                }
            }
            // The counter only moves forward. With a stored counter of 10, a backup counter of 15
            // raises it to 15 (CounterRaised), while 8 leaves it (AlreadyThere). A dry run reports
            // the raise without making it.
            if (found) {
                const uint64_t counter = store.GetToken(*found)->counter;
                if (token.record.counter > counter) {
                    if (!dryRun) {
                        store.RaiseCounter(*found, token.record.counter);
                    }
                    result.tokens.push_back(RestoredAs::CounterRaised);
                    changed = true;
                } else {
                    result.tokens.push_back(RestoredAs::AlreadyThere);
                }
                continue;
            }
            if (dryRun) {
                result.tokens.push_back(RestoredAs::Added);
                continue;
            }
            TokenRecord record = token.record;
            // The restored token is added without the lock to a device.
            record.lockToDevice = 0;
            const std::string_view iconPath = TextField(record.iconPath);
            if (IconFileInDataDirectory(store.DataDirectory(), iconPath)) {
                // The icon gets a file of its own here; a name in icons/ without the file would
                // point at whichever token's icon later takes that name.
                std::optional<std::string> written;
                if (!token.icon.empty()) {
                    written =
                        WriteIconFile(store.DataDirectory(), token.icon.data(), token.icon.size());
                }
                // When the backup has no icon bytes or the write fails, the path is cleared and
                // the token gets no icon.
                SetTextField(record.iconPath, written ? *written : std::string());
                if (written) {
                    writtenIcons.push_back(*written);
                }
            }
            store.AddToken(record);
            Wipe(record);
            result.tokens.push_back(RestoredAs::Added);
            changed = true;
        }
        return changed;
    });
    // If the change did not reach the file, the icon files written in this run are removed,
    // ignoring errors, and tokens is cleared so nothing reads as restored; names stay.
    if (!saved) {
        for (const std::string& icon : writtenIcons) {
            if (const auto file = IconFileInDataDirectory(store.DataDirectory(), icon)) {
                std::error_code ignored;
                std::filesystem::remove(*file, ignored);
            }
        }
        result.tokens.clear();
    }
    return result;
}

// Empty when the crypto library is available.
std::string EncryptionUnavailableText(const StringTable& strings) {
    const std::string why = transfer::CryptoLibraryProblem();
    return why.empty() ? std::string() : strings.Format(StringId::LibraryMissing, {why});
}

// WrongPassword and NoMemory give texts without the file name. A value not listed falls back to
// the NotBackup text.
std::string BackupProblemText(const StringTable& strings, BackupProblem problem,
                              const std::string& file) {
    using enum StringId;
    switch (problem) {
        case BackupProblem::None:
            return {};
        case BackupProblem::NotBackup:
            return strings.Format(BackupNotBackup, {file});
        case BackupProblem::NewerVersion:
            return strings.Format(BackupNewerVersion, {file});
        case BackupProblem::CostRefused:
            return strings.Format(BackupCostRefused, {file});
        case BackupProblem::Cut:
            return strings.Format(BackupCut, {file});
        case BackupProblem::ExtraBytes:
            return strings.Format(BackupExtraBytes, {file});
        case BackupProblem::WrongPassword:
            return strings.Text(BackupWrongPassword);
        case BackupProblem::Damaged:
            return strings.Format(BackupDamaged, {file});
        case BackupProblem::BadContent:
            return strings.Format(BackupBadContent, {file});
        case BackupProblem::NoMemory:
            return strings.Text(BackupNoMemory);
        case BackupProblem::LibraryMissing:
            return strings.Format(LibraryMissing, {transfer::CryptoLibraryProblem()});
    }
    return strings.Format(BackupNotBackup, {file});
}

// WriteFailed falls through to the general text, which gives the strerror of systemError.
std::string SecretFileProblemText(const StringTable& strings, const SecretFileResult& write,
                                  const std::string& file) {
    using enum StringId;
    switch (write.error) {
        case SecretFileError::None:
            return {};
        case SecretFileError::Exists:
            return strings.Format(SecretFileExists, {file});
        case SecretFileError::Symlink:
            return strings.Format(SecretFileSymlink, {file});
        case SecretFileError::NotRegular:
            return strings.Format(SecretFileNotRegular, {file});
        case SecretFileError::WriteFailed:
            break;
    }
    return strings.Format(SecretFileFailed, {file, std::strerror(write.systemError)});
}

// Digit and time-step refusals have texts of their own; None and Link use the text of the link
// error.
std::string LeftOutText(const StringTable& strings, const TokenLeftOut& token) {
    std::string why;
    switch (token.migrationRefusal) {
        case MigrationRefusal::Digits:
            why = strings.Text(StringId::MigrationDigits);
            break;
        case MigrationRefusal::NotThirtySeconds:
            why = strings.Text(StringId::MigrationStep);
            break;
        case MigrationRefusal::None:
        case MigrationRefusal::Link:
            why = KeyUriExportRefusalText(strings, token.linkError);
            break;
    }
    return strings.Format(StringId::TokenLeftOut, {token.name, why});
}

}  // namespace zentrova
