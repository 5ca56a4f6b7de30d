#pragma once
// The encrypted backup file: every token that may leave the device, with everything needed to
// restore it exactly (keys, host key, OCRA suite, flags, counter, texts, URLs, icon). The layout
// is described in docs/backup-format.md:
//
//   header (84 bytes, big-endian): magic "ZNTRVBAK", version, KDF id, scrypt logN, r, p, salt,
//   nonce, password check, content length
//   content: AES-256-GCM of a JSON document, the whole header as associated data
//   tag (16 bytes)
//
// scrypt derives 64 bytes from the password: the first 32 are the AES key, the next 16 are stored
// as the password check, so that a wrong password is told apart from a damaged file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/token_record.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {

inline constexpr char kBackupMagic[8] = {'Z', 'N', 'T', 'R', 'V', 'B', 'A', 'K'};
inline constexpr uint16_t kBackupVersion = 1;
inline constexpr uint8_t kBackupKdfScrypt = 1;
inline constexpr std::size_t kBackupSaltBytes = 32;
inline constexpr std::size_t kBackupCheckBytes = 16;
inline constexpr std::size_t kBackupHeaderBytes = 84;
// The content of a backup is bounded so that a reader never takes more memory than a large
// store needs (a thousand tokens with icons fit many times over).
inline constexpr std::size_t kMaxBackupContentBytes = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxBackupIconBytes = 1024 * 1024;

// What a new backup costs a guesser: about 64 MiB and, measured on the development machine,
// 150 to 250 ms per password. The file records it, so a later version can raise it.
inline constexpr transfer::ScryptCost kBackupScryptCost{16, 8, 1};

struct BackupToken {
    TokenRecord record{};
    std::vector<uint8_t> icon;  // the icon file's bytes; empty: none
};

// The whole file, or nothing when the random bytes or the encryption failed. leftOut: the names
// of the tokens that stayed on the device, so that a restore can say what it will not bring.
std::optional<std::vector<uint8_t>> SealBackup(std::span<const BackupToken> tokens,
                                               std::string_view password,
                                               const transfer::ScryptCost& cost = kBackupScryptCost,
                                               std::span<const std::string> leftOut = {});

enum class BackupProblem : uint8_t {
    None = 0,
    NotBackup,       // no backup magic
    NewerVersion,    // a version this program does not know
    CostRefused,     // a KDF or a cost this program will not run
    Cut,             // fewer bytes than the header announces
    ExtraBytes,      // more bytes than the header announces
    WrongPassword,   // the password check does not match (or the header was changed)
    Damaged,         // the password is right but the content or tag was changed
    BadContent,      // authentic, but not a token list this version reads
    NoMemory,        // the derivation could not run
    LibraryMissing,  // libcrypto could not be opened (transfer::CryptoLibraryProblem says why)
};

struct BackupHeader {
    uint16_t version = 0;
    uint8_t kdf = 0;
    transfer::ScryptCost cost;
    std::array<uint8_t, kBackupSaltBytes> salt{};
    std::array<uint8_t, transfer::kGcmNonceBytes> nonce{};
    std::array<uint8_t, kBackupCheckBytes> check{};
    uint32_t contentLength = 0;
};

// Whether the bytes begin with the backup magic (the import command's detection).
bool LooksLikeBackup(std::span<const uint8_t> file);

// The header of a file and whether the file's length fits it; nothing and *problem otherwise.
std::optional<BackupHeader> ParseBackupHeader(std::span<const uint8_t> file,
                                              BackupProblem* problem);

struct BackupOpening {
    BackupProblem problem = BackupProblem::None;
    transfer::ScryptCost cost;         // as the header recorded it
    std::vector<BackupToken> tokens;   // when problem is None
    std::vector<std::string> leftOut;  // names of the tokens the backup left on their device
};

BackupOpening OpenBackup(std::span<const uint8_t> file, std::string_view password);

// The JSON content inside the encryption, apart for the tests and the fuzz target. Decoding
// refuses a document whose fields do not fit the record (every token or none).
std::vector<uint8_t> EncodeBackupContent(std::span<const BackupToken> tokens,
                                         std::span<const std::string> leftOut = {});
BackupProblem DecodeBackupContent(std::span<const uint8_t> content,
                                  std::vector<BackupToken>& tokens,
                                  std::vector<std::string>* leftOut = nullptr);

// Wipes the keys and icons of a token list.
void WipeBackupTokens(std::vector<BackupToken>& tokens);

}  // namespace zentrova
