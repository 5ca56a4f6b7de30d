#pragma once
// The program's persistent settings, shared by the desktop program and zentrova-cli.
//
// Values live in one INI file, the one QSettings("Vostrel Security", "ZentrovaCE") uses (its
// native format, INI syntax on Linux; the IniFormat constructor would name the file .ini instead):
// $XDG_CONFIG_HOME/Vostrel Security/ZentrovaCE.conf (~/.config when XDG_CONFIG_HOME is not set),
// keys in its [General] section. Either side may write it; each program reads it once at its
// start and again when it changes a value itself.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/regular_file.h"
#include "xmlrpc/http_transport.h"

namespace zentrova {

// Keys of the [General] section.
inline constexpr const char* kSettingLanguage = "Language";      // 9, 10 or 2052
inline constexpr const char* kSettingDefaultPin = "DefaultPin";  // protects a store without a PIN
inline constexpr const char* kSettingCaFile = "CaFile";          // PEM file of a private CA
inline constexpr const char* kSettingClipboardClearSeconds = "ClipboardClearSeconds";
inline constexpr const char* kSettingIdleLockMinutes = "IdleLockMinutes";
// 1: the login keyring keeps the store's PIN and opens the store (app/keyring_unlock.h).
inline constexpr const char* kSettingUnlockWithKeyring = "UnlockWithKeyring";
// 1: the window asked once, after the first PIN was set, whether to protect the store.
inline constexpr const char* kSettingProtectionOffered = "ProtectionOffered";
inline constexpr const char* kSettingWindowGeometry = "WindowGeometry";  // "x y width height"
inline constexpr const char* kSettingListView = "ListView";  // 0 icons, 1 small, 2 list, 3 detail
// The desktop window's codes at a glance, its tray icon: "true" or "false".
inline constexpr const char* kSettingCodesAtGlance = "CodesAtGlance";
inline constexpr const char* kSettingCloseToTray = "CloseToTray";
inline constexpr const char* kSettingStartInTray = "StartInTray";
// Bounds of a network call (see xmlrpc/http_transport.h, NetworkLimits).
inline constexpr const char* kSettingConnectTimeoutSeconds = "ConnectTimeoutSeconds";
inline constexpr const char* kSettingCallTimeoutSeconds = "CallTimeoutSeconds";
inline constexpr const char* kSettingLowSpeedBytesPerSecond = "LowSpeedBytesPerSecond";
inline constexpr const char* kSettingLowSpeedSeconds = "LowSpeedSeconds";

inline constexpr uint32_t kDefaultLanguageCode = 9;  // English
inline constexpr int kDefaultClipboardClearSeconds = 30;
inline constexpr int kDefaultIdleLockMinutes = 5;
inline constexpr bool kDefaultCodesAtGlance = true;
inline constexpr bool kDefaultCloseToTray = false;
inline constexpr bool kDefaultStartInTray = false;

// Raw key/value access plus the typed values the program uses. A value that is missing or does
// not parse reads as its default.
class Settings {
public:
    virtual ~Settings() = default;

    // The raw text of a key of [General], nothing when absent.
    virtual std::optional<std::string> Value(std::string_view key) const = 0;
    // Writes a key of [General]. A failure to write is silent: a setting that cannot be stored
    // must not stop the program; the value then holds for this run only.
    virtual void SetValue(std::string_view key, std::string_view value) = 0;

    // "Language": the resource language code (9 English, 10 Spanish, 2052 Chinese). Missing or
    // unreadable: 9. Any other number is returned as it stands and means English.
    uint32_t Language() const;
    void SetLanguage(uint32_t code);

    // The PIN that keys a store before the user sets one. Missing or empty: "531864".
    std::string DefaultPin() const;
    void SetDefaultPin(std::string_view pin);

    // A CA certificate file that HTTPS peers are verified against besides the system's CAs
    // (for private provisioning servers). Empty: none.
    std::filesystem::path CaFile() const;
    void SetCaFile(const std::filesystem::path& file);

    // Seconds after which the desktop program clears a copied value from the clipboard (when it
    // still holds it). Missing, negative or unreadable: 30. 0 means never.
    int ClipboardClearSeconds() const;
    void SetClipboardClearSeconds(int seconds);

    // Minutes without input after which the desktop program locks when a PIN is set. Missing,
    // negative, over a week or unreadable: 5. 0 means never.
    int IdleLockMinutes() const;
    void SetIdleLockMinutes(int minutes);
    // Off unless the value is 1 (a missing or other value is off).
    bool UnlockWithKeyring() const;
    void SetUnlockWithKeyring(bool on);
    // Whether the window already asked once to protect the store: off unless the value is 1.
    bool ProtectionOffered() const;
    void SetProtectionOffered(bool offered);

    // The desktop program's window as it was left, in logical pixels of the desktop; nothing when
    // never saved or unreadable (four integers, width and height above zero).
    struct WindowGeometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const WindowGeometry&) const = default;
    };
    std::optional<WindowGeometry> SavedWindowGeometry() const;
    void SetWindowGeometry(const WindowGeometry& geometry);

    // The token list's view as it was left: 0 icons, 1 small icons, 2 list, 3 detail. Missing or
    // unreadable: 0.
    int ListView() const;
    void SetListView(int view);
    // Switches of the desktop window, "true" or "false"; anything else reads as the default.
    // "CodesAtGlance" (true): the list shows the current code of every time-based token.
    bool CodesAtGlance() const;
    void SetCodesAtGlance(bool on);
    // "CloseToTray" (false): closing the window hides it while the tray icon shows.
    bool CloseToTray() const;
    void SetCloseToTray(bool on);
    // "StartInTray" (false): the program starts with its tray icon alone, the window hidden.
    bool StartInTray() const;
    void SetStartInTray(bool on);

    // The bounds of a network call: "ConnectTimeoutSeconds" (360), "CallTimeoutSeconds" (120),
    // "LowSpeedBytesPerSecond" (100) and "LowSpeedSeconds" (30); 0 switches a bound off. A
    // missing, negative or unreadable value gives the default.
    NetworkLimits CallLimits() const;

    // Why the settings could not be read (then every value is its default and nothing is written
    // back); None when they could, or when there are none yet.
    virtual FileContents LoadProblem() const { return {}; }
};

// The settings in memory only: tests, and a program that must not touch the user's file.
class MemorySettings : public Settings {
public:
    std::optional<std::string> Value(std::string_view key) const override;
    void SetValue(std::string_view key, std::string_view value) override;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// The text of a settings file and the edits IniSettings makes to it, in memory: IniSettings reads
// and writes its file through it. "\n", "\r\n" and a lone "\r" end a line, as QSettings reads it.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view text);

    // The value of a key of [General] (lines before the first header belong to it; of a key given
    // twice, the last), nothing when absent.
    std::optional<std::string> Value(std::string_view key) const;
    // Writes a key of [General] in place of its first entry (dropping later ones), after its
    // section's last entry, or in a new [General] section put first. Other lines stay as they are.
    void SetValue(std::string_view key, std::string_view value);
    // Every line ended by "\n".
    std::string Text() const;

private:
    std::vector<std::string> lines_;
};

// The settings file described at the top, read at the first Value and again at every SetValue,
// which rewrites it (to a temporary file renamed over the old one). Other sections and keys of
// the file are kept, so the desktop program may keep its own values there. Only a regular file
// of at most kMaxSettingsFileBytes is read; any other file in its place means the defaults, and
// it is then never overwritten (SetValue changes the values of this run only).
class IniSettings : public Settings {
public:
    // The file QSettings("Vostrel Security", "ZentrovaCE") uses.
    static std::filesystem::path DefaultFile();

    IniSettings();  // DefaultFile()
    explicit IniSettings(std::filesystem::path file);

    const std::filesystem::path& File() const { return file_; }

    std::optional<std::string> Value(std::string_view key) const override;
    void SetValue(std::string_view key, std::string_view value) override;
    FileContents LoadProblem() const override;

private:
    void Load() const;

    std::filesystem::path file_;
    mutable bool loaded_ = false;
    mutable IniDocument document_;
    mutable FileContents problem_;  // without bytes
};

// The QSettings INI value syntax, exposed for tests: a value as written to the file (quoted when
// it holds ',', ';' or '=' or starts or ends with a blank; backslash escapes for control
// characters,
// '"' and '\'; a leading '@' doubled) and read back.
std::string EscapeIniValue(std::string_view value);
std::string UnescapeIniValue(std::string_view raw);

}  // namespace zentrova
