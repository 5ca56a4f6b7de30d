#pragma once
// The transfer codes phone authenticators scan to take over a list of tokens:
//
//     otpauth-migration://offline?data=<base64 of a protobuf MigrationPayload, percent-encoded>
//
// MigrationPayload: 1 repeated OtpParameters, 2 version, 3 batch size, 4 batch index, 5 batch id.
// OtpParameters: 1 secret (bytes), 2 name, 3 issuer, 4 algorithm (1 SHA-1), 5 digits (1 six,
// 2 eight), 6 type (1 HOTP, 2 TOTP), 7 counter. The format has no period: every time-based
// token steps every 30 seconds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/key_uri.h"
#include "store/token_record.h"

namespace zentrova {

// Why a token cannot go into a migration code (beyond what a link cannot express).
enum class MigrationRefusal : uint8_t {
    None = 0,
    Link,              // a link cannot express it: linkError says why
    Digits,            // not 6 or 8 digits
    NotThirtySeconds,  // a time-based token that does not step every 30 seconds
};

struct MigrationCheck {
    MigrationRefusal refusal = MigrationRefusal::None;
    KeyUriExportError linkError = KeyUriExportError::None;
    bool Ok() const { return refusal == MigrationRefusal::None; }
};

MigrationCheck CheckMigratable(const TokenRecord& token);

// The protobuf bytes of one payload (the tokens must pass CheckMigratable).
std::vector<uint8_t> EncodeMigrationPayload(std::span<const TokenRecord> tokens, int batchSize,
                                            int batchIndex, int32_t batchId);

// The codes' texts for the tokens, split so that each payload holds at most tokensPerCode tokens
// (a QR code holds about 2,900 bytes; ten tokens with long names stay far below). All codes of one
// call share a random batch id.
std::vector<std::string> MigrationLinks(std::span<const TokenRecord> tokens,
                                        std::size_t tokensPerCode = 10);

}  // namespace zentrova
