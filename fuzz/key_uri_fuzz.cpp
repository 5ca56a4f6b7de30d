// Arbitrary bytes as an otpauth:// link: no crash, no read past a buffer, and every link that is
// accepted gives a record within the ranges a link may carry, whose texts are cut UTF-8 that fits
// its field. A record that can be exported parses back to the same key, digits and factor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "store/key_uri.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace zentrova;
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const KeyUriParse parse = ParseKeyUri(link);
    if (!parse.Ok()) {
        return 0;
    }
    const TokenRecord& r = parse.record;
    const auto type = static_cast<TokenType>(r.tokenType);
    Check(type == TokenType::Time || type == TokenType::Counter);
    Check(r.digits >= kMinKeyUriDigits && r.digits <= kMaxKeyUriDigits);
    Check(r.userKeyLength >= 1 && r.userKeyLength <= kMaxKeyUriKeyBytes);
    Check(type != TokenType::Time || (r.timer >= 2 && r.timer <= 2 * kMaxKeyUriPeriod));
    Check(Terminated(r.label, sizeof r.label) && Terminated(r.appName, sizeof r.appName) &&
          Terminated(r.userName, sizeof r.userName));
    Check(!TextField(r.userName).empty());

    const KeyUriBuild build = BuildKeyUri(r);
    Check(build.Ok());
    const KeyUriParse again = ParseKeyUri(build.link);
    Check(again.Ok());
    Check(again.record.userKeyLength == r.userKeyLength &&
          std::memcmp(again.record.userKey, r.userKey, r.userKeyLength) == 0);
    Check(again.record.digits == r.digits && again.record.timer == r.timer &&
          again.record.counter == r.counter && again.record.tokenType == r.tokenType);
    return 0;
}
