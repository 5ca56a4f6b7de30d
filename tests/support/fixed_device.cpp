#include "support/fixed_device.h"

namespace zentrova::test {

DeviceIdBytes TestDeviceIdBytes(int device) {
    DeviceIdBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Spread over the whole byte range but never 0.
        bytes[i] = static_cast<uint8_t>(1 + (device * 97 + static_cast<int>(i) * 37) % 255);
    }
    return bytes;
}

DeviceIdSource FixedDeviceId(int device) {
    return [device] { return TestDeviceIdBytes(device); };
}

DeviceIdSource FailingDeviceId() {
    return [] { return DeviceIdBytes{}; };
}

TokenStore::Options TestStoreOptions(const std::filesystem::path& dataDirectory, int device) {
    TokenStore::Options options;
    options.dataDirectory = dataDirectory;
    options.defaultPin = kFactoryDefaultPin;
    options.deviceIdSource = FixedDeviceId(device);
    // Never the user's own key file: the protected form's device key stays in the test's folder.
    options.deviceKeyFile = dataDirectory / ".state" / "device.key";
    return options;
}

}  // namespace zentrova::test
