// Nothing hidden from anyone: the messages of Add from link or QR code and of the backup password
// stay in view and are heard as alerts, a note belongs to the value it was about, a renamed token
// is told by its new name, Change PIN puts the typing back where the mistake was, Properties shows
// only what the token has and its OCRA suite whole, Rename sits in the menus, and the codes read
// off a QR image are counted.
#include <QAccessible>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include "gui/accessible_roles.h"
#include "gui/art.h"
#include "gui/backup_dialog.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui/key_link_dialogs.h"
#include "gui/menus.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

struct HeardEvent {
    QAccessible::Event type;
    QString name;
};
QList<HeardEvent>* heard = nullptr;

void Listen(QAccessibleEvent* event) {
    if (heard == nullptr) {
        return;
    }
    if (QAccessibleInterface* about = event->accessibleInterface()) {
        *heard << HeardEvent{event->type(), about->text(QAccessible::Name)};
    }
}

bool WasAlerted(const QString& text) {
    for (const HeardEvent& event : *heard) {
        if (event.type == QAccessible::Alert && event.name == text) {
            return true;
        }
    }
    return false;
}

// Whether widget shows whole: visible, and not cut by a scrolling area or its window's edge.
bool ShowsWhole(QWidget* widget) {
    if (!widget->isVisible() || widget->visibleRegion() != QRegion(widget->rect())) {
        return false;
    }
    const QRect inWindow(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    return widget->window()->rect().contains(inWindow);
}

class ReadableTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-readable"};
    std::unique_ptr<ProgramUnderTest> program_;
    QList<HeardEvent> events_;

    MainWindow& Window() { return program_->Window(); }

    void StartWith(const std::vector<TokenRecord>& tokens,
                   const std::optional<std::string>& pin = std::nullopt) {
        program_.reset();
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(), tokens, pin);
        AnswerLoginWith(pin);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
        Window().activateWindow();
        QTRY_VERIFY(Window().isActiveWindow());
        events_.clear();
    }

private slots:
    void initTestCase() {
        heard = &events_;
        SetAccessibleEventListener(Listen);
    }
    void cleanupTestCase() {
        SetAccessibleEventListener(nullptr);
        heard = nullptr;
    }
    void cleanup() { program_.reset(); }

    // The refused links' reasons below a box full of links: in view, the dialog grown for them,
    // and heard.
    void addLinkResultsStayInViewAndAreHeard() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key)});
        AddLinkDialog dialog(program_->Controller(), &Window());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList links;
        for (int i = 0; i < 12; ++i) {
            links << QString("otpauth://totp/Bad%1?secret=not-base32!").arg(i);
        }
        dialog.findChild<QPlainTextEdit*>("links")->setPlainText(links.join('\n'));
        const int heightBefore = dialog.height();
        ClickButton(&dialog, "ok");
        auto* report = dialog.findChild<QLabel*>("report");
        QVERIFY(report->text().startsWith("0 of 12 tokens added."));
        QVERIFY(report->text().contains("Line 12: "));
        QTRY_VERIFY2(
            ShowsWhole(report),
            qPrintable(
                QString("report at %1 in a dialog %2 high").arg(report->y()).arg(dialog.height())));
        QVERIFY(dialog.height() > heightBefore);
        QVERIFY(WasAlerted(report->text()));
    }

    void backupPasswordProblemsAreInViewAndHeard() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key)});
        BackupPasswordDialog dialog(program_->Controller().Strings(), &Window());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        TypeInto(&dialog, "password", "short");
        TypeInto(&dialog, "passwordAgain", "short");
        ClickButton(&dialog, "ok");
        QVERIFY(dialog.isVisible());
        auto* problem = dialog.findChild<QLabel*>("problem");
        QVERIFY(problem->text().contains("at least"));
        QTRY_VERIFY(ShowsWhole(problem));
        QVERIFY(WasAlerted(problem->text()));
        QCOMPARE(QAccessible::queryAccessibleInterface(problem)->role(), QAccessible::AlertMessage);
        // Told again when the next try is wrong in another way.
        TypeInto(&dialog, "password", "long enough password");
        TypeInto(&dialog, "passwordAgain", "another long password");
        ClickButton(&dialog, "ok");
        QCOMPARE(problem->text(), QString("The two passwords differ; nothing was written."));
        QVERIFY(WasAlerted(problem->text()));
    }

    // Copy, Back and another token within the note's seconds: the new value shows no note of the
    // copy before.
    void aCopiedNoteLeavesWithItsValue() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key),
                   HotpToken("Webmail", "ZT1002", "alice", kRfc4226Key)});
        Window().RunCommand(CommandId::Otp);
        Window().RunCommand(CommandId::Copy);
        QVERIFY(Window().Result().StatusLine()->isVisible());
        Window().RunCommand(CommandId::Back);
        program_->session.Screen().Select(1);
        Window().RunCommand(CommandId::Otp);
        QCOMPARE(Window().Result().TokenLine()->text(), QString("Webmail"));
        QVERIFY(!Window().Result().StatusLine()->isVisible());
        QVERIFY(Window().Result().StatusLine()->text().isEmpty());
    }

    // The clipboard's note counts the seconds down to the clearing.
    void theCopiedNoteCountsDown() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key)});
        program_->settings.SetClipboardClearSeconds(5);
        Window().RunCommand(CommandId::Otp);
        Window().RunCommand(CommandId::Copy);
        const QLabel* note = Window().Result().StatusLine();
        QCOMPARE(note->text(), QString("Copied; cleared in 5 s"));
        QTRY_COMPARE_WITH_TIMEOUT(note->text(), QString("Copied; cleared in 3 s"), 4000);
        QVERIFY(WasAlerted("Copied; cleared in 5 s"));
        QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 6000);
    }

    // A renamed token's item tells its new name, though it stays the same item.
    void aRenamedTokenIsHeardByItsNewName() {
        StartWith({HotpToken("ACME", "ZT1001", "alice@acme.example", kRfc4226Key)});
        QAccessibleInterface* before = TokenItemAccessible(Window().List().ListView(), 0);
        QVERIFY(before != nullptr);
        WhenModalShows<PropertiesDialog>([](PropertiesDialog* dialog) {
            QVERIFY(QTest::qWaitFor(
                [dialog] { return dialog->focusWidget() == dialog->LabelEdit(); }, 2000));
            dialog->LabelEdit()->setText("ACME work");
            ClickButton(dialog, "ok");
        });
        // Rename, from the menu.
        Window().SoftKeys().RebuildPopup();
        QAction* rename = FindCommandAction(*Window().SoftKeys().Popup(), CommandId::Rename);
        QVERIFY(rename != nullptr);
        QCOMPARE(rename->text(), QString("Re&name..."));
        rename->trigger();
        // The menu runs its command once it has closed.
        QTRY_COMPARE(program_->store.GetSummary(0)->label, std::string("ACME work"));
        bool told = false;
        for (const HeardEvent& event : events_) {
            told = told || (event.type == QAccessible::NameChanged && event.name == "ACME work");
        }
        QVERIFY(told);
        QCOMPARE(TokenItemAccessible(Window().List().ListView(), 0)->text(QAccessible::Name),
                 QString("ACME work"));
    }

    // A wrong old PIN: the typing goes back to Old PIN (its text selected), not to the field last
    // typed in.
    void changePinFocusesTheWrongField() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key)}, "2468");
        QString title;
        QString focusedAfterWrongOld;
        QString focusedAfterMismatch;
        WhenModalShows<PinServiceDialog>([&](PinServiceDialog* dialog) {
            title = dialog->windowTitle();
            TypeInto(dialog, "oldPin", "1111");
            TypeInto(dialog, "newPin", "9999");
            TypeInto(dialog, "confirmPin", "9999");
            WhenModalShows<QMessageBox>([](QMessageBox* box) { box->accept(); });
            QTest::keyClick(dialog->findChild<QLineEdit*>("confirmPin"), Qt::Key_Return);
            focusedAfterWrongOld = dialog->focusWidget()->objectName();
            QCOMPARE(dialog->findChild<QLineEdit*>("oldPin")->selectedText(), QString("1111"));
            TypeInto(dialog, "oldPin", "2468");
            TypeInto(dialog, "confirmPin", "9998");
            WhenModalShows<QMessageBox>([](QMessageBox* box) { box->accept(); });
            QTest::keyClick(dialog->findChild<QLineEdit*>("oldPin"), Qt::Key_Return);
            focusedAfterMismatch = dialog->focusWidget()->objectName();
            dialog->reject();
        });
        Window().RunCommand(CommandId::ChangePin);
        QCOMPARE(title, QString("Change PIN"));
        QCOMPARE(focusedAfterWrongOld, QString("oldPin"));
        QCOMPARE(focusedAfterMismatch, QString("confirmPin"));
    }

    // A token from a link has no URLs: no empty rows. An OCRA suite shows whole.
    void propertiesShowWhatTheTokenHasWhole() {
        TokenRecord ocra = HotpToken("Bank", "ZT1003", "alice", kRfc4226Key);
        ocra.tokenType = static_cast<uint8_t>(TokenType::OcraCounter);
        const std::string suite = "OCRA-1:HOTP-SHA512-8:C-QH64-PSHA256-S128-T1M";
        std::copy(suite.begin(), suite.end(), ocra.ocraSuite);
        StartWith({ocra});
        int rows = -1;
        bool suiteWhole = false;
        WhenModalShows<PropertiesDialog>([&](PropertiesDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>("properties");
            rows = list->topLevelItemCount();
            for (int i = 0; i < rows; ++i) {
                QTreeWidgetItem* item = list->topLevelItem(i);
                QVERIFY2(!item->text(1).isEmpty(), qPrintable(item->text(0)));
                if (item->text(1) == QString::fromStdString(suite)) {
                    const QRect cell = list->visualItemRect(item);
                    suiteWhole = list->columnWidth(0) +
                                     list->fontMetrics().horizontalAdvance(item->text(1)) <=
                                 list->viewport()->width() - 8 + cell.x();
                }
            }
            dialog->reject();
        });
        Window().RunCommand(CommandId::Properties);
        QVERIFY(rows > 0);
        QVERIFY(suiteWhole);
    }

    // Scan Screen, an image file or the clipboard's image: how many codes were read is said.
    void codesReadFromAnImageAreCounted() {
        StartWith({});
        AddLinkDialog dialog(program_->Controller(), &Window());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage code = QrCodeImage("otpauth://totp/Mail?secret=GEZDGNBVGY3TQOJQ");
        QImage two(code.width() * 2 + 40, code.height(), QImage::Format_RGB32);
        two.fill(Qt::white);
        {
            QPainter painter(&two);
            painter.drawImage(0, 0, code);
            painter.drawImage(code.width() + 40, 0,
                              QrCodeImage("otpauth://totp/Chat?secret=GEZDGNBVGY3TQOJR"));
        }
        QVERIFY(dialog.AddImage(two));
        const QString said = dialog.findChild<QLabel*>("report")->text();
        QCOMPARE(said, QString("QR codes found: 2. Their links are in the box; Add adds them."));
        QVERIFY(WasAlerted(said));
    }

    // A QR image file (written by qrencode) or a text with links dropped on the window: Add from
    // link or QR code opens on them, and Add adds them as it adds typed links.
    void aDroppedImageOrTextOpensAddFromLink() {
        StartWith({});
        const std::filesystem::path image = dir_.Path() / "code.png";
        const QString link = "otpauth://totp/Dropped:alice?secret=GEZDGNBVGY3TQOJQ&issuer=Dropped";
        QCOMPARE(
            QProcess::execute("qrencode", {"-o", QString::fromStdString(image.string()), link}), 0);
        struct Case {
            QMimeData* data;
            QString label;
        };
        auto* fileDrop = new QMimeData;
        fileDrop->setUrls({QUrl::fromLocalFile(QString::fromStdString(image.string()))});
        auto* textDrop = new QMimeData;
        textDrop->setText(
            "Two for you:\n otpauth://totp/Chat?secret=GEZDGNBVGY3TQOJR  and "
            "otpauth://hotp/Door?secret=GEZDGNBVGY3TQOJS&counter=3\n");
        int tokensBefore = 0;
        for (QMimeData* data : {fileDrop, textDrop}) {
            QString links;
            QString said;
            WhenModalShows<AddLinkDialog>([&](AddLinkDialog* dialog) {
                links = dialog->findChild<QPlainTextEdit*>("links")->toPlainText();
                said = dialog->findChild<QLabel*>("report")->text();
                ClickButton(dialog, "ok");
            });
            QDragEnterEvent enter(Window().rect().center(), Qt::CopyAction, data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&Window(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(Window().rect().center(), Qt::CopyAction, data, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(&Window(), &drop);
            QTRY_VERIFY(!links.isEmpty());
            if (data == fileDrop) {
                QCOMPARE(links.trimmed(), link);
                QCOMPARE(said, QString("QR codes found: 1. Their links are in the box; Add adds "
                                       "them."));
                QTRY_COMPARE(program_->store.GetTokenCount(), 1);
            } else {
                QCOMPARE(links.split('\n', Qt::SkipEmptyParts).size(), 2);
                QTRY_COMPARE(program_->store.GetTokenCount(), tokensBefore + 2);
            }
            tokensBefore = program_->store.GetTokenCount();
        }
        delete fileDrop;
        delete textDrop;
        QVERIFY(program_->store.GetSummary(0)->label.find("alice") != std::string::npos);
    }

    // Every form dialog carries the program's icon, the start-up Login too (it has no parent).
    void dialogsCarryTheProgramIcon() {
        LoginDialogModel model;
        LoginDialog login(model, StringTable::English(), nullptr);
        QVERIFY(!login.windowIcon().isNull());
        QCOMPARE(login.windowIcon().pixmap(32).toImage(), ApplicationIcon().pixmap(32).toImage());
    }

    void digitsAreGroupedForReading() {
        const std::pair<const char*, const char*> cases[] = {
            {"772981", "772 981"},
            {"07081804", "0708 1804"},
            {"1234567", "123 4567"},
            {"123456789", "123 456 789"},
            {"1234567890", "123 456 7890"},
            {"12345", "12345"},
            {"N/A", "N/A"},
            {"12ab56", "12ab56"},
        };
        for (const auto& [code, grouped] : cases) {
            QCOMPARE(GroupedDigits(code), QString(grouped));
        }
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::ReadableTest)
#include "readable_test.moc"
