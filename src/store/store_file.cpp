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

#include "otp/random.h"
#include "otp/wipe.h"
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
constexpr std::size_t kTemporaryRandomLength = 6;  // mkostemp's XXXXXX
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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const fs::path& path) {
    return File(std::fopen(path.c_str(), "rbe"));
}

uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

void StoreLittleEndian32(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t LoadBigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

void StoreBigEndian32(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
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
        StoreBigEndian32(left ^ chainLeft, plaintext + offset);
        StoreBigEndian32(right ^ chainRight, plaintext + offset + 4);
        chainLeft = cipherLeft;
        chainRight = cipherRight;
    }
    std::memcpy(key, plaintext, sizeof key);
    WipeBytes(plaintext, sizeof plaintext);
}

bool WriteAll(int fd, const uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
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

// Flushes the directory entry changes (the rename) to disk. Some file systems refuse fsync on a
// directory; the file itself is already on disk then, so that is not a failed save.
void SyncDirectory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

bool TokenStore::LoadHeader() {
    EnsureDeviceId();
    status_ = StoreStatus::None;
    header_ = StoreHeader{};
    damage_ = StoreDamage::None;
    keptAsidePath_.clear();
    damagedFileKeptAside_ = false;

    const File file = OpenForReading(storePath_);
    if (!file) {
        status_ = StoreStatus::OpenForReadingFailed;
        return false;
    }
    StoreHeader loaded{};
    if (std::fread(&loaded, 1, kHeaderSize, file.get()) != kHeaderSize) {
        status_ = StoreStatus::ReadFellShort;
        damage_ = StoreDamage::TruncatedHeader;
        keptAsidePath_ = FreeKeptAsidePath(storePath_);
        return false;
    }
    header_ = loaded;

    // Without a PIN the store is keyed by the default PIN and this device; a current-form verifier
    // that does not match means a store from another device (or a damaged header), whose records
    // would decrypt to garbage.
    if (header_.pinEnabled == 0 && header_.version != 0) {
        const std::array<uint8_t, 20> expected = PinVerifier(options_.defaultPin);
        if (std::memcmp(expected.data(), header_.pinVerifier, expected.size()) != 0) {
            damage_ = StoreDamage::ForeignDevice;
            keptAsidePath_ = FreeKeptAsidePath(storePath_);
        }
    }
    return true;
}

bool TokenStore::LoadRecords() {
    const File file = OpenForReading(storePath_);
    if (!file) {
        status_ = StoreStatus::OpenForReadingFailed;
        return false;
    }
    auto markDamaged = [this](StoreDamage damage) {
        if (damage_ == StoreDamage::None) {
            damage_ = damage;
            keptAsidePath_ = FreeKeptAsidePath(storePath_);
        }
        status_ = StoreStatus::ReadFellShort;
    };

    if (damage_ == StoreDamage::ForeignDevice) {
        status_ = StoreStatus::ReadFellShort;
        return false;
    }
    // The current PIN must open this header on this device, or every record would be garbage.
    // (A legacy verifier says nothing about the device; there the frames' padding tells.)
    if (header_.version != 0) {
        const std::array<uint8_t, 20> expected = PinVerifier(pin_);
        if (std::memcmp(expected.data(), header_.pinVerifier, expected.size()) != 0) {
            markDamaged(StoreDamage::ForeignDevice);
            return false;
        }
    }

    // The recordKey: the first 15 bytes of the 16-byte field decrypted under the storeKey; the
    // padding byte is not checked.
    std::array<uint8_t, 20> storeKey = StoreKey(pin_);
    const Blowfish keyCipher(storeKey.data(), storeKey.size());
    WipeBytes(storeKey.data(), storeKey.size());
    uint8_t recordKey[kRecordKeyLength];
    DecryptRecordKey(keyCipher, header_.recordKeyCipher, recordKey);
    const Blowfish recordCipher(recordKey, sizeof recordKey);
    std::memset(recordKey, 0, sizeof recordKey);

    if (std::fseek(file.get(), static_cast<long>(kHeaderSize), SEEK_SET) != 0) {
        markDamaged(StoreDamage::TruncatedFrame);
        return false;
    }
    // Room only for the frames that the file can actually hold.
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 &&
        info.st_size > static_cast<off_t>(kHeaderSize)) {
        const auto available = static_cast<uint64_t>(info.st_size) - kHeaderSize;
        tokens_.reserve(tokens_.size() +
                        std::min<uint64_t>(header_.tokenCount, available / (4 + kMinFrameLength)));
    }

    bool allDecrypted = true;
    std::vector<uint8_t> plaintext;
    std::array<uint8_t, kMaxFrameLength> frame;
    for (uint32_t i = 0; i < header_.tokenCount; ++i) {
        uint8_t lengthBytes[4];
        if (std::fread(lengthBytes, 1, sizeof lengthBytes, file.get()) != sizeof lengthBytes) {
            markDamaged(StoreDamage::TruncatedFrame);
            return false;
        }
        const uint32_t length = LoadLittleEndian32(lengthBytes);
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            markDamaged(StoreDamage::BadFrameLength);
            return false;
        }
        if (std::fread(frame.data(), 1, length, file.get()) != length) {
            markDamaged(StoreDamage::TruncatedFrame);
            return false;
        }
        // The record is the first 968 decrypted bytes; a frame whose padding is wrong was not
        // encrypted under this key and is skipped, the others still load.
        if (!recordCipher.DecryptCbcBlocks(frame.data(), length, plaintext)) {
            markDamaged(StoreDamage::BadFrameContent);
            allDecrypted = false;
            continue;
        }
        TokenRecord record;
        std::memcpy(&record, plaintext.data(), sizeof record);
        tokens_.push_back(record);
    }
    std::fill(plaintext.begin(), plaintext.end(), uint8_t{0});
    return allDecrypted;
}

bool TokenStore::Save() {
    EnsureDeviceId();
    auto fail = [this] {
        status_ = StoreStatus::WriteFailed;
        return false;
    };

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
        std::memset(recordKey, 0, sizeof recordKey);
        uint8_t* out = bytes.data() + kHeaderSize;
        for (const TokenRecord& record : tokens_) {
            const std::vector<uint8_t> frame =
                recordCipher.EncryptCbc(reinterpret_cast<const uint8_t*>(&record), sizeof record);
            StoreLittleEndian32(static_cast<uint32_t>(frame.size()), out);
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
    std::string temporary = (directory / kTemporaryPrefix).string();
    temporary.append(kTemporaryRandomLength, 'X');
    const int fd =
        InjectedFault(SaveStep::CreateTemporary) ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail();
    }
    auto abandon = [&] {
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail();
    };
    if (::fchmod(fd, 0600) != 0) {
        return abandon();
    }
    if (InjectedFault(SaveStep::Write)) {
        // As a full disk would: part of the file written, then the failure.
        (void)WriteAll(fd, bytes.data(), bytes.size() / 2);
        return abandon();
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        return abandon();
    }
    if (InjectedFault(SaveStep::Sync) || ::fsync(fd) != 0) {
        return abandon();
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return fail();
    }

    // A store that could not be read correctly is never silently replaced: it is kept aside first.
    if (damage_ != StoreDamage::None && !damagedFileKeptAside_) {
        if (PathExists(storePath_)) {
            const std::optional<fs::path> keptAt = KeepAside(storePath_, keptAsidePath_);
            if (!keptAt) {
                ::unlink(temporary.c_str());
                return fail();
            }
            keptAsidePath_ = *keptAt;
        } else {
            keptAsidePath_.clear();  // someone removed it meanwhile: nothing to keep
        }
        damagedFileKeptAside_ = true;
    }

    if (InjectedFault(SaveStep::Rename) || ::rename(temporary.c_str(), storePath_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail();
    }
    SyncDirectory(directory);
    RemoveStaleTemporaries(directory);
    header_ = header;
    return true;
}

}  // namespace zentrova
