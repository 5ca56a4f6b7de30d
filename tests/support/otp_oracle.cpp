/*
 * Computes reference one-time values in two independent ways: by hand, from an OpenSSL HMAC and
 * RFC 4226 truncation, and by running the oathtool program with the key in hexadecimal. OracleTotp
 * reduces to OracleHotp, which reduces to OracleOtp with the counter as big-endian bytes, and
 * OracleOtp ends in OracleTruncate. RunInOneTimeStep repeats a call until the wall clock stayed in
 * one period, so a time-based value can be compared at the step it was made in.
 */
#include "support/otp_oracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "support/child_process.h"
#include "support/openssl_oracle.h"
#include "support/oracle_arithmetic.h"

namespace zentrova::test {

std::string OracleTruncate(const std::vector<uint8_t>& mac, int digits) {
    // At least 20 bytes keeps offset + 3 (at most 18) inside the MAC, and at most 18 digits keeps
    // 10^digits within uint64_t.
    if (mac.size() < 20 || digits < 1 || digits > 18) {
        ADD_FAILURE() << "no RFC 4226 value of a " << mac.size() << "-byte MAC with " << digits
                      << " digits";
        return {};
    }
    // The low nibble of the last byte picks the offset: a last byte of 0x5A gives offset 10.
    const std::size_t offset = mac.back() & 0x0F;
    // Masking the first byte with 0x7F drops its top bit, which leaves a 31-bit value.
    const uint64_t code = (static_cast<uint64_t>(mac[offset] & 0x7F) << 24) |
                          (static_cast<uint64_t>(mac[offset + 1]) << 16) |
                          (static_cast<uint64_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i) {
        modulus *= 10;
    }
    const std::string text = std::to_string(code % modulus);
    // The value is left-padded with zeros to exactly `digits` characters: 4721 with 6 digits
    // becomes "004721".
    return std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
}

std::string OracleOtp(std::string_view name, OracleBytes key, OracleBytes data, int digits) {
    return OracleTruncate(OracleHmac(name, key.data(), key.size(), data.data(), data.size()),
                          digits);
}

std::string OracleHotp(OracleBytes key, uint64_t counter, int digits, std::string_view name) {
    return OracleOtp(name, key, BigEndianBytes(counter), digits);
}

std::string OracleTotp(OracleBytes key, int64_t time, int64_t period, int digits,
                       std::string_view name) {
    // Whole periods since the epoch by integer division: time 59 with period 30 gives counter 1.
    return OracleHotp(key, static_cast<uint64_t>(time / period), digits, name);
}

std::vector<std::string> OathtoolLines(const std::vector<std::string>& args) {
    const ProcessResult result = RunProcess("oathtool", args);
    // EXPECT_EQ records the failure but still lets the caller parse whatever output came back.
    EXPECT_EQ(result.status, 0) << "oathtool could not be run: " << result.err;
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Oathtool(const std::vector<std::string>& args) {
    const ProcessResult result = RunProcess("oathtool", args);
    EXPECT_EQ(result.status, 0) << "oathtool could not be run: " << result.err;
    // Chomp drops the final line break, so a single code compares directly with OracleHotp's text.
    return Chomp(result.out);
}

std::string OathtoolHotp(OracleBytes key, uint64_t counter, int digits) {
    return Oathtool({"--hotp", "-c", std::to_string(counter), "-d", std::to_string(digits),
                     OracleToHex(key.data(), key.size())});
}

std::string OathtoolTotp(OracleBytes key, int64_t time, int64_t period, int digits) {
    return Oathtool({"--totp", "-s", std::to_string(period) + "s", "-N", "@" + std::to_string(time),
                     "-d", std::to_string(digits), OracleToHex(key.data(), key.size())});
}

int64_t WallClockSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<int64_t> RunInOneTimeStep(int64_t period, const std::function<void()>& run,
                                        int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int64_t before = WallClockSeconds();
        run();
        // The same step number before and after the call means the call saw only that step; with
        // period 30, reads of 59 and 60 are steps 1 and 2, so the loop tries again.
        if (before / period == WallClockSeconds() / period) {
            return before;
        }
    }
    // Every attempt crossed a step boundary.
    return std::nullopt;
}

}  // namespace zentrova::test
