/*
 * Turns store damage, device-key and chip problems, seed problems, system errors, unread records
 * and operation outcomes into localised text from a StringTable. Paths, counts and error texts
 * come from the TokenStore and fill the strings' slots. An empty string means there is nothing to
 * say. Both OperationMessage overloads go through one Message function, which uses an AddResult's
 * details (seed problem, serial number, refused field) when the result is one.
 */
#include "app/operation_messages.h"

#include <cstring>
#include <string>

#include "app/blob_refusal.h"

namespace zentrova {

// None gives an empty text; the return after the switch covers a value outside the listed ones.
std::string DamageReason(const StringTable& strings, StoreDamage damage) {
    switch (damage) {
        case StoreDamage::None:
            return {};
        case StoreDamage::TruncatedHeader:
            return strings.Text(StringId::DamageTruncatedHeader);
        case StoreDamage::TruncatedFrame:
            return strings.Text(StringId::DamageTruncatedFrame);
        case StoreDamage::BadFrameLength:
            return strings.Text(StringId::DamageBadFrameLength);
        case StoreDamage::BadFrameContent:
            return strings.Text(StringId::DamageBadFrameContent);
        case StoreDamage::TrailingFrames:
            return strings.Text(StringId::DamageTrailingFrames);
        case StoreDamage::TagMismatch:
            return strings.Text(StringId::DamageTagMismatch);
        case StoreDamage::ForeignDevice:
            return strings.Text(StringId::DamageForeignDevice);
        case StoreDamage::BadKeyBlock:
            return strings.Text(StringId::DamageBadKeyBlock);
    }
    return {};
}

std::string DeviceKeyProblemText(const StringTable& strings, const TokenStore& store,
                                 DeviceKeyProblem problem, int systemError) {
    const std::string keyFile = store.DeviceKeyFile().string();
    const std::string storeFile = store.StorePath().string();
    // With chip protection, Foreign and ChipUnavailable name the store and the chip; otherwise the
    // key file's wording is used.
    const bool chip = store.Protection() == KeyDerivation::Argon2Tpm;
    switch (problem) {
        case DeviceKeyProblem::None:
        // ChipWrongPin gives an empty text, the same as None.
        case DeviceKeyProblem::ChipWrongPin:
            return {};
        case DeviceKeyProblem::Missing:
            return strings.Format(StringId::DeviceKeyMissing, {storeFile, keyFile});
        case DeviceKeyProblem::Foreign:
            return chip ? strings.Format(StringId::ChipForeign, {storeFile})
                        : strings.Format(StringId::DeviceKeyForeign, {keyFile, storeFile});
        case DeviceKeyProblem::Unreadable:
            return strings.Format(StringId::DeviceKeyUnreadable, {keyFile});
        case DeviceKeyProblem::WriteFailed:
            return strings.Format(StringId::DeviceKeyWriteFailed,
                                  {keyFile, SystemErrorText(strings, systemError)});
        case DeviceKeyProblem::ChipLockedOut:
            // The chip forgets one failure per interval, and then takes a try again.
            return strings.Format(StringId::ChipLockedOut,
                                  {std::to_string(store.ChipLockout().intervalSeconds)});
        case DeviceKeyProblem::ChipUnavailable: {
            // Through the TCTI, or the module that speaks to it when that could not be loaded.
            const std::string& module = TpmModuleProblem();
            // Without chip protection the text is the general one, with no path.
            return chip ? strings.Format(
                              StringId::ChipUnreachable,
                              {storeFile, module.empty() ? std::string_view(TpmTcti()) : module})
                        : strings.Text(StringId::ChipUnavailable);
        }
        case DeviceKeyProblem::ChipFailed:
            return strings.Format(StringId::ChipFailed, {storeFile});
    }
    return {};
}

StringId SeedProblemReason(SeedProblem problem) {
    // Length and None leave the switch, so both, and any value not listed, give SeedWrongLength.
    switch (problem) {
        case SeedProblem::Length:
        case SeedProblem::None:
            break;
        case SeedProblem::NotDigits:
            return StringId::SeedNotDigits;
        case SeedProblem::SerialInvalid:
            return StringId::SeedSerialInvalid;
        case SeedProblem::SerialMismatch:
            return StringId::SeedSerialMismatch;
        case SeedProblem::CheckDigit:
            return StringId::SeedCheckDigit;
    }
    return StringId::SeedWrongLength;
}

std::string SystemErrorText(const StringTable& strings, int error) {
    // The program's own not-a-regular-file code is checked before strerror. Zero gives an empty
    // text, so a message's system error slot stays blank.
    if (error == kNotRegularFileError) {
        return strings.Text(StringId::ReasonNotRegularFile);
    }
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

// Example: unread tokens at positions 2 and 5, the second with serial "S1", give a list of "2, "
// followed by UnreadTokenSerial formatted with {"5", "S1"}. When MissingTokens is nonzero, its
// line follows on a new line. Nothing unread and nothing missing gives an empty text.
std::string UnreadTokensText(const TokenStore& store, const StringTable& strings) {
    std::string text;
    if (!store.UnreadTokens().empty()) {
        std::string list;
        for (const UnreadToken& token : store.UnreadTokens()) {
            if (!list.empty()) {
                list += ", ";
            }
            const std::string position = std::to_string(token.position);
            list += token.serialNumber.empty() ? position
                                               : strings.Format(StringId::UnreadTokenSerial,
                                                                {position, token.serialNumber});
        }
        text = strings.Format(StringId::UnreadTokens, {list});
    }
    if (store.MissingTokens() != 0) {
        if (!text.empty()) {
            text += '\n';
        }
        text += strings.Format(StringId::MissingTokens, {std::to_string(store.MissingTokens())});
    }
    return text;
}

namespace {

// added: the details of a token that was to be added, when the result is one.
std::string Message(const OperationResult& result, const AddResult* added, const TokenStore& store,
                    const StringTable& strings, StringId pinChangedId) {
    // Worked out once for every outcome; it is empty when the result has no system error.
    const std::string systemError = SystemErrorText(strings, result.systemError);
    switch (result.outcome) {
        case OperationOutcome::Done:
            // A Done result has text only when the save could not be confirmed.
            return result.unconfirmed ? strings.Format(StringId::SaveUnconfirmed,
                                                       {store.StorePath().string(), systemError})
                                      : std::string();
        case OperationOutcome::ValueUnconfirmed:
            return strings.Format(StringId::ValueUnconfirmed,
                                  {store.StorePath().string(), systemError});
        case OperationOutcome::NeedsNewerFormat:
            return strings.Text(StringId::NeedsNewerFormat);
        case OperationOutcome::NoValue:
        case OperationOutcome::Cancelled:
        case OperationOutcome::Refused:  // the result carries its own reason
            return {};
        case OperationOutcome::Busy:
            return strings.Text(StringId::StoreBusy);
        case OperationOutcome::LockFailed:
            return strings.Format(StringId::StoreLockFailed,
                                  {store.DataDirectory().string(), systemError});
        case OperationOutcome::Unreadable:
            return strings.Format(StringId::StoreReadFailed,
                                  {store.StorePath().string(), systemError});
        case OperationOutcome::PinChanged:
            return strings.Text(pinChangedId);
        case OperationOutcome::TokenGone:
            return strings.Text(StringId::TokenGone);
        case OperationOutcome::UsedUp:
            return strings.Format(StringId::TokenUsedUp, {std::to_string(kLastCounter)});
        case OperationOutcome::SaveFailed:
            return strings.Format(StringId::SaveFailed, {store.StorePath().string()});
        case OperationOutcome::NewerFormat:
            return strings.Format(
                StringId::StoreNewerFormat,
                {store.StorePath().string(), std::to_string(store.Header().version)});
        case OperationOutcome::SeedRefused:
            // The decoding failure, then the reason on the next line. Without an AddResult the
            // reason comes from None, which is the wrong-length text.
            return strings.Text(StringId::FailedToDecode) + "\n" +
                   strings.Text(SeedProblemReason(added != nullptr ? added->seedProblem
                                                                   : SeedProblem::None));
        case OperationOutcome::AlreadyThere:
            // The serial number comes from the AddResult; through the OperationResult overload it
            // is empty.
            return strings.Format(StringId::TokenAlreadyInstalled,
                                  {added != nullptr ? added->serialNumber : std::string()});
        case OperationOutcome::NoDescriptor:
        case OperationOutcome::Undecodable:
            return strings.Text(StringId::FailedToDecode);
        case OperationOutcome::FieldTooLong:
            // Without an AddResult no field is named (BlobField::None).
            return BlobRefusalText(strings,
                                   added != nullptr ? added->refusedField : BlobField::None);
    }
    return {};
}

}  // namespace

// No add details: the outcomes that use them fall back to their defaults.
std::string OperationMessage(const OperationResult& result, const TokenStore& store,
                             const StringTable& strings, StringId pinChangedId) {
    return Message(result, nullptr, store, strings, pinChangedId);
}

std::string OperationMessage(const AddResult& result, const TokenStore& store,
                             const StringTable& strings, StringId pinChangedId) {
    // The same object serves both as the outcome and as the details of the token to be added.
    return Message(result, &result, store, strings, pinChangedId);
}

}  // namespace zentrova
