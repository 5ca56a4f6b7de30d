#pragma once
// The single store of the program: the header of the store file, the ordered token list, the
// current PIN, the last error and the device binding. Tokens are addressed by their 0-based index,
// which is also their position in the list views.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/blowfish.h"
#include "store/device_id.h"
#include "store/device_key.h"
#include "store/file_buffer.h"
#include "store/key_block.h"
#include "store/store_lock.h"
#include "store/token_blob.h"
#include "store/token_record.h"
#include "store/tpm_seal.h"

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
    // The store file is there but could not be read completely (an open or read error): nothing
    // is saved over it.
    ReadFailed = 11,
    // A counter-based token whose counter is at kLastCounter: it gives no more values.
    CounterUsedUp = 12,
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
    // More bytes follow the tokenCount frames the header announces: records a save would drop.
    TrailingFrames,
    // The integrity tag does not match the file although the verifier matched the PIN: bytes
    // changed after the save (a frame or header field). Only frames whose own check codes match
    // are loaded.
    TagMismatch,
    // A version-3 key block that does not parse (magic, lengths) or asks for an Argon2id cost
    // outside the accepted bounds. No record is loaded from it.
    BadKeyBlock,
};

// A token of a damaged file that could not be read: its position among the file's frames
// (0-based, as the list showed it before the damage) and, where the frame's serial number field
// still decrypts to plain text, that serial number.
struct UnreadToken {
    uint32_t position = 0;
    std::string serialNumber;
};

// Which content the store file had when this program last read or wrote it: a SHA-256 digest of
// its bytes. Time stamps and inode numbers are never used: where stamps tick once a second or
// two and inode numbers come back, a newer file would look like the old one. Every save draws a
// fresh record key, so two saves never have the same bytes.
struct FileIdentity {
    bool present = false;
    std::array<uint8_t, 32> digest{};
    bool operator==(const FileIdentity&) const = default;
};

// A token as every program sees it, whatever its position in the list: a digest of the record
// without the fields that change in use (label and counter). Tokens with equal keys and serials
// share it, and acting on either is the same.
struct TokenIdentity {
    std::array<uint8_t, 20> digest{};
    bool operator==(const TokenIdentity&) const = default;
};
TokenIdentity IdentityOf(const TokenRecord& record);

// A token told apart from its twins: tokens of equal identity (the same seed installed twice
// before duplicates were refused) differ only in label and counter, so their order among
// themselves names each one. Commands address tokens this way and find them again under the lock.
struct TokenAddress {
    TokenIdentity identity;
    uint32_t occurrence = 0;  // how many tokens of the same identity come before it in the list
    uint32_t twins = 1;       // how many tokens had that identity when it was addressed
    bool operator==(const TokenAddress&) const = default;
};

// What a list of tokens shows: the record's leading fields, up to the counter. None of them is
// secret, and a list can read them without decrypting the keys (TokenStore::GetSummary).
struct TokenSummary {
    std::string label;
    std::string appName;
    std::string serialNumber;
    std::string tokenName;
    std::string userName;
    std::string iconPath;
    uint8_t tokenType = 0;
    uint8_t hashByte = 0;  // reserved1 as stored: the TokenHash where the content flags say so
    uint64_t counter = 0;
};

// Which fields of a TokenSummary are read.
enum class SummaryFields : uint8_t { All, LabelSerialUserTypeCounter };

// Why an 18-digit installation seed was refused.
enum class SeedProblem : uint8_t {
    None = 0,
    Length,          // not 18 characters
    NotDigits,       // other characters than digits, or a first digit other than 0 or 1
    SerialInvalid,   // a serial of 32 bytes or more, or with a zero byte
    SerialMismatch,  // the seed's second digit is not the serial's check digit
    CheckDigit,      // the seed's last digit does not match the others (a typing error)
};

struct SeedDecodeResult {
    SeedProblem problem = SeedProblem::None;
    TokenRecord record{};  // the token when problem is None
};
// Decodes a typed name, serial and seed into a token record without touching any store.
SeedDecodeResult DecodeInstallSeed(std::string_view name, std::string_view serial,
                                   std::string_view seed);

// What a program finds when it starts a change of the store (TokenStore::BeginChange).
enum class StoreAccess : uint8_t {
    Ready,       // locked, and the list is what the file holds
    Busy,        // another program held the lock for the whole wait; nothing was read or written
    LockFailed,  // the lock file could not be opened (Error() says why)
    Unreadable,  // the file is there but could not be read completely; it is never saved over
    PinChanged,  // another program changed the PIN: CheckPin with the new one, then try again
    Cancelled,   // the wait observer gave up waiting for another program's lock
};

#pragma pack(push, 1)
// The 188-byte header of the store file (integers little-endian).
//
// reserved2 holds the integrity tag. Older writers left it zero (such a store opens, and gains a
// tag at its next save); writers that carry it as loaded while drawing a new record key leave a
// stale tag, recognised by its key witness. The tag key is HMAC-SHA-256 under the storeKey (PIN
// and device) of "zentrova store tag", so only a reader with the right PIN checks it, and a
// mismatch after a matching verifier means damage, not a wrong PIN.
//   reserved2[0..16)    the file tag: HMAC-SHA-256, first 16 bytes, over the whole file (header
//                       and every frame) with these 16 bytes and the witness zero
//   reserved2[16..24)   key witness: the first 8 bytes of recordKeyCipher as the tag's writer
//                       left them; a different recordKeyCipher means another writer saved since
//   reserved2[24..128)  26 frame codes of 4 bytes: code s is HMAC-SHA-256 (first 4 bytes) of
//                       recordKeyCipher, s, then the frames it covers (length and ciphertext);
//                       with n tokens each code covers ceil(n / 26) consecutive frames. When the
//                       file tag fails, a frame is kept only when its code matches.
//
// Version 3 puts a key block (store/key_block.h) between the header and the frames; both forms
// are described byte by byte in docs/store-format.md.
struct StoreHeader {
    uint16_t version;  // 2, or 3 with a key block; 0 marks the legacy verifier; above 3: newer
    uint8_t pinEnabled;
    uint8_t pinVerifier[20];
    uint8_t recordKeyCipher[16];
    uint8_t reserved1;
    uint32_t tokenCount;
    uint8_t storeId[16];
    uint8_t reserved2[128];  // the integrity tag (above)
};
#pragma pack(pop)
static_assert(sizeof(StoreHeader) == 188);

// Whether this build writes a store whose header says `version`: 0 (the legacy verifier, rewritten
// in the current form), 1, 2 and 3 (the key block). A higher version is a form this build does not
// understand: it is read as far as it goes and never written, by any change (the PIN's included).
// A version-3 store whose key block names a derivation or content this build does not know is
// refused the same way (NewerFormat).
constexpr bool CanWriteStoreVersion(uint16_t version) {
    return version <= 3;
}

inline constexpr const char* kFactoryDefaultPin = "531864";
inline constexpr std::size_t kPinBufferSize = 64;  // 63 bytes and the terminator
inline constexpr std::size_t kRecordFrameLength = 976;

// Asked by DecodeDescriptorFile for the authorisation code of a descriptor file with key mode 0;
// nothing means Cancel.
using AuthorizationCodePrompt = std::function<std::optional<std::string>()>;

enum class DescriptorProblem : uint8_t {
    None = 0,
    Missing,       // no file, or one that cannot be read
    Cancelled,     // the authorisation code prompt was cancelled
    Undecodable,   // not a descriptor, or a wrong authorisation code
    FieldTooLong,  // a field that must stay whole does not fit the record (refusedField)
};

struct DescriptorDecodeResult {
    DescriptorProblem problem = DescriptorProblem::None;
    BlobField refusedField = BlobField::None;  // FieldTooLong
    TokenRecord record{};                      // with status 1 when problem is None
};
// Decodes a descriptor file (asking for its code when its key mode says so) without touching any
// store; its icon, when it carries one, is written into dataDirectory's icons/ folder.
DescriptorDecodeResult DecodeDescriptorFile(const std::filesystem::path& file,
                                            const std::filesystem::path& dataDirectory,
                                            const AuthorizationCodePrompt& askForCode);
// The same on a descriptor file's contents (never Missing), which it decrypts in place and wipes.
DescriptorDecodeResult DecodeDescriptorBytes(std::string& contents,
                                             const std::filesystem::path& dataDirectory,
                                             const AuthorizationCodePrompt& askForCode);
// Removes the icon file a decoded record brought along when no token will own it.
void RemoveUnownedIcon(const std::filesystem::path& dataDirectory, const TokenRecord& record);

class TokenStore {
public:
    struct Options {
        std::filesystem::path dataDirectory;          // holds zentrova5.dat, the descriptor, icons/
        std::string defaultPin = kFactoryDefaultPin;  // from the settings
        DeviceIdSource deviceIdSource = MachineDeviceId;
        // Another store file to read (a kept-aside copy); empty: zentrova5.dat of dataDirectory.
        std::filesystem::path storeFile = {};
        // Called while a change waits for another program's lock (StoreLock::WaitObserver).
        WaitObserver waitObserver = {};
        // A file larger than this is not read (EFBIG); 0: no bound. Set for files that are not
        // the user's store (a kept-aside copy to recover), which could be anything.
        std::size_t maxFileBytes = 0;
        // The device key file of the protected form; empty: DefaultDeviceKeyFile().
        std::filesystem::path deviceKeyFile = {};
        // Asked (by the app's TokenOperations, before it locks) whether a store of the original
        // form may become version 3 for tokens that only that form holds (the content flags
        // asked for); empty: never. The store only carries it to whichever change adds them.
        std::function<bool(uint32_t contentFlags)> newerFormatConsent = {};
    };

    explicit TokenStore(Options options);
    // Replaces the observer of lock waits (Options::waitObserver).
    void SetWaitObserver(WaitObserver observer) { options_.waitObserver = std::move(observer); }
    // Replaces the question of Options::newerFormatConsent.
    void SetNewerFormatConsent(std::function<bool(uint32_t)> consent) {
        options_.newerFormatConsent = std::move(consent);
    }
    const std::function<bool(uint32_t)>& NewerFormatConsent() const {
        return options_.newerFormatConsent;
    }
    // This store's options for reading another store file (a kept-aside copy) on this device.
    Options OptionsFor(const std::filesystem::path& storeFile) const {
        Options options = options_;
        options.storeFile = storeFile;
        options.waitObserver = {};
        options.newerFormatConsent = {};
        return options;
    }
    // Never saves: every change saves when it is made (see BeginChange). Wipes the records and
    // the PIN.
    ~TokenStore();
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // --- Token list -------------------------------------------------------------------------
    // A copy of the whole record, keys included: the caller wipes it (ScopedWipe). The narrow
    // getters below hand out no key. Its reserved1 names the hash only in a store whose content
    // flags hold kContentSha2; elsewhere a Counter or Time token's copy has it 0 (SHA-1).
    std::optional<TokenRecord> GetToken(int32_t index) const;
    std::optional<TokenIdentity> GetIdentity(int32_t index) const;
    // The listed fields of a token; unlike GetToken it decrypts only the frame's leading blocks.
    // LabelSerialUserTypeCounter leaves the other fields empty and deciphers 18 blocks instead of
    // 38, for a list that shows no more.
    std::optional<TokenSummary> GetSummary(int32_t index,
                                           SummaryFields fields = SummaryFields::All) const;
    int32_t GetTokenCount() const;
    // Changes whenever tokens may have come, gone or moved (a re-read, an add or a delete), not
    // when a label or counter changes: positions taken under one version name the same tokens.
    uint64_t ListVersion() const { return listVersion_; }
    // Appends a copy; does not save. A record that only a version-3 store holds (ContentFlagsOf)
    // adds its content flags (AddContentFlags): the app asks the user before it adds one.
    void AddToken(const TokenRecord& record);
    void DeleteToken(int32_t index);                    // also deletes the token's icon file
    bool IsDuplicate(const TokenRecord& record) const;  // same appId and serialNumber
    // Same serialNumber and user key: the same token installed twice.
    bool HoldsSameToken(const TokenRecord& record) const;
    // The current index of the token with that identity, or nothing when it is not in the list.
    std::optional<int32_t> FindToken(const TokenIdentity& identity) const;
    // The address of every token, in list order, and of the token at index.
    std::vector<TokenAddress> Addresses() const;
    std::optional<TokenAddress> AddressOf(int32_t index) const;
    // The current index of the addressed token. Nothing when it is gone, and when a twin of it
    // was added or removed since it was addressed: then it can no longer be told apart for sure.
    std::optional<int32_t> FindToken(const TokenAddress& address) const;
    uint32_t GetTimer(int32_t index);      // 0 and NoSuchToken without a token
    std::string GetAppUrl(int32_t index);  // empty and NoSuchToken without a token
    // Writes the label (cut to its field at a character boundary); false and NoSuchToken without
    // a token. Does not save.
    bool SetLabel(int32_t index, std::string_view label);
    // Moves the token's counter up to counter; a lower one leaves it alone (a counter never
    // moves back, or values would be given twice). False and NoSuchToken without a token. Does
    // not save.
    bool RaiseCounter(int32_t index, uint64_t counter);

    // --- Values -----------------------------------------------------------------------------
    // The user value and, for twoWay tokens, the host value. A challenge, when given, is the data
    // block; otherwise the moving factor of the token type, the counter moving before the
    // computation. Does not save.
    bool GenerateValue(int32_t index, std::optional<std::string_view> challenge,
                       std::string& userValue, std::string& hostValue);
    // Sign and Challenge: OCRA for OcraCounter and OcraTime tokens (an OcraCounter counter moves
    // after both values; does not save), GenerateValue with the text for every other type.
    bool GenerateChallengeValue(int32_t index, std::string_view challenge,
                                std::string_view tokenPin, std::string& userValue,
                                std::string& hostValue);

    // --- Store file -------------------------------------------------------------------------
    // LoadHeader reads the whole file with one open and one read; LoadRecords checks the frames
    // of that same reading, so a save by another program in between cannot mix two files. Every
    // frame is checked there (lengths, and the padding that tells whether it decrypts under the
    // record key); the records themselves are decrypted when first needed, from those bytes.
    bool LoadHeader();
    bool LoadRecords();
    bool Save();

    // --- Changes shared with other programs ---------------------------------------------------
    // Starts a change: takes the store's lock (waiting at most `wait`) and re-reads the file when
    // it is not the one this store last read or wrote. The change is applied to the list, saved,
    // and the lock released when `lock` goes away. Anything but Ready leaves `lock` free and the
    // file untouched.
    StoreAccess BeginChange(StoreLock& lock, std::chrono::milliseconds wait = kStoreLockWait);
    // Re-reads the file without the lock when another program saved since (a reader never sees a
    // half-written file: saves rename a complete one over it). Ready when the list is current.
    StoreAccess Refresh();
    // Whether the list holds a change that did not reach the file.
    bool HasUnsavedChanges() const { return unsaved_; }
    // Whether the file holds tokens of another PIN than the one in use (BeginChange said
    // PinChanged): CheckPin with the new PIN reads them.
    bool NeedsPin() const { return needsPin_; }
    // The errno of the last failed read or save.
    int SystemError() const { return systemError_; }
    // Whether the last save failed only at the end: the new file is in place (renamed over the
    // store), but flushing its directory failed, so the disk did not confirm it and the change
    // may not survive a power cut. Save still returns false.
    bool LastSaveUnconfirmed() const { return saveUnconfirmed_; }
    // The content's digest is computed when first asked for: a change compares FileReadings.
    const FileIdentity& LastFileIdentity() const;
    // How many times this store took a new content from the file (read it first, or re-read it
    // after another program saved).
    uint64_t FileReadings() const { return readings_; }
    StoreStatus Status() const { return status_; }
    StoreDamage Damage() const { return damage_; }
    // The tokens of a damaged file that could not be read (in file order), and how many more the
    // header announced than the file holds. Both empty after a correct read.
    const std::vector<UnreadToken>& UnreadTokens() const { return unreadTokens_; }
    uint32_t MissingTokens() const { return missingTokens_; }
    // Whether the last read lost tokens (any unread or missing): positions then differ from the
    // ones the list showed before the damage.
    bool LostTokens() const { return !unreadTokens_.empty() || missingTokens_ != 0; }
    // The file was written by a newer version (a header version above 3, or a key block with a
    // content flag or key derivation this version does not know): it is read as far as this
    // version understands it, and never written (a save fails with EROFS).
    bool NewerFormat() const { return newerFormat_; }
    // The header still holds the legacy PIN verifier (version 0).
    bool LegacyVerifier() const { return header_.version == 0 && filePresent_; }
    // Where the next save keeps, or the last save kept, the damaged file; empty when none.
    const std::filesystem::path& KeptAsidePath() const { return keptAsidePath_; }
    const std::filesystem::path& StorePath() const { return storePath_; }
    const std::filesystem::path& DataDirectory() const { return options_.dataDirectory; }
    const StoreHeader& Header() const { return header_; }

    // --- PIN and device binding -------------------------------------------------------------
    void EnsureDeviceId();
    const std::string& DeviceId() const { return deviceId_; }
    bool IsPinEnabled() const { return header_.pinEnabled != 0; }
    // True when text is the store's PIN; it then becomes the current PIN and unlocks the store
    // (after a PIN change by another program, the file's tokens are read with it).
    bool CheckPin(std::string_view text);
    // Makes text the current PIN, sets pinEnabled and the current-form verifier. Does not save.
    void SetPin(std::string_view text);
    // SetPin and Save; after a failed save the previous PIN stays in force. Returns the save.
    bool ChangePinAndSave(std::string_view text);
    const std::string& CurrentPin() const { return pin_; }
    // Whether the program may write the list back when it closes (SaveAtClose): after the PIN
    // was accepted, or at a start without a PIN. Unrelated to the store's lock file.
    bool WriteBackAllowed() const { return writeBackAllowed_; }
    // Start-up without a PIN set: the store is read with the default PIN and may be written back.
    void AllowWriteBack() { writeBackAllowed_ = true; }
    // Commands that only read the store: closing leaves the file alone.
    void ForbidWriteBack() { writeBackAllowed_ = false; }

    // The storeKey and pinVerifier of a PIN text on this device (EnsureDeviceId first). In the
    // protected form a key that cannot be made (KeyProblem says why) is all zero, which no
    // verifier matches.
    std::array<uint8_t, 20> StoreKey(std::string_view pin);
    std::array<uint8_t, 20> PinVerifier(std::string_view pin);

    // --- Protected form and content (docs/store-format.md, version 3) -----------------------
    // The key block of the file as read or last saved (derivation Original and no content flags:
    // the original form, version 2).
    const KeyBlock& GetKeyBlock() const { return keyBlock_; }
    KeyDerivation Protection() const { return keyBlock_.derivation; }
    // Why the last derivation in the protected form had no device key (None when it had one).
    DeviceKeyProblem KeyProblem() const { return keyProblem_; }
    // The chip's dictionary-attack counters after the last unsealing (the TPM form).
    const TpmLockout& ChipLockout() const { return chipLockout_; }
    const std::filesystem::path& DeviceKeyFile() const { return options_.deviceKeyFile; }
    // Token kinds the original form cannot express: a store holding any is saved as version 3
    // (with whichever key derivation). Does not save.
    uint32_t ContentFlags() const { return keyBlock_.contentFlags; }
    void SetContentFlags(uint32_t flags);
    // The content flags the tokens of the list need (ContentFlagsOf each, read from their
    // summaries), among those the store holds.
    uint32_t NeededContentFlags() const;
    // The HMAC the token at index computes with (HashOf its record in this store); SHA-1 without
    // a token.
    TokenHash HashOfToken(int32_t index) const;
    // Sets flags beyond those held (the store then saves as version 3). kContentSha2 set anew
    // first clears reserved1 of the Counter and Time tokens already held: in the original form it
    // was carried, never read, and an older writer's byte there must not change their values.
    void AddContentFlags(uint32_t flags);
    // Converts the store to the protected form (a new salt and device key; with the key file, it
    // is created when there is none, with the TPM the key is sealed) and saves; refused (false,
    // nothing changed) without a PIN. After a failed save the previous form stays in force.
    bool ProtectAndSave(KeyDerivation derivation);
    // Back to the original key derivation (version 2 unless content flags need 3), saved.
    bool UnprotectAndSave();

private:
    // A token of the list: its frame in fileBytes_, read (decrypted) where and when it is needed,
    // until a whole record of it is held in records_ (read whole, changed or added).
    struct Slot {
        std::size_t frame = 0;  // where its ciphertext begins in fileBytes_ (while record < 0)
        int32_t record = -1;    // its index in records_, or -1
    };

    Options options_;
    StoreHeader header_{};
    // Holding records is a cache of the file's frames, filled by const readers: mutable.
    mutable std::vector<Slot> slots_;
    // The records held decrypted. A deque never moves them (no copy is left in freed memory);
    // each is wiped when its token goes or the list is cleared.
    mutable std::deque<TokenRecord> records_;
    // The cipher of fileBytes_'s frames (the record key of the last reading or save).
    std::optional<Blowfish> recordCipher_;
    // The cipher of the last storeKey asked for, and that key: the PIN check, the reading of the
    // record key and every save share one key schedule (521 block encryptions to make).
    std::optional<Blowfish> storeKeyCipher_;
    std::array<uint8_t, 20> storeKeyCipherKey_{};
    // The version-3 key block (or the original form's empty one) and where frames begin in
    // fileBytes_: after the header and the key block.
    KeyBlock keyBlock_;
    std::size_t framesAt_ = sizeof(StoreHeader);
    bool newerFormat_ = false;
    DeviceKeyProblem keyProblem_ = DeviceKeyProblem::None;
    // The protected form's last derivation: one Argon2id per PIN tried, not one per use of the
    // store key. Kept with the PIN text and key block it was made for; wiped when it goes.
    struct ProtectedDerivation {
        std::string pin;
        KeyBlock block;
        std::array<uint8_t, 20> storeKey{};
    };
    std::optional<ProtectedDerivation> derivation_;
    // The device key once read or unsealed (a PIN change re-derives with it).
    std::optional<DeviceKey> deviceKey_;
    TpmLockout chipLockout_;
    bool resealFailed_ = false;  // a new PIN's sealing failed: nothing may be saved
    // Places where tokens were last addressed or found: FindToken tries them first.
    mutable std::vector<std::pair<TokenIdentity, std::size_t>> recentPlaces_;
    std::string pin_;
    // The verifier of pin_ on this device, once computed (cleared with a new PIN or device id).
    std::optional<std::array<uint8_t, 20>> pinVerifier_;
    StoreStatus status_ = StoreStatus::None;
    StoreDamage damage_ = StoreDamage::None;
    std::vector<UnreadToken> unreadTokens_;
    uint32_t missingTokens_ = 0;
    bool writeBackAllowed_ = false;
    std::string deviceId_;
    std::filesystem::path storePath_;
    std::filesystem::path keptAsidePath_;
    bool damagedFileKeptAside_ = false;  // the damaged file is no longer at storePath_
    // The file the change begun last locks and saves: storePath_, or where its link led then.
    std::filesystem::path changeTarget_;

    // The bytes of the last reading of the file or of the last save's image: the frames of the
    // tokens not held decrypted, and what a re-read is compared with.
    FileBuffer fileBytes_;
    mutable FileIdentity identity_;  // its digest, computed when first asked for
    mutable bool identityComputed_ = false;
    bool filePresent_ = false;  // fileBytes_ came from a file (none: a fresh start)
    uint64_t readings_ = 0;
    uint64_t listVersion_ = 0;    // how many times a content was taken from the file
    bool identityKnown_ = false;  // false: the next change re-reads whatever is there
    bool readIncomplete_ = false;
    bool unsaved_ = false;
    bool needsPin_ = false;
    bool saveUnconfirmed_ = false;
    int systemError_ = 0;

    enum class ReadOutcome { Read, Missing, Failed, Unchanged };
    // Reads the store file into bytes. With `compare`, a file equal to it byte for byte is only
    // compared (Unchanged), never copied.
    ReadOutcome ReadBytes(FileBuffer& bytes, const FileBuffer* compare);
    ReadOutcome ReadFile();
    void ClearRecords();
    bool ParseHeader();
    bool VerifierMatches(std::string_view pin);
    std::array<uint8_t, 20> CurrentPinVerifier();
    const Blowfish& StoreKeyCipher(const std::array<uint8_t, 20>& storeKey);
    std::array<uint8_t, 32> TagKey();
    std::array<uint8_t, 20> DeriveProtectedKey(std::string_view pin);
    void ForgetDerivation();
    void RememberDerivation(const KeyBlock& block, const PinKey& pinKey);
    // Seals deviceKey_ in the TPM for pinKey's authorisation into block.
    bool SealForPin(KeyBlock& block, const PinKey& pinKey);
    // SetPin's part in the TPM form: the device key sealed again for the new PIN.
    void ProtectNewPin();
    // The device key of keyBlock_ (from the key file), checked against its deviceKeyId.
    DeviceKeyProblem ObtainDeviceKey();
    // The version a save writes: 3 when the key block says more than the original form.
    uint16_t WrittenVersion() const;
    bool ChangeFormAndSave(const KeyBlock& block);
    void AdoptBytes(FileBuffer bytes);
    void ForgetFile();
    void ForgetHeader();

    // The record at index, decrypted and held from now on; null without such a token.
    const TokenRecord* Record(int32_t index) const;
    TokenRecord* MutableRecord(int32_t index);
    // The whole record at position: the held one, or its frame decrypted into scratch.
    const TokenRecord& Peek(std::size_t position, TokenRecord& scratch) const;
    // Bytes [offset, offset + length) of the record at position, decrypting only the blocks that
    // hold them.
    void ReadPart(std::size_t position, std::size_t offset, std::size_t length, void* out) const;
    // Several parts of one record at once, their blocks deciphered side by side.
    struct RecordPart {
        std::size_t offset;
        std::size_t length;
        void* out;
    };
    void ReadParts(std::size_t position, const RecordPart* parts, std::size_t count) const;
    // Whether the record at position equals record in every field but label and counter (the
    // same identity), reading its frame block by block only as far as it matches.
    bool SameIdentityAt(std::size_t position, const TokenRecord& record) const;
    // Positions of every token with record's identity, in list order.
    std::vector<std::size_t> TwinsOf(const TokenRecord& record) const;
    // The position of a token with that identity at a place where it was seen last, if any.
    std::optional<std::size_t> RecentPlace(const TokenIdentity& identity) const;
    void RememberPlace(const TokenIdentity& identity, std::size_t position) const;

    // Save in its steps: the new file's bytes in fileBytes_ (the frames under a fresh record key,
    // header and tag; header receives the new header), then the file replaced with them.
    bool BuildImage(StoreHeader& header);
    bool ReplaceFile(const std::filesystem::path& target, const StoreHeader& header);
    // Gives a damaged store file a second name before the first save replaces it.
    bool KeepDamagedFileAside(const std::filesystem::path& target);
    bool SaveFailed(bool imageBuilt);
    // Makes pin the current PIN in pin_'s own buffer, wiping the previous one.
    void AssignPin(std::string_view pin);
};

}  // namespace zentrova
