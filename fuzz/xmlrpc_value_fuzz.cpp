// Reads one XML-RPC value from arbitrary bytes, writes what was read and reads that again. The
// reader must stay inside the input, restore the offset on failure, and never recurse without
// bound; decoding helpers get the raw bytes as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "otp/base64.h"
#include "xmlrpc/xml_text.h"
#include "xmlrpc/xmlrpc_value.h"

ZENTROVA_FUZZ_TARGET(data, size) {
    using namespace zentrova;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::size_t offset = 0;
    XmlRpcValue value(5);
    if (!value.ReadXml(text, offset)) {
        FUZZ_CHECK(offset == 0 && !value.Valid());
    } else {
        FUZZ_CHECK(offset <= size && value.Valid());
        const std::string xml = value.ToXml();
        const XmlRpcValue copy = value;
        FUZZ_CHECK(copy.ToXml() == xml);
        std::size_t again = 0;
        XmlRpcValue reread;
        FUZZ_CHECK(!reread.ReadXml(xml, again) || again <= xml.size());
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
        FUZZ_CHECK(at <= size && next.size() <= size && inner.size() <= size);
    }
    FUZZ_CHECK(XmlDecode(text).size() <= size);
    FUZZ_CHECK(DecodeBase64(text, Base64Input::Lenient)->size() <= size);
}
