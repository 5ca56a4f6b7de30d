/*
 * Keeps the list of tokens over the decrypted store file and computes their one-time values. Each
 * slot points either to a record held decrypted in records_ or to its encrypted frame in
 * fileBytes_, which recordCipher_ deciphers in 8-byte CBC blocks. Read-only lookups (Peek,
 * ReadParts) decrypt only what they need, into scratch that is wiped afterwards, while Record and
 * MutableRecord decrypt a whole record once and keep it held for changes. Tokens are named across
 * list changes by an identity, the SHA-1 of the record with label and counter cleared, plus an
 * address that counts tokens of equal identity. A short list of recent places speeds up finding
 * them. Changes set unsaved_, and adding or deleting a token also bumps listVersion_.
 */
#include "store/token_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <system_error>
#include <tuple>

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

// Appends the value as eight big-endian bytes; GenerateValue builds each moving factor from these.
void AppendBigEndian(std::vector<uint8_t>& block, uint64_t value) {
    uint8_t bytes[8];
    StoreBigEndian64(bytes, value);
    block.insert(block.end(), bytes, bytes + sizeof bytes);
}

}  // namespace

TokenStore::TokenStore(Options options) : options_(std::move(options)) {
    // One buffer for every PIN this store holds, so that no PIN is left in freed memory.
    pin_.reserve(kPinBufferSize);
    // Cutting here keeps a multi-byte character whole, where AssignPin alone cuts at a byte count.
    AssignPin(CutAtCharacterBoundary(options_.defaultPin, kPinBufferSize - 1));
    storePath_ =
        options_.storeFile.empty() ? options_.dataDirectory / kStoreFileName : options_.storeFile;
    if (options_.deviceKeyFile.empty()) {
        options_.deviceKeyFile = DefaultDeviceKeyFile();
    }
}

// Wipes the held records, the PIN and storeKeyCipherKey_ so that no secret is left behind in freed
// memory.
TokenStore::~TokenStore() {
    ClearRecords();
    Wipe(pin_);
    Wipe(storeKeyCipherKey_);
    ForgetDerivation();
}

void TokenStore::AssignPin(std::string_view pin) {
    // pin may be a view of pin_ itself: copied aside before the buffer is wiped.
    char copy[kPinBufferSize];
    // Longer input is cut at a plain byte count here; callers that care about characters cut it
    // first, as the constructor does.
    const std::size_t length = std::min(pin.size(), sizeof copy - 1);
    std::memcpy(copy, pin.data(), length);
    Wipe(pin_);
    pin_.assign(copy, length);  // at most 63 bytes: within the reserved buffer
    Wipe(copy);
    // The verifier belonged to the old PIN, so it is dropped along with it.
    pinVerifier_.reset();
}

// Returns the held record when there is one; otherwise decrypts the whole frame into scratch and
// returns that. The caller must keep scratch alive as long as the reference and wipe it, as each
// caller here does with ScopedWipe. Unlike Record, nothing is added to the held records.
const TokenRecord& TokenStore::Peek(std::size_t position, TokenRecord& scratch) const {
    const Slot& slot = slots_[position];
    if (slot.record >= 0) {
        return records_[static_cast<std::size_t>(slot.record)];
    }
    // The frame is deciphered as whole 8-byte blocks: 968 bytes are 121 of them.
    static_assert(sizeof(TokenRecord) % 8 == 0);
    recordCipher_->DecryptCbcRange(fileBytes_.data() + slot.frame, 0, sizeof(TokenRecord) / 8,
                                   reinterpret_cast<uint8_t*>(&scratch));
    return scratch;
}

void TokenStore::ReadPart(std::size_t position, std::size_t offset, std::size_t length,
                          void* out) const {
    const RecordPart part{offset, length, out};
    ReadParts(position, &part, 1);
}

// Copies parts of one record into their out buffers: straight from the held record when there is
// one, otherwise by deciphering only the blocks each part covers.
void TokenStore::ReadParts(std::size_t position, const RecordPart* parts, std::size_t count) const {
    const Slot& slot = slots_[position];
    if (slot.record >= 0) {
        const auto* held =
            reinterpret_cast<const uint8_t*>(&records_[static_cast<std::size_t>(slot.record)]);
        for (const RecordPart* part = parts; part != parts + count; ++part) {
            std::memcpy(part->out, held + part->offset, part->length);
        }
        return;
    }
    // A few parts at a time; a part of a record spans at most all of its blocks.
    constexpr std::size_t kParts = 8;
    uint8_t blocks[kParts * sizeof(TokenRecord)];
    Blowfish::BlockRun runs[kParts];
    std::size_t used = 0;
    for (std::size_t done = 0; done < count; done += kParts) {
        const std::size_t batch = std::min(kParts, count - done);
        std::size_t total = 0;
        for (std::size_t k = 0; k < batch; ++k) {
            const RecordPart& part = parts[done + k];
            const std::size_t first = part.offset / 8;
            // Example: tokenType to reserved1 (offset 289, length 7) gives first block 36 and end
            // (289 + 7 + 7) / 8 = 37, so one block, and the part starts 289 % 8 = 1 byte into it.
            runs[k] = {first, (part.offset + part.length + 7) / 8 - first};
            total += runs[k].count;
        }
        // The runs come back one after another in blocks, which is why from advances by each run's
        // length below.
        recordCipher_->DecryptCbcRuns(fileBytes_.data() + slot.frame, runs, batch, blocks);
        const uint8_t* from = blocks;
        for (std::size_t k = 0; k < batch; ++k) {
            const RecordPart& part = parts[done + k];
            std::memcpy(part.out, from + part.offset % 8, part.length);
            from += runs[k].count * 8;
        }
        // used is the most bytes any batch wrote, so the wipe covers every plaintext left in
        // blocks.
        used = std::max(used, total * 8);
    }
    WipeBytes(blocks, used);
}

// Decrypts the record on first use and keeps it among the held records, pointing its slot there,
// so later reads and changes use that copy. An out-of-range index gives nullptr.
const TokenRecord* TokenStore::Record(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return nullptr;
    }
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.record < 0) {
        TokenRecord& record = records_.emplace_back();
        recordCipher_->DecryptCbcRange(fileBytes_.data() + slot.frame, 0, sizeof(TokenRecord) / 8,
                                       reinterpret_cast<uint8_t*>(&record));
        slot.record = static_cast<int32_t>(records_.size() - 1);
    }
    return &records_[static_cast<std::size_t>(slot.record)];
}

TokenRecord* TokenStore::MutableRecord(int32_t index) {
    // The record returned is the held one that later reads see, so a change made through this
    // pointer stays in the store.
    return const_cast<TokenRecord*>(Record(index));
}

// Peeks without holding the record; the scratch copy is wiped on return.
std::optional<TokenIdentity> TokenStore::GetIdentity(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    TokenRecord scratch;
    ScopedWipe scratchWipe(scratch);
    return IdentityOf(Peek(static_cast<std::size_t>(index), scratch));
}

// The digest covers every byte except the label's and the counter's. Renaming a token or moving
// its counter keeps its identity, while a change to any other field, status and keys included,
// gives a different one.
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
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    // The optional itself serves as scratch, so a token that is not held is decrypted straight
    // into the copy returned; a held one is copied in below.
    std::optional<TokenRecord> copy(std::in_place);
    const TokenRecord& record = Peek(static_cast<std::size_t>(index), *copy);
    if (&record != &*copy) {
        *copy = record;
    }
    // A copy says what the token is in this store: without the SHA-2 flag, reserved1 is a byte
    // an older writer carried, not a hash (the file keeps it as it is).
    if (ContentFlagsOf(*copy) == kContentSha2 && (keyBlock_.contentFlags & kContentSha2) == 0) {
        copy->reserved1 = 0;
    }
    return copy;
}

std::optional<TokenSummary> TokenStore::GetSummary(int32_t index, SummaryFields fields) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    const auto position = static_cast<std::size_t>(index);
    // Zeroed so that the fields the narrow read leaves out (appName, tokenName, iconPath) come
    // back empty.
    TokenRecord head{};
    auto read = [&](std::size_t offset, std::size_t length) {
        ReadPart(position, offset, length, reinterpret_cast<uint8_t*>(&head) + offset);
    };
    if (fields == SummaryFields::All) {
        // The listed fields end with the counter: 38 of the frame's blocks, no key among them.
        read(0, offsetof(TokenRecord, counter) + sizeof head.counter);
    } else {
        // CBC deciphers a block from it and the one before: the fields apart, 18 blocks.
        auto part = [&](std::size_t offset, std::size_t length) {
            return RecordPart{offset, length, reinterpret_cast<uint8_t*>(&head) + offset};
        };
        const RecordPart parts[] = {
            part(offsetof(TokenRecord, label), sizeof head.label),
            part(offsetof(TokenRecord, serialNumber), sizeof head.serialNumber),
            part(offsetof(TokenRecord, userName), sizeof head.userName),
            // tokenType to reserved1: one block either way.
            part(offsetof(TokenRecord, tokenType),
                 offsetof(TokenRecord, reserved1) + 1 - offsetof(TokenRecord, tokenType)),
            part(offsetof(TokenRecord, counter), sizeof head.counter),
        };
        ReadParts(position, parts, std::size(parts));
    }
    return TokenSummary{std::string(TextField(head.label)),
                        std::string(TextField(head.appName)),
                        std::string(TextField(head.serialNumber)),
                        std::string(TextField(head.tokenName)),
                        std::string(TextField(head.userName)),
                        std::string(TextField(head.iconPath)),
                        head.tokenType,
                        head.reserved1,
                        head.counter};
}

int32_t TokenStore::GetTokenCount() const {
    return static_cast<int32_t>(slots_.size());
}

// The new token is held decrypted from the start; its slot's frame 0 is not read while the slot
// holds a record. The token's content flags are added to the store's before it is listed.
void TokenStore::AddToken(const TokenRecord& record) {
    AddContentFlags(ContentFlagsOf(record));
    records_.push_back(record);
    slots_.push_back(Slot{0, static_cast<int32_t>(records_.size() - 1)});
    ++listVersion_;
    unsaved_ = true;
}

// The icon file the record names is removed before the slot goes.
void TokenStore::DeleteToken(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return;
    }
    const auto position = static_cast<std::size_t>(index);
    char iconPath[sizeof(TokenRecord::iconPath)];
    ReadPart(position, offsetof(TokenRecord, iconPath), sizeof iconPath, iconPath);
    RemoveIconFile(options_.dataDirectory, TextField(iconPath));
    if (slots_[position].record >= 0) {
        // Its place in records_ stays, wiped, until the list is cleared.
        Wipe(records_[static_cast<std::size_t>(slots_[position].record)]);
    }
    // Later tokens move down one position; their indices into records_ stay valid because no held
    // record is removed.
    slots_.erase(slots_.begin() + index);
    ++listVersion_;
    unsaved_ = true;
}

// A token counts as the same when its serial number, key length and user key all match. Only the
// serial is read from a token whose serial differs, and the key is compared in constant time.
bool TokenStore::HoldsSameToken(const TokenRecord& record) const {
    const std::string_view serial = TextField(record.serialNumber);
    // The given record's usable length; once the stored userKeyLength equals the given one, it is
    // the stored key's length too.
    const auto keyLength = static_cast<std::size_t>(UsableUserKeyLength(record));
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        char storedSerial[sizeof(TokenRecord::serialNumber)];
        ReadPart(i, offsetof(TokenRecord, serialNumber), sizeof storedSerial, storedSerial);
        if (TextField(storedSerial) != serial) {
            continue;
        }
        // The key length and the key: from the lengths field to the end of the user key.
        constexpr std::size_t kFrom = offsetof(TokenRecord, userKeyLength);
        constexpr std::size_t kTo = offsetof(TokenRecord, userKey) + sizeof(TokenRecord::userKey);
        uint8_t part[kTo - kFrom];
        ReadPart(i, kFrom, sizeof part, part);
        const bool same = LoadLittleEndian16(part) == record.userKeyLength &&
                          ConstantTimeEqual(part + (offsetof(TokenRecord, userKey) - kFrom),
                                            record.userKey, keyLength);
        // The stored key's plaintext is wiped before the next record is read.
        WipeBytes(part, sizeof part);
        if (same) {
            return true;
        }
    }
    return false;
}

// Whether the token at position equals record in every byte outside the label's eight blocks and
// the counter's block 37, which are the bytes IdentityOf leaves out. A token that is not held is
// deciphered block by block, stopping at the first difference.
bool TokenStore::SameIdentityAt(std::size_t position, const TokenRecord& record) const {
    const Slot& slot = slots_[position];
    const auto* expected = reinterpret_cast<const uint8_t*>(&record);
    constexpr std::size_t kBlocks = sizeof(TokenRecord) / 8;
    constexpr std::size_t kLabelBlocks = sizeof(TokenRecord::label) / 8;
    constexpr std::size_t kCounterBlock = offsetof(TokenRecord, counter) / 8;
    static_assert(offsetof(TokenRecord, counter) % 8 == 0 && sizeof(TokenRecord::label) % 8 == 0);
    if (slot.record >= 0) {
        const auto* held =
            reinterpret_cast<const uint8_t*>(&records_[static_cast<std::size_t>(slot.record)]);
        return std::memcmp(held + kLabelBlocks * 8, expected + kLabelBlocks * 8,
                           (kCounterBlock - kLabelBlocks) * 8) == 0 &&
               std::memcmp(held + (kCounterBlock + 1) * 8, expected + (kCounterBlock + 1) * 8,
                           (kBlocks - kCounterBlock - 1) * 8) == 0;
    }
    // Fields that tell tokens apart first (user name, serial number), then every other block but
    // the label's and the counter's; one block decrypts from its own and the previous ciphertext.
    constexpr std::size_t kFirst[] = {offsetof(TokenRecord, userName) / 8,
                                      offsetof(TokenRecord, serialNumber) / 8};
    auto sameBlock = [&](std::size_t block) {
        uint8_t plain[8];
        recordCipher_->DecryptCbcRange(fileBytes_.data() + slot.frame, block, 1, plain);
        const bool same = std::memcmp(plain, expected + block * 8, 8) == 0;
        WipeBytes(plain, sizeof plain);
        return same;
    };
    for (const std::size_t block : kFirst) {
        if (!sameBlock(block)) {
            return false;
        }
    }
    for (std::size_t block = kLabelBlocks; block < kBlocks; ++block) {
        if (block != kCounterBlock && block != kFirst[0] && block != kFirst[1] &&
            !sameBlock(block)) {
            return false;
        }
    }
    return true;
}

// Positions come back in ascending order, and they include record's own place when record was read
// from there.
std::vector<std::size_t> TokenStore::TwinsOf(const TokenRecord& record) const {
    std::vector<std::size_t> twins;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (SameIdentityAt(i, record)) {
            twins.push_back(i);
        }
    }
    return twins;
}

// A remembered position past the end of the list is ignored. One within the list may now hold
// another token, so callers check the identity found there.
std::optional<std::size_t> TokenStore::RecentPlace(const TokenIdentity& identity) const {
    for (const auto& [seen, position] : recentPlaces_) {
        if (seen == identity && position < slots_.size()) {
            return position;
        }
    }
    return std::nullopt;
}

// Keeps at most eight places. A known identity has its position updated where it is; otherwise the
// entry added earliest gives way.
void TokenStore::RememberPlace(const TokenIdentity& identity, std::size_t position) const {
    constexpr std::size_t kPlaces = 8;
    for (auto& place : recentPlaces_) {
        if (place.first == identity) {
            place.second = position;
            return;
        }
    }
    if (recentPlaces_.size() == kPlaces) {
        recentPlaces_.erase(recentPlaces_.begin());
    }
    recentPlaces_.emplace_back(identity, position);
}

// Returns the first position that holds a token of this identity.
std::optional<int32_t> TokenStore::FindToken(const TokenIdentity& identity) const {
    TokenRecord scratch;
    ScopedWipe scratchWipe(scratch);
    // Where the token was last seen: when it is still there, its first twin is the answer.
    if (const auto place = RecentPlace(identity)) {
        const TokenRecord& record = Peek(*place, scratch);
        if (IdentityOf(record) == identity) {
            // TwinsOf lists the tokens of that identity in ascending order, so its first entry is
            // what the scan below would find, and the list holds at least the place itself.
            return static_cast<int32_t>(TwinsOf(record).front());
        }
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (IdentityOf(Peek(i, scratch)) == identity) {
            // Only the scan records a place; a hit on the recent place leaves the list of places
            // as it is.
            RememberPlace(identity, i);
            return static_cast<int32_t>(i);
        }
    }
    return std::nullopt;
}

// Computes every address with one sort instead of one TwinsOf pass per token, and records no
// places.
std::vector<TokenAddress> TokenStore::Addresses() const {
    std::vector<TokenAddress> addresses(slots_.size());
    {
        TokenRecord scratch;
        ScopedWipe scratchWipe(scratch);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            addresses[i].identity = IdentityOf(Peek(i, scratch));
        }
    }
    // Twins found by sorting the identities (positions break ties, so occurrences count up).
    std::vector<std::size_t> order(addresses.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(addresses[a].identity.digest, a) <
               std::tie(addresses[b].identity.digest, b);
    });
    // Example: identities at positions 2, 5 and 9 sort together in that order and get occurrences
    // 0, 1 and 2, each with twins 3; a token with a unique identity gets occurrence 0 and twins 1.
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        while (end < order.size() &&
               addresses[order[end]].identity == addresses[order[begin]].identity) {
            ++end;
        }
        for (std::size_t k = begin; k < end; ++k) {
            addresses[order[k]].occurrence = static_cast<uint32_t>(k - begin);
            addresses[order[k]].twins = static_cast<uint32_t>(end - begin);
        }
        begin = end;
    }
    return addresses;
}

std::optional<TokenAddress> TokenStore::AddressOf(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    const auto position = static_cast<std::size_t>(index);
    TokenRecord scratch;
    ScopedWipe scratchWipe(scratch);
    const TokenRecord& record = Peek(position, scratch);
    TokenAddress address;
    address.identity = IdentityOf(record);
    const std::vector<std::size_t> twins = TwinsOf(record);
    address.twins = static_cast<uint32_t>(twins.size());
    // twins is ascending and includes position, so this is its rank among the tokens of its
    // identity, the same as Addresses gives.
    address.occurrence =
        static_cast<uint32_t>(std::find(twins.begin(), twins.end(), position) - twins.begin());
    RememberPlace(address.identity, position);
    return address;
}

std::optional<int32_t> TokenStore::FindToken(const TokenAddress& address) const {
    TokenRecord scratch;
    ScopedWipe scratchWipe(scratch);
    std::vector<std::size_t> twins;
    // Where the token was last seen, when a token of that identity is still there: its twins are
    // the tokens equal to it but for label and counter.
    if (const auto place = RecentPlace(address.identity)) {
        const TokenRecord& record = Peek(*place, scratch);
        if (IdentityOf(record) == address.identity) {
            twins = TwinsOf(record);
        }
    }
    // When the recent place is unknown or now holds another token, every record is peeked to
    // collect the twins.
    if (twins.empty()) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (IdentityOf(Peek(i, scratch)) == address.identity) {
                twins.push_back(i);
            }
        }
    }
    // Only while the twins are the ones seen when the token was addressed does its place among
    // them still name it (changes keep the list's order).
    if (twins.size() != address.twins || address.occurrence >= twins.size()) {
        return std::nullopt;
    }
    RememberPlace(address.identity, twins[address.occurrence]);
    return static_cast<int32_t>(twins[address.occurrence]);
}

// A token counts as already present when both the App Id and the serial number match, whatever its
// key; empty fields match empty fields.
bool TokenStore::IsDuplicate(const TokenRecord& record) const {
    const std::string_view appId = TextField(record.appId);
    const std::string_view serial = TextField(record.serialNumber);
    // appId and serialNumber are neighbours: one reading of their blocks.
    static_assert(offsetof(TokenRecord, serialNumber) ==
                  offsetof(TokenRecord, appId) + sizeof(TokenRecord::appId));
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        char fields[sizeof(TokenRecord::appId) + sizeof(TokenRecord::serialNumber)];
        ReadPart(i, offsetof(TokenRecord, appId), sizeof fields, fields);
        const char(&storedAppId)[sizeof(TokenRecord::appId)] =
            *reinterpret_cast<const char(*)[sizeof(TokenRecord::appId)]>(fields);
        const char(&storedSerial)[sizeof(TokenRecord::serialNumber)] =
            *reinterpret_cast<const char(*)[sizeof(TokenRecord::serialNumber)]>(
                fields + sizeof(TokenRecord::appId));
        if (TextField(storedAppId) == appId && TextField(storedSerial) == serial) {
            return true;
        }
    }
    return false;
}

// An out-of-range index also returns 0 and sets status_ to NoSuchToken; a successful read leaves
// status_ as it was.
uint32_t TokenStore::GetTimer(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        status_ = StoreStatus::NoSuchToken;
        return 0;
    }
    uint32_t timer = 0;
    ReadPart(static_cast<std::size_t>(index), offsetof(TokenRecord, timer), sizeof timer, &timer);
    return timer;
}

// An out-of-range index gives empty text, just like a token without an App URL; only status_ tells
// the two apart.
std::string TokenStore::GetAppUrl(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) {
        status_ = StoreStatus::NoSuchToken;
        return {};
    }
    char appUrl[sizeof(TokenRecord::appUrl)];
    ReadPart(static_cast<std::size_t>(index), offsetof(TokenRecord, appUrl), sizeof appUrl, appUrl);
    return std::string(TextField(appUrl));
}

// The label is cut at a character boundary without failing. Since the label is outside the
// identity, the token's addresses stay valid.
bool TokenStore::SetLabel(int32_t index, std::string_view label) {
    TokenRecord* token = MutableRecord(index);
    if (token == nullptr) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    SetTextField(token->label, label);
    unsaved_ = true;
    return true;
}

// The counter only moves up. A lower or equal value leaves both it and unsaved_ unchanged, and the
// call still succeeds.
bool TokenStore::RaiseCounter(int32_t index, uint64_t counter) {
    TokenRecord* token = MutableRecord(index);
    if (token == nullptr) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    if (counter > token->counter) {
        token->counter = counter;
        unsaved_ = true;
    }
    return true;
}

bool TokenStore::GenerateValue(int32_t index, std::optional<std::string_view> challenge,
                               std::string& userValue, std::string& hostValue) {
    userValue.clear();
    hostValue.clear();
    // From here on the token is held decrypted, so the counter moved below is the one the store
    // keeps.
    TokenRecord* held = MutableRecord(index);
    if (held == nullptr) {
        status_ = StoreStatus::NoSuchToken;
        return false;
    }
    TokenRecord& token = *held;

    // The data block; the counter moves here, before any computation, so that it always holds
    // the value the next computation uses. A token without a usable moving factor fails before
    // anything moves.
    std::vector<uint8_t> block;
    const auto type = static_cast<TokenType>(token.tokenType);
    // A Steam token computes over the time step like a Time token; only a store whose content
    // flags say so holds one (elsewhere its type is unknown, and it has no value).
    const bool steam =
        token.tokenType == kSteamTokenType && (keyBlock_.contentFlags & kContentSteam) != 0;
    // At kLastCounter, a counter-based computation without a challenge is refused before the
    // counter could wrap; with a challenge the counter is not used.
    if (!challenge && token.counter == kLastCounter &&
        (type == TokenType::Counter || type == TokenType::OcraCounter ||
         type == TokenType::CounterTime)) {
        status_ = StoreStatus::CounterUsedUp;
        return false;
    }
    if (challenge) {
        if (challenge->size() > kMaxChallengeLength || steam) {
            status_ = StoreStatus::UserValueFailed;
            return false;
        }
        // A challenge replaces the moving factor for every type, so no counter moves.
        block.assign(challenge->begin(), challenge->end());
    } else {
        const int64_t now = CurrentTime();
        switch (steam ? TokenType::Time : static_cast<TokenType>(token.tokenType)) {
            case TokenType::Counter:
            case TokenType::OcraCounter:
                AppendBigEndian(block, token.counter);
                ++token.counter;
                unsaved_ = true;
                break;
            case TokenType::Time:
            case TokenType::OcraTime: {
                const bool halfSteps =
                    steam || token.tokenType == static_cast<uint8_t>(TokenType::Time);
                // Example: a Time or Steam token with timer 60 has step 30, so at now = 1000 the
                // block is the eight-byte value 33; an OcraTime token with timer 60 steps every
                // 60.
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
                // The block is 16 bytes: the counter first, then the time step.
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
    // A Steam token gives only a user value; twoWay is not consulted.
    if (steam) {
        if (!ComputeSteam(token.userKey, UsableUserKeyLength(token), block.data(), blockLength,
                          userValue)) {
            userValue.clear();
            status_ = StoreStatus::UserValueFailed;
            return false;
        }
        return true;
    }
    const char* hmac = HmacName(HashOf(token.tokenType, token.reserved1, keyBlock_.contentFlags));
    // When the computation fails, the counter stays where the step above moved it, so the next
    // call uses the following value.
    if (!ComputeOtp(hmac, token.userKey, UsableUserKeyLength(token), block.data(), blockLength,
                    token.digits, token.checksum != 0, userValue)) {
        userValue.clear();
        status_ = StoreStatus::UserValueFailed;
        return false;
    }
    // The host value uses the same block, digits and checksum with the host key. If it fails, the
    // user value is cleared too, so a caller gets both values or neither.
    if (token.twoWay != 0 &&
        !ComputeOtp(hmac, token.hostKey, UsableHostKeyLength(token), block.data(), blockLength,
                    token.digits, token.checksum != 0, hostValue)) {
        userValue.clear();
        hostValue.clear();
        status_ = StoreStatus::HostValueFailed;
        return false;
    }
    return true;
}

}  // namespace zentrova
