// The store file: a 188-byte header, then one frame per token (a 4-byte length, 976 when written
// here, and the record encrypted under the recordKey). Saves replace the file atomically and tag
// it (the layout of the tag is with StoreHeader in token_store.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "otp/byte_order.h"
#include "otp/hmac.h"
#include "otp/random.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"
#include "store/atomic_file.h"
#include "store/blowfish.h"
#include "store/data_directory.h"
#include "store/save_fault.h"
#include "store/token_store.h"

namespace zentrova {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = sizeof(StoreHeader);
constexpr std::size_t kRecordKeyLength = 15;
constexpr uint32_t kMinFrameLength = sizeof(TokenRecord);  // 968
constexpr uint32_t kMaxFrameLength = 2048;
static_assert(kRecordFrameLength == sizeof(TokenRecord) + 8);
// Temporary files are hidden names beside the store file: "." and its name and ".", then six
// random characters (".zentrova5.dat.Ab3xYz").
constexpr std::size_t kTemporaryRandomLength = 6;  // AtomicFileWriter's XXXXXX
std::string TemporaryPrefix(const fs::path& target) {
    return "." + target.filename().string() + ".";
}

// The integrity tag in reserved2 (layout in token_store.h).
constexpr std::size_t kTagOffset = offsetof(StoreHeader, reserved2);
constexpr std::size_t kFileTagLength = 16;
constexpr std::size_t kWitnessLength = 8;
constexpr std::size_t kFrameCodeLength = 4;
constexpr std::size_t kFrameCodesOffset = kFileTagLength + kWitnessLength;
constexpr uint32_t kFrameCodeSlots =
    (sizeof(StoreHeader::reserved2) - kFrameCodesOffset) / kFrameCodeLength;  // 26
constexpr std::size_t kGridFrame = 4 + kRecordFrameLength;  // 980: where frames written here sit
constexpr char kTagKeyLabel[] = "zentrova store tag";
static_assert(kTagOffset == 60 && kFrameCodeSlots == 26);

enum class TagState {
    Untagged,  // tag and witness zero: an older writer
    Stale,     // the witness does not match: a writer that keeps reserved bytes saved since
    Tagged,
};

TagState TagStateOf(const StoreHeader& header) {
    const uint8_t* tag = header.reserved2;
    if (std::all_of(tag, tag + kFrameCodesOffset, [](uint8_t b) { return b == 0; })) {
        return TagState::Untagged;
    }
    if (std::memcmp(tag + kFileTagLength, header.recordKeyCipher, kWitnessLength) != 0) {
        return TagState::Stale;
    }
    return TagState::Tagged;
}

// The file tag over bytes (a whole file) with its own 16 bytes and the witness taken as zero.
// The tag bytes are zeroed in place for the reading and put back (no copy of the whole file).
std::array<uint8_t, kFileTagLength> FileTag(const std::array<uint8_t, 32>& key, FileBuffer& bytes) {
    uint8_t kept[kFileTagLength + kWitnessLength];
    std::memcpy(kept, bytes.data() + kTagOffset, sizeof kept);
    std::fill_n(bytes.begin() + kTagOffset, sizeof kept, uint8_t{0});
    std::array<uint8_t, kFileTagLength> tag{};
    HmacSha256(key.data(), key.size(), bytes.data(), bytes.size(), tag.data(), tag.size());
    std::memcpy(bytes.data() + kTagOffset, kept, sizeof kept);
    return tag;
}

// How many consecutive frames one frame code covers in a file of n frames.
uint32_t FramesPerCode(uint32_t n) {
    return n <= kFrameCodeSlots
               ? 1
               : static_cast<uint32_t>((uint64_t{n} + kFrameCodeSlots - 1) / kFrameCodeSlots);
}

// Frame code `slot` of a file of n frames on the 980-byte grid, or nothing when the file does not
// hold all of its frames. The code's prefix (recordKeyCipher and slot) is written for the reading
// into the 20 bytes before the frames and put back: no copy of the frames.
std::optional<std::array<uint8_t, kFrameCodeLength>> FrameCode(const std::array<uint8_t, 32>& key,
                                                               FileBuffer& bytes,
                                                               std::size_t framesAt, uint32_t n,
                                                               uint32_t slot) {
    const uint32_t per = FramesPerCode(n);
    const uint64_t first = uint64_t{slot} * per;
    if (first >= n) {
        return std::nullopt;
    }
    const uint64_t count = std::min<uint64_t>(per, n - first);
    const uint64_t begin = framesAt + first * kGridFrame;
    const uint64_t end = begin + count * kGridFrame;
    if (end > bytes.size()) {
        return std::nullopt;
    }
    constexpr std::size_t kPrefix = sizeof(StoreHeader::recordKeyCipher) + 4;
    constexpr std::size_t kKeyCipherAt = offsetof(StoreHeader, recordKeyCipher);
    static_assert(sizeof(StoreHeader) >=
                  kPrefix + kKeyCipherAt + sizeof(StoreHeader::recordKeyCipher));
    uint8_t* prefix = bytes.data() + begin - kPrefix;
    uint8_t kept[kPrefix];
    std::memcpy(kept, prefix, kPrefix);
    std::memcpy(prefix, bytes.data() + kKeyCipherAt, sizeof(StoreHeader::recordKeyCipher));
    StoreLittleEndian32(prefix + sizeof(StoreHeader::recordKeyCipher), slot);
    std::array<uint8_t, kFrameCodeLength> code{};
    HmacSha256(key.data(), key.size(), prefix, end - begin + kPrefix, code.data(), code.size());
    std::memcpy(prefix, kept, kPrefix);
    return code;
}

// Writes witness, frame codes and file tag into the tag bytes of a complete file.
void TagFile(const std::array<uint8_t, 32>& key, FileBuffer& bytes, std::size_t framesAt,
             uint32_t n) {
    uint8_t* tag = bytes.data() + kTagOffset;
    std::fill_n(tag, sizeof(StoreHeader::reserved2), uint8_t{0});
    std::memcpy(tag + kFileTagLength, bytes.data() + offsetof(StoreHeader, recordKeyCipher),
                kWitnessLength);
    for (uint32_t slot = 0; slot < kFrameCodeSlots; ++slot) {
        if (const auto code = FrameCode(key, bytes, framesAt, n, slot)) {
            std::memcpy(tag + kFrameCodesOffset + slot * kFrameCodeLength, code->data(),
                        code->size());
        }
    }
    const std::array<uint8_t, kFileTagLength> fileTag = FileTag(key, bytes);
    std::memcpy(tag, fileTag.data(), fileTag.size());
}

FileIdentity IdentityOfBytes(const FileBuffer& bytes) {
    FileIdentity identity;
    identity.present = true;
    Sha256(bytes.data(), bytes.size(), identity.digest.data());
    return identity;
}

// The file a save replaces: the store path, or the file a symbolic link there leads to (the link
// stays). Empty when a link leads nowhere.
fs::path RealStorePath(const fs::path& storePath) {
    struct stat info {};
    if (::lstat(storePath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return storePath;
    }
    std::error_code error;
    fs::path target = fs::canonical(storePath, error);
    return error ? fs::path() : target;
}

SaveFaultHook& FaultHook() {
    static SaveFaultHook hook;
    return hook;
}

// True when a test asked this step to fail; errno then says why, as a failing call would.
bool InjectedFault(SaveStep step) {
    const SaveFaultHook& hook = FaultHook();
    if (hook && hook(step)) {
        errno = EIO;
        return true;
    }
    return false;
}

// The recordKey field is one CBC message of two blocks; its first 15 plaintext bytes are the key.
// Its padding byte is not checked.
void DecryptRecordKey(const Blowfish& cipher, const uint8_t (&field)[16],
                      uint8_t (&key)[kRecordKeyLength]) {
    uint8_t plaintext[16];
    uint32_t chainLeft = 0;
    uint32_t chainRight = 0;
    for (std::size_t offset = 0; offset < sizeof field; offset += 8) {
        const uint32_t cipherLeft = LoadBigEndian32(field + offset);
        const uint32_t cipherRight = LoadBigEndian32(field + offset + 4);
        uint32_t left = cipherLeft;
        uint32_t right = cipherRight;
        cipher.DecryptBlock(left, right);
        StoreBigEndian32(plaintext + offset, left ^ chainLeft);
        StoreBigEndian32(plaintext + offset + 4, right ^ chainRight);
        chainLeft = cipherLeft;
        chainRight = cipherRight;
    }
    std::memcpy(key, plaintext, sizeof key);
    WipeBytes(plaintext, sizeof plaintext);
}

bool PathExists(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// "zentrova5.dat.damaged", then "zentrova5.dat.damaged-2", "-3", ...: the first name not taken.
fs::path FreeKeptAsidePath(const fs::path& storePath) {
    const std::string base = storePath.string() + ".damaged";
    if (!PathExists(base)) {
        return base;
    }
    for (int n = 2;; ++n) {
        fs::path candidate = base + "-" + std::to_string(n);
        if (!PathExists(candidate)) {
            return candidate;
        }
    }
}

// Gives the damaged file a second name without ever replacing an existing file: a hard link
// keeps it at the store path too until the new file is renamed over it; where links are not
// supported it is renamed instead (without replacing). Returns the name used, or nothing.
std::optional<fs::path> KeepAside(const fs::path& storePath, fs::path candidate) {
    if (InjectedFault(SaveStep::KeepAside)) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (candidate.empty() || PathExists(candidate)) {
            candidate = FreeKeptAsidePath(storePath);
        }
        if (::link(storePath.c_str(), candidate.c_str()) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            if (::renameat2(AT_FDCWD, storePath.c_str(), AT_FDCWD, candidate.c_str(),
                            RENAME_NOREPLACE) == 0) {
                return candidate;
            }
            if (errno != EEXIST) {
                return std::nullopt;
            }
        }
        candidate.clear();  // taken meanwhile: look for the next free name
    }
    return std::nullopt;
}

// A save that was killed leaves its temporary file behind. Every save of a change writes its
// temporary file under the store's lock, so while this program holds that lock no writer of one
// is still at work: each such file is left over and goes (olderThan empty). Without the lock, only
// files that no save can still be writing go: an hour old.
void RemoveAbandonedTemporaries(const fs::path& target,
                                std::optional<std::chrono::hours> olderThan = std::nullopt) {
    const std::string prefix = TemporaryPrefix(target);
    const auto cutoff =
        fs::file_time_type::clock::now() - olderThan.value_or(std::chrono::hours(0));
    std::error_code error;
    for (auto it = fs::directory_iterator(target.parent_path(), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kTemporaryRandomLength ||
            name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError) &&
            (!olderThan || it->last_write_time(entryError) < cutoff) && !entryError) {
            ::unlink(it->path().c_str());
        }
    }
}

}  // namespace

ScopedSaveFault::ScopedSaveFault(SaveFaultHook hook) : previous_(std::move(FaultHook())) {
    FaultHook() = std::move(hook);
}

ScopedSaveFault::~ScopedSaveFault() {
    FaultHook() = std::move(previous_);
}

void TokenStore::ClearRecords() {
    for (TokenRecord& record : records_) {
        Wipe(record);
    }
    records_.clear();
    slots_.clear();
    recordCipher_.reset();
    ++listVersion_;
}

TokenStore::ReadOutcome TokenStore::ReadBytes(FileBuffer& bytes, const FileBuffer* compare) {
    bytes.clear();
    // O_NONBLOCK: a FIFO or device in the store's place is looked at, never waited on.
    const int fd = ::open(storePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        systemError_ = errno;
        // Missing means a fresh start only when nothing at all is there (not a dangling link).
        if (errno == ENOENT && !PathExists(storePath_)) {
            return ReadOutcome::Missing;
        }
        return ReadOutcome::Failed;
    }
    auto failed = [&](int error) {
        systemError_ = error;
        ::close(fd);
        bytes.clear();
        return ReadOutcome::Failed;
    };
    auto readSome = [&](uint8_t* into, std::size_t room) -> ssize_t {
        for (;;) {
            const ssize_t got = ::read(fd, into, room);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return failed(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFileError);
    }
    // The whole file in one reading: header and frames always come from the same file.
    const auto expected = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    const std::size_t bound = options_.maxFileBytes;
    if (bound != 0 && expected > bound) {
        return failed(EFBIG);
    }
    std::size_t filled = 0;
    if (compare != nullptr) {
        // Compared piece by piece with what this store last read or wrote: an unchanged file is
        // never copied.
        std::vector<uint8_t> piece(std::size_t{64} << 10);
        for (;;) {
            const ssize_t got = readSome(piece.data(), piece.size());
            if (got < 0) {
                return failed(errno);
            }
            const auto length = static_cast<std::size_t>(got);
            if (length != 0 && filled + length <= compare->size() &&
                std::memcmp(compare->data() + filled, piece.data(), length) == 0) {
                filled += length;
                continue;
            }
            if (length == 0 && filled == compare->size()) {
                ::close(fd);
                return ReadOutcome::Unchanged;
            }
            // Different: what matched so far, this piece, then the rest as any reading.
            bytes.resize(std::max(expected, filled + length) + 1);
            std::memcpy(bytes.data(), compare->data(), filled);
            std::memcpy(bytes.data() + filled, piece.data(), length);
            filled += length;
            if (length == 0) {
                ::close(fd);
                bytes.resize(filled);
                return ReadOutcome::Read;
            }
            break;
        }
    } else {
        bytes.resize(expected + 1);
    }
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = readSome(bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            return failed(errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (bound != 0 && filled > bound) {
            return failed(EFBIG);  // grew while read
        }
    }
    ::close(fd);
    bytes.resize(filled);
    return ReadOutcome::Read;
}

void TokenStore::AdoptBytes(FileBuffer bytes) {
    ClearRecords();
    fileBytes_ = std::move(bytes);
    filePresent_ = true;
    identityComputed_ = false;
    identityKnown_ = true;
    readIncomplete_ = false;
    ++readings_;
}

// No file at the store path: an empty store.
void TokenStore::ForgetFile() {
    ClearRecords();
    fileBytes_.clear();
    filePresent_ = false;
    identityComputed_ = false;
    identityKnown_ = true;
    readIncomplete_ = false;
    ++readings_;
}

const FileIdentity& TokenStore::LastFileIdentity() const {
    if (!identityComputed_) {
        identity_ = filePresent_ ? IdentityOfBytes(fileBytes_) : FileIdentity{};
        identityComputed_ = true;
    }
    return identity_;
}

TokenStore::ReadOutcome TokenStore::ReadFile() {
    ClearRecords();
    fileBytes_.clear();
    readIncomplete_ = false;
    FileBuffer bytes;
    const ReadOutcome read = ReadBytes(bytes, nullptr);
    switch (read) {
        case ReadOutcome::Missing:
            ForgetFile();
            break;
        case ReadOutcome::Failed:
            readIncomplete_ = true;
            identityKnown_ = false;
            break;
        case ReadOutcome::Read:
        case ReadOutcome::Unchanged:
            AdoptBytes(std::move(bytes));
            break;
    }
    return read;
}

std::array<uint8_t, 32> TokenStore::TagKey() {
    std::array<uint8_t, 20> storeKey = StoreKey(pin_);
    std::array<uint8_t, 32> key{};
    HmacSha256(storeKey.data(), storeKey.size(), reinterpret_cast<const uint8_t*>(kTagKeyLabel),
               sizeof kTagKeyLabel - 1, key.data(), key.size());
    WipeBytes(storeKey.data(), storeKey.size());
    return key;
}

std::array<uint8_t, 20> TokenStore::CurrentPinVerifier() {
    if (!pinVerifier_) {
        pinVerifier_ = PinVerifier(pin_);
    }
    return *pinVerifier_;
}

bool TokenStore::VerifierMatches(std::string_view pin) {
    const bool current =
        pin.size() == pin_.size() && ConstantTimeEqual(pin.data(), pin_.data(), pin.size());
    const std::array<uint8_t, 20> expected = current ? CurrentPinVerifier() : PinVerifier(pin);
    return ConstantTimeEqual(expected.data(), header_.pinVerifier, sizeof header_.pinVerifier);
}

// Nothing known of a file's header or damage: before a reading, or when the file is gone.
void TokenStore::ForgetHeader() {
    header_ = StoreHeader{};
    keyBlock_ = KeyBlock{};
    framesAt_ = kHeaderSize;
    newerFormat_ = false;
    resealFailed_ = false;
    damage_ = StoreDamage::None;
    unreadTokens_.clear();
    missingTokens_ = 0;
    keptAsidePath_.clear();
    damagedFileKeptAside_ = false;
}

// The header of fileBytes_; damage and the kept-aside name as LoadHeader describes.
bool TokenStore::ParseHeader() {
    ForgetHeader();
    if (fileBytes_.size() < kHeaderSize) {
        status_ = StoreStatus::ReadFellShort;
        damage_ = StoreDamage::TruncatedHeader;
        keptAsidePath_ = FreeKeptAsidePath(RealStorePath(storePath_));
        return false;
    }
    std::memcpy(&header_, fileBytes_.data(), kHeaderSize);
    newerFormat_ = header_.version > kKeyBlockStoreVersion;
    if (header_.version == kKeyBlockStoreVersion) {
        const KeyBlockReading reading = ParseKeyBlock(std::span<const uint8_t>(
            fileBytes_.data() + kHeaderSize, fileBytes_.size() - kHeaderSize));
        if (reading.problem == KeyBlockProblem::UnknownDerivation) {
            newerFormat_ = true;  // a newer program's derivation: neither read nor written
        }
        if (reading.problem != KeyBlockProblem::None) {
            status_ = StoreStatus::ReadFellShort;
            damage_ = StoreDamage::BadKeyBlock;
            keptAsidePath_ = FreeKeptAsidePath(RealStorePath(storePath_));
            return false;
        }
        keyBlock_ = reading.block;
        framesAt_ = kHeaderSize + keyBlock_.Length();
        if ((keyBlock_.contentFlags & ~kKnownContentFlags) != 0) {
            newerFormat_ = true;
        }
    }

    // Without a PIN the store is keyed by the default PIN and this device; a current-form verifier
    // that does not match means a store from another device (or a damaged header), whose records
    // would decrypt to garbage.
    if (header_.pinEnabled == 0 && header_.version != 0 && !VerifierMatches(options_.defaultPin)) {
        damage_ = StoreDamage::ForeignDevice;
        keptAsidePath_ = FreeKeptAsidePath(RealStorePath(storePath_));
    }
    return true;
}

bool TokenStore::LoadHeader() {
    EnsureDeviceId();
    status_ = StoreStatus::None;
    ForgetHeader();
    ClearRecords();
    unsaved_ = false;
    needsPin_ = false;

    switch (ReadFile()) {
        case ReadOutcome::Missing:
            status_ = StoreStatus::OpenForReadingFailed;
            return false;
        case ReadOutcome::Failed:
            // Start-up tells a missing file from one that is there by looking at the path.
            status_ = StoreStatus::OpenForReadingFailed;
            return false;
        case ReadOutcome::Read:
        case ReadOutcome::Unchanged:
            break;
    }
    return ParseHeader();
}

bool TokenStore::LoadRecords() {
    ClearRecords();
    unreadTokens_.clear();
    missingTokens_ = 0;
    auto markDamaged = [this](StoreDamage damage) {
        if (damage_ == StoreDamage::None) {
            damage_ = damage;
            keptAsidePath_ = FreeKeptAsidePath(RealStorePath(storePath_));
        }
        status_ = StoreStatus::ReadFellShort;
    };
    if (readIncomplete_) {
        status_ = StoreStatus::ReadFailed;
        return false;
    }
    if (!filePresent_) {
        status_ = StoreStatus::OpenForReadingFailed;  // no file: an empty store
        return false;
    }
    if (damage_ == StoreDamage::TruncatedHeader || damage_ == StoreDamage::BadKeyBlock) {
        return true;  // without a header (or its key block) there are no frames to read
    }
    if (damage_ == StoreDamage::ForeignDevice) {
        status_ = StoreStatus::ReadFellShort;
        return false;
    }
    // The current PIN must open this header on this device, or every record would be garbage.
    // (A legacy verifier says nothing about the device; there the frames' padding tells.)
    if (header_.version != 0 && !VerifierMatches(pin_)) {
        markDamaged(StoreDamage::ForeignDevice);
        return false;
    }

    // The recordKey: the first 15 bytes of the 16-byte field decrypted under the storeKey; the
    // padding byte is not checked.
    std::array<uint8_t, 20> storeKey = StoreKey(pin_);
    const Blowfish& keyCipher = StoreKeyCipher(storeKey);
    WipeBytes(storeKey.data(), storeKey.size());
    uint8_t recordKey[kRecordKeyLength];
    DecryptRecordKey(keyCipher, header_.recordKeyCipher, recordKey);
    recordCipher_.emplace(recordKey, sizeof recordKey);
    Wipe(recordKey);

    // The tag decides first. A matching file tag vouches for every byte; when it fails, each
    // frame must match its frame code. A file without a (current) tag is checked frame by frame
    // as older versions did: the padding, and key lengths that fit their fields.
    std::array<uint8_t, 32> tagKey = TagKey();
    const TagState tagState = TagStateOf(header_);
    const bool tagMatches =
        tagState != TagState::Untagged &&
        ConstantTimeEqual(FileTag(tagKey, fileBytes_).data(), header_.reserved2, kFileTagLength);
    // A stale witness with a matching tag: only the witness changed.
    if (tagState == TagState::Stale && tagMatches && !NewerFormat()) {
        markDamaged(StoreDamage::TagMismatch);
    }
    // A newer format may tag differently: it is read as far as the frames tell, never written.
    const bool codesDecide = tagState == TagState::Tagged && !tagMatches && !NewerFormat();
    const std::size_t size = fileBytes_.size();
    const uint32_t expected = header_.tokenCount;
    // The header's tokenCount may be the damaged byte: the codes are tried for the frame count
    // the file's size gives too.
    const uint32_t onGrid =
        static_cast<uint32_t>(std::min<std::size_t>((size - framesAt_) / kGridFrame, 1u << 30));
    std::vector<std::pair<uint64_t, bool>> codeCache;  // (frame count << 32 | slot, matches)
    auto codeMatches = [&](uint32_t n, uint32_t i) {
        if (i >= n) {
            return false;
        }
        const uint32_t slot = i / FramesPerCode(n);
        if (slot >= kFrameCodeSlots) {
            return false;
        }
        const uint64_t key = (uint64_t{n} << 32) | slot;
        for (const auto& [cached, matches] : codeCache) {
            if (cached == key) {
                return matches;
            }
        }
        const auto code = FrameCode(tagKey, fileBytes_, framesAt_, n, slot);
        const bool matches = code && ConstantTimeEqual(code->data(),
                                                       header_.reserved2 + kFrameCodesOffset +
                                                           slot * kFrameCodeLength,
                                                       kFrameCodeLength);
        codeCache.emplace_back(key, matches);
        return matches;
    };
    auto frameChecksOut = [&](uint32_t i, std::size_t offset, uint32_t length) {
        if (codesDecide) {
            return length == kRecordFrameLength && offset == framesAt_ + i * kGridFrame + 4 &&
                   (codeMatches(expected, i) || (onGrid != expected && codeMatches(onGrid, i)));
        }
        if (tagMatches) {
            return true;
        }
        // A frame whose padding is wrong was not encrypted under this key. The last block
        // (decrypted from its predecessor) holds the padding; the block with the key lengths
        // must give lengths that fit their fields. The record itself, its first 968 bytes, is
        // decrypted when first needed.
        constexpr std::size_t kBlock = 8;
        constexpr std::size_t kLengthsBlock = offsetof(TokenRecord, userKeyLength) / kBlock;
        static_assert(offsetof(TokenRecord, hostKeyLength) / kBlock == kLengthsBlock);
        if (length % kBlock != 0) {
            return false;
        }
        uint8_t block[kBlock];
        recordCipher_->DecryptCbcRange(fileBytes_.data() + offset, length / kBlock - 1, 1, block);
        const uint8_t pad = block[kBlock - 1];
        if (pad == 0 || pad > kBlock ||
            !std::all_of(block + kBlock - pad, block + kBlock,
                         [&](uint8_t b) { return b == pad; })) {
            return false;
        }
        recordCipher_->DecryptCbcRange(fileBytes_.data() + offset, kLengthsBlock, 1, block);
        constexpr std::size_t kAt = offsetof(TokenRecord, userKeyLength) % kBlock;
        return LoadLittleEndian16(block + kAt) <= sizeof(TokenRecord::userKey) &&
               LoadLittleEndian16(block + kAt + 2) <= sizeof(TokenRecord::hostKey);
    };
    // The serial number of a frame that could not be read, where its field decrypts to plain
    // text (damage elsewhere in the frame).
    auto serialOf = [&](std::size_t offset, uint32_t length) -> std::string {
        constexpr std::size_t kFirst = offsetof(TokenRecord, serialNumber) / 8;
        constexpr std::size_t kBlocks = sizeof(TokenRecord::serialNumber) / 8;
        if (length < offsetof(TokenRecord, tokenName) || size - offset < length) {
            return {};
        }
        char field[sizeof(TokenRecord::serialNumber)];
        recordCipher_->DecryptCbcRange(fileBytes_.data() + offset, kFirst, kBlocks,
                                       reinterpret_cast<uint8_t*>(field));
        const std::string_view text = TextField(field);
        if (text.empty() || text.size() == sizeof field ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
            return {};
        }
        return std::string(text);
    };

    // Room only for the frames that the file can actually hold.
    slots_.reserve(std::min<uint64_t>(expected, (size - framesAt_) / (4 + kMinFrameLength)));

    // Frame by frame; a frame that does not check out is skipped and named, the others load. After
    // a broken length the next frame is looked for on the 980-byte grid.
    std::size_t offset = framesAt_;
    for (uint32_t i = 0;; ++i) {
        const bool announced = i < expected;
        if (size - offset < 4) {
            if (announced) {
                markDamaged(StoreDamage::TruncatedFrame);
                if (offset < size) {
                    unreadTokens_.push_back({i, {}});
                    ++i;
                }
                missingTokens_ = expected - std::min(i, expected);
            } else if (offset < size) {
                markDamaged(StoreDamage::TrailingFrames);
            }
            break;
        }
        if (!announced) {
            // Frames beyond tokenCount would be dropped by the next save: kept aside first.
            markDamaged(StoreDamage::TrailingFrames);
        }
        const uint32_t length = LoadLittleEndian32(fileBytes_.data() + offset);
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            markDamaged(StoreDamage::BadFrameLength);
            if (announced) {
                unreadTokens_.push_back({i, serialOf(offset + 4, kRecordFrameLength)});
            }
            offset = std::min(size, offset + kGridFrame);
            continue;
        }
        if (size - offset - 4 < length) {
            markDamaged(StoreDamage::TruncatedFrame);
            if (announced) {
                unreadTokens_.push_back({i, {}});
                missingTokens_ = expected - i - 1;
            }
            break;
        }
        if (!frameChecksOut(i, offset + 4, length)) {
            markDamaged(StoreDamage::BadFrameContent);
            if (announced) {
                unreadTokens_.push_back({i, serialOf(offset + 4, length)});
            }
            offset += 4 + length;
            continue;
        }
        slots_.push_back(Slot{offset + 4, -1});
        offset += 4 + length;
    }
    // A header field the frames do not show (the tag covers every byte).
    if (codesDecide) {
        markDamaged(StoreDamage::TagMismatch);
    }
    WipeBytes(tagKey.data(), tagKey.size());
    return damage_ == StoreDamage::None;
}

StoreAccess TokenStore::Refresh() {
    if (needsPin_) {
        return StoreAccess::PinChanged;
    }
    // Whether another program saved is told by the content alone: what is there now against
    // the bytes this store last read or wrote.
    const bool known = identityKnown_ && !readIncomplete_;
    FileBuffer bytes;
    const ReadOutcome read = ReadBytes(bytes, known && filePresent_ ? &fileBytes_ : nullptr);
    if (read == ReadOutcome::Failed) {
        ClearRecords();
        fileBytes_.clear();
        readIncomplete_ = true;
        identityKnown_ = false;
        status_ = StoreStatus::ReadFailed;
        return StoreAccess::Unreadable;
    }
    if (read == ReadOutcome::Unchanged ||
        (read == ReadOutcome::Missing && known && !filePresent_)) {
        return StoreAccess::Ready;
    }
    // Another program saved (or this store never read the file): read what is there now.
    EnsureDeviceId();
    std::string pin = pin_;
    ScopedWipe pinWipe(pin);
    unsaved_ = false;
    if (read == ReadOutcome::Read) {
        AdoptBytes(std::move(bytes));
    } else {
        ForgetFile();
    }
    if (read == ReadOutcome::Missing) {
        // Removed by someone: an empty store without a PIN.
        ForgetHeader();
        AssignPin(CutAtCharacterBoundary(options_.defaultPin, kPinBufferSize - 1));
        return StoreAccess::Ready;
    }
    if (!ParseHeader()) {
        return StoreAccess::Ready;  // damaged: kept aside at the next save, like at start-up
    }
    if (header_.pinEnabled == 0) {
        AssignPin(CutAtCharacterBoundary(options_.defaultPin, kPinBufferSize - 1));
    } else if (!CheckPin(pin)) {
        // Never decrypt (or write) with the old PIN: the new one must be typed first.
        needsPin_ = true;
        writeBackAllowed_ = false;
        return StoreAccess::PinChanged;
    }
    LoadRecords();
    return StoreAccess::Ready;
}

StoreAccess TokenStore::BeginChange(StoreLock& lock, std::chrono::milliseconds wait) {
    saveUnconfirmed_ = false;  // of this change's save alone
    // The lock belongs to the file a save replaces: a store reached through a symbolic link is
    // locked beside the file it leads to, so programs reaching it by any path wait for each
    // other. The link is followed once here; the save of this change writes that same file.
    changeTarget_ = RealStorePath(storePath_);
    const bool besideData = changeTarget_ == storePath_ && options_.storeFile.empty();
    const LockOutcome locked =
        besideData || changeTarget_.empty()
            ? lock.Acquire(options_.dataDirectory, wait, options_.waitObserver)
            : lock.AcquireFile(LockFileFor(changeTarget_), wait, options_.waitObserver);
    switch (locked) {
        case LockOutcome::Acquired:
            break;
        case LockOutcome::Busy:
            return StoreAccess::Busy;
        case LockOutcome::Cancelled:
            return StoreAccess::Cancelled;
        case LockOutcome::Failed:
            systemError_ = lock.Error();
            return StoreAccess::LockFailed;
    }
    if (!changeTarget_.empty()) {
        RemoveAbandonedTemporaries(changeTarget_);
    }
    const StoreAccess access = Refresh();
    if (access != StoreAccess::Ready) {
        lock.Release();
    }
    return access;
}

bool TokenStore::SaveFailed(bool imageBuilt) {
    systemError_ = errno;
    status_ = StoreStatus::WriteFailed;
    // What is in the file is no longer known for sure: the next change reads it again.
    identityKnown_ = false;
    if (imageBuilt && !identityComputed_) {
        // fileBytes_ now holds the image, not the file: a digest that matches no file.
        identity_ = FileIdentity{true, {}};
        identityComputed_ = true;
    }
    return false;
}

bool TokenStore::Save() {
    saveUnconfirmed_ = false;
    EnsureDeviceId();
    // A file that could not be read completely may hold tokens this list lacks.
    if (readIncomplete_ || needsPin_) {
        status_ = StoreStatus::ReadFailed;
        return false;
    }
    // A newer version's file is read as far as this version understands it, never written.
    if (NewerFormat()) {
        errno = EROFS;
        return SaveFailed(false);
    }
    // A symbolic link at the store path stays: the file it leads to is replaced, the one whose
    // lock the change holds (followed when the change began).
    const fs::path target = changeTarget_.empty() ? RealStorePath(storePath_) : changeTarget_;
    if (target.empty()) {
        errno = ENOENT;
        return SaveFailed(false);
    }
    StoreHeader header{};
    if (!BuildImage(header)) {
        return SaveFailed(false);
    }
    if (!ReplaceFile(target, header)) {
        return SaveFailed(true);
    }
    filePresent_ = true;
    identityComputed_ = false;
    identityKnown_ = true;
    unsaved_ = false;
    return true;
}

bool TokenStore::BuildImage(StoreHeader& header) {
    // A fresh record key at every save: no two saves share a key or ciphertext, so every frame
    // is encrypted again.
    uint8_t recordKey[kRecordKeyLength];
    if (InjectedFault(SaveStep::RecordKey) || !RandomBytes(recordKey, sizeof recordKey)) {
        return false;
    }
    header = header_;
    {
        std::array<uint8_t, 20> storeKey = StoreKey(pin_);
        if (keyBlock_.Protected() && (keyProblem_ != DeviceKeyProblem::None || resealFailed_)) {
            // No device key: nothing is written that could not be opened again.
            WipeBytes(storeKey.data(), storeKey.size());
            Wipe(recordKey);
            errno = EACCES;
            return false;
        }
        const std::vector<uint8_t> keyCipher =
            StoreKeyCipher(storeKey).EncryptCbc(recordKey, sizeof recordKey);
        WipeBytes(storeKey.data(), storeKey.size());
        static_assert(sizeof header.recordKeyCipher == 16);
        std::memcpy(header.recordKeyCipher, keyCipher.data(), sizeof header.recordKeyCipher);
    }
    const std::size_t count = slots_.size();
    header.tokenCount = static_cast<uint32_t>(count);
    header.version = WrittenVersion();
    const std::array<uint8_t, 20> verifier = CurrentPinVerifier();
    std::memcpy(header.pinVerifier, verifier.data(), verifier.size());
    Blowfish cipher(recordKey, sizeof recordKey);
    Wipe(recordKey);

    // 188 bytes of header, then 980 per token. Frame i goes where its place on that grid is; when
    // no frame still to be read lies below its new place, the image is written over the bytes
    // read (a few frames are read before any is written).
    // In version 3 the key block sits between the header and the frames.
    const std::vector<uint8_t> keyBlock = header.version == kKeyBlockStoreVersion
                                              ? SerializeKeyBlock(keyBlock_)
                                              : std::vector<uint8_t>();
    const std::size_t framesAt = kHeaderSize + keyBlock.size();
    auto place = [framesAt](std::size_t i) { return framesAt + i * kGridFrame + 4; };
    bool inPlace = true;
    for (std::size_t i = 0; i < count && inPlace; ++i) {
        inPlace = slots_[i].record >= 0 || slots_[i].frame >= place(i);
    }
    const std::size_t size = framesAt + count * kGridFrame;
    FileBuffer separate;
    if (!inPlace) {
        separate.resize(size);
    } else if (fileBytes_.size() < size) {
        fileBytes_.resize(size);
    }
    uint8_t* image = inPlace ? fileBytes_.data() : separate.data();
    // Frames [first, last) decrypted a batch at a time and encrypted again into the image, the
    // batch's chains side by side.
    auto encryptFrames = [&](std::size_t first, std::size_t last) {
        constexpr std::size_t kBatch = 32;
        TokenRecord plaintext[kBatch];
        for (; first < last; first += kBatch) {
            const std::size_t batch = std::min(kBatch, last - first);
            for (std::size_t k = 0; k < batch; ++k) {
                const TokenRecord& record = Peek(first + k, plaintext[k]);
                if (&record != &plaintext[k]) {
                    plaintext[k] = record;
                }
                StoreLittleEndian32(image + place(first + k) - 4, kRecordFrameLength);
            }
            cipher.EncryptCbcMessages(reinterpret_cast<const uint8_t*>(plaintext),
                                      sizeof(TokenRecord), sizeof(TokenRecord),
                                      image + place(first), kGridFrame, batch);
        }
        Wipe(plaintext);
    };
    // A long list is shared with a second thread, when the first half's frames lie below where
    // the second half is written (always so in a separate image).
    constexpr std::size_t kShareFrom = 256;
    const std::size_t half = count / 2;
    bool share = count >= kShareFrom;
    for (std::size_t i = 0; i < half && share && inPlace; ++i) {
        share = slots_[i].record >= 0 || slots_[i].frame + kRecordFrameLength <= place(half) - 4;
    }
    std::optional<std::thread> helper;
    if (share) {
        try {
            helper.emplace(encryptFrames, half, count);
        } catch (const std::system_error&) {
            share = false;  // no thread to be had: all on this one
        }
    }
    encryptFrames(0, share ? half : count);
    if (helper) {
        helper->join();
    }
    if (!inPlace) {
        fileBytes_.swap(separate);
    }
    fileBytes_.resize(size);
    for (std::size_t i = 0; i < count; ++i) {
        slots_[i].frame = place(i);
    }
    recordCipher_.emplace(std::move(cipher));

    std::memcpy(fileBytes_.data(), &header, kHeaderSize);
    if (!keyBlock.empty()) {
        std::memcpy(fileBytes_.data() + kHeaderSize, keyBlock.data(), keyBlock.size());
    }
    framesAt_ = framesAt;
    std::array<uint8_t, 32> tagKey = TagKey();
    TagFile(tagKey, fileBytes_, framesAt, header.tokenCount);
    WipeBytes(tagKey.data(), tagKey.size());
    std::memcpy(&header, fileBytes_.data(), kHeaderSize);
    return true;
}

bool TokenStore::KeepDamagedFileAside(const fs::path& target) {
    // A store that could not be read correctly is never silently replaced: it is kept aside first.
    if (damage_ == StoreDamage::None || damagedFileKeptAside_) {
        return true;
    }
    if (PathExists(target)) {
        const std::optional<fs::path> keptAt = KeepAside(target, keptAsidePath_);
        if (!keptAt) {
            return false;
        }
        keptAsidePath_ = *keptAt;
    } else {
        keptAsidePath_.clear();  // someone removed it meanwhile: nothing to keep
    }
    damagedFileKeptAside_ = true;
    return true;
}

bool TokenStore::ReplaceFile(const fs::path& target, const StoreHeader& header) {
    // A temporary file beside the store, flushed, then renamed over it: at every moment the
    // store path holds either the previous file or the new one, complete.
    if (!EnsureDataDirectory(options_.dataDirectory)) {
        return false;
    }
    const fs::path directory = target.parent_path();
    AtomicFileWriter writer;
    if (InjectedFault(SaveStep::CreateTemporary) ||
        !writer.Create(directory, TemporaryPrefix(target), 0600)) {
        return false;
    }
    if (InjectedFault(SaveStep::Write)) {
        // As a full disk would: part of the file written, then the failure.
        (void)writer.Write(fileBytes_.data(), fileBytes_.size() / 2);
        return false;
    }
    if (!writer.Write(fileBytes_.data(), fileBytes_.size()) || InjectedFault(SaveStep::Sync) ||
        !writer.Finish() || !KeepDamagedFileAside(target) || InjectedFault(SaveStep::Rename) ||
        !writer.RenameOver(target)) {
        return false;
    }
    // The new file is in place; until its directory entry is on disk it may not last, so a
    // failed flush is a failed save (a counter value is then withheld).
    header_ = header;
    if (InjectedFault(SaveStep::SyncDirectory) || !SyncDirectory(directory)) {
        saveUnconfirmed_ = true;
        return false;
    }
    // A save outside a change holds no lock: only what no save can still be writing goes.
    RemoveAbandonedTemporaries(target, std::chrono::hours(1));
    return true;
}

}  // namespace zentrova
