#pragma once
// The changes of the token store that both front-ends make, each one transaction on the file that
// every program of the user shares: lock, re-read when another program saved, apply to what the
// file holds, save, unlock. Each returns what happened; nothing is remembered between calls.
//
//   TokenOperations operations(store);
//   const ValueResult result = operations.Value(IdentityOf(*store.GetToken(index)));
//   if (result.outcome == OperationOutcome::Done) { show result.userValue ... }
//
// Tokens are named by their identity, not their position: another program may have added or
// deleted tokens since the caller's list was filled, and a token it deleted is TokenGone rather
// than whichever token took its place. No toolkit, no texts: the front-ends turn outcomes into
// messages.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/token_store.h"

namespace zentrova {

enum class OperationOutcome : uint8_t {
    Done,
    Busy,          // another program held the store's lock for the whole wait
    LockFailed,    // the lock file could not be opened (systemError says why)
    Unreadable,    // the file could not be read completely (systemError); it was not saved over
    PinChanged,    // another program changed the PIN: CheckPin with the new one, then again
    TokenGone,     // the token is not in the store (another program deleted it)
    NoValue,       // no value can be made for this token with this input
    SaveFailed,    // the change did not reach the file (systemError); values are withheld
    SeedRefused,   // InstallFromSeed: seedProblem says why
    AlreadyThere,  // the same token is already in the store
    NoDescriptor,  // ImportDescriptor: no file to import
    Cancelled,     // ImportDescriptor: the authorisation code prompt was cancelled
    Undecodable,   // ImportDescriptor: not a descriptor, or a wrong code
    FieldTooLong,  // ImportDescriptor: a field that must stay whole is too long (refusedField)
};

struct OperationResult {
    OperationOutcome outcome = OperationOutcome::Done;
    int systemError = 0;  // errno, for LockFailed, Unreadable and SaveFailed
    // Damage that the re-read of another program's file found (the file is kept aside before
    // the save); None when the file was not re-read or read correctly.
    StoreDamage damage = StoreDamage::None;
    bool Done() const { return outcome == OperationOutcome::Done; }
};

// The outcome for a store that could not be changed (Done for Ready).
OperationOutcome OutcomeOf(StoreAccess access);

struct ValueResult : OperationResult {
    std::string userValue;
    std::string hostValue;  // twoWay and OCRA tokens
    uint32_t timer = 0;     // the token's timer, for the countdown
};

struct AddResult : OperationResult {
    SeedProblem seedProblem = SeedProblem::None;  // SeedRefused
    BlobField refusedField = BlobField::None;     // FieldTooLong
    int32_t index = -1;                           // Done: the new token's position
    TokenIdentity identity;                       // Done
    std::string serialNumber;                     // Done and AlreadyThere
};

class TokenOperations {
public:
    explicit TokenOperations(TokenStore& store) : store_(store) {}

    // The token's value. Counter-based tokens move their counter and save it before the value is
    // given (SaveFailed: no value). Time-based tokens neither lock nor save, so they work on a
    // read-only store.
    ValueResult Value(const TokenIdentity& token);
    // Sign and Challenge. OcraCounter tokens move their counter and save it first; other types
    // compute from the text without a change.
    ValueResult ChallengeValue(const TokenIdentity& token, std::string_view text,
                               std::string_view tokenPin);

    // A token from a typed name, serial and seed. AlreadyThere when a token with the same serial
    // number and key is in the store.
    AddResult InstallFromSeed(std::string_view name, std::string_view serial,
                              std::string_view seed);
    // A descriptor file; its authorisation code is asked for (when needed) before the store is
    // locked. The file is deleted once its token is saved.
    AddResult ImportDescriptor(const std::filesystem::path& file,
                               const AuthorizationCodePrompt& askForCode);

    OperationResult SetLabel(const TokenIdentity& token, std::string_view label);
    OperationResult Delete(const TokenIdentity& token);
    // Sets the PIN (the caller checked the old one); after a failure the old PIN stays in force.
    OperationResult ChangePin(std::string_view newPin);

    // A store file with the legacy PIN verifier, or without integrity tag, saved in the current
    // form (right after its PIN was accepted). Does nothing when another program did it first.
    OperationResult RewriteInCurrentForm();

    // Adds records (the intact tokens of a kept-aside file) in one transaction, skipping those
    // whose serial number and key are already in the store. added and skipped count them.
    struct AddManyResult : OperationResult {
        int added = 0;
        int skipped = 0;
    };
    AddManyResult AddTokens(const std::vector<TokenRecord>& records);

    // The save when a program closes: writes only a change that has not reached the file yet
    // (normally there is none: every operation saves when it is made).
    OperationResult SaveAtClose();

    // Brings the list up to date with the file without the lock (a reader never sees a
    // half-written file). Done, PinChanged or Unreadable.
    OperationResult Refresh();

private:
    template <typename Result>
    bool Begin(StoreLock& lock, Result& result);
    template <typename Result>
    bool Find(const TokenIdentity& token, Result& result, int32_t& index);
    template <typename Result>
    bool Save(Result& result);
    AddResult Add(const TokenRecord& record, bool sameSerialAndKey);

    TokenStore& store_;
};

}  // namespace zentrova
