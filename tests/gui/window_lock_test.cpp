// The window's lock in the desktop program: the idle time on a fake clock, the desktop session's
// lock signals over a private D-Bus bus, what the locked window shows and hides, and the PIN asked
// by Enter with wrong PINs counted.
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "desktop_services.h"
#include "gui/desktop_lock_signals.h"
#include "gui/dialog_windows.h"
#include "gui/window_lock.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

// The login manager fake hands out this path, so only a Lock signal sent on exactly this path
// should lock the window, while the same signal on another session's path should not.
const QString kSessionPath = "/org/freedesktop/login1/session/_3";

// The login manager as the program asks it: this program's session is kSessionPath.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // Any id gets the same answer; each id is recorded so the test can check what the program
    // asked for.
    QDBusObjectPath GetSession(const QString& id) {
        asked << id;
        return QDBusObjectPath(kSessionPath);
    }

public:
    // Ids in the order GetSession was called; the desktop signals test reads the first one and
    // expects "auto".
    QStringList asked;
};

// Counts a test's own signal: sent after the signal under test by the same sender, it arrives
// after it, so once it is seen the signal under test has been handled.
class Sync : public QObject {
    Q_OBJECT
public:
    // The test reads this before sending its own Ping and then waits until it grows.
    int seen = 0;
public slots:
    void Ping() { ++seen; }
};

// Finds the modal by its object name "addLinkDialog" rather than its type, waits up to 10000 ms,
// and hands it over cast to QDialog.
void WhenAddDialogShows(std::function<void(QDialog*)> action) {
    WhenModalShowsImpl([](QWidget* modal) { return modal->objectName() == "addLinkDialog"; },
                       [action](QWidget* modal) { action(qobject_cast<QDialog*>(modal)); }, 10000);
}

// Each slot builds its own program and store through Open, and cleanup drops the program, so no
// lock state carries from one test into the next.
class WindowLockTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-lock"};
    std::unique_ptr<ProgramUnderTest> program_;
    // The lock reads this through SetClock, and the tests move it forward by hand. It is never set
    // back, even between tests.
    int64_t now_ = 1'000'000;  // the fake idle clock, in milliseconds

    MainWindow& Window() { return program_->Window(); }
    MainController& Controller() { return program_->Controller(); }

    // The previous program is dropped before its directory is wiped and the store written again.
    // With a PIN, the LoginDialog answer has to be armed before Start, because the dialog appears
    // during Start.
    void Open(bool withPin) {
        program_.reset();
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(),
                   {HotpToken("Office VPN", "ZT1001", "alice", "12345678901234567890"),
                    HotpToken("Bank", "ZT1002", "bob", "abcdefghijabcdefghij")},
                   withPin ? std::optional<std::string>("2468") : std::nullopt);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        // Five minutes gives an idle timer interval of 5 * 60 * 1000 = 300000 ms, which the first
        // test checks.
        program_->settings.SetIdleLockMinutes(5);
        // This is set before Start, so the idle time is measured on now_ from the beginning.
        Controller().Lock().SetClock([this] { return now_; });
        if (withPin) {
            WhenModalShows<LoginDialog>([](LoginDialog* login) {
                TypeInto(login, "pin", "2468");
                ClickButton(login, "ok");
            });
        }
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    }

private slots:
    void cleanup() { program_.reset(); }

    void idleTimeLocksAndEnterAsksForThePin() {
        Open(true);
        const WindowLock& lock = program_->session.Lock();
        QVERIFY(lock.IdleTimer().isActive());
        QCOMPARE(lock.IdleTimer().interval(), 5 * 60 * 1000);
        Window().List().Select(1);
        Window().RunCommand(CommandId::Otp);
        QVERIFY(Window().IsResultShown());
        // The shown value may be grouped with spaces, while the clipboard holds only the digits,
        // so the spaces are removed before comparing.
        const QString value = Window().Result().ValueLine()->text().remove(QChar(' '));
        QVERIFY(!value.isEmpty());
        Window().RunCommand(CommandId::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), value);

        // Input keeps the window open; the idle time then runs out.
        now_ += 4 * 60 * 1000;
        QTest::mouseMove(&Window());
        QTest::keyClick(Window().Result().ValueLine(), Qt::Key_Shift);
        // Eight minutes have now passed since Open but only four since the input, so the check
        // below must not lock.
        now_ += 4 * 60 * 1000;
        program_->session.Lock().CheckIdle();
        QVERIFY(!Controller().IsLocked());
        // Another minute makes five minutes since the last input, which equals the limit, so the
        // next check locks.
        now_ += 60 * 1000;
        program_->session.Lock().CheckIdle();

        QVERIFY(Controller().IsLocked());
        QVERIFY(!lock.IdleTimer().isActive());
        LockedView* locked = Window().Locked();
        QVERIFY(locked != nullptr);
        QVERIFY(locked->isVisible());
        QVERIFY(!Window().IsResultShown());
        // Locking empties the list model and clears the shown value and the clipboard, so nothing
        // of the token remains visible.
        QCOMPARE(Window().List().Model().rowCount(), 0);
        QVERIFY(!Window().Result().ValueLine()->text().contains(value));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        // Heard as it happens: the focus moves to Unlock, whose description says why.
        QCOMPARE(QApplication::focusWidget(), locked->UnlockButton());
        QCOMPARE(locked->UnlockButton()->text(), QString("&Unlock"));
        QCOMPARE(locked->UnlockButton()->accessibleDescription(),
                 QString("Locked \u2014 press Enter to unlock."));

        // Enter: the Login dialog; a wrong PIN is told and asked again.
        QStringList seen;
        // Each handler arms the next one before clicking, so it is waiting when the next modal
        // opens. The order is: the wrong PIN 1111, then the message, then a second login with the
        // right PIN.
        WhenModalShows<LoginDialog>([&](LoginDialog* login) {
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                seen << box->text();
                WhenModalShows<LoginDialog>([&](LoginDialog* again) {
                    seen << "asked again";
                    TypeInto(again, "pin", "2468");
                    ClickButton(again, "ok");
                });
                ClickButton(box, "ok");
            });
            TypeInto(login, "pin", "1111");
            ClickButton(login, "ok");
        });
        QTest::keyClick(locked->UnlockButton(), Qt::Key_Return);
        QTRY_VERIFY(!Controller().IsLocked());
        // After one wrong PIN the message reports 3 attempts left.
        QCOMPARE(seen, (QStringList{"Incorrect PIN. Attempts left: 3", "asked again"}));
        QCOMPARE(Window().List().Model().rowCount(), 2);
        // Unlocking brings back the row that was selected before the lock.
        QCOMPARE(Window().List().SelectedIndex(), 1);
        QVERIFY(!locked->isVisible());
        // The next input starts the idle time again.
        QTest::keyClick(&Window(), Qt::Key_Shift);
        QVERIFY(lock.IdleTimer().isActive());
    }

    void inputAfterASleepPastTheLimitLocksFirst() {
        Open(true);
        // Six minutes is past the five-minute limit, but the timer never fired, as after a sleep.
        // The first input must lock rather than restart the idle time.
        now_ += 6 * 60 * 1000;  // asleep: the timer has not fired
        QVERIFY(!Controller().IsLocked());
        QTest::keyClick(&Window(), Qt::Key_Shift);
        QVERIFY(Controller().IsLocked());
    }

    void commandWhileLockedAsksForThePinFirst() {
        Open(true);
        Controller().LockNow();
        QVERIFY(Controller().IsLocked());
        // Cancel leaves it locked and runs nothing.
        WhenModalShows<LoginDialog>([](LoginDialog* login) { login->reject(); });
        Window().RunCommand(CommandId::AddFromLink);
        QVERIFY(Controller().IsLocked());
        QCOMPARE(Window().List().Model().rowCount(), 0);
        // The right PIN, then the command's own dialog.
        bool addShown = false;
        WhenModalShows<LoginDialog>([&](LoginDialog* login) {
            WhenAddDialogShows([&](QDialog* dialog) {
                addShown = true;
                dialog->reject();
            });
            TypeInto(login, "pin", "2468");
            ClickButton(login, "ok");
        });
        // Only after the right PIN does the command go on to open its own dialog.
        Window().RunCommand(CommandId::AddFromLink);
        QVERIFY(addShown);
        QVERIFY(!Controller().IsLocked());
        QCOMPARE(Window().List().Model().rowCount(), 2);
    }

    void lockWhileADialogIsOpenCancelsIt() {
        Open(true);
        // This starts as true so that a handler that never ran also fails the check below.
        bool lockedInDialog = true;
        WhenAddDialogShows([&](QDialog*) {
            Controller().LockNow();  // the desktop locks: the dialog closes
            // Inside the handler the lock is not yet in effect. It takes hold only after the open
            // dialog has been closed and RunCommand has returned.
            lockedInDialog = Controller().IsLocked();
        });
        Window().RunCommand(CommandId::AddFromLink);
        QVERIFY(!lockedInDialog);
        QVERIFY(Controller().IsLocked());
        QCOMPARE(Window().List().Model().rowCount(), 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // Without a PIN there is no idle timer. An hour of idle time and an explicit LockNow both
    // leave the window unlocked with both rows shown.
    void noLockWithoutAPin() {
        Open(false);
        QVERIFY(!program_->session.Lock().IdleTimer().isActive());
        now_ += 60 * 60 * 1000;
        program_->session.Lock().CheckIdle();
        Controller().LockNow();
        QVERIFY(!Controller().IsLocked());
        QVERIFY(Window().Locked() == nullptr);
        QCOMPARE(Window().List().Model().rowCount(), 2);
    }

    void desktopSessionSignalsLockTheWindow() {
        PrivateBus bus;
        if (!bus.Started()) {
            QSKIP(qPrintable("no private D-Bus bus could be started: " + bus.Problem()));
        }
        // There are two connections to the same private bus: "desktop" owns the login manager name
        // and sends the signals, and "program" is the one the lock listens on.
        QDBusConnection program = QDBusConnection::connectToBus(bus.Address(), "program");
        QDBusConnection desktop = QDBusConnection::connectToBus(bus.Address(), "desktop");
        QVERIFY2(program.isConnected() && desktop.isConnected(),
                 qPrintable(program.lastError().message()));
        FakeLoginManager manager;
        QVERIFY(desktop.registerService("org.freedesktop.login1"));
        QVERIFY(desktop.registerObject("/org/freedesktop/login1", &manager,
                                       QDBusConnection::ExportAllSlots));
        Sync sync;
        // An empty service matches Ping from any sender, including the "desktop" connection.
        QVERIFY(
            program.connect(QString(), "/sync", "org.zentrova.Test", "Ping", &sync, SLOT(Ping())));

        struct Case {
            const char* what;
            QString path;
            QString interface;
            QString name;
            QVariantList arguments;
            bool locks;
        };
        // Each case pairs a signal with whether it should lock. The screen saver cases lock only
        // on true, and a session Lock counts only on this session's path.
        const QList<Case> cases = {
            {"screen saver on",
             "/org/freedesktop/ScreenSaver",
             "org.freedesktop.ScreenSaver",
             "ActiveChanged",
             {true},
             true},
            {"screen saver off",
             "/org/freedesktop/ScreenSaver",
             "org.freedesktop.ScreenSaver",
             "ActiveChanged",
             {false},
             false},
            {"GNOME's screen saver on",
             "/org/gnome/ScreenSaver",
             "org.gnome.ScreenSaver",
             "ActiveChanged",
             {true},
             true},
            {"this session locked",
             kSessionPath,
             "org.freedesktop.login1.Session",
             "Lock",
             {},
             true},
            {"another session locked",
             "/org/freedesktop/login1/session/c7",
             "org.freedesktop.login1.Session",
             "Lock",
             {},
             false},
        };
        for (const Case& c : cases) {
            // Opening again for each case starts every signal from an unlocked window with two
            // rows.
            Open(true);
            DesktopLockSignals desktopSignals(program, program);
            program_->session.Lock().ListenTo(desktopSignals);
            // The session path has to be known before the Lock signals are sent; otherwise the
            // path cannot be compared.
            QSignalSpy known(&desktopSignals, &DesktopLockSignals::loginSessionKnown);
            QVERIFY2(known.wait(30000), c.what);
            QCOMPARE(desktopSignals.LoginSessionPath(), kSessionPath);

            QDBusMessage signal = QDBusMessage::createSignal(c.path, c.interface, c.name);
            signal.setArguments(c.arguments);
            QVERIFY(desktop.send(signal));
            const int pings = sync.seen;
            // The Ping leaves the same connection after the signal under test. Once the Ping has
            // arrived, the earlier signal has already been handled, so the checks below see its
            // effect.
            QVERIFY(desktop.send(QDBusMessage::createSignal("/sync", "org.zentrova.Test", "Ping")));
            QTRY_VERIFY_WITH_TIMEOUT(sync.seen > pings, 30000);
            QVERIFY2(Controller().IsLocked() == c.locks, c.what);
            QCOMPARE(Window().List().Model().rowCount(), c.locks ? 0 : 2);
        }
        // The first question to the login manager is for the session id "auto".
        QCOMPARE(manager.asked.value(0), QString("auto"));
        program_.reset();
        // Closes the named connections opened for this test.
        QDBusConnection::disconnectFromBus("program");
        QDBusConnection::disconnectFromBus("desktop");
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::WindowLockTest)
#include "window_lock_test.moc"
