// The store file: a 188-byte header, then one frame per token (a 4-byte length, 976 when written
// here, and the record encrypted under the recordKey). Saves replace the file atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "otp/byte_order.h"
#include "otp/random.h"
#include "otp/secure_memory.h"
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
constexpr uint16_t kCurrentVersion = 2;
static_assert(kRecordFrameLength == sizeof(TokenRecord) + 8);
// Temporary files are hidden names beside the store: ".zentrova5.dat." and six random characters.
constexpr std::string_view kTemporaryPrefix = ".zentrova5.dat.";
constexpr std::size_t kTemporaryRandomLength = 6;  // AtomicFileWriter's XXXXXX
static_assert(kTemporaryPrefix.substr(1, kTemporaryPrefix.size() - 2) ==
              std::string_view(kStoreFileName));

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

// A save that was killed leaves its temporary file behind. Once no save can still be writing it
// (an hour on), the next successful save removes it; fresher ones may belong to another process
// saving right now.
void RemoveStaleTemporaries(const fs::path& directory) {
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::error_code error;
    for (auto it = fs::directory_iterator(directory, error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength ||
            name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0) {
            continue;
        }
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError) &&
            it->last_write_time(entryError) < cutoff && !entryError) {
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

static FileIdentity IdentityOfStat(const struct stat& info) {
    FileIdentity identity;
    identity.present = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                          static_cast<int64_t>(info.st_mtim.tv_nsec);
    return identity;
}

void TokenStore::ClearRecords() {
    Wipe(tokens_);
    pendingFrames_.clear();
    recordCipher_.reset();
}

void TokenStore::DecryptPendingRecords() const {
    if (pendingFrames_.empty()) {
        return;
    }
    static_assert(sizeof(TokenRecord) % 8 == 0);
    for (std::size_t i = 0; i < pendingFrames_.size(); ++i) {
        recordCipher_->DecryptCbcRange(fileBytes_.data() + pendingFrames_[i], 0,
                                       sizeof(TokenRecord) / 8,
                                       reinterpret_cast<uint8_t*>(&tokens_[i]));
    }
    pendingFrames_.clear();
    recordCipher_.reset();
    fileBytes_.clear();
    fileBytes_.shrink_to_fit();
}

TokenStore::ReadOutcome TokenStore::ReadFile() {
    ClearRecords();
    fileBytes_.clear();
    readIncomplete_ = false;
    const int fd = ::open(storePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        systemError_ = errno;
        // Missing means a fresh start only when nothing at all is there (not a dangling link).
        if (errno == ENOENT && !PathExists(storePath_)) {
            identity_ = FileIdentity{};
            identityKnown_ = true;
            return ReadOutcome::Missing;
        }
        readIncomplete_ = true;
        identityKnown_ = false;
        return ReadOutcome::Failed;
    }
    auto failed = [&] {
        systemError_ = errno;
        ::close(fd);
        fileBytes_.clear();
        readIncomplete_ = true;
        identityKnown_ = false;
        return ReadOutcome::Failed;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return failed();
    }
    // The whole file in one reading: header and frames always come from the same file.
    fileBytes_.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == fileBytes_.size()) {
            fileBytes_.resize(fileBytes_.size() * 2);
        }
        const ssize_t got = ::read(fd, fileBytes_.data() + filled, fileBytes_.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed();
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    fileBytes_.resize(filled);
    identity_ = IdentityOfStat(info);
    identityKnown_ = true;
    return ReadOutcome::Read;
}

bool TokenStore::VerifierMatches(std::string_view pin) const {
    // PinVerifier is not const only because it may ask for the device identifier once.
    auto* self = const_cast<TokenStore*>(this);
    const std::array<uint8_t, 20> expected = self->PinVerifier(pin);
    return ConstantTimeEqual(expected.data(), header_.pinVerifier, sizeof header_.pinVerifier);
}

// The header of fileBytes_; damage and the kept-aside name as LoadHeader describes.
bool TokenStore::ParseHeader() {
    header_ = StoreHeader{};
    damage_ = StoreDamage::None;
    keptAsidePath_.clear();
    damagedFileKeptAside_ = false;
    if (fileBytes_.size() < kHeaderSize) {
        status_ = StoreStatus::ReadFellShort;
        damage_ = StoreDamage::TruncatedHeader;
        keptAsidePath_ = FreeKeptAsidePath(storePath_);
        return false;
    }
    std::memcpy(&header_, fileBytes_.data(), kHeaderSize);

    // Without a PIN the store is keyed by the default PIN and this device; a current-form verifier
    // that does not match means a store from another device (or a damaged header), whose records
    // would decrypt to garbage.
    if (header_.pinEnabled == 0 && header_.version != 0 && !VerifierMatches(options_.defaultPin)) {
        damage_ = StoreDamage::ForeignDevice;
        keptAsidePath_ = FreeKeptAsidePath(storePath_);
    }
    return true;
}

bool TokenStore::LoadHeader() {
    EnsureDeviceId();
    status_ = StoreStatus::None;
    header_ = StoreHeader{};
    damage_ = StoreDamage::None;
    keptAsidePath_.clear();
    damagedFileKeptAside_ = false;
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
            break;
    }
    return ParseHeader();
}

bool TokenStore::LoadRecords() {
    ClearRecords();
    auto markDamaged = [this](StoreDamage damage) {
        if (damage_ == StoreDamage::None) {
            damage_ = damage;
            keptAsidePath_ = FreeKeptAsidePath(storePath_);
        }
        status_ = StoreStatus::ReadFellShort;
    };
    if (readIncomplete_) {
        status_ = StoreStatus::ReadFailed;
        return false;
    }
    if (!identity_.present) {
        status_ = StoreStatus::OpenForReadingFailed;  // no file: an empty store
        return false;
    }
    if (damage_ == StoreDamage::TruncatedHeader) {
        return true;  // without a header there are no frames to read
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
    const Blowfish keyCipher(storeKey.data(), storeKey.size());
    WipeBytes(storeKey.data(), storeKey.size());
    uint8_t recordKey[kRecordKeyLength];
    DecryptRecordKey(keyCipher, header_.recordKeyCipher, recordKey);
    recordCipher_.emplace(recordKey, sizeof recordKey);
    Wipe(recordKey);

    // Room only for the frames that the file can actually hold.
    const std::size_t available = fileBytes_.size() - kHeaderSize;
    const std::size_t room =
        std::min<uint64_t>(header_.tokenCount, available / (4 + kMinFrameLength));
    tokens_.reserve(room);
    pendingFrames_.reserve(room);

    bool allDecrypted = true;
    std::size_t offset = kHeaderSize;
    for (uint32_t i = 0; i < header_.tokenCount; ++i) {
        if (fileBytes_.size() - offset < 4) {
            markDamaged(StoreDamage::TruncatedFrame);
            return false;
        }
        const uint32_t length = LoadLittleEndian32(fileBytes_.data() + offset);
        offset += 4;
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            markDamaged(StoreDamage::BadFrameLength);
            return false;
        }
        if (fileBytes_.size() - offset < length) {
            markDamaged(StoreDamage::TruncatedFrame);
            return false;
        }
        // A frame whose padding is wrong was not encrypted under this key and is skipped, the
        // others still load. Only the last padding byte is examined, so the frame's last block
        // (decrypted from its predecessor) tells; the record, its first 968 bytes, is decrypted
        // when first needed.
        uint8_t lastBlock[8];
        bool decrypted = length % sizeof lastBlock == 0;
        if (decrypted) {
            recordCipher_->DecryptCbcRange(fileBytes_.data() + offset,
                                           length / sizeof lastBlock - 1, 1, lastBlock);
            decrypted = lastBlock[sizeof lastBlock - 1] <= sizeof lastBlock;
        }
        if (!decrypted) {
            markDamaged(StoreDamage::BadFrameContent);
            allDecrypted = false;
            offset += length;
            continue;
        }
        tokens_.emplace_back();
        pendingFrames_.push_back(offset);
        offset += length;
    }
    // Frames beyond tokenCount would be dropped by the next save: keep the file aside first.
    if (offset != fileBytes_.size()) {
        markDamaged(StoreDamage::TrailingFrames);
        allDecrypted = false;
    }
    if (pendingFrames_.empty()) {
        recordCipher_.reset();
        fileBytes_.clear();
        fileBytes_.shrink_to_fit();
    }
    return allDecrypted;
}

StoreAccess TokenStore::Refresh() {
    if (needsPin_) {
        return StoreAccess::PinChanged;
    }
    if (identityKnown_ && !readIncomplete_) {
        struct stat info {};
        FileIdentity now;
        if (::stat(storePath_.c_str(), &info) == 0) {
            now = IdentityOfStat(info);
        } else if (errno != ENOENT) {
            systemError_ = errno;
            return StoreAccess::Unreadable;
        }
        if (now == identity_) {
            return StoreAccess::Ready;
        }
    }
    // Another program saved (or this store never read the file): read what is there now.
    EnsureDeviceId();
    std::string pin = pin_;
    ScopedWipe pinWipe(pin);
    const ReadOutcome read = ReadFile();
    if (read == ReadOutcome::Failed) {
        status_ = StoreStatus::ReadFailed;
        return StoreAccess::Unreadable;
    }
    unsaved_ = false;
    ClearRecords();
    if (read == ReadOutcome::Missing) {
        // Removed by someone: an empty store without a PIN.
        header_ = StoreHeader{};
        damage_ = StoreDamage::None;
        keptAsidePath_.clear();
        damagedFileKeptAside_ = false;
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
        unlocked_ = false;
        return StoreAccess::PinChanged;
    }
    LoadRecords();
    return StoreAccess::Ready;
}

StoreAccess TokenStore::BeginChange(StoreLock& lock, std::chrono::milliseconds wait) {
    switch (lock.Acquire(options_.dataDirectory, wait)) {
        case LockOutcome::Acquired:
            break;
        case LockOutcome::Busy:
            return StoreAccess::Busy;
        case LockOutcome::Failed:
            systemError_ = lock.Error();
            return StoreAccess::LockFailed;
    }
    const StoreAccess access = Refresh();
    if (access != StoreAccess::Ready) {
        lock.Release();
    }
    return access;
}

bool TokenStore::Save() {
    EnsureDeviceId();
    auto fail = [this] {
        systemError_ = errno;
        status_ = StoreStatus::WriteFailed;
        // What is in the file is no longer known for sure: the next change reads it again.
        identityKnown_ = false;
        return false;
    };
    // A file that could not be read completely may hold tokens this list lacks.
    if (readIncomplete_ || needsPin_) {
        status_ = StoreStatus::ReadFailed;
        return false;
    }
    DecryptPendingRecords();

    uint8_t recordKey[kRecordKeyLength];
    if (InjectedFault(SaveStep::RecordKey) || !RandomBytes(recordKey, sizeof recordKey)) {
        return fail();
    }
    StoreHeader header = header_;
    {
        std::array<uint8_t, 20> storeKey = StoreKey(pin_);
        const std::vector<uint8_t> keyCipher =
            Blowfish(storeKey.data(), storeKey.size()).EncryptCbc(recordKey, sizeof recordKey);
        WipeBytes(storeKey.data(), storeKey.size());
        static_assert(sizeof header.recordKeyCipher == 16);
        std::memcpy(header.recordKeyCipher, keyCipher.data(), sizeof header.recordKeyCipher);
    }
    header.tokenCount = static_cast<uint32_t>(tokens_.size());
    header.version = kCurrentVersion;
    const std::array<uint8_t, 20> verifier = PinVerifier(pin_);
    std::memcpy(header.pinVerifier, verifier.data(), verifier.size());

    // The whole file in memory first: 188 + 980 bytes per token.
    std::vector<uint8_t> bytes(kHeaderSize + tokens_.size() * (4 + kRecordFrameLength));
    std::memcpy(bytes.data(), &header, kHeaderSize);
    {
        const Blowfish recordCipher(recordKey, sizeof recordKey);
        Wipe(recordKey);
        uint8_t* out = bytes.data() + kHeaderSize;
        for (const TokenRecord& record : tokens_) {
            const std::vector<uint8_t> frame =
                recordCipher.EncryptCbc(reinterpret_cast<const uint8_t*>(&record), sizeof record);
            StoreLittleEndian32(out, static_cast<uint32_t>(frame.size()));
            std::memcpy(out + 4, frame.data(), frame.size());
            out += 4 + frame.size();
        }
    }

    // A temporary file beside the store, flushed, then renamed over it: at every moment the
    // store path holds either the previous file or the new one, complete.
    const fs::path& directory = options_.dataDirectory;
    if (!EnsureDataDirectory(directory)) {
        return fail();
    }
    AtomicFileWriter writer;
    if (InjectedFault(SaveStep::CreateTemporary) ||
        !writer.Create(directory, kTemporaryPrefix, 0600)) {
        return fail();
    }
    if (InjectedFault(SaveStep::Write)) {
        // As a full disk would: part of the file written, then the failure.
        (void)writer.Write(bytes.data(), bytes.size() / 2);
        return fail();
    }
    if (!writer.Write(bytes.data(), bytes.size())) {
        return fail();
    }
    struct stat written {};
    if (InjectedFault(SaveStep::Sync) || !writer.Finish(&written)) {
        return fail();
    }

    // A store that could not be read correctly is never silently replaced: it is kept aside first.
    if (damage_ != StoreDamage::None && !damagedFileKeptAside_) {
        if (PathExists(storePath_)) {
            const std::optional<fs::path> keptAt = KeepAside(storePath_, keptAsidePath_);
            if (!keptAt) {
                return fail();
            }
            keptAsidePath_ = *keptAt;
        } else {
            keptAsidePath_.clear();  // someone removed it meanwhile: nothing to keep
        }
        damagedFileKeptAside_ = true;
    }

    if (InjectedFault(SaveStep::Rename) || !writer.Replace(storePath_)) {
        return fail();
    }
    RemoveStaleTemporaries(directory);
    header_ = header;
    identity_ = IdentityOfStat(written);
    identityKnown_ = true;
    unsaved_ = false;
    return true;
}

}  // namespace zentrova
