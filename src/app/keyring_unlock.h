#pragma once
// "Unlock with my login keyring": the Secret Service (libsecret; gnome-keyring, KWallet) keeps
// the store's PIN, so the programs open without asking while the login keyring is open. One
// setting (Settings::UnlockWithKeyring) says whether it is used; turning it off removes the item.
// The window's lock always asks for the PIN itself, never the keyring. Nothing else is written
// anywhere: the PIN stays in the keyring, encrypted by it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

class Settings;
class TokenStore;

// The PIN kept for this store file; nothing when there is none or no Secret Service answers.
std::optional<std::string> KeyringPin(const std::filesystem::path& storeFile);
// Keeps pin for the store file (replacing an older one). False with a reason in error.
bool KeepPinInKeyring(const std::filesystem::path& storeFile, std::string_view pin,
                      std::string& error);
// Removes the item of the store file; true when none is left.
bool ForgetKeyringPin(const std::filesystem::path& storeFile, std::string& error);

// After a PIN change: the keyring's item follows the new PIN while the setting is on.
void FollowPinChange(const Settings& settings, const TokenStore& store);

}  // namespace zentrova
