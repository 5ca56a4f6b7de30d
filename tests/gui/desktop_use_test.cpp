// The desktop program for every user: every command by keyboard alone (F10 or Alt to the menu,
// Tab through the list and soft keys, Delete, F2, Ctrl+Q), a Time value renewed at its step
// boundary on screen, Copy and Login greyed on "N/A", the language check mark in every language
// at start and after a switch, and Escape leaving Properties from its Label edit.
#include <QAccessible>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/dialog_windows.h"
#include "gui/key_link_dialogs.h"
#include "gui_fixture.h"
#include "otp/clock.h"

namespace zentrova::test {
namespace {

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target != nullptr, "nothing has the focus");
    QTest::keyClick(target, key, modifiers);
}

QAction* MenuCommand(MainWindow& window, CommandId command) {
    window.SoftKeys().RebuildPopup();
    return FindCommandAction(*window.SoftKeys().Popup(), command);
}

// Runs action on the open pop-up menu that matches, from the event loop (a pop-up runs its own
// loop until it closes); safe to call before the key that opens it.
void WhenPopupShows(
    std::function<void(QMenu*)> action,
    std::function<bool(QMenu*)> matches = [](QMenu*) { return true; }) {
    auto* poll = new QTimer;
    auto* waited = new int(0);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, action, matches] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if ((menu != nullptr && menu->isVisible() && matches(menu)) || ++*waited > 500) {
            poll->stop();
            poll->deleteLater();
            if (menu != nullptr && *waited <= 500) {
                action(menu);
            }
            delete waited;
        }
    });
    poll->start();
}

class DesktopUseTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-desktop-use"};
    std::unique_ptr<ProgramUnderTest> program_;

    MainWindow& Window() { return program_->Window(); }

    void StartWith(std::vector<TokenRecord> tokens, uint32_t language = kLanguageEnglish) {
        program_.reset();
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(), tokens);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path(), language);
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
        Window().activateWindow();
        QTRY_VERIFY(Window().isActiveWindow());
    }

    void StartWithTwoTokens() {
        StartWith({HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, {}, 30),
                   HotpToken("Webmail", "ZT1002", "alice", kRfc4226Key, {}, 30)});
    }

private slots:
    void cleanup() { program_.reset(); }

    void f10AndAltOpenTheMenuAndItsMnemonicsRunACommand() {
        StartWithTwoTokens();
        QMenu* popup = Window().SoftKeys().Popup();
        // Alt alone opens it, as it would a menu bar, with its first command active; Escape
        // closes it.
        QString active;
        WhenPopupShows([&](QMenu* menu) {
            active = menu == popup && menu->activeAction() != nullptr ? menu->activeAction()->text()
                                                                      : QString("<none>");
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        // Through the platform window, as the keyboard's events come: it sees them first.
        QTest::keyClick(Window().windowHandle(), Qt::Key_Alt);
        QTRY_COMPARE(active, QString("&Sign"));
        QTRY_VERIFY(!popup->isVisible());

        // Alt with another key is a shortcut, not the menu.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::AltModifier);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        QTest::qWait(100);
        QVERIFY(!popup->isVisible());

        // F10, then View > Detail by their letters.
        WhenPopupShows([&](QMenu* menu) {
            WhenPopupShows([](QMenu* view) { QTest::keyClick(view, Qt::Key_D); },
                           [popup](QMenu* shown) { return shown != popup; });
            QTest::keyClick(menu, Qt::Key_V);
        });
        PressKey(Qt::Key_F10);
        QTRY_COMPARE(Window().List().Mode(), ViewMode::Detail);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }

    // Token Management > Import from another app... and Restore from backup... by their letters:
    // each opens its file dialog, where Escape leaves everything as it was.
    void importAndRestoreAreReachedByTheirLetters() {
        StartWithTwoTokens();
        QMenu* popup = Window().SoftKeys().Popup();
        const struct {
            Qt::Key letter;
            const char* title;
        } items[] = {{Qt::Key_M, "Import from Another App"}, {Qt::Key_R, "Restore from Backup"}};
        for (const auto& item : items) {
            QString title;
            WhenModalShows<QFileDialog>([&](QFileDialog* files) {
                title = files->windowTitle();
                files->reject();
            });
            WhenPopupShows([&](QMenu* menu) {
                WhenPopupShows([&](QMenu* management) { QTest::keyClick(management, item.letter); },
                               [popup](QMenu* shown) { return shown != popup; });
                QTest::keyClick(menu, Qt::Key_T);
            });
            // The window again has the keyboard once the file dialog of the last item closed.
            Window().activateWindow();
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            PressKey(Qt::Key_F10);
            QTRY_COMPARE(title, QString(item.title));
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        }
        QCOMPARE(Window().List().Model().rowCount(), 2);
    }

    void tabCyclesTheListAndTheSoftKeys() {
        StartWithTwoTokens();
        QWidget* list = QApplication::focusWidget();
        QVERIFY(list != nullptr);
        QVERIFY(Window().List().isAncestorOf(list));
        // Down the window: the list, OTP, Menu, the search field, and round again.
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Window().SoftKeys().LeftKey());
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Window().SoftKeys().RightKey());
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &Window().Search());
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        PressKey(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), &Window().Search());
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Space on a soft key presses it: OTP, and the focus is on the value.
        PressKey(Qt::Key_Tab);
        PressKey(Qt::Key_Space);
        QTRY_VERIFY(Window().IsResultShown());
        QCOMPARE(QApplication::focusWidget(), Window().Result().ValueLine());
        QCOMPARE(Window().Result().ValueLine()->text().remove(QChar(' ')).toStdString(),
                 OathtoolHotp(kRfc4226Key, 0));
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Window().SoftKeys().LeftKey());
        QCOMPARE(Window().SoftKeys().LeftKey()->text(), QString("Back"));
        PressKey(Qt::Key_Escape);
        QVERIFY(!Window().IsResultShown());
    }

    // With no token, F10 and the arrows reach Add from link or QR code, as the empty list says.
    void anEmptyStoreLeadsToAddingATokenByKeyboard() {
        StartWith({});
        auto* note = Window().List().findChild<QLabel*>("emptyNote");
        QVERIFY(note->isVisibleTo(&Window()));
        QVERIFY2(note->text().contains("Add from link or QR code"), qPrintable(note->text()));
        QStringList heard;
        bool added = false;
        WhenModalShows<AddLinkDialog>([&](AddLinkDialog* dialog) {
            added = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        WhenPopupShows([&](QMenu* menu) {
            QTRY_VERIFY(menu->activeAction() != nullptr);
            heard << menu->activeAction()->text();
            WhenPopupShows(
                [&](QMenu* management) {
                    QTRY_VERIFY(management->activeAction() != nullptr);
                    heard << management->activeAction()->text();
                    // The keys go to the open sub-menu, as they come from the keyboard.
                    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
                    heard << management->activeAction()->text();
                    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
                    heard << management->activeAction()->text();
                    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
                },
                [menu](QMenu* shown) { return shown != menu; });
            QTest::keyClick(menu, Qt::Key_Right);
        });
        PressKey(Qt::Key_F10);
        QTRY_VERIFY(added);
        QCOMPARE(heard, (QStringList{"&Token Management", "&Download", "&Install",
                                     "&Add from link or QR code..."}));
    }

    // Export from the F10 menu, and from the context menu by Shift+F10 and by the Menu key, the
    // context menu opening with its first command active.
    void exportIsReachedFromEveryMenu() {
        StartWithTwoTokens();
        int exports = 0;
        auto expectExport = [&] {
            WhenModalShows<ExportDialog>([&](ExportDialog* dialog) {
                ++exports;
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
        };
        expectExport();
        WhenPopupShows([&](QMenu* menu) {
            WhenPopupShows([](QMenu* management) { QTest::keyClick(management, Qt::Key_X); },
                           [menu](QMenu* shown) { return shown != menu; });
            QTest::keyClick(menu, Qt::Key_T);
        });
        PressKey(Qt::Key_F10);
        QTRY_COMPARE(exports, 1);
        for (auto key :
             {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
            Window().activateWindow();
            QTRY_VERIFY(QApplication::focusWidget() != nullptr);
            expectExport();
            QString first;
            QString shortcut;
            WhenPopupShows([&](QMenu* menu) {
                QTRY_VERIFY(menu->activeAction() != nullptr);
                first = menu->activeAction()->text();
                shortcut = menu->activeAction()->shortcut().toString();
                QTest::keyClick(menu, Qt::Key_X);
            });
            PressKey(key.first, key.second);
            QTRY_COMPARE(exports, key.first == Qt::Key_F10 ? 2 : 3);
            QCOMPARE(first, QString("OTP"));
            QCOMPARE(shortcut, QString("Return"));
        }
    }

    // Ctrl+C in the list copies the selected token's value (one counter step), and the result
    // view shows what was copied; Enter in the search field opens the first match.
    void ctrlCInTheListAndEnterInTheSearch() {
        StartWithTwoTokens();
        PressKey(Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(Window().IsResultShown());
        const QString value = Window().Result().ValueLine()->text().remove(QChar(' '));
        QCOMPARE(value.toStdString(), OathtoolHotp(kRfc4226Key, 0));
        QCOMPARE(QGuiApplication::clipboard()->text(), value);
        QCOMPARE(Window().Result().StatusLine()->text(), QString("Copied; cleared in 30 s"));
        QCOMPARE(program_->store.GetToken(0)->counter, 1u);
        PressKey(Qt::Key_Escape);

        PressKey(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), &Window().Search());
        QTest::keyClicks(&Window().Search(), "webm");
        PressKey(Qt::Key_Return);
        QTRY_VERIFY(Window().IsResultShown());
        QCOMPARE(Window().Result().TokenLine()->text(), QString("Webmail"));
        QCOMPARE(program_->store.GetToken(1)->counter, 1u);
        PressKey(Qt::Key_Escape);
        // With no match Enter does nothing.
        Window().Search().setFocus();
        Window().Search().setText("zzz");
        PressKey(Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(!Window().IsResultShown());
    }

    // A search, Escape, then the detail view: every row shows, the labels whole.
    void theDetailViewShowsEveryRowAfterASearch() {
        StartWithTwoTokens();
        PressKey(Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(&Window().Search(), "zzz");
        PressKey(Qt::Key_Escape);
        QCOMPARE(Window().Search().text(), QString());
        Window().RunCommand(CommandId::ViewDetail);
        QTreeView* detail = Window().List().DetailView();
        QVERIFY(detail->isVisible());
        for (int row = 0; row < 2; ++row) {
            QVERIFY(!detail->isRowHidden(row, QModelIndex()));
        }
        const int label = detail->fontMetrics().horizontalAdvance("Office VPN");
        QVERIFY2(detail->columnWidth(0) > label + 16,
                 qPrintable(QString::number(detail->columnWidth(0))));
        // The view in force carries the check mark.
        QAction* detailEntry = MenuCommand(Window(), CommandId::ViewDetail);
        QVERIFY(detailEntry->isCheckable() && detailEntry->isChecked());
        QVERIFY(!MenuCommand(Window(), CommandId::ViewIcon)->isChecked());
    }

    void deleteF2AndCtrlQReachTheirCommands() {
        StartWithTwoTokens();
        // Delete asks first; No keeps the token.
        QString question;
        WhenModalShows<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        PressKey(Qt::Key_Delete);
        QVERIFY(question.contains("Office VPN"));
        QCOMPARE(Window().List().Model().rowCount(), 2);
        // The offscreen platform gives the focus back only once the window is active again.
        Window().activateWindow();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);

        // F2 opens Properties on the Label edit; Escape there leaves without keeping.
        bool labelFocused = false;
        WhenModalShows<PropertiesDialog>([&](PropertiesDialog* dialog) {
            // The dialog takes its first focus once it is active: in a fresh process that may
            // come after it shows.
            labelFocused = QTest::qWaitFor(
                [dialog] { return dialog->focusWidget() == dialog->LabelEdit(); }, 2000);
            dialog->LabelEdit()->setText("Changed");
            QTest::keyClick(dialog->LabelEdit(), Qt::Key_Escape);
        });
        PressKey(Qt::Key_F2);
        QVERIFY(labelFocused);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(program_->store.GetToken(0)->label, std::string("Office VPN"));
        Window().activateWindow();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);

        // Not while a result shows: there Delete and F2 have no token of the list to act on.
        Window().RunCommand(CommandId::Otp);
        PressKey(Qt::Key_Delete);
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        PressKey(Qt::Key_Escape);

        PressKey(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!Window().isVisible());
    }

    void aTimeValueOnScreenChangesAtTheStepBoundary() {
        int64_t now = 1111111109;  // RFC 6238: 07081804; the step ends one second later
        ScopedClock clock([&now] { return now; });
        TokenRecord time = HotpToken("Timed", "ZT2001", "alice", kRfc4226Key, {}, 60);
        time.tokenType = static_cast<uint8_t>(TokenType::Time);
        time.digits = 8;
        StartWith({time});
        Window().RunCommand(CommandId::Otp);
        const QLabel* value = Window().Result().ValueLine();
        QCOMPARE(value->text(), QString("0708 1804"));
        QCOMPARE(Window().Result().TokenLine()->text(), QString("Timed"));
        QCOMPARE(Window().Result().Countdown()->accessibleName(),
                 QString("This value holds for 1 s"));
        now = 1111111110;
        // The next tick of the countdown renews it: RFC 6238's value of that step.
        QTRY_COMPARE_WITH_TIMEOUT(value->text(), QString("1405 0471"), 3000);
        QCOMPARE(Window().Result().Countdown()->accessibleName(),
                 QString("This value holds for 30 s"));
        QCOMPARE(Window().Result().Countdown()->maximum(), 60);
        QCOMPARE(program_->store.GetToken(0)->counter, 0u);
    }

    void copyAndLoginAreGreyedOnNotAvailable() {
        TokenRecord noValue = HotpToken("Challenge only", "ZT3001", "alice", kRfc4226Key, {}, 30);
        noValue.tokenType = static_cast<uint8_t>(TokenType::ChallengeResponse);
        StartWith({noValue, HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, {}, 30)});
        QGuiApplication::clipboard()->setText("before");
        Window().RunCommand(CommandId::Otp);
        QCOMPARE(Window().Result().ValueLine()->text(), QString("N/A"));
        QVERIFY(!MenuCommand(Window(), CommandId::Copy)->isEnabled());
        QVERIFY(!MenuCommand(Window(), CommandId::Login)->isEnabled());
        PressKey(Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));

        // With a value both are there, and Copy says it worked.
        PressKey(Qt::Key_Escape);
        program_->session.Screen().Select(1);
        Window().RunCommand(CommandId::Otp);
        QVERIFY(MenuCommand(Window(), CommandId::Copy)->isEnabled());
        QVERIFY(MenuCommand(Window(), CommandId::Login)->isEnabled());
        PressKey(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 Window().Result().ValueLine()->text().remove(QChar(' ')));
        QCOMPARE(Window().Result().StatusLine()->text(), QString("Copied; cleared in 30 s"));
    }

    void languageCheckMarkIsRightAtStartAndAfterASwitch() {
        const std::vector<std::pair<uint32_t, CommandId>> languages = {
            {kLanguageEnglish, CommandId::LanguageEnglish},
            {kLanguageSpanish, CommandId::LanguageSpanish},
            {kLanguageChinese, CommandId::LanguageChinese}};
        auto checkedCommands = [this] {
            QList<CommandId> checked;
            for (CommandId command : {CommandId::LanguageEnglish, CommandId::LanguageSpanish,
                                      CommandId::LanguageChinese}) {
                QAction* action = MenuCommand(Window(), command);
                if (action != nullptr && action->isChecked()) {
                    checked << command;
                }
            }
            return checked;
        };
        for (const auto& [code, command] : languages) {
            program_.reset();
            std::filesystem::remove_all(dir_.Path());
            WriteStore(dir_.Path(), {HotpToken("A", "ZT1", "a", kRfc4226Key, {}, 30)});
            program_ = std::make_unique<ProgramUnderTest>(dir_.Path(), code);
            QCOMPARE(program_->session.Start(), StartResult::Running);
            QCOMPARE(checkedCommands(), QList<CommandId>{command});
            // Each language is named in itself, whatever the language of the program.
            QStringList names;
            for (CommandId language : {CommandId::LanguageEnglish, CommandId::LanguageSpanish,
                                       CommandId::LanguageChinese}) {
                names << MenuCommand(Window(), language)->text().remove('&');
            }
            QVERIFY2(names[0].startsWith("English") &&
                         names[1].startsWith(QString::fromUtf8("Español")) &&
                         names[2].startsWith(QString::fromUtf8("中文")),
                     qPrintable(names.join(", ")));
            for (const auto& [otherCode, other] : languages) {
                WhenModalShows<QMessageBox>([](QMessageBox* box) { ClickButton(box, "ok"); });
                MenuCommand(Window(), other)->trigger();  // runs from the event loop
                QTRY_COMPARE(checkedCommands(), QList<CommandId>{other});
                QCOMPARE(program_->settings.Language(), otherCode);
            }
        }
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::DesktopUseTest)
#include "desktop_use_test.moc"
