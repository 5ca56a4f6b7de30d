/*
 * Builds vault JSON from token records, either plain or sealed with a password. EntryJson turns
 * each record into one entry and draws a fresh random UUID for it, so either vault builder fails
 * as a whole when random bytes fail. The sealed form encrypts the entry list under a random master
 * key. It stores that master key, sealed under a scrypt key of the password, in a single slot.
 * Each key is wiped once both encryptions are done or have been skipped.
 */
#include "transfer/aegis_vault.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>

#include "otp/random.h"
#include "otp/secure_memory.h"
#include "store/key_block.h"

namespace zentrova {
namespace {

using Json = nlohmann::json;
using transfer::Bytes;

template <typename Container>
std::string Hex(const Container& bytes) {
    return EncodeHex(bytes.data(), bytes.size());
}

// A random (version 4) UUID.
std::optional<std::string> NewUuid() {
    std::array<uint8_t, 16> bytes{};
    if (!RandomBytes(bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    // The high nibble of byte 6 becomes 4 (version 4) and the top two bits of byte 8 become 10
    // (the variant); the remaining bits stay random.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = Hex(bytes);
    // The 32 hex digits are cut 8-4-4-4-12, giving 36 characters with four dashes.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

std::optional<Json> EntryJson(const TokenRecord& token) {
    const auto uuid = NewUuid();
    if (!uuid) {
        return std::nullopt;
    }
    // The counter test comes before the steam test below, so a counter token is always typed hotp.
    const bool counter = token.tokenType == static_cast<uint8_t>(TokenType::Counter);
    std::string_view account = TextField(token.userName);
    // When there is no user name the label is used, so a token that has only a label still gets a
    // name.
    if (account.empty()) {
        account = TextField(token.label);
    }
    const TokenHash hash = HashOfRecord(token);
    const bool steam = token.tokenType == kSteamTokenType;
    // Only the usable part of the user key is encoded. Any hash other than SHA-256 or SHA-512 is
    // written as SHA1.
    Json info{{"secret",
               EncodeBase32(token.userKey, static_cast<std::size_t>(UsableUserKeyLength(token)))},
              {"algo", hash == TokenHash::Sha256   ? "SHA256"
                       : hash == TokenHash::Sha512 ? "SHA512"
                                                   : "SHA1"},
              {"digits", token.digits}};
    if (counter) {
        info["counter"] = token.counter;
    } else {
        // For example, a timer of 60 gives a period of 30.
        info["period"] = token.timer / 2;  // the timer is twice the step
    }
    return Json{{"type", counter ? "hotp"
                         : steam ? "steam"
                                 : "totp"},
                {"uuid", *uuid},
                {"name", std::string(account)},
                {"issuer", std::string(TextField(token.appName))},
                {"note", ""},
                {"icon", nullptr},
                {"info", std::move(info)}};
}

}  // namespace

// The link is built only as a test. Its text carries the secret, so the text is wiped and only the
// error is kept.
KeyUriExportError CheckAegisExportable(const TokenRecord& token) {
    KeyUriBuild link = BuildKeyUri(token);
    Wipe(link.link);
    return link.error;
}

std::optional<std::string> PlainAegisVault(std::span<const TokenRecord> tokens) {
    Json entries = Json::array();
    for (const TokenRecord& token : tokens) {
        auto entry = EntryJson(token);
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    const Json vault{{"version", 1},
                     {"header", {{"slots", nullptr}, {"params", nullptr}}},
                     {"db", {{"version", 1}, {"entries", std::move(entries)}}}};
    // Indented by four spaces. The null slots and params mark the database as unencrypted.
    return vault.dump(4);
}

std::optional<std::string> SealAegisVault(std::span<const TokenRecord> tokens,
                                          std::string_view password,
                                          const transfer::ScryptCost& cost) {
    Json entries = Json::array();
    for (const TokenRecord& token : tokens) {
        auto entry = EntryJson(token);
        if (!entry) {
            return std::nullopt;
        }
        entries.push_back(std::move(*entry));
    }
    // A compact dump, because this text is the plaintext that gets encrypted.
    std::string content = Json{{"version", 1}, {"entries", std::move(entries)}}.dump();
    ScopedWipe contentWiper(content);

    Bytes masterKey(transfer::kGcmKeyBytes);
    Bytes salt(32);
    Bytes slotNonce(transfer::kGcmNonceBytes);
    Bytes dbNonce(transfer::kGcmNonceBytes);
    const auto slotUuid = NewUuid();
    // Any failed random draw ends the build, and the master key is wiped before returning.
    if (!slotUuid || !RandomBytes(masterKey.data(), masterKey.size()) ||
        !RandomBytes(salt.data(), salt.size()) ||
        !RandomBytes(slotNonce.data(), slotNonce.size()) ||
        !RandomBytes(dbNonce.data(), dbNonce.size())) {
        Wipe(masterKey);
        return std::nullopt;
    }
    // The slot key is scrypt of the password and the 32-byte salt. If scrypt fails, neither
    // encryption runs, both results stay empty and the check below returns nothing.
    std::optional<Bytes> slotKey = transfer::Scrypt(password, salt, cost, transfer::kGcmKeyBytes);
    std::optional<transfer::GcmSealed> sealedKey;
    std::optional<transfer::GcmSealed> sealedDb;
    if (slotKey) {
        // The slot key seals the master key and the master key seals the entries, so the password
        // only ever unlocks the key.
        sealedKey =
            transfer::AesGcmEncrypt(*slotKey, slotNonce, masterKey.data(), masterKey.size());
        sealedDb = transfer::AesGcmEncrypt(
            masterKey, dbNonce, reinterpret_cast<const uint8_t*>(content.data()), content.size());
        Wipe(*slotKey);
    }
    // Wiped before the early return below, so no path keeps the master key.
    Wipe(masterKey);
    if (!sealedKey || !sealedDb) {
        return std::nullopt;
    }
    const Json slot{{"type", 1},
                    {"uuid", *slotUuid},
                    {"key", Hex(sealedKey->ciphertext)},
                    {"key_params", {{"nonce", Hex(slotNonce)}, {"tag", Hex(sealedKey->tag)}}},
                    {"n", 1u << cost.logN},
                    {"r", cost.r},
                    {"p", cost.p},
                    {"salt", Hex(salt)}};
    const Json vault{
        {"version", 1},
        {"header",
         {{"slots", Json::array({slot})},
          {"params", {{"nonce", Hex(dbNonce)}, {"tag", Hex(sealedDb->tag)}}}}},
        {"db", transfer::EncodeBase64(sealedDb->ciphertext.data(), sealedDb->ciphertext.size())}};
    return vault.dump(4);
}

}  // namespace zentrova
