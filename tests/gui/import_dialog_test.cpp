// Token Management > Import from another app... and Restore from backup... under the offscreen
// platform. Other apps' files come from the import fixture generator (Python's json and
// cryptography, the pskc package), never from our own writers; every preview is compared with
// what zentrova-cli import --dry-run says of the same file. A backup is written by the program's
// own backup path on one data directory and restored on another.
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/token_transfer.h"
#include "gui/import_dialog.h"
#include "gui/menus.h"
#include "gui_fixture.h"
#include "store/token_record.h"
#include "support/child_process.h"
#include "transfer/backup_file.h"

namespace zentrova::test {
namespace {

// The command-line build is run as a separate process, so that it judges the same files the window
// judges.
const std::string kCli = ZENTROVA_BINARY_DIR "/zentrova-cli";

// A last line without a trailing newline is still kept; an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The preview's rows as "Token | Result".
QStringList RowTexts(ImportPreviewDialog* dialog) {
    // Column 0 holds the token and column 1 the result, giving rows such as "New (ZT3004) | Will
    // be added".
    QStringList rows;
    for (int i = 0; i < dialog->Rows()->topLevelItemCount(); ++i) {
        rows << dialog->Rows()->topLevelItem(i)->text(0) + " | " +
                    dialog->Rows()->topLevelItem(i)->text(1);
    }
    return rows;
}

// Whether a message line shows text and is announced as an alert named by it.
bool Announced(QLabel* line, const QString& text) {
    // Checks both what is seen and what assistive technology is given: a visible label with the
    // text, and an accessible node with the AlertMessage role and the same name.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(line);
    return line != nullptr && line->isVisible() && line->text() == text && node != nullptr &&
           node->role() == QAccessible::AlertMessage && node->text(QAccessible::Name) == text;
}

// Each slot builds its own TempDir and ProgramUnderTest, so no test reads another's store.
class ImportDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The actions are only looked up, not triggered; RebuildPopup runs first so the popup holds
    // the current commands, and the & in each text marks the keyboard accelerator.
    void menuOffersImportAndRestoreByKeyboard() {
        TempDir dir("gui-import-menu");
        ProgramUnderTest program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        program.Window().SoftKeys().RebuildPopup();
        QMenu& menu = *program.Window().SoftKeys().Popup();
        QAction* import = FindCommandAction(menu, CommandId::ImportFromApp);
        QAction* restore = FindCommandAction(menu, CommandId::RestoreBackup);
        QVERIFY(import != nullptr && restore != nullptr);
        QCOMPARE(import->text(), QString("I&mport from another app..."));
        QCOMPARE(restore->text(), QString("&Restore from backup..."));
    }

    // Every fixture file: the window's preview says of each entry what zentrova-cli import
    // --dry-run says, and the counts match the generator's manifest.
    void previewJudgesEveryFileLikeTheCliDryRun() {
        TempDir dir("gui-import-like-cli");
        // The generator writes the fixture files and manifest.txt; a non-zero exit fails the test
        // with the generator's stderr.
        const ProcessResult made = RunProcess(
            "/usr/bin/python3",
            {ZENTROVA_SOURCE_DIR "/tests/cli/import_fixtures.py", (dir.Path() / "files").string()});
        QVERIFY2(made.status == 0, made.err.c_str());
        ProgramUnderTest program(dir.Path() / "gui");
        QCOMPARE(program.session.Start(), StartResult::Running);
        // The CLI gets its own home, config and ZENTROVA_HOME directories under dir, apart from
        // the window's dir/gui, so it previews against an empty store as the window does.
        const EnvironmentChanges cliEnvironment = {
            {"ZENTROVA_HOME", (dir.Path() / "cli").string()},
            {"XDG_CONFIG_HOME", (dir.Path() / "config").string()},
            {"XDG_DATA_HOME", ""},
            {"HOME", (dir.Path() / "home").string()},
            {"ZENTROVA_RESOURCE_DIR", ""}};

        // The SHA-2 and Steam tokens of each file: the window's preview counts them as added (the
        // import asks before converting the store), like the CLI's with --allow-newer-format.
        std::map<QString, int> newer;
        {
            // First pass over the manifest: each seven-field line starting with "newer" counts one
            // token of the file named in its second field.
            std::ifstream lines(dir.Path() / "files" / "manifest.txt");
            for (std::string text; std::getline(lines, text);) {
                const QStringList parts = QString::fromStdString(text).split('\t');
                if (parts.size() == 7 && parts[0] == "newer") {
                    ++newer[parts[1]];
                }
            }
        }
        // Second pass: "file" lines have six tab-separated fields, namely the name, the password
        // or "-", and the added, refused and skipped counts.
        std::ifstream manifest(dir.Path() / "files" / "manifest.txt");
        std::string line;
        int files = 0;
        while (std::getline(manifest, line)) {
            QStringList parts = QString::fromStdString(line).split('\t');
            if (parts.size() != 6 || parts[0] != "file") {
                continue;
            }
            ++files;
            const std::string path = (dir.Path() / "files" / parts[1].toStdString()).string();
            const QString password = parts[2] == "-" ? QString() : parts[2];
            // The manifest's counts assume no newer format, so each newer token moves from refused
            // to added. For example, 3 added and 4 refused with 2 newer tokens are expected as 5
            // added and 2 refused.
            const int added = parts[3].toInt() + newer[parts[1]];
            const int refused = parts[4].toInt() - newer[parts[1]];
            const int skipped = parts[5].toInt();

            // This is scheduled before RunImportFromApp, which opens the password dialog and
            // blocks in its modal loop.
            if (!password.isEmpty()) {
                WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
                    TypeInto(dialog, "password", password);
                    ClickButton(dialog, "ok");
                });
            }
            // The CLI reads the password from standard input, ended by a newline; files without a
            // password get no input.
            const ProcessResult cli = RunProcess(
                kCli, {"--allow-newer-format", "import", "--dry-run", path},
                {.input = password.isEmpty() ? std::string() : password.toStdString() + "\n",
                 .environment = cliEnvironment});
            // All three counts being zero means the whole file is refused. No preview opens, only
            // a message box, and its text must occur in the CLI's stderr.
            if (added + refused + skipped == 0) {
                // Refused as a whole (a batch with codes missing): the same reason as the CLI's.
                QString said;
                WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                    said = box->text();
                    ClickButton(box, "ok");
                });
                RunImportFromApp(program.Controller(), &program.Window(),
                                 QString::fromStdString(path));
                QVERIFY2(!said.isEmpty() && cli.err.find(said.toStdString()) != std::string::npos,
                         qPrintable(said + " / " + QString::fromStdString(cli.err)));
                continue;
            }
            QStringList window;
            bool importEnabled = false;
            WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
                // The duplicate reason is taken from the program's strings, so each row can be
                // mapped onto the CLI's three prefixes by its result text.
                const QString duplicate = QString::fromStdString(
                    program.Controller().Strings().Text(StringId::ImportDuplicate));
                for (int i = 0; i < dialog->Rows()->topLevelItemCount(); ++i) {
                    const QString name = dialog->Rows()->topLevelItem(i)->text(0);
                    const QString result = dialog->Rows()->topLevelItem(i)->text(1);
                    // "Will be added" becomes "Would add: name", the duplicate text becomes
                    // "Skipped: name: reason", and any other result becomes "Refused: name:
                    // reason".
                    window << (result == "Will be added" ? "Would add: " + name
                               : result == duplicate     ? "Skipped: " + name + ": " + result
                                                         : "Refused: " + name + ": " + result);
                }
                importEnabled = dialog->Buttons()->findChild<QPushButton*>("ok")->isEnabled();
                // Cancel, so nothing is imported and the next file is previewed against the same
                // empty store.
                ClickButton(dialog, "cancel");
            });
            RunImportFromApp(program.Controller(), &program.Window(), QString::fromStdString(path));
            QStringList said;
            // The CLI's output and error streams are joined, and only lines with the three
            // prefixes are compared.
            for (const std::string& out : Lines(cli.out + cli.err)) {
                const QString text = QString::fromStdString(out);
                if (text.startsWith("Would add: ") || text.startsWith("Refused: ") ||
                    text.startsWith("Skipped: ")) {
                    said << text;
                }
            }
            // Both lists are sorted, so only the set of lines matters, not the order in which each
            // side prints them.
            window.sort();
            said.sort();
            QVERIFY2(window == said, qPrintable(parts[1] + ":\n" + window.join('\n') +
                                                "\n--- the CLI:\n" + said.join('\n')));
            QCOMPARE(window.filter(QRegularExpression("^Would add: ")).size(), added);
            QCOMPARE(window.filter(QRegularExpression("^Refused: ")).size(), refused);
            QCOMPARE(window.filter(QRegularExpression("^Skipped: ")).size(), skipped);
            // The Import button must be enabled exactly when at least one token would be added.
            QCOMPARE(importEnabled, added > 0);
        }
        // A lower bound on the file count keeps a short manifest from passing with too few
        // comparisons.
        QVERIFY(files >= 8);
        // Every preview was cancelled, so the list stays empty and no store file was created.
        QCOMPARE(program.Window().List().Model().rowCount(), 0);
        QVERIFY(!std::filesystem::exists(dir.Path() / "gui" / "zentrova5.dat"));
    }

    // Imports the encrypted andotp.json.aes fixture: a wrong password and Cancel first, then the
    // right password, the preview and one store change.
    void passwordThenPreviewThenOneChange() {
        TempDir dir("gui-import");
        const ProcessResult made = RunProcess(
            "/usr/bin/python3",
            {ZENTROVA_SOURCE_DIR "/tests/cli/import_fixtures.py", (dir.Path() / "files").string()});
        QVERIFY2(made.status == 0, made.err.c_str());
        const QString file =
            QString::fromStdString((dir.Path() / "files" / "andotp.json.aes").string());
        ProgramUnderTest program(dir.Path() / "data");
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();

        // A wrong password: asked again with the reason announced; Cancel then ends it.
        bool masked = false;
        bool wrongAnnounced = false;
        // The retry watcher is scheduled before OK is clicked, because the second password dialog
        // opens within the same RunImportFromApp call once this one closes.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            masked = dialog->findChild<QLineEdit*>("password")->echoMode() == QLineEdit::Password;
            TypeInto(dialog, "password", "wrong");
            WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* again) {
                wrongAnnounced = Announced(
                    again->findChild<QLabel*>("problem"),
                    "The password does not open andotp.json.aes, or the file was changed.");
                ClickButton(again, "cancel");
            });
            ClickButton(dialog, "ok");
        });
        RunImportFromApp(program.Controller(), &window, file);
        QVERIFY(masked);
        QVERIFY(wrongAnnounced);
        // Cancelling the retry leaves no store file behind.
        QVERIFY(!std::filesystem::exists(dir.Path() / "data" / "zentrova5.dat"));

        // The right password, the preview, Import: the three tokens the store can express.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            TypeInto(dialog, "password", "andotp secret");
            ClickButton(dialog, "ok");
        });
        QStringList rows;
        bool listFocused = false;
        // OK here is Import; the format question and the result then follow as message boxes.
        WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
            rows = RowTexts(dialog);
            listFocused = dialog->focusWidget() == dialog->Rows();
            ClickButton(dialog, "ok");
        });
        // The SHA-256 and Steam tokens ask before the store leaves the original form; No keeps
        // it (and leaves them out).
        QString asked;
        QString said;
        // The result box is scheduled inside the question's action, before No is clicked, because
        // it opens only after the question is answered.
        WhenModalShows<QMessageBox>([&](QMessageBox* question) {
            asked = question->text();
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                said = box->text();
                ClickButton(box, "ok");
            });
            ClickButton(question, "no");
        });
        RunImportFromApp(program.Controller(), &window, file);
        // The preview lists all seven entries, the Steam one included. Answering No leaves out the
        // tokens that need the newer format, so only 3 of 7 are added and listed.
        QCOMPARE(rows.size(), 7);
        QVERIFY(listFocused);
        QCOMPARE(rows.at(0), QString("Mail: ann@example.com | Will be added"));
        QCOMPARE(rows.at(4), QString("Steam: eve | Will be added"));
        QVERIFY(
            asked.contains("will no longer open in programs that read only the original "
                           "store format"));
        QCOMPARE(said, QString("3 of 7 tokens added."));
        QCOMPARE(window.List().Model().rowCount(), 3);
        QCOMPARE(window.List().Model().index(1, 0).data().toString(), QString("Bank: ben"));
    }

    // The preview shows each reason whole (wrapped in its column, the dialog as wide as the screen
    // allows), the focus on the whole first row; after Import the list selects an imported token.
    void previewShowsWholeReasonsAndTheImportedTokensAreSelected() {
        TempDir dir("gui-import-preview");
        const ProcessResult made = RunProcess(
            "/usr/bin/python3",
            {ZENTROVA_SOURCE_DIR "/tests/cli/import_fixtures.py", (dir.Path() / "files").string()});
        QVERIFY2(made.status == 0, made.err.c_str());
        // One token is already stored, so the test can tell whether the selection moved to an
        // imported one.
        WriteStore(dir.Path() / "data", {HotpToken("Existing", "ZT5001", "zed", kRfc4226Key)});
        ProgramUnderTest program(dir.Path() / "data");
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            TypeInto(dialog, "password", "andotp secret");
            ClickButton(dialog, "ok");
        });
        QStringList cut;
        bool wholeRowFocused = false;
        bool fitsTheScreen = false;
        WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
            // The short wait lets the dialog finish its layout before any geometry is measured.
            QTest::qWait(50);
            QTreeWidget* rows = dialog->Rows();
            fitsTheScreen =
                dialog->screen()->availableGeometry().width() >= dialog->frameGeometry().width();
            const QFontMetrics metrics(rows->font());
            for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                const QModelIndex index = rows->model()->index(i, 1);
                const QString reason = index.data().toString();
                const QRect cell = rows->visualRect(index);
                // The reason is wrapped at the cell width less 8 pixels inside a very tall
                // rectangle. It counts as cut if it needs more height than the cell, or if the
                // cell runs past the viewport's right edge.
                const QRect needed = metrics.boundingRect(QRect(0, 0, cell.width() - 8, 100000),
                                                          Qt::TextWordWrap | Qt::AlignLeft, reason);
                if (needed.height() > cell.height() || cell.right() > rows->viewport()->width()) {
                    cut << QString("%1 (%2x%3 in %4x%5)")
                               .arg(reason)
                               .arg(needed.width())
                               .arg(needed.height())
                               .arg(cell.width())
                               .arg(cell.height());
                }
            }
            // The whole row must show the focus: the tree has focus, draws focus across all
            // columns, and has row 0 selected.
            wholeRowFocused = dialog->focusWidget() == rows && rows->allColumnsShowFocus() &&
                              rows->selectionModel()->isRowSelected(0, QModelIndex());
            ClickButton(dialog, "ok");
        });
        // The file holds SHA-2 tokens: the store's newer form is asked for first, then the result.
        QString question;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            // Answering Yes converts the store, so every token of the file is added; the result
            // box is only dismissed.
            WhenModalShows<QMessageBox>([&](QMessageBox* result) { ClickButton(result, "ok"); });
            ClickButton(box, "yes");
        });
        RunImportFromApp(
            program.Controller(), &window,
            QString::fromStdString((dir.Path() / "files" / "andotp.json.aes").string()));
        QVERIFY2(question.contains("original store format"), qPrintable(question));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        QVERIFY(wholeRowFocused);
        QVERIFY(fitsTheScreen);
        // The one there before, and the file's three SHA-1, one SHA-256 and one Steam token.
        QCOMPARE(window.List().Model().rowCount(), 6);
        // SelectedIndex is negative when nothing is selected; the selected row must be an imported
        // token, not Existing.
        const int selected = window.List().SelectedIndex();
        QVERIFY(selected >= 0);
        QVERIFY2(window.List().Model().index(selected, 0).data().toString() != "Existing",
                 "the selection stayed on the token that was there before");
    }

    // A backup of one data directory restored on another through the window: every token of it
    // and the one it left on its device listed, a counter moved up, none moved back.
    void restoreListsEveryTokenAndNeverMovesACounterBack() {
        TempDir dir("gui-restore");
        // The old store holds four tokens: Mail at counter 10, Bank at 3, New at 0, and Bound
        // locked to a device, which the backup should leave out.
        TokenRecord mail = HotpToken("Mail", "ZT3001", "dora", kRfc4226Key);
        mail.counter = 10;
        TokenRecord bank = HotpToken("Bank", "ZT3003", "dora", "another user key 42!");
        bank.counter = 3;
        TokenRecord fresh = HotpToken("New", "ZT3004", "dora", "a third user key 421");
        TokenRecord bound = HotpToken("Bound", "ZT3002", "erin", kRfc4226Key);
        bound.lockToDevice = 4;
        WriteStore(dir.Path() / "old", {mail, bank, fresh, bound});
        const std::filesystem::path backup = dir.Path() / "tokens.zbak";
        {
            // Scoped, so the old program and its store are gone before the new directory is
            // opened.
            ProgramUnderTest old(dir.Path() / "old");
            QCOMPARE(old.session.Start(), StartResult::Running);
            // The backup is made by the program's own selection and sealing path with a password,
            // and the sealed bytes are written unchanged to tokens.zbak.
            BackupSelection selection = SelectForBackup(old.store);
            const auto sealed = SealSelection(selection, "tr0mbone-lake");
            QVERIFY(sealed.has_value());
            std::ofstream(backup, std::ios::binary)
                .write(reinterpret_cast<const char*>(sealed->data()),
                       static_cast<std::streamsize>(sealed->size()));
        }
        // Here Mail has counted further, Bank less far.
        TokenRecord mailHere = mail;
        // The new side has Mail at 20 against the backup's 10 and Bank at 1 against its 3, so a
        // restore should keep Mail and raise Bank to 3.
        mailHere.counter = 20;
        TokenRecord bankHere = bank;
        bankHere.counter = 1;
        WriteStore(dir.Path() / "new", {mailHere, bankHere});
        ProgramUnderTest program(dir.Path() / "new");
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.Window();

        // A wrong password is asked again, announced; then the right one.
        bool wrongAnnounced = false;
        // The retry is answered with the right password inside the same call, so a single
        // RunRestoreBackup covers both attempts.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            TypeInto(dialog, "password", "tr0mbone-lakf");
            WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* again) {
                wrongAnnounced =
                    Announced(again->findChild<QLabel*>("problem"),
                              "The password is wrong (or the backup's header was changed).");
                TypeInto(again, "password", "tr0mbone-lake");
                ClickButton(again, "ok");
            });
            ClickButton(dialog, "ok");
        });
        QStringList rows;
        QString intro;
        QString button;
        bool listFocused = false;
        WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
            rows = RowTexts(dialog);
            intro = dialog->findChild<QLabel*>("intro")->text();
            auto* ok = dialog->Buttons()->findChild<QPushButton*>("ok");
            // The accessible name is recorded only while the button is enabled, so an empty value
            // means the button was off.
            button = ok->isEnabled() ? ok->accessibleName() : QString();
            listFocused = dialog->focusWidget() == dialog->Rows();
            ClickButton(dialog, "ok");
        });
        QString said;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            ClickButton(box, "ok");
        });
        window.SoftKeys().RebuildPopup();
        QAction* action = FindCommandAction(*window.SoftKeys().Popup(), CommandId::RestoreBackup);
        QVERIFY(action != nullptr);
        // The menu item's file dialog is the system's; the window's command after it is this.
        RunRestoreBackup(program.Controller(), &window, QString::fromStdString(backup.string()));

        QVERIFY(wrongAnnounced);
        QCOMPARE(rows, QStringList({
                           "Mail (ZT3001) | Already in the store with the same or a higher "
                           "counter; unchanged",
                           "Bank (ZT3003) | Already in the store; its counter moves up to the "
                           "backup's",
                           "New (ZT3004) | Will be added",
                           "Bound (ZT3002) | Bound to the device it was backed up on, so the "
                           "backup does not hold it.",
                       }));
        // The counts trace the rows: New is added, Bank's counter moves up, Mail stays; Bound is
        // in none of them.
        QCOMPARE(intro, QString("tokens.zbak: 1 tokens will be added, 1 counters move up and 1 "
                                "tokens stay as they are. Nothing is written until you choose "
                                "Restore."));
        QCOMPARE(button, QString("Restore"));
        QVERIFY(listFocused);
        QCOMPARE(said, QString("1 tokens added, 1 counters moved up, 1 already there unchanged."));
        // Three tokens: Mail and Bank were already there, New is added, and Bound never arrives.
        QCOMPARE(window.List().Model().rowCount(), 3);
        std::map<std::string, uint64_t> counters;
        // No token in the store keeps a device lock after the restore.
        for (int32_t i = 0; i < program.store.GetTokenCount(); ++i) {
            auto token = program.store.GetToken(i);
            counters[std::string(TextField(token->serialNumber))] = token->counter;
            QVERIFY(token->lockToDevice == 0);
        }
        // Mail stays at 20 because the backup's 10 is lower, Bank moves from 1 up to 3, and New
        // starts at 0.
        QCOMPARE(counters,
                 (std::map<std::string, uint64_t>{{"ZT3001", 20}, {"ZT3003", 3}, {"ZT3004", 0}}));
        // The restored keys and counters give oathtool's values: Bank at the backup's counter.
        std::map<std::string, std::string> values;
        for (int32_t i = 0; i < program.store.GetTokenCount(); ++i) {
            std::string user;
            std::string host;
            const std::string serial(TextField(program.store.GetToken(i)->serialNumber));
            // GenerateValue fills a user and a host value; only the user value is compared.
            QVERIFY(program.store.GenerateValue(i, std::nullopt, user, host));
            values[serial] = user;
        }
        // Each value is checked against an HOTP computed outside the program from the same key and
        // the expected counter.
        QCOMPARE(values["ZT3003"], OathtoolHotp("another user key 42!", 3));
        QCOMPARE(values["ZT3004"], OathtoolHotp("a third user key 421", 0));
        QCOMPARE(values["ZT3001"], OathtoolHotp(kRfc4226Key, 20));

        // Again: nothing left to restore, so the button stays off; nothing changes.
        WhenModalShows<ImportPasswordDialog>([&](ImportPasswordDialog* dialog) {
            TypeInto(dialog, "password", "tr0mbone-lake");
            ClickButton(dialog, "ok");
        });
        bool restoreEnabled = true;
        WhenModalShows<ImportPreviewDialog>([&](ImportPreviewDialog* dialog) {
            intro = dialog->findChild<QLabel*>("intro")->text();
            restoreEnabled = dialog->Buttons()->findChild<QPushButton*>("ok")->isEnabled();
            ClickButton(dialog, "cancel");
        });
        // The backup is opened here through the import command; it still asks for the backup's
        // password and previews it.
        RunImportFromApp(program.Controller(), &window, QString::fromStdString(backup.string()));
        // Every token is already present, so Restore stays disabled and the intro says so.
        QVERIFY(!restoreEnabled);
        QVERIFY2(intro.startsWith("Every token of tokens.zbak is already in the store"),
                 qPrintable(intro));
    }

    // Files refused before any password is asked for, each with its reason.
    void refusedFilesSayWhyBeforeAnyPassword() {
        TempDir dir("gui-import-refused");
        ProgramUnderTest program(dir.Path() / "data");
        QCOMPARE(program.session.Start(), StartResult::Running);
        // A header of kBackupHeaderBytes zero bytes that starts with the magic, with a few fields
        // set, so that it reads as a header announcing content the file does not hold.
        std::vector<uint8_t> cut(kBackupHeaderBytes, 0);
        std::copy(std::begin(kBackupMagic), std::end(kBackupMagic), cut.begin());
        cut[9] = 1;   // version 1
        cut[10] = 1;  // scrypt
        cut[11] = 10;
        cut[15] = 8;
        cut[19] = 1;
        cut[83] = 200;  // 200 bytes of content announced, none there
        // Each case gives a file name, its bytes, and a text the refusal message must contain.
        const struct {
            const char* name;
            std::string content;
            const char* said;
        } cases[] = {
            {"cut.zbak", std::string(cut.begin(), cut.end()), "cut.zbak is cut short"},
            {"notes.txt", "shopping list\n", "is in no format Zentrova reads"},
            {"token.dat", std::string("\x01\x02\x03", 3), "token.dat is a token descriptor file"},
        };
        bool asked = false;
        // One watcher with a 1000 ms timeout covers all three cases. If any password dialog shows,
        // asked is set and the dialog is cancelled.
        WhenModalShows<ImportPasswordDialog>(
            [&](ImportPasswordDialog* dialog) {
                asked = true;
                ClickButton(dialog, "cancel");
            },
            1000);
        for (const auto& refused : cases) {
            const std::filesystem::path file = dir.Path() / refused.name;
            // Written in binary, so the header's bytes are stored as they are.
            std::ofstream(file, std::ios::binary) << refused.content;
            QString said;
            WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                said = box->text();
                ClickButton(box, "ok");
            });
            // Each file goes through the restore command, which must refuse it in a message box.
            RunRestoreBackup(program.Controller(), &program.Window(),
                             QString::fromStdString(file.string()));
            QVERIFY2(said.contains(refused.said), qPrintable(said));
        }
        // No password dialog appeared, so every refusal came before a password was asked for.
        QVERIFY(!asked);
    }
};

}  // namespace
}  // namespace zentrova::test

// Expands to a main that sets up temporary user directories and the QApplication, then runs this
// test object's functions.
ZENTROVA_GUI_TEST_MAIN(zentrova::test::ImportDialogTest)
#include "import_dialog_test.moc"
