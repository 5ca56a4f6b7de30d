// Arbitrary bytes as a backup file and as the content inside one: no crash, no read past a buffer,
// no token from a file that did not open, and every token read from a content fits its record
// and is written back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_driver.h"
#include "record_checks.h"
#include "store/token_record.h"
#include "transfer/backup_file.h"

namespace {

// The seed files are sealed with this password at a cost the fuzzer can afford.
constexpr const char* kPassword = "fuzzing password";

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    using namespace zentrova;
    const std::span<const uint8_t> bytes(data, size);

    // As a file: only cheap derivations are run, every header is parsed.
    BackupProblem problem = BackupProblem::None;
    const auto header = ParseBackupHeader(bytes, &problem);
    FUZZ_CHECK(header.has_value() == (problem == BackupProblem::None));
    if (header && header->cost.logN <= 10 && header->cost.r <= 8 && header->cost.p <= 2) {
        BackupOpening opening = OpenBackup(bytes, kPassword);
        FUZZ_CHECK(opening.problem == BackupProblem::None || opening.tokens.empty());
        WipeBackupTokens(opening.tokens);
    }

    // As the content behind the encryption.
    std::vector<BackupToken> tokens;
    if (DecodeBackupContent(bytes, tokens) != BackupProblem::None) {
        FUZZ_CHECK(tokens.empty());
        return;
    }
    for (const BackupToken& token : tokens) {
        const TokenRecord& r = token.record;
        FUZZ_CHECK(r.lockToDevice == 0);
        FUZZ_CHECK(r.userKeyLength <= sizeof r.userKey && r.hostKeyLength <= sizeof r.hostKey);
        fuzz::CheckTextsTerminated(r);
        FUZZ_CHECK(token.icon.size() <= kMaxBackupIconBytes);
    }
    std::vector<BackupToken> again;
    FUZZ_CHECK(DecodeBackupContent(EncodeBackupContent(tokens), again) == BackupProblem::None);
    FUZZ_CHECK(again.size() == tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        FUZZ_CHECK(std::memcmp(&again[i].record, &tokens[i].record, sizeof(TokenRecord)) == 0);
        FUZZ_CHECK(again[i].icon == tokens[i].icon);
    }
}
