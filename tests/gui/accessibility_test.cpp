// What assistive technology reads: the widget tree walked through Qt's accessibility interface
// (the same QAccessibleInterface objects the AT-SPI bridge serves), with the roles and names of the
// main window, the list, the values, the countdown, the soft keys and the dialogs; the focus on the
// value; and no announcements from the countdown once it is hidden.
#include <QAccessible>
#include <QTest>

#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>

#include "gui/accessible_roles.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui/key_link_dialogs.h"
#include "gui_fixture.h"

namespace zentrova::test {
namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QObject* object;
};

// Every node under root, depth first, as a screen reader would walk it.
void Walk(QAccessibleInterface* node, QList<Node>& out, int depth = 0) {
    if (node == nullptr || depth > 30) {
        return;
    }
    out << Node{node->role(), node->text(QAccessible::Name), node->object()};
    for (int i = 0; i < node->childCount(); ++i) {
        Walk(node->child(i), out, depth + 1);
    }
}

QList<Node> Tree(QWidget* root) {
    QList<Node> nodes;
    Walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

// The node of object in the tree, or a failure.
Node Find(const QList<Node>& tree, const QObject* object) {
    for (const Node& node : tree) {
        if (node.object == object) {
            return node;
        }
    }
    return Node{QAccessible::NoRole, "<not in the tree>", nullptr};
}

// What a screen reader is told, recorded in place of the platform's bridge: each focus and alert
// with the role, name and description of the object it is about.
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    QString description;
};
QList<Heard>* heard = nullptr;

void Listen(QAccessibleEvent* event) {
    if (heard == nullptr ||
        (event->type() != QAccessible::Focus && event->type() != QAccessible::Alert)) {
        return;
    }
    QAccessibleInterface* about = event->accessibleInterface();
    if (about != nullptr) {
        *heard << Heard{event->type(), about->role(), about->text(QAccessible::Name),
                        about->text(QAccessible::Description)};
    }
}

// The items of the tree whose state says they have the focus (the containers on the way to the
// focus say so too, as Qt tells every widget whose focus proxy has it).
QStringList FocusedNodes(QAccessibleInterface* node, int depth = 0) {
    QStringList out;
    if (node == nullptr || depth > 30) {
        return out;
    }
    if (node->state().focused && node->childCount() == 0) {
        out << node->text(QAccessible::Name);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        out << FocusedNodes(node->child(i), depth + 1);
    }
    return out;
}

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-accessibility"};
    std::unique_ptr<ProgramUnderTest> program_;
    MainWindow& Window() { return program_->Window(); }

private slots:
    // The offscreen platform has no accessibility bridge: the program's own events are heard
    // where it sends them.
    void initTestCase() { SetAccessibleEventListener(Listen); }

    void init() {
        std::filesystem::remove_all(dir_.Path());
        WriteStore(dir_.Path(), {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, {}, 30)});
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    }
    void cleanup() { program_.reset(); }

    void mainWindowListAndSoftKeys() {
        const QList<Node> tree = Tree(&Window());
        QVERIFY(!tree.isEmpty());
        // A frame for AT-SPI, named by its title.
        QCOMPARE(tree[0].role, QAccessible::Window);
        QCOMPARE(tree[0].name, QString("Vostrel Zentrova"));
        const Node list = Find(tree, Window().List().CurrentView());
        QCOMPARE(list.role, QAccessible::List);
        QCOMPARE(list.name, QString("Tokens"));
        bool tokenListed = false;
        for (const Node& node : tree) {
            tokenListed = tokenListed ||
                          (node.role == QAccessible::ListItem && node.name.contains("Office VPN"));
        }
        QVERIFY(tokenListed);
        const Node left = Find(tree, Window().SoftKeys().LeftKey());
        QCOMPARE(left.role, QAccessible::Button);
        QCOMPARE(left.name, QString("OTP"));
        const Node right = Find(tree, Window().SoftKeys().RightKey());
        QCOMPARE(right.role, QAccessible::ButtonMenu);
        QCOMPARE(right.name, QString("Menu"));
        QCOMPARE(Find(tree, &Window().SoftKeys()).name, QString("Commands"));
    }

    void resultNamesTheTokenAndFocusesTheValue() {
        Window().RunCommand(CommandId::Otp);
        const QString value = QString::fromStdString(OathtoolHotp(kRfc4226Key, 0));
        QCOMPARE(QApplication::focusWidget(), Window().Result().ValueLine());
        const QList<Node> tree = Tree(&Window());
        QCOMPARE(Find(tree, &Window().Result()).name, QString("Office VPN"));
        const Node token = Find(tree, Window().Result().TokenLine());
        QCOMPARE(token.role, QAccessible::StaticText);
        QCOMPARE(token.name, QString("Office VPN"));
        const Node user = Find(tree, Window().Result().ValueLine());
        QCOMPARE(user.role, QAccessible::StaticText);
        // Grouped as shown ("755 224").
        QCOMPARE(user.name, "User Password: " + GroupedDigits(value));
        QAccessibleInterface* focused =
            QAccessible::queryAccessibleInterface(Window().Result().ValueLine());
        QVERIFY(focused->state().focused);
        const Node countdown = Find(tree, Window().Result().Countdown());
        QCOMPARE(countdown.role, QAccessible::ProgressBar);
        // What it counts, with its unit; nothing to raise or lower.
        QVERIFY2(countdown.name.startsWith("Back to the list in ") && countdown.name.endsWith(" s"),
                 qPrintable(countdown.name));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(
            const_cast<CountdownBar*>(Window().Result().Countdown()));
        QVERIFY(bar->valueInterface() == nullptr);
        QVERIFY(bar->actionInterface() == nullptr ||
                bar->actionInterface()->actionNames().isEmpty());
        QCOMPARE(Find(tree, Window().SoftKeys().LeftKey()).name, QString("Back"));
        QCOMPARE(Find(tree, Window().SoftKeys().RightKey()).name, QString("Options"));
    }

    // A name or value that changes is announced; the offscreen platform has no accessibility
    // bridge to listen to, so the test reads them through the interface instead.
    void theHiddenCountdownAnnouncesNothing() {
        Window().RunCommand(CommandId::Otp);
        QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(
            const_cast<CountdownBar*>(Window().Result().Countdown()));
        auto name = [countdown] { return countdown->text(QAccessible::Name); };
        // Shown, it tells its seconds.
        const QString shownName = name();
        QTRY_VERIFY_WITH_TIMEOUT(name() != shownName, 3000);
        Window().RunCommand(CommandId::Back);
        QVERIFY(Window().CountdownTimer().isActive());  // it runs on behind the list
        const QString hiddenName = name();
        QTest::qWait(2500);
        QCOMPARE(name(), hiddenName);
    }

    // Each view exposes one item per token, named by its label with the serial number and user
    // name as its description; moving through it, every step is heard as that token, and only
    // one object (the token under the cursor of the view that shows) says it has the focus.
    void everyViewNamesItsTokensAndHasOneFocus() {
        program_.reset();
        std::filesystem::remove_all(dir_.Path());
        const QStringList labels{"VPN", "ACME", "GitHub", "Bank"};
        const QStringList serials{"12345", "", "777", "ZT9"};
        std::vector<TokenRecord> tokens;
        for (int i = 0; i < labels.size(); ++i) {
            tokens.push_back(HotpToken(labels[i].toStdString(), serials[i].toStdString(),
                                       i == 1 ? "" : "user" + std::to_string(i), kRfc4226Key));
        }
        WriteStore(dir_.Path(), tokens);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
        Window().activateWindow();
        QTRY_VERIFY(Window().isActiveWindow());
        QList<Heard> events;
        heard = &events;
        // Stops listening at every exit: a failed check returns early.
        const auto stopListening = qScopeGuard([] { heard = nullptr; });
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&Window());
        int pass = 0;
        for (CommandId view : {CommandId::ViewIcon, CommandId::ViewSmallIcon, CommandId::ViewList,
                               CommandId::ViewDetail, CommandId::ViewIcon}) {
            ++pass;
            Window().RunCommand(view);
            QAbstractItemView* shown = Window().List().CurrentView();
            shown->setFocus(Qt::TabFocusReason);
            Window().List().Select(0);
            QTest::qWait(20);  // the view lays its items out, as it does before a user's key
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(shown);
            QCOMPARE(list->role(), QAccessible::List);
            QCOMPARE(list->childCount(), labels.size());
            for (int i = 0; i < labels.size(); ++i) {
                QAccessibleInterface* item = list->child(i);
                QCOMPARE(item->role(), QAccessible::ListItem);
                QCOMPARE(item->text(QAccessible::Name), labels[i]);
                QCOMPARE(list->indexOfChild(item), i);
                const QString description = item->text(QAccessible::Description);
                QVERIFY2(serials[i].isEmpty() || description.contains(serials[i]),
                         qPrintable(description));
                QVERIFY2(i == 1 || description.contains(QString("user%1").arg(i)),
                         qPrintable(description));
            }
            // Through every token with the arrow keys, as a user would.
            const Qt::Key next = view == CommandId::ViewList || view == CommandId::ViewDetail
                                     ? Qt::Key_Down
                                     : Qt::Key_Right;
            for (int i = 1; i < labels.size(); ++i) {
                events.clear();
                QTest::keyClick(shown, next);
                QVERIFY2(Window().List().SelectedIndex() == i,
                         qPrintable(QString("view %1: row %2, not %3")
                                        .arg(static_cast<int>(view) * 10 + pass)
                                        .arg(Window().List().SelectedIndex())
                                        .arg(i)));
                QList<Heard> focus;
                for (const Heard& event : events) {
                    if (event.type == QAccessible::Focus) {
                        focus << event;
                    }
                }
                QVERIFY2(focus.size() == 1, qPrintable(QString::number(focus.size())));
                QCOMPARE(focus[0].role, QAccessible::ListItem);
                QCOMPARE(focus[0].name, labels[i]);
                QCOMPARE(FocusedNodes(window), QStringList{labels[i]});
                QCOMPARE(list->focusChild()->text(QAccessible::Name), labels[i]);
            }
        }
        // The table that does not show is not heard and has no focus.
        QTreeView* detail = Window().List().DetailView();
        QVERIFY(!detail->isVisible());
        QVERIFY(QAccessible::queryAccessibleInterface(detail)->focusChild() == nullptr);
    }

    // Errors and status lines are alerts named by their message, announced when they show.
    void messagesAreAnnounced() {
        QList<Heard> events;
        heard = &events;
        // Stops listening at every exit: a failed check returns early.
        const auto stopListening = qScopeGuard([] { heard = nullptr; });
        auto alerts = [&events] {
            QStringList out;
            for (const Heard& event : events) {
                if (event.type == QAccessible::Alert) {
                    out << (event.role == QAccessible::AlertMessage
                                ? event.name
                                : "not an alert: " + event.name);
                }
            }
            return out;
        };
        // A refused link in the Add dialog.
        WhenModalShows<AddLinkDialog>([&](AddLinkDialog* dialog) {
            dialog->findChild<QPlainTextEdit*>("links")->setPlainText("https://not.a.link/");
            ClickButton(dialog, "ok");
            auto* report = dialog->findChild<QLabel*>("report");
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(report);
            QCOMPARE(node->role(), QAccessible::AlertMessage);
            QCOMPARE(node->text(QAccessible::Name), report->text());
            ClickButton(dialog, "cancel");
        });
        Window().RunCommand(CommandId::AddFromLink);
        QCOMPARE(alerts().size(), 1);
        QVERIFY2(alerts()[0].contains("not an otpauth:// link"), qPrintable(alerts()[0]));

        // Copy on the result view, and a search without a match in the list.
        events.clear();
        Window().RunCommand(CommandId::Otp);
        Window().RunCommand(CommandId::Copy);
        QCOMPARE(alerts(), QStringList{"Copied; cleared in 30 s"});
        Window().RunCommand(CommandId::Back);
        events.clear();
        Window().Search().setText("zzz");
        QCOMPARE(alerts(), QStringList{"No token matches the search."});
        Window().Search().clear();

        // A new label and a deletion are said: the list's focus comes back before either is saved.
        events.clear();
        Window().List().Select(0);
        WhenModalShows<PropertiesDialog>([](PropertiesDialog* dialog) {
            dialog->LabelEdit()->setText("Home VPN");
            ClickButton(dialog, "ok");
        });
        Window().RunCommand(CommandId::Properties);
        WhenModalShows<QMessageBox>([](QMessageBox* box) { ClickButton(box, "yes"); });
        Window().RunCommand(CommandId::Delete);
        QCOMPARE(alerts(), (QStringList{"Label changed: Home VPN", "Token deleted: Home VPN"}));
    }

    // Chinese texts carry the mnemonic after the words, "签名(&S)": a screen reader hears "签名",
    // and the entry still does what it says.
    void chineseMenuEntriesAreHeardWithoutTheirMnemonic() {
        TempDir dir("gui-accessibility-zh");
        WriteStore(dir.Path(), {HotpToken("Office VPN", "ZT1001", "alice", kRfc4226Key, {}, 30)});
        ProgramUnderTest chinese(dir.Path(), kLanguageChinese);
        QCOMPARE(chinese.session.Start(), StartResult::Running);
        std::unique_ptr<QMenu> menu = chinese.Window().BuildContextMenu();
        QAccessibleInterface* menuNode = QAccessible::queryAccessibleInterface(menu.get());
        QVERIFY(menuNode != nullptr);
        QStringList names;
        QAccessibleInterface* sign = nullptr;
        for (int i = 0; i < menuNode->childCount(); ++i) {
            QAccessibleInterface* entry = menuNode->child(i);
            if (entry->role() != QAccessible::MenuItem) {
                continue;
            }
            names << entry->text(QAccessible::Name);
            QCOMPARE(entry->parent()->object(), menu.get());
            if (entry->text(QAccessible::Name) == QString::fromUtf8("签名")) {
                sign = entry;
            }
        }
        QVERIFY2(names.size() >= 5, qPrintable(names.join(",")));
        for (const QString& name : names) {
            QVERIFY2(!name.isEmpty() && !name.contains('(') && !name.contains('&'),
                     qPrintable(name));
        }
        QVERIFY2(sign != nullptr, qPrintable(names.join(",")));
        QAccessibleActionInterface* press = sign->actionInterface();
        QVERIFY(press != nullptr);
        QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }

    void dialogsHaveRolesAndNamedFields() {
        QList<Node> install;
        WhenModalShows<InstallTokenDialog>([&](InstallTokenDialog* dialog) {
            install = Tree(dialog);
            ClickButton(dialog, "cancel");
        });
        Window().RunCommand(CommandId::Install);
        QVERIFY(!install.isEmpty());
        QCOMPARE(install[0].role, QAccessible::Dialog);
        QCOMPARE(install[0].name, QString("Install Token"));
        QStringList edits;
        QStringList buttons;
        for (const Node& node : install) {
            if (node.role == QAccessible::EditableText) {
                edits << node.name;
            } else if (node.role == QAccessible::Button) {
                buttons << node.name;
            }
        }
        QCOMPARE(edits, (QStringList{"Name:", "Serial:", "Seed:"}));
        QVERIFY2(buttons.size() == 2 && !buttons.contains(QString()),
                 qPrintable(buttons.join(",")));

        QList<Node> properties;
        WhenModalShows<PropertiesDialog>([&](PropertiesDialog* dialog) {
            properties = Tree(dialog);
            QTest::keyClick(dialog->LabelEdit(), Qt::Key_Escape);
        });
        Window().RunCommand(CommandId::Properties);
        QVERIFY(!properties.isEmpty());
        QCOMPARE(properties[0].role, QAccessible::Dialog);
        QCOMPARE(properties[0].name, QString("Properties"));
        bool labelEdit = false;
        for (const Node& node : properties) {
            labelEdit = labelEdit ||
                        (node.role == QAccessible::EditableText && node.name.startsWith("Label"));
        }
        QVERIFY(labelEdit);
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::AccessibilityTest)
#include "accessibility_test.moc"
