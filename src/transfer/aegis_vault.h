#pragma once
// An encrypted vault in the phone authenticator's own backup format, which it imports directly:
//
//   {"version": 1,
//    "header": {"slots": [{"type": 1, "uuid", "key", "key_params": {"nonce", "tag"},
//                          "n", "r", "p", "salt"}],
//               "params": {"nonce", "tag"}},
//    "db": base64 of AES-256-GCM(master key, {"version": 1, "entries": [...]})}
//
// A random 32-byte master key seals the entries; the password slot holds that key sealed under
// the scrypt key of the password (hex texts throughout, the secret in base32). Only tokens a link
// can express go in (CheckAegisExportable).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/key_uri.h"
#include "store/token_record.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {

// The cost the vault's own app uses for its password slots.
inline constexpr transfer::ScryptCost kAegisScryptCost{15, 8, 1};

// None when a link, and so the vault, can express the token.
KeyUriExportError CheckAegisExportable(const TokenRecord& token);

// The vault's text, or nothing when the random bytes or the encryption failed.
std::optional<std::string> SealAegisVault(std::span<const TokenRecord> tokens,
                                          std::string_view password,
                                          const transfer::ScryptCost& cost = kAegisScryptCost);

// The same vault without a password: the database in plain JSON ("slots": null), as the app
// writes an unencrypted export. Nothing when the random bytes failed.
std::optional<std::string> PlainAegisVault(std::span<const TokenRecord> tokens);

}  // namespace zentrova
