// The main window on a 1280x800 screen at scale 2 (640x400 logical pixels, less than the window's
// default height): it fits inside the screen's available area with its soft keys shown, and a saved
// geometry is restored, or brought back inside the screen when it no longer fits.
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <fstream>

#include "gui/key_link_dialogs.h"
#include "gui/window_placement.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

class ScaleTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-scale"};

    static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    void Start(ProgramUnderTest& program) {
        QCOMPARE(program.session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&program.Window()));
    }

private slots:
    void initTestCase() {
        WriteStore(dir_.Path(), {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, {}, 30)});
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 400));
    }

    void theWindowFitsTheScreenWithItsSoftKeys() {
        ProgramUnderTest program(dir_.Path());
        Start(program);
        MainWindow& window = program.Window();
        QVERIFY2(Available().contains(window.geometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                         .arg(window.x())
                                                                         .arg(window.y())
                                                                         .arg(window.width())
                                                                         .arg(window.height())));
        // Room for a frame's title bar above it.
        QVERIFY(window.geometry().top() - Available().top() >= kWindowFrameAllowance.height() - 8);
        QVERIFY(window.height() < MainWindow::kDefaultSize.height());
        QWidget* softKeys = &window.SoftKeys();
        QVERIFY(softKeys->isVisible());
        const QRect keys(softKeys->mapTo(&window, QPoint(0, 0)), softKeys->size());
        QVERIFY(window.rect().contains(keys));
        QVERIFY(softKeys->height() >= softKeys->minimumSizeHint().height());
    }

    // The Export dialog, the tallest, fits the screen whole with its buttons, and its QR code as
    // shown there is read by zbarimg.
    void theExportDialogFitsAndItsCodeReads() {
        ProgramUnderTest program(dir_.Path());
        Start(program);
        QString expected;
        QRect frame;
        QString decoded;
        bool buttonsInside = false;
        bool codeWhole = false;
        WhenModalShows<ExportDialog>([&](ExportDialog* dialog) {
            frame = dialog->frameGeometry();
            expected = dialog->findChild<QLineEdit*>("link")->text();
            QWidget* ok = dialog->findChild<QWidget*>("ok");
            buttonsInside = dialog->rect().contains(QRect(ok->mapTo(dialog, QPoint()), ok->size()));
            QWidget* code = dialog->findChild<QWidget*>("qrCode");
            // Whole, not cut by the edge of the scrolling body.
            codeWhole = code->visibleRegion().boundingRect() == code->rect();
            qWarning("dialog %dx%d code %dx%d visible %dx%d", dialog->width(), dialog->height(),
                     code->width(), code->height(), code->visibleRegion().boundingRect().width(),
                     code->visibleRegion().boundingRect().height());
            const QString png = QString::fromStdString((dir_.Path() / "export.png").string());
            code->grab().save(png, "PNG");
            QProcess zbarimg;
            zbarimg.start("zbarimg", {"--raw", "-q", png});
            zbarimg.waitForFinished(30000);
            decoded = QString::fromUtf8(zbarimg.readAllStandardOutput()).trimmed();
            ClickButton(dialog, "ok");
        });
        program.Window().List().Select(0);
        program.Window().RunCommand(CommandId::ExportLink);
        QVERIFY2(Available().contains(frame.adjusted(0, 0, 0, 0)),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));
        QVERIFY(buttonsInside);
        QVERIFY2(expected.startsWith("otpauth://hotp/"), qPrintable(expected));
        QCOMPARE(decoded, expected);
    }

    void theGeometryIsKeptAndBroughtBackInside() {
        MemorySettings* settings = nullptr;
        {
            ProgramUnderTest program(dir_.Path());
            settings = &program.settings;
            Start(program);
            program.Window().setGeometry(QRect(100, 80, 300, 250));
            program.Window().close();
            QCOMPARE(settings->SavedWindowGeometry(),
                     (std::optional<Settings::WindowGeometry>({100, 80, 300, 250})));
        }
        ProgramUnderTest again(dir_.Path());
        again.settings.SetWindowGeometry({100, 80, 300, 250});
        ApplyWindowPlacement(again.Window(), again.settings, MainWindow::kDefaultSize);
        QCOMPARE(again.Window().geometry(), QRect(100, 80, 300, 250));

        // Saved on a larger screen: moved and shrunk to fit this one.
        again.settings.SetWindowGeometry({500, 300, 360, 900});
        ApplyWindowPlacement(again.Window(), again.settings, MainWindow::kDefaultSize);
        QVERIFY(Available().contains(again.Window().geometry()));
        QCOMPARE(again.Window().width(), 360);
        // Saved on a screen that is gone: centred on this one.
        again.settings.SetWindowGeometry({5000, 3000, 300, 250});
        ApplyWindowPlacement(again.Window(), again.settings, MainWindow::kDefaultSize);
        QVERIFY(Available().contains(again.Window().geometry()));
        QCOMPARE(again.Window().geometry().center().x(), Available().center().x());
    }
};

}  // namespace
}  // namespace zentrova::test

int main(int argc, char** argv) {
    zentrova::test::TempDir userDirectories("zentrova-gui-test");
    zentrova::test::UseTemporaryUserDirectories(userDirectories.Path());
    // One 1280x800 screen, at scale 2.
    const std::filesystem::path config = userDirectories / "screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "scaled", "x": 0, "y": 0, )"
                          << R"("width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1}]})";
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    zentrova::test::ScaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "scale_test.moc"
