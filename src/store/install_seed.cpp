// A token from a typed name, serial number and 18-digit seed.
//
// Seed layout, by position: 0 family ("0" plain, "1" OCRA), 1 check digit of the serial, 2-6 the
// five-digit parameter number F, 7-16 ten characters of secret text S, 17 Luhn digit over 0-16.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "otp/hotp.h"
#include "otp/md5.h"
#include "otp/sha.h"
#include "store/token_record.h"
#include "store/token_store.h"

namespace zentrova {
namespace {

constexpr std::size_t kSeedLength = 18;
constexpr std::size_t kParameterPosition = 2;
constexpr std::size_t kParameterLength = 5;
constexpr std::size_t kSecretPosition = 7;
constexpr std::size_t kSecretLength = 10;
constexpr std::size_t kSeedCheckPosition = 17;

constexpr const char* kOcraCounterSuite = "OCRA-1:HOTP-SHA1-6:C-QN08";
constexpr const char* kOcraTimeSuite = "OCRA-1:HOTP-SHA1-6:QN08-T1M";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Number of UTF-8 characters: every byte that is not a continuation byte starts one.
int CharacterCount(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The Luhn digit of the serial's numeric value (its leading decimal digits, 0 without any) over
// as many digits as the serial has characters. Digits beyond the value are zeros and add nothing,
// so a value too large for an integer is served from its digit text, with the same result.
int SerialCheckDigit(std::string_view serial) {
    const std::size_t digitCount = static_cast<std::size_t>(
        std::find_if_not(serial.begin(), serial.end(), IsDigit) - serial.begin());
    const std::string_view digits = serial.substr(0, digitCount);
    if (digits.size() <= 9) {  // always below 2^32
        uint64_t value = 0;
        for (char c : digits) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return CheckDigit(value, CharacterCount(serial));
    }
    return CheckDigitOfText(digits, static_cast<int>(digits.size())).value_or(-1);
}

}  // namespace

SeedDecodeResult DecodeInstallSeed(std::string_view name, std::string_view serial,
                                   std::string_view seed) {
    SeedDecodeResult result;
    auto refused = [&result](SeedProblem problem) {
        result.problem = problem;
        return result;
    };
    if (seed.size() != kSeedLength) {
        return refused(SeedProblem::Length);
    }
    // The check digits are defined for decimal digits only.
    if ((seed[0] != '0' && seed[0] != '1') || !std::all_of(seed.begin(), seed.end(), IsDigit)) {
        return refused(SeedProblem::NotDigits);
    }
    // The serial identifies the token to its server, so it is never shortened to fit; a zero byte
    // would end it early in the record.
    if (serial.size() >= sizeof(TokenRecord::serialNumber) ||
        serial.find('\0') != std::string_view::npos) {
        return refused(SeedProblem::SerialInvalid);
    }

    // The seed's own check digit first: a typing error in the seed is the likelier mistake.
    const std::optional<int> seedCheck =
        CheckDigitOfText(seed, static_cast<int>(kSeedCheckPosition));
    if (!seedCheck || seed[kSeedCheckPosition] - '0' != *seedCheck) {
        return refused(SeedProblem::CheckDigit);
    }
    if (seed[1] - '0' != SerialCheckDigit(serial)) {
        return refused(SeedProblem::SerialMismatch);
    }

    TokenRecord& record = result.record;
    record = ZeroedTokenRecord();

    uint32_t f = 0;
    for (char c : seed.substr(kParameterPosition, kParameterLength)) {
        f = f * 10 + static_cast<uint32_t>(c - '0');
    }
    uint8_t type = static_cast<uint8_t>(f & 3);
    if (seed[0] == '1' && type == 0) {
        type = static_cast<uint8_t>(TokenType::OcraCounter);
    } else if (seed[0] == '1' && type == 1) {
        type = static_cast<uint8_t>(TokenType::OcraTime);
    }
    static constexpr uint32_t kSleepSeconds[4] = {5, 10, 15, 30};
    record.tokenType = type;
    record.checksum = (f >> 2) & 1;
    record.twoWay = (f >> 3) & 1;
    record.lockToDevice = (f >> 4) & 1;
    record.digits = static_cast<uint8_t>(((f >> 5) & 7) + 5);
    record.sleep = kSleepSeconds[(f >> 8) & 3];
    record.timer = (((f >> 10) & 3) + 1) * 60;
    record.syncSize = static_cast<uint8_t>(((f >> 12) & 3) + 2);

    record.counter = 1;
    record.expiryDate = 0xFFFFFFFFu;
    record.status = 1;

    SetTextField(record.serialNumber, serial);
    SetTextField(record.tokenName, name);
    SetTextField(record.label, name);

    const std::string_view secret = seed.substr(kSecretPosition, kSecretLength);
    Sha1(secret.data(), secret.size(), record.userKey);
    record.userKeyLength = kSha1DigestSize;
    Md5().Hash(secret.data(), secret.size(), record.hostKey);  // followed by four zero bytes
    record.hostKeyLength = 20;

    if (type == static_cast<uint8_t>(TokenType::Counter) ||
        type == static_cast<uint8_t>(TokenType::OcraCounter)) {
        SetTextField(record.ocraSuite, kOcraCounterSuite);
    } else if (type == static_cast<uint8_t>(TokenType::OcraTime)) {
        SetTextField(record.ocraSuite, kOcraTimeSuite);
    }

    return result;
}

}  // namespace zentrova
