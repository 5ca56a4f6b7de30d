#pragma once
// The single store of the program: the header of the store file, the ordered token list, the
// current PIN, the last error and the device binding. Tokens are addressed by their 0-based index,
// which is also their position in the list views.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/device_id.h"
#include "store/token_blob.h"
#include "store/token_record.h"

namespace zentrova {

// The store's last-error code: set by an operation that fails, left alone by one that succeeds,
// reset by LoadHeader.
enum class StoreStatus : uint16_t {
    None = 0,
    OpenForReadingFailed = 1,
    WriteFailed = 2,
    ReadFellShort = 3,
    UserValueFailed = 4,
    HostValueFailed = 5,
    NoSuchToken = 10,
};

// Why the store file on disk could not be read correctly. Such a file is never silently replaced:
// the next Save first keeps it aside (see TokenStore::KeptAsidePath) and only then writes the new
// one.
enum class StoreDamage : uint8_t {
    None = 0,
    TruncatedHeader,  // fewer than 188 bytes
    TruncatedFrame,   // a frame shorter than announced, or fewer frames than tokenCount
    BadFrameLength,   // a frame length outside 968 to 2048
    BadFrameContent,  // a frame that does not decrypt to a record
    // The verifier does not match the PIN in use on this device: with no PIN set, the default PIN
    // (a store from another device, or a damaged header). No record is loaded from it.
    ForeignDevice,
};

#pragma pack(push, 1)
// The 188-byte header of the store file (integers little-endian).
struct StoreHeader {
    uint16_t version;  // every save writes 2; 0 marks the legacy PIN verifier
    uint8_t pinEnabled;
    uint8_t pinVerifier[20];
    uint8_t recordKeyCipher[16];
    uint8_t reserved1;
    uint32_t tokenCount;
    uint8_t storeId[16];
    uint8_t reserved2[128];
};
#pragma pack(pop)
static_assert(sizeof(StoreHeader) == 188);

inline constexpr const char* kFactoryDefaultPin = "531864";
inline constexpr std::size_t kPinBufferSize = 64;  // 63 bytes and the terminator
inline constexpr std::size_t kRecordFrameLength = 976;

// Asked by ImportDescriptorFile for the authorisation code of a descriptor file with key mode 0;
// nothing means Cancel.
using AuthorizationCodePrompt = std::function<std::optional<std::string>()>;

class TokenStore {
public:
    struct Options {
        std::filesystem::path dataDirectory;          // holds zentrova5.dat, the descriptor, icons/
        std::string defaultPin = kFactoryDefaultPin;  // from the settings
        DeviceIdSource deviceIdSource = MachineDeviceId;
    };

    explicit TokenStore(Options options);
    // Saves when the store is unlocked (the program's exit path).
    ~TokenStore();
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // --- Token list -------------------------------------------------------------------------
    std::optional<TokenRecord> GetToken(int32_t index) const;
    int32_t GetTokenCount() const;
    void AddToken(const TokenRecord& record);           // appends a copy; does not save
    void DeleteToken(int32_t index);                    // also deletes the token's icon file
    bool IsDuplicate(const TokenRecord& record) const;  // same appId and serialNumber
    uint32_t GetTimer(int32_t index);                   // 0 and NoSuchToken without a token
    std::string GetAppUrl(int32_t index);               // empty and NoSuchToken without a token
    // Writes the label (cut to its field at a character boundary); false and NoSuchToken without
    // a token. Does not save.
    bool SetLabel(int32_t index, std::string_view label);

    // --- Values -----------------------------------------------------------------------------
    // The user value and, for twoWay tokens, the host value. A challenge, when given, is the data
    // block; otherwise the moving factor of the token type, the counter moving before the
    // computation. Does not save.
    bool GenerateValue(int32_t index, std::optional<std::string_view> challenge,
                       std::string& userValue, std::string& hostValue);
    // Sign and Challenge: OCRA for OcraCounter and OcraTime tokens (an OcraCounter counter moves
    // after both values and the store is saved), GenerateValue with the text for every other type.
    bool GenerateChallengeValue(int32_t index, std::string_view challenge,
                                std::string_view tokenPin, std::string& userValue,
                                std::string& hostValue);

    // --- Store file -------------------------------------------------------------------------
    bool LoadHeader();
    bool LoadRecords();
    bool Save();
    StoreStatus Status() const { return status_; }
    StoreDamage Damage() const { return damage_; }
    // Where the next save keeps, or the last save kept, the damaged file; empty when none.
    const std::filesystem::path& KeptAsidePath() const { return keptAsidePath_; }
    const std::filesystem::path& StorePath() const { return storePath_; }
    const std::filesystem::path& DataDirectory() const { return options_.dataDirectory; }
    const StoreHeader& Header() const { return header_; }

    // --- PIN and device binding -------------------------------------------------------------
    void EnsureDeviceId();
    const std::string& DeviceId() const { return deviceId_; }
    bool IsPinEnabled() const { return header_.pinEnabled != 0; }
    // True when text is the store's PIN; it then becomes the current PIN and unlocks the store.
    bool CheckPin(std::string_view text);
    // Makes text the current PIN, sets pinEnabled and the current-form verifier. Does not save.
    void SetPin(std::string_view text);
    const std::string& CurrentPin() const { return pin_; }
    bool IsUnlocked() const { return unlocked_; }
    // Start-up without a PIN set: the store is read with the default PIN and may be written back.
    void Unlock() { unlocked_ = true; }
    // Forgets that the store may be written back, so that destroying it leaves the file alone
    // (commands that only read the store).
    void Lock() { unlocked_ = false; }

    // --- Offline installation ---------------------------------------------------------------
    // A token from a typed name, serial and 18-digit seed; false when the seed does not decode.
    // Does not save.
    bool InstallFromSeed(std::string_view name, std::string_view serial, std::string_view seed);
    // Imports the descriptor file of the data directory (or the given file) when there is one.
    // The file is deleted only after its token was added and the store saved. True when a token
    // was added.
    bool ImportDescriptorFile(const AuthorizationCodePrompt& askForCode);
    bool ImportDescriptorFile(const std::filesystem::path& file,
                              const AuthorizationCodePrompt& askForCode);
    // The field that made the last ImportDescriptorFile refuse its token as too long (the file
    // then stays); None otherwise.
    BlobField RefusedBlobField() const { return refusedBlobField_; }

    // The storeKey and pinVerifier of a PIN text on this device (EnsureDeviceId first).
    std::array<uint8_t, 20> StoreKey(std::string_view pin);
    std::array<uint8_t, 20> PinVerifier(std::string_view pin);

private:
    Options options_;
    StoreHeader header_{};
    std::vector<TokenRecord> tokens_;
    std::string pin_;
    StoreStatus status_ = StoreStatus::None;
    StoreDamage damage_ = StoreDamage::None;
    BlobField refusedBlobField_ = BlobField::None;
    bool unlocked_ = false;
    std::string deviceId_;
    std::filesystem::path storePath_;
    std::filesystem::path keptAsidePath_;
    bool damagedFileKeptAside_ = false;  // the damaged file is no longer at storePath_
};

}  // namespace zentrova
