// Arbitrary bytes as a backup file and as the content inside one: no crash, no read past a buffer,
// no token from a file that did not open, and every token read from a content fits its record
// and is written back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "store/token_record.h"
#include "transfer/backup_file.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

// The seed files are sealed with this password at a cost the fuzzer can afford.
constexpr const char* kPassword = "fuzzing password";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zentrova;
    const std::span<const uint8_t> bytes(data, size);

    // As a file: only cheap derivations are run, every header is parsed.
    BackupProblem problem = BackupProblem::None;
    const auto header = ParseBackupHeader(bytes, &problem);
    Check(header.has_value() == (problem == BackupProblem::None));
    if (header && header->cost.logN <= 10 && header->cost.r <= 8 && header->cost.p <= 2) {
        BackupOpening opening = OpenBackup(bytes, kPassword);
        Check(opening.problem == BackupProblem::None || opening.tokens.empty());
        WipeBackupTokens(opening.tokens);
    }

    // As the content behind the encryption.
    std::vector<BackupToken> tokens;
    if (DecodeBackupContent(bytes, tokens) != BackupProblem::None) {
        Check(tokens.empty());
        return 0;
    }
    for (const BackupToken& token : tokens) {
        const TokenRecord& r = token.record;
        Check(r.lockToDevice == 0);
        Check(r.userKeyLength <= sizeof r.userKey && r.hostKeyLength <= sizeof r.hostKey);
        Check(Terminated(r.label, sizeof r.label) &&
              Terminated(r.serialNumber, sizeof r.serialNumber) &&
              Terminated(r.iconPath, sizeof r.iconPath) &&
              Terminated(r.ocraSuite, sizeof r.ocraSuite));
        Check(token.icon.size() <= kMaxBackupIconBytes);
    }
    std::vector<BackupToken> again;
    Check(DecodeBackupContent(EncodeBackupContent(tokens), again) == BackupProblem::None);
    Check(again.size() == tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Check(std::memcmp(&again[i].record, &tokens[i].record, sizeof(TokenRecord)) == 0);
        Check(again[i].icon == tokens[i].icon);
    }
    return 0;
}
