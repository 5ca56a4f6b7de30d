// The bound that zentrova-cli is measured against: exactly the work the store requires of a
// command, done with the project's own primitives and nothing else (no command line parser, no
// texts, no settings, no iostreams). Built like zentrova-cli (the same flags, the C++ runtime
// linked in), over a store without a PIN in the data directory ($ZENTROVA_HOME).
//
//   store_bound list     read the file, check the verifier and the integrity tag, decipher the
//                        listed fields of every frame, print one line per token
//   store_bound otp N    lock; the same reading; decipher token N whole, make its counter value;
//                        a fresh record key, every frame deciphered and enciphered again, the
//                        tag written, the file replaced durably; unlock; print the value
//
// Only counter tokens with their keys in the current form (version 2, tagged) are served: this
// is a yardstick, not a reader. Exits 1 on anything else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "otp/byte_order.h"
#include "otp/hmac.h"
#include "otp/hotp.h"
#include "otp/md5.h"
#include "otp/random.h"
#include "otp/sha.h"
#include "store/atomic_file.h"
#include "store/blowfish.h"
#include "store/data_directory.h"
#include "store/device_id.h"
#include "store/file_buffer.h"
#include "store/store_lock.h"
#include "store/token_record.h"
#include "store/token_store.h"

namespace {

using namespace zentrova;

constexpr std::size_t kHeader = sizeof(StoreHeader);
constexpr std::size_t kGrid = 4 + kRecordFrameLength;  // 980
constexpr std::size_t kTagAt = offsetof(StoreHeader, reserved2);
constexpr std::size_t kFileTag = 16;
constexpr std::size_t kWitness = 8;
constexpr std::size_t kCodes = 26;
constexpr std::size_t kRecordKey = 15;

int Fail(const char* what) {
    const std::string line = std::string("store_bound: ") + what + "\n";
    (void)!::write(2, line.data(), line.size());
    return 1;
}

bool ReadWhole(const std::filesystem::path& path, FileBuffer& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return true;
}

struct Keys {
    std::array<uint8_t, 20> storeKey{};
    std::array<uint8_t, 32> tagKey{};
    std::optional<Blowfish> storeKeyCipher;  // one key schedule for the verifier and record key
};

// The store key (SHA-1 of PIN and device), the tag key under it, and the verifier check.
bool DeriveKeys(const StoreHeader& header, Keys& keys) {
    const DeviceIdBytes device = MachineDeviceId();
    const auto deviceEnd = static_cast<std::size_t>(
        std::find(device.begin(), device.end(), uint8_t{0}) - device.begin());
    const std::string_view pin = kFactoryDefaultPin;
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, pin.data(), pin.size());
    Sha1Update(context, device.data(), deviceEnd);
    Sha1Final(context, keys.storeKey.data());
    keys.storeKeyCipher.emplace(keys.storeKey.data(), keys.storeKey.size());
    uint8_t message[Md5::kDigestSize];
    Md5().Hash("ZENTROVADB", 11, message);
    const std::vector<uint8_t> encrypted = keys.storeKeyCipher->EncryptCbc(message, sizeof message);
    uint8_t verifier[20];
    Sha1(encrypted.data(), 16, verifier);
    if (std::memcmp(verifier, header.pinVerifier, sizeof verifier) != 0) {
        return false;
    }
    static constexpr char kLabel[] = "zentrova store tag";
    HmacSha256(keys.storeKey.data(), keys.storeKey.size(), reinterpret_cast<const uint8_t*>(kLabel),
               sizeof kLabel - 1, keys.tagKey.data(), keys.tagKey.size());
    return true;
}

std::array<uint8_t, kFileTag> FileTag(const Keys& keys, FileBuffer& bytes) {
    uint8_t kept[kFileTag + kWitness];
    std::memcpy(kept, bytes.data() + kTagAt, sizeof kept);
    std::memset(bytes.data() + kTagAt, 0, sizeof kept);
    std::array<uint8_t, kFileTag> tag{};
    HmacSha256(keys.tagKey.data(), keys.tagKey.size(), bytes.data(), bytes.size(), tag.data(),
               tag.size());
    std::memcpy(bytes.data() + kTagAt, kept, sizeof kept);
    return tag;
}

// Header, keys and tag of a tagged current-form file of whole frames on the grid.
bool OpenStore(FileBuffer& bytes, StoreHeader& header, Keys& keys,
               std::optional<Blowfish>& recordCipher) {
    if (bytes.size() < kHeader) {
        return false;
    }
    std::memcpy(&header, bytes.data(), kHeader);
    if (header.version != 2 || bytes.size() != kHeader + header.tokenCount * kGrid ||
        !DeriveKeys(header, keys)) {
        return false;
    }
    uint8_t plain[16];
    keys.storeKeyCipher->DecryptCbcRange(header.recordKeyCipher, 0, 2, plain);
    recordCipher.emplace(plain, kRecordKey);
    return std::memcmp(FileTag(keys, bytes).data(), header.reserved2, kFileTag) == 0;
}

void Print(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(1, text.data() + done, text.size() - done);
        if (put <= 0) {
            return;
        }
        done += static_cast<std::size_t>(put);
    }
}

int List(const std::filesystem::path& storePath) {
    FileBuffer bytes;
    StoreHeader header{};
    Keys keys;
    std::optional<Blowfish> cipher;
    if (!ReadWhole(storePath, bytes) || !OpenStore(bytes, header, keys, cipher)) {
        return Fail("not a tagged store of this device without a PIN");
    }
    std::string out;
    TokenRecord head{};
    for (std::size_t i = 0; i < header.tokenCount; ++i) {
        const uint8_t* frame = bytes.data() + kHeader + i * kGrid + 4;
        // The fields a list shows, as the runs of blocks that hold them, side by side.
        const Blowfish::BlockRun runs[] = {
            {offsetof(TokenRecord, label) / 8, sizeof head.label / 8},
            {offsetof(TokenRecord, serialNumber) / 8, sizeof head.serialNumber / 8},
            {offsetof(TokenRecord, userName) / 8, sizeof head.userName / 8},
            {offsetof(TokenRecord, status) / 8, 2},  // tokenType and counter
        };
        uint8_t plain[(64 + 32 + 32 + 16)];
        cipher->DecryptCbcRuns(frame, runs, std::size(runs), plain);
        std::memcpy(head.label, plain, 64);
        std::memcpy(head.serialNumber, plain + 64, 32);
        std::memcpy(head.userName, plain + 96, 32);
        std::memcpy(&head.status, plain + 128, 16);
        out += std::to_string(i);
        out += '\t';
        out += TextField(head.label);
        out += '\t';
        out += TextField(head.serialNumber);
        out += '\t';
        out += TextField(head.userName);
        out += '\t';
        out += std::to_string(head.counter);
        out += '\n';
    }
    Print(out);
    return 0;
}

int Otp(const std::filesystem::path& dataDirectory, const std::filesystem::path& storePath,
        std::size_t index) {
    StoreLock lock;
    if (lock.Acquire(dataDirectory) != LockOutcome::Acquired) {
        return Fail("the store's lock");
    }
    FileBuffer bytes;
    StoreHeader header{};
    Keys keys;
    std::optional<Blowfish> cipher;
    if (!ReadWhole(storePath, bytes) || !OpenStore(bytes, header, keys, cipher)) {
        return Fail("not a tagged store of this device without a PIN");
    }
    const std::size_t count = header.tokenCount;
    if (index >= count) {
        return Fail("no such token");
    }
    auto frameAt = [](std::size_t i) { return kHeader + i * kGrid + 4; };

    // The token's value from its whole record; its counter moves.
    TokenRecord record{};
    cipher->DecryptCbcRange(bytes.data() + frameAt(index), 0, sizeof record / 8,
                            reinterpret_cast<uint8_t*>(&record));
    if (record.tokenType != static_cast<uint8_t>(TokenType::Counter) ||
        record.userKeyLength > sizeof record.userKey) {
        return Fail("not a counter token");
    }
    uint8_t counter[8];
    StoreBigEndian64(counter, record.counter);
    std::string value;
    if (!ComputeOtpSha1(record.userKey, record.userKeyLength, counter, sizeof counter,
                        record.digits, record.checksum != 0, value)) {
        return Fail("no value");
    }
    ++record.counter;

    // A fresh record key; every frame deciphered and enciphered again in place, a batch of
    // chains side by side; a long list shared with a second thread, as the store shares it.
    uint8_t recordKey[kRecordKey];
    if (!RandomBytes(recordKey, sizeof recordKey)) {
        return Fail("no random bytes");
    }
    const std::vector<uint8_t> keyField =
        keys.storeKeyCipher->EncryptCbc(recordKey, sizeof recordKey);
    std::memcpy(header.recordKeyCipher, keyField.data(), sizeof header.recordKeyCipher);
    const Blowfish next(recordKey, sizeof recordKey);
    auto encipherAgain = [&](std::size_t from, std::size_t to) {
        constexpr std::size_t kBatch = 32;
        std::vector<TokenRecord> plain(kBatch);
        for (std::size_t first = from; first < to; first += kBatch) {
            const std::size_t batch = std::min(kBatch, to - first);
            for (std::size_t k = 0; k < batch; ++k) {
                if (first + k == index) {
                    plain[k] = record;
                } else {
                    cipher->DecryptCbcRange(bytes.data() + frameAt(first + k), 0,
                                            sizeof(TokenRecord) / 8,
                                            reinterpret_cast<uint8_t*>(&plain[k]));
                }
            }
            next.EncryptCbcMessages(reinterpret_cast<const uint8_t*>(plain.data()),
                                    sizeof(TokenRecord), sizeof(TokenRecord),
                                    bytes.data() + frameAt(first), kGrid, batch);
        }
    };
    constexpr std::size_t kShareFrom = 256;
    if (count >= kShareFrom) {
        std::thread helper(encipherAgain, count / 2, count);
        encipherAgain(0, count / 2);
        helper.join();
    } else {
        encipherAgain(0, count);
    }

    // The tag: witness, a code per run of frames, the file tag over everything.
    std::memcpy(bytes.data(), &header, kHeader);
    uint8_t* tag = bytes.data() + kTagAt;
    std::memset(tag, 0, sizeof header.reserved2);
    std::memcpy(tag + kFileTag, header.recordKeyCipher, kWitness);
    const std::size_t per = count <= kCodes ? 1 : (count + kCodes - 1) / kCodes;
    for (std::size_t slot = 0; slot < kCodes && slot * per < count; ++slot) {
        const std::size_t frames = std::min(per, count - slot * per);
        const std::size_t begin = kHeader + slot * per * kGrid;
        uint8_t* prefix = bytes.data() + begin - 20;
        uint8_t kept[20];
        std::memcpy(kept, prefix, sizeof kept);
        std::memcpy(prefix, header.recordKeyCipher, 16);
        StoreLittleEndian32(prefix + 16, static_cast<uint32_t>(slot));
        uint8_t code[4];
        HmacSha256(keys.tagKey.data(), keys.tagKey.size(), prefix, frames * kGrid + 20, code,
                   sizeof code);
        std::memcpy(prefix, kept, sizeof kept);
        std::memcpy(tag + kFileTag + kWitness + slot * 4, code, sizeof code);
    }
    const std::array<uint8_t, kFileTag> fileTag = FileTag(keys, bytes);
    std::memcpy(tag, fileTag.data(), fileTag.size());

    // The durable replace: a temporary file beside the store, flushed, renamed, the directory
    // flushed.
    AtomicFileWriter writer;
    if (!writer.Create(dataDirectory, ".zentrova5.dat.", 0600) ||
        !writer.Write(bytes.data(), bytes.size()) || !writer.Finish() ||
        !writer.RenameOver(storePath) || !SyncDirectory(dataDirectory)) {
        return Fail("the save");
    }
    lock.Release();
    Print(value + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dataDirectory = DefaultDataDirectory();
    const std::filesystem::path storePath = dataDirectory / kStoreFileName;
    if (argc == 2 && std::string_view(argv[1]) == "list") {
        return List(storePath);
    }
    if (argc == 3 && std::string_view(argv[1]) == "otp") {
        return Otp(dataDirectory, storePath, std::stoul(argv[2]));
    }
    return Fail("usage: store_bound list | otp INDEX");
}
