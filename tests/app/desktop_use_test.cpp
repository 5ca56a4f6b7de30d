// What the controller does for a desktop user: time-step values that never go stale, Copy and
// Login only with a value and with a word when they cannot act, the language check mark, the
// last wrong PIN announced, the list view kept, and over-long descriptor tokens refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/key_links.h"
#include "app/main_controller.h"
#include "fake_screen.h"
#include "otp/clock.h"
#include "otp/hotp.h"
#include "store/data_directory.h"
#include "support/blob_encoder.h"
#include "support/fixed_device.h"
#include "support/oracle_arithmetic.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

const std::filesystem::path kResources = std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";
// RFC 6238's SHA-1 seed; its published values below are the oracle.
const std::string kRfc6238Key = "12345678901234567890";

TokenRecord Token(TokenType type, uint32_t timer, std::string_view appUrl = {}) {
    return test::MakeRecord({.label = "Office VPN",
                             .serial = "ZT1001",
                             .status = 1,
                             .type = type,
                             .digits = 8,
                             .counter = 5,
                             .timer = timer,
                             .userKey = kRfc6238Key,
                             .appUrl = std::string(appUrl)});
}

class DesktopUse : public ::testing::Test {
public:
    test::TempDir dir{"zentrova-desktop-use"};
    MemorySettings settings;
    test::FakeScreen screen;
    std::unique_ptr<Localization> localization;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<MainController> controller;

    void WriteStore(const std::vector<TokenRecord>& tokens, std::optional<std::string> pin = {}) {
        TokenStore writer(test::TestStoreOptions(dir.Path()));
        writer.LoadHeader();
        writer.AllowWriteBack();
        for (const auto& token : tokens) {
            writer.AddToken(token);
        }
        if (pin) {
            writer.SetPin(*pin);
        }
        ASSERT_TRUE(writer.Save());
    }

    void Open() {
        Finish();
        localization = std::make_unique<Localization>(settings, kResources);
        localization->ApplyChosenLanguage();
        store = std::make_unique<TokenStore>(test::TestStoreOptions(dir.Path()));
        controller = std::make_unique<MainController>(*store, screen, *localization);
    }
    StartResult Start() {
        Open();
        return controller->Start();
    }
    void Finish() {
        if (controller) {
            controller->Close();
        }
        controller.reset();
        store.reset();
    }
    ~DesktopUse() override { Finish(); }

    void Run(CommandId command) { controller->ExecuteCommand(command); }

    const MenuEntry& ResultMenuEntry(CommandId command) {
        static std::vector<MenuEntry> menu;
        menu = controller->Menu(MenuId::ResultView);
        for (const MenuEntry& entry : menu[1].children) {
            if (entry.command == command) {
                return entry;
            }
        }
        ADD_FAILURE() << "no entry " << static_cast<int>(command);
        return menu[0];
    }
};

TEST_F(DesktopUse, ATimeValueFollowsTheTimeStepWhileItShows) {
    // A step of 30 s; 1111111110 is the first second of step 37037037.
    int64_t now = 1111111109;
    ScopedClock clock([&now] { return now; });
    WriteStore({Token(TokenType::Time, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    const ResultViewModel& result = controller->Result();
    EXPECT_EQ(result.UserValue(), "07081804");  // RFC 6238 at 1111111109
    EXPECT_EQ(result.TokenLabel(), "Office VPN");
    EXPECT_EQ(result.Lifetime(), ValueLifetime::Renewed);
    EXPECT_EQ(result.LifetimeText(now), "This value holds for 1 s");
    // The countdown keeps the token's timer.
    EXPECT_EQ(result.TotalSeconds(), 60u);

    now = 1111111110;
    EXPECT_TRUE(controller->Tick());
    EXPECT_EQ(result.UserValue(), "14050471");  // RFC 6238 at 1111111111, the same step
    EXPECT_EQ(result.LifetimeText(now), "This value holds for 30 s");
    EXPECT_EQ(result.ElapsedSeconds(), 1u);
    now = 1111111139;
    EXPECT_TRUE(controller->Tick());
    EXPECT_EQ(result.UserValue(), "14050471");
    EXPECT_EQ(result.LifetimeText(now), "This value holds for 1 s");
    // No counter moved.
    EXPECT_EQ(store->GetToken(0)->counter, 5u);

    // Hidden behind the list it is not computed again.
    Run(CommandId::Back);
    now = 1111111200;
    controller->Tick();
    EXPECT_EQ(result.UserValue(), "14050471");
}

TEST_F(DesktopUse, ACounterTimeValueSaysWhenItsTimePartExpires) {
    int64_t now = 1111111109;
    ScopedClock clock([&now] { return now; });
    WriteStore({Token(TokenType::CounterTime, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    const ResultViewModel& result = controller->Result();
    const std::string value = result.UserValue();
    EXPECT_EQ(result.Lifetime(), ValueLifetime::Expires);
    EXPECT_EQ(result.LifetimeText(now), "Its time part expires in 1 s");
    now = 1111111110;
    controller->Tick();
    // Renewing would use up the counter: the value stays and says it has expired.
    EXPECT_EQ(result.UserValue(), value);
    EXPECT_EQ(result.LifetimeText(now), "Its time part has expired. Choose OTP for a new value.");
    EXPECT_EQ(store->GetToken(0)->counter, 6u);
}

TEST_F(DesktopUse, CounterValuesHaveNoLifetime) {
    WriteStore({Token(TokenType::Counter, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    EXPECT_EQ(controller->Result().Lifetime(), ValueLifetime::Lasting);
    EXPECT_EQ(controller->Result().LifetimeText(CurrentTime()), "");
}

TEST_F(DesktopUse, CopyAndLoginAreUnavailableWithoutAValue) {
    // A challenge-response token has no value without a challenge: "N/A".
    WriteStore({Token(TokenType::ChallengeResponse, 60, "https://example.test/login")});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    ASSERT_EQ(controller->Result().UserValue(), "N/A");
    EXPECT_FALSE(controller->Result().HasUserValue());
    EXPECT_TRUE(ResultMenuEntry(CommandId::Copy).unavailable);
    EXPECT_TRUE(ResultMenuEntry(CommandId::Login).unavailable);
    Run(CommandId::Copy);
    Run(CommandId::Login);
    EXPECT_TRUE(screen.clipboard.empty());
    EXPECT_TRUE(screen.urls.empty());
    EXPECT_TRUE(screen.notes.empty());
}

TEST_F(DesktopUse, CopyLeavesANoteWithTheClearingDelay) {
    WriteStore({Token(TokenType::Counter, 60)});
    for (const auto& [seconds, note] : std::vector<std::pair<int, std::string>>{
             {30, "Copied; cleared in 30 s"}, {45, "Copied; cleared in 45 s"}, {0, "Copied"}}) {
        settings.SetClipboardClearSeconds(seconds);
        screen = test::FakeScreen();
        ASSERT_EQ(Start(), StartResult::Running);
        Run(CommandId::Otp);
        EXPECT_FALSE(ResultMenuEntry(CommandId::Copy).unavailable);
        Run(CommandId::Copy);
        ASSERT_EQ(screen.clipboard.size(), 1u);
        EXPECT_EQ(screen.clipboard[0], controller->Result().UserValue());
        EXPECT_EQ(screen.notes, std::vector<std::string>{note});
    }
}

TEST_F(DesktopUse, LoginSaysWhyWhenItCannotOpenAPage) {
    WriteStore({Token(TokenType::Counter, 60), Token(TokenType::Counter, 60, "https://a.test/")});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.selected = 0;
    Run(CommandId::Otp);
    Run(CommandId::Login);
    EXPECT_TRUE(screen.urls.empty());
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              "This token has no App URL, so there is no page to log in to.");

    screen.selected = 1;
    screen.browserStarts = false;
    Run(CommandId::Otp);
    Run(CommandId::Login);
    ASSERT_EQ(screen.urls.size(), 1u);
    ASSERT_EQ(screen.messages.size(), 2u);
    EXPECT_EQ(screen.messages[1].text, "No web browser could be started to open https://a.test/.");
    EXPECT_EQ(screen.messages[1].icon, MessageIcon::Error);
}

TEST_F(DesktopUse, LanguageCheckMarkIsRightBeforeStartAndMovesWithAChoice) {
    WriteStore({});
    const std::vector<std::pair<uint32_t, CommandId>> languages = {
        {kLanguageEnglish, CommandId::LanguageEnglish},
        {kLanguageSpanish, CommandId::LanguageSpanish},
        {kLanguageChinese, CommandId::LanguageChinese}};
    auto checked = [this] {
        std::vector<CommandId> marks;
        const std::vector<MenuEntry> menu = controller->Menu(MenuId::TokenList);
        const auto language = std::find_if(
            menu[1].children.begin(), menu[1].children.end(),
            [](const MenuEntry& entry) { return entry.text == StringId::MenuLanguage; });
        for (const MenuEntry& entry : language->children) {
            if (entry.checked) {
                marks.push_back(entry.command);
            }
        }
        return marks;
    };
    for (const auto& [code, command] : languages) {
        settings.SetLanguage(code);
        Open();  // the window builds its menus before Start
        EXPECT_EQ(checked(), std::vector<CommandId>{command}) << code;
        ASSERT_EQ(controller->Start(), StartResult::Running);
        for (const auto& [otherCode, other] : languages) {
            Run(other);
            EXPECT_EQ(checked(), std::vector<CommandId>{other}) << code << " to " << otherCode;
            EXPECT_EQ(settings.Language(), otherCode);
        }
        settings.SetLanguage(code);
    }
}

TEST_F(DesktopUse, EachLanguageIsNamedInItselfInEveryLanguage) {
    WriteStore({});
    for (uint32_t code : {kLanguageEnglish, kLanguageSpanish, kLanguageChinese}) {
        settings.SetLanguage(code);
        ASSERT_EQ(Start(), StartResult::Running);
        const StringTable& strings = controller->Strings();
        auto plain = [&strings](StringId id) {
            std::string text = strings.Text(id);
            std::erase(text, '&');
            return text;
        };
        EXPECT_EQ(plain(StringId::MenuEnglish).rfind("English", 0), 0u) << code;
        EXPECT_EQ(plain(StringId::MenuSpanish).rfind("Espa\xC3\xB1ol", 0), 0u) << code;
        EXPECT_EQ(plain(StringId::MenuChinese).rfind("\xE4\xB8\xAD\xE6\x96\x87", 0), 0u) << code;
    }
}

TEST_F(DesktopUse, TheLastWrongPinIsAnnouncedBeforeTheProgramCloses) {
    WriteStore({Token(TokenType::Counter, 60)}, "2468");
    for (int i = 0; i < 4; ++i) {
        screen.login.Ok([](LoginDialogModel& m) { m.pin = "0000"; });
    }
    EXPECT_EQ(Start(), StartResult::Closed);
    // Each wrong PIN says how many tries remain.
    const std::vector<std::string> expected = {
        "Incorrect PIN. Attempts left: 3", "Incorrect PIN. Attempts left: 2",
        "Incorrect PIN. Attempts left: 1", "The PIN was wrong four times. The program closes now."};
    EXPECT_EQ(screen.MessageTexts(), expected);
    EXPECT_EQ(screen.closeRequests, 1);
}

TEST_F(DesktopUse, TheListViewIsKeptForTheNextStart) {
    WriteStore({Token(TokenType::Counter, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.view, ViewMode::Icon);
    Run(CommandId::ViewDetail);
    EXPECT_EQ(settings.ListView(), 3);
    screen = test::FakeScreen();
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.view, ViewMode::Detail);
    EXPECT_EQ(controller->View(), ViewMode::Detail);
}

TEST_F(DesktopUse, ADescriptorTokenWithAnOverlongSerialIsRefusedWithAMessage) {
    WriteStore({});
    test::BlobFields fields = test::SampleBlobFields();
    fields.serialNumber = std::string(40, '7');
    test::WriteFileBytes(dir / kDescriptorFileName,
                         test::DescriptorWithKey({1, 2, 3, 4}, test::EncodeTokenBlob(fields)));
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(store->GetTokenCount(), 0);
    EXPECT_EQ(screen.MessageTexts(),
              std::vector<std::string>{
                  "The token was refused: its Serial Number is longer than the 31 bytes the token "
                  "file keeps, and a shortened one would be wrong."});
    // The file stays: nothing of it was lost.
    EXPECT_TRUE(std::filesystem::exists(dir / kDescriptorFileName));
}

// A counter token from a link keeps a timer of 0: its value shows as long as an installed counter
// token's, and each OTP moves its counter by exactly one (RFC 4226's values as the oracle).
TEST_F(DesktopUse, ACounterTokenFromALinkShowsItsValueAndStepsOncePerPress) {
    WriteStore({});
    ASSERT_EQ(Start(), StartResult::Running);
    const std::string links[] = {
        "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=0"};
    ASSERT_TRUE(AddKeyLinks(*store, localization->Strings(), links).front().Done());
    controller->FillList();
    ASSERT_EQ(store->GetToken(0)->timer, 0u);
    const char* expected[] = {"755224", "287082", "359152"};
    for (const char* value : expected) {
        Run(CommandId::Otp);
        ASSERT_TRUE(screen.resultShown);
        EXPECT_EQ(screen.results.back().userValue, value);
        EXPECT_EQ(screen.results.back().totalSeconds, kDefaultDisplaySeconds);
        // A second ticks by and the value still shows.
        EXPECT_TRUE(controller->Tick());
        EXPECT_TRUE(screen.resultShown);
        Run(CommandId::Back);
    }
    EXPECT_EQ(store->GetToken(0)->counter, 3u);
}

// Ctrl+C on a selected token: the value is computed once, shown, and what shows is copied.
TEST_F(DesktopUse, CopyFromTheListComputesOneValueShowsItAndCopiesIt) {
    WriteStore({Token(TokenType::Counter, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Copy);
    ASSERT_TRUE(screen.resultShown);
    ASSERT_EQ(screen.results.size(), 1u);
    ASSERT_EQ(screen.clipboard.size(), 1u);
    EXPECT_EQ(screen.clipboard[0], screen.results[0].userValue);
    EXPECT_EQ(screen.notes, std::vector<std::string>{"Copied; cleared in 30 s"});
    EXPECT_EQ(store->GetToken(0)->counter, 6u);  // from 5, one step
    // On the result view, Copy copies what shows without a new value.
    Run(CommandId::Copy);
    EXPECT_EQ(screen.results.size(), 1u);
    EXPECT_EQ(screen.clipboard.size(), 2u);
    EXPECT_EQ(store->GetToken(0)->counter, 6u);
    // Without a selection it asks for one and copies nothing.
    Run(CommandId::Back);
    screen.Select(-1);
    Run(CommandId::Copy);
    EXPECT_EQ(screen.clipboard.size(), 2u);
    EXPECT_EQ(screen.MessageTexts().back(), "Please select a token.");
}

TEST_F(DesktopUse, MessagesSayWhatHappened) {
    WriteStore({Token(TokenType::Counter, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    // New PINs that differ say so; the dialog stays open until they match.
    // (The protection was offered before, so it is not asked again.)
    settings.SetProtectionOffered(true);
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.newPin = "135790";
        m.confirmPin = "135709";
    });
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.newPin = "135790";
        m.confirmPin = "135790";
    });
    Run(CommandId::ChangePin);
    EXPECT_EQ(
        screen.MessageTexts(),
        (std::vector<std::string>{"The two new PINs differ. Type the same new PIN in both fields.",
                                  "The PIN was changed."}));
    EXPECT_TRUE(store->CheckPin("135790"));

    // The delete question names the fields readably and leaves out those that are empty.
    screen.yesNoAnswers.push_back(MessageAnswer::No);
    Run(CommandId::Delete);
    EXPECT_EQ(screen.MessageTexts().back(),
              "Are you sure you want to delete this token?\nLabel: Office VPN");

    // A refused seed opens the dialog again, marked so that the focus goes to the seed; the
    // installed token is then selected and named in a note.
    screen.install.Ok([](InstallTokenDialogModel& m) {
        m.name = "Lab door";
        m.serial = "12345";
        m.seed = "050000047110808150";
    });
    screen.install.Ok([](InstallTokenDialogModel& m) { m.seed = "050000047110808157"; });
    Run(CommandId::Install);
    ASSERT_EQ(screen.install.shown.size(), 2u);
    EXPECT_FALSE(screen.install.shown[0].seedRefused);
    EXPECT_TRUE(screen.install.shown[1].seedRefused);
    ASSERT_EQ(store->GetTokenCount(), 2);
    EXPECT_EQ(screen.selected, 1);
    EXPECT_EQ(screen.notes.back(), "Token added: Lab door");
}

TEST_F(DesktopUse, ThePropertiesShowTypeDigitsAndPeriodOrCounter) {
    WriteStore({Token(TokenType::Counter, 60), Token(TokenType::Time, 60)});
    ASSERT_EQ(Start(), StartResult::Running);
    auto rows = [](const TokenRecord& token) {
        std::vector<std::string> out;
        for (const PropertyRow& row : PropertiesKindRows(token, StringTable::English())) {
            out.push_back(row.name + "=" + row.value);
        }
        return out;
    };
    EXPECT_EQ(rows(*store->GetToken(0)),
              (std::vector<std::string>{"Type=Counter-based (HOTP)", "Digits=8", "Counter=5"}));
    EXPECT_EQ(rows(*store->GetToken(1)),
              (std::vector<std::string>{"Type=Time-based (TOTP)", "Digits=8", "Period=30 s"}));
    screen.properties.Cancel();
    Run(CommandId::Properties);
    ASSERT_EQ(screen.properties.shown.size(), 1u);
    EXPECT_EQ(screen.properties.shown[0].rows.size(), 6u + 3u);
}

// A SHA-256 token and a Steam token in the window: their values (RFC 6238's SHA-256 vector;
// Steam's five characters, renewed every 30 s like a time value) and their kind in Properties.
TEST_F(DesktopUse, Sha256AndSteamTokensShowTheirValuesAndKind) {
    int64_t now = 1111111109;
    ScopedClock clock([&now] { return now; });
    TokenRecord sha256 = Token(TokenType::Time, 60);
    std::memcpy(sha256.userKey, "12345678901234567890123456789012", 32);
    sha256.userKeyLength = 32;
    sha256.reserved1 = static_cast<uint8_t>(TokenHash::Sha256);
    TokenRecord steam = Token(TokenType::Time, 60);
    steam.tokenType = kSteamTokenType;
    steam.digits = 5;
    WriteStore({sha256, steam});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.selected = 0;
    Run(CommandId::Otp);
    EXPECT_EQ(controller->Result().UserValue(), "68084774");  // RFC 6238, SHA-256
    screen.selected = 1;
    Run(CommandId::Otp);
    const ResultViewModel& result = controller->Result();
    std::string expected;
    const std::vector<uint8_t> step = test::BigEndianBytes(1111111109 / 30);
    ASSERT_TRUE(ComputeSteam(reinterpret_cast<const uint8_t*>(kRfc6238Key.data()), 20, step.data(),
                             8, expected));
    EXPECT_EQ(result.UserValue(), expected);
    EXPECT_EQ(result.UserValue().size(), 5u);
    EXPECT_EQ(result.Lifetime(), ValueLifetime::Renewed);
    EXPECT_EQ(result.LifetimeText(now), "This value holds for 1 s");

    auto rows = [](const TokenRecord& token, TokenHash hash) {
        std::vector<std::string> out;
        for (const PropertyRow& row : PropertiesKindRows(token, StringTable::English(), hash)) {
            out.push_back(row.name + "=" + row.value);
        }
        return out;
    };
    EXPECT_EQ(rows(*store->GetToken(0), store->HashOfToken(0)),
              (std::vector<std::string>{"Type=Time-based (TOTP)", "Digits=8",
                                        "Algorithm=HMAC-SHA-256", "Period=30 s"}));
    EXPECT_EQ(
        rows(*store->GetToken(1), store->HashOfToken(1)),
        (std::vector<std::string>{"Type=Steam Guard, time-based", "Digits=5", "Period=30 s"}));
    screen.selected = 0;
    screen.properties.Cancel();
    Run(CommandId::Properties);
    ASSERT_EQ(screen.properties.shown.size(), 1u);
    EXPECT_EQ(screen.properties.shown[0].rows.size(), 6u + 4u);
}

}  // namespace
}  // namespace zentrova
