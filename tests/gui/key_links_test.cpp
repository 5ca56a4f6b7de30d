// otpauth:// links in the desktop program under the offscreen platform: the Add from link or QR
// code dialog (pasted links, a QR image made by qrencode on the clipboard), Export with the PIN
// asked again (its QR code read by zbarimg, its link copied as a secret), the search field, and
// Back up with its PIN, file and password.
#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <fstream>
#include <iterator>

#include "gui/backup_dialog.h"
#include "gui/dialog_windows.h"
#include "gui/key_link_dialogs.h"
#include "gui/menus.h"
#include "gui_fixture.h"
#include "transfer/backup_file.h"

namespace zentrova::test {
namespace {

// RFC 4226's key and its base32 form.
const std::string kKeyBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Runs a command of the token's context menu (commands run from the event loop).
void ChooseFromContextMenu(MainWindow& window, CommandId command) {
    // A fresh context menu is built on each call, so the action's enabled state reflects the token
    // selected right now. A failed check returns from this helper only, and the calling test goes
    // on running.
    std::unique_ptr<QMenu> menu = window.BuildContextMenu();
    QAction* action = FindCommandAction(*menu, command);
    QVERIFY2(action != nullptr, "the command is not in the context menu");
    QVERIFY(action->isEnabled());
    action->trigger();
    // Lets the triggered command run before the helper returns, so the caller can check its
    // effects on the next line.
    QCoreApplication::processEvents();
}

// Runs Token Management > Add from link or QR code.
void ChooseAddFromLink(MainWindow& window) {
    // Rebuilds the pop-up first so its actions match the current state of the window before the
    // command is looked up.
    window.SoftKeys().RebuildPopup();
    QAction* action = FindCommandAction(*window.SoftKeys().Popup(), CommandId::AddFromLink);
    QVERIFY2(action != nullptr, "Add from link is not in the menu");
    action->trigger();
    QCoreApplication::processEvents();
}

// Computes the current value of the token at the given index through the store. The host output is
// dropped. On failure it returns the word "failed", which never equals a digit string from
// oathtool, so a comparison against it fails visibly.
std::string Otp(ProgramUnderTest& program, int index) {
    std::string user;
    std::string host;
    if (!program.store.GenerateValue(index, std::nullopt, user, host)) {
        return "failed";
    }
    return user;
}

// Runs an external tool and waits up to 30 s. A timeout, a start failure or a nonzero exit gives
// "failed: " plus the tool's standard error. Otherwise the result is the trimmed standard output.
// For qrencode, which writes its image to a file and prints nothing, an empty result therefore
// means success.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return "failed: " + QString::fromUtf8(process.readAllStandardError());
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool RowShown(MainWindow& window, int row) {
    // The search filter works by hiding rows in the list view, so a row counts as shown exactly
    // when the view does not hide it.
    return !window.List().ListView()->isRowHidden(row);
}

class KeyLinksTest : public QObject {
    Q_OBJECT

private slots:
    void addDialogTakesPastedLinksAndClipboardImages() {
        // Each test gets its own temporary directory, so the program under test starts from an
        // empty store there.
        TempDir dir("gui-add-link");
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();

        // A QR image made by qrencode, put on the clipboard as an image.
        const QString png = QString::fromStdString((dir.Path() / "code.png").string());
        const QString qrLink =
            QString::fromStdString("otpauth://hotp/Clip:board?counter=4&secret=" + kKeyBase32);
        // An empty result means qrencode exited with 0 and wrote the PNG. Any failure text would
        // not compare equal to an empty string.
        QCOMPARE(RunTool("qrencode", {"-o", png, qrLink}), QString());
        const QImage codeImage(png);
        QVERIFY(!codeImage.isNull());

        // These locals are filled inside the dialog handler and checked only after the menu
        // command returns, once the dialog has closed.
        QString firstReport;
        QString leftInEdit;
        QString noImageReport;
        bool closedAfterAdd = false;
        // The handler is registered before the command that opens the dialog. It drives the whole
        // dialog from inside, while the modal dialog is open.
        WhenModalShows<AddLinkDialog>([&](AddLinkDialog* dialog) {
            auto* links = dialog->findChild<QPlainTextEdit*>("links");
            auto* report = dialog->findChild<QLabel*>("report");
            // Two links are separated by a blank line. The blank line is not counted as a token,
            // since the report expects 1 of 2. The second link names MD5, which the expected
            // report calls unknown.
            links->setPlainText(
                QString::fromStdString("otpauth://totp/Mail:ann@example.test?secret=" + kKeyBase32 +
                                       "&issuer=Mail\n\n"
                                       "otpauth://totp/Bad?secret=" +
                                       kKeyBase32 + "&algorithm=MD5\n"));
            ClickButton(dialog, "ok");
            // One added, one refused: the dialog stays with the refused line and its reason.
            firstReport = report->isVisible() ? report->text() : QString();
            // Read right after the first OK. The dialog stays open, holding only the refused link.
            leftInEdit = links->toPlainText();

            // Text on the clipboard instead of an image must produce the "no image" report rather
            // than an attempt to decode.
            QGuiApplication::clipboard()->setText("not an image");
            ClickButton(dialog, "clipboardImage");
            noImageReport = report->text();

            QGuiApplication::clipboard()->setImage(codeImage);
            // The box is emptied before the image is read, so the comparison sees only the link
            // decoded from the QR code.
            links->clear();
            ClickButton(dialog, "clipboardImage");
            // A decoded link is written into the box followed by a newline, so one image gives
            // exactly one line.
            QCOMPARE(links->toPlainText(), qrLink + "\n");
            ClickButton(dialog, "ok");
            // With every line accepted, the dialog closes after OK.
            closedAfterAdd = !dialog->isVisible();
        });
        ChooseAddFromLink(window);
        QCOMPARE(firstReport, QString("1 of 2 tokens added.\nLine 1: The algorithm \"MD5\" is "
                                      "unknown; Zentrova computes with SHA1, SHA256 and SHA512."));
        // Only the refused link remains in the box, without the blank line or the trailing
        // newline.
        QCOMPARE(leftInEdit, QString::fromStdString("otpauth://totp/Bad?secret=" + kKeyBase32 +
                                                    "&algorithm=MD5"));
        QCOMPARE(noImageReport, QString("The clipboard holds no image."));
        QVERIFY(closedAfterAdd);

        // Both tokens are in the list and the store file.
        QCOMPARE(window.List().Model().rowCount(), 2);
        // Row 0 comes from the pasted link and row 1 from the QR image. The label joins the issuer
        // and the account with ": ".
        QCOMPARE(window.List().Model().index(0, 0).data().toString(),
                 QString("Mail: ann@example.test"));
        QCOMPARE(window.List().Model().index(1, 0).data().toString(), QString("Clip: board"));
        // The store file exists after the adds, so the new tokens were saved as they were added.
        QVERIFY(std::filesystem::exists(dir.Path() / "zentrova5.dat"));
        // The token from the QR link carried counter=4. Its value matching oathtool's HOTP at
        // counter 4 for the same key shows the counter was taken from the link.
        QCOMPARE(QString::fromStdString(Otp(program, 1)),
                 QString::fromStdString(OathtoolHotp(kRfc4226Key, 4)));
    }

    // The dialog names its token in the title and the text; the layout spaces its parts evenly
    // (the code drawn right under the link's row, no gap of the room left over between them).
    void exportNamesTheTokenAndSpacesItsPartsEvenly() {
        TempDir dir("gui-export-layout");
        WriteStore(dir.Path(), {HotpToken("Office VPN", "ZT2101", "carol", kRfc4226Key)});
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        QString title;
        QString named;
        QStringList gaps;
        int largestGap = 0;
        WhenModalShows<ExportDialog>([&](ExportDialog* dialog) {
            // Waits briefly so the layout settles before the positions of the parts are read.
            QTest::qWait(100);
            title = dialog->windowTitle();
            named = dialog->findChild<QLabel*>("tokenName")->text();
            // Maps a y offset inside a widget into the dialog's coordinates, so parts nested in
            // different layouts can be compared.
            auto top = [dialog](QWidget* widget, int y) {
                return widget->mapTo(dialog, QPoint(0, y)).y();
            };
            auto* code = dialog->findChild<QrCodeView*>("qrCode");
            // Top to bottom: each part's top and bottom in the dialog.
            QList<QPair<int, int>> parts;
            // Each pair holds a top and a bottom. The bottom is top plus height, one past the last
            // pixel row, so the gap to the next top has no off-by-one.
            for (const char* name : {"tokenName", "warning", "linkCaption", "link", "copyLink"}) {
                QWidget* part = dialog->findChild<QWidget*>(name);
                parts.append({top(part, 0), top(part, part->height())});
            }
            // The drawn code area is used instead of the whole widget, so empty room inside the
            // widget counts as a gap. The + 1 turns QRect's inclusive bottom into the same
            // one-past form used above.
            parts.append(
                {top(code, code->CodeRect().top()), top(code, code->CodeRect().bottom() + 1)});
            // Only the OK button's top is used. Its second value is never read, because the loop
            // reads second only for entries before the last.
            parts.append({top(dialog->findChild<QWidget*>("ok"), 0), 0});
            // Each gap is the next part's top minus this part's bottom. A part from 10 to 30
            // followed by one at 38 gives a gap of 8. All gaps are kept for the failure message,
            // and the largest one must not exceed 16.
            for (int i = 0; i + 1 < parts.size(); ++i) {
                const int gap = parts[i + 1].first - parts[i].second;
                gaps << QString::number(gap);
                largestGap = qMax(largestGap, gap);
            }
            ClickButton(dialog, "ok");
        });
        // Export acts on the selected token, so token 0 is selected before the context menu is
        // built.
        program.Window().List().Select(0);
        ChooseFromContextMenu(program.Window(), CommandId::ExportLink);
        QCOMPARE(title, QString("Export Office VPN"));
        QVERIFY2(named.contains("Office VPN"), qPrintable(named));
        QVERIFY2(largestGap <= 16, qPrintable("gaps " + gaps.join(' ')));
    }

    void exportAsksForThePinAgainAndShowsTheLinkAndCode() {
        TempDir dir("gui-export");
        TokenRecord plain = HotpToken("Plain", "ZT2001", "carol", kRfc4226Key);
        // This counter has to show up as counter=7 in the exported link.
        plain.counter = 7;
        // The second token has a host key, and the store is protected with the PIN 2468.
        WriteStore(dir.Path(), {plain, HotpToken("Two-way", "ZT2002", "dan", kRfc4226Key, "host")},
                   std::string("2468"));
        ProgramUnderTest program(dir.Path());
        // Answers the Login dialog shown at start with the store's PIN.
        WhenModalShows<LoginDialog>([](LoginDialog* login) {
            TypeInto(login, "pin", "2468");
            ClickButton(login, "ok");
        });
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        program.settings.SetClipboardClearSeconds(30);

        // The issuer is percent-encoded both in the label and in its parameter. The algorithm, the
        // digit count and the counter are all written out explicitly.
        const QString expected =
            QString::fromStdString("otpauth://hotp/Zentrova%20Test:carol?secret=" + kKeyBase32 +
                                   "&issuer=Zentrova%20Test&algorithm=SHA1&digits=6&counter=7");
        bool wrongPinShown = false;
        bool stayedOpen = false;
        QString shownLink;
        QString warning;
        QString decoded;
        // Wrong PIN first, then the right one. The Export handler is registered before the right
        // PIN is typed, because that click opens the Export dialog while this handler is still
        // running.
        WhenModalShows<PinCheckDialog>([&](PinCheckDialog* check) {
            TypeInto(check, "pin", "1357");
            ClickButton(check, "ok");
            auto* wrong = check->findChild<QLabel*>("wrongPin");
            // Shown and announced as an alert named by its message.
            wrongPinShown =
                wrong->isVisible() && wrong->text() == "Incorrect PIN. Attempts left: 3" &&
                QAccessible::queryAccessibleInterface(wrong)->role() == QAccessible::AlertMessage &&
                QAccessible::queryAccessibleInterface(wrong)->text(QAccessible::Name) ==
                    wrong->text();
            // After a wrong PIN, the check dialog stays open for another try instead of closing.
            stayedOpen = check->isVisible();
            WhenModalShows<ExportDialog>([&](ExportDialog* dialog) {
                shownLink = dialog->findChild<QLineEdit*>("link")->text();
                warning = dialog->findChild<QLabel*>("warning")->text();
                const QString png = QString::fromStdString((dir.Path() / "shown.png").string());
                // The code as the dialog shows it.
                dialog->findChild<QWidget*>("qrCode")->grab().save(png, "PNG");
                decoded = RunTool("zbarimg", {"--raw", "-q", png});
                ClickButton(dialog, "copyLink");
                ClickButton(dialog, "ok");
            });
            TypeInto(check, "pin", "2468");
            ClickButton(check, "ok");
        });
        window.List().Select(0);
        ChooseFromContextMenu(window, CommandId::ExportLink);
        QVERIFY(wrongPinShown);
        QVERIFY(stayedOpen);
        QCOMPARE(shownLink, expected);
        QVERIFY(warning.contains("secret"));
        QCOMPARE(decoded, expected);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The copied link carries the clipboard hint format set to "secret", next to the plain
        // text.
        QCOMPARE(clipboard->text(), expected);
        QCOMPARE(clipboard->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));

        // A token with host values: refused before any PIN is asked.
        QString refusal;
        // Only a message box handler is registered here. A PIN prompt would find no handler.
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            refusal = box->text();
            ClickButton(box, "ok");
        });
        window.List().Select(1);
        ChooseFromContextMenu(window, CommandId::ExportLink);
        QCOMPARE(refusal, QString("This token also computes host passwords with a host key, which "
                                  "a link cannot express."));
    }

    void searchFieldFiltersByLabelIssuerAccountAndSerial() {
        TempDir dir("gui-search");
        TokenRecord mail = HotpToken("Webmail", "ZT3001", "alice@example.test", kRfc4226Key);
        // The issuer "Post Office" is what the "POST OFF" and "office" queries match for this
        // token.
        SetTextField(mail.appName, "Post Office");
        WriteStore(dir.Path(), {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key), mail,
                                HotpToken("Payroll", "AB777", "a.smith", kRfc4226Key)});
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        // The window is shown and made active so the Ctrl+F shortcut is delivered to it.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QLineEdit& search = window.Search();

        // Ctrl+F goes to the field.
        window.List().setFocus();
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), &search);

        // Each case has a query and, for each row in store order, whether that row stays visible.
        struct Case {
            QString query;
            std::vector<bool> shown;
        };
        const std::vector<Case> cases = {
            {"web", {false, true, false}},       // label, any case
            {"POST OFF", {false, true, false}},  // issuer
            {"office", {true, true, false}},     // label of one, issuer of the other
            {"a.smith", {false, false, true}},   // account
            {"ab77", {false, false, true}},      // serial number
            {"nothing", {false, false, false}},
        };
        for (const Case& c : cases) {
            // Each query is typed from an empty field, so an earlier query does not combine with
            // the next one.
            search.clear();
            QTest::keyClicks(&search, c.query);
            for (int row = 0; row < 3; ++row) {
                QVERIFY2(RowShown(window, row) == c.shown[row],
                         qPrintable(c.query + " row " + QString::number(row)));
            }
            // A negative index means no selection. That is expected exactly when no row is shown.
            const int selected = window.List().SelectedIndex();
            const bool any = c.shown[0] || c.shown[1] || c.shown[2];
            // The selection is on a shown row, never on a hidden one.
            QVERIFY2(
                any ? selected >= 0 && c.shown[static_cast<std::size_t>(selected)] : selected < 0,
                qPrintable(c.query));
            // The "no match" note is visible only while the filter hides every row.
            QCOMPARE(window.findChild<QLabel*>("noMatch")->isVisible(), !any);
        }

        // Escape clears it and every token shows again.
        QTest::keyClick(&search, Qt::Key_Escape);
        QCOMPARE(search.text(), QString());
        for (int row = 0; row < 3; ++row) {
            QVERIFY(RowShown(window, row));
        }
        // The filter holds when the list is filled again, in the detail view too.
        QTest::keyClicks(&search, "payroll");
        // The filter must be applied again after the list is refilled from the store and the view
        // is switched to Detail. The Payroll row, row 2, stays visible and takes the selection.
        window.List().SetViewMode(ViewMode::Detail);
        program.Controller().FillList();
        QVERIFY(window.List().DetailView()->isRowHidden(0, QModelIndex()));
        QVERIFY(!window.List().DetailView()->isRowHidden(2, QModelIndex()));
        QCOMPARE(window.List().SelectedIndex(), 2);
    }

    // Open image takes several files at once (a migration batch photographed code by code):
    // every image's codes land in the box, and an unreadable file is named.
    void openImageTakesSeveralFilesAtOnce() {
        TempDir dir("gui-open-images");
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        QStringList links;
        QStringList files;
        // Each name gives one link and one PNG holding its QR code.
        for (const char* name : {"one", "two"}) {
            links << QString::fromStdString(std::string("otpauth://totp/Site:") + name +
                                            "?secret=" + kKeyBase32);
            files << QString::fromStdString((dir.Path() / (std::string(name) + ".png")).string());
            QCOMPARE(RunTool("qrencode", {"-o", files.back(), links.back()}), QString());
        }
        const QString notAnImage = QString::fromStdString((dir.Path() / "notes.png").string());
        // Opening the file for writing creates it empty, and the temporary QFile closes it. Its
        // .png name alone must not make it readable.
        QFile(notAnImage).open(QIODevice::WriteOnly);

        // Fills the picker's file name field with quoted paths separated by spaces, such as
        // "/t/one.png" "/t/two.png". QFileDialog reads that form as several files. It then accepts
        // the picker the way OK does.
        const auto choose = [](AddLinkDialog* dialog, const QStringList& chosen) {
            WhenModalShows<QFileDialog>([&](QFileDialog* picker) {
                auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(name != nullptr);
                name->setText("\"" + chosen.join("\" \"") + "\"");
                static_cast<QDialog*>(picker)->accept();
            });
            ClickButton(dialog, "openImage");
        };
        QString inBox;
        QString found;
        QString unreadable;
        int added = 0;
        WhenModalShows<AddLinkDialog>([&](AddLinkDialog* dialog) {
            auto* report = dialog->findChild<QLabel*>("report");
            // Both good images are picked at once. Their links and the count in the report are
            // read right after.
            choose(dialog, files);
            inBox = dialog->findChild<QPlainTextEdit*>("links")->toPlainText();
            found = report->text();
            // A readable image paired with the empty file: the report that follows must name the
            // file that could not be read.
            choose(dialog, {files.front(), notAnImage});
            unreadable = report->text();
            ClickButton(dialog, "ok");
            // The added count is read after OK, since the tokens are only added then.
            added = dialog->AddedCount();
        });
        ChooseAddFromLink(window);
        // The links appear in the order the files were picked, one per line, each ending in a
        // newline.
        QCOMPARE(inBox, links.join('\n') + '\n');
        QVERIFY2(found.startsWith("QR codes found: 2."), qPrintable(found));
        QVERIFY2(unreadable.contains("notes.png"), qPrintable(unreadable));
        QCOMPARE(added, 2);
        QCOMPARE(window.List().Model().rowCount(), 2);
    }

    // Token Management > Back up...: the PIN again, a file, a password that must be typed twice
    // alike; the file opens with that password and holds every token but the one bound here.
    void backupAsksForPinFileAndPasswordTwice() {
        TempDir dir("gui-backup");
        TokenRecord bound = HotpToken("Bound", "ZT3002", "erin", kRfc4226Key);
        // A nonzero binding value. The checks below expect this token to be left out of the
        // backup.
        bound.lockToDevice = 4;
        WriteStore(dir.Path(), {HotpToken("Mail", "ZT3001", "dora", kRfc4226Key), bound},
                   std::string("2468"));
        ProgramUnderTest program(dir.Path());
        WhenModalShows<LoginDialog>([](LoginDialog* login) {
            TypeInto(login, "pin", "2468");
            ClickButton(login, "ok");
        });
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();

        const std::filesystem::path file = dir.Path() / "tokens.zbak";
        bool refusedShort = false;
        bool refusedDifferent = false;
        QString report;
        // The dialogs open one inside another: the PIN check, then the file picker, then the
        // password dialog, then the report. Each handler is registered before the click that opens
        // the next dialog.
        WhenModalShows<PinCheckDialog>([&](PinCheckDialog* check) {
            WhenModalShows<QFileDialog>([&](QFileDialog* files) {
                WhenModalShows<BackupPasswordDialog>([&](BackupPasswordDialog* password) {
                    // The same short password typed twice must still be refused, with the problem
                    // label shown and the dialog kept open.
                    TypeInto(password, "password", "short");
                    TypeInto(password, "passwordAgain", "short");
                    ClickButton(password, "ok");
                    refusedShort = password->isVisible() &&
                                   password->findChild<QLabel*>("problem")->isVisible();
                    TypeInto(password, "password", "tr0mbone-lake");
                    // The two entries differ only in their last character, so this attempt must be
                    // refused as well.
                    TypeInto(password, "passwordAgain", "tr0mbone-lakf");
                    ClickButton(password, "ok");
                    refusedDifferent = password->isVisible();
                    // Registered before the matching retype, since that click finishes the backup
                    // and shows the report.
                    WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                        report = box->text();
                        box->accept();
                    });
                    // Only the second field is retyped. The first one still holds the password
                    // from the try before.
                    TypeInto(password, "passwordAgain", "tr0mbone-lake");
                    ClickButton(password, "ok");
                });
                // Typed into the name field, as a user would: selectFile leaves that field alone
                // while it has the keyboard focus, which the dialog may or may not have given it
                // yet, and the backup then went to the default name.
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(name != nullptr);
                name->setText(QString::fromStdString(file.string()));
                static_cast<QDialog*>(files)->accept();  // QFileDialog::accept, as OK does
            });
            TypeInto(check, "pin", "2468");
            ClickButton(check, "ok");
        });
        // Back up is run from the soft key's pop-up, which is rebuilt first so it reflects the
        // current state.
        window.SoftKeys().RebuildPopup();
        QAction* action = FindCommandAction(*window.SoftKeys().Popup(), CommandId::Backup);
        QVERIFY2(action != nullptr, "Back up is not in the menu");
        action->trigger();
        QCoreApplication::processEvents();

        QVERIFY(refusedShort);
        QVERIFY(refusedDifferent);
        QVERIFY2(report.contains("1 tokens backed up"), qPrintable(report));
        QVERIFY2(report.contains("Left out: Bound (ZT3002)"), qPrintable(report));
        // Masking with perms::all keeps only the permission bits. The file must be readable and
        // writable by its owner alone.
        QCOMPARE(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // Opening the file with the same password must succeed and give one token, the unbound one
        // with serial ZT3001.
        const BackupOpening opened = OpenBackup(bytes, "tr0mbone-lake");
        QCOMPARE(static_cast<int>(opened.problem), static_cast<int>(BackupProblem::None));
        QCOMPARE(opened.tokens.size(), std::size_t{1});
        QCOMPARE(std::string(TextField(opened.tokens[0].record.serialNumber)),
                 std::string("ZT3001"));
    }
};

}  // namespace
}  // namespace zentrova::test

// Builds the test program's main function around this test class.
ZENTROVA_GUI_TEST_MAIN(zentrova::test::KeyLinksTest)
#include "key_links_test.moc"
