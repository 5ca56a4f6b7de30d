/*
 * Drives the main controller end to end against a fake screen, a temporary data directory and a
 * fixed clock, covering start-up, login, damaged or foreign stores, each command, PIN changes and
 * close. The Application fixture writes a store file as an earlier run would (WriteStore), builds
 * localization, store and controller on it (Open, Start), runs commands, and reads the file back
 * through a copy (TokensInFile) so that checking never touches it. Each case queues dialog answers
 * and yes/no replies on the FakeScreen before the command runs; the screen records rows,
 * selections, messages, results, URLs and events for the assertions. Expected OTP values come from
 * published RFC vectors or from the HMAC oracle in the test support code. WriteStore closes any
 * open controller first, because a controller still open saves its pending changes over the file
 * when it closes.
 */
#include "app/main_controller.h"
#include "app/token_operations.h"

#include <gtest/gtest.h>

#include <memory>

#include <openssl/sha.h>
#include "fake_screen.h"
#include "otp/clock.h"
#include "store/data_directory.h"
#include "store/save_fault.h"
#include "support/blob_encoder.h"
#include "support/fixed_device.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::FakeScreen;
using test::OracleOtp;

// Built from the ZENTROVA_SOURCE_DIR compile definition; cases that need missing language modules
// point the fixture's resources member at an empty temporary directory instead.
const std::filesystem::path kResources = std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";
// The 20-, 32- and 64-byte ASCII secrets of the HOTP, TOTP and OCRA RFC test vectors, so SHA-1,
// SHA-256 and SHA-512 suites can be checked against published values.
const std::string kKey20 = "12345678901234567890";
const std::string kKey32 = "12345678901234567890123456789012";
const std::string kKey64 = "1234567890123456789012345678901234567890123456789012345678901234";
// A host key distinct from the user key, so that a two-way token's host value can be told apart
// from its user value.
const std::string kHostKey20 = "abcdefghijklmnopqrst";
// Multiplied by 60 so that the one-minute time step of a T1M suite divides it back to exactly
// 0x132d0b6 as the time counter.
constexpr int64_t kRfc6287Time = 0x132d0b6LL * 60;

// --- Independent oracles -----------------------------------------------------------------------

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    // The first argument is taken by value, so the caller's vector is left as it was; used to
    // build the counter-then-time-step data block of a CounterTime token.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The raw bytes of the text with no terminator; for non-OCRA tokens Sign and Challenge use the
// typed text itself as the HMAC data block, as the expected values below show.
std::vector<uint8_t> TextBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// An 18-digit install seed: family, serial check digit, parameters F, ten secret characters, and
// the check digit over the first 17.
std::string Seed(char family, std::string_view serial, int parameters, std::string_view secret) {
    // Five digits and a terminator fit in six bytes; "%05d" turns 32 into "00032". Worked:
    // Seed('0', "12345", 32, "1234567890") gives '0', '5' (the Luhn digit of "12345", asserted by
    // the install case), "00032", the secret and a final Luhn digit, 18 characters in all.
    char f[6];
    std::snprintf(f, sizeof f, "%05d", parameters);
    std::string seed;
    seed += family;
    // Leading zeros add nothing to a Luhn sum, so "0012345" yields the same digit as "12345" and
    // installs, while "12346" yields another and is refused.
    seed += static_cast<char>('0' + test::LuhnCheckDigit(serial));
    seed += f;
    seed += secret;
    // Computed over the 17 characters built so far, so changing any of them, or this digit itself
    // as badCheck does, makes the seed fail its check.
    seed += static_cast<char>('0' + test::LuhnCheckDigit(seed));
    return seed;
}

// --- Tokens ------------------------------------------------------------------------------------

struct TokenFields {
    // Designated initialisers name only what a case changes; every other field gives a one-way
    // Counter token at counter 0 with six digits, a 60-second countdown and the RFC SHA-1 key,
    // whose first value is RFC 4226's 755224.
    std::string label = "Token";
    TokenType type = TokenType::Counter;
    uint64_t counter = 0;
    uint32_t timer = 60;
    uint8_t digits = 6;
    bool twoWay = false;
    std::string userKey = kKey20;
    std::string hostKey = kHostKey20;
    // Empty for the non-OCRA types; the OCRA cases set a full suite string such as
    // "OCRA-1:HOTP-SHA1-6:C-QN08".
    std::string ocraSuite = "";
    std::string appUrl = "";
    std::string serial = "SN1";
    std::string appName = "App";
    std::string userName = "user";
    std::string tokenName = "name";
    std::string iconPath = "";
};

// The fields above with this suite's defaults, through the shared record builder.
TokenRecord MakeToken(const TokenFields& fields) {
    // Maps the fields onto the shared record builder with status fixed at 1 and twoWay turned into
    // a 0 or 1 byte.
    return test::MakeRecord({.label = fields.label,
                             .appName = fields.appName,
                             .serial = fields.serial,
                             .tokenName = fields.tokenName,
                             .userName = fields.userName,
                             .iconPath = fields.iconPath,
                             .status = 1,
                             .type = fields.type,
                             .digits = fields.digits,
                             .twoWay = static_cast<uint8_t>(fields.twoWay ? 1 : 0),
                             .counter = fields.counter,
                             .timer = fields.timer,
                             .userKey = fields.userKey,
                             .hostKey = fields.hostKey,
                             .appUrl = fields.appUrl,
                             .ocraSuite = fields.ocraSuite});
}

// A provisioning hook that records its calls.
class RecordingFlows : public ProvisioningFlows {
public:
    // Decides both whether Download adds a token and what it returns; the controller refills the
    // list only after a true result.
    bool downloadAdds = false;
    int downloads = 0;
    int synchronisations = 0;
    // Kept only to compare addresses, showing that the controller hands the same dialog model to
    // every Download of a run.
    std::vector<DownloadTokenDialogModel*> dialogs;

    bool Download(CommandContext& context, DownloadTokenDialogModel& dialog) override {
        ++downloads;
        dialogs.push_back(&dialog);
        if (downloadAdds) {
            // A twin of the fixture's default token (same keys and serial "SN1"); saved at once so
            // the store on disk matches the list that is refilled.
            context.store.AddToken(MakeToken({.label = "Downloaded"}));
            context.store.Save();
        }
        return downloadAdds;
    }
    bool Synchronise(CommandContext& context) override {
        ++synchronisations;
        // Reports through the context's message path, which is how the Synchronised text reaches
        // screen.messages.
        context.Message(StringId::Synchronised);
        return true;
    }
};

// --- Fixture -----------------------------------------------------------------------------------

class Application : public ::testing::Test {
public:
    // A fresh directory per test; the store file, the descriptor file, the icons folder and the
    // key file of the protected form all live in it.
    test::TempDir dir{"zentrova-app"};
    // Holds the chosen language code and the protection-offered flag in memory; LanguageCommands
    // resets it by assignment between cases.
    MemorySettings settings;
    std::filesystem::path resources = kResources;
    FakeScreen screen;
    // Declared before the store and the controller, so members are destroyed in the reverse order:
    // the controller goes first while the store and localization it refers to still exist.
    std::unique_ptr<Localization> localization;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<MainController> controller;
    // Null by default, in which case Download and Synchronise do nothing visible, as the first
    // half of the provisioning case checks.
    ProvisioningFlows* provisioning = nullptr;

    std::filesystem::path StoreFile() const { return dir / kStoreFileName; }

    // Writes a store file with these tokens (and a PIN when given), as an earlier run left it.
    void WriteStore(const std::vector<TokenFields>& tokens, std::optional<std::string> pin = {},
                    int device = 1) {
        Finish();  // a program still open would save over the file at its exit
        // The device number is part of the store options: a store written for device 1 is refused
        // or kept aside when opened as device 2. AllowWriteBack is the no-PIN counterpart of
        // CheckPin, needed before records can be added and saved.
        TokenStore writer(test::TestStoreOptions(dir.Path(), device));
        writer.LoadHeader();
        writer.AllowWriteBack();
        for (const auto& fields : tokens) {
            writer.AddToken(MakeToken(fields));
        }
        // With a PIN given, the store is saved under it, so opening it later goes through the
        // Login dialog.
        if (pin) {
            writer.SetPin(*pin);
        }
        // An ASSERT inside a helper returns only from the helper; the calling case goes on, but
        // gtest still marks it failed.
        ASSERT_TRUE(writer.Save());
    }

    // The tokens in the store file, read from a copy so that the file itself stays as it is.
    std::vector<TokenRecord> TokensInFile(std::optional<std::string> pin = {}) {
        test::TempDir copy("zentrova-app-copy");
        std::filesystem::copy_file(StoreFile(), copy / kStoreFileName);
        // Opened with the default device number of TestStoreOptions, so stores written for another
        // device are not read back here.
        TokenStore reader(test::TestStoreOptions(copy.Path()));
        reader.LoadHeader();
        // With a PIN the copy must be unlocked first; EXPECT rather than ASSERT lets a wrong PIN
        // fail the case while LoadRecords still runs.
        if (pin) {
            EXPECT_TRUE(reader.CheckPin(*pin));
        } else {
            reader.AllowWriteBack();
        }
        reader.LoadRecords();
        std::vector<TokenRecord> tokens;
        // Records are copied out because the reader and its copy directory are destroyed when the
        // function returns.
        for (int32_t i = 0; i < reader.GetTokenCount(); ++i) {
            tokens.push_back(*reader.GetToken(i));
        }
        return tokens;
    }

    // The controller is reset before the store because it holds a reference to it; localization is
    // rebuilt from settings and resources on each Open, so a changed language or resources path
    // takes effect here.
    void Open(int device = 1) {
        controller.reset();
        store.reset();
        localization = std::make_unique<Localization>(settings, resources);
        localization->ApplyChosenLanguage();
        // Each Open reads the file afresh, so state kept only in memory by a previous controller
        // does not carry over.
        store = std::make_unique<TokenStore>(test::TestStoreOptions(dir.Path(), device));
        controller = std::make_unique<MainController>(*store, screen, *localization, provisioning);
    }

    // Running for a usable program; Closed after a failed or cancelled login, a refused foreign
    // store or a file that cannot be opened.
    StartResult Start(int device = 1) {
        Open(device);
        return controller->Start();
    }

    // Closes the program as the desktop does: the close path, then the store goes away.
    void Finish() {
        // Close runs the controller's own exit path, saving a pending change and reporting a
        // failure, before the objects go; calling Finish twice is harmless because the controller
        // is checked first.
        if (controller) {
            controller->Close();
        }
        controller.reset();
        store.reset();
    }

    // Commands go through the controller's dispatcher; once it has closed it runs none, as several
    // cases check.
    void Run(CommandId command) { controller->ExecuteCommand(command); }

    // Always the built-in English table, independent of the language the run uses, for texts
    // compared by id.
    std::string English(StringId id) const { return StringTable::English().Text(id); }
};

// --- Start-up and login --------------------------------------------------------------------------

TEST_F(Application, StoreWithoutPinOpensWithoutLoginAndSelectsTheFirstToken) {
    // Two tokens and no PIN: no Login dialog, rows built in file order, first row selected, and
    // events record just the row count and the selection.
    WriteStore({{.label = "First", .serial = "S1"}, {.label = "Second", .serial = "S2"}});
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.login.opened, 0);
    ASSERT_EQ(screen.rows.size(), 2u);
    EXPECT_EQ(screen.rows[0].label, "First");
    EXPECT_EQ(screen.rows[1].serialNumber, "S2");
    EXPECT_EQ(screen.rows[1].userName, "user");
    EXPECT_EQ(screen.selected, 0);
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_EQ(screen.events, (std::vector<std::string>{"rows:2", "select:0"}));
}

TEST_F(Application, FrontEndWithoutListLoadsTheStoreButBuildsNoRows) {
    WriteStore({{.label = "First", .serial = "S1"}, {.label = "Second", .serial = "S2"}});
    // SetListShown must come between Open and Start so start-up already skips building rows.
    Open();
    controller->SetListShown(false);
    ASSERT_EQ(controller->Start(), StartResult::Running);
    EXPECT_EQ(store->GetTokenCount(), 2);
    EXPECT_EQ(TextField(store->GetToken(1)->serialNumber), "S2");
    // Neither start-up nor a later change of the file touches a list nobody shows.
    ASSERT_TRUE(
        TokenOperations(*store).InstallFromSeed("Lab door", "12345", "050000047110808157").Done());
    // A token added by TokenOperations outside the controller, then a refresh without a PIN
    // prompt: the store sees three tokens but neither rows nor events appear.
    controller->RefreshFromFile(/*askForPin=*/false);
    EXPECT_TRUE(screen.rows.empty());
    EXPECT_TRUE(screen.events.empty());
    EXPECT_EQ(store->GetTokenCount(), 3);
    Finish();
}

// No file: an empty list with selection -1 and one "rows:0" event; Finish then writes nothing
// because nothing changed.
TEST_F(Application, NoStoreFileAtAllGivesAnEmptyListWithoutSelection) {
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.events, (std::vector<std::string>{"rows:0"}));
    EXPECT_EQ(screen.selected, -1);
    Finish();
    // Nothing was changed, so nothing is written: no empty store appears.
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(Application, LoginAttempts) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> answers;  // nothing: Cancel
        StartResult expected;
        int wrongMessages;
        int loginsShown;
    };
    // Each case writes a store with PIN "2468". "four wrong" queues a fifth, right answer that
    // must stay unused; the case named for a default PIN shows that typed value treated like any
    // other wrong PIN.
    const std::vector<Case> cases = {
        {"right PIN", {"2468"}, StartResult::Running, 0, 1},
        {"three wrong, then right", {"1", "2", "3", "2468"}, StartResult::Running, 3, 4},
        {"four wrong", {"1", "2", "3", "4", "2468"}, StartResult::Closed, 4, 4},
        {"Cancel", {std::nullopt}, StartResult::Closed, 0, 1},
        {"wrong, then Cancel", {"1", std::nullopt}, StartResult::Closed, 1, 2},
        {"the default PIN is no PIN", {"531864", std::nullopt}, StartResult::Closed, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh screen per case so dialog counts and messages start from zero; WriteStore also
        // closes the previous case's controller.
        screen = FakeScreen();
        WriteStore({{.label = "A"}}, "2468");
        // Kept to prove that a program closed by login never writes the locked store.
        const auto before = test::ReadFileBytes(StoreFile());
        for (const auto& answer : c.answers) {
            if (answer) {
                // The lambda captures a copy of the answer, so it stays valid after this loop
                // iteration ends.
                screen.login.Ok([pin = *answer](LoginDialogModel& m) { m.pin = pin; });
            } else {
                screen.login.Cancel();
            }
        }
        EXPECT_EQ(Start(), c.expected);
        EXPECT_EQ(screen.login.opened, c.loginsShown);
        ASSERT_EQ(screen.messages.size(), static_cast<std::size_t>(c.wrongMessages));
        for (std::size_t i = 0; i < screen.messages.size(); ++i) {
            const auto& message = screen.messages[i];
            // The fourth says the program closes.
            // Each wrong PIN says how many tries remain; the fourth says the program closes.
            EXPECT_EQ(message.text,
                      i < 3 ? "Incorrect PIN. Attempts left: " + std::to_string(3 - i)
                            : std::string("The PIN was wrong four times. The program closes now."));
            EXPECT_EQ(message.caption, "Vostrel Zentrova");
            EXPECT_EQ(message.icon, MessageIcon::Error);
        }
        if (c.expected == StartResult::Closed) {
            EXPECT_EQ(screen.closeRequests, 1);
            EXPECT_TRUE(screen.rows.empty());
            EXPECT_EQ(screen.events.back(), "close");
            Run(CommandId::Otp);  // a closed program runs no command
            EXPECT_TRUE(screen.results.empty());
            Finish();
            EXPECT_EQ(test::ReadFileBytes(StoreFile()), before) << "the locked store was written";
        } else {
            EXPECT_EQ(screen.closeRequests, 0);
            EXPECT_EQ(screen.rows.size(), 1u);
            Finish();
            // A successful login leaves the store readable under the same PIN after close.
            EXPECT_EQ(TokensInFile("2468").size(), 1u);
        }
        // Only "four wrong" queues more answers (five) than logins shown (four), checking that the
        // program stops asking after the fourth wrong PIN.
        if (c.answers.size() > static_cast<std::size_t>(c.loginsShown)) {
            EXPECT_FALSE(screen.login.Exhausted());  // the fifth attempt was never offered
        }
    }
}

TEST_F(Application, StoreFromAnotherDeviceRefusesTheRightPin) {
    // Written on device 1 with PIN "2468" and opened as device 2: the right PIN is refused each
    // time, so four correct answers still end with the closing message.
    WriteStore({{.label = "A"}}, "2468", /*device=*/1);
    for (int i = 0; i < 4; ++i) {
        screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468"; });
    }
    EXPECT_EQ(Start(/*device=*/2), StartResult::Closed);
    EXPECT_EQ(screen.MessageTexts(),
              (std::vector<std::string>{"Incorrect PIN. Attempts left: 3",
                                        "Incorrect PIN. Attempts left: 2",
                                        "Incorrect PIN. Attempts left: 1",
                                        "The PIN was wrong four times. The program closes now."}));
}

TEST_F(Application, DamagedStoreIsReportedAndNeverOverwritten) {
    struct Case {
        const char* what;
        std::function<void(Application&)> damage;
        int device;
        std::string reason;
    };
    // Two damages: dropping the last 100 bytes leaves the file ending inside a token; a store
    // without PIN opened as device 2 reads as foreign. Both still start the program, with a
    // message naming where the damaged file will be kept.
    const std::vector<Case> cases = {
        {"cut in the middle of a token",
         [](Application& t) {
             auto bytes = test::ReadFileBytes(t.StoreFile());
             bytes.resize(bytes.size() - 100);
             test::WriteFileBytes(t.StoreFile(), bytes);
         },
         1, "the file ends in the middle of a token."},
        {"written on another device without a PIN", [](Application&) {}, 2,
         "it was written on another computer, or with another default PIN setting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen = FakeScreen();
        Finish();
        // Clearing the directory removes the aside copy of the previous case, so each
        // KeptAsidePath is new.
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        WriteStore({{.label = "A"}, {.label = "B"}});
        c.damage(*this);
        const auto damaged = test::ReadFileBytes(StoreFile());

        ASSERT_EQ(Start(c.device), StartResult::Running);
        ASSERT_EQ(screen.messages.size(), 1u);
        const auto& message = screen.messages[0];
        const auto aside = store->KeptAsidePath();
        ASSERT_FALSE(aside.empty());
        // A cut frame also names the token that could not be read.
        const std::string lost = c.device == 1 ? "\n\nThese tokens could not be read (positions "
                                                 "as before the damage): 1"
                                               : "";
        EXPECT_EQ(message.text,
                  StringTable::English().Format(StringId::StoreDamagedKeptAside,
                                                {StoreFile().string(), c.reason, aside.string()}) +
                      lost);
        EXPECT_EQ(message.caption, "Vostrel Zentrova");
        EXPECT_EQ(message.icon, MessageIcon::Error);
        // Reporting alone leaves the damaged bytes where they were.
        EXPECT_EQ(test::ReadFileBytes(StoreFile()), damaged);

        // Closing writes nothing; the first change keeps the damaged file aside before it saves.
        controller->Close();
        EXPECT_EQ(test::ReadFileBytes(StoreFile()), damaged);
        EXPECT_TRUE(TokenOperations(*store)
                        .InstallFromSeed("Lab door", "12345", "050000047110808157")
                        .Done());
        Finish();
        // After the first saved change the aside file holds exactly the damaged bytes and the
        // store file holds the new save.
        EXPECT_EQ(test::ReadFileBytes(aside), damaged);
        EXPECT_NE(test::ReadFileBytes(StoreFile()), damaged);
    }
}

TEST_F(Application, ForeignStoreCanBeRefusedWithoutAWrite) {
    WriteStore({{.label = "A"}});
    const auto before = test::ReadFileBytes(StoreFile());
    Open(/*device=*/2);
    // Must be set before Start: the foreign store then closes the program with the StoreDamaged
    // text, which has no kept-aside part, and the file stays byte for byte.
    controller->SetRefuseForeignStore(true);
    ASSERT_EQ(controller->Start(), StartResult::Closed);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              StringTable::English().Format(
                  StringId::StoreDamaged,
                  {StoreFile().string(),
                   "it was written on another computer, or with another default PIN setting."}));
    EXPECT_EQ(screen.closeRequests, 1);
    EXPECT_TRUE(screen.rows.empty());
    Finish();
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

TEST_F(Application, StoreFileThatCannotBeOpenedIsReportedAndLeftAlone) {
    // A link that leads to itself: there is a file entry, but opening it fails (even as root).
    std::filesystem::create_symlink(kStoreFileName, StoreFile());
    ASSERT_EQ(Start(), StartResult::Closed);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              "The token file " + StoreFile().string() +
                  " exists but cannot be opened. Zentrova closes without changing it; check "
                  "that the file can be read.");
    EXPECT_EQ(screen.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(screen.closeRequests, 1);
    EXPECT_EQ(screen.login.opened, 0);
    Finish();
    // The store path is still the self-referring link, so nothing replaced or removed it.
    EXPECT_TRUE(std::filesystem::is_symlink(StoreFile()));
    EXPECT_EQ(std::filesystem::read_symlink(StoreFile()), kStoreFileName);
}

TEST_F(Application, DescriptorFileIsImportedWithItsAuthorizationCode) {
    // A descriptor file wrapping an encoded token blob behind the authorization code "9999"; three
    // starts follow: Cancel, a wrong code, the right code.
    const auto blob = test::EncodeTokenBlob(test::SampleBlobFields());
    test::WriteFileBytes(dir / kDescriptorFileName, test::DescriptorWithCode("9999", blob));

    // Cancel: nothing is added and the file stays for the next start.
    screen.authorization.Cancel();
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.authorization.opened, 1);
    EXPECT_TRUE(screen.rows.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / kDescriptorFileName));
    Finish();

    // A wrong code: silently nothing.
    screen = FakeScreen();
    // A wrong code shows no message and keeps the file, since the third start still finds and
    // imports it.
    screen.authorization.Ok([](AuthorizationCodeDialogModel& m) { m.code = "1234"; });
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_TRUE(screen.rows.empty());
    EXPECT_TRUE(screen.messages.empty());
    Finish();

    screen = FakeScreen();
    screen.authorization.Ok([](AuthorizationCodeDialogModel& m) { m.code = "9999"; });
    ASSERT_EQ(Start(), StartResult::Running);
    ASSERT_EQ(screen.rows.size(), 1u);
    EXPECT_EQ(screen.rows[0].label, "Payroll - mara.olsen");
    EXPECT_EQ(screen.rows[0].serialNumber, "ZT0004711");
    EXPECT_EQ(screen.selected, 0);
    // The authorisation prompt came before the list was filled.
    EXPECT_EQ(screen.events.front(), "dialog:Authorization");
    // The descriptor is removed only after a successful import.
    EXPECT_FALSE(std::filesystem::exists(dir / kDescriptorFileName));
    // The icon written from the blob is shown from the data directory's icons/ folder.
    const std::filesystem::path icon = screen.rows[0].iconFile;
    ASSERT_FALSE(icon.empty());
    // Both sides are normalised so that "." or doubled separators in the temporary path do not
    // make equal paths differ.
    EXPECT_EQ(icon.parent_path(), (dir / kIconFolderName).lexically_normal());
    EXPECT_EQ(test::ReadFileBytes(icon), test::SampleIconBitmap());
    test::ExpectScriptsUsed(screen);
}

TEST_F(Application, IconsOutsideTheIconFolderAreNotShown) {
    // Only an icon path that stays inside icons/ and names a file is shown; a parent escape, an
    // absolute path, the folder itself and no path all give an empty icon file.
    WriteStore({{.label = "in", .iconPath = "icons/ICON1.bmp"},
                {.label = "up", .iconPath = "icons/../../evil.bmp"},
                {.label = "abs", .iconPath = "/etc/passwd"},
                {.label = "folder", .iconPath = "icons/"},
                {.label = "none"}});
    ASSERT_EQ(Start(), StartResult::Running);
    ASSERT_EQ(screen.rows.size(), 5u);
    EXPECT_EQ(screen.rows[0].iconFile, (dir / "icons" / "ICON1.bmp").lexically_normal().string());
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(screen.rows[i].iconFile, "") << screen.rows[i].label;
    }
}

TEST_F(Application, LanguageCheckMarkFollowsTheStoredCode) {
    // The stored code 1033 checks the English entry just as 9 does; each other code checks its own
    // language.
    for (const auto& [code, checked] :
         std::vector<std::pair<uint32_t, CommandId>>{{9, CommandId::LanguageEnglish},
                                                     {10, CommandId::LanguageSpanish},
                                                     {2052, CommandId::LanguageChinese},
                                                     {1033, CommandId::LanguageEnglish}}) {
        settings.SetLanguage(code);
        ASSERT_EQ(Start(), StartResult::Running);
        EXPECT_EQ(controller->CheckedLanguage(), checked) << code;
        const auto menu = controller->Menu(MenuId::TokenList);
        // The language submenu is taken as the ninth child of the second top-level menu; the text
        // id assertion catches a change of that position.
        const auto& languages = menu[1].children[8];
        ASSERT_EQ(languages.text, StringId::MenuLanguage);
        for (const auto& entry : languages.children) {
            EXPECT_EQ(entry.checked, entry.command == checked) << code;
        }
        Finish();
    }
}

// Spanish is stored; with its module the message is in Spanish, and without any module the texts
// fall back to English while the check mark still follows the stored Spanish.
TEST_F(Application, StartsInTheStoredLanguageAndInEnglishWhenItsModuleIsMissing) {
    settings.SetLanguage(10);
    WriteStore({{.label = "A"}});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.selected = -1;
    Run(CommandId::Otp);
    EXPECT_EQ(screen.messages.back().text, "Seleccione un token.");
    EXPECT_EQ(screen.messages.back().caption, "Vostrel Zentrova");
    Finish();

    test::TempDir noModules("zentrova-no-modules");
    resources = noModules.Path();
    screen = FakeScreen();
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(controller->CheckedLanguage(), CommandId::LanguageSpanish);
    screen.selected = -1;
    Run(CommandId::Otp);
    EXPECT_EQ(screen.messages.back().text, "Please select a token.");
}

// --- Commands ------------------------------------------------------------------------------------

TEST_F(Application, CommandsOnTheSelectionWithoutOne) {
    // With no selection the five token commands answer only "Please select a token."; Login,
    // Synchronise and Download show nothing at all, and no command writes the file or changes the
    // store.
    WriteStore({{.label = "A", .appUrl = "https://a.example/"}});
    ASSERT_EQ(Start(), StartResult::Running);
    const auto fileBefore = test::ReadFileBytes(StoreFile());
    struct Case {
        CommandId command;
        bool answersPleaseSelect;
    };
    for (const auto& c : std::vector<Case>{{CommandId::Otp, true},
                                           {CommandId::Sign, true},
                                           {CommandId::Challenge, true},
                                           {CommandId::Delete, true},
                                           {CommandId::Properties, true},
                                           {CommandId::Login, false},
                                           {CommandId::Synchronise, false},
                                           {CommandId::Download, false}}) {
        // Selection -1 stands for no row chosen; messages and events are cleared each round so one
        // event means only the message.
        screen.selected = -1;
        screen.messages.clear();
        screen.events.clear();
        Run(c.command);
        if (c.answersPleaseSelect) {
            ASSERT_EQ(screen.messages.size(), 1u) << static_cast<uint32_t>(c.command);
            EXPECT_EQ(screen.messages[0].text, "Please select a token.");
            EXPECT_EQ(screen.messages[0].caption, "Vostrel Zentrova");
            EXPECT_EQ(screen.messages[0].icon, MessageIcon::None);
            EXPECT_EQ(screen.messages[0].buttons, MessageButtons::Ok);
            EXPECT_EQ(screen.events.size(), 1u) << "nothing but the message";
        } else {
            EXPECT_TRUE(screen.events.empty()) << static_cast<uint32_t>(c.command);
        }
    }
    EXPECT_TRUE(screen.results.empty());
    EXPECT_TRUE(screen.urls.empty());
    EXPECT_EQ(store->GetTokenCount(), 1);
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), fileBefore);
    test::ExpectScriptsUsed(screen);
}

TEST_F(Application, OtpOnEveryTokenTypeSavesTheMovedCounter) {
    // The clock stays fixed while the ScopedClock lives, so every time-based data block uses this
    // second.
    constexpr int64_t kNow = 1111111109;  // RFC 6238's second test time
    ScopedClock clock([] { return kNow; });
    struct Case {
        TokenFields fields;
        std::string user;
        std::string host;  // empty: no host value
        uint64_t counterAfter;
    };
    // Worked data blocks: CounterTime at counter 9 uses 9 then 1111111109 / 60 = 18518518;
    // OcraTime uses 1111111109 / 180 = 6172839. Counter, CounterTime and OcraCounter move by one;
    // Time, OcraTime and ChallengeResponse keep their counter.
    const std::vector<Case> cases = {
        // RFC 4226 and RFC 6238 published values.
        {{.type = TokenType::Counter, .counter = 0, .timer = 30}, "755224", "", 1},
        {{.type = TokenType::Time, .counter = 7, .timer = 60, .digits = 8}, "07081804", "", 7},
        // The others against OpenSSL's HMAC over the data block of each type.
        {{.type = TokenType::Counter, .counter = 5, .timer = 45, .twoWay = true},
         OracleOtp("SHA1", kKey20, test::BigEndianBytes(5), 6),
         OracleOtp("SHA1", kHostKey20, test::BigEndianBytes(5), 6),
         6},
        {{.type = TokenType::CounterTime, .counter = 9, .timer = 120, .digits = 7},
         OracleOtp("SHA1", kKey20, Concat(test::BigEndianBytes(9), test::BigEndianBytes(kNow / 60)),
                   7),
         "",
         10},
        {{.type = TokenType::OcraCounter, .counter = 3, .ocraSuite = "OCRA-1:HOTP-SHA1-6:C-QN08"},
         OracleOtp("SHA1", kKey20, test::BigEndianBytes(3), 6),
         "",
         4},
        {{.type = TokenType::OcraTime, .counter = 2, .timer = 180, .twoWay = true},
         OracleOtp("SHA1", kKey20, test::BigEndianBytes(kNow / 180), 6),
         OracleOtp("SHA1", kHostKey20, test::BigEndianBytes(kNow / 180), 6),
         2},
        // No moving factor without a challenge: no value.
        {{.type = TokenType::ChallengeResponse, .counter = 4, .timer = 30}, "N/A", "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fields.type));
        screen = FakeScreen();
        // Removing the file first means each case starts without the previous case's store.
        std::filesystem::remove(StoreFile());
        WriteStore({c.fields});
        ASSERT_EQ(Start(), StartResult::Running);
        Run(CommandId::Otp);
        ASSERT_EQ(screen.results.size(), 1u);
        const auto& result = screen.results[0];
        EXPECT_EQ(result.firstLabel, "User Password");
        EXPECT_EQ(result.secondLabel, "Host Password");
        EXPECT_EQ(result.userValue, c.user);
        EXPECT_EQ(result.hostValue, c.host);
        EXPECT_EQ(result.totalSeconds, c.fields.timer);
        EXPECT_TRUE(screen.resultShown);
        EXPECT_TRUE(controller->IsResultShown());
        // Saved at once, not only at exit.
        auto saved = TokensInFile();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].counter, c.counterAfter);
        EXPECT_TRUE(screen.messages.empty());
    }
}

TEST_F(Application, OtpSaveFailureIsReported) {
    WriteStore({{.counter = 0}});
    ASSERT_EQ(Start(), StartResult::Running);
    {
        // The fault fails the rename step only while this scope lives, so the second Otp below
        // saves normally.
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        Run(CommandId::Otp);
    }
    // No value whose moved counter did not reach the file.
    EXPECT_TRUE(screen.results.empty());
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text, "The tokens could not be saved to " + StoreFile().string() +
                                           ". The previous token file is unchanged.");
    EXPECT_EQ(screen.messages[0].icon, MessageIcon::Error);
    // The failed save left the counter at 0 in the file, and the retry still yields counter 0's
    // value 755224 before saving counter 1, so no value is skipped.
    EXPECT_EQ(TokensInFile()[0].counter, 0u);
    // The withheld value was never shown: the next OTP gives it, now saved first.
    Run(CommandId::Otp);
    ASSERT_EQ(screen.results.size(), 1u);
    EXPECT_EQ(screen.results[0].userValue, "755224");
    EXPECT_EQ(TokensInFile()[0].counter, 1u);
}

TEST_F(Application, SignAndChallengeGiveTheSameValuesForTheSameTextAndPin) {
    ScopedClock clock([] { return kRfc6287Time; });
    struct Case {
        const char* what;
        TokenFields fields;
        std::string text;
        std::string pin;
        // Cases with an RFC 6287 vector check the exact value; the others compare Sign with
        // Challenge and against HMAC over the typed text, the PIN being ignored for non-OCRA
        // types.
        std::string user;  // empty: only compared between the two commands
    };
    const std::vector<Case> cases = {
        {"OCRA counter, RFC 6287",
         {.type = TokenType::OcraCounter,
          .counter = 0,
          .userKey = kKey32,
          .hostKey = kKey32,
          .ocraSuite = "OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1"},
         "12345678",
         "1234",
         "65347737"},
        {"OCRA time signature, RFC 6287",
         {.type = TokenType::OcraTime,
          .userKey = kKey64,
          .hostKey = kKey20,
          .ocraSuite = "OCRA-1:HOTP-SHA512-8:QA10-T1M"},
         "SIG1000000",
         "",
         "77537423"},
        {"counter token: the text is the data block",
         {.type = TokenType::Counter, .counter = 9, .twoWay = true},
         "pay 100 to Bob",
         "ignored",
         OracleOtp("SHA1", kKey20, TextBytes("pay 100 to Bob"), 6)},
        {"time token",
         {.type = TokenType::Time},
         "12345678",
         "",
         OracleOtp("SHA1", kKey20, TextBytes("12345678"), 6)},
        {"counter and time token",
         {.type = TokenType::CounterTime},
         "x",
         "",
         OracleOtp("SHA1", kKey20, TextBytes("x"), 6)},
        {"challenge-response token",
         {.type = TokenType::ChallengeResponse, .digits = 8},
         "00000000",
         "",
         OracleOtp("SHA1", kKey20, TextBytes("00000000"), 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(StoreFile());
        WriteStore({c.fields});
        const auto original = test::ReadFileBytes(StoreFile());
        std::vector<test::ResultRecord> results;
        for (CommandId command : {CommandId::Sign, CommandId::Challenge}) {
            // The original bytes are restored before each command, so Challenge starts from the
            // same counter that Sign did even when Sign moved and saved it.
            test::WriteFileBytes(StoreFile(), original);
            screen = FakeScreen();
            if (command == CommandId::Sign) {
                screen.sign.Ok([&c](SignDialogModel& m) {
                    m.signingData = c.text;
                    m.tokenPin = c.pin;
                });
            } else {
                screen.challenge.Ok([&c](ChallengeDialogModel& m) {
                    m.challengeCode = c.text;
                    m.tokenPin = c.pin;
                });
            }
            ASSERT_EQ(Start(), StartResult::Running);
            Run(command);
            ASSERT_EQ(screen.results.size(), 1u);
            results.push_back(screen.results[0]);
            EXPECT_EQ(screen.results[0].totalSeconds, c.fields.timer);
            Finish();
        }
        EXPECT_EQ(results[0].firstLabel, "User Signature");
        EXPECT_EQ(results[0].secondLabel, "Host Signature");
        EXPECT_EQ(results[1].firstLabel, "User Response");
        EXPECT_EQ(results[1].secondLabel, "Host Response");
        EXPECT_EQ(results[0].userValue, results[1].userValue);
        EXPECT_EQ(results[0].hostValue, results[1].hostValue);
        EXPECT_FALSE(results[0].userValue.empty());
        if (!c.user.empty()) {
            EXPECT_EQ(results[0].userValue, c.user);
        }
    }
}

TEST_F(Application, OcraCounterMovesAndAnotherPinGivesAnotherValue) {
    // Three challenges on one OCRA counter token: C = 0 and C = 1 give RFC 6287's values for PIN
    // "1234"; C = 2 with PIN "4321" must differ from the RFC's C = 2 value.
    WriteStore({{.type = TokenType::OcraCounter,
                 .counter = 0,
                 .userKey = kKey32,
                 .ocraSuite = "OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1"}});
    screen.challenge.Ok([](ChallengeDialogModel& m) {
        m.challengeCode = "12345678";
        m.tokenPin = "1234";
    });
    screen.challenge.Ok([](ChallengeDialogModel& m) {
        m.challengeCode = "12345678";
        m.tokenPin = "1234";
    });
    screen.challenge.Ok([](ChallengeDialogModel& m) {
        m.challengeCode = "12345678";
        m.tokenPin = "4321";
    });
    ASSERT_EQ(Start(), StartResult::Running);
    for (int i = 0; i < 3; ++i) {
        Run(CommandId::Challenge);
    }
    ASSERT_EQ(screen.results.size(), 3u);
    EXPECT_EQ(screen.results[0].userValue, "65347737");  // RFC 6287, C = 0
    EXPECT_EQ(screen.results[1].userValue, "86775851");  // C = 1
    EXPECT_NE(screen.results[2].userValue, "78192410");  // C = 2 with another PIN
    // Each challenge saved its counter move, so the file holds 3 after three values.
    EXPECT_EQ(TokensInFile()[0].counter, 3u);            // the store saved itself
}

TEST_F(Application, OcraCounterSaveFailureIsReportedWithoutAValue) {
    WriteStore({{.type = TokenType::OcraCounter,
                 .counter = 0,
                 .userKey = kKey32,
                 .ocraSuite = "OCRA-1:HOTP-SHA256-8:C-QN08-PSHA1"}});
    for (int i = 0; i < 2; ++i) {
        screen.sign.Ok([](SignDialogModel& m) {
            m.signingData = "12345678";
            m.tokenPin = "1234";
        });
    }
    ASSERT_EQ(Start(), StartResult::Running);
    {
        // Failing the sync step during Sign withholds the value just as a failed rename does for
        // Otp.
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Sync; });
        Run(CommandId::Sign);
    }
    EXPECT_TRUE(screen.results.empty());
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text, "The tokens could not be saved to " + StoreFile().string() +
                                           ". The previous token file is unchanged.");
    EXPECT_EQ(TokensInFile()[0].counter, 0u);
    // The withheld signature was never shown: the next one is for the same counter, now saved.
    Run(CommandId::Sign);
    ASSERT_EQ(screen.results.size(), 1u);
    // The retry gives counter 0's RFC value again, so the withheld signature used no counter step.
    EXPECT_EQ(screen.results[0].userValue, "65347737");
    EXPECT_EQ(TokensInFile()[0].counter, 1u);
}

TEST_F(Application, SignOrChallengeCancelledShowsNothing) {
    // Both dialogs cancelled: no result, no message, and the counter stays at 4.
    WriteStore({{.counter = 4}});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.sign.Cancel();
    screen.challenge.Cancel();
    Run(CommandId::Sign);
    Run(CommandId::Challenge);
    EXPECT_TRUE(screen.results.empty());
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_EQ(store->GetToken(0)->counter, 4u);
    test::ExpectScriptsUsed(screen);
}

TEST_F(Application, CopyPutsTheUserValueOnTheClipboard) {
    WriteStore({{.counter = 1, .twoWay = false}, {.counter = 1, .twoWay = true}});
    ASSERT_EQ(Start(), StartResult::Running);
    // Worked: token 0 at counter 1 gives RFC 4226's 287082 and moves to 2; Otp then gives 359152
    // and Copy takes it; the two-way token 1 at counter 1 gives 287082 again. results[2] being
    // token 1's shows that the first Copy also produced a result.
    Run(CommandId::Copy);  // from the list: the value computed (one counter step) and copied
    Run(CommandId::Otp);
    Run(CommandId::Copy);
    screen.selected = 1;
    Run(CommandId::Otp);
    Run(CommandId::Copy);
    EXPECT_EQ(screen.clipboard, (std::vector<std::string>{"287082", "359152", "287082"}));
    EXPECT_EQ(screen.results[2].hostValue,
              OracleOtp("SHA1", kHostKey20, test::BigEndianBytes(1), 6));
}

TEST_F(Application, LoginHandsOnlyWebUrlsWithTheValueAppended) {
    struct Case {
        std::string appUrl;
        std::string opened;  // empty: nothing opened
        bool message;
    };
    // An App URL with a query or a bare trailing '?' gets "&otp=", any other "?otp="; the scheme
    // may be in any case. Empty URLs give NoAppUrl; other schemes, missing "//", spaces and line
    // breaks give UrlNotOpened with an error icon.
    const std::vector<Case> cases = {
        {"https://bank.example/login", "https://bank.example/login?otp=755224", false},
        {"http://bank.example/login?user=ann", "http://bank.example/login?user=ann&otp=755224",
         false},
        {"https://payroll.example.test/login?", "https://payroll.example.test/login?&otp=755224",
         false},
        {"HTTPS://BANK.EXAMPLE/", "HTTPS://BANK.EXAMPLE/?otp=755224", false},
        {"", "", true},  // says there is no App URL
        {"javascript:alert(1)", "", true},
        {"file:///etc/passwd", "", true},
        {"ftp://files.example/", "", true},
        {"bank.example/login", "", true},
        {"https://bank.example/a b", "", true},
        {"https://bank.example/\nx", "", true},
        {"httpsx://bank.example/", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appUrl);
        screen = FakeScreen();
        std::filesystem::remove(StoreFile());
        WriteStore({{.counter = 0, .appUrl = c.appUrl}});
        ASSERT_EQ(Start(), StartResult::Running);
        // Otp comes first so a value is on the result page for Login to append.
        Run(CommandId::Otp);
        Run(CommandId::Login);
        if (c.opened.empty()) {
            EXPECT_TRUE(screen.urls.empty());
        } else {
            EXPECT_EQ(screen.urls, std::vector<std::string>{c.opened});
        }
        ASSERT_EQ(screen.messages.size(), c.message ? 1u : 0u);
        if (c.message && c.appUrl.empty()) {
            EXPECT_EQ(screen.messages[0].text, StringTable::English().Text(StringId::NoAppUrl));
        } else if (c.message) {
            EXPECT_EQ(screen.messages[0].text,
                      StringTable::English().Format(StringId::UrlNotOpened, {c.appUrl}));
            EXPECT_EQ(screen.messages[0].icon, MessageIcon::Error);
        }
        Finish();
    }
}

TEST_F(Application, InstallAddsSavesAndRefillsOrReportsTheFailure) {
    const std::string seed = Seed('0', "12345", 32, "1234567890");  // Counter, 6 digits, timer 60
    ASSERT_EQ(seed[1], '5');                                        // the serial's check digit
    struct Case {
        const char* what;
        std::string serial;
        std::string seed;
        bool installs;
        const char* reason = "";
    };
    std::string badCheck = seed;
    // Adds one to the last digit modulo 10, so '9' becomes '0' and the length stays 18.
    badCheck[17] = static_cast<char>('0' + (badCheck[17] - '0' + 1) % 10);
    const std::vector<Case> cases = {
        {"good seed", "12345", seed, true},
        {"the same serial with leading zeros", "0012345", seed, true},
        {"17 digits", "12345", seed.substr(0, 17), false, "The seed must have exactly 18 digits."},
        {"wrong check digit", "12345", badCheck, false,
         "The seed's check digit does not match: check the seed for a typing error."},
        {"serial that does not match", "12346", seed, false,
         "The seed does not belong to this serial number: check the serial number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen = FakeScreen();
        std::filesystem::remove(StoreFile());
        WriteStore({{.label = "Existing"}});
        const auto before = test::ReadFileBytes(StoreFile());
        // On a failed seed the dialog reopens with what was typed; the queued Cancel then ends the
        // command.
        screen.install.Ok([&c](InstallTokenDialogModel& m) {
            m.name = "Typed";
            m.serial = c.serial;
            m.seed = c.seed;
        });
        if (!c.installs) {
            // The dialog opens again with what was typed; Cancel ends the command.
            screen.install.Cancel();
        }
        ASSERT_EQ(Start(), StartResult::Running);
        screen.events.clear();
        Run(CommandId::Install);
        if (c.installs) {
            EXPECT_TRUE(screen.messages.empty());
            // The new token selected and named in a note.
            ASSERT_EQ(screen.events.size(), 6u);
            EXPECT_EQ(
                std::vector<std::string>(screen.events.begin(), screen.events.begin() + 4),
                (std::vector<std::string>{"dialog:Install", "ok:Install", "rows:2", "select:1"}));
            EXPECT_EQ(screen.events[4], "select:1");
            EXPECT_EQ(screen.events[5].rfind("note:Token added: ", 0), 0u) << screen.events[5];
            ASSERT_EQ(screen.rows.size(), 2u);
            EXPECT_EQ(screen.rows[1].label, "Typed");
            EXPECT_EQ(screen.rows[1].serialNumber, c.serial);
            EXPECT_EQ(TokensInFile().size(), 2u);  // saved at once
            // Its first value: HOTP over counter 1 with the SHA-1 of the secret as key.
            screen.selected = 1;
            Run(CommandId::Otp);
            unsigned char key[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char*>("1234567890"), 10, key);
            EXPECT_EQ(
                screen.results.back().userValue,
                OracleOtp("SHA1", std::string(key, key + sizeof key), test::BigEndianBytes(1), 6));
        } else {
            ASSERT_EQ(screen.messages.size(), 1u);
            EXPECT_EQ(screen.messages[0].text,
                      std::string("Failed to decode the token.\n") + c.reason);
            // The second showing keeps the typed seed, so a typing error can be corrected in
            // place.
            ASSERT_EQ(screen.install.shown.size(), 2u);
            EXPECT_EQ(screen.install.shown[1].seed, c.seed);
            // Decoding failures use the plain "Error" caption and no icon, unlike the program's
            // other messages.
            EXPECT_EQ(screen.messages[0].caption, "Error");
            EXPECT_EQ(screen.messages[0].icon, MessageIcon::None);
            EXPECT_EQ(store->GetTokenCount(), 1);
            EXPECT_EQ(screen.rows.size(), 1u);
            EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
        }
        Finish();
    }
}

TEST_F(Application, InstallCancelledChangesNothing) {
    WriteStore({{.label = "A"}});
    const auto before = test::ReadFileBytes(StoreFile());
    screen.install.Cancel();
    ASSERT_EQ(Start(), StartResult::Running);
    screen.events.clear();
    Run(CommandId::Install);
    // Cancel leaves only the dialog's open and cancel events and no file write.
    EXPECT_EQ(screen.events, (std::vector<std::string>{"dialog:Install", "cancel:Install"}));
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

TEST_F(Application, DeleteAsksFirstAndIsSavedAtOnce) {
    WriteStore({{.label = "Bank - ann", .appName = "Bank", .userName = "ann", .tokenName = "T1"},
                {.label = "Second"}});
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());

    // No keeps both tokens and the selection; the question lists label, app name, user name and
    // token name on separate lines.
    screen.yesNoAnswers = {MessageAnswer::No};
    Run(CommandId::Delete);
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text,
              "Are you sure you want to delete this token?\nLabel: Bank - ann\nApp Name: "
              "Bank\nUser Name: ann\nToken Name: T1");
    EXPECT_EQ(screen.messages[0].caption, "Vostrel Zentrova");
    EXPECT_EQ(screen.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(screen.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(screen.rows.size(), 2u);
    EXPECT_EQ(store->GetTokenCount(), 2);
    EXPECT_EQ(screen.selected, 0);

    screen.yesNoAnswers = {MessageAnswer::Yes};
    Run(CommandId::Delete);
    ASSERT_EQ(screen.rows.size(), 1u);
    EXPECT_EQ(screen.rows[0].label, "Second");
    EXPECT_EQ(screen.selected, 0);  // the token that took its place
    EXPECT_EQ(store->GetTokenCount(), 1);
    // Saved at once, so that no other program's list can bring it back.
    const auto saved = TokensInFile();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(TextField(saved[0].label), "Second");
}

TEST_F(Application, PropertiesShowTheTokenAndChangeOnlyItsLabel) {
    WriteStore({{.label = "Old label",
                 .ocraSuite = "OCRA-1:HOTP-SHA1-6:QN08",
                 .appUrl = "https://a.example/",
                 .serial = "SN9",
                 .appName = "Bank",
                 .userName = "ann"}});
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());

    // Cancel, after typing: nothing changes.
    screen.properties.Cancel();
    Run(CommandId::Properties);
    ASSERT_EQ(screen.properties.shown.size(), 1u);
    const auto& shown = screen.properties.shown[0];
    EXPECT_EQ(shown.label, "Old label");
    // Rows 0, 3 and 5 are asserted as serial number, App URL and OCRA suite.
    ASSERT_EQ(shown.rows.size(), 6u + 3u);  // then the type, the digits, period or counter
    EXPECT_EQ(shown.rows[0].value, "SN9");
    EXPECT_EQ(shown.rows[3].value, "https://a.example/");
    EXPECT_EQ(shown.rows[5].value, "OCRA-1:HOTP-SHA1-6:QN08");
    EXPECT_EQ(TextField(store->GetToken(0)->label), "Old label");
    EXPECT_EQ(screen.rows[0].label, "Old label");

    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);

    // OK with a new label: the store, the row and the file change at once.
    screen.properties.Ok([](PropertiesDialogModel& m) { m.label = "New label"; });
    Run(CommandId::Properties);
    EXPECT_EQ(TextField(store->GetToken(0)->label), "New label");
    EXPECT_EQ(screen.rows[0].label, "New label");
    EXPECT_EQ(TextField(TokensInFile()[0].label), "New label");

    // A label longer than its field is cut to 63 bytes at a character boundary.
    const std::string longLabel = std::string(62, 'x') + "\xC3\xA9" + "tail";
    screen.properties.Ok([&](PropertiesDialogModel& m) { m.label = longLabel; });
    Run(CommandId::Properties);
    EXPECT_EQ(screen.rows[0].label, std::string(62, 'x'));
    EXPECT_EQ(TextField(store->GetToken(0)->label), std::string(62, 'x'));

    Finish();
    // The cut label reached the file too.
    EXPECT_EQ(TextField(TokensInFile()[0].label), std::string(62, 'x'));
    test::ExpectScriptsUsed(screen);
}

TEST_F(Application, ChangePinWithoutAPinSet) {
    WriteStore({{.label = "A"}});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.newPin = "1357";
        m.confirmPin = "1357";
    });
    // The first PIN: a short one is warned of, and the protection is offered once (declined).
    screen.yesNoAnswers = {MessageAnswer::No};
    Run(CommandId::ChangePin);
    ASSERT_EQ(screen.pinService.shown.size(), 1u);
    // No PIN is set yet, so the old-PIN field is disabled.
    EXPECT_FALSE(screen.pinService.shown[0].OldPinEnabled());
    EXPECT_EQ(
        screen.MessageTexts(),
        (std::vector<std::string>{"The PIN was changed.", English(StringId::PinShortWarningWindow),
                                  English(StringId::ProtectOnceQuestionKeyFile)}));
    EXPECT_EQ(screen.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(screen.messages[2].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(settings.ProtectionOffered());
    EXPECT_TRUE(store->IsPinEnabled());
    EXPECT_EQ(TokensInFile("1357").size(), 1u);  // saved at once under the new PIN
    // The first byte marks the store's form: 2 for the original form, 3 after protection as the
    // next case shows.
    EXPECT_EQ(test::ReadFileBytes(StoreFile()).at(0), 2) << "declined: the original form";
    Finish();

    // From now on the Login dialog is shown.
    screen = FakeScreen();
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1357"; });
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.login.opened, 1);
    EXPECT_EQ(screen.rows.size(), 1u);
}

TEST_F(Application, ChangePinWithAPinShowsItsTwoMessagesInOrder) {
    WriteStore({{.label = "A"}}, "1111");
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1111"; });
    ASSERT_EQ(Start(), StartResult::Running);
    // Wrong old PIN and different new PINs: only the new-PIN message.
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.oldPin = "0000";
        m.newPin = "2222";
        m.confirmPin = "2223";
    });
    // New PINs fixed, old still wrong: the password message.
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.oldPin = "0000";
        m.newPin = "2222";
        m.confirmPin = "2222";
    });
    // All right: accepted.
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.oldPin = "1111";
        m.newPin = "2222";
        m.confirmPin = "2222";
    });
    Run(CommandId::ChangePin);
    ASSERT_EQ(screen.pinService.opened, 1);  // one dialog that stayed open
    EXPECT_TRUE(screen.pinService.shown[0].OldPinEnabled());
    // The wrong old PIN says the tries left; the short new PIN is warned of.
    EXPECT_EQ(
        screen.MessageTexts(),
        (std::vector<std::string>{"The two new PINs differ. Type the same new PIN in both fields.",
                                  "Incorrect PIN. Attempts left: 3", "The PIN was changed.",
                                  English(StringId::PinShortWarningWindow)}));
    for (std::size_t i = 0; i < screen.messages.size(); ++i) {
        EXPECT_EQ(screen.messages[i].caption, "Vostrel Zentrova");
        // The first two messages are errors, the change and the short-PIN warning are information.
        EXPECT_EQ(screen.messages[i].icon, i < 2 ? MessageIcon::Error : MessageIcon::Information);
    }
    EXPECT_EQ(TokensInFile("2222").size(), 1u);
    test::ExpectScriptsUsed(screen);
}

TEST_F(Application, ChangePinCancelledChangesNothing) {
    WriteStore({{.label = "A"}}, "1111");
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1111"; });
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());
    // The first answer fails on differing new PINs; Cancel then closes the dialog, so the PIN and
    // file bytes stay.
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.oldPin = "1111";
        m.newPin = "1";
        m.confirmPin = "2";
    });
    screen.pinService.Cancel();
    Run(CommandId::ChangePin);
    EXPECT_EQ(
        screen.MessageTexts(),
        std::vector<std::string>{"The two new PINs differ. Type the same new PIN in both fields."});
    EXPECT_EQ(store->CurrentPin(), "1111");
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

// Change PIN offers the protected form (the key file here: no chip answers) and turning it off;
// converting reminds of the backup first and runs the window's Backup when asked; the old PIN
// alone changes only the protection.
TEST_F(Application, ChangePinProtectsTheStoreAndConvertsItBack) {
    // Key file at .state/device.key in the data directory because no chip answers here; the offer
    // notes name that path.
    const std::string pin = "2468-long";
    WriteStore({{.label = "A"}}, pin);
    screen.login.Ok([&](LoginDialogModel& m) { m.pin = pin; });
    ASSERT_EQ(Start(), StartResult::Running);
    std::vector<std::string> order;
    // Replaces the window's Backup with a recorder, so order shows the backup running after the
    // dialog and before conversion.
    controller->SetFrontEndCommand(CommandId::Backup, [&] { order.push_back("backup"); });
    const std::string keyFile = (dir / ".state" / "device.key").string();
    const auto protect = [&](bool on) {
        screen.pinService.Ok([&, on](PinServiceDialogModel& m) {
            order.push_back("dialog");
            m.oldPin = pin;
            m.protect = on;
        });
        Run(CommandId::ChangePin);
    };

    // Yes answers the backup question that comes before converting.
    screen.yesNoAnswers = {MessageAnswer::Yes};  // a backup first
    protect(true);
    ASSERT_EQ(screen.pinService.shown.size(), 1u);
    const PinServiceDialogModel& offered = screen.pinService.shown[0];
    EXPECT_EQ(offered.offer, PinServiceDialogModel::Protection::KeyFile);
    EXPECT_FALSE(offered.protectedNow);
    EXPECT_EQ(offered.offerText, English(StringId::ProtectOfferKeyFile));
    ASSERT_EQ(offered.offerNotes.size(), 2u);
    EXPECT_NE(offered.offerNotes[0].find(keyFile), std::string::npos) << offered.offerNotes[0];
    EXPECT_EQ(offered.offerNotes[1], English(StringId::ProtectNoteOnlyProtection));
    EXPECT_EQ(order, (std::vector<std::string>{"dialog", "backup"}));
    ASSERT_EQ(screen.messages.size(), 2u);
    EXPECT_EQ(screen.messages[0].text,
              StringTable::English().Format(StringId::ProtectBackupQuestionKeyFile, {keyFile}));
    EXPECT_EQ(screen.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(screen.messages[1].text,
              StringTable::English().Format(StringId::ProtectDone, {keyFile}));
    // 3 now marks the protected form; the key file exists and the PIN is unchanged.
    EXPECT_EQ(test::ReadFileBytes(StoreFile()).at(0), 3);
    EXPECT_TRUE(std::filesystem::exists(keyFile));
    EXPECT_EQ(store->CurrentPin(), pin) << "the PIN stays";

    // Opened again, the box shows the store's form checked; cleared, the original form returns.
    Finish();
    screen = FakeScreen();
    screen.login.Ok([&](LoginDialogModel& m) { m.pin = pin; });
    ASSERT_EQ(Start(), StartResult::Running);
    // Clearing the box converts back: the first byte returns to 2 and the store still opens with
    // the same PIN.
    protect(false);
    ASSERT_EQ(screen.pinService.shown.size(), 1u);
    EXPECT_TRUE(screen.pinService.shown[0].protectedNow);
    EXPECT_TRUE(screen.pinService.shown[0].protect);
    EXPECT_EQ(screen.pinService.shown[0].offerNotes.at(1), English(StringId::ProtectNoteIsOn));
    EXPECT_EQ(screen.MessageTexts(), std::vector<std::string>{English(StringId::UnprotectDone)});
    EXPECT_EQ(test::ReadFileBytes(StoreFile()).at(0), 2);
    EXPECT_EQ(TokensInFile(pin).size(), 1u);

    // No backup this time: converted at once, a new PIN and the protection in one dialog.
    screen.messages.clear();
    screen.yesNoAnswers = {MessageAnswer::No};
    order.clear();
    screen.pinService.Ok([&](PinServiceDialogModel& m) {
        m.oldPin = pin;
        m.newPin = m.confirmPin = "1357";
        m.protect = true;
    });
    Run(CommandId::ChangePin);
    // No backup was asked for, so the recorder saw nothing.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(screen.MessageTexts(),
              (std::vector<std::string>{
                  "The PIN was changed.",
                  StringTable::English().Format(StringId::ProtectBackupQuestionKeyFile, {keyFile}),
                  StringTable::English().Format(StringId::ProtectDone, {keyFile})}))
        << "protected: no warning of the short PIN";
    EXPECT_EQ(test::ReadFileBytes(StoreFile()).at(0), 3);
    Finish();
    screen = FakeScreen();
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "1357"; });
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(screen.rows.size(), 1u);
    test::ExpectScriptsUsed(screen);
}

// A store without a PIN is not protected, and says why.
TEST_F(Application, ProtectingAStoreWithoutPinIsRefused) {
    WriteStore({{.label = "A"}});
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());
    // Protect returns false with ProtectNeedsPinWindow and writes nothing for a store without a
    // PIN.
    EXPECT_FALSE(controller->Protect(PinServiceDialogModel::Protection::KeyFile));
    EXPECT_EQ(screen.MessageTexts(),
              std::vector<std::string>{English(StringId::ProtectNeedsPinWindow)});
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
    // The dialog says so under its box, since the PIN set there is what will protect it.
    screen.pinService.Cancel();
    Run(CommandId::ChangePin);
    ASSERT_EQ(screen.pinService.shown.size(), 1u);
    EXPECT_EQ(screen.pinService.shown[0].offerNotes.back(), English(StringId::ProtectNoteNoPin));
}

// Wrong PINs count together wherever they are typed (the old PIN of Change PIN, the PIN before
// an export, the unlock), each saying the tries left; a right one starts the count again; the
// fourth in a row closes the program without changing the store.
TEST_F(Application, WrongPinsCountTogetherWhereverTyped) {
    // Worked count: the wrong old PIN (3 left), "bad-1" (2 left), the right PIN resets, "bad-2" (3
    // left), then "bad-3" and "bad-4" at the unlock (2 and 1 left), and "bad-5" closes. Messages
    // from CheckTypedPin are returned, not shown.
    WriteStore({{.label = "A"}}, "2468-long");
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468-long"; });
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());
    screen.pinService.Ok([](PinServiceDialogModel& m) {
        m.oldPin = "0000";
        m.newPin = m.confirmPin = "13579-long";
    });
    screen.pinService.Cancel();
    Run(CommandId::ChangePin);
    EXPECT_EQ(controller->CheckTypedPin("bad-1")->message, "Incorrect PIN. Attempts left: 2");
    EXPECT_FALSE(controller->CheckTypedPin("2468-long").has_value());
    EXPECT_EQ(controller->CheckTypedPin("bad-2")->message, "Incorrect PIN. Attempts left: 3");

    controller->LockNow();
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "bad-3"; });
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "bad-4"; });
    // Cancel at the unlock leaves the program locked rather than closing it.
    screen.login.Cancel();
    Run(CommandId::Properties);
    EXPECT_TRUE(controller->IsLocked());
    // shown[0] is the start-up login, so shown[1] is the first unlock prompt with 3 left and
    // shown[3] the one answered by Cancel with 1 left.
    ASSERT_EQ(screen.login.shown.size(), 4u);
    EXPECT_EQ(screen.login.shown[1].attemptsLeft, 3);  // the prompt says it too
    EXPECT_EQ(screen.login.shown[3].attemptsLeft, 1);
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "bad-5"; });
    Run(CommandId::Properties);
    EXPECT_EQ(screen.MessageTexts(),
              (std::vector<std::string>{"Incorrect PIN. Attempts left: 3",
                                        "Incorrect PIN. Attempts left: 2",
                                        "Incorrect PIN. Attempts left: 1",
                                        "The PIN was wrong four times. The program closes now."}));
    EXPECT_EQ(screen.closeRequests, 1);
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
    test::ExpectScriptsUsed(screen);
}

// The last wrong old PIN in Change PIN closes the program; nothing is changed.
TEST_F(Application, ChangePinsLastWrongOldPinClosesTheProgram) {
    WriteStore({{.label = "A"}}, "2468-long");
    // A wrong then a right login: the right one resets the count, so one later wrong PIN still
    // leaves 3.
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "wrong"; });
    screen.login.Ok([](LoginDialogModel& m) { m.pin = "2468-long"; });
    ASSERT_EQ(Start(), StartResult::Running);
    EXPECT_EQ(controller->CheckTypedPin("bad")->message, "Incorrect PIN. Attempts left: 3")
        << "the right login PIN started the count again";
    const auto before = test::ReadFileBytes(StoreFile());
    // Three wrong old PINs in one dialog bring the count from 1 to 4, the last closing the program
    // without a write.
    for (int i = 0; i < 3; ++i) {
        screen.pinService.Ok([](PinServiceDialogModel& m) {
            m.oldPin = "0000";
            m.newPin = m.confirmPin = "13579-long";
        });
    }
    screen.messages.clear();
    Run(CommandId::ChangePin);
    EXPECT_EQ(screen.pinService.opened, 1);
    EXPECT_EQ(screen.MessageTexts(),
              (std::vector<std::string>{"Incorrect PIN. Attempts left: 2",
                                        "Incorrect PIN. Attempts left: 1",
                                        "The PIN was wrong four times. The program closes now."}));
    EXPECT_EQ(screen.closeRequests, 1);
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

TEST_F(Application, ViewsChangeOnlyWhenDifferent) {
    ASSERT_EQ(Start(), StartResult::Running);
    screen.events.clear();
    // Worked: the program starts in Icon view, so the first ViewIcon and the repeated ViewDetail
    // add no event; Detail, List, SmallIcon and Icon give view:3, view:2, view:1, view:0.
    for (CommandId command : {CommandId::ViewIcon, CommandId::ViewDetail, CommandId::ViewDetail,
                              CommandId::ViewList, CommandId::ViewSmallIcon, CommandId::ViewIcon}) {
        Run(command);
    }
    EXPECT_EQ(screen.events, (std::vector<std::string>{"view:3", "view:2", "view:1", "view:0"}));
    EXPECT_EQ(controller->View(), ViewMode::Icon);
}

TEST_F(Application, LanguageCommands) {
    test::TempDir noModules("zentrova-no-modules");
    struct Case {
        CommandId command;
        bool modulesPresent;
        uint32_t stored;
        std::string message;
    };
    const std::string restart = "Please restart Zentrova to take effect.";
    const std::string failed = "Load localiztion file failed.";
    // English needs no module, so it succeeds without one; for a missing module the code is still
    // stored but the failure text replaces the restart notice.
    const std::vector<Case> cases = {
        {CommandId::LanguageEnglish, true, 9, restart},
        {CommandId::LanguageSpanish, true, 10, restart},
        {CommandId::LanguageChinese, true, 2052, restart},
        {CommandId::LanguageEnglish, false, 9, restart},  // English needs no file
        {CommandId::LanguageSpanish, false, 10, failed},
        {CommandId::LanguageChinese, false, 2052, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.command));
        screen = FakeScreen();
        // A fresh settings object so each case starts with no stored language.
        settings = MemorySettings();
        resources = c.modulesPresent ? kResources : noModules.Path();
        ASSERT_EQ(Start(), StartResult::Running);
        Run(c.command);
        EXPECT_EQ(settings.Language(), c.stored);
        ASSERT_EQ(screen.messages.size(), 1u);
        EXPECT_EQ(screen.messages[0].text, c.message);  // still in the language of this run
        EXPECT_EQ(screen.messages[0].caption, "Vostrel Zentrova");
        EXPECT_EQ(screen.messages[0].icon, MessageIcon::Information);
        // The check mark follows the stored language at once.
        EXPECT_EQ(controller->CheckedLanguage(), c.command);
        Finish();
    }
}

TEST_F(Application, AboutExitAndTheTitleBarOk) {
    ASSERT_EQ(Start(), StartResult::Running);
    // The About dialog shows a name-and-version line and an OCRA line; Exit and the title bar OK
    // each add one close request.
    screen.about.Ok();
    Run(CommandId::About);
    ASSERT_EQ(screen.about.shown.size(), 1u);
    EXPECT_EQ(screen.about.shown[0].lines[0], "ZentrovaCE v5.2");
    EXPECT_EQ(screen.about.shown[0].lines[1], "(OATH OCRA v11)");
    Run(CommandId::Exit);
    EXPECT_EQ(screen.closeRequests, 1);
    Run(CommandId::TitleBarOk);
    EXPECT_EQ(screen.closeRequests, 2);
}

TEST_F(Application, CloseSavesOnlyAPendingChangeAndReportsAFailure) {
    WriteStore({{.label = "A"}});
    ASSERT_EQ(Start(), StartResult::Running);
    const auto before = test::ReadFileBytes(StoreFile());
    // A change made to the list without its own save (every command saves its own).
    ASSERT_TRUE(store->SetLabel(0, "pending"));
    {
        // Failing the write step leaves the previous file and yields one "could not be saved"
        // message; a second Close neither retries nor repeats it.
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Write; });
        controller->Close();
        EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
        ASSERT_EQ(screen.messages.size(), 1u);
        EXPECT_EQ(screen.messages[0].text.rfind("The tokens could not be saved to ", 0), 0u);
        controller->Close();  // once only
        EXPECT_EQ(screen.messages.size(), 1u);
        Run(CommandId::Otp);  // a closed program runs no command
        EXPECT_TRUE(screen.results.empty());
    }
    // Destroying the store never saves.
    Finish();
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

TEST_F(Application, CloseWritesNothingWhenEveryChangeWasSaved) {
    // One Otp saves counter 1 at once, so Close finds nothing pending and leaves the saved bytes
    // as they are.
    WriteStore({{.label = "A", .counter = 0}});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    // Every save draws a fresh record key, so a second write would change the bytes.
    const auto saved = test::ReadFileBytes(StoreFile());
    Finish();
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), saved);
    ASSERT_EQ(TokensInFile().size(), 1u);
    EXPECT_EQ(TokensInFile()[0].counter, 1u);
}

TEST_F(Application, CountdownReturnsToTheListAtItsEndAndBackReturnsAtOnce) {
    // A two-second countdown: Tick returns true while it runs, and the tick that makes elapsed
    // equal the total returns false and shows the list.
    WriteStore({{.timer = 2}});
    ASSERT_EQ(Start(), StartResult::Running);
    Run(CommandId::Otp);
    ASSERT_EQ(screen.resultModel, &controller->Result());
    EXPECT_TRUE(controller->Tick());
    EXPECT_TRUE(controller->Tick());
    EXPECT_EQ(controller->Result().RemainingSeconds(), 0u);
    EXPECT_TRUE(screen.resultShown);
    EXPECT_FALSE(controller->Tick());  // elapsed equals total: back to the list
    EXPECT_FALSE(screen.resultShown);
    EXPECT_EQ(screen.listShown, 1);
    EXPECT_FALSE(controller->IsResultShown());

    // Back shows the list at once; the countdown runs on and its end shows the list again.
    Run(CommandId::Otp);
    // Back shows the list at once while the countdown keeps running; its end shows the list a
    // third time and later ticks do nothing.
    Run(CommandId::Back);
    EXPECT_EQ(screen.listShown, 2);
    EXPECT_TRUE(controller->Tick());
    EXPECT_TRUE(controller->Tick());
    EXPECT_FALSE(controller->Tick());
    EXPECT_EQ(screen.listShown, 3);
    EXPECT_FALSE(controller->Tick());  // stopped
    EXPECT_EQ(screen.listShown, 3);
}

TEST_F(Application, DownloadAndSynchroniseGoThroughTheProvisioningHook) {
    // Without flows the two commands do nothing.
    WriteStore({{.label = "A"}});
    ASSERT_EQ(Start(), StartResult::Running);
    screen.events.clear();
    Run(CommandId::Download);
    Run(CommandId::Synchronise);
    EXPECT_TRUE(screen.events.empty());
    Finish();

    // Only with flows set do Download and Synchronise reach the hook; the first Download returns
    // false and leaves the list unchanged.
    RecordingFlows flows;
    provisioning = &flows;
    screen = FakeScreen();
    ASSERT_EQ(Start(), StartResult::Running);
    screen.events.clear();
    Run(CommandId::Download);  // nothing added: the list stays
    EXPECT_TRUE(screen.events.empty());
    flows.downloadAdds = true;
    // Added: the list is refilled with the new token selected, although it is a twin of the
    // first (the same keys and serial number).
    Run(CommandId::Download);
    EXPECT_EQ(screen.events, (std::vector<std::string>{"rows:2", "select:1"}));
    EXPECT_EQ(screen.rows[1].label, "Downloaded");
    ASSERT_EQ(flows.dialogs.size(), 2u);
    EXPECT_EQ(flows.dialogs[0], flows.dialogs[1]);  // one dialog model for the whole run
    Run(CommandId::Synchronise);
    EXPECT_EQ(flows.synchronisations, 1);
    // The hook's Synchronise message is shown with the program's caption.
    EXPECT_EQ(screen.MessageTexts(),
              std::vector<std::string>{"Your token has been successfully Synchronised."});
    EXPECT_EQ(screen.messages[0].caption, "Vostrel Zentrova");
}

// --- Helpers -------------------------------------------------------------------------------------

TEST(WebUrl, OnlyHttpAndHttps) {
    // The scheme check ignores case and needs "//" after the colon; bracketed IPv6 hosts with a
    // port pass.
    for (const char* url : {"http://a", "https://a/b?c=d", "HtTpS://x", "http://[::1]:8080/"}) {
        EXPECT_TRUE(IsWebUrl(url)) << url;
    }
    // Refused: no scheme body, a single slash, other schemes, a leading space, a tab, and the DEL
    // byte.
    for (const char* url : {"", "http:", "http:/a", "https:x", "mailto:a@b", "file:///x",
                            "javascript:x", " http://a", "http://a\tb", "http://a\x7f"}) {
        EXPECT_FALSE(IsWebUrl(url)) << url;
    }
    // A URL already holding '?' gets "&otp=", any other gets "?otp=".
    EXPECT_EQ(LoginUrl("https://a/x", "123"), "https://a/x?otp=123");
    EXPECT_EQ(LoginUrl("https://a/x?u=1", "123"), "https://a/x?u=1&otp=123");
}

}  // namespace
}  // namespace zentrova
