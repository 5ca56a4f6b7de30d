#pragma once
// The device identifier that the store key and the PIN verifier are bound to, so that a store
// copied to another machine does not open there: the first 20 bytes of HMAC-SHA256 keyed with the
// 16 bytes of the machine ID over the 11 bytes "KESTREL4Z9Q".
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zentrova {

using DeviceIdBytes = std::array<uint8_t, 20>;
// The identifier service; all zero bytes when it fails.
using DeviceIdSource = std::function<DeviceIdBytes()>;

// The 16 bytes of a machine-id text (32 hex digits, a trailing line feed allowed).
std::optional<std::array<uint8_t, 16>> ParseMachineId(const std::string& text);
// The identifier for a machine ID.
DeviceIdBytes DeviceIdFromMachineId(const std::array<uint8_t, 16>& machineId);
// Reads /etc/machine-id, else /var/lib/dbus/machine-id.
DeviceIdBytes MachineDeviceId();

}  // namespace zentrova
