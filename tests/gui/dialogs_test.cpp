// The dialogs as the desktop program shows them: titles and labels from the string table in force,
// masked fields, the PIN fields holding at most 63 bytes, the PIN service dialog's checks keeping
// it open, the Properties list following the dialog's size, and the message boxes.
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include "gui/dialog_windows.h"
#include "gui/qt_screen.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

// Gathers the text of every QLabel child in `findChildren` order, skipping labels whose text is
// empty, such as one that only shows a pixmap. The tests compare these lists in order, so
// reordering a dialog's labels changes the expected lists.
QStringList Labels(QWidget* dialog) {
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

// Looks a field up by its objectName; callers call through the result directly, so the name passed
// must match the one the dialog sets.
QLineEdit* Edit(QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(name);
}

class DialogsTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so every slot's program uses this one directory.
    TempDir dir_{"gui-dialogs"};
    std::unique_ptr<ProgramUnderTest> program_;

    QtScreen& Screen() { return program_->session.Screen(); }
    const StringTable& Strings() { return program_->localization.Strings(); }

private slots:
    // Runs before each slot, so every test gets a fresh ProgramUnderTest over the same `dir_`;
    // `cleanup` destroys it after the slot, and `Screen()` and `Strings()` are only valid between
    // the two.
    void init() { program_ = std::make_unique<ProgramUnderTest>(dir_.Path()); }
    void cleanup() { program_.reset(); }

    // With `false` and an empty string the dialog must show the old-PIN field disabled and
    // read-only. The handler is registered before `RunDialog`, because `RunDialog` blocks in the
    // modal loop and the handler is what fills the fields and clicks OK.
    void pinServiceWithoutAPinHasNoOldPin() {
        PinServiceDialogModel model(Strings(), false, "");
        QStringList seen;
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            seen << dialog->windowTitle() << Labels(dialog);
            QLineEdit* old = Edit(dialog, "oldPin");
            seen << (old->isEnabled() ? "old enabled" : "old disabled")
                 << (old->isReadOnly() ? "read-only" : "writable");
            for (const char* name : {"oldPin", "newPin", "confirmPin"}) {
                seen << (Edit(dialog, name)->echoMode() == QLineEdit::Password ? "masked"
                                                                               : "clear");
            }
            // No old PIN to give: a new PIN typed twice is accepted.
            Edit(dialog, "newPin")->setText("1357");
            Edit(dialog, "confirmPin")->setText("1357");
            ClickButton(dialog, "ok");
        });
        // Returns only after the handler's OK click ends the modal loop.
        QCOMPARE(Screen().RunDialog(model), DialogResult::Ok);
        QCOMPARE(seen, (QStringList{"Change PIN", "Old PIN:", "New PIN:", "Confirm PIN:",
                                    "old disabled", "read-only", "masked", "masked", "masked"}));
        // The typed PIN reaches the model once OK is accepted, with no old PIN checked.
        QCOMPARE(model.newPin, std::string("1357"));
    }

    // Each handler is registered inside the one before it, since it must be in place before the
    // window it waits for becomes modal. The chain runs: the mismatch box, then a queued OK giving
    // a second box for the wrong old PIN, then the same dialog again with the right old PIN.
    void pinServiceStaysOpenUntilItsChecksPass() {
        PinServiceDialogModel model(Strings(), true, "2468");
        QStringList messages;
        // New and confirm differ and the old PIN is wrong: only the first message shows.
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            QVERIFY(Edit(dialog, "oldPin")->isEnabled());
            WhenModalShows<QMessageBox>([&, dialog](QMessageBox* box) {
                messages << box->windowTitle() + "|" + box->text() + "|" +
                                (box->icon() == QMessageBox::Critical ? "stop" : "other");
                // Still open behind the box; now only the old PIN is wrong.
                WhenModalShows<QMessageBox>([&, dialog](QMessageBox* second) {
                    messages << second->text();
                    WhenModalShows<PinServiceDialog>([&, dialog](PinServiceDialog* same) {
                        messages << (same == dialog ? "same dialog" : "another dialog");
                        TypeInto(same, "oldPin", "2468");
                        ClickButton(same, "ok");
                    });
                    ClickButton(second, "ok");
                });
                TypeInto(dialog, "confirmPin", "1357");
                // Queued, so the second OK is clicked from the event loop after this handler
                // returns, not from inside the box's own click.
                QMetaObject::invokeMethod(
                    dialog, [dialog] { ClickButton(dialog, "ok"); }, Qt::QueuedConnection);
                ClickButton(box, "ok");
            });
            // These lines run first: they fill the dialog with a wrong old PIN and two differing
            // new PINs. The OK click then opens the first box handled above.
            TypeInto(dialog, "oldPin", "0000");
            TypeInto(dialog, "newPin", "1357");
            TypeInto(dialog, "confirmPin", "7531");
            ClickButton(dialog, "ok");
        });
        QCOMPARE(Screen().RunDialog(model), DialogResult::Ok);
        // The first box shows only the mismatch, with a stop icon, though the old PIN was wrong
        // too. The second box shows only the old-PIN text, and the PIN dialog that reappears is
        // the same object.
        QCOMPARE(messages,
                 (QStringList{"Vostrel Zentrova|The two new PINs differ. Type the same new PIN in "
                              "both fields.|stop",
                              "Incorrect Password.", "same dialog"}));
        QCOMPARE(model.newPin, std::string("1357"));
    }

    void pinFieldsHoldAtMost63Bytes() {
        PinServiceDialogModel model(Strings(), true, "x");
        PinServiceDialog dialog(model, Strings(), nullptr);
        dialog.show();
        QLineEdit* pin = Edit(&dialog, "newPin");
        pin->setFocus();
        // 70 ASCII key clicks are one byte each, so 63 of them are kept.
        QTest::keyClicks(pin, QString(70, 'a'));
        QCOMPARE(pin->text().toUtf8().size(), 63);
        // Two-byte characters: 31 fit, the 32nd would make 64 bytes.
        pin->clear();
        for (int i = 0; i < 40; ++i) {
            // A key event carrying text with `Key_unknown` inserts the character directly. After
            // 40 presses, 31 × 2 = 62 bytes are kept, because a 32nd would make 64.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString(QChar(0x00e9)));
            QApplication::sendEvent(pin, &press);
        }
        QCOMPARE(pin->text(), QString(31, QChar(0x00e9)));
        // A pasted text is cut too, never inside a character: 21 three-byte characters.
        pin->clear();
        // A pasted 90 bytes are cut to 21 × 3 = 63 bytes, since 22 characters would be 66. No
        // character is split.
        pin->insert(QString(30, QChar(0x4e2d)));
        QCOMPARE(pin->text(), QString(21, QChar(0x4e2d)));
        // Typing and pasting into `newPin` leave the old-PIN field untouched.
        QCOMPARE(Edit(&dialog, "oldPin")->text(), QString());
        // The Login dialog's field has the same limit.
        LoginDialogModel login;
        LoginDialog loginDialog(login, Strings(), nullptr);
        QLineEdit* loginPin = Edit(&loginDialog, "pin");
        // 100 one-byte digits are cut to 63, the same limit as the PIN service fields.
        loginPin->insert(QString(100, '7'));
        QCOMPARE(loginPin->text().size(), 63);
    }

    void formsShowTheirLabelsAndMaskTheirSecrets() {
        struct Expected {
            QString title;
            QStringList labels;
            QStringList masked;
            QString okText;
        };
        // Checks the title, the non-empty labels in order, the objectNames of the password-mode
        // fields in child order, and the OK button's text.
        const auto check = [](FormDialog& dialog, const Expected& expected) {
            QCOMPARE(dialog.windowTitle(), expected.title);
            QCOMPARE(Labels(&dialog), expected.labels);
            QStringList masked;
            for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
                if (edit->echoMode() == QLineEdit::Password) {
                    masked << edit->objectName();
                }
            }
            QCOMPARE(masked, expected.masked);
            QCOMPARE(dialog.findChild<QAbstractButton*>("ok")->text(), expected.okText);
        };
        SignDialogModel sign;
        SignDialog signDialog(sign, Strings(), nullptr);
        check(signDialog, {"Sign", {"Signing Data:", "Token Pin (if any):"}, {"tokenPin"}, "OK"});
        ChallengeDialogModel challenge;
        ChallengeDialog challengeDialog(challenge, Strings(), nullptr);
        check(challengeDialog,
              {"Challenge", {"Challenge Code:", "Token Pin (if any):"}, {"tokenPin"}, "OK"});
        DownloadTokenDialogModel download;
        // Set on the model before the dialog is built, so the constructor loads them into the
        // fields checked below.
        download.serviceUrl = "https://tokens.example.test/RPC2";
        download.userName = "bob";
        download.password = "builder";
        DownloadTokenDialog downloadDialog(download, Strings(), nullptr);
        check(downloadDialog,
              {"Download Token", {"Service URL:", "User Name:", "Password:"}, {"password"}, "OK"});
        // The values of the last opening are shown again.
        QCOMPARE(Edit(&downloadDialog, "serviceUrl")->text(),
                 QString("https://tokens.example.test/RPC2"));
        QCOMPARE(Edit(&downloadDialog, "password")->text(), QString("builder"));
        LoginDialogModel login;
        LoginDialog loginDialog(login, Strings(), nullptr);
        check(loginDialog, {"Login", {"Please enter your PIN code:"}, {"pin"}, "Login"});
        AuthorizationCodeDialogModel code;
        AuthorizationCodeDialog codeDialog(code, Strings(), nullptr);
        // This dialog's OK text carries an `&` mnemonic marker, unlike the others, and the
        // comparison includes it.
        check(codeDialog,
              {"Authorization Code", {"Please enter your authorization code:"}, {"code"}, "&OK"});
        InstallTokenDialogModel install;
        InstallTokenDialog installDialog(install, Strings(), nullptr);
        // The seed is a secret: masked until Show seed is ticked.
        check(installDialog, {"Install Token", {"Name:", "Serial:", "Seed:"}, {"seed"}, "OK"});
        // Ticking the box switches the seed field from password echo to normal.
        installDialog.findChild<QAbstractButton*>("showSeed")->click();
        QCOMPARE(Edit(&installDialog, "seed")->echoMode(), QLineEdit::Normal);
    }

    // The same model goes through a cancelled run and then an accepted one. Cancel must leave
    // `signingData` empty, and OK must copy both typed fields.
    void signFieldsReachTheModelOnOkOnly() {
        SignDialogModel model;
        WhenModalShows<SignDialog>([](SignDialog* dialog) {
            TypeInto(dialog, "signingData", "pay 100 to 4711");
            TypeInto(dialog, "tokenPin", "9999");
            ClickButton(dialog, "cancel");
        });
        QCOMPARE(Screen().RunDialog(model), DialogResult::Cancel);
        QCOMPARE(model.signingData, std::string());
        WhenModalShows<SignDialog>([](SignDialog* dialog) {
            TypeInto(dialog, "signingData", "pay 100 to 4711");
            TypeInto(dialog, "tokenPin", "9999");
            ClickButton(dialog, "ok");
        });
        QCOMPARE(Screen().RunDialog(model), DialogResult::Ok);
        QCOMPARE(model.signingData, std::string("pay 100 to 4711"));
        QCOMPARE(model.tokenPin, std::string("9999"));
    }

    void aboutShowsTheIconAndFourLines() {
        AboutDialogModel model(Strings());
        QStringList lines;
        WhenModalShows<AboutDialog>([&](AboutDialog* dialog) {
            lines << dialog->windowTitle();
            // The four lines are found by the names `line1` to `line4`, so renaming any of them
            // makes `findChild` return null.
            for (int i = 1; i <= 4; ++i) {
                lines << dialog->findChild<QLabel*>(QString("line%1").arg(i))->text();
            }
            QVERIFY(!dialog->findChild<QLabel*>("icon")->pixmap().isNull());
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // Closing with Escape still reports Ok. Only the title and the first two lines have fixed
        // text; the count of five checks that all four lines were read.
        QCOMPARE(Screen().RunDialog(model), DialogResult::Ok);
        QCOMPARE(lines.mid(0, 3), (QStringList{"About", "ZentrovaCE v5.2", "(OATH OCRA v11)"}));
        QCOMPARE(lines.size(), 5);
    }

    void propertiesListFollowsTheDialogsSize() {
        const TokenRecord token = HotpToken("Office VPN", "ZT1001", "alice", "k");
        PropertiesDialogModel model(token, Strings());
        // Parented to the main window, the dialog starts at exactly the window's size.
        PropertiesDialog dialog(model, Strings(), &program_->Window());
        QCOMPARE(dialog.size(), program_->Window().size());  // the whole window
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeWidget* list = dialog.List();
        QCOMPARE(list->headerItem()->text(0), QString("Property"));
        QCOMPARE(list->headerItem()->text(1), QString("Value"));
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            rows << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1);
        }
        // The rows come from the token made by `HotpToken` and the program's settings, in this
        // fixed order, ending with the counter at 0.
        QCOMPARE(rows, (QStringList{"Serial Number=ZT1001", "App Name=Zentrova Test",
                                    "User Name=alice", "App URL=https://login.example.test/sso",
                                    "Service URL=https://provisioning.example.test/RPC2",
                                    "Type=Counter-based (HOTP)", "Digits=6", "Counter=0"}));
        const QRect listBefore = list->geometry();
        const QRect labelBefore = dialog.LabelEdit()->geometry();
        const QRect okBefore = dialog.Buttons()->geometry();
        // Growing the dialog by 120 × 90 must widen and heighten the list, and widen the label
        // field without moving it. It must also push the buttons down by the whole 90.
        dialog.resize(dialog.width() + 120, dialog.height() + 90);
        // Waits, since the layout is applied from the resize event after `resize` returns.
        QTRY_COMPARE(list->width(), listBefore.width() + 120);
        QCOMPARE(list->height(), listBefore.height() + 90);
        QCOMPARE(list->pos(), listBefore.topLeft());
        QCOMPARE(dialog.LabelEdit()->width(), labelBefore.width() + 120);
        QCOMPARE(dialog.LabelEdit()->height(), labelBefore.height());
        QCOMPARE(dialog.LabelEdit()->pos(), labelBefore.topLeft());
        QCOMPARE(dialog.Buttons()->y(), okBefore.y() + 90);
        // Value takes the list's width less Property.
        QCOMPARE(list->header()->sectionSize(0) + list->header()->sectionSize(1),
                 list->viewport()->width());
        dialog.hide();
    }

    void propertiesKeepsTheLabelOnOkOrCloseOnly() {
        const TokenRecord token = HotpToken("Office VPN", "ZT1001", "alice", "k");
        struct Case {
            const char* how;
            DialogResult result;
            std::string label;
        };
        // 60 ASCII bytes plus two two-byte sequences make 64, one over the limit. The last
        // sequence is dropped whole, leaving 62 bytes, which is the expected label in the `long`
        // case.
        const std::string longLabel = std::string(60, 'x') + "\xc3\xa9\xc3\xa9";  // 64 bytes
        // OK and closing the window both count as Ok and keep the edited label. Escape pressed in
        // the list cancels, and then the label is not compared.
        for (const Case& c : {Case{"ok", DialogResult::Ok, "Office VPN (new)"},
                              Case{"close", DialogResult::Ok, "Office VPN (new)"},
                              Case{"escape in list", DialogResult::Cancel, "Office VPN"},
                              Case{"long", DialogResult::Ok, std::string(60, 'x') + "\xc3\xa9"}}) {
            PropertiesDialogModel model(token, Strings());
            const std::string how = c.how;
            WhenModalShows<PropertiesDialog>([&](PropertiesDialog* dialog) {
                QLineEdit* label = dialog->LabelEdit();
                label->setFocus();
                // The long label is set in one call, while other cases type ` (new)` after the
                // existing label text.
                if (how == "long") {
                    label->setText(QString::fromStdString(longLabel));
                } else {
                    QTest::keyClicks(label, " (new)");
                }
                if (how == "ok" || how == "long") {
                    ClickButton(dialog, "ok");
                } else if (how == "close") {
                    dialog->close();
                } else {
                    dialog->List()->setFocus();
                    QTest::keyClick(dialog->List(), Qt::Key_Escape);
                }
            });
            // Each case builds a new model from the same token, so earlier edits do not carry
            // over.
            QCOMPARE(Screen().RunDialog(model), c.result);
            if (c.result == DialogResult::Ok) {
                QCOMPARE(model.label, c.label);
            }
        }
    }

    void messageBoxesKeepTextCaptionAndIcon() {
        struct Case {
            MessageIcon icon;
            QMessageBox::Icon expected;
        };
        // Each MessageIcon must map to its QMessageBox icon, with None giving no icon.
        for (const Case& c : {Case{MessageIcon::None, QMessageBox::NoIcon},
                              Case{MessageIcon::Error, QMessageBox::Critical},
                              Case{MessageIcon::Question, QMessageBox::Question},
                              Case{MessageIcon::Information, QMessageBox::Information}}) {
            QString seen;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                seen = box->windowTitle() + "|" + box->text();
                icon = box->icon();
                ClickButton(box, "ok");
            });
            // The text goes through unchanged: the newline and the tags are both present in the
            // box's text.
            QCOMPARE(Screen().ShowMessage("Line one\nLine <b>two</b>", "Caption", c.icon,
                                          MessageButtons::Ok),
                     MessageAnswer::Ok);
            QCOMPARE(seen, QString("Caption|Line one\nLine <b>two</b>"));
            QCOMPARE(icon, c.expected);
        }
        // Yes/No: Yes, No, closing with Escape counts as No, and Enter takes the default, No.
        for (const char* press : {"yes", "no", "escape", "enter"}) {
            QStringList buttons;
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                for (QAbstractButton* button : box->buttons()) {
                    buttons << button->text();
                }
                // Escape and Enter are sent as keys to the box, while `yes` and `no` click the
                // button with that objectName.
                if (std::string(press) == "escape") {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else if (std::string(press) == "enter") {
                    QTest::keyClick(box, Qt::Key_Return);
                } else {
                    ClickButton(box, press);
                }
            });
            const MessageAnswer answer = Screen().ShowMessage(
                "Delete?", "Vostrel Zentrova", MessageIcon::Question, MessageButtons::YesNo);
            // Only Yes yields Yes. No, Escape and Enter on the default button all yield No.
            QCOMPARE(answer, std::string(press) == "yes" ? MessageAnswer::Yes : MessageAnswer::No);
            // Sorted so the check does not depend on the order the box lists its buttons.
            buttons.sort();
            QCOMPARE(buttons, (QStringList{"&No", "&Yes"}));
        }
    }

    void dialogsSpeakTheLanguageInForce() {
        TempDir dir("gui-dialogs-zh");
        // A second program with its own directory and the Chinese language, separate from
        // `program_`, so the strings come from that program's table.
        ProgramUnderTest chinese(dir.Path(), kLanguageChinese);
        const StringTable& strings = chinese.localization.Strings();
        // Checked first, so the comparisons below compare against an entry the table really holds.
        QVERIFY(strings.Contains(StringId::ChangePinTitle));
        PinServiceDialogModel model(strings, true, "1");
        PinServiceDialog dialog(model, strings, nullptr);
        QCOMPARE(dialog.windowTitle(),
                 QString::fromStdString(strings.Text(StringId::ChangePinTitle)));
        // Guards against the table returning the English text, which would make the comparisons
        // above pass trivially.
        QVERIFY(dialog.windowTitle() != "Change PIN");
        QCOMPARE(Labels(&dialog).first(), QString::fromStdString(strings.Text(StringId::OldPin)));
        QCOMPARE(dialog.findChild<QAbstractButton*>("cancel")->text(),
                 QString::fromStdString(strings.Text(StringId::ButtonCancel)));
        // The main window's right soft key also takes its text from the table in force.
        QCOMPARE(chinese.Window().SoftKeys().RightKey()->text(),
                 QString::fromStdString(strings.Text(StringId::MenuMenu)));
    }
};

}  // namespace
}  // namespace zentrova::test

// Defines `main` for this test class; the `.moc` include is needed because the Q_OBJECT class is
// declared in this source file.
ZENTROVA_GUI_TEST_MAIN(zentrova::test::DialogsTest)
#include "dialogs_test.moc"
