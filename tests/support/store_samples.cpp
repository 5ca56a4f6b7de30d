#include "support/store_samples.h"

#include <cstring>

namespace zentrova::test {

TokenRecord SampleToken(int n) {
    TokenRecord record = ZeroedTokenRecord();
    const std::string suffix = std::to_string(n);
    SetTextField(record.label, "Token " + suffix);
    SetTextField(record.appName, "Bank " + suffix);
    SetTextField(record.appId, "app-" + suffix);
    SetTextField(record.serialNumber, "SN" + std::to_string(100000 + n));
    SetTextField(record.tokenName, "token-" + suffix);
    SetTextField(record.userName, "user" + suffix);
    record.status = 1;
    record.tokenType = static_cast<uint8_t>(TokenType::Counter);
    record.digits = 6;
    record.checksum = static_cast<uint8_t>(n % 2);
    record.twoWay = 1;
    record.lockToDevice = static_cast<uint8_t>(n % 3 == 0 ? 4 : 0);
    record.syncSize = 3;
    record.counter = 1000u + static_cast<uint64_t>(n);
    record.timer = 60;
    record.sleep = 15;
    record.expiryDate = 0xFFFFFFFF;
    record.userKeyLength = 20;
    record.hostKeyLength = 20;
    for (std::size_t i = 0; i < 20; ++i) {
        record.userKey[i] = static_cast<uint8_t>(n * 31 + static_cast<int>(i));
        record.hostKey[i] = static_cast<uint8_t>(n * 17 + 0x80 + static_cast<int>(i));
    }
    SetTextField(record.serviceUrl, "https://otp.example.test/rpc/" + suffix);
    SetTextField(record.appUrl, "https://bank.example.test/login?u=" + suffix + "&");
    SetTextField(record.ocraSuite, "OCRA-1:HOTP-SHA1-6:C-QN08");
    return record;
}

std::string RecordBytes(const TokenRecord& record) {
    std::string bytes(sizeof record, '\0');
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

}  // namespace zentrova::test
