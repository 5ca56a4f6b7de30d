// Codes at a glance: the current code of every time-based token (RFC 6238's values, checked with
// oathtool) and its remaining time in the list, a line under each icon and the Code column of the
// table, renewed at the step's end; counter and OCRA tokens compute nothing; the screen reader
// hears label and code together; one timer, stopped while the list is out of sight, the window
// hidden or minimised, locked, or the setting off.
#include <QAbstractItemView>
#include <QTest>
#include <QTreeView>

#include "gui/accessible_roles.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui_fixture.h"
#include "otp/clock.h"

namespace zentrova::test {
namespace {

constexpr int64_t kStart = 1111111109;  // one second before a 30-second step ends

TokenRecord TimeToken(std::string_view label, std::string_view serial, uint32_t timer = 60) {
    TokenRecord token = HotpToken(label, serial, "alice", kRfc4226Key, {}, timer);
    token.tokenType = static_cast<uint8_t>(TokenType::Time);
    return token;
}

class GlanceTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-glance"};
    int64_t now_ = kStart;
    std::unique_ptr<ScopedClock> clock_;
    std::unique_ptr<ProgramUnderTest> program_;

    MainWindow& Window() { return program_->Window(); }
    TokenListModel& Model() { return Window().List().Model(); }
    QString Line(int row) {
        return Model().index(row, 0).data(TokenListModel::kGlanceLineRole).toString();
    }
    QString Expected(int64_t time, int64_t left) {
        return GroupedDigits(QString::fromStdString(OathtoolTotp(kRfc4226Key, time, 30))) +
               QString::fromUtf8(" \u00b7 ") + QString::number(left) + " s";
    }

    void Start(const std::optional<std::string>& pin = std::nullopt) {
        TokenRecord ocra = HotpToken("Bank", "ZT3003", "alice", kRfc4226Key);
        ocra.tokenType = static_cast<uint8_t>(TokenType::OcraCounter);
        const std::string suite = "OCRA-1:HOTP-SHA1-6:QN08";
        std::copy(suite.begin(), suite.end(), ocra.ocraSuite);
        WriteStore(dir_.Path(),
                   {HotpToken("Counter", "ZT3001", "alice", kRfc4226Key),
                    TimeToken("Mail", "ZT3002"), ocra},
                   pin);
        AnswerLoginWith(pin);
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    }

private slots:
    void init() {
        now_ = kStart;
        clock_ = std::make_unique<ScopedClock>([this] { return now_; });
        std::filesystem::remove_all(dir_.Path());
    }
    void cleanup() {
        program_.reset();
        clock_.reset();
    }

    void timeTokensShowTheirCodeAndCountersComputeNothing() {
        Start();
        QTRY_COMPARE(Line(1), Expected(kStart, 1));
        QVERIFY(Line(0).isEmpty());  // counter
        QVERIFY(Line(2).isEmpty());  // OCRA
        QVERIFY(Window().GlanceTimer().isActive());
        // No counter moved: the counter token's next value is still its first.
        QCOMPARE(program_->store.GetSummary(0)->counter, uint64_t{0});

        // Heard together: label and code.
        QAccessibleInterface* item = TokenItemAccessible(Window().List().ListView(), 1);
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(QAccessible::Name),
                 "Mail: " +
                     GroupedDigits(QString::fromStdString(OathtoolTotp(kRfc4226Key, kStart, 30))) +
                     ", 1 s left");

        // The step ends: the next code, with a whole step to run.
        now_ = kStart + 1;
        QTRY_COMPARE_WITH_TIMEOUT(Line(1), Expected(kStart + 1, 30), 3000);
        now_ = kStart + 11;
        QTRY_COMPARE_WITH_TIMEOUT(Line(1), Expected(kStart + 1, 20), 3000);

        // The table: a Code column.
        Window().RunCommand(CommandId::ViewDetail);
        QTreeView* table = Window().List().DetailView();
        QVERIFY(!table->isColumnHidden(TokenListModel::GlanceColumn));
        QCOMPARE(Model().index(1, TokenListModel::GlanceColumn).data().toString(),
                 Expected(kStart + 1, 20));
        QVERIFY(Model().index(0, TokenListModel::GlanceColumn).data().toString().isEmpty());
    }

    void theTimerRunsOnlyWhileTheCodesCanBeSeen() {
        Start();
        QTRY_VERIFY(Window().GlanceTimer().isActive());
        // A result in place of the list.
        Window().RunCommand(CommandId::Otp);
        QVERIFY(!Window().GlanceTimer().isActive());
        QVERIFY(!Model().HasGlance());
        Window().RunCommand(CommandId::Back);
        QVERIFY(Window().GlanceTimer().isActive());
        QVERIFY(Model().HasGlance());
        // Minimised, hidden.
        Window().showMinimized();
        QTRY_VERIFY(!Window().GlanceTimer().isActive());
        QVERIFY(!Model().HasGlance());
        Window().showNormal();
        QTRY_VERIFY(Window().GlanceTimer().isActive());
        Window().hide();
        QVERIFY(!Window().GlanceTimer().isActive());
        Window().show();
        QTRY_VERIFY(Window().GlanceTimer().isActive());
        // The setting off: nothing shown or computed, the column gone; on again.
        Window().RunCommand(CommandId::CodesAtGlance);
        QCOMPARE(program_->settings.CodesAtGlance(), false);
        QVERIFY(!Window().GlanceTimer().isActive());
        QVERIFY(Line(1).isEmpty());
        QVERIFY(!Window().List().GlanceShown());
        Window().RunCommand(CommandId::CodesAtGlance);
        QVERIFY(Window().GlanceTimer().isActive());
        QCOMPARE(Line(1), Expected(kStart, 1));
    }

    void lockedNothingIsComputedOrShown() {
        Start("2468");
        QTRY_VERIFY(Window().GlanceTimer().isActive());
        program_->Controller().LockNow();
        QTRY_VERIFY(program_->Controller().IsLocked());
        QVERIFY(!Window().GlanceTimer().isActive());
        QVERIFY(!Model().HasGlance());
        QVERIFY(program_->Controller().GlanceCodes().empty());
    }

    void withoutTimeTokensNoTimerRuns() {
        WriteStore(dir_.Path(), {HotpToken("Counter", "ZT3001", "alice", kRfc4226Key)});
        program_ = std::make_unique<ProgramUnderTest>(dir_.Path());
        QCOMPARE(program_->session.Start(), StartResult::Running);
        QVERIFY(QTest::qWaitForWindowExposed(&Window()));
        QTest::qWait(50);
        QVERIFY(!Window().GlanceTimer().isActive());
    }
};

}  // namespace
}  // namespace zentrova::test

ZENTROVA_GUI_TEST_MAIN(zentrova::test::GlanceTest)
#include "glance_test.moc"
