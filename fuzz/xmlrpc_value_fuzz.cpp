// Reads one XML-RPC value from arbitrary bytes, writes what was read and reads that again. The
// reader must stay inside the input, restore the offset on failure, and never recurse without
// bound; decoding helpers get the raw bytes as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xmlrpc/base64.h"
#include "xmlrpc/xml_text.h"
#include "xmlrpc/xmlrpc_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::size_t offset = 0;
    XmlRpcValue value(5);
    if (!value.ReadXml(text, offset)) {
        if (offset != 0 || value.Valid()) {
            __builtin_trap();
        }
    } else {
        if (offset > size || !value.Valid()) {
            __builtin_trap();
        }
        const std::string xml = value.ToXml();
        const XmlRpcValue copy = value;
        if (copy.ToXml() != xml) {
            __builtin_trap();
        }
        std::size_t again = 0;
        XmlRpcValue reread;
        if (reread.ReadXml(xml, again) && again > xml.size()) {
            __builtin_trap();
        }
    }

    // The helpers on the same bytes, with a tag taken from the input's start.
    const std::string_view tag = text.substr(0, size > 0 ? (data[0] % 9) + 1 : 0);
    for (std::size_t start : {std::size_t{0}, size / 2, size}) {
        XmlScanner scanner(text, false);
        std::size_t at = start;
        scanner.FindTag(tag, at);
        at = start;
        scanner.NextTagIs(tag, at);
        at = start;
        const std::string_view next = scanner.GetNextTag(at);
        at = start;
        const std::string_view inner = scanner.ParseTag(tag, at);
        if (at > size || next.size() > size || inner.size() > size) {
            __builtin_trap();
        }
    }
    const std::string decoded = XmlDecode(text);
    if (decoded.size() > size) {
        __builtin_trap();
    }
    if (XmlRpcBase64Decode(text).size() > size) {
        __builtin_trap();
    }
    return 0;
}
