// The XML exports: KeePassXC's database export and RFC 6030 key containers (PSKC), read with
// libxml2. Neither format has a document type, so a file with one is refused: no entity is ever
// expanded and nothing is fetched from the network.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <optional>

#include "otp/ascii.h"
#include "otp/runtime_library.h"
#include "otp/secure_memory.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova::transfer {
namespace {

// libxml2 is not linked: it is opened when the first XML file is read. Mapping it and the ICU,
// lzma and zlib libraries it brings would cost every start of the programs more time than a
// one-time password takes. Only its headers are used, for the types.
struct XmlLibrary {
    // Each field holds the address of the libxml2 function of the same name. Its type comes from
    // the header declaration, so calls are checked against it.
    decltype(&::xmlReadMemory) readMemory = nullptr;
    decltype(&::xmlFreeDoc) freeDoc = nullptr;
    decltype(&::xmlDocGetRootElement) rootElement = nullptr;
    decltype(&::xmlNodeGetContent) nodeContent = nullptr;
    decltype(&::xmlGetProp) property = nullptr;
    xmlFreeFunc* free = nullptr;  // the library's xmlFree variable, for what it allocated
};

// True only when all six symbols resolve; the && chain stops at the first one that is missing.
bool ResolveXml(RuntimeLibrary& library, XmlLibrary& xml) {
    return library.Resolve("xmlReadMemory", xml.readMemory) &&
           library.Resolve("xmlFreeDoc", xml.freeDoc) &&
           library.Resolve("xmlDocGetRootElement", xml.rootElement) &&
           library.Resolve("xmlNodeGetContent", xml.nodeContent) &&
           library.Resolve("xmlGetProp", xml.property) && library.Resolve("xmlFree", xml.free);
}

LibraryOnDemand<XmlLibrary>& XmlLibraryOnDemand() {
    // One instance per process, shared by Xml(), XmlLibraryProblem and UseXmlLibraryForTesting.
    static LibraryOnDemand<XmlLibrary> library(ZENTROVA_XML2_SONAME, ResolveXml);
    return library;
}

// The library, opened by the first call; null when it cannot be opened (no XML file reads then).
const XmlLibrary* Xml() {
    return XmlLibraryOnDemand().Functions();
}

// xmlFree is a variable that holds a function pointer, so its address was resolved and is read on
// each call. This is only reached for memory libxml2 handed out, so Xml() is non-null here.
void XmlFree(void* memory) {
    (*Xml()->free)(memory);
}

struct DocumentFree {
    // Lets Document free the tree through the same loaded library that built it.
    void operator()(xmlDoc* document) const { Xml()->freeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Parses without entities, DTD loading or network; nothing for a malformed file or one with a
// document type.
Document ParseXml(std::string_view content) {
    // libxml2's memory reader takes an int length. A larger file, or a library that cannot be
    // opened, reads as unparseable.
    if (content.size() > static_cast<std::size_t>(INT32_MAX) || Xml() == nullptr) {
        return nullptr;
    }
    // Only the no-network, no-error-output and no-warning-output options are set. Without the
    // substitution and DTD-loading options, entity references are left unexpanded.
    Document document(Xml()->readMemory(content.data(), static_cast<int>(content.size()), nullptr,
                                        nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Any internal or external subset, that is any DOCTYPE, refuses the whole file; the deleter
    // frees the parsed tree on return.
    if (document && (document->intSubset != nullptr || document->extSubset != nullptr)) {
        return nullptr;
    }
    return document;
}

bool Named(const xmlNode* node, const char* name) {
    // node->name is the local name, so a prefixed "pskc:Key" still matches "Key". Text and comment
    // nodes never match.
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The first child element of that local name (any namespace).
const xmlNode* Child(const xmlNode* node, const char* name) {
    // Null in gives null out, so lookups can chain, as in Child(Child(a, "b"), "c"). A missing
    // element anywhere along the chain then gives null at the end.
    if (node == nullptr) {
        return nullptr;
    }
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (Named(child, name)) {
            return child;
        }
    }
    return nullptr;
}

// The text content, wiped when it goes: values may be secrets.
class NodeText {
public:
    explicit NodeText(const xmlNode* node) {
        if (node != nullptr) {
            // libxml2 returns a freshly allocated concatenation of all descendant text. It is
            // copied, then its own buffer is wiped before being freed, so no copy of a secret is
            // left in freed memory.
            xmlChar* content = Xml()->nodeContent(node);
            if (content != nullptr) {
                text_ = reinterpret_cast<const char*>(content);
                WipeBytes(content, std::strlen(reinterpret_cast<const char*>(content)));
                XmlFree(content);
            }
        }
    }
    ~NodeText() { Wipe(text_); }
    // Without copies there is only one string per NodeText, and the destructor wipes it.
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;
    const std::string& Get() const { return text_; }

private:
    std::string text_;
};

// Gives empty text both for a missing node and for a missing attribute; for example, the PSKC
// Encoding check treats both as absent.
std::string Attribute(const xmlNode* node, const char* name) {
    if (node == nullptr) {
        return {};
    }
    xmlChar* value = Xml()->property(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
        return {};
    }
    std::string out(reinterpret_cast<const char*>(value));
    XmlFree(value);
    return out;
}

// Only plain digits after the blanks are trimmed, and at most 18 of them, so the value stays below
// 10^18 and stoll cannot overflow. "  45 " gives 45, while "", "-1", "+7" and "4.5" give nothing.
std::optional<int64_t> Decimal(const std::string& text) {
    const std::string value(TrimBlanks(text));
    if (value.empty() || value.size() > 18 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(value);
}

// --- KeePassXC ----------------------------------------------------------------------------------

// An entry's otp attribute holds the link (or KeeOtp's form), or the legacy attributes "TOTP
// Seed" and "TOTP Settings" hold the token; entries in History are older versions, and those in
// the recycle bin were deleted.
void ReadKeePassGroup(const xmlNode* group, const std::string& recycleBin, ImportReading& reading) {
    // When a recycle bin is named, the group whose UUID text equals it is skipped along with all
    // its subgroups.
    if (!recycleBin.empty() && NodeText(Child(group, "UUID")).Get() == recycleBin) {
        return;
    }
    // Only direct children are walked: nested Groups recurse, Entries are read, and anything else
    // is passed over.
    for (const xmlNode* child = group->children; child != nullptr; child = child->next) {
        if (Named(child, "Group")) {
            ReadKeePassGroup(child, recycleBin, reading);
            continue;
        }
        if (!Named(child, "Entry")) {
            continue;
        }
        std::string title;
        std::string user;
        const xmlNode* otp = nullptr;
        const xmlNode* seed = nullptr;
        const xmlNode* settings = nullptr;
        // Only the Entry's own String children are examined, so the older versions kept under its
        // History element are never read. When a key appears twice, the later one wins.
        for (const xmlNode* field = child->children; field != nullptr; field = field->next) {
            if (!Named(field, "String")) {
                continue;
            }
            const NodeText key(Child(field, "Key"));
            // Keys are compared exactly, case included.
            if (key.Get() == "otp") {
                otp = Child(field, "Value");
            } else if (key.Get() == "TOTP Seed") {
                seed = Child(field, "Value");
            } else if (key.Get() == "TOTP Settings") {
                settings = Child(field, "Value");
            } else if (key.Get() == "Title") {
                title = NodeText(Child(field, "Value")).Get();
            } else if (key.Get() == "UserName") {
                user = NodeText(Child(field, "Value")).Get();
            }
        }
        // The otp attribute wins over the legacy seed when both are present. An entry with neither
        // adds nothing to the reading.
        if (otp != nullptr) {
            const NodeText link(otp);
            reading.entries.push_back(EntryFromKeePassOtp(link.Get(), title, user));
        } else if (seed != nullptr) {
            const NodeText seedText(seed);
            reading.entries.push_back(EntryFromKeePassLegacy(
                seedText.Get(), settings ? NodeText(settings).Get() : std::string(), title, user));
        }
        // else: a password without a one-time password
    }
}

// --- PSKC ---------------------------------------------------------------------------------------

constexpr std::string_view kHmacSha1 = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
constexpr std::string_view kHmacSha256 = "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256";
constexpr std::string_view kPbkdf2 =
    "http://www.rsasecurity.com/rsalabs/pkcs/schemas/pkcs-5v2-0#pbkdf2";

// The container's keys: the key that encrypts the secrets (from the password) and the MAC key.
struct PskcKeys {
    Bytes encryption;
    Bytes mac;
    bool macSha256 = false;
    ~PskcKeys() {
        Wipe(encryption);
        Wipe(mac);
    }
};

// The key length in bytes that the named AES-CBC variant requires; 0 marks any other algorithm.
std::size_t CbcKeyLength(const std::string& algorithm) {
    if (algorithm == "http://www.w3.org/2001/04/xmlenc#aes128-cbc")
        return 16;
    if (algorithm == "http://www.w3.org/2001/04/xmlenc#aes192-cbc")
        return 24;
    if (algorithm == "http://www.w3.org/2001/04/xmlenc#aes256-cbc")
        return 32;
    return 0;
}

// An EncryptedValue (IV, then the AES-CBC ciphertext, in CipherValue), decrypted.
std::optional<Bytes> DecryptValue(const xmlNode* encrypted, const Bytes& key, const Bytes* macKey,
                                  bool macSha256, const xmlNode* mac, std::string& problem) {
    // The problem text tells callers the category. Text starting "the " means unsupported, and
    // "mac" or "decryption" points to a wrong password. Any other text means malformed data.
    // OpenPskcKeys and ReadPskcKey branch on these exact words.
    const std::string algorithm = Attribute(Child(encrypted, "EncryptionMethod"), "Algorithm");
    if (CbcKeyLength(algorithm) == 0) {
        problem = "the encryption " + algorithm.substr(0, 60);
        return std::nullopt;
    }
    // The PBKDF2 key length must match the cipher: a 16-byte key with the 256-bit variant is
    // refused here.
    if (CbcKeyLength(algorithm) != key.size()) {
        problem = "the key length";
        return std::nullopt;
    }
    const NodeText cipherText(Child(Child(encrypted, "CipherData"), "CipherValue"));
    auto cipher = DecodeBase64(cipherText.Get());
    // At least 32 bytes are needed: a 16-byte IV and one cipher block.
    if (!cipher || cipher->size() < 32) {
        problem = "CipherValue";
        return std::nullopt;
    }
    // The MAC covers the whole decoded CipherValue, IV included, and is checked before decrypting.
    // A missing ValueMAC decodes to zero bytes and fails the size check against a 20- or 32-byte
    // digest.
    if (macKey != nullptr) {
        const NodeText macText(mac);
        const auto expected = DecodeBase64(macText.Get());
        const Bytes actual = Hmac(*macKey, cipher->data(), cipher->size(), macSha256);
        // The comparison takes the same time wherever the first differing byte is.
        if (!expected || expected->size() != actual.size() ||
            !ConstantTimeEqual(expected->data(), actual.data(), actual.size())) {
            problem = "mac";
            return std::nullopt;
        }
    }
    // The first 16 bytes are the IV, and the rest is the ciphertext.
    const Bytes iv(cipher->begin(), cipher->begin() + 16);
    auto plain = AesCbcDecrypt(key, iv, cipher->data() + 16, cipher->size() - 16);
    // The decoded ciphertext is wiped whether decryption succeeded or not. A failure, such as bad
    // padding under a wrong key, is reported as "decryption".
    Wipe(*cipher);
    if (!plain) {
        problem = "decryption";
    }
    return plain;
}

// Reads EncryptionKey and MACMethod; asks for the password when there is an encryption key.
ImportProblem OpenPskcKeys(const xmlNode* container, const ImportPasswordPrompt& askForPassword,
                           PskcKeys& keys, std::string& detail) {
    const xmlNode* encryptionKey = Child(container, "EncryptionKey");
    // A container without EncryptionKey is plain. The keys stay empty, and any EncryptedValue is
    // later refused by DataValue.
    if (encryptionKey == nullptr) {
        return ImportProblem::None;
    }
    const xmlNode* derived = Child(encryptionKey, "DerivedKey");
    if (derived == nullptr) {
        detail = "a pre-shared key";
        return ImportProblem::Unsupported;
    }
    const xmlNode* method = Child(derived, "KeyDerivationMethod");
    // Attribute gives empty text for a missing method, so a DerivedKey without KeyDerivationMethod
    // is refused here with an empty name.
    if (Attribute(method, "Algorithm") != kPbkdf2) {
        detail = "the key derivation " + Attribute(method, "Algorithm").substr(0, 60);
        return ImportProblem::Unsupported;
    }
    const xmlNode* params = Child(method, "PBKDF2-params");
    const NodeText saltText(Child(Child(params, "Salt"), "Specified"));
    const auto salt = DecodeBase64(saltText.Get());
    const auto iterations = Decimal(NodeText(Child(params, "IterationCount")).Get());
    const auto length = Decimal(NodeText(Child(params, "KeyLength")).Get());
    const std::string prf = Attribute(Child(params, "PRF"), "Algorithm");
    // Iterations are limited to 10,000,000 here, below Pbkdf2's own bound. The key length must be
    // an AES size, which DecryptValue later matches against the cipher.
    if (!salt || !iterations || !length || *iterations < 1 || *iterations > 10'000'000 ||
        (*length != 16 && *length != 24 && *length != 32)) {
        detail = "PBKDF2-params";
        return ImportProblem::Malformed;
    }
    // A missing PRF means HMAC-SHA1: prf then differs from the SHA-256 name that picks the hash
    // for Pbkdf2 below.
    if (!prf.empty() && prf != kHmacSha1 && prf != kHmacSha256) {
        detail = "the PRF " + prf.substr(0, 60);
        return ImportProblem::Unsupported;
    }
    const xmlNode* macMethod = Child(container, "MACMethod");
    const std::string macAlgorithm = Attribute(macMethod, "Algorithm");
    if (macMethod == nullptr) {
        // Without a MAC a wrong password could pass as a right one.
        detail = "encrypted values without a MAC";
        return ImportProblem::Unsupported;
    }
    if (macAlgorithm != kHmacSha1 && macAlgorithm != kHmacSha256) {
        detail = "the MAC " + macAlgorithm.substr(0, 60);
        return ImportProblem::Unsupported;
    }
    keys.macSha256 = macAlgorithm == kHmacSha256;
    // Both a missing prompt and a prompt that returns nothing count as cancelled. The password is
    // asked for only after every parameter above has passed, so a refused file never prompts.
    std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
    if (!password) {
        return ImportProblem::Cancelled;
    }
    auto key = Pbkdf2(*password, *salt, static_cast<uint32_t>(*iterations),
                      static_cast<std::size_t>(*length), prf == kHmacSha256);
    Wipe(*password);
    if (!key) {
        detail = "PBKDF2-params";
        return ImportProblem::Malformed;
    }
    keys.encryption = std::move(*key);
    const xmlNode* macKey = Child(macMethod, "MACKey");
    // This is checked after the derivation, so a file without MACKey still asks for the password
    // before being refused.
    if (macKey == nullptr) {
        detail = "MACKey";
        return ImportProblem::Malformed;
    }
    // The MAC key is encrypted under the same key, without a MAC of its own: a wrong password
    // shows in its padding, or at the latest in the first value's MAC.
    std::string problem;
    // No MAC key is passed, so this value's MAC is not checked.
    auto mac = DecryptValue(macKey, keys.encryption, nullptr, false, nullptr, problem);
    if (!mac) {
        if (problem == "decryption") {
            // A decryption failure of the MAC key is taken as a wrong password, and the detail
            // stays empty.
            return ImportProblem::WrongPassword;
        }
        detail = "MACKey: " + problem;
        // For example, "MACKey: the encryption ..." is Unsupported, while "MACKey: CipherValue" is
        // Malformed.
        return problem.starts_with("the ") ? ImportProblem::Unsupported : ImportProblem::Malformed;
    }
    keys.mac = std::move(*mac);
    return ImportProblem::None;
}

// A Data element's value: PlainValue, or EncryptedValue with its ValueMAC.
std::optional<Bytes> DataValue(const xmlNode* data, const PskcKeys* keys, bool& encrypted,
                               std::string& problem) {
    // Reset first, so the caller sees true only when an EncryptedValue was actually found.
    encrypted = false;
    // PlainValue takes precedence when both forms are present.
    if (const xmlNode* plain = Child(data, "PlainValue")) {
        const NodeText text(plain);
        auto bytes = DecodeBase64(text.Get());
        if (!bytes) {
            problem = "PlainValue";
        }
        return bytes;
    }
    if (const xmlNode* sealed = Child(data, "EncryptedValue")) {
        encrypted = true;
        // An EncryptedValue in a container that had no EncryptionKey, whose encryption key is
        // therefore empty.
        if (keys == nullptr || keys->encryption.empty()) {
            problem = "an encrypted value without an encryption key";
            return std::nullopt;
        }
        return DecryptValue(sealed, keys->encryption, &keys->mac, keys->macSha256,
                            Child(data, "ValueMAC"), problem);
    }
    // A Data element with neither value gives an empty secret and no problem; JudgeEntry then
    // judges it.
    return Bytes{};
}

// A number in Data (Counter, TimeInterval, Time): a decimal PlainValue.
std::optional<int64_t> DataNumber(const xmlNode* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    // An encrypted or missing PlainValue gives nothing, and the caller chooses the fallback.
    return Decimal(NodeText(Child(data, "PlainValue")).Get());
}

ImportEntry ReadPskcKey(const xmlNode* package, const PskcKeys& keys, bool& wrongPassword) {
    const xmlNode* key = Child(package, "Key");
    const xmlNode* device = Child(package, "DeviceInfo");
    EntryFields fields;
    fields.issuer = TrimBlanks(NodeText(Child(key, "Issuer")).Get());
    fields.serial = TrimBlanks(NodeText(Child(device, "SerialNo")).Get());
    // The account is the first non-blank of UserId, FriendlyName, SerialNo and the Id attribute,
    // trimmed. It is worked out before the Key check, so even a refusal can carry the serial
    // number.
    for (const std::string& candidate :
         {NodeText(Child(key, "UserId")).Get(), NodeText(Child(key, "FriendlyName")).Get(),
          NodeText(Child(device, "SerialNo")).Get(), Attribute(key, "Id")}) {
        if (!TrimBlanks(candidate).empty()) {
            fields.account = TrimBlanks(candidate);
            break;
        }
    }
    if (key == nullptr) {
        return Refused(EntryRefusal::Malformed, "Key", fields.issuer, fields.account);
    }
    const std::string algorithm = Attribute(key, "Algorithm");
    const std::size_t cut = algorithm.find_last_of(":#");
    // The type is the text after the last ':' or '#', so "...keyprov:pskc:hotp" gives "hotp";
    // without either character, the whole algorithm is the type.
    const std::string type = cut == std::string::npos ? algorithm : algorithm.substr(cut + 1);
    // Both the PSKC prefix and a hotp or totp type are required. The refusal shows up to 80
    // characters of the algorithm, or "none".
    if (!algorithm.starts_with("urn:ietf:params:xml:ns:keyprov:pskc") ||
        (type != "hotp" && type != "totp")) {
        return Refused(EntryRefusal::UnsupportedType,
                       algorithm.empty() ? std::string("none") : algorithm.substr(0, 80),
                       fields.issuer, fields.account);
    }
    fields.type = type;
    const xmlNode* format = Child(Child(key, "AlgorithmParameters"), "ResponseFormat");
    if (format == nullptr) {
        return Refused(EntryRefusal::Malformed, "ResponseFormat", fields.issuer, fields.account);
    }
    // Encoding is required by RFC 6030, yet some writers leave it out: values are then digits.
    const std::string encoding = Attribute(format, "Encoding");
    if (!encoding.empty() && encoding != "DECIMAL") {
        return Refused(EntryRefusal::NotDecimal, encoding.substr(0, 24), fields.issuer,
                       fields.account);
    }
    const auto length = Decimal(Attribute(format, "Length"));
    // A missing or unreadable Length gives 0 digits, which is left to JudgeEntry.
    fields.digits = length.value_or(0);
    // Only the exact text "true" asks for check digits.
    if (Attribute(format, "CheckDigits") == "true") {
        return Refused(EntryRefusal::UnsupportedType, "check digit", fields.issuer, fields.account);
    }

    const xmlNode* data = Child(key, "Data");
    std::string problem;
    bool encrypted = false;
    auto secret = DataValue(Child(data, "Secret"), &keys, encrypted, problem);
    if (!secret) {
        // Only "mac" and "decryption" count toward a wrong password; any other problem marks just
        // this entry as damaged.
        wrongPassword = problem == "mac" || problem == "decryption";
        return Refused(EntryRefusal::BadSecret, problem, fields.issuer, fields.account);
    }
    fields.secret = std::move(*secret);
    if (const xmlNode* counter = Child(data, "Counter")) {
        // An encrypted Counter is refused, and the secret, already decrypted, is wiped first.
        if (Child(counter, "EncryptedValue") != nullptr) {
            Wipe(fields.secret);
            return Refused(EntryRefusal::Malformed, "an encrypted Counter", fields.issuer,
                           fields.account);
        }
        // A Counter without a readable PlainValue becomes -1.
        fields.counter = DataNumber(counter).value_or(-1);
    }
    if (type == "totp") {
        // 30 applies only when TimeInterval is absent; one that is present but unreadable gives 0.
        fields.period = 30;
        if (const xmlNode* interval = Child(data, "TimeInterval")) {
            fields.period = DataNumber(interval).value_or(0);
        }
        const auto origin = DataNumber(Child(data, "Time"));
        const auto drift = DataNumber(Child(data, "TimeDrift"));
        // An absent or unreadable Time or TimeDrift counts as 0, and any other value is refused. A
        // nonzero Time is reported before the drift.
        if (origin.value_or(0) != 0 || drift.value_or(0) != 0) {
            Wipe(fields.secret);
            return Refused(EntryRefusal::TimeOrigin,
                           origin.value_or(0) != 0 ? "Time " + std::to_string(*origin)
                                                   : "TimeDrift " + std::to_string(*drift),
                           fields.issuer, fields.account);
        }
    }
    return JudgeEntry(fields);
}

}  // namespace

std::string XmlLibraryProblem() {
    return XmlLibraryOnDemand().Problem();
}

bool UseXmlLibraryForTesting(const char* soname) {
    return XmlLibraryOnDemand().UseFileForTesting(soname);
}

ImportReading ReadKeePassXml(std::string_view content) {
    Document document = ParseXml(content);
    // A failed parse leaves root null, which Named rejects, so the file is reported as Malformed
    // with the detail "KeePassFile".
    const xmlNode* root = document ? Xml()->rootElement(document.get()) : nullptr;
    if (!Named(root, "KeePassFile")) {
        return Problem(ImportFormat::KeePassXml, ImportProblem::Malformed, "KeePassFile");
    }
    ImportReading reading;
    reading.format = ImportFormat::KeePassXml;
    const xmlNode* meta = Child(root, "Meta");
    std::string recycleBin;
    // Deleted entries are skipped only when the trimmed flag is exactly "True". Otherwise
    // recycleBin stays empty and every group is read.
    if (TrimBlanks(NodeText(Child(meta, "RecycleBinEnabled")).Get()) == "True") {
        recycleBin = TrimBlanks(NodeText(Child(meta, "RecycleBinUUID")).Get());
    }
    const xmlNode* top = Child(root, "Root");
    // Only Group children of Root are walked. A file without Root gives no entries and no problem.
    for (const xmlNode* group = top ? top->children : nullptr; group != nullptr;
         group = group->next) {
        if (Named(group, "Group")) {
            ReadKeePassGroup(group, recycleBin, reading);
        }
    }
    return reading;
}

ImportReading ReadPskc(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    Document document = ParseXml(content);
    const xmlNode* root = document ? Xml()->rootElement(document.get()) : nullptr;
    if (!Named(root, "KeyContainer")) {
        return Problem(ImportFormat::Pskc, ImportProblem::Malformed, "KeyContainer");
    }
    // The version must be exactly "1.0"; a missing attribute gives the detail "version " with
    // nothing after it.
    if (const std::string version = Attribute(root, "Version"); version != "1.0") {
        return Problem(ImportFormat::Pskc, ImportProblem::Unsupported,
                       "version " + version.substr(0, 16));
    }
    PskcKeys keys;
    std::string detail;
    // Any password prompt happens here, before any KeyPackage is read.
    const ImportProblem opened = OpenPskcKeys(root, askForPassword, keys, detail);
    ImportReading reading;
    reading.format = ImportFormat::Pskc;
    // Set from EncryptionKey's presence even when opening failed, so a cancelled or refused
    // password still reports an encrypted file.
    reading.encrypted = Child(root, "EncryptionKey") != nullptr;
    if (opened != ImportProblem::None) {
        reading.problem = opened;
        reading.detail = detail;
        return reading;
    }
    bool anyWrong = false;
    bool anyRight = false;
    // Each KeyPackage adds exactly one entry, accepted or refused, in document order.
    for (const xmlNode* package = root->children; package != nullptr; package = package->next) {
        if (!Named(package, "KeyPackage")) {
            continue;
        }
        bool wrong = false;
        reading.entries.push_back(ReadPskcKey(package, keys, wrong));
        anyWrong = anyWrong || wrong;
        anyRight = anyRight || reading.entries.back().Ok();
    }
    // A password that fails every MAC is the wrong password, not a damaged file.
    if (reading.encrypted && anyWrong && !anyRight) {
        reading.entries.clear();
        reading.problem = ImportProblem::WrongPassword;
    }
    return reading;
}

}  // namespace zentrova::transfer
