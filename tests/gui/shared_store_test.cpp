// The desktop program left open while zentrova-cli changes the same store: the list follows the
// file, the selection stays on its token, nothing the other program saved is lost when the window
// closes, counters never move back, a PIN changed elsewhere is asked for before any write, and
// twin tokens (one seed installed twice) stay apart.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <cstring>

#include "gui/busy_dialog.h"
#include "gui/dialog_windows.h"
#include "gui_fixture.h"
#include "store/data_directory.h"
#include "store/store_lock.h"
#include "support/child_process.h"
#include "support/store_oracle.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {

const std::string kCli = ZENTROVA_BINARY_DIR "/zentrova-cli";
const std::string kKeyB = "another user key 42!";

// zentrova-cli reads the machine's device identifier, so the program here does too.
TokenStore::Options MachineOptions(const std::filesystem::path& data) {
    return {data, kFactoryDefaultPin, MachineDeviceId};
}

Localization& Loaded(Localization& localization) {
    localization.ApplyChosenLanguage();
    return localization;
}

struct DesktopProgram {
    explicit DesktopProgram(const std::filesystem::path& data)
        : localization(settings, SourceResourceDirectory()),
          store(MachineOptions(data)),
          session(store, Loaded(localization), oem) {}

    MemorySettings settings;
    Localization localization;
    OemModule oem;
    TokenStore store;
    DesktopSession session;
};

void WriteTokens(const std::filesystem::path& data, const std::vector<TokenRecord>& tokens) {
    EnsureDataDirectory(data);
    TokenStore store(MachineOptions(data));
    store.LoadHeader();
    for (const TokenRecord& token : tokens) {
        store.AddToken(token);
    }
    QVERIFY(store.Save());
}

std::vector<TokenRecord> ReadTokens(const std::filesystem::path& data,
                                    const std::string& pin = {}) {
    TokenStore store(MachineOptions(data));
    std::vector<TokenRecord> tokens;
    if (!store.LoadHeader() || (!pin.empty() && !store.CheckPin(pin)) || !store.LoadRecords()) {
        return tokens;
    }
    for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
        tokens.push_back(*store.GetToken(i));
    }
    return tokens;
}

ProcessResult Cli(const TempDir& dir, std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.begin(), {"--data-dir", (dir / "data").string()});
    return RunProcess(kCli, args,
                      {.input = input,
                       .environment = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                                       {"ZENTROVA_RESOURCE_DIR", ""}}});
}

QString RowLabel(MainWindow& window, int row) {
    return window.List().Model().index(row, 0).data().toString();
}

int RowOf(MainWindow& window, const QString& label) {
    for (int row = 0; row < window.List().Model().rowCount(); ++row) {
        if (RowLabel(window, row) == label) {
            return row;
        }
    }
    return -1;
}

class SharedStoreTest : public QObject {
    Q_OBJECT

private slots:
    void windowFollowsTheCliAndLosesNothingAtClose() {
        TempDir dir("gui-shared");
        const auto data = dir / "data";
        WriteTokens(data,
                    {HotpToken("A", "ZT1", "ann", kRfc4226Key), HotpToken("B", "ZT2", "bob", kKeyB),
                     HotpToken("C", "ZT3", "cy", kKeyB + "C")});
        DesktopProgram program(data);
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.session.Window();
        program.session.Screen().Select(1);  // B

        // Another program installs, takes three values of A, relabels C, then deletes it.
        QCOMPARE(Cli(dir, {"install", "--name", "D", "--serial", "1000", "--seed", "-"},
                     "090000012345678904\n")
                     .status,
                 0);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Cli(dir, {"otp", "0"}).out, OathtoolHotp(kRfc4226Key, i) + "\n");
        }
        QCOMPARE(Cli(dir, {"label", "2", "C renamed"}).status, 0);
        QTRY_COMPARE_WITH_TIMEOUT(RowLabel(window, 2), QString("C renamed"), 5000);
        QCOMPARE(Cli(dir, {"delete", "--yes", "2"}).status, 0);

        // The watcher brings the list up to date; the selection stays on B.
        QTRY_COMPARE_WITH_TIMEOUT(window.List().Model().rowCount(), 3, 5000);
        QCOMPARE(RowLabel(window, window.List().SelectedIndex()), QString("B"));
        QCOMPARE(RowOf(window, "D"), 2);

        // The next value of A continues after the other program's three.
        program.session.Screen().Select(RowOf(window, "A"));
        program.session.Controller().ExecuteCommand(CommandId::Otp);
        QVERIFY(window.IsResultShown());
        QCOMPARE(window.Result()
                     .LineLabel(ResultWidget::UserValue)
                     ->text()
                     .remove(QChar(' '))
                     .toStdString(),
                 OathtoolHotp(kRfc4226Key, 3));
        program.session.Controller().ExecuteCommand(CommandId::Back);

        // A token deleted elsewhere while selected here: the command says so, acts on nothing.
        program.session.Screen().Select(RowOf(window, "B"));
        program.session.Controller().RefreshFromFile(false);
        QCOMPARE(Cli(dir, {"delete", "--yes", "1"}).status, 0);
        QString said;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            box->accept();
        });
        program.session.Controller().ExecuteCommand(CommandId::Delete);
        QCOMPARE(said, QString("This token is no longer in the token store: another Zentrova "
                               "program deleted it."));
        QCOMPARE(window.List().Model().rowCount(), 2);
        QCOMPARE(RowOf(window, "B"), -1);
        program.session.Controller().Close();

        const std::vector<TokenRecord> tokens = ReadTokens(data);
        QCOMPARE(tokens.size(), std::size_t{2});
        QCOMPARE(TextField(tokens[0].label), std::string_view("A"));
        QCOMPARE(tokens[0].counter, uint64_t{4});
        QCOMPARE(TextField(tokens[1].label), std::string_view("D"));
    }

    void twinsAreToldApartInTheWindow() {
        TempDir dir("gui-twins");
        const auto data = dir / "data";
        // Two tokens of one seed, differing in label and counter, as stores written before a
        // second install was refused hold them; written by the hand-made encoder over OpenSSL,
        // since our own store no longer makes them.
        HandMadeStore hand;
        hand.device = MachineDeviceId();
        TokenRecord first = HotpToken("Twin A", "TW1", "ann", kRfc4226Key);
        first.counter = 5;
        TokenRecord second = HotpToken("Twin B", "TW1", "ann", kRfc4226Key);
        second.counter = 50;
        hand.records = {first, second};
        QVERIFY(EnsureDataDirectory(data));
        WriteFileBytes(data / kStoreFileName, WriteStoreByHand(hand));

        DesktopProgram program(data);
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.session.Window();
        MainController& controller = program.session.Controller();
        auto valueOfSecondTwin = [&] {
            program.session.Screen().Select(1);
            controller.ExecuteCommand(CommandId::Otp);
            const std::string value = window.Result()
                                          .LineLabel(ResultWidget::UserValue)
                                          ->text()
                                          .remove(QChar(' '))
                                          .toStdString();
            controller.ExecuteCommand(CommandId::Back);
            return value;
        };

        // The second twin's values come from its own counter, also after another program took
        // one of the first twin's.
        QCOMPARE(valueOfSecondTwin(), OathtoolHotp(kRfc4226Key, 50));
        QCOMPARE(Cli(dir, {"otp", "0"}).out, OathtoolHotp(kRfc4226Key, 5) + "\n");
        QCOMPARE(valueOfSecondTwin(), OathtoolHotp(kRfc4226Key, 51));

        // Properties of the second twin relabel it alone.
        program.session.Screen().Select(1);
        WhenModalShows<PropertiesDialog>([](PropertiesDialog* dialog) {
            dialog->LabelEdit()->setText("Twin B2");
            ClickButton(dialog, "ok");
        });
        controller.ExecuteCommand(CommandId::Properties);
        QCOMPARE(RowLabel(window, 0), QString("Twin A"));
        QCOMPARE(RowLabel(window, 1), QString("Twin B2"));

        // Deleting the second twin leaves the first.
        program.session.Screen().Select(1);
        WhenModalShows<QMessageBox>([](QMessageBox* box) { ClickButton(box, "yes"); });
        controller.ExecuteCommand(CommandId::Delete);
        QCOMPARE(window.List().Model().rowCount(), 1);
        QCOMPARE(RowLabel(window, 0), QString("Twin A"));
        controller.Close();

        const std::vector<TokenRecord> tokens = ReadTokens(data);
        QCOMPARE(tokens.size(), std::size_t{1});
        QCOMPARE(TextField(tokens[0].label), std::string_view("Twin A"));
        QCOMPARE(tokens[0].counter, uint64_t{6});
    }

    void pinChangedByTheCliIsAskedForBeforeAnyWrite() {
        TempDir dir("gui-shared-pin");
        const auto data = dir / "data";
        WriteTokens(data, {HotpToken("A", "ZT1", "ann", kRfc4226Key)});
        DesktopProgram program(data);
        QCOMPARE(program.session.Start(), StartResult::Running);

        // No PIN yet: new PIN and its confirmation.
        const ProcessResult changed = Cli(dir, {"change-pin"}, "2468\n2468\n");
        QCOMPARE(changed.status, 0);

        QStringList seen;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            seen << box->text();
            WhenModalShows<LoginDialog>([&](LoginDialog* login) {
                seen << login->windowTitle();
                TypeInto(login, "pin", "2468");
                ClickButton(login, "ok");
            });
            box->accept();
        });
        program.session.Controller().ExecuteCommand(CommandId::Otp);
        QCOMPARE(seen, (QStringList{"The PIN of the token store was changed by another Zentrova "
                                    "program. Please enter the new PIN.",
                                    "Login"}));
        MainWindow& window = program.session.Window();
        QVERIFY(window.IsResultShown());
        QCOMPARE(window.Result()
                     .LineLabel(ResultWidget::UserValue)
                     ->text()
                     .remove(QChar(' '))
                     .toStdString(),
                 OathtoolHotp(kRfc4226Key, 0));
        program.session.Controller().Close();

        // Written under the new PIN only: the store opens with it and holds the moved counter.
        const std::vector<TokenRecord> tokens = ReadTokens(data, "2468");
        QCOMPARE(tokens.size(), std::size_t{1});
        QCOMPARE(tokens[0].counter, uint64_t{1});
        QVERIFY(ReadTokens(data).empty());
    }

    // A change that waits for another program's lock says so after half a second, and Cancel
    // ends the wait with nothing changed and no value shown.
    void aChangeWaitingForTheLockSaysSoAndCanBeCancelled() {
        TempDir dir("gui-shared-wait");
        const auto data = dir / "data";
        WriteTokens(data, {HotpToken("A", "ZT1", "ann", kRfc4226Key)});
        DesktopProgram program(data);
        QCOMPARE(program.session.Start(), StartResult::Running);
        StoreLock other;
        QCOMPARE(other.Acquire(data), LockOutcome::Acquired);

        QString said;
        WhenModalShows<BusyDialog>([&](BusyDialog* busy) {
            said = busy->findChild<QLabel*>()->text();
            ClickButton(busy, "busyCancel");
        });
        program.session.Controller().ExecuteCommand(CommandId::Otp);
        QCOMPARE(said,
                 QString("Waiting for another program to finish its change of the token store..."));
        QVERIFY(!program.session.Window().IsResultShown());
        other.Release();
        program.session.Controller().Close();
        QCOMPARE(ReadTokens(data).at(0).counter, uint64_t{0});
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::SharedStoreTest)
#include "shared_store_test.moc"
