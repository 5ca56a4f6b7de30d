// The forms KeePassXC keeps a one-time password in besides an otpauth:// link: KeeOtp's
// "key=...&size=...&step=..." in the otp attribute, and KeePassXC's own legacy attributes
// "TOTP Seed" and "TOTP Settings". KeePassXC computes codes from all three.
#include <cstdlib>

#include "otp/ascii.h"
#include "otp/secure_memory.h"
#include "transfer/readers.h"

namespace zentrova::transfer {
namespace {

// %XX sequences decoded ('+' stays: base32 has none); nothing for a broken one.
std::optional<std::string> PercentDecoded(std::string_view text) {
    // Bytes other than '%' are copied unchanged. A '%' needs two more characters that strtol
    // consumes entirely in base 16, so "%3D" gives '='. Otherwise the partial output is wiped and
    // nothing is returned.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            Wipe(out);
            return std::nullopt;
        }
        const char hex[3] = {text[i + 1], text[i + 2], 0};
        char* end = nullptr;
        const long value = std::strtol(hex, &end, 16);
        if (end != hex + 2) {
            Wipe(out);
            return std::nullopt;
        }
        out.push_back(static_cast<char>(value));
        i += 2;
    }
    return out;
}

// A decimal number of at most 9 digits, or -1 so that the judge names the field.
int64_t SmallNumber(std::string_view text) {
    // At most 9 digits keeps the value below one billion, so it fits and strtoll cannot overflow.
    // For example, " 30 " gives 30, while "", "1e3" and "-5" give -1.
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return -1;
    }
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

ImportEntry Named(ImportEntry entry, const std::string& title, const std::string& user) {
    // An entry that read fine, or that already has an issuer or account, is returned unchanged. A
    // refusal with neither is rebuilt with the KeePass title and username so it can be shown
    // against the entry, and its link error is kept.
    if (entry.Ok() || !entry.issuer.empty() || !entry.account.empty()) {
        return entry;
    }
    ImportEntry shown = Refused(entry.refusal, entry.detail, title, user);
    shown.linkError = entry.linkError;
    return shown;
}

}  // namespace

std::optional<ImportEntry> EntryFromKeeOtp(std::string_view otp, const std::string& title,
                                           const std::string& user) {
    otp = TrimBlanks(otp);
    // Only text that starts with "key=" after trimming is KeeOtp's form. Returning nothing lets
    // EntryFromKeePassOtp try the text as a link instead.
    if (!otp.starts_with("key=")) {
        return std::nullopt;
    }
    EntryFields fields;
    fields.issuer = title;
    fields.account = user;
    // A pair without '=' has an empty value, and names are matched ignoring ASCII case. A repeated
    // name overwrites the earlier value, and unknown names are ignored.
    for (const std::string_view pair : QueryPairs(otp)) {
        const std::size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        if (EqualsIgnoringAsciiCase(name, "key")) {
            std::optional<std::string> key = PercentDecoded(value);
            if (!key) {
                // A broken escape in the key does not refuse the entry at once. It marks the
                // secret as a problem named "key", and JudgeEntry decides.
                fields.secretProblem = true;
                fields.secretDetail = "key";
                continue;
            }
            SetBase32Secret(fields, *key);
            Wipe(*key);
        } else if (EqualsIgnoringAsciiCase(name, "size")) {
            fields.digits = SmallNumber(value);
        } else if (EqualsIgnoringAsciiCase(name, "step")) {
            fields.period = SmallNumber(value);
        } else if (EqualsIgnoringAsciiCase(name, "counter")) {
            fields.counter = SmallNumber(value);
        } else if (EqualsIgnoringAsciiCase(name, "type")) {
            fields.type = std::string(value);
        } else if (EqualsIgnoringAsciiCase(name, "otpHashMode")) {
            fields.algorithm = std::string(value);
        } else if (EqualsIgnoringAsciiCase(name, "encoding") &&
                   !EqualsIgnoringAsciiCase(value, "base32")) {
            fields.secretProblem = true;
            fields.secretDetail = "encoding " + std::string(value.substr(0, 16));
        }
    }
    return JudgeEntry(fields);
}

ImportEntry EntryFromKeePassLegacy(std::string_view seed, std::string_view settings,
                                   const std::string& title, const std::string& user) {
    seed = TrimBlanks(seed);
    if (StartsWithIgnoringAsciiCase(seed, "otpauth://")) {
        return Named(EntryFromLink(seed), title, user);
    }
    EntryFields fields;
    fields.issuer = title;
    fields.account = user;
    SetBase32Secret(fields, seed);
    // "period;digits" or "period;S" (Steam); no settings: 30 seconds, 6 digits.
    settings = TrimBlanks(settings);
    if (!settings.empty()) {
        const std::size_t semicolon = settings.find(';');
        // The period is the text before the first ';'. Without a semicolon, digits default to "6".
        // For example, "60;8" gives period 60 and 8 digits, while "30;S" marks Steam and leaves
        // digits unset.
        fields.period = SmallNumber(settings.substr(0, semicolon));
        const std::string_view digits = semicolon == std::string_view::npos
                                            ? std::string_view("6")
                                            : TrimBlanks(settings.substr(semicolon + 1));
        if (digits == "S") {
            fields.type = "steam";
        } else {
            fields.digits = SmallNumber(digits.substr(0, digits.find(';')));
        }
    }
    return JudgeEntry(fields);
}

ImportEntry EntryFromKeePassOtp(std::string_view otp, const std::string& title,
                                const std::string& user) {
    // KeeOtp's form is tried first. Anything else is read as a link, and Named supplies the title
    // and username if it is refused.
    if (std::optional<ImportEntry> keeOtp = EntryFromKeeOtp(otp, title, user)) {
        return std::move(*keeOtp);
    }
    return Named(EntryFromLink(otp), title, user);
}

}  // namespace zentrova::transfer
