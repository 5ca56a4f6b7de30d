// What assistive technology reads: the widget tree walked through Qt's accessibility interface
// (the same QAccessibleInterface objects the AT-SPI bridge serves), with the roles and names of the
// main window, the list, the values, the countdown, the soft keys and the dialogs; the focus on the
// value; and no announcements from the countdown once it is hidden.
#include <QAccessible>
#include <QTest>

#include "gui/dialog_windows.h"
#include "gui_fixture.h"

namespace zentrova {
namespace {

using test::HotpToken;
using test::ProgramUnderTest;
using test::TempDir;
using test::WhenModalShows;

const std::string kUserKey = "12345678901234567890";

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

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-accessibility"};
    std::unique_ptr<ProgramUnderTest> program_;
    MainWindow& Window() { return program_->Window(); }

private slots:
    void init() {
        std::filesystem::remove_all(dir_.Path());
        test::WriteStore(dir_.Path(),
                         {HotpToken("Office VPN", "ZT1001", "alice", kUserKey, {}, 30)});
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
        const QString value = QString::fromStdString(test::OathtoolHotp(kUserKey, 0));
        QCOMPARE(QApplication::focusWidget(), Window().Result().ValueLine());
        const QList<Node> tree = Tree(&Window());
        QCOMPARE(Find(tree, &Window().Result()).name, QString("Office VPN"));
        const Node token = Find(tree, Window().Result().TokenLine());
        QCOMPARE(token.role, QAccessible::StaticText);
        QCOMPARE(token.name, QString("Office VPN"));
        const Node user = Find(tree, Window().Result().ValueLine());
        QCOMPARE(user.role, QAccessible::StaticText);
        QCOMPARE(user.name, "User Password: " + value);
        QAccessibleInterface* focused =
            QAccessible::queryAccessibleInterface(Window().Result().ValueLine());
        QVERIFY(focused->state().focused);
        const Node countdown = Find(tree, Window().Result().Countdown());
        QCOMPARE(countdown.role, QAccessible::ProgressBar);
        QVERIFY2(countdown.name.endsWith("seconds remaining"), qPrintable(countdown.name));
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
        auto value = [countdown] { return countdown->valueInterface()->currentValue(); };
        // Shown, it tells its seconds.
        const QString shownName = name();
        const QVariant shownValue = value();
        QTRY_VERIFY_WITH_TIMEOUT(name() != shownName && value() != shownValue, 3000);
        Window().RunCommand(CommandId::Back);
        QVERIFY(Window().CountdownTimer().isActive());  // it runs on behind the list
        const QString hiddenName = name();
        const QVariant hiddenValue = value();
        QTest::qWait(2500);
        QCOMPARE(name(), hiddenName);
        QCOMPARE(value(), hiddenValue);
    }

    void dialogsHaveRolesAndNamedFields() {
        QList<Node> install;
        WhenModalShows<InstallTokenDialog>([&](InstallTokenDialog* dialog) {
            install = Tree(dialog);
            test::ClickButton(dialog, "cancel");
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
}  // namespace zentrova

ZENTROVA_GUI_TEST_MAIN(zentrova::AccessibilityTest)
#include "accessibility_test.moc"
