/*
 * Builds token records for tests. MakeRecord starts from a zeroed record and copies in each field
 * a test names: texts through SetTextField, keys through SetKey, which also yields the stored key
 * length. SampleToken derives every field from n, and RecordBytes copies a record's raw bytes for
 * exact comparison.
 */
#include "support/store_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace zentrova::test {
namespace {

template <std::size_t N>
uint16_t SetKey(uint8_t (&field)[N], const std::string& key) {
    // An oversized key fails the test but is still copied cut to N bytes, and the returned length
    // is N.
    EXPECT_LE(key.size(), N) << "a key of " << key.size() << " bytes";
    const std::size_t size = std::min(key.size(), N);
    std::memcpy(field, key.data(), size);
    return static_cast<uint16_t>(size);
}

}  // namespace

TokenRecord MakeRecord(const RecordFields& fields) {
    // Starting from zero leaves unset fields and the unused tail of every field at zero, which
    // keeps RecordBytes comparisons exact.
    TokenRecord record = ZeroedTokenRecord();
    SetTextField(record.label, fields.label);
    SetTextField(record.appName, fields.appName);
    SetTextField(record.appId, fields.appId);
    SetTextField(record.serialNumber, fields.serial);
    SetTextField(record.tokenName, fields.tokenName);
    SetTextField(record.userName, fields.userName);
    SetTextField(record.iconPath, fields.iconPath);
    record.status = fields.status;
    // The enum is stored as its underlying 8-bit value.
    record.tokenType = static_cast<uint8_t>(fields.type);
    record.digits = fields.digits;
    record.checksum = fields.checksum;
    record.twoWay = fields.twoWay;
    record.lockToDevice = fields.lockToDevice;
    record.syncSize = fields.syncSize;
    record.counter = fields.counter;
    record.timer = fields.timer;
    record.sleep = fields.sleep;
    record.expiryDate = fields.expiryDate;
    record.userKeyLength = SetKey(record.userKey, fields.userKey);
    record.hostKeyLength = SetKey(record.hostKey, fields.hostKey);
    SetTextField(record.serviceUrl, fields.serviceUrl);
    SetTextField(record.appUrl, fields.appUrl);
    SetTextField(record.ocraSuite, fields.ocraSuite);
    return record;
}

TokenRecord SampleToken(int n) {
    const std::string suffix = std::to_string(n);
    std::string userKey(20, '\0');
    std::string hostKey(20, '\0');
    for (std::size_t i = 0; i < 20; ++i) {
        // Key bytes follow from n and i and keep their low 8 bits: n = 2 gives userKey bytes 62 to
        // 81 and hostKey bytes 0xA2 to 0xB5.
        userKey[i] = static_cast<char>(n * 31 + static_cast<int>(i));
        hostKey[i] = static_cast<char>(n * 17 + 0x80 + static_cast<int>(i));
    }
    // checksum alternates with n's parity, and lockToDevice is 4 only for multiples of 3, so
    // neighbouring samples also differ in their flags. For example, n = 3 gives checksum 1,
    // lockToDevice 4, counter 1003 and serial "SN100003".
    return MakeRecord({.label = "Token " + suffix,
                       .appName = "Bank " + suffix,
                       .appId = "app-" + suffix,
                       .serial = "SN" + std::to_string(100000 + n),
                       .tokenName = "token-" + suffix,
                       .userName = "user" + suffix,
                       .status = 1,
                       .type = TokenType::Counter,
                       .digits = 6,
                       .checksum = static_cast<uint8_t>(n % 2),
                       .twoWay = 1,
                       .lockToDevice = static_cast<uint8_t>(n % 3 == 0 ? 4 : 0),
                       .syncSize = 3,
                       .counter = 1000u + static_cast<uint64_t>(n),
                       .timer = 60,
                       .sleep = 15,
                       .expiryDate = 0xFFFFFFFF,
                       .userKey = userKey,
                       .hostKey = hostKey,
                       .serviceUrl = "https://otp.example.test/rpc/" + suffix,
                       .appUrl = "https://bank.example.test/login?u=" + suffix + "&",
                       .ocraSuite = "OCRA-1:HOTP-SHA1-6:C-QN08"});
}

std::string RecordBytes(const TokenRecord& record) {
    // The copy spans the whole record, including any padding between fields, which MakeRecord's
    // zeroed start keeps at zero.
    std::string bytes(sizeof record, '\0');
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

}  // namespace zentrova::test
