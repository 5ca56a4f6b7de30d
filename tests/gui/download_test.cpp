// Download and Synchronise in the desktop program under the offscreen platform, against the
// stand-in provisioning server on 127.0.0.1: the dialogs typed into, the network calls behind the
// busy indicator, the token in the list, the server checking the values with its own HOTP.
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "app/provisioning_commands.h"
#include "gui/dialog_windows.h"
#include "gui/menus.h"
#include "gui_fixture.h"
#include "peers/standin_server.h"
#include "support/fixed_device.h"

namespace zentrova::test {
namespace {

// The desktop program over a data directory, with the provisioning commands wired in as main()
// wires them.
struct ProgramWithProvisioning {
    explicit ProgramWithProvisioning(const std::filesystem::path& dataDirectory)
        : localization(settings, SourceResourceDirectory()),
          store(TestStoreOptions(dataDirectory)),
          session(store, localization, oem, &provisioning) {}

    MemorySettings settings;
    Localization localization;
    OemModule oem;
    TokenStore store;
    ProvisioningCommands provisioning;
    DesktopSession session;
};

// Chooses a command from the right soft key's pop-up; it runs from the event loop.
void Choose(MainWindow& window, CommandId command) {
    window.SoftKeys().RebuildPopup();
    QAction* action = FindCommandAction(*window.SoftKeys().Popup(), command);
    QVERIFY2(action != nullptr, "the command is not in the menu");
    QVERIFY(action->isEnabled());
    action->trigger();
    QCoreApplication::processEvents();
}

class DownloadTest : public QObject {
    Q_OBJECT

private slots:
    void downloadAskingForTheCodeThenSynchronise() {
        StandinServer server;
        QVERIFY(server.Started());
        TempDir dir("gui-download");
        ProgramWithProvisioning program(dir.Path());
        QCOMPARE(program.session.Start(), StartResult::Running);
        MainWindow& window = program.session.Window();
        QCOMPARE(window.List().Model().rowCount(), 0);

        // bob's server sends no code: a wrong one is refused with a box, then the right one.
        QStringList seen;
        WhenModalShows<DownloadTokenDialog>([&](DownloadTokenDialog* dialog) {
            seen << dialog->windowTitle();
            WhenModalShows<AuthorizationCodeDialog>([&](AuthorizationCodeDialog* prompt) {
                seen << prompt->windowTitle();
                WhenModalShows<QMessageBox>([&](QMessageBox* box) {
                    seen << box->windowTitle() + "|" + box->text();
                    WhenModalShows<AuthorizationCodeDialog>([&](AuthorizationCodeDialog* again) {
                        seen << again->windowTitle();
                        TypeInto(again, "code", "2468");
                        ClickButton(again, "ok");
                    });
                    ClickButton(box, "ok");
                });
                TypeInto(prompt, "code", "1111");
                ClickButton(prompt, "ok");
            });
            TypeInto(dialog, "serviceUrl", QString::fromStdString(server.Url()));
            TypeInto(dialog, "userName", "bob");
            TypeInto(dialog, "password", "builder");
            ClickButton(dialog, "ok");
        });
        Choose(window, CommandId::Download);
        QCOMPARE(seen, (QStringList{"Download Token", "Authorization Code",
                                    "Vostrel Zentrova|Failed to decode the token.\nThe "
                                    "authorisation code does not fit this token.",
                                    "Authorization Code"}));
        QCOMPARE(window.List().Model().rowCount(), 1);
        QCOMPARE(window.List().Model().index(0, 0).data().toString(), QString("Mail - bob"));
        QCOMPARE(window.List().Model().index(0, 1).data().toString(), QString("ZT1000002"));
        QCOMPARE(window.List().SelectedIndex(), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);  // the wait cursor is gone
        QCOMPARE(server.Calls().size(), std::size_t{2});
        QCOMPARE(program.store.GetToken(0)->status, uint8_t{0});

        // The new token's next three values go to the URL it was downloaded from.
        QString answer;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            answer = box->text();
            ClickButton(box, "ok");
        });
        Choose(window, CommandId::Synchronise);
        QCOMPARE(answer, QString("Your token has been successfully Synchronised."));
        const std::vector<StandinCall> syncs = server.Calls("tov.syncToken");
        QCOMPARE(syncs.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(syncs[0].Info("matched")), QString("0"));
        QCOMPARE(program.store.GetToken(0)->counter, uint64_t{3});
        program.session.Controller().Close();
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::DownloadTest)
#include "download_test.moc"
