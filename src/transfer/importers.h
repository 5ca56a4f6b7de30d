#pragma once
// Tokens that other authenticators export, read into candidate entries. Each format is a small
// reader; every entry is judged on its own, so a file with one token the store cannot express
// still brings the others, and the refused one says why. Nothing here touches a store: the
// application layer adds the entries in one transaction.
//
// Failure style: values. A reading carries a file-level ImportProblem (and detail) or the
// entries, each with its own EntryRefusal; no exception leaves this layer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_uri.h"
#include "store/token_record.h"

namespace zentrova {

enum class ImportFormat : uint8_t {
    Unknown = 0,
    Links,         // otpauth:// and otpauth-migration:// links, one per line (FreeOTP+ and others)
    AndOtp,        // andOTP JSON, plain or encrypted (.json.aes)
    Aegis,         // Aegis vault, plain or encrypted
    TwoFas,        // 2FAS .2fas backup
    Bitwarden,     // Bitwarden JSON export
    KeePassXml,    // KeePassXC XML export
    KeePassCsv,    // KeePassXC CSV export
    Pskc,          // RFC 6030 key container, plain or password-encrypted
    BitwardenCsv,  // Bitwarden CSV export (login_totp column)
    Proton,        // Proton Authenticator JSON export
    FreeOtpPlus,   // FreeOTP+ JSON backup (tokenOrder and tokens)
    AuthenticatorPro,  // Authenticator Pro backup, plain JSON or encrypted
};

// The name --format takes ("links", "andotp", "aegis", "2fas", "bitwarden", "keepassxc-xml",
// "keepassxc-csv", "pskc", "bitwarden-csv", "proton", "freeotp-plus", "authenticator-pro"), and
// the other way round (nothing for an unknown name).
std::string_view ImportFormatName(ImportFormat format);
std::optional<ImportFormat> ImportFormatFromName(std::string_view name);
// Every --format name, in the order above, separated by ", " (for messages).
std::string ImportFormatNameList();

// What the content looks like; Unknown when no reader recognises it (a token descriptor file,
// for one, is binary). fileName is only a hint, for what content alone cannot tell: andOTP's
// encrypted backup is bare ciphertext, recognised by its iteration count (a descriptor file
// cannot start that way), and the old form without one only by its ".aes" ending.
ImportFormat DetectImportFormat(std::string_view content, std::string_view fileName);

// Why one entry cannot become a token.
enum class EntryRefusal : uint8_t {
    None = 0,
    Link,                  // its otpauth:// link was refused: linkError and detail say why
    UnsupportedAlgorithm,  // SHA256, SHA512 (detail)
    UnknownAlgorithm,      // any other algorithm (detail)
    Steam,                 // Steam's five-letter codes
    UnsupportedType,       // mOTP, Yandex, OCRA, ... (detail: the type)
    BadDigits,             // not 6 to 10 (detail)
    BadPeriod,             // not 1 to 32767 seconds (detail)
    MissingSecret,         // no secret, or an empty one
    BadSecret,             // a secret that does not decode (detail)
    KeyTooLong,            // over 128 bytes (detail)
    MissingName,           // neither issuer nor account
    BadCounter,            // a negative or unreadable counter (detail)
    NotDecimal,            // values of letters or hexadecimal digits (detail: the encoding)
    Malformed,             // the entry lacks what every token has (detail: what)
    TimeOrigin,            // time steps counted from another start or with a drift (detail)
};

struct ImportEntry {
    std::string issuer;  // as the file names them, for the preview
    std::string account;
    EntryRefusal refusal = EntryRefusal::None;
    KeyUriError linkError = KeyUriError::None;  // Link
    std::string detail;
    TokenRecord record{};  // the token when refusal is None (wiped by the destructor)

    bool Ok() const { return refusal == EntryRefusal::None; }
    // "Issuer: Account", "Account" or "Issuer".
    std::string Name() const;

    ImportEntry() = default;
    ImportEntry(const ImportEntry& other);
    ImportEntry(ImportEntry&& other) noexcept;
    ImportEntry& operator=(const ImportEntry& other);
    ImportEntry& operator=(ImportEntry&& other) noexcept;
    ~ImportEntry();
};

// Why a whole file was not read.
enum class ImportProblem : uint8_t {
    None = 0,
    Unrecognised,     // no reader knows the content
    Malformed,        // not valid for its format (detail: where)
    Unsupported,      // a variant the reader refuses (detail: which)
    Cancelled,        // the password prompt was cancelled
    WrongPassword,    // the password does not open it (or the file was changed)
    IncompleteBatch,  // migration codes of a batch are missing (detail: "2, 3 of 3")
    LibraryMissing,   // libxml2 or libcrypto, which this file needs, could not be opened (detail:
                      // the loader's words)
};

struct ImportReading {
    ImportFormat format = ImportFormat::Unknown;
    bool encrypted = false;
    ImportProblem problem = ImportProblem::None;
    std::string detail;
    std::vector<ImportEntry> entries;

    bool Ok() const { return problem == ImportProblem::None; }
};

// Asked for the password of an encrypted file; nothing means Cancel. Called at most once, and
// only for an encrypted file.
using ImportPasswordPrompt = std::function<std::optional<std::string>()>;

// The most entries one file may bring: far above any real export, and it bounds the memory of a
// reading (about 2 KB per entry). A file of links with more lines is refused before it is read.
inline constexpr std::size_t kMaxImportEntries = 100'000;

// Reads content as format (Unknown: detected first). Decrypted bytes and passwords are wiped.
// A file of more than kMaxImportEntries entries is refused (Unsupported, with the count).
ImportReading ReadImport(std::string_view content, ImportFormat format,
                         const ImportPasswordPrompt& askForPassword,
                         std::string_view fileName = {});

// Whether a line is an otpauth-migration:// link.
bool IsMigrationLink(std::string_view line);

// --- The pieces, for the readers and their tests ---------------------------------------------

// An entry from a link (otpauth:// through the store's link reader; a parameter repeated with
// the same value, as some exporters write issuer=, counts once).
ImportEntry EntryFromLink(std::string_view link);

// The fields a structured format gives; JudgeEntry turns them into an entry.
struct EntryFields {
    std::string issuer;
    std::string account;
    std::vector<uint8_t> secret;  // wiped by JudgeEntry
    std::string type = "totp";    // totp, hotp, steam, ... (any case)
    std::string algorithm = "SHA1";
    int64_t digits = 6;
    int64_t period = 30;
    int64_t counter = 0;
    // A counter from 2^63 to 2^64 - 1, which counter cannot hold (counter is then 0).
    std::optional<uint64_t> largeCounter;
    // A number field that is there but holds no whole number, as the file wrote it: the judge
    // names it so (the field itself then holds a value no token has).
    std::string digitsWritten;
    std::string periodWritten;
    std::string counterWritten;
    std::string serial;  // the token's serial number, when the file names one (PSKC SerialNo)
    bool secretProblem = false;  // the secret did not decode (secretDetail says why)
    std::string secretDetail;
};
ImportEntry JudgeEntry(EntryFields& fields);

// The migration payload of otpauth-migration:// links, all of one batch: entries, or a problem.
ImportReading ReadMigrationLinks(const std::vector<std::string>& links);

}  // namespace zentrova
