#pragma once
// One-time values computed apart from the product, to check its values against: RFC 4226's
// truncation written out here over OpenSSL's HMAC, and oathtool, a second implementation run as
// a program. Beside them the wall clock as the programs under test read it, and a run kept inside
// one time step, so that a time-based value is compared at the time it was made for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::test {

// The key of RFC 4226's HOTP vectors and of RFC 6238's SHA-1 vectors.
inline const std::string kRfc4226Key = "12345678901234567890";

// RFC 4226's value of an HMAC of any length: dynamic truncation (the offset is the low nibble of
// the last byte), then the lowest `digits` (1 to 18) decimal digits, with leading zeros.
std::string OracleTruncate(const std::vector<uint8_t>& mac, int digits);

// Bytes for the oracle: a vector, or the characters of a text.
class OracleBytes {
public:
    OracleBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes.data()), size_(bytes.size()) {}
    OracleBytes(std::string_view text)
        : bytes_(reinterpret_cast<const uint8_t*>(text.data())), size_(text.size()) {}
    OracleBytes(const std::string& text) : OracleBytes(std::string_view(text)) {}
    OracleBytes(const char* text) : OracleBytes(std::string_view(text)) {}

    const uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    const uint8_t* bytes_;
    std::size_t size_;
};

// The HMAC with OpenSSL's digest `name` ("SHA1", "SHA256", "SHA512") of data, truncated.
std::string OracleOtp(std::string_view name, OracleBytes key, OracleBytes data, int digits);

// RFC 4226: the counter as eight bytes, most significant first.
std::string OracleHotp(OracleBytes key, uint64_t counter, int digits,
                       std::string_view name = "SHA1");
// RFC 6238 with T0 = 0: the HOTP of the number of whole periods since the epoch.
std::string OracleTotp(OracleBytes key, int64_t time, int64_t period, int digits,
                       std::string_view name = "SHA1");

// oathtool run with args: its output lines. Fails the current test when it cannot be run or
// exits with an error.
std::vector<std::string> OathtoolLines(const std::vector<std::string>& args);
// Its output without the final line break.
std::string Oathtool(const std::vector<std::string>& args);
// oathtool's HOTP and TOTP for a raw key (given to it in hexadecimal).
std::string OathtoolHotp(OracleBytes key, uint64_t counter, int digits = 6);
std::string OathtoolTotp(OracleBytes key, int64_t time, int64_t period, int digits = 6);

// The wall clock in whole seconds since the epoch.
int64_t WallClockSeconds();

// Calls `run` until the wall clock stayed within one step of `period` seconds across a call, at
// most `attempts` times. Returns the time read before that call, whose step the call saw; nothing
// when no call stayed within one step.
std::optional<int64_t> RunInOneTimeStep(int64_t period, const std::function<void()>& run,
                                        int attempts = 5);

}  // namespace zentrova::test
