// Arbitrary bytes as the protocol buffer of a transfer code (the reader sees them base64-encoded
// in an otpauth-migration:// link, as a phone writes it): no crash, no read past the buffer, and
// every accepted entry a record a token can hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import_check.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string link = "otpauth-migration://offline?data=";
    for (std::size_t i = 0; i < size; i += 3) {
        const uint32_t chunk = (uint32_t{data[i]} << 16) |
                               (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                               (i + 2 < size ? uint32_t{data[i + 2]} : 0);
        link += kAlphabet[(chunk >> 18) & 63];
        link += kAlphabet[(chunk >> 12) & 63];
        link += i + 1 < size ? std::string(1, kAlphabet[(chunk >> 6) & 63]) : "%3D";
        link += i + 2 < size ? std::string(1, kAlphabet[chunk & 63]) : "%3D";
    }
    zentrova::fuzz::CheckReading(zentrova::ReadMigrationLinks({link}));
}
