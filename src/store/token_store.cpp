#include "store/token_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "otp/byte_order.h"
#include "otp/clock.h"
#include "otp/hotp.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"
#include "store/data_directory.h"

namespace zentrova {
namespace fs = std::filesystem;

namespace {

// A challenge text is at most 511 bytes: the size of the dialogs' text buffers without the
// terminator. Longer texts are refused rather than hashed.
constexpr std::size_t kMaxChallengeLength = 511;

void AppendBigEndian(std::vector<uint8_t>& block, uint64_t value) {
    uint8_t bytes[8];
    StoreBigEndian64(bytes, value);
    block.insert(block.end(), bytes, bytes + sizeof bytes);
}

}  // namespace

TokenStore::TokenStore(Options options) : options_(std::move(options)) {
    // One buffer for every PIN this store holds, so that no PIN is left in freed memory.
    pin_.reserve(kPinBufferSize);
    AssignPin(CutAtCharacterBoundary(options_.defaultPin, kPinBufferSize - 1));
    storePath_ =
        options_.storeFile.empty() ? options_.dataDirectory / kStoreFileName : options_.storeFile;
}

TokenStore::~TokenStore() {
    Wipe(tokens_);
    Wipe(pin_);
}

void TokenStore::AssignPin(std::string_view pin) {
    // pin may be a view of pin_ itself: copied aside before the buffer is wiped.
    char copy[kPinBufferSize];
    const std::size_t length = std::min(pin.size(), sizeof copy - 1);
    std::memcpy(copy, pin.data(), length);
    Wipe(pin_);
    pin_.assign(copy, length);  // at most 63 bytes: within the reserved buffer
    Wipe(copy);
}

const TokenRecord* TokenStore::Record(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        return nullptr;
    }
    DecryptPendingRecords();
    return &tokens_[static_cast<std::size_t>(index)];
}

std::optional<TokenIdentity> TokenStore::GetIdentity(int32_t index) const {
    const TokenRecord* record = Record(index);
    return record != nullptr ? std::optional(IdentityOf(*record)) : std::nullopt;
}

TokenIdentity IdentityOf(const TokenRecord& record) {
    TokenRecord fixed = record;
    std::memset(fixed.label, 0, sizeof fixed.label);
    fixed.counter = 0;
    TokenIdentity identity;
    Sha1(&fixed, sizeof fixed, identity.digest.data());
    Wipe(fixed);
    return identity;
}

std::optional<TokenRecord> TokenStore::GetToken(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        return std::nullopt;
    }
    DecryptPendingRecords();
    return tokens_[static_cast<std::size_t>(index)];
}

std::optional<TokenSummary> TokenStore::GetSummary(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        return std::nullopt;
    }
    const auto position = static_cast<std::size_t>(index);
    TokenRecord head{};
    const TokenRecord* record = &tokens_[position];
    if (!pendingFrames_.empty()) {
        // The listed fields end with the counter: 38 of the frame's blocks, no key among them.
        constexpr std::size_t kListedBlocks = (offsetof(TokenRecord, counter) + 8 + 7) / 8;
        recordCipher_->DecryptCbcRange(fileBytes_.data() + pendingFrames_[position], 0,
                                       kListedBlocks, reinterpret_cast<uint8_t*>(&head));
        record = &head;
    }
    return TokenSummary{std::string(TextField(record->label)),
                        std::string(TextField(record->appName)),
                        std::string(TextField(record->serialNumber)),
                        std::string(TextField(record->tokenName)),
                        std::string(TextField(record->userName)),
                        std::string(TextField(record->iconPath)),
                        record->tokenType,
                        record->counter};
}

int32_t TokenStore::GetTokenCount() const {
    return static_cast<int32_t>(tokens_.size());
}

void TokenStore::AddToken(const TokenRecord& record) {
    DecryptPendingRecords();
    if (tokens_.size() == tokens_.capacity()) {
        // Grown by hand: a reallocation would leave the records in freed memory.
        std::vector<TokenRecord> larger;
        larger.reserve(std::max<std::size_t>(8, tokens_.capacity() * 2));
        larger.assign(tokens_.begin(), tokens_.end());
        Wipe(tokens_);
        tokens_.swap(larger);
    }
    tokens_.push_back(record);
    unsaved_ = true;
}

void TokenStore::DeleteToken(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        return;
    }
    DecryptPendingRecords();
    const auto position = tokens_.begin() + index;
    RemoveIconFile(options_.dataDirectory, TextField(position->iconPath));
    // The record moves to the end and is wiped there, rather than left behind the new end.
    std::rotate(position, position + 1, tokens_.end());
    Wipe(tokens_.back());
    tokens_.pop_back();
    unsaved_ = true;
}

bool TokenStore::HoldsSameToken(const TokenRecord& record) const {
    DecryptPendingRecords();
    const std::string_view serial = TextField(record.serialNumber);
    const auto keyLength = static_cast<std::size_t>(UsableUserKeyLength(record));
    return std::any_of(tokens_.begin(), tokens_.end(), [&](const TokenRecord& stored) {
        return TextField(stored.serialNumber) == serial &&
               stored.userKeyLength == record.userKeyLength &&
               ConstantTimeEqual(stored.userKey, record.userKey, keyLength);
    });
}

std::optional<int32_t> TokenStore::FindToken(const TokenIdentity& identity) const {
    DecryptPendingRecords();
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        if (IdentityOf(tokens_[i]) == identity) {
            return static_cast<int32_t>(i);
        }
    }
    return std::nullopt;
}

std::vector<TokenAddress> TokenStore::Addresses() const {
    DecryptPendingRecords();
    std::vector<TokenAddress> addresses;
    addresses.reserve(tokens_.size());
    for (const TokenRecord& token : tokens_) {
        TokenAddress address;
        address.identity = IdentityOf(token);
        for (TokenAddress& earlier : addresses) {
            if (earlier.identity == address.identity) {
                ++address.occurrence;
            }
        }
        addresses.push_back(address);
    }
    for (TokenAddress& address : addresses) {
        address.twins = static_cast<uint32_t>(std::count_if(
            addresses.begin(), addresses.end(),
            [&](const TokenAddress& other) { return other.identity == address.identity; }));
    }
    return addresses;
}

std::optional<TokenAddress> TokenStore::AddressOf(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        return std::nullopt;
    }
    return Addresses()[static_cast<std::size_t>(index)];
}

std::optional<int32_t> TokenStore::FindToken(const TokenAddress& address) const {
    DecryptPendingRecords();
    std::vector<int32_t> twins;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        if (IdentityOf(tokens_[i]) == address.identity) {
            twins.push_back(static_cast<int32_t>(i));
        }
    }
    // Only while the twins are the ones seen when the token was addressed does its place among
    // them still name it (changes keep the list's order).
    if (twins.size() != address.twins || address.occurrence >= twins.size()) {
        return std::nullopt;
    }
    return twins[address.occurrence];
}

bool TokenStore::IsDuplicate(const TokenRecord& record) const {
    DecryptPendingRecords();
    const std::string_view appId = TextField(record.appId);
    const std::string_view serial = TextField(record.serialNumber);
    return std::any_of(tokens_.begin(), tokens_.end(), [&](const TokenRecord& stored) {
        return TextField(stored.appId) == appId && TextField(stored.serialNumber) == serial;
    });
}

uint32_t TokenStore::GetTimer(int32_t index) {
    const TokenRecord* token = Record(index);
    if (!token) {
        status_ = StoreStatus::NoSuchToken;
        return 0;
    }
    return token->timer;
}

std::string TokenStore::GetAppUrl(int32_t index) {
    const TokenRecord* token = Record(index);
    if (!token) {
        status_ = StoreStatus::NoSuchToken;
        return {};
    }
    return std::string(TextField(token->appUrl));
}

bool TokenStore::SetLabel(int32_t index, std::string_view label) {
    if (Record(index) == nullptr) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    SetTextField(tokens_[static_cast<std::size_t>(index)].label, label);
    unsaved_ = true;
    return true;
}

bool TokenStore::RaiseCounter(int32_t index, uint64_t counter) {
    if (index < 0 || static_cast<std::size_t>(index) >= tokens_.size()) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    DecryptPendingRecords();
    TokenRecord& token = tokens_[static_cast<std::size_t>(index)];
    if (counter > token.counter) {
        token.counter = counter;
        unsaved_ = true;
    }
    return true;
}

bool TokenStore::GenerateValue(int32_t index, std::optional<std::string_view> challenge,
                               std::string& userValue, std::string& hostValue) {
    userValue.clear();
    hostValue.clear();
    if (Record(index) == nullptr) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    TokenRecord& token = tokens_[static_cast<std::size_t>(index)];

    // The data block; the counter moves here, before any computation, so that it always holds
    // the value the next computation uses. A token without a usable moving factor fails before
    // anything moves.
    std::vector<uint8_t> block;
    const auto type = static_cast<TokenType>(token.tokenType);
    if (!challenge && token.counter == kLastCounter &&
        (type == TokenType::Counter || type == TokenType::OcraCounter ||
         type == TokenType::CounterTime)) {
        status_ = StoreStatus::CounterUsedUp;
        return false;
    }
    if (challenge) {
        if (challenge->size() > kMaxChallengeLength) {
            status_ = StoreStatus::UserValueFailed;
            return false;
        }
        block.assign(challenge->begin(), challenge->end());
    } else {
        const int64_t now = CurrentTime();
        switch (static_cast<TokenType>(token.tokenType)) {
            case TokenType::Counter:
            case TokenType::OcraCounter:
                AppendBigEndian(block, token.counter);
                ++token.counter;
                unsaved_ = true;
                break;
            case TokenType::Time:
            case TokenType::OcraTime: {
                const bool halfSteps = token.tokenType == static_cast<uint8_t>(TokenType::Time);
                const int64_t step = halfSteps ? token.timer / 2 : token.timer;
                if (step == 0) {
                    status_ = StoreStatus::UserValueFailed;
                    return false;
                }
                AppendBigEndian(block, static_cast<uint64_t>(now / step));
                break;
            }
            case TokenType::CounterTime: {
                const int64_t step = token.timer / 2;
                if (step == 0) {
                    status_ = StoreStatus::UserValueFailed;
                    return false;
                }
                AppendBigEndian(block, token.counter);
                AppendBigEndian(block, static_cast<uint64_t>(now / step));
                ++token.counter;
                unsaved_ = true;
                break;
            }
            default:
                // ChallengeResponse needs a challenge; other values have no moving factor.
                status_ = StoreStatus::UserValueFailed;
                return false;
        }
    }

    const auto blockLength = static_cast<int32_t>(block.size());
    if (!ComputeOtpSha1(token.userKey, UsableUserKeyLength(token), block.data(), blockLength,
                        token.digits, token.checksum != 0, userValue)) {
        userValue.clear();
        status_ = StoreStatus::UserValueFailed;
        return false;
    }
    if (token.twoWay != 0 &&
        !ComputeOtpSha1(token.hostKey, UsableHostKeyLength(token), block.data(), blockLength,
                        token.digits, token.checksum != 0, hostValue)) {
        userValue.clear();
        hostValue.clear();
        status_ = StoreStatus::HostValueFailed;
        return false;
    }
    return true;
}

}  // namespace zentrova
