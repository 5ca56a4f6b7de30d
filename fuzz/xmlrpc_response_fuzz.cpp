// parseResponse on arbitrary bytes: no read outside the response, diagnostics of at most 1023
// bytes, and a result that is valid whenever the parse succeeds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xmlrpc/xmlrpc_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    static XmlRpcClient client("http://127.0.0.1/");
    static bool handlerSet = false;
    if (!handlerSet) {
        client.SetErrorHandler([](const std::string& message) {
            if (message.size() > 1023) {
                __builtin_trap();
            }
        });
        handlerSet = true;
    }
    const std::string_view response(reinterpret_cast<const char*>(data), size);
    XmlRpcValue result;
    if (client.parseResponse(response, result)) {
        if (!result.Valid()) {
            __builtin_trap();
        }
        (void)result.ToXml();
    }
    return 0;
}
