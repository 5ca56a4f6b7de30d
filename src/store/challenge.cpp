#include <algorithm>

#include "otp/clock.h"
#include "otp/ocra.h"
#include "otp/secure_memory.h"
#include "store/token_store.h"

namespace zentrova {

bool TokenStore::GenerateChallengeValue(int32_t index, std::string_view challenge,
                                        std::string_view tokenPin, std::string& userValue,
                                        std::string& hostValue) {
    userValue.clear();
    hostValue.clear();
    std::optional<TokenRecord> token = GetToken(index);
    ScopedWipe tokenWipe(token);
    if (!token) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    const auto type = static_cast<TokenType>(token->tokenType);
    if (type != TokenType::OcraCounter && type != TokenType::OcraTime) {
        // Every other type answers with the text as its data block; the PIN plays no part.
        return GenerateValue(index, challenge, userValue, hostValue);
    }

    if (type == TokenType::OcraCounter && token->counter == kLastCounter) {
        status_ = StoreStatus::CounterUsedUp;
        return false;
    }

    // One reading of the clock for both values, so that they always share a time step.
    const int64_t now = CurrentTime();
    const std::string_view suite = TextField(token->ocraSuite);
    // A length field larger than its key buffer (a damaged record) never reads past the buffer.
    const int32_t userKeyLength = UsableUserKeyLength(*token);
    const int32_t hostKeyLength = UsableHostKeyLength(*token);
    userValue = ComputeOcra(token->userKey, userKeyLength, suite, token->counter, challenge,
                            tokenPin, {}, now);
    // The host value is computed for every OCRA token, whatever twoWay says.
    hostValue = ComputeOcra(token->hostKey, hostKeyLength, suite, token->counter, challenge,
                            tokenPin, {}, now);

    if (type == TokenType::OcraCounter) {
        // The counter moves even when the suite was refused and both values are empty. Like
        // every change it is saved by the caller's transaction, which withholds the values
        // when that save fails.
        tokens_[static_cast<std::size_t>(index)].counter = token->counter + 1;
        unsaved_ = true;
    }
    return true;
}

}  // namespace zentrova
