#pragma once
// Small pieces of arithmetic that tests compute on their own, written here once and on purpose
// apart from the product's code, so that a test never checks the product against itself.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zentrova::test {

// The digit that, appended to a text of decimal digits, makes the whole pass the Luhn mod-10
// check (the last given digit is doubled first).
int LuhnCheckDigit(std::string_view digits);

// A counter or time step as 8 bytes, most significant first: how moving factors travel.
std::vector<uint8_t> BigEndianBytes(uint64_t value);
void AppendBigEndianBytes(std::vector<uint8_t>& out, uint64_t value);

}  // namespace zentrova::test
