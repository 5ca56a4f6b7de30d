/*
 * Keeps, finds and clears a store's PIN in the user's login keyring through libsecret's blocking
 * calls, each item keyed by the one string attribute "store" holding the store path. The three
 * functions sit in one static table that the exported C entry point hands out. Each returns 1 or 0
 * and passes text back only through the caller's callback and context, so no C++ type or exception
 * crosses the boundary.
 */
#include "app/module/keyring_module.h"

#include <libsecret/secret.h>

#include <cstring>
#include <exception>
#include <string>

#include "otp/secure_memory.h"

namespace zentrova {
namespace {

// A function-local static, so one schema with a stable address is built on first use. The entry
// with a null name ends the attribute list, and SECRET_SCHEMA_NONE leaves the schema name part of
// every match.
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

// Hands the error's message to the caller and frees it.
void Report(GError* error, ZentrovaKeyringText each, void* context) {
    // A missing error or message reaches the callback as an empty text of length 0. The error is
    // freed after the callback, so the callback must copy the text before it returns.
    const char* message = error != nullptr && error->message != nullptr ? error->message : "";
    each(context, message, std::strlen(message));
    if (error != nullptr) {
        g_error_free(error);
    }
}

int Lookup(const char* store, ZentrovaKeyringText each, void* context) {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(&PinSchema(), nullptr, &error, "store", store, nullptr);
    // A lookup error is dropped: a failure and a PIN that is not there both return 0 without
    // calling each.
    if (error != nullptr) {
        g_error_free(error);
    }
    if (found == nullptr) {
        return 0;
    }
    // The callback sees the PIN only during this call; the buffer is released right after.
    each(context, found, std::strlen(found));
    secret_password_free(found);  // wipes it
    return 1;
}

int Keep(const char* store, const char* pin, size_t pinLength, ZentrovaKeyringText each,
         void* context) {
    GError* error = nullptr;
    try {
        std::string text(pin, pinLength);  // terminated, for libsecret
        ScopedWipe textWipe(text);
        const std::string label = std::string("Zentrova token store ") + store;
        if (!secret_password_store_sync(&PinSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                        text.c_str(), nullptr, &error, "store", store, nullptr)) {
            Report(error, each, context);
            return 0;
        }
        return 1;
    } catch (const std::exception&) {
        Report(nullptr, each, context);  // out of memory
        return 0;
    }
}

int Forget(const char* store, ZentrovaKeyringText each, void* context) {
    GError* error = nullptr;
    // The call also reports false when nothing matched, so only an error counts as failure;
    // forgetting a PIN that is not stored returns 1.
    secret_password_clear_sync(&PinSchema(), nullptr, &error, "store", store, nullptr);
    if (error != nullptr) {
        Report(error, each, context);
        return 0;
    }
    return 1;
}

}  // namespace
}  // namespace zentrova

// Default visibility lets the symbol be found by name at load time. The table is static, so the
// returned pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const void* zentrova_keyring_module() {
    static const ZentrovaKeyringModule functions{zentrova::Lookup, zentrova::Keep,
                                                 zentrova::Forget};
    return &functions;
}
