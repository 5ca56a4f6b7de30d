// The JSON exports: andOTP, Aegis, 2FAS and Bitwarden, read through nlohmann::json with its
// exceptions kept inside this file (a field of the wrong type refuses its entry, not the file).
#include <nlohmann/json.hpp>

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

bool Parse(std::string_view content, Json& out) {
    out = Json::parse(content.begin(), content.end(), nullptr, false);
    return !out.is_discarded();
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

// Sets a numeric field, or marks the entry with a value no token has so that the judge names it.
void SetNumber(const Json& object, const char* key, int64_t& field) {
    bool bad = false;
    if (const auto value = Number(object, key, &bad)) {
        field = *value;
    } else if (bad) {
        field = -1;
    }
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
        SetNumber(element, "digits", fields.digits);
        SetNumber(element, "period", fields.period);
        SetNumber(element, "counter", fields.counter);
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
        SetNumber(info, "digits", fields.digits);
        SetNumber(info, "period", fields.period);
        SetNumber(info, "counter", fields.counter);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

std::optional<Bytes> HexField(const Json& object, const char* key) {
    return DecodeHex(Text(object, key));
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

ImportFormat DetectJsonFormat(std::string_view content) {
    WipedJson document;
    if (!Parse(content, document.value)) {
        return ImportFormat::Unknown;
    }
    const Json& root = document.value;
    if (root.is_array()) {
        return ImportFormat::AndOtp;
    }
    if (!root.is_object()) {
        return ImportFormat::Unknown;
    }
    if (root.contains("db") && root.contains("header")) {
        return ImportFormat::Aegis;
    }
    if (root.contains("services") || root.contains("servicesEncrypted")) {
        return ImportFormat::TwoFas;
    }
    if (root.contains("items") || root.contains("encKeyValidation_DO_NOT_EDIT")) {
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
    if (!Parse(text, document.value) || !document.value.is_array()) {
        ImportReading bad = Problem(ImportFormat::AndOtp, ImportProblem::Malformed, "JSON");
        bad.encrypted = reading.encrypted;
        return bad;
    }
    ReadAndOtpEntries(document.value, reading);
    return reading;
}

ImportReading ReadAegis(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    WipedJson document;
    if (!Parse(content, document.value) || !document.value.is_object()) {
        return Problem(ImportFormat::Aegis, ImportProblem::Malformed, "JSON");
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
    const bool parsed =
        Parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()),
              database.value);
    Wipe(*plain);
    if (!parsed) {
        ImportReading bad = Problem(ImportFormat::Aegis, ImportProblem::Malformed, "db");
        bad.encrypted = true;
        return bad;
    }
    ReadAegisEntries(database.value, reading);
    return reading;
}

ImportReading ReadTwoFas(std::string_view content) {
    WipedJson document;
    if (!Parse(content, document.value) || !document.value.is_object()) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Malformed, "JSON");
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
        SetNumber(otp, "digits", fields.digits);
        SetNumber(otp, "period", fields.period);
        SetNumber(otp, "counter", fields.counter);
        reading.entries.push_back(JudgeEntry(fields));
    });
    return reading;
}

ImportReading ReadBitwarden(std::string_view content) {
    WipedJson document;
    if (!Parse(content, document.value) || !document.value.is_object()) {
        return Problem(ImportFormat::Bitwarden, ImportProblem::Malformed, "JSON");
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

}  // namespace zentrova::transfer
