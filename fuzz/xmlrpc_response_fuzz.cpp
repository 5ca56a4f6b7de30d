// ParseResponse on arbitrary bytes: no read outside the response, diagnostics of at most 1023
// bytes, and a result that is valid whenever the parse succeeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xmlrpc/xmlrpc_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    const std::string_view response(reinterpret_cast<const char*>(data), size);
    XmlRpcValue result;
    const CallResult parsed = XmlRpcClient::ParseResponse(response, result);
    if (parsed.detail.size() > 1023) {
        __builtin_trap();
    }
    if (parsed) {
        if (!result.Valid()) {
            __builtin_trap();
        }
        (void)result.ToXml();
    }
    return 0;
}
