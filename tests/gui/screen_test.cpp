// The desktop side of the screen: busy work off the user-interface thread behind a modal
// indicator, Copy marked secret and cleared later, Login handing the URL to the desktop, the
// soft keys and the context menu with every entry, keyboard use, the result view's painting, and
// token icons from their bitmap files.
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gui/qt_screen.h"
#include "gui_fixture.h"
#include "peers/hostile_server.h"
#include "store/data_directory.h"
#include "store/token_record.h"
#include "support/fixed_device.h"
#include "xmlrpc/xmlrpc_client.h"

namespace zentrova::test {
namespace {

// Only the first token in init ("Office VPN") gets this value; the second ("Webmail") gets an
// empty one, so the two rows differ in this field.
const std::string kHostKey = "ZentrovaHostKey-0001";

// Receives the URLs the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over is appended in arrival order; the Login test expects exactly one entry
    // after a single trigger.
    QList<QUrl> urls;
public slots:
    // Qt calls this slot by the name given to QDesktopServices::setUrlHandler ("open"), so
    // renaming it means the catcher no longer receives the URLs.
    void open(const QUrl& url) { urls << url; }
};

// Texts of a menu tree: "text" for commands, "text>" then the children for pop-ups, "-" for
// separators; disabled commands end in " (off)".
QStringList MenuTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            texts << "-";
        } else if (QMenu* popup = action->menu()) {
            // A pop-up is flattened in place: its text with ">", then its children's texts
            // recursively, then "<" to mark where its children end. For example, the View menu
            // yields "&View>", its entries, "<".
            texts << action->text() + ">";
            texts << MenuTexts(*popup);
            texts << "<";
        } else {
            // The suffixes are added in a fixed order, so a disabled checked command reads "text
            // (off) (checked)"; an enabled unchecked one is the bare text.
            texts << action->text() + (action->isEnabled() ? "" : " (off)") +
                         (action->isChecked() ? " (checked)" : "");
        }
    }
    return texts;
}

// init builds a fresh program over a freshly written two-token store before each test slot, and
// cleanup destroys it. Settings, clipboard timers and deleted tokens therefore do not carry from
// one test into the next.
class ScreenTest : public QObject {
    Q_OBJECT

private:
    // The store's directory; init wipes and rewrites it before every test.
    TempDir dir_{"gui-screen"};
    // Held by pointer so init can build it again for each test and cleanup can destroy it.
    std::unique_ptr<ProgramUnderTest> program_;

    // Dereferences program_, so it is only valid between init and cleanup.
    MainWindow& Window() { return program_->Window(); }

private slots:
    void init() {
        // Removes what earlier tests left on disk, such as the store saved by closingSavesTheStore
        // and the icon folder from tokenIconsComeFromTheirBitmapFiles.
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(),
                   {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, kHostKey, 30),
                    HotpToken("Webmail", "ZT1002", "alice", kRfc4226Key, {}, 30)});
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        // Tests assume a running session with its window exposed; a failure here returns from init
        // and the test slot is not run.
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    }
    void cleanup() { program_.reset(); }

    // The zero-delay timer can only fire if the event loop keeps running while RunBusy blocks. The
    // work polls eventLoopRan for up to 1000 × 10 ms = 10 s. If the work ran on the interface
    // thread, the timer could not fire, the loop would run out, and eventLoopRan would stay false.
    void busyWorkRunsOffTheInterfaceThreadWhileTheWindowPaints() {
        QtScreen& screen = program_->session.Screen();
        std::atomic<bool> eventLoopRan{false};
        std::atomic<bool> workOnOtherThread{false};
        QString modalDuringWork;
        int paintsDuringWork = 0;
        // The interface thread answers while the work waits for it: only possible when the work
        // runs elsewhere and the event loop keeps going.
        QTimer::singleShot(0, &Window(), [&] {
            // While the work waits, the active modal widget is expected to be the busy indicator,
            // whose object name is "busy".
            QWidget* modal = QApplication::activeModalWidget();
            modalDuringWork = modal != nullptr ? modal->objectName() : QString();
            // repaint() paints synchronously, so reaching the count below shows the window can
            // paint during the work.
            Window().repaint();
            ++paintsDuringWork;
            eventLoopRan = true;
        });
        // Taken on the calling thread so the work can tell whether it runs on a different one.
        const std::thread::id gui = std::this_thread::get_id();
        screen.RunBusy([&] {
            workOnOtherThread = std::this_thread::get_id() != gui;
            for (int i = 0; i < 1000 && !eventLoopRan; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        QVERIFY(workOnOtherThread);
        QVERIFY(eventLoopRan);
        QCOMPARE(paintsDuringWork, 1);
        QCOMPARE(modalDuringWork, QString("busy"));
        // Once RunBusy returns, neither the modal indicator nor an override cursor may remain.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // What the work throws reaches the caller.
        bool caught = false;
        try {
            // The exception is thrown inside the work. It must reach this catch with its message
            // intact; only an exact match of "no route to host" sets caught.
            screen.RunBusy([] { throw std::runtime_error("no route to host"); });
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "no route to host";
        }
        QVERIFY(caught);
        // The override cursor must be restored on the throwing path too, not only on normal
        // return.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Cancel in the busy indicator ends a call to a server that never answers, by keyboard too.
    void cancelInTheBusyIndicatorEndsACallToASilentServer() {
        // Its "silent" endpoint, used below, is the server that never answers.
        HostileServer server;
        QVERIFY(server.Started());
        QtScreen& screen = program_->session.Screen();
        // The same cancel is done twice: first by clicking the button, then by Escape on the
        // indicator.
        for (const bool byKeyboard : {false, true}) {
            std::atomic<bool> cancel{false};
            // The client and RunCancellableBusy share this flag, so setting it from the indicator
            // is what makes Execute give up.
            XmlRpcClient client(server.Url("silent"), {.cancel = &cancel});
            std::chrono::steady_clock::time_point cancelledAt;
            QString cancelName;
            // The timer fires 500 ms into the hanging call, while the indicator is showing.
            // cancelledAt is taken just before cancelling, so took measures only the time from
            // cancel to return.
            QTimer::singleShot(500, &Window(), [&] {
                QWidget* busy = QApplication::activeModalWidget();
                // A failing QVERIFY here returns from the lambda, not from the test; the failure
                // is still recorded.
                QVERIFY(busy != nullptr && busy->objectName() == "busy");
                auto* button = busy->findChild<QPushButton*>("busyCancel");
                QVERIFY(button != nullptr);
                cancelName = button->accessibleName();
                cancelledAt = std::chrono::steady_clock::now();
                if (byKeyboard) {
                    QTest::keyClick(busy, Qt::Key_Escape);
                } else {
                    button->click();
                }
            });
            CallResult call;
            // The call blocks until the work returns; call is filled inside the work and read only
            // afterwards.
            screen.RunCancellableBusy(
                [&] {
                    XmlRpcValue value;
                    call = client.Execute("tov.hello", XmlRpcValue(), value);
                },
                cancel);
            const auto took = std::chrono::steady_clock::now() - cancelledAt;
            // The failure must be reported as a cancellation, which the silent server alone would
            // not produce.
            QVERIFY(call.failure == CallFailure::Cancelled);
            QCOMPARE(cancelName, QString("Cancel"));
            // A second is the aim; the bound leaves room for a loaded machine.
            QVERIFY(took < std::chrono::seconds(3));
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }

    void copyMarksTheValueSecretAndClearsItLater() {
        // One second becomes the 1000 ms clear-timer interval checked below.
        program_->settings.SetClipboardClearSeconds(1);
        Window().RunCommand(CommandId::Otp);
        const QString value =
            Window().Result().LineLabel(ResultWidget::UserValue)->text().remove(QChar(' '));
        // The first value of a fresh store is expected to match the reference HOTP at counter 0.
        // Spaces are stripped because the label shows the value grouped.
        QCOMPARE(value.toStdString(), OathtoolHotp(kRfc4226Key, 0));
        // Ctrl+C in the result view copies the user value.
        QTest::keyClick(&Window().Result(), Qt::Key_C, Qt::ControlModifier);
        QClipboard* clipboard = QGuiApplication::clipboard();
        QCOMPARE(clipboard->text(), value);
        // The copy carries a MIME hint with the value "secret" next to the plain text.
        QCOMPARE(clipboard->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
        QVERIFY(program_->session.Screen().Clipboard().Timer().isActive());
        QCOMPARE(program_->session.Screen().Clipboard().Timer().interval(), 1000);
        // Waits up to 5 s for the 1 s timer to empty the clipboard.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QString(), 5000);

        // Something else copied meanwhile stays.
        Window().SoftKeys().RebuildPopup();
        // RebuildPopup comes first so the popup lists the result view's current commands before
        // Copy is looked up.
        FindCommandAction(*Window().SoftKeys().Popup(), CommandId::Copy)->trigger();
        QTRY_COMPARE(clipboard->text(), value);
        // Copying other text before the timer fires must stop the timer and leave that text alone.
        clipboard->setText("the user's own text");
        QTRY_VERIFY_WITH_TIMEOUT(!program_->session.Screen().Clipboard().Timer().isActive(), 5000);
        QCOMPARE(clipboard->text(), QString("the user's own text"));

        // 0 seconds: never cleared.
        program_->settings.SetClipboardClearSeconds(0);
        Window().RunCommand(CommandId::Copy);
        QVERIFY(!program_->session.Screen().Clipboard().Timer().isActive());
        QCOMPARE(clipboard->text(), value);
    }

    void loginHandsTheUrlWithTheValueToTheDesktop() {
        UrlCatcher catcher;
        // The catcher is a local object, so the handler is unset at the end; otherwise a later
        // https URL would go to a destroyed object.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        Window().RunCommand(CommandId::Otp);
        const QString value =
            Window().Result().LineLabel(ResultWidget::UserValue)->text().remove(QChar(' '));
        Window().SoftKeys().RebuildPopup();
        FindCommandAction(*Window().SoftKeys().Popup(), CommandId::Login)->trigger();
        // QTRY because the hand-over may arrive through the event loop rather than during
        // trigger().
        QTRY_COMPARE(catcher.urls.size(), 1);
        // The desktop gets the login address with the displayed value appended as the otp
        // parameter.
        QCOMPARE(catcher.urls.first().toString(), "https://login.example.test/sso?otp=" + value);
        QDesktopServices::unsetUrlHandler("https");
    }

    void softKeysAndContextMenuCarryEveryEntry() {
        SoftKeyBar& keys = Window().SoftKeys();
        keys.RebuildPopup();
        // In the list view the left key reads "OTP", and the popup holds the whole menu tree.
        QCOMPARE(keys.LeftKey()->text(), QString("OTP"));
        QCOMPARE(MenuTexts(*keys.Popup()), (QStringList{"&Sign",
                                                        "C&hallenge",
                                                        "&Copy",
                                                        "-",
                                                        "&Token Management>",
                                                        "&Download",
                                                        "&Install",
                                                        "&Add from link or QR code...",
                                                        "I&mport from another app...",
                                                        "&Back up...",
                                                        "&Restore from backup...",
                                                        "-",
                                                        "D&elete",
                                                        "-",
                                                        "S&ynchronise",
                                                        "-",
                                                        "&Properties",
                                                        "Re&name...",
                                                        "E&xport...",
                                                        "<",
                                                        "&View>",
                                                        "&Icon (checked)",
                                                        "&Small Icon",
                                                        "&List",
                                                        "&Detail",
                                                        "-",
                                                        "Codes at a &glance (checked)",
                                                        "<",
                                                        "-",
                                                        "Change &PIN",
                                                        "&Language>",
                                                        "&English (checked)",
                                                        QString::fromUtf8("E&spa\u00f1ol"),
                                                        QString::fromUtf8("\u4e2d\u6587(&C)"),
                                                        "<",
                                                        "-",
                                                        "&About",
                                                        "E&xit"}));
        // Unlike the soft-key popup, the context menu starts with "OTP" and names Delete "&Delete
        // Token".
        std::unique_ptr<QMenu> context = Window().BuildContextMenu();
        QCOMPARE(MenuTexts(*context), (QStringList{"OTP",
                                                   "&Copy",
                                                   "-",
                                                   "&Sign",
                                                   "C&hallenge",
                                                   "-",
                                                   "S&ynchronise",
                                                   "&Delete Token",
                                                   "-",
                                                   "&Properties",
                                                   "Re&name...",
                                                   "E&xport...",
                                                   "-",
                                                   "&View>",
                                                   "&Icon (checked)",
                                                   "&Small Icon",
                                                   "&List",
                                                   "&Detail",
                                                   "-",
                                                   "Codes at a &glance (checked)",
                                                   "<"}));
        // Once a value is shown, the keys become Back and Options, and the popup offers only Copy
        // and Login.
        Window().RunCommand(CommandId::Otp);
        keys.RebuildPopup();
        QCOMPARE(keys.LeftKey()->text(), QString("Back"));
        QCOMPARE(keys.RightKey()->text(), QString("Options"));
        QCOMPARE(MenuTexts(*keys.Popup()), (QStringList{"&Copy", "&Login"}));
        // Back leaves the result view and returns to the list.
        QTest::mouseClick(keys.LeftKey(), Qt::LeftButton);
        QVERIFY(!Window().IsResultShown());
    }

    void rightClickOpensTheContextMenuOnlyWithASelection() {
        QListView* list = Window().List().ListView();
        // The rectangle of row 1 ("Webmail"), used both to select it and to place the context-menu
        // event.
        const QRect item = list->visualRect(Window().List().Model().index(1, 0));
        QString shown;
        // The menu runs its own blocking loop, so a timer closes it. The timer records the object
        // name of whatever popup was open, which is then compared.
        auto closePopup = [&] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = popup->objectName();
                popup->close();
            }
        };
        // On a token: it is selected and the menu shows.
        QTimer::singleShot(200, closePopup);
        QContextMenuEvent onItem(QContextMenuEvent::Mouse, item.center(),
                                 list->viewport()->mapToGlobal(item.center()));
        // The right click selects row 1. The separate context-menu event then opens the menu,
        // which the 200 ms timer closes.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, item.center());
        QApplication::sendEvent(list->viewport(), &onItem);
        QCOMPARE(shown, QString("contextMenu"));
        QCOMPARE(Window().List().SelectedIndex(), 1);

        // Without a selection: nothing.
        Window().List().Select(-1);
        shown.clear();
        QTimer::singleShot(200, closePopup);
        QApplication::sendEvent(list->viewport(), &onItem);
        // 300 ms outlasts the 200 ms timer, so shown is checked after the timer has run.
        QTest::qWait(300);
        QCOMPARE(shown, QString());
        // Nor does a double-click or Enter ask for a value.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           QPoint(2, list->viewport()->height() - 2));
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!Window().IsResultShown());
    }

    void resultViewPaintsTheCountdownInItsTwoColours() {
        Window().List().Select(0);
        Window().RunCommand(CommandId::Otp);
        // The timer is stopped so that only the 15 manual Ticks move the countdown, which then
        // reads "15 s".
        Window().CountdownTimer().stop();
        for (int second = 0; second < 15; ++second) {  // half of 30
            program_->Controller().Tick();
        }
        Window().Result().RefreshCountdown();
        const QImage image = Window().Result().grab().toImage();
        // The bar takes the bottom BarHeight rows of the grabbed image; y is its middle row.
        const int barTop = image.height() - Window().Result().BarHeight();
        const int y = barTop + Window().Result().BarHeight() / 2;
        const int w = image.width();
        // Halfway through, a point an eighth in from the left and one an eighth in from the right
        // fall on opposite sides of the split, each in one of the bar's two colours.
        QCOMPARE(image.pixelColor(w / 8, y), QColor(114, 149, 247));
        QCOMPARE(image.pixelColor(w - w / 8, y), QColor(200, 200, 200));
        QCOMPARE(image.pixelColor(w / 8, barTop), QColor(Qt::black));  // the outline
        QCOMPARE(Window().Result().Countdown()->accessibleName(),
                 QString("Back to the list in 15 s"));
        // The bar's height follows the font: its text height plus 4.
        QCOMPARE(Window().Result().BarHeight(), Window().Result().fontMetrics().height() + 4);
        // Labels bold, values not.
        QVERIFY(Window().Result().LineLabel(ResultWidget::FirstLabel)->font().bold());
        QVERIFY(!Window().Result().LineLabel(ResultWidget::UserValue)->font().bold());
        // The OEM watermark sits behind the text, centred in the text area.
        const QRect area = Window().Result().TextArea();
        // A point one seventh down the text area, at its centre, must not be white because the
        // watermark is drawn there. Near the area's top-left corner the background stays white.
        QVERIFY(image.pixelColor(area.center().x(), area.top() + area.height() / 7) !=
                QColor(Qt::white));
        QCOMPARE(image.pixelColor(2, area.top() + 2), QColor(Qt::white));
    }

    void tokenIconsComeFromTheirBitmapFiles() {
        // A 2x2 bitmap: magenta is the transparent colour.
        std::filesystem::create_directories(dir_.Path() / kIconFolderName);
        // The file is named after the token's serial "ZT1003" inside the icon folder.
        const auto file = dir_.Path() / kIconFolderName / "ZT1003.bmp";
        QImage bitmap(2, 2, QImage::Format_RGB32);
        bitmap.setPixelColor(0, 0, QColor(255, 0, 255));
        bitmap.setPixelColor(1, 0, QColor(10, 120, 30));
        bitmap.setPixelColor(0, 1, QColor(10, 120, 30));
        bitmap.setPixelColor(1, 1, QColor(10, 120, 30));
        QVERIFY(bitmap.save(QString::fromStdString(file.string()), "BMP"));
        TokenRow withIcon{"Own icon", "ZT1003", "alice", file.string()};
        // This path points to a file that is never written, so this row must fall back to the
        // stock icon.
        TokenRow missing{"Missing icon", "ZT1004", "alice",
                         (dir_.Path() / "icons/none.bmp").string()};
        Window().List().SetRows({withIcon, missing});
        const QImage own = Window()
                               .List()
                               .Model()
                               .index(0, 0)
                               .data(Qt::DecorationRole)
                               .value<QIcon>()
                               .pixmap(32, 32)
                               .toImage();
        // The 2x2 bitmap is scaled to 32x32, so each pixel covers 16x16. (4,4) comes from the
        // magenta pixel and must be fully transparent; (28,28) comes from a green pixel.
        QCOMPARE(own.size(), QSize(32, 32));
        QCOMPARE(own.pixelColor(4, 4).alpha(), 0);
        QCOMPARE(own.pixelColor(28, 28), QColor(10, 120, 30));
        const QImage fallback = Window()
                                    .List()
                                    .Model()
                                    .index(1, 0)
                                    .data(Qt::DecorationRole)
                                    .value<QIcon>()
                                    .pixmap(32, 32)
                                    .toImage();
        // The row whose file is missing shows exactly the built-in 32-pixel token icon.
        QCOMPARE(fallback, QIcon(":/zentrova/token-32.png").pixmap(32, 32).toImage());
        QCOMPARE(Window().List().SelectedIndex(), -1);  // filling leaves no selection
    }

    void closingSavesTheStore() {
        // Delete reaches the file when the window closes.
        WhenModalShows<QMessageBox>([](QMessageBox* box) { ClickButton(box, "yes"); });
        // Row 1 is "Webmail", so "Office VPN" must be the only token left on disk.
        Window().List().Select(1);
        Window().RunCommand(CommandId::Delete);
        QCOMPARE(Window().List().Model().rowCount(), 1);
        // Closing the window is what writes the deletion; the store is then read back from the
        // directory to check it.
        Window().close();
        TokenStore reread(TestStoreOptions(dir_.Path()));
        QVERIFY(reread.LoadHeader());
        QVERIFY(reread.LoadRecords());
        QCOMPARE(reread.GetTokenCount(), 1);
        QCOMPARE(QString::fromStdString(std::string(TextField(reread.GetToken(0)->label))),
                 QString("Office VPN"));
        reread.ForbidWriteBack();
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::ScreenTest)
#include "screen_test.moc"
