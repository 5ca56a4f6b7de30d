#pragma once
// The words for what a store operation did, shared by the desktop program and zentrova-cli.
#include <string>

#include "app/strings.h"
#include "app/token_operations.h"

namespace zentrova {

// The message for a result that is not Done; empty for Done, NoValue and Cancelled (the caller
// shows "N/A" or nothing). pinChangedId: the desktop program asks for the new PIN, the CLI asks
// for the command to be run again.
std::string OperationMessage(const OperationResult& result, const TokenStore& store,
                             const StringTable& strings,
                             StringId pinChangedId = StringId::PinChangedElsewhere);
// The same for a token that was to be added: a refused seed says why, a token already there
// names its serial number, a field too long names the field.
std::string OperationMessage(const AddResult& result, const TokenStore& store,
                             const StringTable& strings,
                             StringId pinChangedId = StringId::PinChangedElsewhere);

// Why a store file could not be read correctly, as the end of "could not be read correctly:";
// empty for None.
std::string DamageReason(const StringTable& strings, StoreDamage damage);
// Why the protected store's device key could not be had (the key file missing, another one, the
// chip), naming the files and the backup as the way to move tokens; empty for None.
std::string DeviceKeyProblemText(const StringTable& strings, const TokenStore& store,
                                 DeviceKeyProblem problem, int systemError = 0);

// A system error as a reason: strerror's text, or ours for a file that is no regular file.
std::string SystemErrorText(const StringTable& strings, int error);

// Which tokens of a damaged store file could not be read (positions and serial numbers), and how
// many more the header announced; empty when none were lost.
std::string UnreadTokensText(const TokenStore& store, const StringTable& strings);

// The reason for a refused seed, as a line beneath "Failed to decode the token.".
StringId SeedProblemReason(SeedProblem problem);

}  // namespace zentrova
