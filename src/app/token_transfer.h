#pragma once
// Tokens leaving the store for a backup or another app, and coming back from a backup. The files'
// formats live in src/transfer; this is where the store is read and changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/strings.h"
#include "app/token_operations.h"
#include "store/secret_file.h"
#include "store/token_store.h"
#include "transfer/backup_file.h"
#include "transfer/migration_codes.h"

namespace zentrova {

// A token that stays behind, with the text that names it in a report ("Label (serial)").
struct TokenLeftOut {
    std::string name;
    KeyUriExportError linkError = KeyUriExportError::None;  // for the exports to other apps
    MigrationRefusal migrationRefusal = MigrationRefusal::None;
};

// Every token that may leave the device, with its icon; the tokens locked to it are left out.
struct BackupSelection {
    std::vector<BackupToken> tokens;
    std::vector<TokenLeftOut> leftOut;
    ~BackupSelection() { WipeBackupTokens(tokens); }
};
BackupSelection SelectForBackup(const TokenStore& store);
// The backup of a selection: its tokens, and the names of those left out, which the file
// records so that a restore can say what it does not bring. Nothing when sealing failed.
std::optional<std::vector<uint8_t>> SealSelection(const BackupSelection& selection,
                                                  std::string_view password);

// Asked for a backup's password; again: the previous one was wrong. Nothing means Cancel.
using BackupPasswordPrompt = std::function<std::optional<std::string>(bool again)>;

// Opens a backup file with the password the front-end asks for, the same way for
// zentrova-cli restore (and import) and the window. A file that is cut, no backup, or asks for
// a cost this program will not run is refused before the password is asked for. After a wrong
// password ask is called again until it gives nothing (the window asks again, the CLI once);
// then the problem stays WrongPassword. *cancelled: no password came at all.
BackupOpening OpenBackupFile(std::span<const uint8_t> file, const BackupPasswordPrompt& ask,
                             bool* cancelled);

// The tokens another app can take: those a link can express (and, for the migration codes, with
// 6 or 8 digits and a 30-second step). The others are left out with the reason.
enum class ExportTarget : uint8_t { MigrationCodes, AegisVault };
struct ExportSelection {
    std::vector<TokenRecord> tokens;
    std::vector<TokenLeftOut> leftOut;
    ~ExportSelection();
};
ExportSelection SelectForExport(const TokenStore& store, ExportTarget target);

// What a restore did with one token of the backup.
enum class RestoredAs : uint8_t {
    Added,          // a new token in the store
    CounterRaised,  // already there, with a lower counter: it now has the backup's
    AlreadyThere,   // already there with the same or a higher counter: unchanged
};

struct RestoreResult : OperationResult {
    std::vector<RestoredAs> tokens;  // one per token of the backup, when Done
    std::vector<std::string> names;  // the same tokens' names, for the report
    std::size_t Count(RestoredAs what) const;
};

// Restores the tokens of a backup in one transaction. A token that is already in the store (the
// same type, serial number, account, keys and OCRA suite) is not added again, and its counter
// never moves back: it keeps the higher of the two. Icons are written as new files of this data
// directory. When the save fails nothing stays changed. A dry run says what would happen and
// changes nothing.
RestoreResult RestoreBackup(TokenStore& store, const std::vector<BackupToken>& tokens,
                            bool dryRun = false);

// A token a backup left on its device, named in a restore's report ("Left out: ...").
std::string LeftOnDeviceText(const StringTable& strings, const std::string& name);

// "Label (serial)" or "Label", for the reports.
std::string TokenReportName(const TokenRecord& token);

// A backup password is at least this long: the file may travel, and only the password guards it.
inline constexpr std::size_t kMinBackupPasswordLength = 8;

// Why backups and vaults can neither be written nor opened here (libcrypto could not be opened),
// in the language in force; empty when they can. Asked before a password is.
std::string EncryptionUnavailableText(const StringTable& strings);

// The texts of the reports, in the language in force.
std::string BackupProblemText(const StringTable& strings, BackupProblem problem,
                              const std::string& file);
std::string SecretFileProblemText(const StringTable& strings, const SecretFileResult& write,
                                  const std::string& file);
// "Left out: Label (serial): why".
std::string LeftOutText(const StringTable& strings, const TokenLeftOut& token);

}  // namespace zentrova
