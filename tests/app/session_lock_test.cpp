// The window's lock: idle time on a fake clock, the desktop session's lock, what a lock clears,
// and the PIN before the next command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/key_links.h"
#include "app/main_controller.h"
#include "app/session_lock.h"
#include "fake_screen.h"
#include "store/data_directory.h"
#include "support/fixed_device.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::FakeScreen;

// One minute on the fake clock, which counts milliseconds like now below.
constexpr int64_t kMinute = 60 * 1000;
const std::filesystem::path kResources = std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";

// The fixture shares one temporary data directory, settings, fake screen and clock across a test.
// WriteStore must run before Start, because Start opens a store on the same directory. The
// controller is closed at teardown if one was started.
class WindowLock : public ::testing::Test {
public:
    test::TempDir dir{"zentrova-lock"};
    MemorySettings settings;
    FakeScreen screen;
    int64_t now = 1'000'000;  // the fake clock, in milliseconds
    std::unique_ptr<Localization> localization;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<MainController> controller;

    // Two tokens from links, under pin when given, as an earlier run left them.
    void WriteStore(std::optional<std::string> pin) {
        // Removing any earlier store first makes the writer start from nothing. This way a case
        // loop that writes again still gets exactly two tokens.
        std::filesystem::remove(dir / kStoreFileName);
        TokenStore writer(test::TestStoreOptions(dir.Path()));
        writer.LoadHeader();
        writer.AllowWriteBack();
        const std::vector<std::string> links = {
            "otpauth://hotp/ACME:alice?secret=JBFHX9CSUMMI2IFV&counter=0",
            "otpauth://hotp/Bank:bob?secret=KRSXG5CTMVRXEZLU&counter=5"};
        // Each link must add cleanly. A failure stops the fixture with the reason the result gave.
        for (const auto& result : AddKeyLinks(writer, StringTable::English(), links)) {
            ASSERT_TRUE(result.Done()) << result.reason;
        }
        if (pin) {
            writer.SetPin(*pin);
        }
        ASSERT_TRUE(writer.Save());
    }

    // Starts the program (entering pin at the Login dialog when given) on the fake clock.
    void Start(std::optional<std::string> pin) {
        localization = std::make_unique<Localization>(settings, kResources);
        store = std::make_unique<TokenStore>(test::TestStoreOptions(dir.Path()));
        controller = std::make_unique<MainController>(*store, screen, *localization);
        // The clock is set before Start, so idle times are measured on now and never on real time.
        controller->Lock().SetClock([this] { return now; });
        if (pin) {
            // The Login answer is queued before Start, which opens that dialog at start-up for a
            // PIN-protected store. The login.opened counts later include this one.
            screen.login.Ok([p = *pin](LoginDialogModel& m) { m.pin = p; });
        }
        ASSERT_EQ(controller->Start(), StartResult::Running);
        // Start-up events are dropped, so each test sees only the events its own steps cause.
        screen.events.clear();
    }

    void TearDown() override {
        if (controller) {
            controller->Close();
        }
    }

    // The events since the last call.
    std::vector<std::string> TakeEvents() { return std::exchange(screen.events, {}); }
};

TEST_F(WindowLock, IdleTimeLocksOnlyAfterTheLimitWithoutInput) {
    settings.SetIdleLockMinutes(5);
    WriteStore("2468");
    Start("2468");
    // CheckIdle returns the milliseconds left before the lock. Right after start this is the full
    // 5 minutes. After 4 minutes 59 seconds it is 1000.
    EXPECT_EQ(controller->CheckIdle(), 5 * kMinute);
    now += 5 * kMinute - 1000;
    EXPECT_EQ(controller->CheckIdle(), 1000);
    controller->NoteActivity();  // input starts the idle time again
    now += 4 * kMinute;
    // Counting from the activity, 4 of 5 minutes have passed, so one minute is left and nothing is
    // locked or shown yet.
    EXPECT_EQ(controller->CheckIdle(), kMinute);
    EXPECT_FALSE(controller->IsLocked());
    EXPECT_TRUE(screen.events.empty());
    now += kMinute;
    // At exactly the limit the window locks and CheckIdle returns nothing. The lock clears the
    // clipboard, empties the rows and shows the locked state, in that order.
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    EXPECT_TRUE(controller->IsLocked());
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"clear-clipboard", "rows:0", "locked"}));
    EXPECT_EQ(controller->CheckIdle(), std::nullopt) << "a locked window needs no idle check";
    // Any later time locks too: a computer that slept past the limit.
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468"; });
    // After the unlock, a single 60-minute jump locks at the next check, since it is far past the
    // 5-minute limit.
    ASSERT_TRUE(controller->Unlock());
    now += 60 * kMinute;
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    EXPECT_TRUE(controller->IsLocked());
}

TEST_F(WindowLock, IdleLimitComesFromTheSettings) {
    struct Case {
        const char* text;  // nothing: missing
        int minutes;
    };
    // When the idle limit is read from text, a missing, negative or non-numeric value falls back
    // to 5, and so does anything above 10080 minutes (one week). The values 0, 1 and 10080 are
    // kept.
    for (const Case& c : std::vector<Case>{{nullptr, 5},
                                           {"1", 1},
                                           {"0", 0},
                                           {"-3", 5},
                                           {"x", 5},
                                           {"10080", 10080},
                                           {"10081", 5}}) {
        MemorySettings values;
        if (c.text != nullptr) {
            values.SetValue(kSettingIdleLockMinutes, c.text);
        }
        EXPECT_EQ(values.IdleLockMinutes(), c.minutes) << (c.text ? c.text : "missing");
    }
    // 0: no idle lock, though the session's lock still locks.
    settings.SetIdleLockMinutes(0);
    WriteStore("2468");
    Start("2468");
    // With a limit of 0, CheckIdle has nothing to wait for even after a whole day, yet LockNow
    // still locks.
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    now += 24 * 60 * kMinute;
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    EXPECT_FALSE(controller->IsLocked());
    controller->LockNow();
    EXPECT_TRUE(controller->IsLocked());
}

// Without a PIN the window never locks. There is no idle time, LockNow does nothing, both rows
// stay, and a command runs without any Login dialog.
TEST_F(WindowLock, NoLockWithoutAPin) {
    WriteStore(std::nullopt);
    Start(std::nullopt);
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    now += 60 * kMinute;
    EXPECT_EQ(controller->CheckIdle(), std::nullopt);
    controller->LockNow();
    EXPECT_FALSE(controller->IsLocked());
    EXPECT_EQ(screen.lockedShown, 0);
    EXPECT_EQ(screen.rows.size(), 2u);
    controller->ExecuteCommand(CommandId::Otp);
    EXPECT_EQ(screen.login.opened, 0);
    EXPECT_EQ(screen.results.size(), 1u);
}

TEST_F(WindowLock, LockClearsValuesAndLabelsAndTheNextCommandAsksForThePin) {
    WriteStore("2468");
    Start("2468");
    // Selects the second row, the Bank token, so the test can check that the unlock keeps it
    // selected.
    screen.Select(1);
    controller->ExecuteCommand(CommandId::Otp);
    ASSERT_TRUE(controller->Result().HasUserValue());
    const std::string value = controller->Result().UserValue();
    controller->ExecuteCommand(CommandId::Copy);
    TakeEvents();

    controller->LockNow();
    // The lock clears the clipboard that was just copied to. The shown value and token label are
    // removed, not merely hidden.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"clear-clipboard", "rows:0", "locked"}));
    EXPECT_TRUE(screen.rows.empty());
    EXPECT_FALSE(controller->IsResultShown());
    EXPECT_FALSE(controller->Result().HasUserValue());
    EXPECT_NE(controller->Result().UserValue(), value);
    EXPECT_TRUE(controller->Result().TokenLabel().empty());
    EXPECT_FALSE(controller->Tick()) << "no countdown runs behind the lock";
    // Another program's save shows no label while locked.
    controller->RefreshFromFile(false);
    EXPECT_TRUE(screen.rows.empty());

    // A wrong PIN, then the right one: the list returns with the same token selected, then the
    // command runs.
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1111"; });
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468"; });
    // The two queued answers are used in order by this one command. 1111 fails, 2468 unlocks, and
    // only then does Otp run.
    controller->ExecuteCommand(CommandId::Otp);
    EXPECT_FALSE(controller->IsLocked());
    EXPECT_EQ(screen.login.opened, 3);  // start-up and two at the unlock
    ASSERT_EQ(screen.messages.size(), 1u);
    // One wrong PIN leaves 3 attempts, so the fourth wrong one in a row closes the program, as the
    // next test shows.
    EXPECT_EQ(screen.messages[0].text, "Incorrect PIN. Attempts left: 3");
    ASSERT_EQ(screen.rows.size(), 2u);
    EXPECT_EQ(screen.rows[1].label, "Bank: bob");
    EXPECT_EQ(screen.selected, 1);
    ASSERT_EQ(screen.results.size(), 2u);
    EXPECT_NE(screen.results[1].userValue, value) << "a counter token's next value";
    test::ExpectScriptsUsed(screen);
}

TEST_F(WindowLock, WrongPinsCountAcrossPromptsAndCancelStaysLocked) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::optional<std::string>>>
            prompts;  // per command; nothing: Cancel
        bool unlocked;
        bool closed;
    };
    // Wrong PINs add up across separate commands. In the last case, two wrong, a Cancel and two
    // more wrong make four and close the program. A Cancel alone only leaves the window locked.
    const std::vector<Case> cases = {
        {"Cancel", {{std::nullopt}}, false, false},
        {"Cancel, then the right PIN", {{std::nullopt}, {"2468"}}, true, false},
        {"three wrong, then right", {{"1", "2", "3", "2468"}}, true, false},
        {"four wrong", {{"1", "2", "3", "4"}}, false, true},
        {"two wrong, Cancel, two wrong", {{"1", "2", std::nullopt}, {"3", "4"}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh screen for each case drops the previous case's queued answers and counts. The
        // store is then written again and the program restarted.
        screen = FakeScreen();
        WriteStore("2468");
        Start("2468");
        controller->LockNow();
        if (c.unlocked) {
            // Properties opens once the window unlocks, so a Cancel is queued for its dialog.
            screen.properties.Cancel();
        }
        for (const auto& prompt : c.prompts) {
            for (const auto& answer : prompt) {
                if (answer) {
                    screen.login.Ok([p = *answer](LoginDialogModel& m) { m.pin = p; });
                } else {
                    screen.login.Cancel();
                }
            }
            // Each inner list of answers serves one Properties command. The command asks for the
            // PIN until an answer unlocks, a Cancel stops it, or the fourth wrong PIN closes the
            // program.
            controller->ExecuteCommand(CommandId::Properties);
        }
        EXPECT_EQ(controller->IsLocked(), !c.unlocked);
        EXPECT_EQ(screen.closeRequests, c.closed ? 1 : 0);
        if (c.closed) {
            EXPECT_EQ(screen.messages.back().text,
                      "The PIN was wrong four times. The program closes now.");
        }
        // The command ran only after the unlock.
        EXPECT_EQ(screen.properties.opened, c.unlocked ? 1 : 0);
        EXPECT_EQ(screen.rows.empty(), !c.unlocked);
        // The controller is closed and reset before the next case. This leaves TearDown nothing to
        // close twice and lets the next Start build a new controller.
        controller->Close();
        controller.reset();
    }
}

TEST_F(WindowLock, QuittingNeedsNoPin) {
    WriteStore("2468");
    Start("2468");
    controller->LockNow();
    controller->ExecuteCommand(CommandId::Exit);
    // Exit runs behind the lock without opening the Login dialog, and asks the screen to close
    // exactly once.
    EXPECT_EQ(screen.login.opened, 1);  // start-up only
    EXPECT_EQ(screen.closeRequests, 1);
}

TEST_F(WindowLock, LockDuringACommandCancelsItsDialogsAndFollowsItsEnd) {
    WriteStore("2468");
    Start("2468");
    bool lockedInDialog = true;
    // The Change PIN dialog's answer calls LockNow from inside the running command, the way a
    // desktop session lock would arrive at that moment.
    screen.pinService.Ok([&](PinServiceDialogModel& m) {
        controller->LockNow();  // the desktop locks while the dialog is open
        lockedInDialog = controller->IsLocked();
        m.oldPin = "2468";
        m.newPin = "1357";
        m.confirmPin = "1357";
    });
    screen.messages.clear();
    controller->ExecuteCommand(CommandId::ChangePin);
    // A lock that arrives during a command waits until the command ends. The command still changes
    // the PIN, and the lock follows it.
    EXPECT_FALSE(lockedInDialog) << "the lock waits for the command";
    EXPECT_TRUE(controller->IsLocked());
    const auto events = TakeEvents();
    // The events begin with the command's own, the second of which cancels the dialogs. They end
    // with the same three events as any lock.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[1], "cancel-dialogs");
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"clear-clipboard", "rows:0", "locked"}));
    // The new PIN unlocks.
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1357"; });
    EXPECT_TRUE(controller->Unlock());
    EXPECT_EQ(screen.rows.size(), 2u);
}

TEST_F(WindowLock, FrontEndCommandsAskForThePinAndHoldALock) {
    WriteStore("2468");
    Start("2468");
    controller->LockNow();
    int runs = 0;
    // A command handled outside the controller still needs the PIN first. With Login cancelled,
    // its handler never runs.
    controller->SetFrontEndCommand(CommandId::AddFromLink, [&] { ++runs; });
    screen.login.Cancel();
    controller->ExecuteCommand(CommandId::AddFromLink);
    EXPECT_EQ(runs, 0);
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468"; });
    // A lock asked for while the handler runs waits until the handler returns, so the window locks
    // right after it.
    controller->SetFrontEndCommand(CommandId::AddFromLink, [&] {
        ++runs;
        controller->LockNow();
        EXPECT_FALSE(controller->IsLocked());
    });
    controller->ExecuteCommand(CommandId::AddFromLink);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(controller->IsLocked());
}

}  // namespace
}  // namespace zentrova
