// ParseResponse on arbitrary bytes: no read outside the response, diagnostics of at most 1023
// bytes, and a result that is valid whenever the parse succeeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "xmlrpc/xmlrpc_client.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    using namespace zentrova;
    const std::string_view response(reinterpret_cast<const char*>(data), size);
    XmlRpcValue result;
    const CallResult parsed = XmlRpcClient::ParseResponse(response, result);
    FUZZ_CHECK(parsed.detail.size() <= 1023);
    if (parsed) {
        FUZZ_CHECK(result.Valid());
        (void)result.ToXml();
    }
}
