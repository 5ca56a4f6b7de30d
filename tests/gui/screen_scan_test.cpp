// Scan Screen in Add from link or QR code: under a virtual X display (Xvfb) a window shows a QR
// code made by qrencode, and the dialog reads it from the screen, with the refusals of image
// files; on Wayland's path a stand-in screenshot portal on a private D-Bus bus hands over a file,
// which is read and removed.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "desktop_services.h"
#include "gui/key_link_dialogs.h"
#include "gui/screen_capture.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

const QString kLink = "otpauth://totp/ACME:carol?secret=JBSWY3DPEHPK3PXP&issuer=ACME";

// A PNG of text's QR code, made by qrencode; empty when it failed.
QString QrencodeFile(const QString& directory, const QString& name, const QString& text) {
    const QString file = directory + "/" + name;
    QProcess qrencode;
    qrencode.start("qrencode", {"-o", file, "-s", "4", "-m", "4", text});
    if (!qrencode.waitForFinished(30000) || qrencode.exitCode() != 0) {
        return {};
    }
    return file;
}

// The screenshot portal as the program calls it: answers with response and, when it is 0, the
// file's URI, on the request path it was told to use.
class FakeScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakeScreenshotPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint response = 0;
    QString file;
    QVariantMap options;

public slots:
    QDBusObjectPath Screenshot(const QString& /*parentWindow*/, const QVariantMap& asked,
                               const QDBusMessage& message) {
        options = asked;
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                             asked.value("handle_token").toString();
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                QDBusMessage signal =
                    QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
                QVariantMap results;
                if (response == 0) {
                    results["uri"] = QUrl::fromLocalFile(file).toString();
                }
                signal << response << results;
                bus_.send(signal);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection bus_;
};

class ScreenScanTest : public QObject {
    Q_OBJECT

public:
    explicit ScreenScanTest(QString noDisplay) : noDisplay_(std::move(noDisplay)) {}

private:
    QString noDisplay_;  // why there is no X display; empty when there is one
    TempDir dir_{"gui-scan"};
    TempDir files_{"gui-scan-files"};

private slots:
    void scanReadsTheCodeOnTheScreenWithTheRefusalsOfImages() {
        if (!noDisplay_.isEmpty()) {
            QSKIP(qPrintable("no X display for the screen grab: " + noDisplay_));
        }
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(!ScreenNeedsPortal());
        const QString link = QrencodeFile(files_.Path().c_str(), "link.png", kLink);
        const QString web = QrencodeFile(files_.Path().c_str(), "web.png", "https://example.test/");
        QVERIFY2(!link.isEmpty() && !web.isEmpty(), "qrencode failed");

        // A window with the code, as a browser would show it, away from the program's windows.
        QLabel shown;
        shown.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        shown.setPixmap(QPixmap(link));
        shown.move(20, 20);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));

        ProgramUnderTest program(dir_.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        program.Window().move(400, 400);
        AddLinkDialog dialog(program.Controller(), nullptr);
        dialog.move(700, 20);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* links = dialog.findChild<QPlainTextEdit*>("links");
        auto* report = dialog.findChild<QLabel*>("report");
        QVERIFY(links != nullptr && report != nullptr);

        // Scan Screen by its mnemonic; the X server may still be drawing the code.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
                return links->toPlainText().contains(kLink);
            }(),
            20000);
        QCOMPARE(links->toPlainText(), kLink + "\n");
        ClickButton(&dialog, "ok");
        QCOMPARE(dialog.AddedCount(), 1);
        QCOMPARE(program.store.GetTokenCount(), 1);
        QCOMPARE(QString::fromStdString(std::string(TextField(program.store.GetToken(0)->label))),
                 QString("ACME: carol"));
        QCOMPARE(program.Window().List().Model().rowCount(), 1);

        // A code that is no otpauth:// link is refused at Add, as from an image file.
        shown.setPixmap(QPixmap(web));
        dialog.show();  // Add closed it
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                links->clear();
                dialog.ScanScreen();
                return links->toPlainText() == "https://example.test/\n";
            }(),
            20000);
        ClickButton(&dialog, "ok");
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.AddedCount(), 1);
        QCOMPARE(report->text(),
                 QString("0 of 1 tokens added.\nLine 1: This is not an otpauth:// link."));
        QCOMPARE(links->toPlainText(), QString("https://example.test/"));

        // No code on the screen: said so.
        shown.hide();
        links->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.ScanScreen(), 20000);
        QCOMPARE(report->text(),
                 QString("No QR code was found on the screen. Show the code where no window "
                         "covers it."));
        QVERIFY(links->toPlainText().isEmpty());
    }

    void portalScreenshotIsReadAndRemoved() {
        PrivateBus bus;
        if (!bus.Started()) {
            QSKIP(qPrintable("no private D-Bus bus could be started: " + bus.Problem()));
        }
        QDBusConnection program = QDBusConnection::connectToBus(bus.Address(), "program");
        QDBusConnection desktop = QDBusConnection::connectToBus(bus.Address(), "desktop");
        QVERIFY(program.isConnected() && desktop.isConnected());
        const StringTable& english = StringTable::English();

        // No portal on the bus.
        ScreenPictures none = PortalScreenshot(english, program);
        QVERIFY(none.images.empty());
        QVERIFY2(none.problem.startsWith("The screen cannot be read: "), qPrintable(none.problem));

        FakeScreenshotPortal portal(desktop);
        QVERIFY(desktop.registerService("org.freedesktop.portal.Desktop"));
        QVERIFY(desktop.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots));
        // Answered: the file is read, then removed (it shows the code's secret).
        portal.file = QrencodeFile(files_.Path().c_str(), "portal.png", kLink);
        QVERIFY(!portal.file.isEmpty());
        ScreenPictures taken = PortalScreenshot(english, program);
        QVERIFY2(taken.problem.isEmpty(), qPrintable(taken.problem));
        QCOMPARE(taken.images.size(), std::size_t{1});
        QCOMPARE(ReadQrCodes(taken.images[0]), std::vector<std::string>{kLink.toStdString()});
        QVERIFY(!QFile::exists(portal.file));
        QCOMPARE(portal.options.value("interactive").toBool(), false);

        // Cancelled or refused by the desktop.
        portal.response = 1;
        ScreenPictures refused = PortalScreenshot(english, program);
        QVERIFY(refused.images.empty());
        QCOMPARE(refused.problem, QString("The desktop did not hand over a picture of the screen "
                                          "(it was cancelled or refused)."));
        desktop.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus("program");
        QDBusConnection::disconnectFromBus("desktop");
    }
};

}  // namespace
}  // namespace zentrova::test

// A virtual X display of the test's own, started before the application connects to it; without
// one the grab test skips and the rest runs offscreen.
int main(int argc, char** argv) {
    zentrova::test::TempDir userDirectories("zentrova-gui-test");
    zentrova::test::UseTemporaryUserDirectories(userDirectories.Path());
    zentrova::test::VirtualDisplay display;
    if (display.Started()) {
        ::setenv("DISPLAY", display.Display().toLocal8Bit().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        ::unsetenv("WAYLAND_DISPLAY");
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        zentrova::test::ScreenScanTest test(display.Started() ? QString() : display.Problem());
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
#include "screen_scan_test.moc"
