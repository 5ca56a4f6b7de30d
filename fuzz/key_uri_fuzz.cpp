// Arbitrary bytes as an otpauth:// link: no crash, no read past a buffer, and every link that is
// accepted gives a record within the ranges a link may carry, whose texts are cut UTF-8 that fits
// its field. A record that can be exported parses back to the same key, digits and factor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_driver.h"
#include "record_checks.h"
#include "store/key_uri.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    using namespace zentrova;
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const KeyUriParse parse = ParseKeyUri(link);
    if (!parse.Ok()) {
        return;
    }
    const TokenRecord& r = parse.record;
    fuzz::CheckLinkRecord(r);
    FUZZ_CHECK(!TextField(r.userName).empty());

    const KeyUriBuild build = BuildKeyUri(r);
    FUZZ_CHECK(build.Ok());
    const KeyUriParse again = ParseKeyUri(build.link);
    FUZZ_CHECK(again.Ok());
    FUZZ_CHECK(again.record.userKeyLength == r.userKeyLength &&
               std::memcmp(again.record.userKey, r.userKey, r.userKeyLength) == 0);
    FUZZ_CHECK(again.record.digits == r.digits && again.record.timer == r.timer &&
               again.record.counter == r.counter && again.record.tokenType == r.tokenType);
}
