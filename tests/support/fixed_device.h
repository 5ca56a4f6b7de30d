#pragma once
// Device identifiers for tests, so that a store is bound to a "device" the test chooses instead of
// the machine the test runs on.
#include <filesystem>

#include "store/device_id.h"
#include "store/token_store.h"

namespace zentrova::test {

// 20 bytes, none of them zero (so the whole identifier is the device text), different for every
// device number.
DeviceIdBytes TestDeviceIdBytes(int device = 1);
// An identifier service that always answers TestDeviceIdBytes(device).
DeviceIdSource FixedDeviceId(int device = 1);
// An identifier service that fails (all zero bytes), as on a machine without a machine ID.
DeviceIdSource FailingDeviceId();

// Store options for a test: the given data directory, the factory default PIN, a fixed device.
TokenStore::Options TestStoreOptions(const std::filesystem::path& dataDirectory, int device = 1);

}  // namespace zentrova::test
