#pragma once
// The C interface of zentrova-keyring.so, "Unlock with my login keyring" through libsecret (and
// glib, gio and gcrypt through it), which the app layer opens only when the setting is used
// (app/keyring_unlock.h says what the functions do). Plain C types only cross it, because
// zentrova-cli links its own C++ runtime. The module fills the table itself.
#include <stddef.h>

extern "C" {

// Called with a text: the PIN found (the module wipes its own copy) or why a call failed.
typedef void (*ZentrovaKeyringText)(void* context, const char* text, size_t length);

// store is the store file's absolute, normal path. The functions return 1 on success (lookup:
// a PIN was found and handed to each), else 0.
struct ZentrovaKeyringModule {
    int (*lookup)(const char* store, ZentrovaKeyringText each, void* context);
    int (*keep)(const char* store, const char* pin, size_t pinLength, ZentrovaKeyringText error,
                void* context);
    int (*forget)(const char* store, ZentrovaKeyringText error, void* context);
};
}

inline constexpr const char* kZentrovaKeyringModuleFileName = "zentrova-keyring.so";
// The module's one entry point, const void* zentrova_keyring_module(void), whose result is its
// ZentrovaKeyringModule.
inline constexpr const char* kZentrovaKeyringModuleSymbol = "zentrova_keyring_module";
