/*
 * Writes and reads the password-sealed backup file: a fixed-size binary header followed by the
 * AES-GCM ciphertext of a JSON document and its tag. Sealing encodes the tokens to JSON and draws
 * a salt and nonce. It then derives scrypt bytes that split into the GCM key and a check value
 * stored in the header, and encrypts with the encoded header as associated data. Opening reverses
 * this. ParseBackupHeader validates the header and lengths before any costly work, the check value
 * tells a wrong password from a damaged file, and DecodeBackupContent rebuilds the tokens through
 * ContentReader. Key texts, derived bytes and plaintext are wiped along the way, and a failed
 * decode leaves the outputs empty.
 */
#include "transfer/backup_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "otp/byte_order.h"
#include "otp/random.h"
#include "otp/secure_memory.h"
#include "transfer/readers.h"

namespace zentrova {
namespace {

using Json = nlohmann::json;
using transfer::Bytes;
using transfer::kGcmKeyBytes;
using transfer::kGcmTagBytes;

std::string Hex(const uint8_t* data, std::size_t length) {
    return EncodeHex(data, length);
}

constexpr const char* kContentFormat = "zentrova-backup";
// A left-out name is a label and a serial number: far below this.
constexpr std::size_t kMaxLeftOutName = 1024;
// One scrypt output holds both parts: the key bytes first, then kBackupCheckBytes of check value.
// The check sits in the header, so a wrong password is caught before decryption.
constexpr std::size_t kDerivedBytes = kGcmKeyBytes + kBackupCheckBytes;

// --- Header
// ---------------------------------------------------------------------------------------

std::array<uint8_t, kBackupHeaderBytes> EncodeHeader(const BackupHeader& header) {
    std::array<uint8_t, kBackupHeaderBytes> bytes{};
    uint8_t* out = bytes.data();
    // Fields go in the order ParseBackupHeader reads them: magic, version (16-bit), kdf and logN
    // (one byte each), r and p (32-bit each), salt, nonce, check, then content length (32-bit).
    // All integers are big-endian.
    std::memcpy(out, kBackupMagic, sizeof kBackupMagic);
    out += sizeof kBackupMagic;
    StoreBigEndian16(out, header.version);
    out += 2;
    *out++ = header.kdf;
    *out++ = header.cost.logN;
    StoreBigEndian32(out, header.cost.r);
    out += 4;
    StoreBigEndian32(out, header.cost.p);
    out += 4;
    out = std::copy(header.salt.begin(), header.salt.end(), out);
    out = std::copy(header.nonce.begin(), header.nonce.end(), out);
    out = std::copy(header.check.begin(), header.check.end(), out);
    // Written last. SealBackup must set the length before encoding, because these bytes are the
    // associated data of the encryption.
    StoreBigEndian32(out, header.contentLength);
    return bytes;
}

// --- Content
// --------------------------------------------------------------------------------------

// A text field: a JSON string, or {"hex": ...} for the rare stored field that is not UTF-8.
template <std::size_t N>
Json TextJson(const char (&field)[N]) {
    const std::string_view text = TextField(field);
    // Bytes that are not UTF-8 cannot travel as a JSON string, so they go out as hex, and
    // ContentReader's Text accepts either form back.
    if (IsUtf8(text)) {
        return Json(std::string(text));
    }
    return Json{{"hex", Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size())}};
}

// Every record field is written because DecodeToken requires each one; only the icon is optional.
Json TokenJson(const BackupToken& token) {
    const TokenRecord& r = token.record;
    Json json{
        {"label", TextJson(r.label)},
        {"appName", TextJson(r.appName)},
        {"appId", TextJson(r.appId)},
        {"serialNumber", TextJson(r.serialNumber)},
        {"tokenName", TextJson(r.tokenName)},
        {"userName", TextJson(r.userName)},
        {"iconPath", TextJson(r.iconPath)},
        {"status", r.status},
        {"tokenType", r.tokenType},
        {"digits", r.digits},
        {"checksum", r.checksum},
        {"twoWay", r.twoWay},
        {"syncSize", r.syncSize},
        {"reserved1", r.reserved1},
        {"counter", r.counter},
        {"timer", r.timer},
        {"sleep", r.sleep},
        {"expiryDate", r.expiryDate},
        {"reserved2", r.reserved2},
        {"userKey", Hex(r.userKey, static_cast<std::size_t>(UsableUserKeyLength(r)))},
        {"hostKey", Hex(r.hostKey, static_cast<std::size_t>(UsableHostKeyLength(r)))},
        {"serviceUrl", TextJson(r.serviceUrl)},
        {"appUrl", TextJson(r.appUrl)},
        {"ocraSuite", TextJson(r.ocraSuite)},
    };
    if (!token.icon.empty()) {
        json["icon"] = transfer::EncodeBase64(token.icon.data(), token.icon.size());
    }
    return json;
}

// Wipes the key texts of a token's JSON before the document goes.
void WipeKeyTexts(Json& token) {
    // The hex key strings in the tree are overwritten in place. Non-string values are skipped,
    // since a parsed file may hold anything under these names.
    for (const char* name : {"userKey", "hostKey"}) {
        const auto found = token.find(name);
        if (found != token.end() && found->is_string()) {
            Wipe(found->get_ref<std::string&>());
        }
    }
}

// Reads one token object field by field. Failures are sticky: a bad or missing field clears ok_
// and the remaining reads still run, so the caller checks Ok once at the end. The reader keeps a
// reference, so the token JSON must outlive it.
class ContentReader {
public:
    explicit ContentReader(const Json& token) : token_(token) {}
    bool Ok() const { return ok_; }

    template <std::size_t N>
    void Text(const char* name, char (&field)[N]) {
        const auto found = token_.find(name);
        if (found == token_.end()) {
            ok_ = false;
            return;
        }
        std::string bytes;
        if (found->is_string()) {
            bytes = found->get<std::string>();
        } else if (found->is_object() && found->size() == 1 && found->contains("hex") &&
                   (*found)["hex"].is_string()) {
            const auto decoded = DecodeHex((*found)["hex"].get_ref<const std::string&>());
            if (!decoded) {
                ok_ = false;
                return;
            }
            bytes.assign(decoded->begin(), decoded->end());
        } else {
            ok_ = false;
            return;
        }
        // Whole, with its terminator, and without a zero byte that would cut it short.
        if (bytes.size() >= N || bytes.find('\0') != std::string::npos) {
            ok_ = false;
            return;
        }
        // The field is zeroed first, so the unused tail after the copied bytes is all zeros.
        std::memset(field, 0, N);
        std::memcpy(field, bytes.data(), bytes.size());
    }

    template <typename Unsigned>
    void Number(const char* name, Unsigned& value) {
        const auto found = token_.find(name);
        // Negative numbers and floats fail the unsigned test, and the range test refuses values
        // that do not fit, such as 300 for a uint8_t field.
        if (found == token_.end() || !found->is_number_unsigned() ||
            found->get<uint64_t>() > std::numeric_limits<Unsigned>::max()) {
            // A non-negative integer parses as unsigned; anything else is refused.
            ok_ = false;
            return;
        }
        value = static_cast<Unsigned>(found->get<uint64_t>());
    }

    // A key of up to 128 bytes; its length goes to length.
    void Key(const char* name, uint8_t (&field)[128], uint16_t& length) {
        const auto found = token_.find(name);
        if (found == token_.end() || !found->is_string()) {
            ok_ = false;
            return;
        }
        auto decoded = DecodeHex(found->get_ref<const std::string&>());
        // Hex that decodes to more than 128 bytes is refused, and the decoded bytes are wiped
        // before returning.
        if (!decoded || decoded->size() > sizeof field) {
            ok_ = false;
            if (decoded) {
                Wipe(*decoded);
            }
            return;
        }
        std::memset(field, 0, sizeof field);
        std::copy(decoded->begin(), decoded->end(), field);
        // The cast cannot overflow, because the decoded size is at most 128.
        length = static_cast<uint16_t>(decoded->size());
        Wipe(*decoded);
    }

    void Icon(std::vector<uint8_t>& icon) {
        const auto found = token_.find("icon");
        if (found == token_.end()) {
            return;
        }
        // The text length is bounded before decoding. (max + 2) / 3 * 4 is the base64 length of
        // the largest allowed icon; a 10-byte limit, for example, allows 16 characters.
        if (!found->is_string() ||
            found->get_ref<const std::string&>().size() > (kMaxBackupIconBytes + 2) / 3 * 4) {
            ok_ = false;
            return;
        }
        auto decoded = transfer::DecodeBase64(found->get_ref<const std::string&>());
        // A present but empty icon is refused, which matches TokenJson writing no icon member for
        // an empty one.
        if (!decoded || decoded->empty()) {
            ok_ = false;
            return;
        }
        icon = std::move(*decoded);
    }

private:
    const Json& token_;
    bool ok_ = true;
};

bool DecodeToken(const Json& json, BackupToken& token) {
    if (!json.is_object()) {
        return false;
    }
    TokenRecord& r = token.record;
    // Reset first, so any field the reads below do not set stays zero.
    r = ZeroedTokenRecord();
    ContentReader in(json);
    in.Text("label", r.label);
    in.Text("appName", r.appName);
    in.Text("appId", r.appId);
    in.Text("serialNumber", r.serialNumber);
    in.Text("tokenName", r.tokenName);
    in.Text("userName", r.userName);
    in.Text("iconPath", r.iconPath);
    in.Number("status", r.status);
    in.Number("tokenType", r.tokenType);
    in.Number("digits", r.digits);
    in.Number("checksum", r.checksum);
    in.Number("twoWay", r.twoWay);
    in.Number("syncSize", r.syncSize);
    in.Number("reserved1", r.reserved1);
    in.Number("counter", r.counter);
    in.Number("timer", r.timer);
    in.Number("sleep", r.sleep);
    in.Number("expiryDate", r.expiryDate);
    in.Number("reserved2", r.reserved2);
    in.Key("userKey", r.userKey, r.userKeyLength);
    in.Key("hostKey", r.hostKey, r.hostKeyLength);
    in.Text("serviceUrl", r.serviceUrl);
    in.Text("appUrl", r.appUrl);
    in.Text("ocraSuite", r.ocraSuite);
    in.Icon(token.icon);
    // lockToDevice stays 0: a token bound to its device never enters a backup.
    return in.Ok();
}

}  // namespace

// --- Public
// ---------------------------------------------------------------------------------------

std::vector<uint8_t> EncodeBackupContent(std::span<const BackupToken> tokens,
                                         std::span<const std::string> leftOut) {
    // The JSON text is built once. Then the key strings in the tree and the text itself are wiped,
    // so only the returned bytes hold the keys.
    Json list = Json::array();
    for (const BackupToken& token : tokens) {
        list.push_back(TokenJson(token));
    }
    Json document{{"format", kContentFormat}, {"tokens", std::move(list)}};
    // leftOut is written only when non-empty, so a backup with nothing left out has no such
    // member.
    if (!leftOut.empty()) {
        // Names are store texts: one that is not UTF-8 is shown with its bytes replaced.
        Json names = Json::array();
        for (const std::string& name : leftOut) {
            names.push_back(IsUtf8(name) ? name : std::string("\xEF\xBF\xBD"));
        }
        document["leftOut"] = std::move(names);
    }
    std::string text = document.dump();
    // dump copied the keys into text. The tree's own copies are wiped here before the document is
    // destroyed.
    for (Json& token : document["tokens"]) {
        WipeKeyTexts(token);
    }
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Wipe(text);
    return bytes;
}

BackupProblem DecodeBackupContent(std::span<const uint8_t> content,
                                  std::vector<BackupToken>& tokens,
                                  std::vector<std::string>* leftOut) {
    // Outputs are cleared up front and again on any failure, so a caller gets either the full
    // result or nothing.
    WipeBackupTokens(tokens);
    if (leftOut != nullptr) {
        leftOut->clear();
    }
    // Sealed by whoever knew the password: nested no deeper than any reader's JSON.
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    // Parsing runs only after the nesting check. With exceptions off, malformed text becomes a
    // discarded value, which is not an object, so every find below yields end() and the result is
    // BadContent.
    Json document = transfer::JsonNestingWithin(text)
                        ? Json::parse(content.begin(), content.end(), nullptr, false)
                        : Json(Json::value_t::discarded);
    BackupProblem problem = BackupProblem::None;
    const auto format = document.is_object() ? document.find("format") : document.end();
    const auto list = document.is_object() ? document.find("tokens") : document.end();
    // Optional: written since the window's restore lists what a backup did not bring.
    const auto names = document.is_object() ? document.find("leftOut") : document.end();
    // An absent list passes. A present one must be an array of strings, each at most
    // kMaxLeftOutName bytes, and this is checked before any name is copied.
    const bool namesFit =
        names == document.end() ||
        (names->is_array() && std::all_of(names->begin(), names->end(), [](const Json& name) {
             return name.is_string() &&
                    name.get_ref<const std::string&>().size() <= kMaxLeftOutName;
         }));
    if (format == document.end() || *format != kContentFormat || list == document.end() ||
        !list->is_array() || !namesFit) {
        problem = BackupProblem::BadContent;
    } else {
        if (leftOut != nullptr && names != document.end()) {
            for (const Json& name : *names) {
                leftOut->push_back(name.get<std::string>());
            }
        }
        // The first bad token stops the loop. Its partly filled record is wiped because it may
        // already hold key bytes.
        for (const Json& json : *list) {
            BackupToken token;
            if (!DecodeToken(json, token)) {
                Wipe(token.record);
                problem = BackupProblem::BadContent;
                break;
            }
            tokens.push_back(std::move(token));
        }
    }
    // Key texts in the parsed tree are wiped on success and failure alike, whenever a token array
    // was found.
    if (list != document.end() && list->is_array()) {
        for (Json& token : *list) {
            if (token.is_object()) {
                WipeKeyTexts(token);
            }
        }
    }
    if (problem != BackupProblem::None) {
        WipeBackupTokens(tokens);
        if (leftOut != nullptr) {
            leftOut->clear();
        }
    }
    return problem;
}

void WipeBackupTokens(std::vector<BackupToken>& tokens) {
    for (BackupToken& token : tokens) {
        Wipe(token.record);
        Wipe(token.icon);
    }
    tokens.clear();
}

bool LooksLikeBackup(std::span<const uint8_t> file) {
    // Only the magic is compared, and a file shorter than the magic is not a backup.
    return file.size() >= sizeof kBackupMagic &&
           std::memcmp(file.data(), kBackupMagic, sizeof kBackupMagic) == 0;
}

std::optional<BackupHeader> ParseBackupHeader(std::span<const uint8_t> file,
                                              BackupProblem* problem) {
    // problem must not be null, because every refusal and the success path write through it.
    auto refuse = [&](BackupProblem why) -> std::optional<BackupHeader> {
        *problem = why;
        return std::nullopt;
    };
    if (!LooksLikeBackup(file)) {
        return refuse(BackupProblem::NotBackup);
    }
    // A file long enough for the magic but not the version counts as cut rather than as another
    // kind of file.
    if (file.size() < sizeof kBackupMagic + 2) {
        return refuse(BackupProblem::Cut);
    }
    BackupHeader header;
    const uint8_t* in = file.data() + sizeof kBackupMagic;
    header.version = LoadBigEndian16(in);
    // The version is checked before the full header length, so a newer format with a different
    // header size is reported as newer, not as cut. A lower version is treated as not a backup.
    if (header.version != kBackupVersion) {
        return refuse(header.version > kBackupVersion ? BackupProblem::NewerVersion
                                                      : BackupProblem::NotBackup);
    }
    if (file.size() < kBackupHeaderBytes) {
        return refuse(BackupProblem::Cut);
    }
    in += 2;
    header.kdf = *in++;
    header.cost.logN = *in++;
    header.cost.r = LoadBigEndian32(in);
    in += 4;
    header.cost.p = LoadBigEndian32(in);
    in += 4;
    std::copy(in, in + header.salt.size(), header.salt.begin());
    in += header.salt.size();
    std::copy(in, in + header.nonce.size(), header.nonce.begin());
    in += header.nonce.size();
    std::copy(in, in + header.check.size(), header.check.begin());
    in += header.check.size();
    header.contentLength = LoadBigEndian32(in);
    // The kdf, cost and content length are refused here, before any scrypt runs on values read
    // from the file.
    if (header.kdf != kBackupKdfScrypt || !transfer::ScryptCostAllowed(header.cost) ||
        header.contentLength > kMaxBackupContentBytes) {
        return refuse(BackupProblem::CostRefused);
    }
    // Summed in 64 bits. A content length of 1000, for example, needs exactly kBackupHeaderBytes +
    // 1000 + kGcmTagBytes bytes; fewer gives Cut and more gives ExtraBytes.
    const uint64_t whole = uint64_t{kBackupHeaderBytes} + header.contentLength + kGcmTagBytes;
    if (file.size() < whole) {
        return refuse(BackupProblem::Cut);
    }
    if (file.size() > whole) {
        return refuse(BackupProblem::ExtraBytes);
    }
    *problem = BackupProblem::None;
    return header;
}

std::optional<std::vector<uint8_t>> SealBackup(std::span<const BackupToken> tokens,
                                               std::string_view password,
                                               const transfer::ScryptCost& cost,
                                               std::span<const std::string> leftOut) {
    BackupHeader header;
    header.version = kBackupVersion;
    header.kdf = kBackupKdfScrypt;
    header.cost = cost;
    std::vector<uint8_t> content = EncodeBackupContent(tokens, leftOut);
    // The size is checked first because contentLength is a 32-bit field and ParseBackupHeader
    // refuses anything above the same maximum.
    if (content.size() > kMaxBackupContentBytes ||
        !RandomBytes(header.salt.data(), header.salt.size()) ||
        !RandomBytes(header.nonce.data(), header.nonce.size())) {
        Wipe(content);
        return std::nullopt;
    }
    std::optional<Bytes> derived = transfer::Scrypt(
        password, Bytes(header.salt.begin(), header.salt.end()), cost, kDerivedBytes);
    if (!derived) {
        Wipe(content);
        return std::nullopt;
    }
    // The bytes after the key become the header's check value, which OpenBackup compares to detect
    // a wrong password.
    std::copy(derived->begin() + kGcmKeyBytes, derived->end(), header.check.begin());
    // Must be set before EncodeHeader, because GCM authenticates the encoded header and it must
    // match the bytes written.
    header.contentLength = static_cast<uint32_t>(content.size());
    const std::array<uint8_t, kBackupHeaderBytes> headerBytes = EncodeHeader(header);
    Bytes key(derived->begin(), derived->begin() + kGcmKeyBytes);
    std::optional<transfer::GcmSealed> sealed = transfer::AesGcmEncrypt(
        key, Bytes(header.nonce.begin(), header.nonce.end()), content.data(), content.size(),
        Bytes(headerBytes.begin(), headerBytes.end()));
    Wipe(*derived);
    Wipe(key);
    Wipe(content);
    if (!sealed) {
        return std::nullopt;
    }
    // The file is header, then ciphertext, then tag, which is exactly the length ParseBackupHeader
    // demands.
    std::vector<uint8_t> file(headerBytes.begin(), headerBytes.end());
    file.insert(file.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
    file.insert(file.end(), sealed->tag.begin(), sealed->tag.end());
    return file;
}

BackupOpening OpenBackup(std::span<const uint8_t> file, std::string_view password) {
    BackupOpening opening;
    const std::optional<BackupHeader> header = ParseBackupHeader(file, &opening.problem);
    if (!header) {
        return opening;
    }
    // The cost is reported even when opening fails later.
    opening.cost = header->cost;
    // Checked before scrypt, so a missing crypto library is not mistaken for lack of memory or a
    // wrong password.
    if (!transfer::CryptoLibraryProblem().empty()) {
        opening.problem = BackupProblem::LibraryMissing;
        return opening;
    }
    std::optional<Bytes> derived = transfer::Scrypt(
        password, Bytes(header->salt.begin(), header->salt.end()), header->cost, kDerivedBytes);
    // Here a scrypt failure is reported as lack of memory, since the cost has already passed
    // ScryptCostAllowed.
    if (!derived) {
        opening.problem = BackupProblem::NoMemory;
        return opening;
    }
    // The check is compared in constant time, and a mismatch is reported before any decryption.
    if (!ConstantTimeEqual(derived->data() + kGcmKeyBytes, header->check.data(),
                           kBackupCheckBytes)) {
        Wipe(*derived);
        opening.problem = BackupProblem::WrongPassword;
        return opening;
    }
    Bytes key(derived->begin(), derived->begin() + kGcmKeyBytes);
    Wipe(*derived);
    const auto headerBytes = file.first(kBackupHeaderBytes);
    // The tag is everything after the content, which ParseBackupHeader's length check makes
    // exactly kGcmTagBytes long. Because the header bytes are the associated data, any change to
    // the header fails here and is reported as Damaged.
    std::optional<Bytes> content = transfer::AesGcmDecrypt(
        key, Bytes(header->nonce.begin(), header->nonce.end()), file.data() + kBackupHeaderBytes,
        header->contentLength,
        Bytes(file.begin() + kBackupHeaderBytes + header->contentLength, file.end()),
        Bytes(headerBytes.begin(), headerBytes.end()));
    Wipe(key);
    if (!content) {
        opening.problem = BackupProblem::Damaged;
        return opening;
    }
    // The decrypted content can still be refused as BadContent, in which case the tokens and names
    // are left empty.
    opening.problem = DecodeBackupContent(*content, opening.tokens, &opening.leftOut);
    Wipe(*content);
    return opening;
}

}  // namespace zentrova
