#pragma once
// Base64 as XML-RPC carries it: the standard alphabet with '=' padding, a line feed after every
// 72 characters of full groups, and a decoder that skips what is not in the alphabet.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// A line feed (byte 10 alone) follows every 18th complete group of a line, so data whose length
// is a multiple of 54 bytes ends with one; a final padded group is never followed by one.
std::string XmlRpcBase64Encode(const uint8_t* data, std::size_t length);
void XmlRpcBase64EncodeAppend(const uint8_t* data, std::size_t length, std::string& out);

// Characters outside the alphabet (line breaks, blanks) are skipped. A '=' in the third or
// fourth place of a group ends the data after that group's one or two bytes; a '=' in the first
// or second place, or an unpadded incomplete last group, ends it without that group.
std::vector<uint8_t> XmlRpcBase64Decode(std::string_view text);

}  // namespace zentrova
