#include "app/keyring_unlock.h"

#include <libsecret/secret.h>

#include <cstring>

#include "app/settings.h"
#include "otp/secure_memory.h"
#include "store/token_store.h"

namespace zentrova {
namespace {

const SecretSchema& PinSchema() {
    static const SecretSchema schema = {
        "com.vostrel.Zentrova.StorePin",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return schema;
}

std::string StoreAttribute(const std::filesystem::path& storeFile) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(storeFile, ignored);
    return (absolute.empty() ? storeFile : absolute).lexically_normal().string();
}

std::string Message(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "";
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

}  // namespace

std::optional<std::string> KeyringPin(const std::filesystem::path& storeFile) {
    GError* error = nullptr;
    const std::string store = StoreAttribute(storeFile);
    gchar* found =
        secret_password_lookup_sync(&PinSchema(), nullptr, &error, "store", store.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    std::string pin;
    pin.reserve(kPinBufferSize);  // one buffer, wiped by the caller
    pin.assign(found, std::min(std::strlen(found), kPinBufferSize - 1));
    secret_password_free(found);  // wipes it
    return pin;
}

bool KeepPinInKeyring(const std::filesystem::path& storeFile, std::string_view pin,
                      std::string& errorText) {
    GError* error = nullptr;
    const std::string store = StoreAttribute(storeFile);
    std::string text(pin);
    ScopedWipe textWipe(text);
    const std::string label = "Zentrova token store " + store;
    const gboolean kept =
        secret_password_store_sync(&PinSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   text.c_str(), nullptr, &error, "store", store.c_str(), nullptr);
    if (!kept) {
        errorText = Message(error);
        return false;
    }
    return true;
}

bool ForgetKeyringPin(const std::filesystem::path& storeFile, std::string& errorText) {
    GError* error = nullptr;
    const std::string store = StoreAttribute(storeFile);
    secret_password_clear_sync(&PinSchema(), nullptr, &error, "store", store.c_str(), nullptr);
    if (error != nullptr) {
        errorText = Message(error);
        return false;
    }
    return true;
}

void FollowPinChange(const Settings& settings, const TokenStore& store) {
    if (!settings.UnlockWithKeyring()) {
        return;
    }
    std::string ignored;
    KeepPinInKeyring(store.StorePath(), store.CurrentPin(), ignored);
}

}  // namespace zentrova
