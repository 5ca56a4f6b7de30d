#include "app/token_operations.h"

#include <system_error>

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

template <typename Result>
bool TokenOperations::Begin(StoreLock& lock, Result& result) {
    const FileIdentity before = store_.LastFileIdentity();
    const StoreAccess access = store_.BeginChange(lock);
    result.outcome = OutcomeOf(access);
    if (access == StoreAccess::LockFailed || access == StoreAccess::Unreadable) {
        result.systemError = store_.SystemError();
    }
    if (access == StoreAccess::Ready && store_.LastFileIdentity() != before) {
        result.damage = store_.Damage();
    }
    return access == StoreAccess::Ready;
}

template <typename Result>
bool TokenOperations::Find(const TokenIdentity& token, Result& result, int32_t& index) {
    const std::optional<int32_t> found = store_.FindToken(token);
    if (!found) {
        result.outcome = OperationOutcome::TokenGone;
        return false;
    }
    index = *found;
    return true;
}

template <typename Result>
bool TokenOperations::Save(Result& result) {
    if (store_.Save()) {
        return true;
    }
    result.outcome = OperationOutcome::SaveFailed;
    result.systemError = store_.SystemError();
    return false;
}

OperationResult TokenOperations::Refresh() {
    OperationResult result;
    const FileIdentity before = store_.LastFileIdentity();
    const StoreAccess access = store_.Refresh();
    result.outcome = OutcomeOf(access);
    if (access == StoreAccess::Unreadable) {
        result.systemError = store_.SystemError();
    }
    if (access == StoreAccess::Ready && store_.LastFileIdentity() != before) {
        result.damage = store_.Damage();
    }
    return result;
}

ValueResult TokenOperations::Value(const TokenIdentity& token) {
    ValueResult result;
    static_cast<OperationResult&>(result) = Refresh();
    if (!result.Done()) {
        return result;
    }
    int32_t index = -1;
    if (!Find(token, result, index)) {
        return result;
    }
    StoreLock lock;
    if (MovesCounter(store_.GetToken(index)->tokenType)) {
        if (!Begin(lock, result) || !Find(token, result, index)) {
            return result;
        }
    }
    std::string userValue;
    std::string hostValue;
    const bool made = store_.GenerateValue(index, std::nullopt, userValue, hostValue);
    result.timer = store_.GetToken(index)->timer;
    // A moved counter is saved even when the value failed, so the next value is a fresh one.
    if (lock.Held() && store_.HasUnsavedChanges() && !Save(result)) {
        return result;  // never a value whose counter did not reach the file
    }
    if (!made) {
        result.outcome = OperationOutcome::NoValue;
        return result;
    }
    result.userValue = std::move(userValue);
    result.hostValue = std::move(hostValue);
    return result;
}

ValueResult TokenOperations::ChallengeValue(const TokenIdentity& token, std::string_view text,
                                            std::string_view tokenPin) {
    ValueResult result;
    static_cast<OperationResult&>(result) = Refresh();
    if (!result.Done()) {
        return result;
    }
    int32_t index = -1;
    if (!Find(token, result, index)) {
        return result;
    }
    const bool countsUp =
        store_.GetToken(index)->tokenType == static_cast<uint8_t>(TokenType::OcraCounter);
    StoreLock lock;
    if (countsUp && (!Begin(lock, result) || !Find(token, result, index))) {
        return result;
    }
    std::string userValue;
    std::string hostValue;
    // An OcraCounter token moves its counter and saves; false then means the save failed.
    const bool done = store_.GenerateChallengeValue(index, text, tokenPin, userValue, hostValue);
    result.timer = store_.GetToken(index)->timer;
    if (countsUp && !done) {
        result.outcome = OperationOutcome::SaveFailed;
        result.systemError = store_.SystemError();
        return result;
    }
    if (!done || userValue.empty()) {
        result.outcome = OperationOutcome::NoValue;
        return result;
    }
    result.userValue = std::move(userValue);
    result.hostValue = std::move(hostValue);
    return result;
}

AddResult TokenOperations::Add(const TokenRecord& record, bool sameSerialAndKey) {
    AddResult result;
    result.serialNumber = std::string(TextField(record.serialNumber));
    StoreLock lock;
    if (!Begin(lock, result)) {
        return result;
    }
    if (sameSerialAndKey ? store_.HoldsSameToken(record) : store_.IsDuplicate(record)) {
        result.outcome = OperationOutcome::AlreadyThere;
        return result;
    }
    store_.AddToken(record);
    if (!Save(result)) {
        return result;
    }
    result.index = store_.GetTokenCount() - 1;
    result.identity = IdentityOf(record);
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
    return Add(decoded.record, true);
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
    result = Add(decoded.record, false);
    if (result.Done()) {
        std::error_code error;
        std::filesystem::remove(file, error);
    } else {
        // The decode wrote a fresh icon file that no token owns.
        RemoveUnownedIcon(store_.DataDirectory(), decoded.record);
    }
    return result;
}

OperationResult TokenOperations::SetLabel(const TokenIdentity& token, std::string_view label) {
    OperationResult result;
    StoreLock lock;
    int32_t index = -1;
    if (!Begin(lock, result) || !Find(token, result, index)) {
        return result;
    }
    store_.SetLabel(index, label);
    Save(result);
    return result;
}

OperationResult TokenOperations::Delete(const TokenIdentity& token) {
    OperationResult result;
    StoreLock lock;
    int32_t index = -1;
    if (!Begin(lock, result) || !Find(token, result, index)) {
        return result;
    }
    store_.DeleteToken(index);
    Save(result);
    return result;
}

OperationResult TokenOperations::ChangePin(std::string_view newPin) {
    OperationResult result;
    StoreLock lock;
    if (!Begin(lock, result)) {
        return result;
    }
    if (!store_.ChangePinAndSave(newPin)) {
        result.outcome = OperationOutcome::SaveFailed;
        result.systemError = store_.SystemError();
    }
    return result;
}

OperationResult TokenOperations::RewriteInCurrentForm() {
    OperationResult result;
    StoreLock lock;
    if (!Begin(lock, result)) {
        return result;
    }
    if (store_.LegacyVerifier() && store_.Damage() == StoreDamage::None) {
        Save(result);
    }
    return result;
}

TokenOperations::AddManyResult TokenOperations::AddTokens(const std::vector<TokenRecord>& records) {
    AddManyResult result;
    StoreLock lock;
    if (!Begin(lock, result)) {
        return result;
    }
    for (const TokenRecord& record : records) {
        if (store_.HoldsSameToken(record)) {
            ++result.skipped;
        } else {
            store_.AddToken(record);
            ++result.added;
        }
    }
    if (result.added > 0 && !Save(result)) {
        result.added = 0;
    }
    return result;
}

OperationResult TokenOperations::SaveAtClose() {
    OperationResult result;
    if (!store_.HasUnsavedChanges()) {
        return result;
    }
    StoreLock lock;
    if (!Begin(lock, result)) {
        return result;
    }
    // The re-read drops a change another program's save made obsolete.
    if (store_.HasUnsavedChanges()) {
        Save(result);
    }
    return result;
}

}  // namespace zentrova
