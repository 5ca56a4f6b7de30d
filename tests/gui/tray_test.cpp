// The tray icon over a real StatusNotifierItem conversation: a watcher stand-in of our own
// (status_notifier_watcher.py, python3-dbus) on a private session bus reads the item's menu over
// com.canonical.dbusmenu and triggers entries, on a virtual display. Time-based tokens come first,
// a choice copies the value (read back with xclip, checked with oathtool), a counter token asks
// first, a locked window's menu holds Unlock and Quit and no label; "Close to tray" hides the
// window.
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "desktop_services.h"
#include "gui/dialog_windows.h"
#include "gui/tray_icon.h"
#include "gui_fixture.h"
#include "otp/clock.h"

namespace zentrova::test {
namespace {

constexpr int64_t kNow = 1111111111;  // 37037037 steps of 30 s, 1 s into the step

void ClickRole(QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == role) {
            button->click();
            return;
        }
    }
    QFAIL("no such button");
}

class TrayTest : public QObject {
    Q_OBJECT

public:
    explicit TrayTest(QString skipReason) : skipReason_(std::move(skipReason)) {}

private:
    QString skipReason_;
    TempDir dir_{"gui-tray"};
    QProcess watcher_;
    QStringList lines_;
    std::unique_ptr<ScopedClock> clock_;
    std::unique_ptr<ProgramUnderTest> program_;

    // The next line of the watcher that starts with prefix (earlier lines are dropped).
    QString Await(const QString& prefix) {
        QString found;
        bool seen = false;
        // QTRY evaluates it again after it held: it must keep saying so.
        auto take = [&] {
            if (seen) {
                return true;
            }
            while (watcher_.canReadLine()) {
                lines_ << QString::fromUtf8(watcher_.readLine()).trimmed();
            }
            while (!lines_.isEmpty()) {
                const QString line = lines_.takeFirst();
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size()).trimmed();
                    seen = true;
                    return true;
                }
                if (line.startsWith("error")) {
                    qWarning("watcher: %s", qPrintable(line));
                }
            }
            return false;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(take(), 10000); }();
        return found;
    }
    void Send(const QString& command) { watcher_.write((command + "\n").toUtf8()); }

    // The menu's top level as the watcher reads it: label by id, in order.
    QList<QPair<int, QString>> Layout() {
        Send("layout");
        const QJsonArray entries = QJsonDocument::fromJson(Await("layout").toUtf8()).array();
        QList<QPair<int, QString>> layout;
        for (const QJsonValue& entry : entries) {
            const QJsonObject object = entry.toObject();
            const QString label = object["type"].toString() == "separator"
                                      ? QString("-")
                                      : object["label"].toString();
            layout.append({object["id"].toInt(), label});
        }
        return layout;
    }
    static QStringList Labels(const QList<QPair<int, QString>>& layout) {
        QStringList labels;
        for (const auto& entry : layout) {
            labels << entry.second;
        }
        return labels;
    }
    void Click(const QList<QPair<int, QString>>& layout, const QString& label) {
        for (const auto& entry : layout) {
            if (entry.second == label) {
                Send(QString("click %1").arg(entry.first));
                Await("clicked");
                return;
            }
        }
        QFAIL(qPrintable("no entry " + label));
    }
    // What another program reads from the clipboard (xclip, while our event loop serves it).
    QString ClipboardFromOutside() {
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        [&] { QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 5000); }();
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    void Start(const std::optional<std::string>& pin = std::nullopt, bool startInTray = false) {
        TokenRecord bank = HotpToken("Bank", "ZT4003", "alice", kRfc4226Key);
        bank.tokenType = static_cast<uint8_t>(TokenType::OcraCounter);
        const std::string suite = "OCRA-1:HOTP-SHA1-6:QN08";
        std::copy(suite.begin(), suite.end(), bank.ocraSuite);
        TokenRecord mail = HotpToken("Mail & Chat", "ZT4002", "alice", kRfc4226Key, {}, 60);
        mail.tokenType = static_cast<uint8_t>(TokenType::Time);
        WriteStore(dir_.Path(), {HotpToken("Work_VPN", "ZT4001", "alice", kRfc4226Key), bank, mail},
                   pin);
        AnswerLoginWith(pin);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        program_->settings.SetStartInTray(startInTray);
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(program_->session.Tray().IsShown());
        Await("registered");
    }

private slots:
    void initTestCase() {
        if (!skipReason_.isEmpty()) {
            QSKIP(qPrintable(skipReason_));
        }
        watcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher_.start("/usr/bin/python3",
                       {ZENTROVA_SOURCE_DIR "/tests/gui/status_notifier_watcher.py"});
        QVERIFY(watcher_.waitForStarted());
        Await("ready");
    }
    void init() {
        clock_ = std::make_unique<ScopedClock>([] { return kNow; });
        std::filesystem::remove_all(dir_.Path());
    }
    void cleanup() {
        program_.reset();
        clock_.reset();
    }
    void cleanupTestCase() {
        watcher_.closeWriteChannel();
        if (!watcher_.waitForFinished(3000)) {
            watcher_.kill();
            watcher_.waitForFinished();
        }
    }

    void aChoiceCopiesTheValueTimeBasedFirst() {
        Start();
        const auto layout = Layout();
        // The OCRA token needs a challenge: not offered. Neither '&' nor '_' in a label is a
        // mnemonic.
        QCOMPARE(Labels(layout), (QStringList{"Mail & Chat", "Work_VPN (moves the counter)", "-",
                                              "Show window", "-", "Quit"}));
        Click(layout, "Mail & Chat");
        const QString expected = QString::fromStdString(OathtoolTotp(kRfc4226Key, kNow, 30));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(ClipboardFromOutside(), expected);
        // The list's note names the token; the result view never opened.
        QVERIFY(program_->Window().ListNote().text().startsWith("Mail & Chat: copied"));
        QVERIFY(!program_->Window().IsResultShown());
    }

    // Where the menu is ours on screen, typing goes to the first token that starts so.
    void typingInTheMenuFindsAToken() {
        Start();
        QMenu& menu = program_->session.Tray().Menu();
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClicks(&menu, "wo");
        QVERIFY(menu.activeAction() != nullptr);
        QCOMPARE(menu.activeAction()->text(), QString("Work__VPN (moves the counter)"));
        QTest::qWait(1100);
        QTest::keyClicks(&menu, "MA");
        QCOMPARE(menu.activeAction()->text(), QString("Mail && Chat"));
        menu.hide();
    }

    void aCounterTokenAsksFirst() {
        Start();
        const auto layout = Layout();
        // No: nothing computed, the counter stays.
        WhenModalShows<QMessageBox>([](QMessageBox* box) {
            QVERIFY(box->text().contains("Work_VPN"));
            ClickRole(box, QMessageBox::NoRole);
        });
        Click(layout, "Work_VPN (moves the counter)");
        QTest::qWait(500);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QCOMPARE(program_->store.GetSummary(0)->counter, 0u);
        // Yes: the value of counter 0, copied once the counter moved on in the file.
        WhenModalShows<QMessageBox>([](QMessageBox* box) { ClickRole(box, QMessageBox::YesRole); });
        Click(layout, "Work_VPN (moves the counter)");
        const QString expected = QString::fromStdString(OathtoolHotp(kRfc4226Key, 0));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(ClipboardFromOutside(), expected);
        // The value showed only after the moved counter was saved.
        QCOMPARE(program_->store.GetSummary(0)->counter, 1u);
    }

    void lockedTheMenuHoldsNoLabel() {
        Start(std::string("2468"));
        QVERIFY(Labels(Layout()).contains("Mail & Chat"));
        program_->Controller().LockNow();
        QVERIFY(program_->Controller().IsLocked());
        const auto locked = Layout();
        QCOMPARE(Labels(locked), (QStringList{"Unlock...", "-", "Quit"}));
        for (QAction* action : program_->session.Tray().Menu().actions()) {
            QVERIFY(!action->text().contains("Mail") && !action->text().contains("Work"));
        }
        // Unlock from the tray: the PIN, then the tokens again.
        WhenModalShows<LoginDialog>([](LoginDialog* login) {
            TypeInto(login, "pin", "2468");
            ClickButton(login, "ok");
        });
        Click(locked, "Unlock...");
        QTRY_VERIFY(!program_->Controller().IsLocked());
        QVERIFY(Labels(Layout()).contains("Mail & Chat"));
    }

    void closeToTrayHidesTheWindowAndTheViewMenuOffersTheSwitches() {
        Start();
        MainWindow& window = program_->Window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto viewEntry = [this](CommandId command) -> std::optional<bool> {
            for (const MenuEntry& top : program_->Controller().Menu(MenuId::TokenList)) {
                for (const MenuEntry& popup : top.children) {
                    for (const MenuEntry& entry : popup.children) {
                        if (entry.command == command) {
                            return entry.checked;
                        }
                    }
                }
            }
            return std::nullopt;
        };
        QCOMPARE(viewEntry(CommandId::CloseToTray), std::optional<bool>(false));
        QCOMPARE(viewEntry(CommandId::StartInTray), std::optional<bool>(false));
        // On: closing hides the window, the program runs on.
        window.RunCommand(CommandId::CloseToTray);
        QCOMPARE(viewEntry(CommandId::CloseToTray), std::optional<bool>(true));
        QVERIFY(program_->settings.CloseToTray());
        bool closed = false;
        connect(&window, &MainWindow::closing, this, [&closed] { closed = true; });
        window.close();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!closed);
        // Show window brings it back; the tray's Quit ends it.
        Click(Layout(), "Show window");
        QTRY_VERIFY(window.isVisible());
        Click(Layout(), "Quit");
        QTRY_VERIFY(closed);
    }

    void startInTrayKeepsTheWindowHidden() {
        Start(std::nullopt, true);
        MainWindow& window = program_->Window();
        QTest::qWait(300);
        QVERIFY(!window.isVisible());
        // Nothing computed for a window nobody sees.
        QVERIFY(!window.GlanceTimer().isActive());
        Click(Layout(), "Mail & Chat");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     QString::fromStdString(OathtoolTotp(kRfc4226Key, kNow, 30)));
        QVERIFY(!window.isVisible());
        Click(Layout(), "Show window");
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

}  // namespace
}  // namespace zentrova::test

// A private session bus and a virtual display of the test's own, started before the application
// connects (Qt looks for the watcher when the tray icon is made); without them the test skips.
int main(int argc, char** argv) {
    zentrova::test::TempDir userDirectories("zentrova-gui-test");
    zentrova::test::UseTemporaryUserDirectories(userDirectories.Path());
    zentrova::test::PrivateBus bus;
    zentrova::test::VirtualDisplay display("1280x800x24");
    QString skipReason = !bus.Started() ? bus.Problem() : display.Problem();
    if (skipReason.isEmpty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toLocal8Bit().constData(), 1);
        ::setenv("DISPLAY", display.Display().toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        // The generic theme: it speaks StatusNotifierItem when a watcher is there.
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("QT_QPA_PLATFORMTHEME");
        ::unsetenv("WAYLAND_DISPLAY");
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        zentrova::test::TrayTest test(skipReason);
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
#include "tray_test.moc"
