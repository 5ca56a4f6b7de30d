#pragma once
// Token records for tests: one built from the fields a test names, a complete sample record, and
// a byte-exact comparison of records.
#include <cstdint>
#include <string>

#include "store/token_record.h"

namespace zentrova::test {

// The fields a test sets, in the record's order (designated initialisers must keep it); all the
// others stay zero. Keys are bytes; texts are cut at a character boundary as the store cuts them.
struct RecordFields {
    std::string label = {};
    std::string appName = {};
    std::string appId = {};
    std::string serial = {};
    std::string tokenName = {};
    std::string userName = {};
    std::string iconPath = {};
    uint8_t status = 0;
    TokenType type = TokenType::Counter;
    uint8_t digits = 0;
    uint8_t checksum = 0;
    uint8_t twoWay = 0;
    uint8_t lockToDevice = 0;
    uint8_t syncSize = 0;
    uint64_t counter = 0;
    uint32_t timer = 0;
    uint32_t sleep = 0;
    uint32_t expiryDate = 0;
    std::string userKey = {};
    std::string hostKey = {};
    std::string serviceUrl = {};
    std::string appUrl = {};
    std::string ocraSuite = {};
};

// A zeroed record with `fields` set. A key longer than its field fails the current test.
TokenRecord MakeRecord(const RecordFields& fields);

// A complete record whose every field depends on n (texts, flags, counter, both keys), so that a
// record that lost or swapped bytes on its way through the store file shows.
TokenRecord SampleToken(int n);

// The 968 bytes of a record.
std::string RecordBytes(const TokenRecord& record);

}  // namespace zentrova::test
