/*
 * Carries out each token operation against a TokenStore and reports it as an OperationResult or
 * one of its derived results. Every change goes through Transact, which takes the store lock,
 * turns the access state into an outcome, runs the change and saves it. If that save fails,
 * Transact re-reads the file so that nothing of the change stays. A value is made outside the lock
 * unless making it moves a counter; in that case the counter's move must reach the file before the
 * value is returned. Adding tokens checks for duplicates with SameToken rules, which compare in
 * constant time or through a keyed-digest index, and asks for consent before a store in its
 * original form would have to take a newer form.
 */
#include "app/token_operations.h"

#include <algorithm>
#include <system_error>

#include "otp/hmac.h"
#include "otp/random.h"
#include "otp/secure_memory.h"
#include "provisioning/provisioner.h"

namespace zentrova {
// Ready falls through to Done; every other access state maps to the outcome of the same name.
OperationOutcome OutcomeOf(StoreAccess access) {
    switch (access) {
        case StoreAccess::Ready:
            break;
        case StoreAccess::Busy:
            return OperationOutcome::Busy;
        case StoreAccess::LockFailed:
            return OperationOutcome::LockFailed;
        case StoreAccess::Unreadable:
            return OperationOutcome::Unreadable;
        case StoreAccess::PinChanged:
            return OperationOutcome::PinChanged;
        case StoreAccess::Cancelled:
            return OperationOutcome::Cancelled;
    }
    return OperationOutcome::Done;
}

namespace {

// A store a reader of the original form opens: neither protected nor flagged (version 2).
bool InOriginalForm(const TokenStore& store) {
    return store.ContentFlags() == 0 && !store.GetKeyBlock().Protected();
}

// Whether making a value without a challenge moves the token's counter.
bool MovesCounter(uint8_t type) {
    // A type byte outside the listed types leaves the switch and counts as not moving a counter.
    switch (static_cast<TokenType>(type)) {
        case TokenType::Counter:
        case TokenType::OcraCounter:
        case TokenType::CounterTime:
            return true;
        case TokenType::Time:
        case TokenType::ChallengeResponse:
        case TokenType::OcraTime:
            break;
    }
    return false;
}

}  // namespace

namespace {

void AppendText(std::string& into, std::string_view text) {
    into.append(text);
    into.push_back('\0');  // a field's end: no two splits of one text compare equal
}

// Writes userKeyLength as two bytes, low byte first (300 gives 0x2C then 0x01), then
// UsableUserKeyLength bytes of the key. Two records that differ only in their stored length
// therefore still give different fields.
void AppendKey(std::string& into, const TokenRecord& record) {
    into.push_back(static_cast<char>(record.userKeyLength & 0xFF));
    into.push_back(static_cast<char>(record.userKeyLength >> 8));
    into.append(reinterpret_cast<const char*>(record.userKey),
                static_cast<std::size_t>(UsableUserKeyLength(record)));
}

// Sameness by serial number and key bytes.
void SerialAndKeyFields(const TokenRecord& record, std::string& into) {
    AppendText(into, TextField(record.serialNumber));
    AppendKey(into, record);
}

// Sameness by application id and serial number; the key plays no part.
void AppAndSerialFields(const TokenRecord& record, std::string& into) {
    AppendText(into, TextField(record.appId));
    AppendText(into, TextField(record.serialNumber));
}

void SecretAndAccountFields(const TokenRecord& record, std::string& into) {
    // A key length beyond the field matches nothing (the bytes it names are not there).
    if (record.userKeyLength > sizeof record.userKey) {
        // An empty field string never matches anything in SameToken or SameTokenIndex.
        return;
    }
    AppendKey(into, record);
    AppendText(into, TextField(record.userName));
}

}  // namespace

// InstallFromSeed and AddTokens pass SameSerialAndKey, and ImportDescriptor passes
// SameAppAndSerial.
const SameToken SameSerialAndKey{&SerialAndKeyFields};
const SameToken SameAppAndSerial{&AppAndSerialFields};
const SameToken SameSecretAndAccount{&SecretAndAccountFields};

// A rule with no function gives an empty string, which never matches, so such a rule finds no
// duplicates.
std::string SameToken::FieldsOf(const TokenRecord& record) const {
    std::string fields;
    if (fields_ != nullptr) {
        fields_(record, fields);
    }
    return fields;
}

// Compares the sizes first, then the bytes in constant time. An empty stored string never matches,
// so two records whose rule yields nothing are not taken as the same. Both strings can hold key
// bytes, so both are wiped before returning.
bool SameToken::operator()(const TokenRecord& stored, const TokenRecord& added) const {
    std::string a = FieldsOf(stored);
    std::string b = FieldsOf(added);
    const bool same =
        !a.empty() && a.size() == b.size() && ConstantTimeEqual(a.data(), b.data(), a.size());
    Wipe(a);
    Wipe(b);
    return same;
}

// Each index gets its own random HMAC key, so equal fields give equal digests only within this
// object.
SameTokenIndex::SameTokenIndex(SameToken same) : same_(same) {
    if (!RandomBytes(key_.data(), key_.size())) {
        key_.fill(0);  // still a correct index; the digests are then plain HMACs under zero
    }
}

// Set elements are const, hence the cast to wipe each digest in place before the set frees it; the
// key is wiped last.
SameTokenIndex::~SameTokenIndex() {
    for (const Digest& digest : digests_) {
        WipeBytes(const_cast<uint8_t*>(digest.data()), digest.size());
    }
    WipeBytes(key_.data(), key_.size());
}

// The field string can hold key bytes; ScopedWipe clears it on both return paths.
std::optional<SameTokenIndex::Digest> SameTokenIndex::DigestOf(const TokenRecord& record) const {
    std::string fields = same_.FieldsOf(record);
    ScopedWipe wipeFields(fields);
    // No fields means no digest, so such a record is never inserted and never found.
    if (fields.empty()) {
        return std::nullopt;
    }
    Digest digest{};
    HmacSha256(key_.data(), key_.size(), reinterpret_cast<const uint8_t*>(fields.data()),
               fields.size(), digest.data(), digest.size());
    return digest;
}

// An index whose record cannot be read is skipped, and each record copy is wiped once its digest
// is taken.
void SameTokenIndex::InsertAll(const TokenStore& store) {
    const int32_t count = store.GetTokenCount();
    for (int32_t i = 0; i < count; ++i) {
        std::optional<TokenRecord> stored = store.GetToken(i);
        if (stored) {
            Insert(*stored);
            Wipe(*stored);
        }
    }
}

// The copy kept in the set lives until the destructor; only the local copy is wiped here.
void SameTokenIndex::Insert(const TokenRecord& record) {
    if (std::optional<Digest> digest = DigestOf(record)) {
        digests_.insert(*digest);
        WipeBytes(digest->data(), digest->size());
    }
}

bool SameTokenIndex::Contains(const TokenRecord& record) const {
    std::optional<Digest> digest = DigestOf(record);
    const bool found = digest && digests_.contains(*digest);
    if (digest) {
        WipeBytes(digest->data(), digest->size());
    }
    return found;
}

// Returns true without asking when the store already carries every wanted flag or has left its
// original form. Otherwise the consent callback decides, and a missing callback means no. Example:
// an original-form store (flags 0) and wanted 0x4 give 0x4 & ~0 = 0x4, so the callback is asked;
// wanted 0 passes at once.
bool AllowNewerFormat(const TokenStore& store, uint32_t wanted) {
    if ((wanted & ~store.ContentFlags()) == 0 || !InOriginalForm(store)) {
        return true;
    }
    return store.NewerFormatConsent() && store.NewerFormatConsent()(wanted);
}

// A record fits when consent was given, when its flags are already among the store's, or when the
// store has left its original form.
bool FitsStoreForm(const TokenStore& store, const TokenRecord& record, bool allowed) {
    return allowed || (ContentFlagsOf(record) & ~store.ContentFlags()) == 0 ||
           !InOriginalForm(store);
}

// Counts the records whose outcome is still Done.
std::size_t AddRecordsResult::Added() const {
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(),
        [](const RecordAdded& record) { return record.outcome == OperationOutcome::Done; }));
}

// Returns false when the store could not be opened for change, when it is in a newer form, or when
// the save failed outright. Otherwise it returns true, even if apply set an outcome such as
// TokenGone, so callers must still check Done().
bool TokenOperations::Transact(OperationResult& result, const std::function<void()>& apply) {
    StoreLock lock;
    // Comparing the count of file readings shows whether BeginChange re-read the file; only a
    // fresh reading's damage is reported.
    const uint64_t before = store_.FileReadings();
    const StoreAccess access = store_.BeginChange(lock);
    result.outcome = OutcomeOf(access);
    // Only these two access states come with an operating-system error.
    if (access == StoreAccess::LockFailed || access == StoreAccess::Unreadable) {
        result.systemError = store_.SystemError();
    }
    if (access != StoreAccess::Ready) {
        return false;
    }
    if (store_.FileReadings() != before) {
        result.damage = store_.Damage();
    }
    // A newer form is never written back as this one, whatever the change (CanWriteStoreVersion).
    if (store_.NewerFormat()) {
        result.outcome = OperationOutcome::NewerFormat;
        return false;
    }
    apply();
    // A change that saves through a store call of its own (the PIN) has reported its failure.
    bool unconfirmed = store_.LastSaveUnconfirmed();
    // The save is skipped when apply already reported a failed save, when apply's own save was
    // unconfirmed, or when nothing is unsaved. A Save that is unconfirmed counts as done, not as
    // failed.
    if (result.outcome != OperationOutcome::SaveFailed && !unconfirmed &&
        store_.HasUnsavedChanges() && !store_.Save()) {
        unconfirmed = store_.LastSaveUnconfirmed();
        if (!unconfirmed) {
            result.outcome = OperationOutcome::SaveFailed;
        }
        result.systemError = store_.SystemError();
    }
    if (unconfirmed) {
        // The new file is in place: the change happened, though the disk did not confirm it.
        // The list is read back from it, still under the lock.
        result.unconfirmed = true;
        result.systemError = store_.SystemError();
        store_.Refresh();
        return true;
    }
    if (result.outcome == OperationOutcome::SaveFailed) {
        // What the file holds, still under the lock: nothing of the failed change stays.
        store_.Refresh();
        return false;
    }
    return true;
}

// Looks the address up in the list as last read; a miss sets TokenGone and leaves the other fields
// of result alone.
std::optional<int32_t> TokenOperations::Find(const TokenAddress& token, OperationResult& result) {
    const std::optional<int32_t> found = store_.FindToken(token);
    if (!found) {
        result.outcome = OperationOutcome::TokenGone;
    }
    return found;
}

// Re-reads the file without the change lock; damage is reported only when the file was actually
// read again.
OperationResult TokenOperations::Refresh() {
    OperationResult result;
    const uint64_t before = store_.FileReadings();
    const StoreAccess access = store_.Refresh();
    result.outcome = OutcomeOf(access);
    if (access == StoreAccess::Unreadable) {
        result.systemError = store_.SystemError();
    }
    if (access == StoreAccess::Ready && store_.FileReadings() != before) {
        result.damage = store_.Damage();
    }
    return result;
}

ValueResult TokenOperations::Value(const TokenAddress& token) {
    ValueResult result;
    // The type is part of a token's identity: where the list as last read holds the token, it
    // tells whether the value moves a counter. Such a value is made under the lock, whose re-read
    // of the file is then the only one.
    std::optional<int32_t> index = store_.NeedsPin() ? std::nullopt : store_.FindToken(token);
    const bool counts = index && MovesCounter(store_.GetSummary(*index)->tokenType);
    // The token is not known to move a counter, perhaps because the PIN hides the list, so the
    // file is re-read and the token looked up again outside the lock.
    if (!counts) {
        static_cast<OperationResult&>(result) = Refresh();
        if (!result.Done()) {
            return result;
        }
        index = Find(token, result);
        if (!index) {
            return result;
        }
    }
    // The type is checked again after the re-read, since a token that was not found before, or
    // that sat behind the PIN, may turn out to move a counter.
    const bool movesCounter = counts || MovesCounter(store_.GetSummary(*index)->tokenType);
    return MakeValue(token, std::move(result), *index, movesCounter,
                     [this](int32_t at, std::string& user, std::string& host) {
                         return store_.GenerateValue(at, std::nullopt, user, host);
                     });
}

ValueResult TokenOperations::ChallengeValue(const TokenAddress& token, std::string_view text,
                                            std::string_view tokenPin) {
    ValueResult result;
    // Always re-reads first. Only an OcraCounter token is treated as moving its counter here, so
    // any other type is generated outside the lock.
    static_cast<OperationResult&>(result) = Refresh();
    if (!result.Done()) {
        return result;
    }
    const std::optional<int32_t> index = Find(token, result);
    if (!index) {
        return result;
    }
    // An OcraCounter token moves its counter, also when its suite gives no value.
    const bool countsUp =
        store_.GetSummary(*index)->tokenType == static_cast<uint8_t>(TokenType::OcraCounter);
    return MakeValue(token, std::move(result), *index, countsUp,
                     [this, text, tokenPin](int32_t at, std::string& user, std::string& host) {
                         return store_.GenerateChallengeValue(at, text, tokenPin, user, host);
                     });
}

// With no counter moving, the value is generated at the given index outside the lock. Otherwise it
// is generated inside Transact, at the index found again under the lock, because the re-read can
// move the token. The checks then run in order: a failed Transact, an unconfirmed counter save, a
// non-Done outcome, a used-up counter, and a missing or empty value.
ValueResult TokenOperations::MakeValue(const TokenAddress& token, ValueResult result, int32_t index,
                                       bool movesCounter, const Generator& generate) {
    std::string userValue;
    std::string hostValue;
    bool made = false;
    auto generateAt = [&](int32_t at) {
        made = generate(at, userValue, hostValue);
        // The timer is read at the index generated at, whether or not a value was made.
        result.timer = store_.GetTimer(at);
    };
    if (!movesCounter) {
        generateAt(index);
    } else if (!Transact(result, [&] {
                   // A moved counter is saved even when the value failed, so the next value is
                   // a fresh one.
                   if (const auto at = Find(token, result)) {
                       generateAt(*at);
                   }
               })) {
        return result;  // never a value whose counter did not reach the file
    }
    if (movesCounter && result.Done() && result.unconfirmed) {
        result.outcome = OperationOutcome::ValueUnconfirmed;  // nor one the disk did not confirm
        return result;
    }
    if (!result.Done()) {
        return result;
    }
    // The store's status tells a used-up counter apart from other failures to make a value.
    if (!made && store_.Status() == StoreStatus::CounterUsedUp) {
        result.outcome = OperationOutcome::UsedUp;
        return result;
    }
    if (!made || userValue.empty()) {
        result.outcome = OperationOutcome::NoValue;
        return result;
    }
    result.userValue = std::move(userValue);
    result.hostValue = std::move(hostValue);
    return result;
}

// Adds each record unless the rule finds it already held, or it would need a newer form without
// consent. Result records line up one to one with the input.
AddRecordsResult TokenOperations::AddRecords(std::span<const TokenRecord> records,
                                             const SameToken& same) {
    AddRecordsResult result;
    result.records.resize(records.size());
    // Asked before the lock, from the list as last read: another program's conversion meanwhile
    // only makes the answer unnecessary.
    uint32_t wanted = 0;
    // Example: records with flags 0x1 and 0x4 give wanted 0x5, and consent is asked once for the
    // whole batch.
    for (const TokenRecord& record : records) {
        wanted |= ContentFlagsOf(record);
    }
    const bool allowed = AllowNewerFormat(store_, wanted);
    const bool saved = Transact(result, [&] {
        // What the file holds now, each token read once; earlier records of the batch are in the
        // list already, so they count as well.
        std::optional<SameTokenIndex> held;
        // Built under the lock, so the index reflects the file that BeginChange just read.
        if (same) {
            held.emplace(same);
            held->InsertAll(store_);
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (held && held->Contains(records[i])) {
                result.records[i].outcome = OperationOutcome::AlreadyThere;
                continue;
            }
            if (!FitsStoreForm(store_, records[i], allowed)) {
                result.records[i].outcome = OperationOutcome::NeedsNewerFormat;
                continue;
            }
            store_.AddToken(records[i]);
            // The new token's index is taken to be the last one in the list.
            result.records[i].index = store_.GetTokenCount() - 1;
            if (held) {
                // Once entered, the record makes a later record of the same batch with the same
                // fields count as AlreadyThere.
                held->Insert(records[i]);
            }
        }
    });
    // An added record is given no outcome inside the change, so records still at Done are the
    // added ones. Their addresses come from the list after the save, or after the re-read of an
    // unconfirmed save.
    if (saved) {
        const std::vector<TokenAddress> addresses = store_.Addresses();
        for (RecordAdded& record : result.records) {
            if (record.outcome == OperationOutcome::Done) {
                record.address = addresses.at(static_cast<std::size_t>(record.index));
            }
        }
        return result;
    }
    // A failed change keeps nothing, so records that would have been added take the batch's
    // outcome and index -1. Skipped records keep their own reason.
    for (RecordAdded& record : result.records) {
        if (record.outcome == OperationOutcome::Done) {
            record.outcome = result.outcome;
            record.index = -1;
        }
    }
    return result;
}

// A batch-level failure is returned as it is; otherwise the record's own outcome (Done,
// AlreadyThere or NeedsNewerFormat) becomes the result's outcome.
AddResult TokenOperations::Add(const TokenRecord& record, const SameToken& same) {
    const AddRecordsResult added = AddRecords(std::span(&record, 1), same);
    AddResult result;
    static_cast<OperationResult&>(result) = added;
    result.serialNumber = std::string(TextField(record.serialNumber));
    if (!added.Done()) {
        return result;
    }
    const RecordAdded& only = added.records.front();
    result.outcome = only.outcome;
    result.index = only.index;
    result.address = only.address;
    return result;
}

AddResult TokenOperations::AddDownloaded(const TokenRecord& record) {
    // With no rule, FieldsOf yields nothing, so no stored token is taken as the same.
    return Add(record, nullptr);
}

SyncValuesResult TokenOperations::SyncValues(const TokenAddress& token) {
    SyncValuesResult result;
    // Under the lock, reads the token's serial, service URL and sync size, wipes the record copy,
    // then asks NextValues for that many values.
    Transact(result, [&] {
        const std::optional<int32_t> index = Find(token, result);
        if (!index) {
            return;
        }
        std::optional<TokenRecord> record = store_.GetToken(*index);
        result.serialNumber = std::string(TextField(record->serialNumber));
        result.serviceUrl = std::string(TextField(record->serviceUrl));
        const std::size_t count = record->syncSize;
        Wipe(*record);
        result.values = NextValues(store_, *index, count);
    });
    // Not Done covers a missing token, a store that could not be changed and a failed save.
    if (!result.Done()) {
        Wipe(result.values);  // values whose counters did not reach the file are never used
        result.values.clear();
    }
    return result;
}

AddResult TokenOperations::InstallFromSeed(std::string_view name, std::string_view serial,
                                           std::string_view seed) {
    // A seed that does not decode is refused before the store is touched; a decoded one is added
    // unless a token with the same serial and key is already held.
    const SeedDecodeResult decoded = DecodeInstallSeed(name, serial, seed);
    if (decoded.problem != SeedProblem::None) {
        AddResult result;
        result.outcome = OperationOutcome::SeedRefused;
        result.seedProblem = decoded.problem;
        return result;
    }
    return Add(decoded.record, SameSerialAndKey);
}

AddResult TokenOperations::ImportDescriptor(const std::filesystem::path& file,
                                            const AuthorizationCodePrompt& askForCode) {
    const DescriptorDecodeResult decoded =
        DecodeDescriptorFile(file, store_.DataDirectory(), askForCode);
    AddResult result;
    // Each decode problem ends the import with its own outcome before the store is touched.
    switch (decoded.problem) {
        case DescriptorProblem::None:
            break;
        case DescriptorProblem::Missing:
            result.outcome = OperationOutcome::NoDescriptor;
            return result;
        case DescriptorProblem::Cancelled:
            result.outcome = OperationOutcome::Cancelled;
            return result;
        case DescriptorProblem::Undecodable:
            result.outcome = OperationOutcome::Undecodable;
            return result;
        case DescriptorProblem::FieldTooLong:
            result.outcome = OperationOutcome::FieldTooLong;
            result.refusedField = decoded.refusedField;
            return result;
    }
    result = Add(decoded.record, SameAppAndSerial);
    // Done here means the record was really added, since Add passes on AlreadyThere and
    // NeedsNewerFormat. Only then is the descriptor removed, and a failure to remove it is ignored
    // through the error_code overload.
    if (result.Done()) {
        std::error_code error;
        std::filesystem::remove(file, error);
    } else {
        // The decode wrote a fresh icon file that no token owns.
        RemoveUnownedIcon(store_.DataDirectory(), decoded.record);
    }
    return result;
}

OperationResult TokenOperations::SetLabel(const TokenAddress& token, std::string_view label) {
    return Transact<OperationResult>([&](OperationResult& result) {
        // The token is found again under the lock; if it has vanished, TokenGone is set and
        // nothing is left to save.
        if (const auto index = Find(token, result)) {
            store_.SetLabel(*index, label);
        }
    });
}

OperationResult TokenOperations::Delete(const TokenAddress& token) {
    return Transact<OperationResult>([&](OperationResult& result) {
        // Same pattern as SetLabel: a vanished token leaves TokenGone and no change.
        if (const auto index = Find(token, result)) {
            store_.DeleteToken(*index);
        }
    });
}

OperationResult TokenOperations::ChangePin(std::string_view newPin) {
    return Transact<OperationResult>([&](OperationResult& result) {
        // The store's own save of a PIN: after a failure the previous PIN stays in force.
        if (!store_.ChangePinAndSave(newPin) && !store_.LastSaveUnconfirmed()) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
        }
    });
}

TokenOperations::ProtectResult TokenOperations::Protect(KeyDerivation derivation) {
    return Transact<ProtectResult>([&](ProtectResult& result) {
        // Protection needs a PIN; without one the change is refused, and needsPin tells the caller
        // why.
        if (!store_.IsPinEnabled()) {
            result.needsPin = true;
            result.outcome = OperationOutcome::Refused;
            return;
        }
        if (!store_.ProtectAndSave(derivation)) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
            // The store's key problem is passed on together with the system error.
            result.keyProblem = store_.KeyProblem();
        }
    });
}

TokenOperations::ProtectResult TokenOperations::Unprotect() {
    return Transact<ProtectResult>([&](ProtectResult& result) {
        // The flags the tokens still need. When there are any, tokens carrying one of the store's
        // flags are listed by label, so the caller can name what keeps the newer form.
        const uint32_t needed = store_.NeededContentFlags();
        if (needed != 0) {
            for (int32_t index = 0; index < store_.GetTokenCount(); ++index) {
                const auto summary =
                    store_.GetSummary(index, SummaryFields::LabelSerialUserTypeCounter);
                if (summary && (ContentFlagsOf(summary->tokenType, summary->hashByte) &
                                store_.ContentFlags()) != 0) {
                    result.newerFormatTokens.push_back(summary->label);
                }
            }
            if (!store_.GetKeyBlock().Protected()) {
                result.outcome = OperationOutcome::Refused;  // nothing would change
                return;
            }
        }
        // Flags no token needs any more go: without them the original form is version 2 again.
        store_.SetContentFlags(needed);
        if (!store_.UnprotectAndSave()) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
            result.keyProblem = store_.KeyProblem();
        }
    });
}

OperationResult TokenOperations::RewriteInCurrentForm() {
    return Transact<OperationResult>([&](OperationResult& result) {
        // Nothing in the list changes, only the file's form: the save is the change.
        if (store_.LegacyVerifier() && store_.Damage() == StoreDamage::None && !store_.Save()) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
        }
    });
}

TokenOperations::AddManyResult TokenOperations::AddTokens(const std::vector<TokenRecord>& records) {
    // Once the batch itself succeeded, each record counts as added or skipped; skipped covers both
    // duplicates and records that need a newer form.
    const AddRecordsResult added = AddRecords(records, SameSerialAndKey);
    AddManyResult result;
    static_cast<OperationResult&>(result) = added;
    if (!added.Done()) {
        return result;
    }
    for (const RecordAdded& record : added.records) {
        if (record.outcome == OperationOutcome::Done) {
            ++result.added;
        } else {
            ++result.skipped;
        }
    }
    return result;
}

OperationResult TokenOperations::SaveAtClose() {
    OperationResult result;
    // With nothing unsaved there is nothing to do, and the default result is returned.
    if (!store_.HasUnsavedChanges()) {
        return result;
    }
    // The re-read drops a change another program's save made obsolete; what is left is saved.
    Transact(result, [] {});
    return result;
}

}  // namespace zentrova
