#include "store/device_id.h"

#include <fstream>
#include <iterator>

#include "otp/hmac.h"

namespace zentrova {
namespace {

constexpr char kApplicationData[] = "KESTREL4Z9Q";  // 11 bytes, used without the terminator

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::array<uint8_t, 16>> ReadMachineId(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // A machine-id file is 33 bytes; read a little more so that longer junk is refused.
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseMachineId(text);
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
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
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
    // No readable machine ID: the service fails, as the handheld's did.
    return DeviceIdBytes{};
}

}  // namespace zentrova
