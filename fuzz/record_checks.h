#pragma once
// Checks on a decoded token record that several fuzz targets make: text fields that end inside
// their array, and the ranges a link (or an export holding links' values) may carry.
#include <cstddef>

#include "fuzz_driver.h"
#include "store/key_uri.h"
#include "store/token_record.h"

namespace zentrova::fuzz {

template <std::size_t N>
bool Terminated(const char (&field)[N]) {
    return TextField(field).size() < N;
}

// One check a field, so that a failure names the field.
inline void CheckTextsTerminated(const TokenRecord& r) {
    FUZZ_CHECK(Terminated(r.label));
    FUZZ_CHECK(Terminated(r.appName));
    FUZZ_CHECK(Terminated(r.appId));
    FUZZ_CHECK(Terminated(r.serialNumber));
    FUZZ_CHECK(Terminated(r.tokenName));
    FUZZ_CHECK(Terminated(r.userName));
    FUZZ_CHECK(Terminated(r.iconPath));
    FUZZ_CHECK(Terminated(r.serviceUrl));
    FUZZ_CHECK(Terminated(r.appUrl));
    FUZZ_CHECK(Terminated(r.ocraSuite));
}

// A record made from a link: a time or counter token with digits, key and period in range.
inline void CheckLinkRecord(const TokenRecord& r) {
    if (r.tokenType == kSteamTokenType) {
        // Steam: five characters of HMAC-SHA1 every 30 seconds.
        FUZZ_CHECK(r.digits == 5 && r.timer == 60 && r.reserved1 == 0);
        FUZZ_CHECK(r.userKeyLength >= 1 && r.userKeyLength <= kMaxKeyUriKeyBytes);
        CheckTextsTerminated(r);
        return;
    }
    const auto type = static_cast<TokenType>(r.tokenType);
    FUZZ_CHECK(type == TokenType::Time || type == TokenType::Counter);
    FUZZ_CHECK(r.reserved1 <= static_cast<uint8_t>(TokenHash::Sha512));  // the HMAC
    FUZZ_CHECK(r.digits >= kMinKeyUriDigits && r.digits <= kMaxKeyUriDigits);
    FUZZ_CHECK(r.userKeyLength >= 1 && r.userKeyLength <= kMaxKeyUriKeyBytes);
    FUZZ_CHECK(type != TokenType::Time || (r.timer >= 2 && r.timer <= 2 * kMaxKeyUriPeriod));
    CheckTextsTerminated(r);
}

}  // namespace zentrova::fuzz
