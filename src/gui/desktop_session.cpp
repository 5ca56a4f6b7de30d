#include "gui/desktop_session.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/provisioning_commands.h"
#include "app/resources.h"
#include "app/settings.h"
#include "gui/desktop_lock_signals.h"
#include "gui/gui_text.h"
#include "gui/single_instance.h"
#include "gui/termination_signals.h"
#include "gui/window_placement.h"
#include "store/data_directory.h"

namespace zentrova {
namespace {

// Every text the window shows, one per line: its title, then the visible widgets' texts, titles,
// placeholders and accessible names, each once.
void PrintVisibleTexts(QWidget& window) {
    QStringList texts{window.windowTitle()};
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        for (const char* property : {"text", "title", "placeholderText"}) {
            texts << widget->property(property).toString();
        }
        texts << widget->accessibleName();
    }
    texts.removeAll(QString());
    texts.removeDuplicates();
    for (const QString& text : texts) {
        std::printf("%s\n", text.toUtf8().constData());
    }
}

// With ZENTROVA_EXIT_AFTER_FIRST_PAINT set the program ends as soon as its main window has been
// painted, without writing anything: the start-up measurement (tools/startup_time.sh). Set to
// "texts" it prints the window's texts first (PrintVisibleTexts), so that a test of an installed
// program sees which language module it found (tools/package_test.sh).
class ExitAfterFirstPaint : public QObject {
public:
    ExitAfterFirstPaint(QWidget& window, bool printTexts)
        : window_(window), printTexts_(printTexts) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == &window_) {
            seen_ = true;
            // Leave once the paint under way has reached the screen.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (printTexts_) {
                        PrintVisibleTexts(window_);
                    }
                    std::fflush(nullptr);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    const bool printTexts_;
    bool seen_ = false;
};

}  // namespace

DesktopSession::DesktopSession(TokenStore& store, Localization& localization, const OemModule& oem,
                               ProvisioningFlows* provisioning)
    : window_(localization.Strings(), oem),
      screen_(window_, localization),
      controller_(store, screen_, localization, provisioning),
      lock_(controller_),
      tray_(window_, controller_, localization.Strings()) {
    window_.AttachController(&controller_);
    controller_.SetFrontEndCommand(CommandId::CloseToTray, [&localization] {
        Settings& settings = localization.GetSettings();
        settings.SetCloseToTray(!settings.CloseToTray());
    });
    controller_.SetFrontEndCommand(CommandId::StartInTray, [&localization] {
        Settings& settings = localization.GetSettings();
        settings.SetStartInTray(!settings.StartInTray());
    });
    window_.SetHidesOnClose([this, &localization] {
        return tray_.IsShown() && localization.GetSettings().CloseToTray();
    });
    // A change that waits for another program's lock shows so after half a second, with Cancel;
    // the window keeps painting meanwhile.
    store.SetWaitObserver([this, &localization](std::chrono::milliseconds waited) {
        if (waited.count() < 0) {
            lockWait_.reset();
            return true;
        }
        if (waited >= kWaitNoticeAfter && !lockWait_) {
            lockWaitCancel_ = false;
            lockWait_ =
                std::make_unique<BusyDialog>(localization.Strings(), &window_, &lockWaitCancel_,
                                             StringId::WaitingForOtherProgram);
            lockWait_->show();
        }
        if (lockWait_) {
            QCoreApplication::processEvents();
        }
        return !lockWaitCancel_.load();
    });
    Settings& settings = localization.GetSettings();
    ApplyWindowPlacement(window_, settings, MainWindow::kDefaultSize);
    QObject::connect(&window_, &MainWindow::closing, &window_,
                     [this, &settings] { SaveWindowPlacement(window_, settings); });
    refreshDelay_.setSingleShot(true);
    refreshDelay_.setInterval(50);
    QObject::connect(&refreshDelay_, &QTimer::timeout, &window_,
                     [this] { controller_.RefreshFromFile(false); });
    QObject::connect(&storeWatcher_, &QFileSystemWatcher::directoryChanged, &window_,
                     [this] { refreshDelay_.start(); });
}

StartResult DesktopSession::Start() {
    const StartResult result = controller_.Start();
    if (result == StartResult::Running) {
        const QString directory =
            QString::fromStdString(controller_.Store().DataDirectory().string());
        // Without a watch (no directory yet, no inotify) each command still re-reads first.
        (void)storeWatcher_.addPath(directory);
        const bool tray = tray_.Show();
        controller_.SetTrayShown(tray);
        if (tray) {
            // Dialogs over a hidden window end nothing: the program ends when the window closes
            // for good (RunDesktopProgram).
            QApplication::setQuitOnLastWindowClosed(false);
        }
        window_.SetRunning();
        if (!tray || !controller_.Context().settings.StartInTray()) {
            window_.show();
        }
        lock_.Start();
    }
    return result;
}

int RunDesktopProgram(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("zentrova");
    QApplication::setApplicationDisplayName("Zentrova");
    QApplication::setDesktopFileName("zentrova");

    IniSettings settings;
    Localization localization(settings, FindResourceDirectory());
    const OemModule oem = OemModule::Load(localization.ResourceDirectory());
    const bool languageLoaded = localization.ApplyChosenLanguage();  // a missing module: English
    // Qt's own texts (the edits' context menus) in the same language, when Qt ships them.
    QTranslator qtTexts;
    const uint32_t language = localization.ReadLanguage();
    if (languageLoaded && (language == kLanguageSpanish || language == kLanguageChinese) &&
        qtTexts.load(language == kLanguageSpanish ? "qtbase_es" : "qtbase_zh_CN",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }

    SingleInstance instance;
    if (!instance.Claim()) {
        instance.ActivateRunningInstance();
        return 0;
    }
    TerminationSignals termination;

    TokenStore store({DefaultDataDirectory(), settings.DefaultPin()});
    ProvisioningCommands provisioning;
    DesktopSession session(store, localization, oem, &provisioning);
    termination.SetWindow(&session.Window());
    QObject::connect(&instance, &SingleInstance::activationRequested, &session.Window(),
                     [&session] { session.Window().Activate(); });
    // With the tray the last window closing does not end the program: the window's own close does.
    QObject::connect(&session.Window(), &MainWindow::closing, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &session.Window(),
                     [&session] { session.Controller().Close(); });

    const char* exitAfterFirstPaint = std::getenv("ZENTROVA_EXIT_AFTER_FIRST_PAINT");
    ExitAfterFirstPaint probe(
        session.Window(),
        exitAfterFirstPaint != nullptr && std::string_view(exitAfterFirstPaint) == "texts");
    if (exitAfterFirstPaint != nullptr) {
        app.installEventFilter(&probe);
    }
    if (const FileContents problem = settings.LoadProblem(); problem.problem != FileProblem::None) {
        const StringTable& strings = localization.Strings();
        QMessageBox::warning(nullptr, Text(strings, StringId::AppTitle),
                             QString::fromStdString(strings.Format(
                                 StringId::SettingsUnreadable,
                                 {FileProblemMessage(strings, settings.File(), problem)})));
    }
    if (session.Start() != StartResult::Running) {
        return 0;
    }
    // The desktop session's lock signals, heard once the window shows.
    DesktopLockSignals desktopLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    session.Lock().ListenTo(desktopLock);
    return QApplication::exec();
}

}  // namespace zentrova
