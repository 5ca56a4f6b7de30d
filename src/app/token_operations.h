#pragma once
// The changes of the token store that both front-ends make, each one transaction on the file that
// every program of the user shares: lock, re-read when another program saved, apply to what the
// file holds, save, unlock. Transact is that transaction, and the only place that changes the
// store: every operation below, the links, Download and Synchronise run through it. Each returns
// what happened; nothing is remembered between calls.
//
//   TokenOperations operations(store);
//   const ValueResult result = operations.Value(*store.AddressOf(index));
//   if (result.outcome == OperationOutcome::Done) { show result.userValue ... }
//
// Tokens are named by their address, not their position: another program may have added or
// deleted tokens since the caller's list was filled, and a token it deleted is TokenGone rather
// than whichever token took its place. No toolkit, no texts: the front-ends turn outcomes into
// messages.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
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
    UsedUp,        // a counter-based token whose counter reached kLastCounter: no value is left
    SaveFailed,    // the change did not reach the file (systemError); values are withheld
    SeedRefused,   // InstallFromSeed: seedProblem says why
    AlreadyThere,  // the same token is already in the store
    NoDescriptor,  // ImportDescriptor: no file to import
    Cancelled,     // ImportDescriptor: the authorisation code prompt was cancelled
    Undecodable,   // ImportDescriptor: not a descriptor, or a wrong code
    FieldTooLong,  // ImportDescriptor: a field that must stay whole is too long (refusedField)
    Refused,       // a link or an export its token cannot make: the result's reason says why
    NewerFormat,   // the file is of a newer form than this build writes: read, never changed
    // A value whose counter reached the file, but the disk did not confirm it: withheld
    // (systemError says why), since the counter may go back after a power cut.
    ValueUnconfirmed,
    // A SHA-256/512 or Steam token for a store of the original form whose conversion to
    // version 3 was not allowed (TokenStore::NewerFormatConsent said no, or there is none).
    NeedsNewerFormat,
};

struct OperationResult {
    OperationOutcome outcome = OperationOutcome::Done;
    int systemError = 0;  // errno, for LockFailed, Unreadable and SaveFailed
    // Damage that the re-read of another program's file found (the file is kept aside before
    // the save); None when the file was not re-read or read correctly.
    StoreDamage damage = StoreDamage::None;
    // Done, but the disk did not confirm the save (TokenStore::LastSaveUnconfirmed): the change
    // is in the file and may not survive a power cut; systemError says why.
    bool unconfirmed = false;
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
    TokenAddress address;                         // Done
    std::string serialNumber;                     // Done and AlreadyThere
};

// Whether a record to be added is the same token as one in the store (then it is not added):
// the fields a kind of add compares, laid out as bytes, are equal. A record for which Fields
// appends nothing is the same as no other.
class SameToken {
public:
    using Fields = void (*)(const TokenRecord& record, std::string& into);
    constexpr SameToken(std::nullptr_t = nullptr) {}  // NOLINT: nothing is the same
    constexpr explicit SameToken(Fields fields) : fields_(fields) {}
    explicit operator bool() const { return fields_ != nullptr; }
    bool operator()(const TokenRecord& stored, const TokenRecord& added) const;
    // The compared fields of record (empty: the same as no other), wiped by the caller.
    std::string FieldsOf(const TokenRecord& record) const;

private:
    Fields fields_ = nullptr;
};
// Install: the same serial number and user key.
extern const SameToken SameSerialAndKey;
// Descriptor files: the same application id and serial number.
extern const SameToken SameAppAndSerial;
// Links and imported tokens: the same secret and account name.
extern const SameToken SameSecretAndAccount;

// Tokens by what a SameToken compares, each record read once: a lookup costs O(log n), so a batch
// of n records is judged against m stored tokens in O((n + m) log(n + m)), never n * m record
// decryptions. The compared fields are kept only as HMAC-SHA-256 digests under a key drawn for
// this index (no secret is held), wiped when it goes.
class SameTokenIndex {
public:
    explicit SameTokenIndex(SameToken same);
    ~SameTokenIndex();
    SameTokenIndex(const SameTokenIndex&) = delete;
    SameTokenIndex& operator=(const SameTokenIndex&) = delete;
    // Every token of the store's list.
    void InsertAll(const TokenStore& store);
    void Insert(const TokenRecord& record);
    bool Contains(const TokenRecord& record) const;

private:
    using Digest = std::array<uint8_t, 32>;
    std::optional<Digest> DigestOf(const TokenRecord& record) const;
    SameToken same_;
    std::array<uint8_t, 32> key_{};
    std::set<Digest> digests_;
};

// What became of one record of AddRecords.
struct RecordAdded {
    // Done: added (and saved); AlreadyThere: the same token is in the store or earlier in the
    // batch; otherwise the whole batch's outcome (Busy, SaveFailed, ...): not added.
    OperationOutcome outcome = OperationOutcome::Done;
    int32_t index = -1;    // Done: the new token's position
    TokenAddress address;  // Done
};

struct AddRecordsResult : OperationResult {
    std::vector<RecordAdded> records;  // one per record, in order
    std::size_t Added() const;
};

struct SyncValuesResult : OperationResult {
    std::string values;  // the next values, joined by ","
    std::string serialNumber;
    std::string serviceUrl;
};

// SHA-256/512 and Steam tokens (ContentFlagsOf) go only into a store of version 3. Whether adding
// tokens that need the content flags `wanted` may convert a store of the original form: asked
// once through the store's NewerFormatConsent, before the lock, from the list as last read;
// true without a question when nothing would convert (the flags are held, or the store is
// version 3 already). Every path that adds tokens asks it, then checks each record with
// FitsStoreForm inside its transaction (another program may have converted the store meanwhile).
bool AllowNewerFormat(const TokenStore& store, uint32_t wanted);
// Whether record may be added to the list as it is now; false: it needs a conversion of a store
// of the original form that was not allowed.
bool FitsStoreForm(const TokenStore& store, const TokenRecord& record, bool allowed);

class TokenOperations {
public:
    explicit TokenOperations(TokenStore& store) : store_(store) {}

    // The one change path of the store: takes the lock (waiting at most the store's wait),
    // re-reads the file when another program saved, runs apply on the list as the file holds
    // it, saves whatever apply changed (also when apply set another outcome than Done, such as a
    // moved counter without a value), unlocks. A failed save sets SaveFailed and the list is read
    // again from the file, so nothing of the change stays. apply reports through result (an
    // outcome it sets stands) and should change nothing when it refuses. Returns whether apply
    // ran and its change, if any, reached the file.
    bool Transact(OperationResult& result, const std::function<void()>& apply);
    // The same for a result of the caller's type: apply(result).
    template <typename Result, typename Apply>
    Result Transact(Apply&& apply) {
        Result result;
        Transact(result, [&] { apply(result); });
        return result;
    }

    // The token's value. Counter-based tokens move their counter and save it before the value is
    // given (SaveFailed: no value). Time-based tokens neither lock nor save, so they work on a
    // read-only store.
    ValueResult Value(const TokenAddress& token);
    // Sign and Challenge. OcraCounter tokens move their counter and save it first; other types
    // compute from the text without a change.
    ValueResult ChallengeValue(const TokenAddress& token, std::string_view text,
                               std::string_view tokenPin);

    // Adds records in one transaction, in order, skipping those that same finds in the store
    // or earlier in the batch (a null same adds every record). Importers add their batches here.
    // The first SHA-256/512 or Steam token for a store of the original form converts it to
    // version 3 in the same transaction, once the store's NewerFormatConsent allowed it (asked
    // once, before the lock); without that the records are NeedsNewerFormat and the rest added.
    AddRecordsResult AddRecords(std::span<const TokenRecord> records, const SameToken& same);
    // A token from a typed name, serial and seed. AlreadyThere when a token with the same serial
    // number and key is in the store.
    AddResult InstallFromSeed(std::string_view name, std::string_view serial,
                              std::string_view seed);
    // A descriptor file; its authorisation code is asked for (when needed) before the store is
    // locked. The file is deleted once its token is saved.
    AddResult ImportDescriptor(const std::filesystem::path& file,
                               const AuthorizationCodePrompt& askForCode);
    // A downloaded token, added whatever the store holds.
    AddResult AddDownloaded(const TokenRecord& record);
    // Synchronise: the token's next syncSize values, their counters saved before any is given.
    SyncValuesResult SyncValues(const TokenAddress& token);

    OperationResult SetLabel(const TokenAddress& token, std::string_view label);
    OperationResult Delete(const TokenAddress& token);
    // Sets the PIN (the caller checked the old one); after a failure the old PIN stays in force.
    OperationResult ChangePin(std::string_view newPin);

    // The protected store form (docs/store-format.md, version 3): converts the store, in one
    // transaction, to Argon2id over the PIN with the device key of `derivation`, or back to the
    // original key derivation. After a failure the previous form stays in force.
    struct ProtectResult : OperationResult {
        bool needsPin = false;                                 // a store without a PIN: refused
        DeviceKeyProblem keyProblem = DeviceKeyProblem::None;  // SaveFailed for want of a key
        // Unprotect: the labels of the tokens only version 3 holds. With them the store keeps
        // version 3 (the original key derivation and its content flags); an unprotected store
        // holding them is Refused, since nothing would change.
        std::vector<std::string> newerFormatTokens;
    };
    ProtectResult Protect(KeyDerivation derivation);
    // Back to the original key derivation; a store that holds no SHA-2 or Steam token any more
    // also drops its content flags and returns to version 2.
    ProtectResult Unprotect();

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
    // The token's index under the lock; TokenGone in result when it is not there.
    std::optional<int32_t> Find(const TokenAddress& token, OperationResult& result);
    // Makes the value of the token at index with generate (index, user value, host value): under
    // the lock when it moves a counter, so that the counter reaches the file before the value is
    // given; otherwise from the list as read.
    using Generator = std::function<bool(int32_t, std::string&, std::string&)>;
    ValueResult MakeValue(const TokenAddress& token, ValueResult result, int32_t index,
                          bool movesCounter, const Generator& generate);
    AddResult Add(const TokenRecord& record, const SameToken& same);

    TokenStore& store_;
};

}  // namespace zentrova
