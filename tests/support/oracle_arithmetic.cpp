/*
 * Computes the Luhn check digit and writes 64-bit values as big-endian bytes for tests;
 * BigEndianBytes is AppendBigEndianBytes into an empty vector.
 */
#include "support/oracle_arithmetic.h"

namespace zentrova::test {

int LuhnCheckDigit(std::string_view digits) {
    int sum = 0;
    bool doubled = true;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, doubled = !doubled) {
        int d = *it - '0';
        if (doubled) {
            d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        }
        sum += d;
    }
    // Example: "7992739871" sums to 67, so the result is (10 - 7) % 10 = 3; a sum ending in 0
    // gives 0.
    return (10 - sum % 10) % 10;
}

std::vector<uint8_t> BigEndianBytes(uint64_t value) {
    std::vector<uint8_t> bytes;
    AppendBigEndianBytes(bytes, value);
    return bytes;
}

void AppendBigEndianBytes(std::vector<uint8_t>& out, uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace zentrova::test
