// The desktop program end to end under the offscreen platform: opening a PIN-protected store
// through the Login dialog, OTPs checked against oathtool, the countdown returning to the list,
// the four views, Install through its dialog, and a second copy activating the first.
#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui/single_instance.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

// RFC 4226's key, and a second key of our own for host values.
const std::string kHostKey = "ZentrovaHostKey-0001";
const std::string kOtherKey = "another user key 42!";

// The last number is how many seconds the OTP screen stays up: the first token counts down from 30
// and the second from 3. Webmail has no host key, so it shows only the user value.
std::vector<TokenRecord> SampleTokens() {
    return {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, kHostKey, 30),
            HotpToken("Webmail", "ZT1002", "alice@example.test", kOtherKey, {}, 3),
            HotpToken("Payroll", "ZT1003", "a.smith", kOtherKey, kHostKey, 60)};
}

// A line's text; a value without the blanks that group its digits for reading.
QString LineText(MainWindow& window, ResultWidget::Line line) {
    // Only the value lines are grouped with blanks. Labels keep their spaces, so "User Password"
    // compares as written.
    QString text = window.Result().LineLabel(line)->text();
    if (line == ResultWidget::UserValue || line == ResultWidget::HostValue) {
        text.remove(QChar(' '));
    }
    return text;
}

bool LineShown(MainWindow& window, ResultWidget::Line line) {
    // Tests visibility relative to the result widget. A line hidden inside that widget reads as
    // not shown, whether or not the widget is on screen.
    return window.Result().LineLabel(line)->isVisibleTo(&window.Result());
}

void PressKey(MainWindow& window, Qt::Key key) {
    // Keys go to the widget that has focus, falling back to the window when no widget has focus.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &window, key);
}

// The action of a command in the right soft key's pop-up, as it would show now.
QAction* MenuCommand(MainWindow& window, CommandId command) {
    // Rebuilt before the lookup, so enabled states follow the current selection and list. The
    // result is nullptr when the command is not in the pop-up.
    window.SoftKeys().RebuildPopup();
    return FindCommandAction(*window.SoftKeys().Popup(), command);
}

// Chooses a command from the pop-up and lets it run (commands run from the event loop).
void Choose(MainWindow& window, CommandId command) {
    QAction* action = MenuCommand(window, command);
    QVERIFY2(action != nullptr, "the command is not in the menu");
    QVERIFY(action->isEnabled());
    action->trigger();
    QCoreApplication::processEvents();
}

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void pinProtectedStoreOpensThroughTheLoginDialog() {
        TempDir dir("gui-login");
        WriteStore(dir.Path(), SampleTokens(), std::string("2468"));
        ProgramUnderTest program(dir.Path());

        QStringList seen;
        // First a wrong PIN, its message, then the right PIN.
        WhenModalShows<LoginDialog>([&](LoginDialog* login) {
            seen << login->windowTitle();
            auto* pin = login->findChild<QLineEdit*>("pin");
            // Records whether the PIN is typed masked, without reading what was typed.
            seen << (pin->echoMode() == QLineEdit::Password ? "masked" : "clear");
            seen << login->findChild<QAbstractButton*>("ok")->text();
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                seen << box->windowTitle() << box->text()
                     << (box->icon() == QMessageBox::Critical ? "stop icon" : "other icon");
                WhenModalShows<LoginDialog>([&](LoginDialog* again) {
                    TypeInto(again, "pin", "2468");
                    ClickButton(again, "ok");
                });
                ClickButton(box, "ok");
            });
            // The wrong PIN is typed only after the handlers for the error box and the second
            // Login are in place.
            TypeInto(login, "pin", "1357");
            ClickButton(login, "ok");
        });
        QCOMPARE(program.session.Start(), StartResult::Running);
        // The recorded texts in order: the Login title, the echo mode, the OK button's text, then
        // the error box's title, its text and its icon.
        QCOMPARE(seen, (QStringList{"Login", "masked", "Login", "Vostrel Zentrova",
                                    "Incorrect PIN. Attempts left: 3", "stop icon"}));
        QVERIFY(program.Window().isVisible());
        QCOMPARE(program.Window().windowTitle(), QString("Vostrel Zentrova"));
        QCOMPARE(program.Window().List().Model().rowCount(), 3);
        QCOMPARE(program.Window().List().SelectedIndex(), 0);
        QCOMPARE(program.Window().SoftKeys().LeftKey()->text(), QString("OTP"));
        QCOMPARE(program.Window().SoftKeys().RightKey()->text(), QString("Menu"));
    }

    void cancelledLoginNeverShowsTheWindow() {
        TempDir dir("gui-login-cancel");
        WriteStore(dir.Path(), SampleTokens(), std::string("2468"));
        // The store's bytes are taken before start, to show that a cancelled login writes nothing
        // to the store.
        const auto before = ReadFileBytes(dir / "zentrova5.dat");
        {
            // The program lives in its own scope, so anything it writes while being destroyed is
            // already on disk when the bytes are compared.
            ProgramUnderTest program(dir.Path());
            WhenModalShows<LoginDialog>([](LoginDialog* login) { ClickButton(login, "cancel"); });
            QCOMPARE(program.session.Start(), StartResult::Closed);
            QVERIFY(!program.Window().isVisible());
        }
        QCOMPARE(ReadFileBytes(dir / "zentrova5.dat"), before);
    }

    void otpShowsTheLabelsAndTheValuesOfTheToken() {
        TempDir dir("gui-otp");
        WriteStore(dir.Path(), SampleTokens());
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Enter on the first token, selected at start.
        window.List().CurrentView()->setFocus();
        PressKey(window, Qt::Key_Return);
        QVERIFY(window.IsResultShown());
        QCOMPARE(LineText(window, ResultWidget::FirstLabel), QString("User Password"));
        // The first use of an HOTP token uses counter 0, on the user key and the host key alike.
        QCOMPARE(LineText(window, ResultWidget::UserValue).toStdString(),
                 OathtoolHotp(kRfc4226Key, 0));
        QVERIFY(LineShown(window, ResultWidget::SecondLabel));
        QCOMPARE(LineText(window, ResultWidget::SecondLabel), QString("Host Password"));
        QCOMPARE(LineText(window, ResultWidget::HostValue).toStdString(),
                 OathtoolHotp(kHostKey, 0));
        QCOMPARE(window.SoftKeys().LeftKey()->text(), QString("Back"));
        QCOMPARE(window.SoftKeys().RightKey()->text(), QString("Options"));
        // The values and the countdown carry accessible names.
        const QString user = LineText(window, ResultWidget::UserValue);
        QCOMPARE(window.Result().LineLabel(ResultWidget::UserValue)->accessibleName(),
                 "User Password: " + GroupedDigits(user));
        QCOMPARE(window.Result().Countdown()->accessibleName(),
                 QString("Back to the list in 30 s"));
        // Countdown() returns a const pointer, while queryAccessibleInterface takes a non-const
        // object, hence the cast.
        QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(
            const_cast<CountdownBar*>(window.Result().Countdown()));
        QVERIFY(countdown != nullptr);
        QCOMPARE(countdown->role(), QAccessible::ProgressBar);

        // Escape goes back; a double-click on the second token asks for its OTP.
        PressKey(window, Qt::Key_Escape);
        QVERIFY(!window.IsResultShown());
        QCOMPARE(window.SoftKeys().LeftKey()->text(), QString("OTP"));
        window.List().Select(1);
        QListView* list = window.List().ListView();
        // The double-click goes to the centre of row 1's cell on the viewport, where the view
        // takes mouse input.
        const QRect item = list->visualRect(window.List().Model().index(1, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QVERIFY(window.IsResultShown());
        QCOMPARE(LineText(window, ResultWidget::UserValue).toStdString(),
                 OathtoolHotp(kOtherKey, 0));
        QVERIFY(!LineShown(window, ResultWidget::SecondLabel));
        QVERIFY(!LineShown(window, ResultWidget::HostValue));
        // Without a host value the two lines stay where four would be.
        const int h = window.Result().fontMetrics().height();
        const QRect area = window.Result().TextArea();
        QCOMPARE(window.Result().LineLabel(ResultWidget::FirstLabel)->y(),
                 area.top() + (area.height() - 4 * h - 15) / 2);

        // The counter moved: the next OTP is the value at counter 1.
        window.RunCommand(CommandId::Back);
        window.RunCommand(CommandId::Otp);
        QCOMPARE(LineText(window, ResultWidget::UserValue).toStdString(),
                 OathtoolHotp(kOtherKey, 1));
    }

    void countdownReturnsToTheList() {
        TempDir dir("gui-countdown");
        WriteStore(dir.Path(), SampleTokens());
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        window.List().Select(1);  // a 3-second token
        window.RunCommand(CommandId::Otp);
        QVERIFY(window.IsResultShown());
        // The timer ticks once a second while the result is shown.
        QVERIFY(window.CountdownTimer().isActive());
        QCOMPARE(window.CountdownTimer().interval(), 1000);
        QCOMPARE(window.Result().Countdown()->accessibleName(), QString("Back to the list in 3 s"));

        // Seconds pass faster here; the ticks are the same.
        QStringList names;
        // The timer's own handler was connected earlier, so this one runs after it and records the
        // name as each tick left it.
        connect(&window.CountdownTimer(), &QTimer::timeout, &window,
                [&] { names << window.Result().Countdown()->accessibleName(); });
        // With a 5 ms interval the 3-second countdown runs through in a few milliseconds.
        window.CountdownTimer().setInterval(5);
        // QTRY_VERIFY keeps the event loop running while it polls, so the timer can fire until the
        // result closes.
        QTRY_VERIFY(!window.IsResultShown());
        QVERIFY(!window.CountdownTimer().isActive());
        // Four ticks for a 3-second token: three count down to 0, and the fourth, with the name
        // still at 0, returns to the list and stops the timer.
        QCOMPARE(names, (QStringList{"Back to the list in 2 s", "Back to the list in 1 s",
                                     "Back to the list in 0 s", "Back to the list in 0 s"}));
        QCOMPARE(window.SoftKeys().LeftKey()->text(), QString("OTP"));
        // The selection stays on the token whose OTP was shown.
        QCOMPARE(window.List().SelectedIndex(), 1);
    }

    void viewsSwitchThroughTheMenu() {
        TempDir dir("gui-views");
        WriteStore(dir.Path(), SampleTokens());
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TokenListWidget& list = window.List();
        QCOMPARE(list.Mode(), ViewMode::Icon);
        QCOMPARE(list.ListView()->viewMode(), QListView::IconMode);
        QCOMPARE(list.ListView()->iconSize(), QSize(32, 32));
        // Token 2 is selected to check that the selection follows the token through each view
        // change.
        list.Select(2);

        Choose(window, CommandId::ViewDetail);
        QCOMPARE(list.Mode(), ViewMode::Detail);
        QTreeView* detail = list.DetailView();
        QVERIFY(detail->isVisible());
        QVERIFY(!list.ListView()->isVisible());
        QStringList headers;
        // The detail view has three columns with these headers, in this order.
        for (int column = 0; column < 3; ++column) {
            headers << detail->model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(headers, (QStringList{"Label", "Serial Number", "User Name"}));
        QVERIFY(!detail->header()->isHidden());
        QCOMPARE(detail->model()->index(2, 1).data().toString(), QString("ZT1003"));
        QCOMPARE(detail->model()->index(2, 2).data().toString(), QString("a.smith"));
        QCOMPARE(list.SelectedIndex(), 2);  // the selection stays with the token

        Choose(window, CommandId::ViewSmallIcon);
        // Small Icon uses list mode flowing left to right with 16 px icons, which sets it apart
        // from the List view below.
        QCOMPARE(list.ListView()->viewMode(), QListView::ListMode);
        QCOMPARE(list.ListView()->flow(), QListView::LeftToRight);
        QCOMPARE(list.ListView()->iconSize(), QSize(16, 16));
        QVERIFY(list.ListView()->isVisible());

        Choose(window, CommandId::ViewList);
        QCOMPARE(list.ListView()->viewMode(), QListView::ListMode);
        QCOMPARE(list.ListView()->flow(), QListView::TopToBottom);
        QVERIFY(!list.ListView()->isWrapping());  // one token a line

        Choose(window, CommandId::ViewIcon);
        QCOMPARE(list.ListView()->viewMode(), QListView::IconMode);
        QCOMPARE(list.SelectedIndex(), 2);
        // Every token shows the default icon: none has a bitmap file.
        const QIcon icon = list.Model().index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(32, 32).toImage(),
                 QIcon(":/zentrova/token-32.png").pixmap(32, 32).toImage());
    }

    // Small Icon: cells side by side from the top, a long label ending inside its cell; List: one
    // token a line. Neither runs an item under another or out of the view.
    void smallIconAndListAreDistinctAndKeepLabelsInTheirCells() {
        TempDir dir("gui-view-cells");
        std::vector<TokenRecord> tokens = SampleTokens();
        // A long label that would overflow its cell unless the view cuts it inside the cell.
        tokens.push_back(HotpToken("Corporate single sign-on of the finance department (EU)",
                                   "ZT1004", "alice", kOtherKey));
        WriteStore(dir.Path(), tokens);
        ProgramUnderTest program(dir.Path());
        // Set before start, so the first passes run without the codes at a glance.
        program.settings.SetCodesAtGlance(false);
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListView* view = window.List().ListView();
        auto rects = [&] {
            // Pending layout is processed first, so the rectangles read are those of the view just
            // chosen.
            QCoreApplication::processEvents();
            QList<QRect> all;
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                all << view->visualRect(view->model()->index(row, 0));
            }
            return all;
        };
        // Formats each rectangle as x,y widthxheight for the failure messages.
        auto describe = [](const QList<QRect>& all) {
            QStringList texts;
            for (const QRect& rect : all) {
                texts << QString("%1,%2 %3x%4")
                             .arg(rect.x())
                             .arg(rect.y())
                             .arg(rect.width())
                             .arg(rect.height());
            }
            return texts.join("; ");
        };
        // Without the codes at a glance, then with them (a second line in Small Icon's cells).
        for (const CommandId mode :
             {CommandId::ViewSmallIcon, CommandId::ViewList, CommandId::CodesAtGlance,
              CommandId::ViewSmallIcon, CommandId::ViewList}) {
            // Turns the codes at a glance on between the two passes. No rectangles are checked for
            // this step.
            if (mode == CommandId::CodesAtGlance) {
                window.RunCommand(mode);
                QVERIFY(program.settings.CodesAtGlance());
                continue;
            }
            Choose(window, mode);
            const QList<QRect> all = rects();
            const QRect room = view->viewport()->rect();
            // The first cell must start within 4 px of the viewport's top.
            QVERIFY2(all.first().top() <= 4, qPrintable("a gap above: " + describe(all)));
            for (int i = 0; i < all.size(); ++i) {
                QVERIFY2(room.contains(all[i]), qPrintable("out of the view: " + describe(all)));
                for (int j = i + 1; j < all.size(); ++j) {
                    QVERIFY2(!all[i].intersects(all[j]), qPrintable("overlap: " + describe(all)));
                }
            }
            // Counts the cells whose top matches the first cell's top. Small Icon needs at least
            // two in that row, and List needs exactly one.
            int besideTheFirst = 0;
            for (const QRect& rect : all) {
                besideTheFirst += rect.top() == all.first().top() ? 1 : 0;
            }
            if (mode == CommandId::ViewSmallIcon) {
                QVERIFY2(besideTheFirst >= 2,
                         qPrintable("no cells side by side: " + describe(all)));
            } else {
                QVERIFY2(besideTheFirst == 1, qPrintable("not a line each: " + describe(all)));
            }
        }
    }

    void installThroughItsDialog() {
        TempDir dir("gui-install");
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QCOMPARE(window.List().Model().rowCount(), 0);
        // With an empty store, the list shows its empty note.
        QVERIFY(window.List().findChild<QLabel*>("emptyNote")->isVisibleTo(&window));
        // Without a token the commands on a token are greyed.
        QVERIFY(!MenuCommand(window, CommandId::Sign)->isEnabled());

        QStringList labels;
        WhenModalShows<InstallTokenDialog>([&](InstallTokenDialog* dialog) {
            labels << dialog->windowTitle();
            // Collects the window title, then every label's text in the order findChildren returns
            // them. The expected list leaves room for nothing beyond the three field captions.
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                labels << label->text();
            }
            TypeInto(dialog, "name", "Lab door");
            TypeInto(dialog, "serial", "12345");
            // Family 0, serial check digit 5, F 00000, secret 4711080815, Luhn digit 7.
            TypeInto(dialog, "seed", "050000047110808157");
            ClickButton(dialog, "ok");
        });
        Choose(window, CommandId::Install);
        QCOMPARE(labels, (QStringList{"Install Token", "Name:", "Serial:", "Seed:"}));
        QCOMPARE(window.List().Model().rowCount(), 1);
        QCOMPARE(window.List().Model().index(0, 0).data().toString(), QString("Lab door"));
        // Column 1 holds the serial typed into the dialog.
        QCOMPARE(window.List().Model().index(0, 1).data().toString(), QString("12345"));
        QCOMPARE(window.List().SelectedIndex(), 0);
        QVERIFY(!window.List().findChild<QLabel*>("emptyNote")->isVisibleTo(&window));

        // A seed that does not decode: "Failed to decode the token." captioned "Error" and why;
        // the dialog opens again with what was typed.
        QString message;
        QString kept;
        // A refused seed opens an error box, then the Install dialog again. Each handler is
        // registered inside the previous one before the click that opens the next dialog.
        WhenModalShows<InstallTokenDialog>([&](InstallTokenDialog* dialog) {
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                message = box->windowTitle() + "|" + box->text();
                WhenModalShows<InstallTokenDialog>([&](InstallTokenDialog* again) {
                    kept = again->findChild<QLineEdit*>("seed")->text();
                    ClickButton(again, "cancel");
                });
                ClickButton(box, "ok");
            });
            TypeInto(dialog, "name", "Broken");
            TypeInto(dialog, "serial", "12345");
            // The seed from above with its last digit changed from 7 to 0, so the check digit no
            // longer matches.
            TypeInto(dialog, "seed", "050000047110808150");
            ClickButton(dialog, "ok");
        });
        Choose(window, CommandId::Install);
        QCOMPARE(message, QString("Error|Failed to decode the token.\nThe seed's check digit does "
                                  "not match: check the seed for a typing error."));
        QCOMPARE(kept, QString("050000047110808150"));
        // The refused seed added nothing, so the list still holds one token.
        QCOMPARE(window.List().Model().rowCount(), 1);
    }

    void secondCopyActivatesTheFirst() {
        TempDir dir("gui-single");
        WriteStore(dir.Path(), SampleTokens());
        ProgramUnderTest program(dir.Path());
        SingleInstance first;  // the user's runtime directory, as the program uses
        // This test's instance holds the lock, so the started program finds a running copy.
        QVERIFY(first.Claim());
        connect(&first, &SingleInstance::activationRequested, &program.Window(),
                [&program] { program.Window().Activate(); });
        QCOMPARE(program.session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&program.Window()));

        // Another window has the focus when the second copy starts.
        QWidget other;
        other.setWindowTitle("other");
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);

        QSignalSpy requests(&first, &SingleInstance::activationRequested);
        QProcess second;
        second.setProgram(ZENTROVA_PROGRAM);
        second.start();
        QVERIFY(second.waitForStarted());
        // The second copy waits for the first to answer, which needs this event loop.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Exactly one activation request arrived, and the program's window became active.
        QCOMPARE(requests.count(), 1);
        QTRY_COMPARE(QApplication::activeWindow(), &program.Window());
    }

    void terminationSignalClosesLikeTheWindow() {
        // The real program over the user's data directory on this machine's device.
        const std::filesystem::path home = std::getenv("ZENTROVA_HOME");
        {
            // Writes a store with the factory default PIN and a single token, so the program opens
            // it without a Login dialog.
            TokenStore store({home, kFactoryDefaultPin});
            store.LoadHeader();
            store.AllowWriteBack();
            store.AddToken(HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, kHostKey, 30));
            QVERIFY(store.Save());
            store.ForbidWriteBack();
        }
        const auto before = ReadFileBytes(home / "zentrova5.dat");
        QProcess running;
        running.setProgram(ZENTROVA_PROGRAM);
        running.start();
        QVERIFY(running.waitForStarted());
        // Once it answers an activation request its event loop runs.
        SingleInstance probe;
        // Waits for the program's socket file to appear, then sends it an activation request. A
        // reply shows that its event loop is running before the signal is sent.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe.SocketPath()), 20000);
        QVERIFY(probe.ActivateRunningInstance(20000));
        running.terminate();  // SIGTERM
        QVERIFY(running.waitForFinished(20000));
        // A normal exit with code 0 means the signal was handled as a regular close, not as a
        // kill.
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        // Every change is saved when it is made, so closing with none pending writes nothing
        // (a save would draw a fresh record key and change the bytes).
        const auto after = ReadFileBytes(home / "zentrova5.dat");
        QVERIFY(after == before);
        // The file read back with the same PIN still holds its one token.
        TokenStore reread({home, kFactoryDefaultPin});
        QVERIFY(reread.LoadHeader());
        QVERIFY(reread.LoadRecords());
        QCOMPARE(reread.GetTokenCount(), 1);
        reread.ForbidWriteBack();
        std::filesystem::remove(home / "zentrova5.dat");
    }

    void builtProgramPrintsItsWindowTextsInTheChosenLanguage() {
        // The program in the build tree finds the source's language module through the link
        // beside it; ZENTROVA_EXIT_AFTER_FIRST_PAINT=texts prints what its window shows.
        TempDir dir("gui-texts");  // no store yet: the program makes one for this device
        const std::filesystem::path settings =
            std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Vostrel Security" /
            "ZentrovaCE.conf";
        std::filesystem::create_directories(settings.parent_path());
        // Written before the program starts, so it reads this language setting at start.
        WriteFileText(settings, "[General]\nLanguage=10\n");
        QProcess program;
        program.setProgram(ZENTROVA_PROGRAM);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZENTROVA_HOME", QString::fromStdString(dir.Path().string()));
        environment.insert("ZENTROVA_EXIT_AFTER_FIRST_PAINT", "texts");
        environment.remove("ZENTROVA_RESOURCE_DIR");
        program.setProcessEnvironment(environment);
        program.start();
        const bool finished = program.waitForFinished(20000);
        // The settings file is removed before any check, so a failing check that returns early
        // still leaves it removed.
        std::filesystem::remove(settings);
        QVERIFY(finished);
        QCOMPARE(program.exitCode(), 0);
        // The program prints one window text per line, so each text is one list entry.
        const QStringList texts = QString::fromUtf8(program.readAllStandardOutput()).split('\n');
        QVERIFY2(texts.contains("Menú"), qPrintable(texts.join(" | ")));
        QVERIFY(texts.contains("Buscar tokens"));
        // With the setting in effect, the untranslated "Menu" must not appear among the texts.
        QVERIFY(!texts.contains("Menu"));
    }

    // Without a language setting the program speaks the user's locale, as the C library orders
    // its variables (LC_ALL, then LC_MESSAGES, then LANG).
    void builtProgramFollowsTheSystemLanguageWithoutASetting() {
        struct Case {
            const char* lcAll;
            const char* lcMessages;
            const char* lang;
            const char* menu;
        };
        // An empty value counts as unset, so the lookup falls through to the next variable. LC_ALL
        // set to C wins over a Spanish LANG and gives English. A German LANG also gives "Menu".
        // zh_CN and zh_TW expect the same text.
        const Case cases[] = {
            {"", "", "es_ES.UTF-8", "Men\u00fa"},
            {"", "zh_CN.UTF-8", "en_GB.UTF-8", "\u83dc\u5355"},
            {"zh_TW.UTF-8", "", "es_ES.UTF-8", "\u83dc\u5355"},
            {"C", "", "es_ES.UTF-8", "Menu"},
            {"", "", "de_DE.UTF-8", "Menu"},
        };
        for (const Case& test : cases) {
            TempDir dir("gui-system-language");
            QProcess program;
            program.setProgram(ZENTROVA_PROGRAM);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("ZENTROVA_HOME", QString::fromStdString(dir.Path().string()));
            environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.Path().string()));
            environment.insert("ZENTROVA_EXIT_AFTER_FIRST_PAINT", "texts");
            environment.remove("ZENTROVA_RESOURCE_DIR");
            // The variables are set to empty strings instead of being removed, so values inherited
            // from the test's own environment cannot take part.
            environment.insert("LC_ALL", test.lcAll);
            environment.insert("LC_MESSAGES", test.lcMessages);
            environment.insert("LANG", test.lang);
            program.setProcessEnvironment(environment);
            program.start();
            QVERIFY(program.waitForFinished(20000));
            QCOMPARE(program.exitCode(), 0);
            const QStringList texts =
                QString::fromUtf8(program.readAllStandardOutput()).split('\n');
            // On failure, the message shows the three variables of the case and every text the
            // program printed.
            QVERIFY2(texts.contains(QString::fromUtf8(test.menu)),
                     qPrintable(QString("%1 | %2 | %3: %4")
                                    .arg(test.lcAll, test.lcMessages, test.lang)
                                    .arg(texts.join(" | "))));
        }
    }

    void lockOfACopyThatEndedIsFreeAgain() {
        TempDir dir("gui-single-again");
        const QString where = QString::fromStdString(dir.Path().string());
        {
            // Both instances are destroyed at the end of this scope, as when a copy ends.
            SingleInstance first(where);
            QVERIFY(first.Claim());
            SingleInstance second(where);
            // A second claim on the same directory fails while the first instance holds the lock.
            QVERIFY(!second.Claim());
        }
        // The socket file is left behind, as after a crash.
        SingleInstance next(where);
        // A new claim succeeds although the old socket file is still there, and a socket file
        // exists at the path after it.
        QVERIFY(next.Claim());
        QVERIFY(QFileInfo(next.SocketPath()).exists());
    }
};

}  // namespace
}  // namespace zentrova::test

// Builds the test program's main function around this test class.
ZENTROVA_GUI_TEST_MAIN(zentrova::test::ProgramTest)
#include "program_test.moc"
