#include "app/operation_messages.h"

#include <cstring>

#include "app/blob_refusal.h"

namespace zentrova {

StringId DamageReason(StoreDamage damage) {
    switch (damage) {
        case StoreDamage::TruncatedHeader:
            return StringId::DamageTruncatedHeader;
        case StoreDamage::TruncatedFrame:
            return StringId::DamageTruncatedFrame;
        case StoreDamage::BadFrameLength:
            return StringId::DamageBadFrameLength;
        case StoreDamage::BadFrameContent:
            return StringId::DamageBadFrameContent;
        case StoreDamage::TrailingFrames:
            return StringId::DamageTrailingFrames;
        case StoreDamage::TagMismatch:
            return StringId::DamageTagMismatch;
        case StoreDamage::ForeignDevice:
        case StoreDamage::None:
            break;
    }
    return StringId::DamageForeignDevice;
}

StringId SeedProblemReason(SeedProblem problem) {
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
    if (error == kNotRegularFileError) {
        return strings.Text(StringId::ReasonNotRegularFile);
    }
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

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

std::string OperationMessage(const OperationResult& result, const AddResult* added,
                             const TokenStore& store, const StringTable& strings,
                             StringId pinChangedId) {
    const std::string systemError = SystemErrorText(strings, result.systemError);
    switch (result.outcome) {
        case OperationOutcome::Done:
        case OperationOutcome::NoValue:
        case OperationOutcome::Cancelled:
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
        case OperationOutcome::SeedRefused:
            return strings.Text(StringId::FailedToDecode) + "\n" +
                   strings.Text(SeedProblemReason(added != nullptr ? added->seedProblem
                                                                   : SeedProblem::None));
        case OperationOutcome::AlreadyThere:
            return strings.Format(StringId::TokenAlreadyInstalled,
                                  {added != nullptr ? added->serialNumber : std::string()});
        case OperationOutcome::NoDescriptor:
        case OperationOutcome::Undecodable:
            return strings.Text(StringId::FailedToDecode);
        case OperationOutcome::FieldTooLong:
            return BlobRefusalText(strings,
                                   added != nullptr ? added->refusedField : BlobField::None);
    }
    return {};
}

}  // namespace zentrova
