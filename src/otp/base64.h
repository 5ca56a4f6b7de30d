#pragma once
// Base64 (RFC 4648, the standard alphabet with '=' padding) for every layer: the XML-RPC values
// and the fields of other authenticators' files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// How a decoder takes its text.
enum class Base64Input {
    // Files: the standard or the URL-safe alphabet, blanks and line ends skipped, '=' padding
    // optional and only at the end; any other character, or a lone last symbol, refuses the text.
    Strict,
    // XML-RPC: characters outside the standard alphabet are skipped. A '=' in the third or fourth
    // place of a group ends the data after that group's one or two bytes; a '=' in the first or
    // second place, or an unpadded incomplete last group, ends it without that group. Never
    // refuses.
    Lenient,
};

// Nothing only for a Strict text that is refused; what was decoded is wiped then.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text,
                                                 Base64Input input = Base64Input::Strict);

// With groupsPerLine above 0, a line feed (byte 10 alone) follows every groupsPerLine-th complete
// group of a line (XML-RPC: 18, so 72 characters); a final padded group is never followed by one.
void EncodeBase64Append(const uint8_t* data, std::size_t length, std::string& out,
                        std::size_t groupsPerLine = 0);
std::string EncodeBase64(const uint8_t* data, std::size_t length, std::size_t groupsPerLine = 0);

}  // namespace zentrova
