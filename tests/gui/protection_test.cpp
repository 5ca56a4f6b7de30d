// The window's protection of the store, as a keyboard and screen-reader user meets it: Change PIN
// offers the security chip (a real software TPM here) or the key file in a box reached by Tab,
// converting reminds of the backup and opens the real backup flow when asked, and the wrong PINs
// that follow say the tries left, the chip's own count included, up to its lockout.
#include <QAccessible>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

#include "gui/dialog_windows.h"
#include "gui/key_link_dialogs.h"
#include "gui_fixture.h"
#include "store/data_directory.h"
#include "support/software_tpm.h"

namespace zentrova::test {
namespace {

const std::string kPin = "2468-long";

// Answers the modal windows that show next, one step each: "pin:TEXT" types TEXT into the Login
// dialog and presses OK; "box" records a message box's text (into said) and presses its OK.
void AnswerInTurn(QStringList steps, QStringList* said) {
    if (steps.isEmpty()) {
        return;
    }
    WhenModalShowsImpl(
        [](QWidget* modal) {
            return qobject_cast<LoginDialog*>(modal) != nullptr ||
                   qobject_cast<QMessageBox*>(modal) != nullptr;
        },
        [steps, said](QWidget* modal) mutable {
            const QString step = steps.takeFirst();
            AnswerInTurn(steps, said);
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                *said << box->text();
                ClickButton(box, "ok");
                return;
            }
            TypeInto(modal, "pin", step.mid(4));
            ClickButton(modal, "ok");
        },
        60000);
}

uint16_t FileVersion(const std::filesystem::path& dataDirectory) {
    const std::vector<uint8_t> bytes = ReadFileBytes(dataDirectory / kStoreFileName);
    return static_cast<uint16_t>(bytes.at(0) | bytes.at(1) << 8);
}

class ProtectionTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-protection"};
    std::unique_ptr<ProgramUnderTest> program_;

    MainWindow& Window() { return program_->Window(); }

    void StartWithPin() {
        program_.reset();
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(),
                   {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key),
                    HotpToken("Bank", "ZT1002", "bob", kRfc4226Key)},
                   kPin);
        WhenModalShows<LoginDialog>([](LoginDialog* login) {
            TypeInto(login, "pin", QString::fromStdString(kPin));
            ClickButton(login, "ok");
        });
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    }

private slots:
    void cleanup() {
        program_.reset();
        ::unsetenv("ZENTROVA_TCTI");
    }

    // The chip answers: the box names it, Tab reaches it, Space checks it; Yes to the reminder
    // opens the backup's own PIN check; the store is then sealed by the chip. Wrong PINs at the
    // unlock count down with the chip's limit (3 here, below the program's 4) to its lockout,
    // which closes the program and leaves the file as it was.
    void chipOfferedConvertedAndCounted() {
        SoftwareTpm tpm;
        QVERIFY(tpm.Started());
        std::string output;
        QCOMPARE(tpm.Tools("tpm2_dictionarylockout", {"-s", "-n", "3", "-t", "60", "-l", "120"},
                           &output),
                 0);
        ::setenv("ZENTROVA_TCTI", tpm.Tcti().c_str(), 1);
        StartWithPin();

        QString boxText;
        QString boxName;
        QString boxDescription;
        QString focusedAfterTab;
        bool checkedBySpace = false;
        QStringList said;
        bool backupAsked = false;
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            auto* box = dialog->findChild<QCheckBox*>("protect");
            QVERIFY(box != nullptr);
            boxText = box->text();
            boxName = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
            boxDescription =
                QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description);
            TypeInto(dialog, "oldPin", QString::fromStdString(kPin));
            auto* confirm = dialog->findChild<QLineEdit*>("confirmPin");
            confirm->setFocus();
            QTest::keyClick(confirm, Qt::Key_Tab);
            focusedAfterTab = dialog->focusWidget()->objectName();
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
            checkedBySpace = box->isChecked();
            // The reminder: Yes opens the backup (its PIN check, cancelled here), then the
            // conversion's message.
            WhenModalShows<QMessageBox>([&](QMessageBox* reminder) {
                said << reminder->text();
                WhenModalShows<PinCheckDialog>([&](PinCheckDialog* check) {
                    backupAsked = true;
                    AnswerInTurn({"box"}, &said);
                    check->reject();
                });
                ClickButton(reminder, "yes");
            });
            ClickButton(dialog, "ok");
        });
        Window().RunCommand(CommandId::ChangePin);
        QTRY_COMPARE(said.size(), 2);

        QCOMPARE(boxText,
                 QString("Protect the store with this computer's security &chip (TPM 2.0)"));
        QCOMPARE(boxName,
                 QString("Protect the store with this computer's security chip (TPM 2.0)"));
        QVERIFY2(boxDescription.contains("counts wrong PINs"), qPrintable(boxDescription));
        QCOMPARE(focusedAfterTab, QString("protect"));
        QVERIFY(checkedBySpace);
        QVERIFY2(said[0].contains("not after its chip is cleared") && said[0].contains("backup"),
                 qPrintable(said[0]));
        QVERIFY(backupAsked);
        QVERIFY2(said[1].contains("sealed by this computer's security chip"), qPrintable(said[1]));
        QCOMPARE(FileVersion(dir_.Path()), uint16_t{3});
        const std::vector<uint8_t> sealed = ReadFileBytes(dir_.Path() / kStoreFileName);
        QCOMPARE(int(sealed.at(188 + 6)), 2);  // keyDerivation: the TPM

        // Locked, then three wrong PINs: the chip's count is the lower one, and its lockout ends.
        said.clear();
        program_->Controller().LockNow();
        AnswerInTurn({"pin:wrong-1", "box", "pin:wrong-2", "box", "pin:wrong-3", "box"}, &said);
        QVERIFY(!program_->Controller().Unlock());
        QCOMPARE(said.size(), 3);
        QCOMPARE(said[0], QString("Incorrect PIN. Attempts left: 2"));
        QCOMPARE(said[1], QString("Incorrect PIN. Attempts left: 1"));
        QVERIFY2(said[2].contains("locked further PIN tries") && said[2].contains("60 seconds"),
                 qPrintable(said[2]));
        QCOMPARE(ReadFileBytes(dir_.Path() / kStoreFileName), sealed);
    }

    // No chip answers: the key file is offered with its path; the old PIN alone turns the
    // protection on, and clearing the box turns it off again.
    void keyFileOfferedAndTurnedOff() {
        ::setenv("ZENTROVA_TCTI", "swtpm:host=127.0.0.1,port=1", 1);  // nothing listens there
        StartWithPin();
        const auto changeProtection = [&](bool expectChecked, QString* boxText, QStringList* said) {
            WhenModalShows<PinServiceDialog>([=](PinServiceDialog* dialog) {
                auto* box = dialog->findChild<QCheckBox*>("protect");
                *boxText = box->text();
                QCOMPARE(box->isChecked(), expectChecked);
                TypeInto(dialog, "oldPin", QString::fromStdString(kPin));
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
                WhenModalShows<QMessageBox>([=](QMessageBox* first) {
                    *said << first->text();
                    if (first->findChild<QWidget*>("no") != nullptr) {
                        AnswerInTurn({"box"}, said);
                        ClickButton(first, "no");
                    } else {
                        ClickButton(first, "ok");
                    }
                });
                ClickButton(dialog, "ok");
            });
            Window().RunCommand(CommandId::ChangePin);
        };
        QString boxText;
        QStringList said;
        changeProtection(false, &boxText, &said);
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(boxText, QString("Protect the store with a device &key file on this computer"));
        const QString keyFile =
            QString::fromStdString((dir_.Path() / ".state" / "device.key").string());
        QVERIFY2(said[0].contains(keyFile) && said[0].contains("Make a backup now"),
                 qPrintable(said[0]));
        QVERIFY2(said[1].contains(keyFile), qPrintable(said[1]));
        QCOMPARE(FileVersion(dir_.Path()), uint16_t{3});

        said.clear();
        changeProtection(true, &boxText, &said);
        QTRY_COMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("back in the original form"), qPrintable(said[0]));
        QCOMPARE(FileVersion(dir_.Path()), uint16_t{2});
    }

    // A short new PIN in the original form is warned of after the change.
    void shortPinWarned() {
        ::setenv("ZENTROVA_TCTI", "swtpm:host=127.0.0.1,port=1", 1);
        StartWithPin();
        QStringList said;
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            TypeInto(dialog, "oldPin", QString::fromStdString(kPin));
            TypeInto(dialog, "newPin", "13579");
            TypeInto(dialog, "confirmPin", "13579");
            AnswerInTurn({"box", "box"}, &said);
            ClickButton(dialog, "ok");
        });
        Window().RunCommand(CommandId::ChangePin);
        QTRY_COMPARE(said.size(), 2);
        QCOMPARE(said[0], QString("The PIN was changed."));
        QVERIFY2(said[1].startsWith("A PIN of fewer than 6 characters is weak") &&
                     said[1].contains("Menu > Change PIN"),
                 qPrintable(said[1]));
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::ProtectionTest)
#include "protection_test.moc"
