#pragma once
// What the desktop program's tests and the screenshot tool share: private user directories, token
// stores written for a test, the program wired over them, an independent HOTP oracle (oathtool),
// and helpers that answer modal windows while their event loop runs.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "app/settings.h"
#include "app/strings.h"
#include "gui/desktop_session.h"
#include "gui/oem_module.h"
#include "store/token_store.h"
#include "support/otp_oracle.h"
#include "support/temp_dir.h"

namespace zentrova::test {

// Points ZENTROVA_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR into root, so that
// nothing of the user's is read or written.
void UseTemporaryUserDirectories(const std::filesystem::path& root);

// The project's resources/ folder (language modules, OEM module).
std::filesystem::path SourceResourceDirectory();

// A counter-based (HOTP, 6 digits) token with counter 0. hostKey empty: no host value.
TokenRecord HotpToken(std::string_view label, std::string_view serial, std::string_view user,
                      std::string_view userKey, std::string_view hostKey = {}, uint32_t timer = 30);

// Writes a store file into dataDirectory holding tokens, protected by pin when given.
void WriteStore(const std::filesystem::path& dataDirectory, const std::vector<TokenRecord>& tokens,
                const std::optional<std::string>& pin = std::nullopt);

// The program over a data directory: a fixed device, the settings in memory, the language given
// (9, 10, 2052; its module from resources/) and, when withOem, the OEM module of resources/.
class ProgramUnderTest {
public:
    explicit ProgramUnderTest(const std::filesystem::path& dataDirectory,
                              uint32_t language = kLanguageEnglish, bool withOem = true);

    MemorySettings settings;
    Localization localization;
    OemModule oem;
    TokenStore store;
    DesktopSession session;

    MainWindow& Window() { return session.Window(); }
    MainController& Controller() { return session.Controller(); }
};

// Runs action on the first visible modal window of type T once it shows, from the event loop;
// safe to call before the call that opens the window and blocks.
template <class T>
void WhenModalShows(std::function<void(T*)> action, int timeoutMs = 10000);
void WhenModalShowsImpl(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action,
                        int timeoutMs);

template <class T>
void WhenModalShows(std::function<void(T*)> action, int timeoutMs) {
    WhenModalShowsImpl([](QWidget* modal) { return qobject_cast<T*>(modal) != nullptr; },
                       [action](QWidget* modal) { action(qobject_cast<T*>(modal)); }, timeoutMs);
}

// Types text into a child edit of window found by object name (focus, clear, key clicks).
void TypeInto(QWidget* window, const char* editName, const QString& text);
// Clicks a child button found by object name.
void ClickButton(QWidget* window, const char* buttonName);
// When pin is given, the start-up Login that asks for it is answered with it.
void AnswerLoginWith(const std::optional<std::string>& pin);

}  // namespace zentrova::test

// A Qt Test main for the GUI tests: private user directories under a temporary folder, then the
// test object's functions.
#define ZENTROVA_GUI_TEST_MAIN(TestObject)                                   \
    int main(int argc, char** argv) {                                        \
        zentrova::test::TempDir userDirectories("zentrova-gui-test");        \
        zentrova::test::UseTemporaryUserDirectories(userDirectories.Path()); \
        QApplication app(argc, argv);                                        \
        TestObject test;                                                     \
        return QTest::qExec(&test, argc, argv);                              \
    }
