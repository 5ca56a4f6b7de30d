#pragma once
// otpauth:// links in and out of the store, for both front-ends: the one place that adds linked
// tokens to the store, and the texts that say why a link or an export was refused.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/strings.h"
#include "app/token_operations.h"
#include "store/key_uri.h"
#include "store/token_store.h"

namespace zentrova {

// Done with the new token, or why not: Refused (the link itself), AlreadyThere, or the store's
// outcome (Busy, SaveFailed, ...) with its reason.
struct LinkAddResult : OperationResult {
    int32_t index = -1;  // the new token's index when added
    std::string label;   // the new token's label when added
    std::string reason;  // why not, in the language in force, when not added
    // When added: which names did not fit the token's fields whole and were shortened, in the
    // language in force; empty when nothing was cut.
    std::string shortened;
};

// Adds the tokens of links to the store in order and saves it once, one result per link. A
// refused link (malformed, out of range, or the same secret and account as a token already in the
// store or earlier in links) adds nothing. When the save fails, nothing stays added and every
// result says so.
std::vector<LinkAddResult> AddKeyLinks(TokenStore& store, const StringTable& strings,
                                       std::span<const std::string> links);

// Why a link was refused, in the language in force.
std::string KeyUriRefusalText(const StringTable& strings, const KeyUriParse& parse);
// Why a token cannot be exported, in the language in force.
std::string KeyUriExportRefusalText(const StringTable& strings, KeyUriExportError error);

// Done with the link, or why not: TokenGone, or Refused for a token a link cannot express.
struct LinkExport : OperationResult {
    std::string link;    // the token's link when it can be exported
    std::string reason;  // why not, otherwise
};

// The link of the token at index; a refusal for a token a link cannot express exactly.
LinkExport ExportKeyLink(const TokenStore& store, const StringTable& strings, int32_t index);

// Whether one of the texts of a token (label, issuer, account, serial number) contains query,
// ignoring ASCII case. An empty query matches every token.
bool TokenMatchesSearch(const TokenRecord& token, std::string_view query);
// The same from the listed fields alone, which hold no key.
bool TokenMatchesSearch(const TokenSummary& token, std::string_view query);

}  // namespace zentrova
