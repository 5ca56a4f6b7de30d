/*
 * Checks machine-ID parsing, the device identifier derived from it, and the identifier read on
 * this machine. ParseMachineId turns text into bytes, and DeviceIdFromMachineId turns those bytes
 * into a DeviceIdBytes. MachineDeviceId is compared with the same two steps applied to the files
 * found here.
 */
#include "store/device_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/openssl_oracle.h"
#include "support/store_oracle.h"

namespace zentrova {
namespace {

TEST(DeviceIdTest, ParsesMachineIdText) {
    const auto parsed = ParseMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(std::vector<uint8_t>(parsed->begin(), parsed->end()),
              test::OracleFromHex("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    EXPECT_TRUE(ParseMachineId("3D1219C7C4C5404AAA1F6D2A48ADFDA4").has_value());

    // Refused: empty text, a lone newline, 31 or 33 digits, a non-hex character, two newlines and
    // a leading space. One trailing newline and uppercase digits are accepted.
    for (const char* bad :
         {"", "\n", "3d1219c7c4c5404aaa1f6d2a48adfda", "3d1219c7c4c5404aaa1f6d2a48adfda4a",
          "3d1219c7c4c5404aaa1f6d2a48adfdag\n", "3d1219c7c4c5404aaa1f6d2a48adfda4\n\n",
          " 3d1219c7c4c5404aaa1f6d2a48adfda4"}) {
        EXPECT_FALSE(ParseMachineId(bad).has_value()) << bad;
    }
}

// The first 20 bytes of HMAC-SHA256 keyed with the machine ID over "KESTREL4Z9Q".
TEST(DeviceIdTest, IdentifierIsTheHmacOfTheApplicationData) {
    const auto machineId = ParseMachineId("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(machineId.has_value());
    const DeviceIdBytes id = DeviceIdFromMachineId(*machineId);
    std::vector<uint8_t> expected = test::OpenSslHmacSha256(
        test::OracleFromHex("00112233445566778899aabbccddeeff"), "KESTREL4Z9Q");
    // The 32-byte HMAC is cut to its first 20 bytes for the comparison.
    expected.resize(20);
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.end()), expected);

    const auto other = ParseMachineId("00112233445566778899aabbccddeefe");
    // A change in the last machine-ID byte must change the identifier.
    EXPECT_NE(DeviceIdFromMachineId(*other), id);
}

// On this machine: the identifier of /etc/machine-id (else the D-Bus copy), the same on every call,
// or all zero bytes when neither can be read.
TEST(DeviceIdTest, MachineIdentifierIsStable) {
    DeviceIdBytes expected{};
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        // An unreadable file leaves the text empty, which ParseMachineId refuses, so the loop
        // moves on to the next file.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (const auto machineId = ParseMachineId(text)) {
            expected = DeviceIdFromMachineId(*machineId);
            break;
        }
    }
    EXPECT_EQ(MachineDeviceId(), expected);
    EXPECT_EQ(MachineDeviceId(), MachineDeviceId());
}

}  // namespace
}  // namespace zentrova
