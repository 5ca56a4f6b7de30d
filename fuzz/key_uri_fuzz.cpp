// Arbitrary bytes as an otpauth:// link: no crash, no read past a buffer, and every link that is
// accepted gives a record within the ranges a link may carry, whose texts are cut UTF-8 that fits
// its field. A record that can be exported parses back to the same key, digits and factor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_driver.h"
#include "store/key_uri.h"

namespace {

bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

}  // namespace

ZENTROVA_FUZZ_TARGET(data, size) {
    using namespace zentrova;
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const KeyUriParse parse = ParseKeyUri(link);
    if (!parse.Ok()) {
        return;
    }
    const TokenRecord& r = parse.record;
    const auto type = static_cast<TokenType>(r.tokenType);
    FUZZ_CHECK(type == TokenType::Time || type == TokenType::Counter);
    FUZZ_CHECK(r.digits >= kMinKeyUriDigits && r.digits <= kMaxKeyUriDigits);
    FUZZ_CHECK(r.userKeyLength >= 1 && r.userKeyLength <= kMaxKeyUriKeyBytes);
    FUZZ_CHECK(type != TokenType::Time || (r.timer >= 2 && r.timer <= 2 * kMaxKeyUriPeriod));
    FUZZ_CHECK(Terminated(r.label, sizeof r.label) && Terminated(r.appName, sizeof r.appName) &&
               Terminated(r.userName, sizeof r.userName));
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
