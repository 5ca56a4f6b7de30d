// Token Management > Import from another app... under the offscreen platform: an encrypted andOTP
// file written by the import fixture generator (Python's cryptography), its password asked in a
// masked field, every entry previewed before anything is written, then added in one change.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "gui/import_dialog.h"
#include "gui/menus.h"
#include "gui_fixture.h"
#include "support/child_process.h"

namespace zentrova {
namespace {

using test::ProgramUnderTest;
using test::TempDir;
using test::WhenModalShows;

class ImportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void menuOffersTheImport() {
        TempDir dir("gui-import-menu");
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        program.Window().SoftKeys().RebuildPopup();
        QAction* action =
            FindCommandAction(*program.Window().SoftKeys().Popup(), CommandId::ImportFromApp);
        QVERIFY(action != nullptr);
        QCOMPARE(action->text().remove('&'), QString("Import from another app..."));
    }

    void passwordThenPreviewThenOneChange() {
        TempDir dir("gui-import");
        const test::ProcessResult made = test::RunProcess(
            "/usr/bin/python3",
            {ZENTROVA_SOURCE_DIR "/tests/cli/import_fixtures.py", (dir.Path() / "files").string()});
        QVERIFY2(made.status == 0, made.err.c_str());
        const QString file =
            QString::fromStdString((dir.Path() / "files" / "andotp.json.aes").string());
        ProgramUnderTest program(dir.Path() / "data");
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();

        // Cancel at the preview: nothing is written.
        bool masked = false;
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            auto* password = dialog->findChild<QLineEdit*>("password");
            masked = password->echoMode() == QLineEdit::Password;
            test::TypeInto(dialog, "password", "andotp secret");
            test::ClickButton(dialog, "ok");
        });
        int rows = -1;
        QStringList results;
        bool importEnabled = false;
        WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
            rows = dialog->Rows()->topLevelItemCount();
            for (int i = 0; i < rows; ++i) {
                results << dialog->Rows()->topLevelItem(i)->text(0) + " | " +
                               dialog->Rows()->topLevelItem(i)->text(1);
            }
            importEnabled = dialog->Buttons()->findChild<QPushButton*>("ok")->isEnabled();
            test::ClickButton(dialog, "cancel");
        });
        RunImportFromApp(program.Controller(), &window, file);
        QVERIFY(masked);
        QCOMPARE(rows, 7);
        QVERIFY(importEnabled);
        QCOMPARE(results.at(0), QString("Mail: ann@example.com | Will be added"));
        QVERIFY(results.at(4).startsWith("Steam: eve | Steam tokens give five-letter codes"));
        QVERIFY(results.at(6).contains("already in the store or earlier in the file"));
        QCOMPARE(window.List().Model().rowCount(), 0);
        QVERIFY(!std::filesystem::exists(dir.Path() / "data" / "zentrova5.dat"));

        // Import: the three tokens the store can express, then what happened.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            test::TypeInto(dialog, "password", "andotp secret");
            test::ClickButton(dialog, "ok");
        });
        WhenModalShows<ImportPreviewDialog>(
            [&](ImportPreviewDialog* dialog) { test::ClickButton(dialog, "ok"); });
        QString said;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            test::ClickButton(box, "ok");
        });
        RunImportFromApp(program.Controller(), &window, file);
        QCOMPARE(said, QString("3 of 7 tokens added."));
        QCOMPARE(window.List().Model().rowCount(), 3);
        QCOMPARE(window.List().Model().index(1, 0).data().toString(), QString("Bank: ben"));

        // A wrong password: said so, nothing more added.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            test::TypeInto(dialog, "password", "wrong");
            test::ClickButton(dialog, "ok");
        });
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            test::ClickButton(box, "ok");
        });
        RunImportFromApp(program.Controller(), &window, file);
        QCOMPARE(said,
                 QString("The password does not open andotp.json.aes, or the file was changed."));
        QCOMPARE(window.List().Model().rowCount(), 3);
    }
};

}  // namespace
}  // namespace zentrova

ZENTROVA_GUI_TEST_MAIN(zentrova::ImportDialogTest)
#include "import_dialog_test.moc"
