// The token blob: "{", fixed big-endian fields, length-prefixed strings, the icon bitmap, the App
// URL, an optional OCRA suite, "}". Every read is checked against the bytes that are really there.
#include "store/token_blob.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "otp/byte_order.h"
#include "otp/md5.h"
#include "otp/rc4.h"
#include "otp/secure_memory.h"
#include "store/atomic_file.h"
#include "store/data_directory.h"

namespace zentrova {
namespace {

constexpr uint8_t kOpen = '{';
constexpr uint8_t kClose = '}';
constexpr std::size_t kBlobKeyLength = 20;

// Reads fields in order from [position, end); any read that would pass end fails and stays failed.
class BlobReader {
public:
    BlobReader(const uint8_t* bytes, std::size_t position, std::size_t end)
        : bytes_(bytes), position_(position), end_(end) {}

    bool Ok() const { return ok_; }
    std::size_t Position() const { return position_; }
    bool AtEnd() const { return position_ >= end_; }
    uint8_t Peek() const { return bytes_[position_]; }

    // Zero once a read has failed.
    uint8_t Byte() {
        const uint8_t* field = Take(1);
        return field == nullptr ? 0 : field[0];
    }
    uint16_t BigEndian16() {
        const uint8_t* field = Take(2);
        return field == nullptr ? 0 : LoadBigEndian16(field);
    }
    uint32_t BigEndian32() {
        const uint8_t* field = Take(4);
        return field == nullptr ? 0 : LoadBigEndian32(field);
    }

    const uint8_t* Take(std::size_t size) {
        if (!ok_ || size > end_ - position_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* field = bytes_ + position_;
        position_ += size;
        return field;
    }

    // One length byte and that many bytes. The text stops at a zero byte, should one be there.
    std::string_view String() {
        const std::size_t size = Byte();
        const uint8_t* field = Take(size);
        if (field == nullptr) {
            return {};
        }
        const std::string_view text(reinterpret_cast<const char*>(field), size);
        return text.substr(0, text.find('\0'));
    }

private:
    const uint8_t* bytes_;
    std::size_t position_;
    std::size_t end_;
    bool ok_ = true;
};

// Creates dataDirectory/icons/ (mode 0700) when needed; false when it is not a real directory.
bool EnsureIconFolder(const std::filesystem::path& dataDirectory) {
    if (!dataDirectory.empty() && !EnsureDataDirectory(dataDirectory)) {
        return false;
    }
    const std::filesystem::path folder = dataDirectory / kIconFolderName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // Icon files are made and deleted only inside this folder, so a link elsewhere is refused.
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::string> WriteIconFile(const std::filesystem::path& dataDirectory,
                                         const uint8_t* icon, std::size_t size) {
    if (!EnsureIconFolder(dataDirectory)) {
        return std::nullopt;
    }
    const std::string relativeTemplate = std::string(kIconFolderName) + "/ICONXXXXXX.bmp";
    std::string path = (dataDirectory / relativeTemplate).string();
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        return std::nullopt;
    }
    bool written = WriteFully(fd, icon, size);
    written = (::close(fd) == 0) && written;
    if (!written) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path.substr(path.size() - relativeTemplate.size());
}

void DecryptTokenBlob(std::string_view keyText, uint8_t* bytes, std::size_t length) {
    uint8_t key[Md5::kDigestSize];
    Md5().Hash(keyText.data(), keyText.size(), key);
    Rc4State state;
    Rc4Init(key, sizeof key, state);
    Rc4Crypt(bytes, length, state);
    // The key and the cipher state decrypt every blob of this code.
    Wipe(key);
    Wipe(state);
}

std::size_t BlobFieldCapacity(BlobField field) {
    switch (field) {
        case BlobField::None:
            break;
        case BlobField::SerialNumber:
            return sizeof(TokenRecord::serialNumber) - 1;
        case BlobField::ServiceUrl:
            return sizeof(TokenRecord::serviceUrl) - 1;
        case BlobField::AppId:
            return sizeof(TokenRecord::appId) - 1;
        case BlobField::AppUrl:
            return sizeof(TokenRecord::appUrl) - 1;
        case BlobField::OcraSuite:
            return sizeof(TokenRecord::ocraSuite) - 1;
    }
    return 0;
}

bool DecodeTokenBlobAndWriteIcon(const uint8_t* bytes, std::size_t length, TokenRecord& record,
                                 const std::filesystem::path& dataDirectory, BlobField* tooLong) {
    BlobField overlong = BlobField::None;
    if (tooLong != nullptr) {
        *tooLong = BlobField::None;
    }
    // A field that must be kept whole: one that does not fit refuses the whole token.
    auto setWhole = [&overlong](char* field, std::size_t size, BlobField which,
                                std::string_view text) {
        if (text.size() >= size && overlong == BlobField::None) {
            overlong = which;
        }
        SetTextField(field, size, text);
    };
    if (bytes == nullptr || length < 2 || bytes[0] != kOpen || bytes[length - 1] != kClose) {
        return false;
    }
    // Fields lie between the opening brace and the closing one; the closing brace is no field data.
    BlobReader in(bytes, 1, length - 1);
    TokenRecord parsed = ZeroedTokenRecord();
    parsed.status = record.status;

    in.Take(1);  // leading byte, not interpreted
    parsed.tokenType = in.Byte();
    parsed.counter = in.BigEndian32();
    parsed.timer = in.BigEndian16();
    parsed.sleep = in.BigEndian16();
    parsed.digits = in.Byte();
    const uint32_t flags = in.Byte();
    parsed.checksum = static_cast<uint8_t>(flags & 1);
    parsed.twoWay = static_cast<uint8_t>(flags & 2);
    parsed.lockToDevice = static_cast<uint8_t>(flags & 4);
    parsed.syncSize = in.Byte();
    parsed.expiryDate = in.BigEndian32();
    if (const uint8_t* key = in.Take(kBlobKeyLength)) {
        std::memcpy(parsed.userKey, key, kBlobKeyLength);
        parsed.userKeyLength = kBlobKeyLength;
    }
    if (const uint8_t* key = in.Take(kBlobKeyLength)) {
        std::memcpy(parsed.hostKey, key, kBlobKeyLength);
        parsed.hostKeyLength = kBlobKeyLength;
    }

    setWhole(parsed.serialNumber, sizeof parsed.serialNumber, BlobField::SerialNumber, in.String());
    setWhole(parsed.serviceUrl, sizeof parsed.serviceUrl, BlobField::ServiceUrl, in.String());
    SetTextField(parsed.tokenName, in.String());
    SetTextField(parsed.userName, in.String());
    SetTextField(parsed.appName, in.String());
    setWhole(parsed.appId, sizeof parsed.appId, BlobField::AppId, in.String());

    const std::size_t iconSize = in.BigEndian16();
    const uint8_t* icon = in.Take(iconSize);

    setWhole(parsed.appUrl, sizeof parsed.appUrl, BlobField::AppUrl, in.String());
    // The suite is there when the byte after the App URL is not the closing brace.
    if (in.Ok() && !in.AtEnd() && in.Peek() != kClose) {
        setWhole(parsed.ocraSuite, sizeof parsed.ocraSuite, BlobField::OcraSuite, in.String());
    }
    if (!in.Ok()) {
        return false;
    }
    if (overlong != BlobField::None) {
        if (tooLong != nullptr) {
            *tooLong = overlong;
        }
        return false;  // before any icon file is written
    }

    const std::string label =
        std::string(TextField(parsed.appName)) + " - " + std::string(TextField(parsed.userName));
    SetTextField(parsed.label, label);

    // The icon file is written only once the whole blob has decoded, so a failed decode leaves
    // no file behind. Without it the token simply has no icon.
    if (const std::optional<std::string> iconPath = WriteIconFile(dataDirectory, icon, iconSize)) {
        SetTextField(parsed.iconPath, *iconPath);
    }

    record = parsed;
    return true;
}

}  // namespace zentrova
