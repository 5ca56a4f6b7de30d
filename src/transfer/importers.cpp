/*
 * Turns export files from other authenticator apps into import entries: each file is recognised by
 * its content (or, for andOTP's old form, by its name), read by a per-format reader, and each
 * token's fields are judged into a TokenRecord or a refusal. ReadImport is the entry point: it
 * settles the format, checks for libxml2 before XML formats, wraps the password prompt so that
 * libcrypto is looked for only when a reader asks, and caps the number of entries. Readers either
 * fill EntryFields and hand them to JudgeEntry, or pass otpauth links to EntryFromLink. Key bytes
 * are wiped as they move: an ImportEntry wipes the record it gives up on a move and its own record
 * when destroyed.
 */
#include "transfer/importers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "otp/ascii.h"
#include "otp/hotp.h"
#include "otp/secure_memory.h"
#include "store/key_block.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {
namespace {

// Pairs a format with the name used to choose it by hand and in the list of names.
struct FormatName {
    ImportFormat format;
    std::string_view name;
};
// Table order is the order ImportFormatNameList prints; Unknown has no row, so ImportFormatName
// gives "unknown" for it.
constexpr FormatName kFormatNames[] = {
    {ImportFormat::Links, "links"},
    {ImportFormat::AndOtp, "andotp"},
    {ImportFormat::Aegis, "aegis"},
    {ImportFormat::TwoFas, "2fas"},
    {ImportFormat::Bitwarden, "bitwarden"},
    {ImportFormat::KeePassXml, "keepassxc-xml"},
    {ImportFormat::KeePassCsv, "keepassxc-csv"},
    {ImportFormat::Pskc, "pskc"},
    {ImportFormat::BitwardenCsv, "bitwarden-csv"},
    {ImportFormat::Proton, "proton"},
    {ImportFormat::FreeOtpPlus, "freeotp-plus"},
    {ImportFormat::AuthenticatorPro, "authenticator-pro"},
};

// Drops a parameter that repeats an earlier one with the very same value (some exporters write
// issuer= twice); a repeat with another value stays, for the link reader to refuse.
std::string WithoutRepeatedParameters(std::string_view link) {
    // Only the query between '?' and '#' is rebuilt; a link without '?' comes back unchanged.
    // Example: "...?secret=X&issuer=B&issuer=B" becomes "...?secret=X&issuer=B", while
    // "issuer=B&issuer=C" keeps both.
    const std::size_t question = link.find('?');
    if (question == std::string_view::npos) {
        return std::string(link);
    }
    std::string out(link.substr(0, question + 1));
    std::vector<std::string_view> kept;
    std::string_view query = link.substr(question + 1);
    std::string_view fragment;
    // The fragment is split off so its text never takes part in pair comparison, and it is
    // appended unchanged at the end.
    if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) {
        fragment = query.substr(hash);
        query = query.substr(0, hash);
    }
    for (const std::string_view pair : QueryPairs(query)) {
        const std::string_view name = pair.substr(0, pair.find('='));
        // A pair is dropped only when it equals a kept pair byte for byte, so "ISSUER=B" after
        // "issuer=B" stays; the first of equal pairs is the one kept, in its written place.
        const bool repeat = std::any_of(kept.begin(), kept.end(), [&](std::string_view other) {
            return other == pair && EqualsIgnoringAsciiCase(other.substr(0, other.find('=')), name);
        });
        if (!repeat) {
            kept.push_back(pair);
        }
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            out += '&';
        }
        out += kept[i];
    }
    out += fragment;
    return out;
}

// The names in a refused link's label, for the preview: "Issuer:Account" percent-decoded, when
// that gives printable UTF-8 text.
void LabelOfLink(std::string_view link, std::string& issuer, std::string& account) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string_view::npos) {
        return;
    }
    std::string_view rest = link.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return;
    }
    rest.remove_prefix(slash + 1);
    std::string label;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' needs two characters after it; with fewer it is kept as a plain character.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const char hex[3] = {rest[i + 1], rest[i + 2], 0};
            char* end = nullptr;
            const long value = std::strtol(hex, &end, 16);
            // Both characters must be read as hex, otherwise the whole label is given up rather
            // than shown half-decoded.
            if (end != hex + 2) {
                return;
            }
            label.push_back(static_cast<char>(value));
            i += 2;
        } else {
            label.push_back(rest[i]);
        }
    }
    // Decoded bytes can be any value, so the names are shown only when CheckKeyUriText accepts the
    // whole label.
    if (CheckKeyUriText(label) != KeyUriError::None) {
        return;
    }
    // Only the first colon splits: "A:b:c" gives issuer "A" and account "b:c"; with no colon
    // everything is the account.
    const std::size_t colon = label.find(':');
    if (colon == std::string::npos) {
        account = TrimBlanks(label);
    } else {
        issuer = TrimBlanks(std::string_view(label).substr(0, colon));
        account = TrimBlanks(std::string_view(label).substr(colon + 1));
    }
}

}  // namespace

// --- ImportEntry --------------------------------------------------------------------------------

std::string ImportEntry::Name() const {
    // Gives "Issuer: account", or whichever one is set; with both empty the result is empty, a
    // case JudgeEntry refuses before any record is made.
    if (issuer.empty()) {
        return account;
    }
    if (account.empty()) {
        return issuer;
    }
    return issuer + ": " + account;
}

ImportEntry::ImportEntry(const ImportEntry& other) = default;
ImportEntry& ImportEntry::operator=(const ImportEntry& other) = default;
// The record is copied, not moved, and then wiped in the source, so the key bytes end up in one
// object only.
ImportEntry::ImportEntry(ImportEntry&& other) noexcept
    : issuer(std::move(other.issuer)),
      account(std::move(other.account)),
      refusal(other.refusal),
      linkError(other.linkError),
      detail(std::move(other.detail)),
      record(other.record) {
    Wipe(other.record);
}
ImportEntry& ImportEntry::operator=(ImportEntry&& other) noexcept {
    // The self-check matters: without it, the Wipe would erase the record just assigned to this
    // same object.
    if (this != &other) {
        issuer = std::move(other.issuer);
        account = std::move(other.account);
        refusal = other.refusal;
        linkError = other.linkError;
        detail = std::move(other.detail);
        record = other.record;
        Wipe(other.record);
    }
    return *this;
}
ImportEntry::~ImportEntry() {
    Wipe(record);
}

// --- Formats ------------------------------------------------------------------------------------

std::string_view ImportFormatName(ImportFormat format) {
    // Linear search of the small table; the first matching row wins.
    for (const FormatName& entry : kFormatNames) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "unknown";
}

// Names compare ignoring ASCII case, so "Aegis" and "AEGIS" both choose Aegis.
std::optional<ImportFormat> ImportFormatFromName(std::string_view name) {
    for (const FormatName& entry : kFormatNames) {
        if (EqualsIgnoringAsciiCase(entry.name, name)) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string ImportFormatNameList() {
    std::string list;
    for (const FormatName& entry : kFormatNames) {
        if (!list.empty()) {
            list += ", ";
        }
        list += entry.name;
    }
    return list;
}

bool IsMigrationLink(std::string_view line) {
    // Blanks are trimmed first, so an indented migration link in a list is still recognised.
    return StartsWithIgnoringAsciiCase(TrimBlanks(line), "otpauth-migration://");
}

namespace {

// The checks run in a fixed order: JSON, XML, links, CSV header lines, then binary magics; the
// first match decides.
ImportFormat DetectByContent(std::string_view content) {
    std::string_view text = content;
    // The byte order mark and blanks are removed only from the text checks; the binary checks
    // further down look at the untouched content from its first byte.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte order mark
    }
    text = TrimBlanks(text);
    if (text.starts_with('{') || text.starts_with('[')) {
        return transfer::DetectJsonFormat(text);
    }
    if (text.starts_with('<')) {
        // Only the first 4096 characters are searched, so a marker placed later leaves the file
        // Unknown.
        const std::string_view head = text.substr(0, 4096);
        if (head.find("<KeePassFile") != std::string_view::npos) {
            return ImportFormat::KeePassXml;
        }
        if (head.find("KeyContainer") != std::string_view::npos) {
            return ImportFormat::Pskc;
        }
        return ImportFormat::Unknown;
    }
    if (StartsWithIgnoringAsciiCase(text, "otpauth://") ||
        StartsWithIgnoringAsciiCase(text, "otpauth-migration://")) {
        return ImportFormat::Links;
    }
    // CSV exports are recognised by their header line: KeePassXC's starts with "Group" in quotes
    // and names a TOTP column; Bitwarden's names login_totp and login_username.
    const std::string_view firstLine = text.substr(0, text.find('\n'));
    if (firstLine.starts_with("\"Group\"") &&
        firstLine.find("\"TOTP\"") != std::string_view::npos) {
        return ImportFormat::KeePassCsv;
    }
    if (firstLine.find("login_totp") != std::string_view::npos &&
        firstLine.find("login_username") != std::string_view::npos) {
        return ImportFormat::BitwardenCsv;
    }
    if (content.starts_with(transfer::kAuthenticatorProMagic) ||
        content.starts_with(transfer::kAuthenticatorProLegacyMagic)) {
        return ImportFormat::AuthenticatorPro;
    }
    // andOTP's encrypted backup starts with its PBKDF2 iteration count, big-endian (andOTP draws
    // 140,000 to 160,000): a zero byte, then one that is not zero, which a descriptor file (key
    // mode 0, then a key length of 0) cannot have.
    constexpr std::size_t kAndOtpMinimum = 4 + 12 + 12 + 16;
    // The minimum is 44 bytes. Example: 150,000 is 00 02 49 F0 big-endian, so the first byte is
    // zero and the second is not.
    if (content.size() >= kAndOtpMinimum && content[0] == '\0' && content[1] != '\0') {
        return ImportFormat::AndOtp;
    }
    return ImportFormat::Unknown;
}

}  // namespace

ImportFormat DetectImportFormat(std::string_view content, std::string_view fileName) {
    const ImportFormat byContent = DetectByContent(content);
    // andOTP's old form is bare nonce and ciphertext: only its ".aes" ending tells it. A shorter
    // one is still one, cut short (its reader says so).
    if (byContent == ImportFormat::Unknown && fileName.ends_with(".aes")) {
        return ImportFormat::AndOtp;
    }
    return byContent;
}

ImportReading ReadImport(std::string_view content, ImportFormat format,
                         const ImportPasswordPrompt& askForPassword, std::string_view fileName) {
    // A format given by the caller is trusted; only Unknown triggers detection.
    if (format == ImportFormat::Unknown) {
        format = DetectImportFormat(content, fileName);
    }
    // An XML file needs libxml2 before anything of it can be read.
    if (format == ImportFormat::KeePassXml || format == ImportFormat::Pskc) {
        if (std::string why = transfer::XmlLibraryProblem(); !why.empty()) {
            return transfer::Problem(format, ImportProblem::LibraryMissing, std::move(why));
        }
    }
    // An encrypted file needs libcrypto: looked for when its reader asks for the password, so
    // that a plain file reads without it and nobody types a password for nothing.
    std::string cryptoProblem;
    // The wrapper records why libcrypto is missing and answers nullopt without showing the prompt;
    // each call refreshes cryptoProblem.
    const ImportPasswordPrompt askWhenUsable = [&]() -> std::optional<std::string> {
        cryptoProblem = transfer::CryptoLibraryProblem();
        if (!cryptoProblem.empty()) {
            return std::nullopt;
        }
        return askForPassword ? askForPassword() : std::nullopt;
    };
    const auto tooMany = [&](std::size_t count) {
        return transfer::Problem(format, ImportProblem::Unsupported,
                                 "a file of more than " + std::to_string(kMaxImportEntries) +
                                     " entries (" + std::to_string(count) + ")");
    };
    // A link list is counted by newlines before any link is parsed, so an oversized list is
    // refused early; blank and comment lines count too.
    if (format == ImportFormat::Links) {
        const auto lines =
            static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
        if (lines > kMaxImportEntries) {
            return tooMany(lines);
        }
    }
    // An immediately invoked lambda, so every switch arm yields one reading; Unknown, or a value
    // with no case, ends in Unrecognised.
    ImportReading reading = [&] {
        switch (format) {
            case ImportFormat::Unknown:
                break;
            case ImportFormat::Links:
                return transfer::ReadLinkList(content);
            case ImportFormat::AndOtp:
                return transfer::ReadAndOtp(content, askWhenUsable);
            case ImportFormat::Aegis:
                return transfer::ReadAegis(content, askWhenUsable);
            case ImportFormat::TwoFas:
                return transfer::ReadTwoFas(content, askWhenUsable);
            case ImportFormat::Bitwarden:
                return transfer::ReadBitwarden(content);
            case ImportFormat::KeePassXml:
                return transfer::ReadKeePassXml(content);
            case ImportFormat::KeePassCsv:
                return transfer::ReadKeePassCsv(content);
            case ImportFormat::Pskc:
                return transfer::ReadPskc(content, askWhenUsable);
            case ImportFormat::BitwardenCsv:
                return transfer::ReadBitwardenCsv(content);
            case ImportFormat::Proton:
                return transfer::ReadProton(content);
            case ImportFormat::FreeOtpPlus:
                return transfer::ReadFreeOtpPlus(content);
            case ImportFormat::AuthenticatorPro:
                return transfer::ReadAuthenticatorPro(content, askWhenUsable);
        }
        return transfer::Problem(ImportFormat::Unknown, ImportProblem::Unrecognised);
    }();
    // A reader sees a missing library as a cancelled prompt; this turns that Cancelled back into
    // LibraryMissing with the library's reason.
    if (!cryptoProblem.empty() && reading.problem == ImportProblem::Cancelled) {
        reading.problem = ImportProblem::LibraryMissing;
        reading.detail = std::move(cryptoProblem);
    }
    // Applies to every format once read; only the encrypted flag is carried into the refusal.
    if (reading.entries.size() > kMaxImportEntries) {
        ImportReading refused = tooMany(reading.entries.size());
        refused.encrypted = reading.encrypted;
        return refused;  // the entries wipe themselves as reading goes
    }
    return reading;
}

// --- Entries ------------------------------------------------------------------------------------

ImportEntry EntryFromLink(std::string_view link) {
    // The cleaned copy holds the secret, so it is wiped as soon as parsing is done.
    std::string cleaned = WithoutRepeatedParameters(TrimBlanks(link));
    KeyUriParse parse = ParseKeyUri(cleaned);
    Wipe(cleaned);
    ImportEntry entry;
    if (parse.Ok()) {
        entry.issuer = std::move(parse.issuer);
        entry.account = std::move(parse.account);
        // The parsed record is copied into the entry and then wiped in the parse result.
        entry.record = parse.record;
        Wipe(parse.record);
        return entry;
    }
    entry.refusal = EntryRefusal::Link;
    entry.linkError = parse.error;
    entry.detail = std::move(parse.detail);
    // For a refused link the names are recovered from the label alone, so the preview can still
    // say which token it was.
    LabelOfLink(TrimBlanks(link), entry.issuer, entry.account);
    return entry;
}

// Checks run in order: names, type, secret, key length, algorithm, Steam rules, digits, period,
// counter; the first failure is the refusal and no record is filled.
ImportEntry JudgeEntry(EntryFields& fields) {
    ScopedWipe secretWipe(fields.secret);

    ImportEntry entry;
    entry.issuer = std::string(TrimBlanks(fields.issuer));
    entry.account = std::string(TrimBlanks(fields.account));
    // Returns the entry by move and keeps the names already set, so refusals after the name checks
    // still show them.
    auto refuse = [&](EntryRefusal refusal, std::string detail = {}) {
        entry.refusal = refusal;
        entry.detail = std::move(detail);
        return std::move(entry);
    };
    // A name that is not acceptable text is cleared from both fields; the detail says which one
    // failed.
    for (const std::string* text : {&entry.issuer, &entry.account}) {
        if (const KeyUriError error = CheckKeyUriText(*text); error != KeyUriError::None) {
            entry.refusal = EntryRefusal::Link;
            entry.linkError = error;
            entry.detail = text == &entry.issuer ? "issuer" : "account";
            entry.issuer.clear();  // not shown: it is not text
            entry.account.clear();
            return entry;
        }
    }
    if (entry.issuer.empty() && entry.account.empty()) {
        return refuse(EntryRefusal::MissingName);
    }
    // The type must be TOTP, HOTP or STEAM after trimming and upper-casing; anything else, empty
    // included, is refused with at most 24 characters of it, or "?".
    const std::string type = AsciiUpperCased(TrimBlanks(fields.type));
    TokenType tokenType = TokenType::Time;
    const bool steam = type == "STEAM";
    if (type == "HOTP") {
        tokenType = TokenType::Counter;
    } else if (type != "TOTP" && !steam) {
        const KeyUriError textError = CheckKeyUriText(type);
        return refuse(EntryRefusal::UnsupportedType,
                      textError == KeyUriError::None ? std::string(type.substr(0, 24)) : "?");
    }
    if (fields.secretProblem) {
        return refuse(EntryRefusal::BadSecret, fields.secretDetail);
    }
    if (fields.secret.empty()) {
        return refuse(EntryRefusal::MissingSecret);
    }
    if (fields.secret.size() > kMaxKeyUriKeyBytes) {
        return refuse(EntryRefusal::KeyTooLong, std::to_string(fields.secret.size()));
    }
    // SHA-256, SHA-512 and Steam tokens go only into a store of header version 3 (TokenHash in
    // reserved1, kSteamTokenType); the app converts the store when the user allows it.
    std::string algorithm = AsciiUpperCased(TrimBlanks(fields.algorithm));
    // Hyphens are removed so that "sha-256" and "SHA256" name the same algorithm; an empty
    // algorithm is refused.
    algorithm.erase(std::remove(algorithm.begin(), algorithm.end(), '-'), algorithm.end());
    const bool sha2 = algorithm == "SHA256" || algorithm == "SHA512";
    if (algorithm != "SHA1" && !sha2) {
        return refuse(EntryRefusal::UnknownAlgorithm,
                      CheckKeyUriText(algorithm) == KeyUriError::None ? algorithm.substr(0, 24)
                                                                      : std::string("?"));
    }
    if (steam) {
        // Steam's codes are always five characters of HMAC-SHA1 over 30-second steps; the digits
        // a file gives (5, or the 6 of an app that keeps its default) say nothing more.
        if (sha2) {
            return refuse(EntryRefusal::UnsupportedAlgorithm, algorithm);
        }
        // Steam needs exactly 30; the detail shows the number only when the file gave no text for
        // it.
        if (fields.period != 30) {
            return refuse(EntryRefusal::BadPeriod, fields.periodWritten.empty()
                                                       ? std::to_string(fields.period)
                                                       : std::string("?"));
        }
        // The file's digits are overwritten, so a 5 or a 6 both end as kSteamCharacters.
        fields.digits = kSteamCharacters;
    }
    // A field as the file wrote it, when it gave no number; cut short and kept printable.
    auto shown = [](const std::string& written, int64_t value) {
        if (written.empty()) {
            return std::to_string(value);
        }
        const std::string_view cut = CutAtCharacterBoundary(written, 24);
        return CheckKeyUriText(cut) == KeyUriError::None ? std::string(cut) : std::string("?");
    };
    // Steam skips this range check because its digits were set above.
    if (!steam && (fields.digits < kMinKeyUriDigits || fields.digits > kMaxKeyUriDigits)) {
        return refuse(EntryRefusal::BadDigits, shown(fields.digitsWritten, fields.digits));
    }
    // Only time tokens need a period; it must lie from 1 to kMaxKeyUriPeriod seconds.
    if (tokenType == TokenType::Time &&
        (fields.period < 1 || fields.period > static_cast<int64_t>(kMaxKeyUriPeriod))) {
        return refuse(EntryRefusal::BadPeriod, shown(fields.periodWritten, fields.period));
    }
    if (tokenType == TokenType::Counter && fields.counter < 0) {
        return refuse(EntryRefusal::BadCounter, shown(fields.counterWritten, fields.counter));
    }

    TokenRecord& record = entry.record;
    // The record starts zeroed, so fields not set below, and the key bytes past its length, are
    // zero.
    record = ZeroedTokenRecord();
    record.status = 1;
    record.tokenType = steam ? kSteamTokenType : static_cast<uint8_t>(tokenType);
    // The hash is kept in reserved1.
    record.reserved1 = static_cast<uint8_t>(algorithm == "SHA256"   ? TokenHash::Sha256
                                            : algorithm == "SHA512" ? TokenHash::Sha512
                                                                    : TokenHash::Sha1);
    record.digits = static_cast<uint8_t>(fields.digits);
    // A counter too large for int64_t comes through largeCounter and takes precedence; time and
    // Steam tokens store 0.
    record.counter = tokenType != TokenType::Counter ? 0
                     : fields.largeCounter           ? *fields.largeCounter
                                                     : static_cast<uint64_t>(fields.counter);
    // The timer stores twice the period: 30 seconds gives 60; counter tokens store 0.
    record.timer = tokenType == TokenType::Time ? 2 * static_cast<uint32_t>(fields.period) : 0;
    // The key length was bounded by kMaxKeyUriKeyBytes before this copy.
    record.userKeyLength = static_cast<uint16_t>(fields.secret.size());
    std::memcpy(record.userKey, fields.secret.data(), fields.secret.size());
    SetTextField(record.label, entry.Name());
    SetTextField(record.appName, entry.issuer);
    SetTextField(record.userName, entry.account);
    // A serial that is not acceptable text is left out without refusing the token.
    if (const std::string serial(TrimBlanks(fields.serial));
        !serial.empty() && CheckKeyUriText(serial) == KeyUriError::None) {
        SetTextField(record.serialNumber, serial);
    }
    return entry;
}

namespace transfer {

// Builds a reading with no entries that carries only the format, the problem and its detail.
ImportReading Problem(ImportFormat format, ImportProblem problem, std::string detail) {
    ImportReading reading;
    reading.format = format;
    reading.problem = problem;
    reading.detail = std::move(detail);
    return reading;
}

ImportEntry Refused(EntryRefusal refusal, std::string detail, std::string issuer,
                    std::string account) {
    ImportEntry entry;
    entry.refusal = refusal;
    entry.detail = std::move(detail);
    // Each name is kept only if it is acceptable text, so one bad name does not hide the other.
    if (CheckKeyUriText(issuer) == KeyUriError::None) {
        entry.issuer = std::move(issuer);
    }
    if (CheckKeyUriText(account) == KeyUriError::None) {
        entry.account = std::move(account);
    }
    return entry;
}

// On a decoding error the existing secret stays as it was and secretProblem is set, so JudgeEntry
// refuses with "character ..." or "length ..." as the detail.
void SetBase32Secret(EntryFields& fields, std::string_view text) {
    KeyUriError error = KeyUriError::None;
    std::string detail;
    auto decoded = DecodeBase32(text, &error, &detail);
    if (!decoded) {
        fields.secretProblem = true;
        fields.secretDetail =
            error == KeyUriError::BadSecretCharacter ? "character " + detail : "length " + detail;
        return;
    }
    // The old secret is wiped before it is replaced, so its bytes do not linger.
    Wipe(fields.secret);
    fields.secret = std::move(*decoded);
}

// Lines are split on '\n' and trimmed; blank lines and lines starting with '#' are skipped.
ImportReading ReadLinkList(std::string_view content) {
    ImportReading reading;
    reading.format = ImportFormat::Links;
    std::vector<std::string> migration;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        const std::string_view line = TrimBlanks(content.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        // Migration links are gathered and read together after the loop, so their tokens come
        // after every plain link, whatever the order in the file.
        if (IsMigrationLink(line)) {
            migration.emplace_back(line);
        } else {
            reading.entries.push_back(EntryFromLink(line));
        }
    }
    if (!migration.empty()) {
        ImportReading codes = ReadMigrationLinks(migration);
        // The gathered links carry secrets and are wiped once read, before any return.
        for (std::string& link : migration) {
            Wipe(link);
        }
        // A failed migration read fails the whole list, and the plain links already read are
        // dropped with it.
        if (!codes.Ok()) {
            codes.format = ImportFormat::Links;
            return codes;
        }
        for (ImportEntry& entry : codes.entries) {
            reading.entries.push_back(std::move(entry));
        }
    }
    return reading;
}

}  // namespace transfer
}  // namespace zentrova
