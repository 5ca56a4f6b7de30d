// The JSON exports: andOTP, Aegis, 2FAS, Bitwarden, Proton Authenticator, FreeOTP+ and
// Authenticator Pro, read through nlohmann::json with its exceptions kept inside this file (a
// field of the wrong type refuses its entry, not the file).
#include <algorithm>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "otp/ascii.h"
#include "otp/byte_order.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova::transfer {
namespace {

using Json = nlohmann::json;

// A parsed document whose strings are wiped when it goes (they hold the secrets).
struct WipedJson {
    Json value;
    // Before nlohmann frees the document, every string in it is passed to Wipe. Secrets, names and
    // the text of numbers that were written as strings all go this way, whichever path leaves the
    // reader.
    ~WipedJson() { WipeStrings(value); }
    // This walk wipes each string in place through a reference and recurses into every child of an
    // object or array, leaving numbers, booleans and null alone. Every document in this file is
    // parsed through ParseProblem, which runs JsonNestingWithin first, so the recursion is no
    // deeper than that limit.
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
    // Nesting is checked on the raw text before parsing, so neither nlohmann's parser nor
    // WipeStrings meets a document deeper than the limit. ReadAndOtp and ReadAegis compare the
    // returned text with JsonTooDeepDetail() to tell this case from text that is not JSON.
    if (!JsonNestingWithin(content)) {
        return JsonTooDeepDetail();
    }
    // With no callback and allow_exceptions set to false, invalid JSON yields a discarded value
    // instead of throwing. This keeps the file-level parse inside the no-exception rule.
    out = Json::parse(content.begin(), content.end(), nullptr, false);
    if (out.is_discarded()) {
        return "JSON";
    }
    return std::nullopt;
}

// Parse drops the reason. Readers that use it (Proton, FreeOTP+, Authenticator Pro and decrypted
// 2FAS services) report every parse failure, including too-deep nesting, as Malformed with their
// own fixed detail.
bool Parse(std::string_view content, Json& out) {
    return !ParseProblem(content, out);
}

// An empty result stands for a non-object, a missing key or a value that is not a string. Callers
// therefore treat empty as absent, for example keeping the default SHA1 when "algorithm" is "" or
// 7.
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
    // A non-object or a missing key gives nothing without setting *bad, so the caller's default
    // stands.
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    // An explicit null counts as absent, not as bad: {"digits": null} leaves digits at 6.
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // nlohmann keeps negative integers here, so -5 is returned as -5 and left for JudgeEntry to
    // refuse. Non-negative integers are stored as unsigned and handled next.
    if (found->is_number_integer()) {
        return found->get<int64_t>();
    }
    // An unsigned value above INT64_MAX falls through and is marked bad. SetNumbers catches such a
    // counter first, so it does not end up here.
    if (found->is_number_unsigned()) {
        const auto value = found->get<uint64_t>();
        if (value <= static_cast<uint64_t>(INT64_MAX)) {
            return static_cast<int64_t>(value);
        }
    }
    // Only 1 to 18 plain decimal digits are accepted, which always fits int64, so std::stoll
    // cannot overflow. "30" gives 30, while "-1", " 30", "3e1", "" and any 19-digit text are
    // marked bad.
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        if (!text.empty() && text.size() < 19 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
            return std::stoll(text);
        }
    }
    // Reaching here means the key holds something that is no whole number. Examples are 30.0 (a
    // float), true, an object, an unsigned value over INT64_MAX, or text refused above.
    if (bad != nullptr) {
        *bad = true;
    }
    return std::nullopt;
}

// Sets a numeric field, or marks the entry with a value no token has and keeps the field as the
// file wrote it, so that the judge names it.
void SetNumber(const Json& object, const char* key, int64_t& field, std::string& written) {
    // An absent field leaves the default untouched. A bad one becomes -1, a value no token has,
    // and its text is kept for the refusal: "period": "thirty" gives period -1 and periodWritten
    // "thirty", and "digits": 6.5 gives digits -1 and digitsWritten "6.5" through dump(). at(key)
    // cannot throw here, because bad is only set when the key was found.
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
    // On a non-object, Number returns nothing without setting bad, so digits and period keep 6 and
    // 30.
    SetNumber(object, "digits", fields.digits, fields.digitsWritten);
    SetNumber(object, "period", fields.period, fields.periodWritten);
    // A counter above INT64_MAX goes to largeCounter and counter stays 0, whether it is written as
    // a JSON number or as decimal text. The early returns skip the SetNumber below, which would
    // otherwise mark such a value bad. For example, "18446744073709551615" gives largeCounter 2^64
    // - 1.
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
            // from_chars must consume the whole text. "123abc", or text beyond 2^64 - 1 (out of
            // range), falls through to SetNumber, which marks it bad and keeps the text. Text of
            // at most INT64_MAX also falls through, and SetNumber reads it if it has 1 to 18
            // digits.
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size() &&
                value > static_cast<uint64_t>(INT64_MAX)) {
                fields.largeCounter = value;
                return;
            }
        }
    }
    // Counters that fit int64, absent counters and bad counters all take this path, with the same
    // rules as digits and period.
    SetNumber(object, "counter", fields.counter, fields.counterWritten);
}

ImportReading Reading(ImportFormat format, bool encrypted) {
    // A fresh reading has no problem and no entries. Readers append to entries and set problem
    // only for file-level failures.
    ImportReading reading;
    reading.format = format;
    reading.encrypted = encrypted;
    return reading;
}

// Runs read over each element of a list, one refused entry for one that throws.
template <typename Read>
void ReadEach(const Json& list, ImportReading& reading, Read read) {
    // Each element is judged alone. A Json::exception from at() on a missing key, or from get() on
    // a wrong type, becomes one Malformed "entry" refusal, and the loop goes on to the next
    // element. The lambdas push only at their end, so a throwing element leaves exactly that one
    // refusal. Exceptions of other types are not caught here.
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
    // andOTP names the account "label". An element with no "secret" key is refused as
    // MissingSecret with its names, without JudgeEntry, and JudgeEntry never sees it.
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
        // The local copy is wiped once SetBase32Secret has decoded it into fields.
        Wipe(secret);
        // The type is taken as written, and JudgeEntry decides whether it is a kind of token the
        // store holds.
        fields.type = Text(element, "type");
        if (const std::string algorithm = Text(element, "algorithm"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        // digits, period and counter sit directly on an andOTP element, next to the secret.
        SetNumbers(element, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

// --- Aegis --------------------------------------------------------------------------------------

void ReadAegisEntries(const Json& database, ImportReading& reading) {
    // Aegis keeps its entries under db.entries. Without that array the whole reading fails as
    // Malformed, and the entry list stays empty.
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
        // at() throws for an entry without "info". ReadEach turns that into a Malformed refusal
        // for this entry only.
        const Json& info = element.at("info");
        std::string secret = Text(info, "secret");
        SetBase32Secret(fields, secret);
        Wipe(secret);
        if (const std::string algorithm = Text(info, "algo"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        // In Aegis the numbers sit inside info together with the secret and "algo", not on the
        // entry itself.
        SetNumbers(info, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

std::optional<Bytes> HexField(const Json& object, const char* key) {
    // This decodes the field's text as hex and gives nothing when DecodeHex refuses it. A missing
    // or non-string field reaches DecodeHex as empty text.
    return DecodeHex(Text(object, key));
}

// The scrypt work the password slots ask for together (N * r * p summed), saturating; a slot
// whose numbers are not whole positive numbers counts nothing (it is refused when tried).
uint64_t AegisSlotsWork(const Json& slots) {
    // Only password slots (type 1) are counted, the same slots OpenAegisSlots tries, so the limit
    // covers all the scrypt work a password could start. For example, N = 32768, r = 8, p = 1
    // counts 262,144.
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
        // Overflow is checked by division before multiplying. With N = 2^40, r = 2^30 and p = 1,
        // 2^40 > UINT64_MAX / 2^30, so the slot counts as UINT64_MAX.
        if (un <= UINT64_MAX / ur && un * ur <= UINT64_MAX / up) {
            work = un * ur * up;
        }
        // Saturating addition: once any slot has saturated, the total stays UINT64_MAX.
        total = work > UINT64_MAX - total ? UINT64_MAX : total + work;
    }
    return total;
}

// The master key from the first password slot the password opens.
ImportProblem OpenAegisSlots(const Json& slots, std::string_view password, Bytes& masterKey) {
    // Password slots are tried in file order with the one password, and the first that opens
    // supplies the master key. A malformed password slot ends the search at once, even if a later
    // slot would open.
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
        // The slot's key is sealed with AES-GCM, whose nonce and tag sit in key_params. A slot
        // without key_params has neither, so it is Malformed.
        const Json* params = slot.contains("key_params") ? &slot.at("key_params") : nullptr;
        const auto nonce = params ? HexField(*params, "nonce") : std::nullopt;
        const auto tag = params ? HexField(*params, "tag") : std::nullopt;
        if (!salt || !key || !n || !r || !p || !nonce || !tag || *n <= 0 || *r <= 0 || *p <= 0) {
            return ImportProblem::Malformed;
        }
        // scrypt gives a 32-byte key, the size AES-256-GCM needs. A failing Scrypt call (for
        // example, parameters it refuses) makes the file Unsupported.
        auto derived = Scrypt(password, *salt, static_cast<uint64_t>(*n), static_cast<uint64_t>(*r),
                              static_cast<uint64_t>(*p), 32);
        if (!derived) {
            return ImportProblem::Unsupported;
        }
        // The slot's "key" field is the master key sealed under the derived key. A wrong password
        // fails the GCM tag check, and the loop moves on to the next slot.
        auto opened = AesGcmDecrypt(*derived, *nonce, key->data(), key->size(), *tag);
        Wipe(*derived);
        if (opened) {
            masterKey = std::move(*opened);
            return ImportProblem::None;
        }
    }
    // A file with only raw or biometric slots is Unsupported. Password slots that exist but all
    // refuse the password mean WrongPassword.
    return anyPasswordSlot ? ImportProblem::WrongPassword : ImportProblem::Unsupported;
}

// --- andOTP encryption ---------------------------------------------------------------------------

// The two forms andOTP has written: since 0.6.3 iterations (4 bytes, big-endian), salt (12),
// nonce (12), ciphertext and tag (16), with a PBKDF2-SHA1 key; before, nonce (12), ciphertext and
// tag, with SHA-256 of the password as the key. The new form is tried first; the old one when
// the header cannot be the new form's or its tag does not fit.
std::optional<Bytes> OpenAndOtp(std::string_view content, std::string_view password,
                                ImportProblem& problem, std::string& detail) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
    constexpr std::size_t kNewHeader = 4 + 12 + 12;
    constexpr std::size_t kOldHeader = 12;
    // The old form is the shorter one: a 12-byte nonce plus the tag. Anything smaller is refused
    // here.
    if (content.size() < kOldHeader + kGcmTagBytes) {
        problem = ImportProblem::Malformed;
        detail = "too short";
        return std::nullopt;
    }
    // In both forms the tag is the last kGcmTagBytes of the file.
    const Bytes tag(bytes + content.size() - kGcmTagBytes, bytes + content.size());
    // The new form needs its 28-byte header plus the tag, which is 44 bytes with a 16-byte tag. A
    // shorter file is only tried as the old form.
    if (content.size() >= kNewHeader + kGcmTagBytes) {
        const uint32_t iterations = LoadBigEndian32(bytes);
        // An iteration count of 0, or one over 10 million, cannot be the new form's header, so
        // only the old form is tried. Leading bytes 00 01 86 A0, for example, read as 100,000
        // iterations.
        if (iterations != 0 && iterations <= 10'000'000) {
            const Bytes salt(bytes + 4, bytes + 16);
            const Bytes nonce(bytes + 16, bytes + 28);
            // The salt and nonce come from the header just read. The 32-byte PBKDF2 key feeds
            // AES-256-GCM.
            auto key = Pbkdf2(password, salt, iterations, 32);
            if (!key) {
                problem = ImportProblem::Malformed;
                detail = "key derivation";
                return std::nullopt;
            }
            auto plain = AesGcmDecrypt(*key, nonce, bytes + kNewHeader,
                                       content.size() - kNewHeader - kGcmTagBytes, tag);
            Wipe(*key);
            // If the new form's tag does not fit, the code falls through to the old form rather
            // than failing. One wrong password therefore costs both attempts before WrongPassword
            // is reported.
            if (plain) {
                return plain;
            }
        }
    }
    // The old form's key is SHA-256 of the password bytes, with no salt and no iterations.
    Bytes key(kSha256DigestSize);
    Sha256(password.data(), password.size(), key.data());
    const Bytes nonce(bytes, bytes + kOldHeader);
    auto plain = AesGcmDecrypt(key, nonce, bytes + kOldHeader,
                               content.size() - kOldHeader - kGcmTagBytes, tag);
    Wipe(key);
    if (!plain) {
        // WrongPassword is set only when both forms refused. detail stays empty.
        problem = ImportProblem::WrongPassword;
    }
    return plain;
}

// --- 2FAS ---------------------------------------------------------------------------------------

void ReadTwoFasServices(const Json& services, ImportReading& reading) {
    // Names come first from the "otp" object, then from the service's "name" for the issuer and
    // the otp's "label" for the account. A service without "otp" reads from an empty object, so
    // every otp field is absent and the defaults hold.
    ReadEach(services, reading, [&](const Json& service) {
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
        // tokenType and algorithm replace the defaults ("totp", "SHA1") only when non-empty.
        if (const std::string type = Text(otp, "tokenType"); !type.empty()) {
            fields.type = type;
        }
        if (const std::string algorithm = Text(otp, "algorithm"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        // The numbers are read from "otp", not from the service.
        SetNumbers(otp, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

// 2FAS's password-protected backup: servicesEncrypted is "ciphertext+tag:salt:nonce", each in
// base64; the key is PBKDF2-HMAC-SHA256 of the password over the salt, 10,000 iterations, 32
// bytes, and AES-256-GCM opens the services list. reference, sealed the same way with its own
// nonce, tells a wrong password before the services are opened.
constexpr uint32_t kTwoFasIterations = 10'000;

struct TwoFasSealed {
    // sealed is the AES-GCM ciphertext with its tag appended, as 2FAS writes it.
    Bytes sealed;  // ciphertext and tag
    Bytes salt;
    Bytes nonce;
};

std::optional<TwoFasSealed> SplitTwoFas(std::string_view text) {
    // Exactly two colons are needed. "A:B:C" splits into three parts, while "A:B" (second is npos)
    // and "A:B:C:D" (a third colon) give nothing. When there is no first colon, second stays npos
    // as well.
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    auto sealed = DecodeBase64(text.substr(0, first));
    auto salt = DecodeBase64(text.substr(first + 1, second - first - 1));
    auto nonce = DecodeBase64(text.substr(second + 1));
    // The sealed part must hold at least a tag and the nonce must not be empty. An empty salt is
    // not refused here.
    if (!sealed || !salt || !nonce || sealed->size() < kGcmTagBytes || nonce->empty()) {
        return std::nullopt;
    }
    return TwoFasSealed{std::move(*sealed), std::move(*salt), std::move(*nonce)};
}

std::optional<Bytes> OpenTwoFas(const TwoFasSealed& parts, const Bytes& key) {
    // The tag is the last kGcmTagBytes and the ciphertext is everything before it. SplitTwoFas
    // guarantees that sealed is at least that long.
    const Bytes tag(parts.sealed.end() - kGcmTagBytes, parts.sealed.end());
    return AesGcmDecrypt(key, parts.nonce, parts.sealed.data(), parts.sealed.size() - kGcmTagBytes,
                         tag);
}

ImportReading ReadTwoFasEncrypted(std::string_view servicesEncrypted, std::string_view reference,
                                  const ImportPasswordPrompt& askForPassword) {
    // Every failure after the file is known to be encrypted is marked encrypted, so the message
    // can say so.
    auto failed = [](ImportProblem problem, std::string detail = {}) {
        ImportReading reading = Problem(ImportFormat::TwoFas, problem, std::move(detail));
        reading.encrypted = true;
        return reading;
    };
    // The services field is split before the password is asked for, so a broken file never
    // prompts.
    const std::optional<TwoFasSealed> services = SplitTwoFas(servicesEncrypted);
    if (!services) {
        return failed(ImportProblem::Malformed, "servicesEncrypted");
    }
    std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
    if (!password) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Cancelled);
    }
    // A single 32-byte key is derived over the services salt and is used for both reference and
    // services.
    auto key = Pbkdf2(*password, services->salt, kTwoFasIterations, 32, true);
    Wipe(*password);
    if (!key) {
        return failed(ImportProblem::Malformed, "key derivation");
    }
    // The key is wiped on every return below, by the ScopedWipe guard.
    ScopedWipe wipeKey(*key);
    // reference is checked only when it splits and shares the services salt, because the key was
    // derived over that salt. Otherwise the check is skipped, and the services tag alone tells a
    // wrong password.
    if (const std::optional<TwoFasSealed> check = SplitTwoFas(reference);
        check && check->salt == services->salt) {
        auto opened = OpenTwoFas(*check, *key);
        if (!opened) {
            return failed(ImportProblem::WrongPassword);
        }
        // Only the reference's tag matters. Its opened text is not used, just wiped.
        Wipe(*opened);
    }
    auto plain = OpenTwoFas(*services, *key);
    if (!plain) {
        return failed(ImportProblem::WrongPassword);
    }
    // The list is declared before parsing, so its strings are wiped on every path out.
    WipedJson list;
    const bool parsed = Parse(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()), list.value);
    // The parsed document holds its own copies of the strings, so the decrypted bytes can be wiped
    // at once.
    Wipe(*plain);
    if (!parsed || !list.value.is_array()) {
        return failed(ImportProblem::Malformed, "services");
    }
    ImportReading reading = Reading(ImportFormat::TwoFas, true);
    ReadTwoFasServices(list.value, reading);
    return reading;
}

// --- Proton Authenticator, FreeOTP+, Authenticator Pro ------------------------------------------

void ReadProtonEntries(const Json& entries, ImportReading& reading) {
    ReadEach(entries, reading, [&](const Json& element) {
        // at() throws for an entry without "content", which gives a Malformed refusal for that
        // entry.
        const Json& content = element.at("content");
        const std::string name = Text(content, "name");
        std::string uri = Text(content, "uri");
        // The uri holds the secret, so the guard wipes it on every path out of this element.
        ScopedWipe wipeUri(uri);
        if (StartsWithIgnoringAsciiCase(uri, "otpauth://")) {
            ImportEntry entry = EntryFromLink(uri);
            if (!entry.Ok() && entry.issuer.empty() && entry.account.empty()) {
                entry.issuer = name;
            }
            reading.entries.push_back(std::move(entry));
            return;
        }
        // A Steam entry: "steam://SECRET".
        EntryFields fields;
        // A Steam entry without a name is shown as "Steam".
        fields.issuer = name.empty() ? std::string("Steam") : name;
        fields.type = EqualsIgnoringAsciiCase(Text(content, "entry_type"), "Steam") ||
                              StartsWithIgnoringAsciiCase(uri, "steam://")
                          ? "steam"
                          : Text(content, "entry_type");
        // Steam codes are five characters, so digits is set to match.
        fields.digits = 5;
        std::string_view secret = uri;
        if (StartsWithIgnoringAsciiCase(secret, "steam://")) {
            secret.remove_prefix(8);
        }
        SetBase32Secret(fields, secret);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

void ReadFreeOtpPlusTokens(const Json& tokens, ImportReading& reading) {
    ReadEach(tokens, reading, [&](const Json& token) {
        EntryFields fields;
        // The issuer is taken from issuerExt first, then from issuerInt.
        fields.issuer = Text(token, "issuerExt");
        if (fields.issuer.empty()) {
            fields.issuer = Text(token, "issuerInt");
        }
        fields.account = Text(token, "label");
        // The secret is a list of Java's signed bytes (-128 to 127).
        const Json& secret = token.at("secret");
        if (!secret.is_array()) {
            fields.secretProblem = true;
            fields.secretDetail = "not a list of bytes";
        } else {
            for (const Json& byte : secret) {
                // Each byte must be an integer from -128 to 255, and & 0xFF maps signed bytes onto
                // 0 to 255, so -1 becomes 255 and -128 becomes 128. A non-integer element is given
                // 1000, which forces the refusal below. The bytes taken before a refusal stay in
                // fields, where JudgeEntry wipes them.
                const int64_t value = byte.is_number_integer() ? byte.get<int64_t>() : 1000;
                if (value < -128 || value > 255) {
                    fields.secretProblem = true;
                    fields.secretDetail =
                        "byte " + (byte.is_number() ? byte.dump() : std::string("?"));
                    break;
                }
                fields.secret.push_back(static_cast<uint8_t>(value & 0xFF));
            }
        }
        fields.type = Text(token, "type");
        if (const std::string algorithm = Text(token, "algo"); !algorithm.empty()) {
            fields.algorithm = algorithm;
        }
        SetNumbers(token, fields);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

// Authenticator Pro's Type: 1 HOTP, 2 TOTP, 3 mOTP, 4 Steam, 5 Yandex; Algorithm: 0 SHA-1,
// 1 SHA-256, 2 SHA-512.
void ReadAuthenticatorProEntries(const Json& root, ImportReading& reading) {
    // The caller has checked that root is an object. A missing or non-array "Authenticators" fails
    // the whole file.
    const auto list = root.find("Authenticators");
    if (list == root.end() || !list->is_array()) {
        reading.problem = ImportProblem::Malformed;
        reading.detail = "Authenticators";
        return;
    }
    ReadEach(*list, reading, [&](const Json& element) {
        EntryFields fields;
        fields.issuer = Text(element, "Issuer");
        fields.account = Text(element, "Username");
        std::string secret = Text(element, "Secret");
        SetBase32Secret(fields, secret);
        Wipe(secret);
        // Index 0 is never used, because only Type 1 to 5 index the table. Type 2 gives "totp",
        // while a missing Type (-1) gives "type -1", a name JudgeEntry will not take for a known
        // type.
        constexpr const char* kTypes[] = {"?", "hotp", "totp", "mOTP", "steam", "Yandex"};
        const int64_t type = Number(element, "Type").value_or(-1);
        fields.type = type >= 1 && type <= 5 ? kTypes[type] : "type " + std::to_string(type);
        constexpr const char* kAlgorithms[] = {"SHA1", "SHA256", "SHA512"};
        // A missing Algorithm counts as 0, that is SHA1. 7 gives "algorithm 7".
        const int64_t algorithm = Number(element, "Algorithm").value_or(0);
        fields.algorithm = algorithm >= 0 && algorithm <= 2
                               ? kAlgorithms[algorithm]
                               : "algorithm " + std::to_string(algorithm);
        // These fields are capitalised, so SetNumbers does not serve. A counter above INT64_MAX is
        // marked bad here instead of going to largeCounter.
        SetNumber(element, "Digits", fields.digits, fields.digitsWritten);
        SetNumber(element, "Period", fields.period, fields.periodWritten);
        SetNumber(element, "Counter", fields.counter, fields.counterWritten);
        reading.entries.push_back(JudgeEntry(fields));
    });
}

}  // namespace

ImportEntry BitwardenTotpEntry(std::string_view totp, const std::string& name,
                               const std::string& user) {
    // A link refused without names takes the item's name and username, so the refusal is shown
    // against the vault item it came from.
    if (StartsWithIgnoringAsciiCase(totp, "otpauth://")) {
        ImportEntry entry = EntryFromLink(totp);
        if (!entry.Ok() && entry.issuer.empty() && entry.account.empty()) {
            entry.issuer = name;
            entry.account = user;
        }
        return entry;
    }
    EntryFields fields;
    fields.issuer = name;
    fields.account = user;
    if (StartsWithIgnoringAsciiCase(totp, "steam://")) {
        totp.remove_prefix(8);
        fields.type = "steam";
        fields.digits = 5;
    }
    // Otherwise a bare base32 secret: six digits every 30 seconds.
    SetBase32Secret(fields, totp);
    return JudgeEntry(fields);
}

namespace {

// What DetectJsonFormat needs of a document: whether its root is an array or an object, the
// object's keys, and whether every element of an array is an object with a "secret". Read by
// nlohmann's SAX parser, which keeps its own stack (no recursion) and is stopped below the root's
// first level, so a document nested too deep for the readers is still told (the reader then says
// why it refuses it). Keeps no value: nothing secret to wipe.
class RootShape : public nlohmann::json_sax<Json> {
public:
    // These flags tell the root's kind. Both stay false when the root is a scalar.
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
        // Keys at depth 1 belong to the root object, because depth_ was raised when the root
        // opened. At most kMaxKeys are kept, so later ones are not seen by Has.
        if (depth_ == 1 && keys.size() < kMaxKeys) {
            keys.push_back(name);
        }
        // Depth 2 inside a root array means the keys of one element object. Keys of objects nested
        // deeper in an element are not looked at.
        if (depth_ == 2 && array && name == "secret") {
            elementHasSecret_ = true;
        }
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    // Returning false stops sax_parse, which then returns false. Stopped() still tells a depth
    // stop from a syntax error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
    bool Has(std::string_view name) const {
        return std::find(keys.begin(), keys.end(), name) != keys.end();
    }
    // Open refuses only the step past the limit, after depth_ has been raised, so depth_ exceeds
    // the limit only when parsing was stopped for nesting.
    bool Stopped() const { return depth_ > kMaxJsonNesting; }
    bool EveryElementHasSecret() const { return !elementWithoutSecret_; }

private:
    static constexpr std::size_t kMaxKeys = 4096;
    std::size_t depth_ = 0;
    bool elementHasSecret_ = false;
    bool elementWithoutSecret_ = false;
    // A scalar directly inside the root array is an element that is not an object, so it has no
    // secret.
    bool Value() {
        if (depth_ == 1 && array) {
            elementWithoutSecret_ = true;  // an element that is no object
        }
        return true;
    }
    // When a root-array element opens, its secret flag is reset. An element that is itself an
    // array counts as lacking a secret.
    bool Open(bool isObject) {
        if (depth_ == 0) {
            (isObject ? object : array) = true;
        } else if (depth_ == 1 && array) {
            if (!isObject) {
                elementWithoutSecret_ = true;
            }
            elementHasSecret_ = false;
        }
        return ++depth_ <= kMaxJsonNesting;
    }
    // depth_ returning to 1 means an element of the root array has just closed. If no "secret" key
    // appeared in it, the array is not andOTP's. For example, [{"secret":"A"},{"name":"B"}] fails
    // at the second element, while [] has no elements and passes.
    bool Close() {
        --depth_;
        if (depth_ == 1 && array && !elementHasSecret_) {
            elementWithoutSecret_ = true;
        }
        return true;
    }
};

}  // namespace

ImportFormat DetectJsonFormat(std::string_view content) {
    RootShape shape;
    const bool parsed = Json::sax_parse(content.begin(), content.end(), &shape);
    // When parsing fails and was not stopped for depth, the text is not JSON. A depth stop still
    // keeps the shape seen so far.
    if (!parsed && !shape.Stopped()) {
        return ImportFormat::Unknown;  // not JSON
    }
    if (shape.array) {
        // andOTP: entries that each hold a secret. Duo's export, also a list, holds its secrets
        // in otpGenerator objects instead.
        // A list nested too deep is still taken for andOTP's, whose reader names the nesting.
        return shape.EveryElementHasSecret() || shape.Stopped() ? ImportFormat::AndOtp
                                                                : ImportFormat::Unknown;
    }
    if (!shape.object) {
        return ImportFormat::Unknown;
    }
    // The order of the checks matters, because the first match wins. Aegis also has "version" at
    // its root, but its "entries" sit inside db, so it is not taken for Proton.
    // "encKeyValidation_DO_NOT_EDIT" marks Bitwarden's encrypted export, so that ReadBitwarden can
    // refuse it by name.
    if (shape.Has("db") && shape.Has("header")) {
        return ImportFormat::Aegis;
    }
    if (shape.Has("services") || shape.Has("servicesEncrypted")) {
        return ImportFormat::TwoFas;
    }
    if (shape.Has("items") || shape.Has("encKeyValidation_DO_NOT_EDIT")) {
        return ImportFormat::Bitwarden;
    }
    if (shape.Has("tokenOrder") && shape.Has("tokens")) {
        return ImportFormat::FreeOtpPlus;
    }
    if (shape.Has("Authenticators")) {
        return ImportFormat::AuthenticatorPro;
    }
    if (shape.Has("entries") && shape.Has("version")) {
        return ImportFormat::Proton;
    }
    return ImportFormat::Unknown;
}

ImportReading ReadAndOtp(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    ImportReading reading = Reading(ImportFormat::AndOtp, false);
    std::string_view text = content;
    // Whitespace is skipped only for the '[' test and the plain parse. The ciphertext path below
    // uses the untrimmed content.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' ||
                             text.front() == '\t')) {
        text.remove_prefix(1);
    }
    std::string decrypted;
    ScopedWipe wipeDecrypted(decrypted);
    // The document is declared before both branches, so it is wiped whichever path returns.
    WipedJson document;
    // A plain backup is a JSON list; anything else (the old form's nonce may start with '[') is
    // ciphertext. A list nested too deep is refused for its nesting, never taken for ciphertext.
    bool isPlain = false;
    if (text.starts_with('[')) {
        const std::optional<std::string> unparsed = ParseProblem(text, document.value);
        isPlain = !unparsed;
        // Text that starts with '[' but does not parse is taken for ciphertext, except when it
        // failed for its nesting, which is reported at once.
        if (unparsed && *unparsed == JsonTooDeepDetail()) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Malformed, *unparsed);
        }
    }
    if (!isPlain) {
        reading.encrypted = true;
        // The old form's nonce and tag alone take 28 bytes: anything shorter is cut short,
        // said before a password is asked for.
        if (content.size() < 12 + kGcmTagBytes) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Malformed, "too short");
        }
        std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
        if (!password) {
            return Problem(ImportFormat::AndOtp, ImportProblem::Cancelled);
        }
        ImportProblem problem = ImportProblem::None;
        std::string detail;
        // OpenAndOtp sets problem and detail only when it returns nothing.
        auto plain = OpenAndOtp(content, *password, problem, detail);
        Wipe(*password);
        if (!plain) {
            ImportReading failed = Problem(ImportFormat::AndOtp, problem, std::move(detail));
            failed.encrypted = true;
            return failed;
        }
        // The plaintext is copied into decrypted, which its guard wipes on return, and the Bytes
        // copy is wiped now.
        decrypted.assign(plain->begin(), plain->end());
        Wipe(*plain);
        text = decrypted;
    }
    // Only decrypted text still needs parsing; plain text was parsed in the '[' test.
    if (!isPlain) {
        const std::optional<std::string> unparsed = ParseProblem(text, document.value);
        if (unparsed) {
            ImportReading bad = Problem(ImportFormat::AndOtp, ImportProblem::Malformed, *unparsed);
            bad.encrypted = reading.encrypted;
            return bad;
        }
    }
    // Decrypted text may parse as something other than a list. Plain text that started with '['
    // and parsed is always an array.
    if (!document.value.is_array()) {
        ImportReading bad = Problem(ImportFormat::AndOtp, ImportProblem::Malformed, "JSON");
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
    // Only version 1 is read. A missing or non-numeric version counts as 0 and is refused as
    // Unsupported.
    if (Number(root, "version").value_or(0) != 1) {
        return Problem(ImportFormat::Aegis, ImportProblem::Unsupported, "version");
    }
    const Json* header = root.contains("header") ? &root.at("header") : nullptr;
    const Json* db = root.contains("db") ? &root.at("db") : nullptr;
    if (header == nullptr || db == nullptr || !header->is_object()) {
        return Problem(ImportFormat::Aegis, ImportProblem::Malformed, "header");
    }
    // A plain vault has "slots": null, and its db is the object itself. An encrypted vault has
    // slots and a base64 db.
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
    // When encrypted, db is base64 text, sealed under the master key with header.params' nonce and
    // tag.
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
    // The master key, if found, opens db with the header's nonce and tag.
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
    // reading was created with encrypted set to true at the top, so it already carries the flag.
    ReadAegisEntries(database.value, reading);
    return reading;
}

ImportReading ReadTwoFas(std::string_view content, const ImportPasswordPrompt& askForPassword) {
    WipedJson document;
    const std::optional<std::string> unparsed = ParseProblem(content, document.value);
    if (unparsed || !document.value.is_object()) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Malformed, unparsed.value_or("JSON"));
    }
    const Json& root = document.value;
    // A non-empty servicesEncrypted takes the encrypted path, whatever "services" holds. A missing
    // reference arrives as empty text, which does not split, so its check is skipped.
    if (const std::string sealed = Text(root, "servicesEncrypted"); !sealed.empty()) {
        return ReadTwoFasEncrypted(sealed, Text(root, "reference"), askForPassword);
    }
    const auto services = root.find("services");
    if (services == root.end() || !services->is_array()) {
        return Problem(ImportFormat::TwoFas, ImportProblem::Malformed, "services");
    }
    ImportReading reading = Reading(ImportFormat::TwoFas, false);
    ReadTwoFasServices(*services, reading);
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
    // Bitwarden's encrypted export, marked by "encrypted": true or the validation key, is refused
    // as a whole without asking for a password.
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
        // Items that are not logins, and logins without a TOTP, add no entry at all, so the count
        // of entries counts only items that carry a token.
        if (!item.is_object() || !item.contains("login") || !item.at("login").is_object()) {
            return;  // a card, a note or an identity: no token
        }
        const Json& login = item.at("login");
        std::string totp = Text(login, "totp");
        // The totp text may hold the secret, so the guard wipes it on both returns.
        ScopedWipe wipeTotp(totp);
        if (totp.empty()) {
            return;  // a password without a one-time password
        }
        reading.entries.push_back(
            BitwardenTotpEntry(totp, Text(item, "name"), Text(login, "username")));
    });
    return reading;
}

bool JsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets are counted only outside strings. A backslash escapes the next character, so "\"["
    // does not end the string and its '[' is not counted. The text is not otherwise checked; the
    // parser judges the rest.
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
            // Failure comes at the first bracket beyond the limit: with limit 2, "[[[" fails at
            // the third '['. {"a":[[1]]} reaches depth 3.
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
    // The same text serves as the detail shown to the user and as the marker ReadAndOtp compares
    // against.
    return "JSON nested more than " + std::to_string(kMaxJsonNesting) + " levels deep";
}

ImportReading ReadProton(std::string_view content) {
    WipedJson document;
    // Parse drops the reason, so a document nested too deep is reported here as "JSON".
    if (!Parse(content, document.value) || !document.value.is_object()) {
        return Problem(ImportFormat::Proton, ImportProblem::Malformed, "JSON");
    }
    const auto entries = document.value.find("entries");
    if (entries == document.value.end() || !entries->is_array()) {
        return Problem(ImportFormat::Proton, ImportProblem::Malformed, "entries");
    }
    ImportReading reading = Reading(ImportFormat::Proton, false);
    ReadProtonEntries(*entries, reading);
    return reading;
}

ImportReading ReadFreeOtpPlus(std::string_view content) {
    WipedJson document;
    if (!Parse(content, document.value) || !document.value.is_object()) {
        return Problem(ImportFormat::FreeOtpPlus, ImportProblem::Malformed, "JSON");
    }
    const auto tokens = document.value.find("tokens");
    if (tokens == document.value.end() || !tokens->is_array()) {
        return Problem(ImportFormat::FreeOtpPlus, ImportProblem::Malformed, "tokens");
    }
    ImportReading reading = Reading(ImportFormat::FreeOtpPlus, false);
    ReadFreeOtpPlusTokens(*tokens, reading);
    return reading;
}

// Plain: the JSON document. Encrypted: "AUTHENTICATORPRO", salt (16), nonce (12), then the
// AES-256-GCM ciphertext and tag, the key Argon2id of the password (3 passes, 64 MiB, 4 lanes,
// 32 bytes).
ImportReading ReadAuthenticatorPro(std::string_view content,
                                   const ImportPasswordPrompt& askForPassword) {
    auto failed = [](ImportProblem problem, std::string detail = {}) {
        ImportReading reading = Problem(ImportFormat::AuthenticatorPro, problem, std::move(detail));
        reading.encrypted = true;
        return reading;
    };
    // The legacy header is refused before any password is asked for.
    if (content.starts_with(kAuthenticatorProLegacyMagic)) {
        return failed(ImportProblem::Unsupported,
                      "Authenticator Pro's legacy encryption (save the backup again with a "
                      "current version)");
    }
    std::string decrypted;
    ScopedWipe wipeDecrypted(decrypted);
    std::string_view text = content;
    const bool encrypted = content.starts_with(kAuthenticatorProMagic);
    if (encrypted) {
        constexpr std::size_t kSalt = 16;
        constexpr std::size_t kNonce = 12;
        // The header is the magic followed by a 16-byte salt and a 12-byte nonce. The file must
        // also hold the trailing tag, even with empty ciphertext.
        const std::size_t header = kAuthenticatorProMagic.size() + kSalt + kNonce;
        if (content.size() < header + kGcmTagBytes) {
            return failed(ImportProblem::Malformed, "too short");
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
        const Bytes salt(bytes + kAuthenticatorProMagic.size(),
                         bytes + kAuthenticatorProMagic.size() + kSalt);
        const Bytes nonce(bytes + kAuthenticatorProMagic.size() + kSalt, bytes + header);
        const Bytes tag(bytes + content.size() - kGcmTagBytes, bytes + content.size());
        // The password is asked for only after the header is known to be complete.
        std::optional<std::string> password = askForPassword ? askForPassword() : std::nullopt;
        if (!password) {
            return Problem(ImportFormat::AuthenticatorPro, ImportProblem::Cancelled);
        }
        // Argon2id runs with 3 passes, 65536 KiB (64 MiB) of memory and 4 lanes, giving 32 bytes.
        // These are fixed costs, not read from the file.
        auto key = Argon2id(*password, salt, 3, 65536, 4, 32);
        Wipe(*password);
        if (!key) {
            return failed(ImportProblem::Malformed, "key derivation");
        }
        auto plain =
            AesGcmDecrypt(*key, nonce, bytes + header, content.size() - header - kGcmTagBytes, tag);
        Wipe(*key);
        if (!plain) {
            return failed(ImportProblem::WrongPassword);
        }
        decrypted.assign(plain->begin(), plain->end());
        Wipe(*plain);
        text = decrypted;
    }
    WipedJson document;
    // Parse drops the reason, so any failure, whether in plain or decrypted text, reads as "JSON".
    // The detail is marked encrypted when the text was decrypted.
    if (!Parse(text, document.value) || !document.value.is_object()) {
        ImportReading bad =
            Problem(ImportFormat::AuthenticatorPro, ImportProblem::Malformed, "JSON");
        bad.encrypted = encrypted;
        return bad;
    }
    ImportReading reading = Reading(ImportFormat::AuthenticatorPro, encrypted);
    ReadAuthenticatorProEntries(document.value, reading);
    // A reading with a file-level problem carries no entries.
    if (!reading.Ok()) {
        reading.entries.clear();
    }
    return reading;
}

}  // namespace zentrova::transfer
