/*
 * Keeps, finds and removes the store's PIN in the login keyring through a module opened on first
 * use. Each store is identified by the normalized absolute path of its file. Texts come back from
 * the module through callbacks that assign them into the caller's string. When the module could
 * not be opened, lookups give no PIN and changes fail with the module's problem.
 */
#include "app/keyring_unlock.h"

#include <algorithm>

#include "app/module/keyring_module.h"
#include "app/settings.h"
#include "otp/program_module.h"
#include "store/token_store.h"

namespace zentrova {
namespace {

// zentrova-keyring.so, opened by the first use (libsecret and glib are mapped only then).
const OpenedModule<ZentrovaKeyringModule>& Module() {
    // A function-local static: the module is opened once, by the first call of any function below,
    // and kept for the program's life.
    static const auto module = OpenModule<ZentrovaKeyringModule>(kZentrovaKeyringModuleFileName,
                                                                 kZentrovaKeyringModuleSymbol);
    return module;
}

void KeepText(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->assign(text, length);
}

// The PIN into the caller's one buffer (reserved, so that assigning never moves it).
void KeepPin(void* context, const char* text, size_t length) {
    // Capped at kPinBufferSize - 1 characters, which fit the reserved capacity. A longer PIN is
    // cut short rather than moved into a second buffer that would not be wiped.
    static_cast<std::string*>(context)->assign(text, std::min(length, kPinBufferSize - 1));
}

std::string StoreAttribute(const std::filesystem::path& storeFile) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(storeFile, ignored);
    // If absolute fails, the path is used as given. lexically_normal drops . and .. segments, so
    // a/./b and a/b name the same item.
    return (absolute.empty() ? storeFile : absolute).lexically_normal().string();
}

}  // namespace

std::optional<std::string> KeyringPin(const std::filesystem::path& storeFile) {
    const ZentrovaKeyringModule* keyring = Module().functions;
    if (keyring == nullptr) {
        return std::nullopt;  // as when no Secret Service answers: the PIN is asked for
    }
    std::string pin;
    pin.reserve(kPinBufferSize);  // one buffer, wiped by the caller
    if (keyring->lookup(StoreAttribute(storeFile).c_str(), KeepPin, &pin) == 0) {
        return std::nullopt;
    }
    return pin;
}

bool KeepPinInKeyring(const std::filesystem::path& storeFile, std::string_view pin,
                      std::string& error) {
    const auto& module = Module();
    if (module.functions == nullptr) {
        error = module.problem;
        return false;
    }
    return module.functions->keep(StoreAttribute(storeFile).c_str(), pin.data(), pin.size(),
                                  KeepText, &error) != 0;
}

bool ForgetKeyringPin(const std::filesystem::path& storeFile, std::string& error) {
    const auto& module = Module();
    if (module.functions == nullptr) {
        error = module.problem;
        return false;
    }
    return module.functions->forget(StoreAttribute(storeFile).c_str(), KeepText, &error) != 0;
}

void FollowPinChange(const Settings& settings, const TokenStore& store) {
    if (!settings.UnlockWithKeyring()) {
        return;
    }
    std::string ignored;
    // A failure to update the keyring is not reported to the caller.
    KeepPinInKeyring(store.StorePath(), store.CurrentPin(), ignored);
}

}  // namespace zentrova
