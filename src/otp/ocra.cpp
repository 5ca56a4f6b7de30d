/*
 * Computes OCRA responses. ComputeOcra formats the question, the PIN hash and the time step as hex
 * text, and parses an upper-cased copy of the suite to learn which fields are present. It builds
 * the message as the suite as passed, a zero byte, then fixed-size counter, question, PIN, session
 * and time fields in that order. The message goes to ComputeOtp with the hash and digit count the
 * suite names, and any refusal yields an empty string.
 */
#include "otp/ocra.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "otp/ascii.h"
#include "otp/byte_order.h"
#include "otp/hex.h"
#include "otp/hotp.h"
#include "otp/secure_memory.h"
#include "otp/sha.h"

namespace zentrova {
namespace {

constexpr std::size_t kCounterFieldSize = 8;
constexpr std::size_t kTimeStepFieldSize = 8;

// An odd count gets a '0' in front, so "ABC" reads as the bytes 0x0A 0xBC.
std::string EvenHex(std::string_view hex) {
    std::string even;
    if (hex.size() % 2 != 0)
        even.push_back('0');
    even.append(hex);
    return even;
}

bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// The leading decimal digits of text (0 when there are none); nothing when they overflow.
std::optional<uint64_t> LeadingDecimal(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Checked before the multiply-add, so value * 10 + digit never exceeds the maximum.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Empty parts are kept: "a::b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The time step named by the suite as passed in: the text after the first "-T" (else ":T") up to
// the end of the suite, its last character the unit. `seconds` is 0 when that step cannot divide
// anything: a zero number, no number, or a product beyond 64 bits.
struct TimeStep {
    bool named = false;
    uint64_t seconds = 0;
};

TimeStep FindTimeStep(std::string_view suite) {
    std::size_t at = suite.find("-T");
    if (at == std::string_view::npos)
        at = suite.find(":T");
    if (at == std::string_view::npos)
        return {};
    // Everything after the marker counts. In "QA08-T1M" the rest is "1M": number 1, unit 'M', 60
    // seconds. "T30S" gives 30 seconds, since any unit other than 'M' or 'H' counts as seconds.
    const std::string_view rest = suite.substr(at + 2);
    if (rest.empty())
        return {true, 0};
    const char unit = rest.back();
    const std::optional<uint64_t> number = LeadingDecimal(rest.substr(0, rest.size() - 1));
    const uint64_t multiplier = unit == 'M' ? 60 : unit == 'H' ? 3600 : 1;
    if (!number || *number > std::numeric_limits<uint64_t>::max() / multiplier)
        return {true, 0};
    return {true, *number * multiplier};
}

// Searched in the suite as passed; without PSHA256 or PSHA512, the PIN field is SHA-1 sized.
std::size_t PinHashSize(std::string_view suite) {
    if (Contains(suite, "PSHA256"))
        return kSha256DigestSize;
    if (Contains(suite, "PSHA512"))
        return kSha512DigestSize;
    return kSha1DigestSize;
}

}  // namespace

std::string FormatQuestion(std::string_view suite, std::string_view question) {
    if (question.empty())
        return {};
    if (Contains(suite, "QN")) {
        // A signed 64-bit decimal with strtoll's rules: leading white space and a sign, reading
        // stops at the first non-digit, no digits give 0, out-of-range values saturate.
        const std::string text(question);
        const long long number = std::strtoll(text.c_str(), nullptr, 10);
        // A negative number is written as its 64-bit two's-complement pattern. An odd digit count
        // gets a '0' appended on the right, unlike EvenHex, which puts its '0' in front.
        std::string hex = HexNumber(static_cast<uint64_t>(number));
        if (hex.size() % 2 != 0)
            hex.push_back('0');
        return hex;
    }
    // Any other question is its bytes as upper-case hex, so "AB" becomes "4142".
    return EncodeHex(reinterpret_cast<const uint8_t*>(question.data()), question.size(),
                     HexCase::Upper);
}

std::string HashPin(std::string_view suite, std::string_view pin) {
    if (pin.empty())
        return {};
    uint8_t digest[kSha512DigestSize];
    const std::size_t size = PinHashSize(suite);
    if (size == kSha256DigestSize) {
        Sha256(pin.data(), pin.size(), digest);
    } else if (size == kSha512DigestSize) {
        Sha512(pin.data(), pin.size(), digest);
    } else {
        Sha1(pin.data(), pin.size(), digest);
    }
    return EncodeHex(digest, size, HexCase::Upper);
}

std::string FormatTimeStep(std::string_view suite, int64_t time) {
    // A time of 0 or an unusable step gives empty text, which leaves the time field all zeros.
    if (time == 0)
        return {};
    const TimeStep step = FindTimeStep(suite);
    if (step.seconds == 0)
        return {};
    // Example: time 1206446760 with 60-second steps gives step count 20107446, written as hex.
    return HexNumber(static_cast<uint64_t>(time) / step.seconds);
}

std::vector<uint8_t> HexToField(std::string_view hex, std::size_t size) {
    std::vector<uint8_t> field(size, 0);
    const std::string even = EvenHex(hex);
    const std::size_t bytes = even.size() / 2;
    // Text longer than the field, or with a non-hex character, gives an all-zero field. Otherwise
    // the bytes sit right-aligned, so "1A2" in 8 bytes fills the last two with 0x01 0xA2.
    if (bytes > size)
        return field;
    if (!DecodeHexInto(even, field.data() + (size - bytes)))
        std::fill(field.begin(), field.end(), 0);
    return field;
}

std::string ComputeOcra(const uint8_t* key, int32_t keyLength, std::string_view suite,
                        uint64_t counter, std::string_view question, std::string_view pin,
                        std::string_view session, int64_t time) {
    const std::string q = FormatQuestion(suite, question);
    const std::string p = HashPin(suite, pin);
    const std::string t = FormatTimeStep(suite, time);

    // The parser works on an upper-cased copy; the message carries the suite as passed in.
    const std::string upper = AsciiUpperCased(suite);
    // Needs exactly three colon-separated parts, the first being "OCRA-1", and a crypto part of
    // three dash-separated pieces such as "HOTP-SHA1-6".
    const std::vector<std::string_view> parts = Split(upper, ':');
    if (parts.size() != 3 || parts[0] != "OCRA-1")
        return {};
    const std::vector<std::string_view> crypto = Split(parts[1], '-');
    if (crypto.size() != 3)
        return {};
    // The digit count is the leading number of the third piece and must be 1 to 12; "6" gives 6.
    const std::optional<uint64_t> digits = LeadingDecimal(crypto[2]);
    if (!digits || *digits == 0 || *digits > static_cast<uint64_t>(kMaxOtpDigits))
        return {};
    if (parts[2].empty())
        return {};

    bool hasCounter = false, hasQuestion = false, hasPin = false, hasSession = false,
         hasTime = false;
    // Only the first letter of each component matters, so "QN08" marks a question; unknown and
    // empty components are ignored.
    for (std::string_view component : Split(parts[2], '-')) {
        if (component.empty())
            continue;
        switch (component.front()) {
            case 'C':
                hasCounter = true;
                break;
            case 'Q':
                hasQuestion = true;
                break;
            case 'P':
                hasPin = true;
                break;
            case 'S':
                hasSession = true;
                break;
            case 'T':
                hasTime = true;
                break;
            default:
                break;
        }
    }

    // A question that does not fit its field is refused rather than cut, so that no response is
    // ever given for data the server would not see in full.
    const std::string questionHex = EvenHex(q);
    if (hasQuestion && questionHex.size() / 2 > kOcraQuestionFieldSize)
        return {};
    // A step of zero cannot divide the time: the suite is refused like any other bad suite.
    if (hasTime) {
        const TimeStep step = FindTimeStep(suite);
        if (step.named && step.seconds == 0)
            return {};
    }

    const std::size_t pinFieldSize = PinHashSize(suite);
    const std::size_t length =
        suite.size() + 1 + (hasCounter ? kCounterFieldSize : 0) +
        (hasQuestion ? kOcraQuestionFieldSize : 0) + (hasPin ? pinFieldSize : 0) +
        (hasSession ? kOcraSessionFieldSize : 0) + (hasTime ? kTimeStepFieldSize : 0);
    // The length is passed to ComputeOtp as int32_t, so a longer message is refused before the
    // cast.
    if (length > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return {};

    // Zero-filled, which also supplies the separator byte after the suite and the padding of every
    // field left short.
    std::vector<uint8_t> message(length, 0);
    if (!suite.empty())
        std::memcpy(message.data(), suite.data(), suite.size());
    std::size_t at = suite.size() + 1;  // after the 0x00 separator
    if (hasCounter) {
        StoreBigEndian64(message.data() + at, counter);
        at += kCounterFieldSize;
    }
    if (hasQuestion) {
        // The question sits left-aligned in its field, and its unused bytes stay zero.
        if (!DecodeHexInto(questionHex, message.data() + at))
            return {};
        at += kOcraQuestionFieldSize;
    }
    if (hasPin) {
        // An empty PIN leaves its field zero. The hash text, sized by the same suite, is decoded
        // right-aligned and fills the field exactly.
        if (!p.empty()) {
            const std::vector<uint8_t> field = HexToField(p, pinFieldSize);
            std::memcpy(message.data() + at, field.data(), pinFieldSize);
        }
        at += pinFieldSize;
    }
    if (hasSession) {
        // Session bytes are copied raw and cut to the field size, with zeros after a shorter
        // session.
        const std::size_t used = std::min(session.size(), kOcraSessionFieldSize);
        if (used != 0)
            std::memcpy(message.data() + at, session.data(), used);
        at += kOcraSessionFieldSize;
    }
    // With no usable time the field stays zero; at is not advanced because time is the last field.
    if (hasTime && !t.empty()) {
        const std::vector<uint8_t> field = HexToField(t, kTimeStepFieldSize);
        std::memcpy(message.data() + at, field.data(), kTimeStepFieldSize);
    }

    // Any other hash name in the suite falls back to HMAC-SHA1.
    const std::string_view hashName = crypto[1] == "SHA512"   ? "HMAC_SHA512"
                                      : crypto[1] == "SHA256" ? "HMAC_SHA256"
                                                              : "HMAC_SHA1";
    std::string value;
    // No check digit is added here; ComputeOtp still refuses a negative keyLength, and ComputeOcra
    // then returns empty.
    const bool computed =
        ComputeOtp(hashName, key, keyLength, message.data(), static_cast<int32_t>(length),
                   static_cast<uint8_t>(*digits), false, value);
    Wipe(message);  // it holds the PIN's hash
    if (!computed) {
        return {};
    }
    return value;
}

}  // namespace zentrova
