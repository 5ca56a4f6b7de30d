#pragma once
// Sample token records for the store's tests, and a byte-exact comparison of records.
#include <string>

#include "store/token_record.h"

namespace zentrova::test {

// A complete record whose every field depends on n (texts, flags, counter, both keys), so that a
// record that lost or swapped bytes on its way through the store file shows.
TokenRecord SampleToken(int n);

// The 968 bytes of a record.
std::string RecordBytes(const TokenRecord& record);

}  // namespace zentrova::test
