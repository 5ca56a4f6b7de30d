#include "app/token_operations.h"

#include <algorithm>
#include <system_error>

#include "otp/secure_memory.h"
#include "provisioning/provisioner.h"

namespace zentrova {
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

// Whether making a value without a challenge moves the token's counter.
bool MovesCounter(uint8_t type) {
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

bool SameSerialAndKey(const TokenRecord& stored, const TokenRecord& added) {
    return TextField(stored.serialNumber) == TextField(added.serialNumber) &&
           stored.userKeyLength == added.userKeyLength &&
           ConstantTimeEqual(stored.userKey, added.userKey,
                             static_cast<std::size_t>(UsableUserKeyLength(added)));
}

bool SameAppAndSerial(const TokenRecord& stored, const TokenRecord& added) {
    return TextField(stored.appId) == TextField(added.appId) &&
           TextField(stored.serialNumber) == TextField(added.serialNumber);
}

bool SameSecretAndAccount(const TokenRecord& stored, const TokenRecord& added) {
    return stored.userKeyLength == added.userKeyLength &&
           added.userKeyLength <= sizeof added.userKey &&
           ConstantTimeEqual(stored.userKey, added.userKey, added.userKeyLength) &&
           TextField(stored.userName) == TextField(added.userName);
}

std::size_t AddRecordsResult::Added() const {
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(),
        [](const RecordAdded& record) { return record.outcome == OperationOutcome::Done; }));
}

bool TokenOperations::Transact(OperationResult& result, const std::function<void()>& apply) {
    StoreLock lock;
    const uint64_t before = store_.FileReadings();
    const StoreAccess access = store_.BeginChange(lock);
    result.outcome = OutcomeOf(access);
    if (access == StoreAccess::LockFailed || access == StoreAccess::Unreadable) {
        result.systemError = store_.SystemError();
    }
    if (access != StoreAccess::Ready) {
        return false;
    }
    if (store_.FileReadings() != before) {
        result.damage = store_.Damage();
    }
    apply();
    // A change that saves through a store call of its own (the PIN) has reported its failure.
    if (result.outcome != OperationOutcome::SaveFailed && store_.HasUnsavedChanges() &&
        !store_.Save()) {
        result.outcome = OperationOutcome::SaveFailed;
        result.systemError = store_.SystemError();
    }
    if (result.outcome == OperationOutcome::SaveFailed) {
        // What the file holds, still under the lock: nothing of the failed change stays.
        store_.Refresh();
        return false;
    }
    return true;
}

std::optional<int32_t> TokenOperations::Find(const TokenAddress& token, OperationResult& result) {
    const std::optional<int32_t> found = store_.FindToken(token);
    if (!found) {
        result.outcome = OperationOutcome::TokenGone;
    }
    return found;
}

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
    const bool movesCounter = counts || MovesCounter(store_.GetSummary(*index)->tokenType);
    return MakeValue(token, std::move(result), *index, movesCounter,
                     [this](int32_t at, std::string& user, std::string& host) {
                         return store_.GenerateValue(at, std::nullopt, user, host);
                     });
}

ValueResult TokenOperations::ChallengeValue(const TokenAddress& token, std::string_view text,
                                            std::string_view tokenPin) {
    ValueResult result;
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

ValueResult TokenOperations::MakeValue(const TokenAddress& token, ValueResult result, int32_t index,
                                       bool movesCounter, const Generator& generate) {
    std::string userValue;
    std::string hostValue;
    bool made = false;
    auto generateAt = [&](int32_t at) {
        made = generate(at, userValue, hostValue);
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
    if (!result.Done()) {
        return result;
    }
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

AddRecordsResult TokenOperations::AddRecords(std::span<const TokenRecord> records,
                                             const SameToken& same) {
    AddRecordsResult result;
    result.records.resize(records.size());
    auto heldAlready = [&](const TokenRecord& record) {
        const int32_t count = store_.GetTokenCount();
        for (int32_t i = 0; i < count; ++i) {
            std::optional<TokenRecord> stored = store_.GetToken(i);
            const bool held = stored && same(*stored, record);
            if (stored) {
                Wipe(*stored);
            }
            if (held) {
                return true;
            }
        }
        return false;
    };
    const bool saved = Transact(result, [&] {
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Earlier records of the batch are in the list already, so they count as well.
            if (same && heldAlready(records[i])) {
                result.records[i].outcome = OperationOutcome::AlreadyThere;
                continue;
            }
            store_.AddToken(records[i]);
            result.records[i].index = store_.GetTokenCount() - 1;
        }
    });
    if (saved) {
        const std::vector<TokenAddress> addresses = store_.Addresses();
        for (RecordAdded& record : result.records) {
            if (record.outcome == OperationOutcome::Done) {
                record.address = addresses.at(static_cast<std::size_t>(record.index));
            }
        }
        return result;
    }
    for (RecordAdded& record : result.records) {
        if (record.outcome == OperationOutcome::Done) {
            record.outcome = result.outcome;
            record.index = -1;
        }
    }
    return result;
}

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
    return Add(record, nullptr);
}

SyncValuesResult TokenOperations::SyncValues(const TokenAddress& token) {
    SyncValuesResult result;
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
    if (!result.Done()) {
        Wipe(result.values);  // values whose counters did not reach the file are never used
        result.values.clear();
    }
    return result;
}

AddResult TokenOperations::InstallFromSeed(std::string_view name, std::string_view serial,
                                           std::string_view seed) {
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
        if (const auto index = Find(token, result)) {
            store_.SetLabel(*index, label);
        }
    });
}

OperationResult TokenOperations::Delete(const TokenAddress& token) {
    return Transact<OperationResult>([&](OperationResult& result) {
        if (const auto index = Find(token, result)) {
            store_.DeleteToken(*index);
        }
    });
}

OperationResult TokenOperations::ChangePin(std::string_view newPin) {
    return Transact<OperationResult>([&](OperationResult& result) {
        // The store's own save of a PIN: after a failure the previous PIN stays in force.
        if (!store_.ChangePinAndSave(newPin)) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
        }
    });
}

TokenOperations::ProtectResult TokenOperations::Protect(KeyDerivation derivation) {
    return Transact<ProtectResult>([&](ProtectResult& result) {
        if (!store_.IsPinEnabled()) {
            result.needsPin = true;
            result.outcome = OperationOutcome::Refused;
            return;
        }
        if (!store_.ProtectAndSave(derivation)) {
            result.outcome = OperationOutcome::SaveFailed;
            result.systemError = store_.SystemError();
            result.keyProblem = store_.KeyProblem();
        }
    });
}

TokenOperations::ProtectResult TokenOperations::Unprotect() {
    return Transact<ProtectResult>([&](ProtectResult& result) {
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
    if (!store_.HasUnsavedChanges()) {
        return result;
    }
    // The re-read drops a change another program's save made obsolete; what is left is saved.
    Transact(result, [] {});
    return result;
}

}  // namespace zentrova
