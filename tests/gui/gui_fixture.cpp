/*
 * Sets up the desktop program's GUI tests. It points the per-user directories into a temporary
 * root, writes token stores directly through TokenStore and builds ProgramUnderTest over a data
 * directory. It answers modal windows by polling for them from a timer. WriteStore must fill a
 * directory before a ProgramUnderTest opens it. A WhenModalShows call must come before the call
 * that opens the dialog and blocks, because the timer only fires once that dialog's modal loop is
 * running.
 */
#include "gui_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "gui/dialog_windows.h"
#include "store/data_directory.h"
#include "support/fixed_device.h"
#include "support/store_samples.h"

namespace zentrova::test {

void UseTemporaryUserDirectories(const std::filesystem::path& root) {
    // Each directory is created before a variable points at it, so the program always finds an
    // existing path; directories already there are left as they are.
    for (const char* name : {"home", "data", "config", "runtime"}) {
        std::filesystem::create_directories(root / name);
    }
    // The runtime directory gets owner-only rights that replace whatever the umask gave, as the
    // XDG base directory rules expect of a runtime directory.
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("ZENTROVA_HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
}

std::filesystem::path SourceResourceDirectory() {
    return std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";
}

TokenRecord HotpToken(std::string_view label, std::string_view serial, std::string_view user,
                      std::string_view userKey, std::string_view hostKey, uint32_t timer) {
    // twoWay is derived from hostKey: an empty hostKey gives 0 and any other gives 1. For example,
    // HotpToken("Mail", "ZT3001", user, key) with the defaults yields twoWay 0, timer 30, counter
    // 0 and tokenName "Mail token".
    return MakeRecord({.label = std::string(label),
                       .appName = "Zentrova Test",
                       .appId = "test-app",
                       .serial = std::string(serial),
                       .tokenName = std::string(label) + " token",
                       .userName = std::string(user),
                       .status = 1,
                       .type = TokenType::Counter,
                       .digits = 6,
                       .twoWay = static_cast<uint8_t>(hostKey.empty() ? 0 : 1),
                       .syncSize = 3,
                       .counter = 0,
                       .timer = timer,
                       .userKey = std::string(userKey),
                       .hostKey = std::string(hostKey),
                       .serviceUrl = "https://provisioning.example.test/RPC2",
                       .appUrl = "https://login.example.test/sso"});
}

void WriteStore(const std::filesystem::path& dataDirectory, const std::vector<TokenRecord>& tokens,
                const std::optional<std::string>& pin) {
    // The data directory has to exist before the store is opened on it.
    EnsureDataDirectory(dataDirectory);
    TokenStore store(TestStoreOptions(dataDirectory));
    // The header is loaded first, and write-back is allowed only for the additions and the save;
    // ForbidWriteBack at the end closes the store to writes again.
    store.LoadHeader();
    store.AllowWriteBack();
    for (const TokenRecord& token : tokens) {
        store.AddToken(token);
    }
    if (pin) {
        store.SetPin(*pin);
    }
    // A failed save ends the whole run with qFatal, since every later check would read a missing
    // store.
    if (!store.Save()) {
        qFatal("cannot write the test store in %s", dataDirectory.c_str());
    }
    store.ForbidWriteBack();
}

namespace {

// The language in force before the window takes its texts.
Localization& WithLanguage(Localization& localization, uint32_t language) {
    // This runs inside the constructor's initializer list, so the chosen language is applied
    // before session is built from the returned reference.
    localization.GetSettings().SetLanguage(language);
    localization.ApplyChosenLanguage();
    return localization;
}

}  // namespace

// Members are built in declaration order: settings, localization, oem, store, session.
// localization is bound to settings, so settings must stay declared first. session only gets
// localization after WithLanguage has applied the language.
ProgramUnderTest::ProgramUnderTest(const std::filesystem::path& dataDirectory, uint32_t language,
                                   bool withOem)
    : localization(settings, SourceResourceDirectory()),
      oem(withOem ? OemModule::Load(SourceResourceDirectory()) : OemModule{}),
      store(TestStoreOptions(dataDirectory)),
      session(store, WithLanguage(localization, language), oem) {}

void WhenModalShowsImpl(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> action,
                        int timeoutMs) {
    // The timer is parented to qApp so it outlives this call; it disposes of itself with
    // deleteLater once it has acted or given up.
    auto* timer = new QTimer(qApp);
    // The elapsed time sits in a shared counter captured by value, so every copy of the lambda
    // adds to one count.
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, matches, action, waited, timeoutMs] {
        *waited += timer->interval();
        // Each 10 ms tick adds the interval to waited, so the default 10000 ms gives up after a
        // little over 1000 ticks without a match.
        QWidget* modal = QApplication::activeModalWidget();
        // Only the active modal widget is tested, so a matching dialog that is hidden or lies
        // under another modal is not acted on.
        if (modal != nullptr && modal->isVisible() && matches(modal)) {
            // Stopped first: the action may open a modal loop of its own.
            timer->stop();
            // deleteLater instead of delete, because the timer is still inside its timeout
            // emission when this runs.
            timer->deleteLater();
            action(modal);
        } else if (*waited > timeoutMs) {
            // A timeout only warns; the test then fails on its own checks.
            qWarning("no matching modal window showed");
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void TypeInto(QWidget* window, const char* editName, const QString& text) {
    // findChild searches all descendants by object name, so the edit may sit deep in layouts.
    auto* edit = window->findChild<QLineEdit*>(editName);
    if (edit == nullptr) {
        qWarning("no edit %s", editName);
        return;
    }
    // Focusing and clearing first make the typed text replace any earlier content, for example
    // when a dialog is shown again.
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

void ClickButton(QWidget* window, const char* buttonName) {
    auto* button = window->findChild<QAbstractButton*>(buttonName);
    if (button == nullptr) {
        qWarning("no button %s", buttonName);
        return;
    }
    // The click is sent as a mouse press and release on the button, so clicked fires as it would
    // for a user.
    QTest::mouseClick(button, Qt::LeftButton);
}

void AnswerLoginWith(const std::optional<std::string>& pin) {
    // Without a pin nothing is scheduled, and a Login that does show is left unanswered.
    if (pin) {
        // The pin is captured by value, because the lambda runs later from the event loop, after
        // this function has returned.
        WhenModalShows<LoginDialog>([pin](LoginDialog* login) {
            TypeInto(login, "pin", QString::fromStdString(*pin));
            ClickButton(login, "ok");
        });
    }
}

}  // namespace zentrova::test
