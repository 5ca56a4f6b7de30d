// Under a real window manager (openbox on Xvfb, a 1280x800 screen at scale 2): the main window's
// first placement keeps its frame inside the screen, and a form dialog opens centred on the
// window rather than where the manager would put a window it knows nothing about.
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "desktop_services.h"
#include "gui/dialog_windows.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

class WindowManagerTest : public QObject {
    Q_OBJECT

public:
    explicit WindowManagerTest(QString skipReason) : skipReason_(std::move(skipReason)) {}

private:
    QString skipReason_;
    TempDir dir_{"gui-window-manager"};

    static QString Describe(const QRect& rect) {
        return QString("%1,%2 %3x%4")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    }

private slots:
    void init() {
        if (!skipReason_.isEmpty()) {
            QSKIP(qPrintable(skipReason_));
        }
    }

    void theFirstPlacementKeepsTheFrameOnScreen() {
        WriteStore(dir_.Path(), {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key)});
        ProgramUnderTest program(dir_.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        // The manager frames the window, then the frame is moved inside the screen.
        QTRY_VERIFY(window.frameGeometry() != window.geometry());
        QTRY_VERIFY2_WITH_TIMEOUT(
            available.contains(window.frameGeometry()),
            qPrintable(Describe(window.frameGeometry()) + " on " + Describe(available)), 3000);
        QVERIFY(window.SoftKeys().isVisible());

        // Change PIN opens centred on the window.
        QPoint dialogCentre;
        QRect dialogFrame;
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            QTest::qWait(300);  // the manager has framed and placed it
            dialogCentre = dialog->geometry().center();
            dialogFrame = dialog->frameGeometry();
            dialog->reject();
        });
        window.RunCommand(CommandId::ChangePin);
        const QPoint offset = dialogCentre - window.geometry().center();
        QVERIFY2(offset.manhattanLength() <= 24,
                 qPrintable(QString("dialog centred %1,%2 off the window's centre")
                                .arg(offset.x())
                                .arg(offset.y())));
        QVERIFY2(available.contains(dialogFrame), qPrintable(Describe(dialogFrame)));
    }
};

}  // namespace
}  // namespace zentrova::test

// A virtual display and openbox of the test's own, at scale 2, started before the application
// connects; without them the test skips.
int main(int argc, char** argv) {
    zentrova::test::TempDir userDirectories("zentrova-gui-test");
    zentrova::test::UseTemporaryUserDirectories(userDirectories.Path());
    zentrova::test::VirtualDisplay display("1280x800x24");
    QString skipReason = display.Problem();
    std::unique_ptr<zentrova::test::WindowManager> manager;
    if (display.Started()) {
        ::setenv("DISPLAY", display.Display().toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        manager = std::make_unique<zentrova::test::WindowManager>();
        if (!manager->Started()) {
            skipReason = manager->Problem();
        }
        ::usleep(500 * 1000);  // openbox takes the screen
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        zentrova::test::WindowManagerTest test(skipReason);
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
#include "window_manager_test.moc"
