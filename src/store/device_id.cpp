#include "store/device_id.h"

#include "otp/hex.h"
#include "otp/hmac.h"
#include "store/regular_file.h"

namespace zentrova {
namespace {

constexpr char kApplicationData[] = "KESTREL4Z9Q";  // 11 bytes, used without the terminator

std::optional<std::array<uint8_t, 16>> ReadMachineId(const char* file) {
    // A machine-id file is 33 bytes; a longer one is refused as junk.
    const FileContents contents = ReadRegularFile(file, 64);
    if (contents.problem != FileProblem::None) {
        return std::nullopt;
    }
    return ParseMachineId(contents.bytes);
}

}  // namespace

std::optional<std::array<uint8_t, 16>> ParseMachineId(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.back() == '\n') {
        digits.remove_suffix(1);
    }
    if (digits.size() != 32) {
        return std::nullopt;
    }
    std::array<uint8_t, 16> bytes{};
    if (!DecodeHexInto(digits, bytes.data())) {
        return std::nullopt;
    }
    return bytes;
}

DeviceIdBytes DeviceIdFromMachineId(const std::array<uint8_t, 16>& machineId) {
    DeviceIdBytes id{};
    HmacSha256(machineId.data(), machineId.size(),
               reinterpret_cast<const uint8_t*>(kApplicationData), sizeof kApplicationData - 1,
               id.data(), id.size());
    return id;
}

DeviceIdBytes MachineDeviceId() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (const auto machineId = ReadMachineId(file)) {
            return DeviceIdFromMachineId(*machineId);
        }
    }
    // No readable machine ID: the service fails (all zero), and the store binds its keys to an
    // empty identifier (TokenStore::EnsureDeviceId asks again at the next use).
    return DeviceIdBytes{};
}

}  // namespace zentrova
