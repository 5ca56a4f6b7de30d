// The JSON exports: andOTP, Aegis, 2FAS and Bitwarden, read through nlohmann::json with its
// exceptions kept inside this file (a field of the wrong type refuses its entry, not the file).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "otp/byte_order.h"
#include "otp/secure_memory.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova::transfer {
namespace {

using Json = nlohmann::json;

// A parsed document whose strings are wiped when it goes (they hold the secrets).
struct WipedJson {
    Json value;
    ~WipedJson() { WipeStrings(value); }
    static void WipeStrings(Json& node) {
        if (node.is_string()) {
            Wipe(node.get_ref<std::string&>());
        } else if (node.is_structured()) {
            for (Json& child : node) {
                WipeStrings(child);
            }
        }
    }
};

// Nothing when content parsed into out; else why not ("JSON", or its nesting).
std::optional<std::string> ParseProblem(std::string_view content, Json& out) {
    if (!JsonNestingWithin(content)) {
        return JsonTooDeepDetail();
    }
    out = Json::parse(content.begin(), content.end(), nullptr, false);
    if (out.is_discarded()) {
        return "JSON";
    }
    return std::nullopt;
}

std::string Text(const Json& object, const char* key) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

// A whole number, written as a number or as decimal text; nothing when there is none. *bad
// becomes true when the field is there but is no whole number.
std::optional<int64_t> Number(const Json& object, const char* key, bool* bad = nullptr) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->get<int64_t>();
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<uint64_t>();
        if (value <= static_cast<uint64_t>(INT64_MAX)) {
            return static_cast<int64_t>(value);
        }
    }
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        if (!text.empty() && text.size() < 19 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
            return std::stoll(text);
        }
    }
    if (bad != nullptr) {
        *bad = true;
    }
    return std::nullopt;
}

// Sets a numeric field, or marks the entry with a value no token has and keeps the field as the
// file wrote it, so that the judge names it.
void SetNumber(const Json& object, const char* key, int64_t& field, std::string& written) {
    bool bad = false;
    if (const auto value = Number(object, key, &bad)) {
        field = *value;
    } else if (bad) {
        field = -1;
        const Json& found = object.at(key);
        written = found.is_string() ? found.get<std::string>() : found.dump();
    }
}

// The numbers of an entry: digits, period and counter (which may reach 2^64 - 1).
void SetNumbers(const Json& object, EntryFields& fields) {
    SetNumber(object, "digits", fields.digits, fields.digitsWritten);
    SetNumber(object, "period", fields.period, fields.periodWritten);
    if (object.is_object()) {
        const auto found = object.find("counter");
        if (found != object.end() && found->is_number_unsigned() &&
            found->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            fields.largeCounter = found->get<uint64_t>();
            return;
        }
        if (found != object.end() && found->is_string()) {
            const std::string& text = found->get_ref<const std::string&>();
            uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size() &&
                value > static_cast<uint64_t>(INT64_MAX)) {
                fields.largeCounter = value;
                return;
            }
        }
    }
    SetNumber(object, "counter", fields.counter, fields.counterWritten);
}

ImportReading Reading(ImportFormat format, bool encrypted) {
    ImportReading reading;
    reading.format = format;
    reading.encrypted = encrypted;
    return reading;
}

// Runs read over each element of a list, one refused entry for one that throws.
template <typename Read>
void ReadEach(const Json& list, ImportReading& reading, Read read) {
    for (const Json& element : list) {
        try {
            read(element);
        } catch (const Json::exception&) {
            reading.entries.push_back(Refused(EntryRefusal::Malformed, "entry"));
        }
    }
}

// --- andOTP -------------------------------------------------------------------------------------

void ReadAndOtpEntries(const Json& list, ImportReading& reading) {
    ReadEach(list, reading, [&](const Json& element) {
        EntryFields fields;
        fields.issuer = Text(element, "issuer");
        fields.account = Text(element, "label");
        if (!element.is_object() || !element.contains("secret")) {
            reading.entries.push_back(
                Refused(EntryRefusal::MissingSecret, {}, fields.issuer, fields.account));
            return;
        }
        std::string secret = Text(element, "secret");
        SetBase32Secret(fields, secret);
        Wipe(secret);
        fields.type = Text(element, "type");
        if (const std::string algorithm = Text(element, "algorithm"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        SetNumbers(element, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

// --- Aegis --------------------------------------------------------------------------------------

void ReadAegisEntries(const Json& database, ImportReading& reading) {
    const Json* entries = nullptr;
    if (database.is_object()) {
        const auto found = database.find("entries");
        if (found != database.end() && found->is_array()) {
            entries = &*found;
        }
    }
    if (entries == nullptr) {
        reading.problem = ImportProblem::Malformed;
        reading.detail = "db.entries";
        return;
    }
    ReadEach(*entries, reading, [&](const Json& element) {
        EntryFields fields;
        fields.issuer = Text(element, "issuer");
        fields.account = Text(element, "name");
        fields.type = Text(element, "type");
        const Json& info = element.at("info");
        std::string secret = Text(info, "secret");
        SetBase32Secret(fields, secret);
        Wipe(secret);
        if (const std::string algorithm = Text(info, "algo"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        SetNumbers(info, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

std::optional<Bytes> HexField(const Json& object, const char* key) {
    return DecodeHex(Text(object, key));
}

// The scrypt work the password slots ask for together (N * r * p summed), saturating; a slot
// whose numbers are not whole positive numbers counts nothing (it is refused when tried).
uint64_t AegisSlotsWork(const Json& slots) {
    uint64_t total = 0;
    for (const Json& slot : slots) {
        if (!slot.is_object() || Number(slot, "type").value_or(-1) != 1) {
            continue;
        }
        const int64_t n = Number(slot, "n").value_or(0);
        const int64_t r = Number(slot, "r").value_or(0);
        const int64_t p = Number(slot, "p").value_or(0);
        if (n <= 0 || r <= 0 || p <= 0) {
            continue;
        }
        // Each factor is at most 2^63: the product saturates at UINT64_MAX.
        const auto un = static_cast<uint64_t>(n);
        const auto ur = static_cast<uint64_t>(r);
        const auto up = static_cast<uint64_t>(p);
        uint64_t work = UINT64_MAX;
        if (un <= UINT64_MAX / ur && un * ur <= UINT64_MAX / up) {
            work = un * ur * up;
        }
        total = work > UINT64_MAX - total ? UINT64_MAX : total + work;
    }
    return total;
}

// The master key from the first password slot the password opens.
ImportProblem OpenAegisSlots(const Json& slots, std::string_view password, Bytes& masterKey) {
    bool anyPasswordSlot = false;
    for (const Json& slot : slots) {
        if (!slot.is_object() || Number(slot, "type").value_or(-1) != 1) {
            continue;  // raw and biometric slots need what only the phone has
        }
        anyPasswordSlot = true;
        const auto salt = HexField(slot, "salt");
        const auto key = HexField(slot, "key");
        const auto n = Number(slot, "n");
        const auto r = Number(slot, "r");
        const auto p = Number(slot, "p");
        const Json* params = slot.contains("key_params") ? &slot.at("key_params") : nullptr;
        const auto nonce = params ? HexField(*params, "nonce") : std::nullopt;
        const auto tag = params ? HexField(*params, "tag") : std::nullopt;
        if (!salt || !key || !n || !r || !p || !nonce || !tag || *n <= 0 || *r <= 0 || *p <= 0) {
            return ImportProblem::Malformed;
        }
        auto derived = Scrypt(password, *salt, static_cast<uint64_t>(*n), static_cast<uint64_t>(*r),
                              static_cast<uint64_t>(*p), 32);
        if (!derived) {
            return ImportProblem::Unsupported;
        }
        auto opened = AesGcmDecrypt(*derived, *nonce, key->data(), key->size(), *tag);
        Wipe(*derived);
        if (opened) {
            masterKey = std::move(*opened);
            return ImportProblem::None;
        }
    }
    return anyPasswordSlot ? ImportProblem::WrongPassword : ImportProblem::Unsupported;
}

}  // namespace

namespace {

// What DetectJsonFormat needs of a document: whether its root is an array or an object, and the
// object's keys. Read by nlohmann's SAX parser, which keeps its own stack (no recursion) and is
// stopped below the root's first level, so a document nested too deep for the readers is still
// told (the reader then says why it refuses it). Keeps no value: nothing secret to wipe.
class RootShape : public nlohmann::json_sax<Json> {
public:
    bool array = false;
    bool object = false;
    std::vector<std::string> keys;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& name) override {
        if (depth_ == 1 && keys.size() < kMaxKeys) {
            keys.push_back(name);
        }
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
    bool Has(std::string_view name) const {
        return std::find(keys.begin(), keys.end(), name) != keys.end();
    }
    bool Stopped() const { return depth_ > kMaxJsonNesting; }

private:
    static constexpr std::size_t kMaxKeys = 4096;
    std::size_t depth_ = 0;
    bool Value() { return true; }
    bool Open(bool isObject) {
        if (depth_ == 0) {
            (isObject ? object : array) = true;
        }
        return ++depth_ <= kMaxJsonNesting;
    }
    bool Close() {
        --depth_;
        return true;
    }
};

}  // namespace

ImportFormat DetectJsonFormat(std::string_view content) {
    RootShape shape;
    const bool parsed = Json::sax_parse(content.begin(), content.end(), &shape);
    if (!parsed && !shape.Stopped()) {
        return ImportFormat::Unknown;  // not JSON
    }
    if (shape.array) {
        return ImportFormat::AndOtp;
    }
    if (!shape.object) {
        return ImportFormat::Unknown;
    }
    if (shape.Has("db") && shape.Has("header")) {
        return ImportFormat::Aegis;
    }
    if (shape.Has("services") || shape.Has("servicesEncrypted")) {
        return ImportFormat::TwoFas;
    }
    if (shape.Has("items") || shape.Has("encKeyValidation_DO_NOT_EDIT")) {
        return ImportFormat::Bitwarden;
    }
    return ImportFormat::Unknown;
}

ImportReading ReadAndOtp(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    ImportReading reading = Reading(ImportFormat::AndOtp, false);
    std::string_view text = content;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                             text.front() == '\t')) {
        text.remove_prefix(1);
    }
    std::string decrypted;
    ScopedWipe wipeDecrypted(decrypted);
    if (!text.starts_with('[')) {
        // iterations (4 bytes, big-endian), salt (12), nonce (12), ciphertext, tag (16)
        reading.encrypted = true;
        constexpr std::size_t kHeader = 4 + 12 + 12;
        if (content.size() < kHeader + 16) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Malformed, "too short");
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
        const uint32_t iterations = LoadBigEndian32(bytes);
        if (iterations == 0 || iterations > 10'000'000) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Malformed,
                           "iterations " + std::to_string(iterations));
        }
        const Bytes salt(bytes + 4, bytes + 16);
        const Bytes nonce(bytes + 16, bytes + 28);
        const Bytes tag(bytes + content.size() - 16, bytes + content.size());
        std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
        if (!password) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Cancelled);
        }
        auto key = Pbkdf2(*password, salt, iterations, 32);
        Wipe(*password);
        if (!key) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Malformed, "key derivation");
        }
        auto plain =
            AesGcmDecrypt(*key, nonce, bytes + kHeader, content.size() - kHeader - 16, tag);
        Wipe(*key);
        if (!plain) {
            ImportReading wrong = Problem(ImportFormat::AndOtp, ImportProblem::WrongPassword);
            wrong.encrypted = true;
            return wrong;
        }
        decrypted.assign(plain->begin(), plain->end());
        Wipe(*plain);
        text = decrypted;
    }
    WipedJson document;
    const std::optional<std::string> unparsed = ParseProblem(text, document.value);
    if (unparsed || !document.value.is_array()) {
        ImportReading bad =
            Problem(ImportFormat::AndOtp, ImportProblem::Malformed, unparsed.value_or("JSON"));
        bad.encrypted = reading.encrypted;
        return bad;
    }
    ReadAndOtpEntries(document.value, reading);
    return reading;
}

ImportReading ReadAegis(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    WipedJson document;
    const std::optional<std::string> unparsed = ParseProblem(content, document.value);
    if (unparsed || !document.value.is_object()) {
        return Problem(ImportFormat::Aegis, ImportProblem::Malformed, unparsed.value_or("JSON"));
    }
    const Json& root = document.value;
    if (Number(root, "version").value_or(0) != 1) {
        return Problem(ImportFormat::Aegis, ImportProblem::Unsupported, "version");
    }
    const Json* header = root.contains("header") ? &root.at("header") : nullptr;
    const Json* db = root.contains("db") ? &root.at("db") : nullptr;
    if (header == nullptr || db == nullptr || !header->is_object()) {
        return Problem(ImportFormat::Aegis, ImportProblem::Malformed, "header");
    }
    const bool encrypted = header->contains("slots") && !header->at("slots").is_null();
    ImportReading reading = Reading(ImportFormat::Aegis, encrypted);
    if (!encrypted) {
        ReadAegisEntries(*db, reading);
        return reading;
    }
    const Json& slots = header->at("slots");
    const Json* params = header->contains("params") ? &header->at("params") : nullptr;
    const auto nonce = params ? HexField(*params, "nonce") : std::nullopt;
    const auto tag = params ? HexField(*params, "tag") : std::nullopt;
    auto sealed = db->is_string() ? DecodeBase64(db->get_ref<const std::string&>()) : std::nullopt;
    if (!slots.is_array() || !nonce || !tag || !sealed) {
        ImportReading bad = Problem(ImportFormat::Aegis, ImportProblem::Malformed, "header");
        bad.encrypted = true;
        return bad;
    }
    // Refused before the password is asked for: trying every slot could take minutes.
    if (const uint64_t work = AegisSlotsWork(slots); work > kMaxKeyDerivationWorkPerFile) {
        ImportReading costly =
            Problem(ImportFormat::Aegis, ImportProblem::Unsupported,
                    "password slots asking for more key derivation than one file may (scrypt N "
                    "* r * p of " +
                        std::to_string(work) + " over all slots, at most " +
                        std::to_string(kMaxKeyDerivationWorkPerFile) + ")");
        costly.encrypted = true;
        return costly;
    }
    std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
    if (!password) {
        return Problem(ImportFormat::Aegis, ImportProblem::Cancelled);
    }
    Bytes masterKey;
    const ImportProblem opened = OpenAegisSlots(slots, *password, masterKey);
    Wipe(*password);
    if (opened != ImportProblem::None) {
        ImportReading failed =
            Problem(ImportFormat::Aegis, opened,
                    opened == ImportProblem::Unsupported ? "password slots" : "slot");
        failed.encrypted = true;
        return failed;
    }
    auto plain = AesGcmDecrypt(masterKey, *nonce, sealed->data(), sealed->size(), *tag);
    Wipe(masterKey);
    if (!plain) {
        // The slot opened, so the password was right: the database itself was changed.
        ImportReading damaged = Problem(ImportFormat::Aegis, ImportProblem::Malformed, "db");
        damaged.encrypted = true;
        return damaged;
    }
    WipedJson database;
    const std::optional<std::string> dbUnparsed =
        ParseProblem(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()),
                     database.value);
    Wipe(*plain);
    if (dbUnparsed) {
        ImportReading bad = Problem(ImportFormat::Aegis, ImportProblem::Malformed,
                                    *dbUnparsed == "JSON" ? std::string("db") : *dbUnparsed);
        bad.encrypted = true;
        return bad;
    }
    ReadAegisEntries(database.value, reading);
    return reading;
}

ImportReading ReadTwoFas(std::string_view content) {
    WipedJson document;
    const std::optional<std::string> unparsed = ParseProblem(content, document.value);
    if (unparsed || !document.value.is_object()) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Malformed, unparsed.value_or("JSON"));
    }
    const Json& root = document.value;
    if (!Text(root, "servicesEncrypted").empty()) {
        ImportReading encrypted = Problem(ImportFormat::TwoFas, ImportProblem::Unsupported,
                                          "a password-protected 2FAS backup");
        encrypted.encrypted = true;
        return encrypted;
    }
    const auto services = root.find("services");
    if (services == root.end() || !services->is_array()) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Malformed, "services");
    }
    ImportReading reading = Reading(ImportFormat::TwoFas, false);
    ReadEach(*services, reading, [&](const Json& service) {
        EntryFields fields;
        const Json empty = Json::object();
        const Json& otp = service.contains("otp") ? service.at("otp") : empty;
        fields.issuer = Text(otp, "issuer");
        if (fields.issuer.empty()) {
            fields.issuer = Text(service, "name");
        }
        fields.account = Text(otp, "account");
        if (fields.account.empty()) {
            fields.account = Text(otp, "label");
        }
        std::string secret = Text(service, "secret");
        SetBase32Secret(fields, secret);
        Wipe(secret);
        if (const std::string type = Text(otp, "tokenType"); !type.empty()) {
            fields.type = type;
        }
        if (const std::string algorithm = Text(otp, "algorithm"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        SetNumbers(otp, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
    return reading;
}

ImportReading ReadBitwarden(std::string_view content) {
    WipedJson document;
    const std::optional<std::string> unparsed = ParseProblem(content, document.value);
    if (unparsed || !document.value.is_object()) {
        return Problem(ImportFormat::Bitwarden, ImportProblem::Malformed,
                       unparsed.value_or("JSON"));
    }
    const Json& root = document.value;
    if (root.value("encrypted", false) || root.contains("encKeyValidation_DO_NOT_EDIT")) {
        ImportReading encrypted = Problem(ImportFormat::Bitwarden, ImportProblem::Unsupported,
                                          "an encrypted Bitwarden export");
        encrypted.encrypted = true;
        return encrypted;
    }
    const auto items = root.find("items");
    if (items == root.end() || !items->is_array()) {
        return Problem(ImportFormat::Bitwarden, ImportProblem::Malformed, "items");
    }
    ImportReading reading = Reading(ImportFormat::Bitwarden, false);
    ReadEach(*items, reading, [&](const Json& item) {
        if (!item.is_object() || !item.contains("login") || !item.at("login").is_object()) {
            return;  // a card, a note or an identity: no token
        }
        const Json& login = item.at("login");
        std::string totp = Text(login, "totp");
        ScopedWipe wipeTotp(totp);
        if (totp.empty()) {
            return;  // a password without a one-time password
        }
        const std::string name = Text(item, "name");
        const std::string user = Text(login, "username");
        if (totp.starts_with("otpauth://") || totp.starts_with("OTPAUTH://")) {
            ImportEntry entry = EntryFromLink(totp);
            if (!entry.Ok() && entry.issuer.empty() && entry.account.empty()) {
                entry.issuer = name;
                entry.account = user;
            }
            reading.entries.push_back(std::move(entry));
            return;
        }
        if (totp.starts_with("steam://")) {
            reading.entries.push_back(Refused(EntryRefusal::Steam, {}, name, user));
            return;
        }
        // A bare base32 secret: six digits every 30 seconds.
        EntryFields fields;
        fields.issuer = name;
        fields.account = user;
        SetBase32Secret(fields, totp);
        reading.entries.push_back(JudgeEntry(fields));
    });
    return reading;
}

bool JsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string JsonTooDeepDetail() {
    return "JSON nested more than " + std::to_string(kMaxJsonNesting) + " levels deep";
}

}  // namespace zentrova::transfer
