// Download and Synchronise end to end: the application's logic with a scripted screen, over real
// HTTP(S) to the stand-in provisioning server on 127.0.0.1, which checks the values it receives
// against its own HOTP computation.
#include "provisioning/provisioner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_screen.h"
#include "app/main_controller.h"
#include "app/provisioning_commands.h"
#include "peers/standin_server.h"
#include "store/data_directory.h"
#include "store/save_fault.h"
#include "support/fixed_device.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace zentrova {
namespace {

using test::FakeScreen;
using test::StandinCall;
using test::StandinServer;

// The language resources Localization loads, found under the source tree.
const std::filesystem::path kResources = std::filesystem::path(ZENTROVA_SOURCE_DIR) / "resources";

// Expected texts come from the English table, so the comparisons rely on the fixture's
// Localization showing English.
std::string English(StringId id) {
    return StringTable::English().Text(id);
}

// A code that does not decrypt the token: the failure, and why, beneath it.
std::string WrongCodeMessage() {
    // The failure and its reason are joined by one newline, as the message box receives them.
    return English(StringId::FailedToDecode) + "\n" + English(StringId::WrongAuthorizationCode);
}

// The exact bytes of the greeting call, CRLF line ends included, compared byte for byte with what
// the server logged.
std::string HelloBody() {
    return "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>tov.hello</methodName>\r\n"
           "</methodCall>\r\n";
}

// The download request as the server must receive it, with the texts already escaped.
std::string DownloadBody(const std::string& user, const std::string& password) {
    // user and password are inserted as given, so callers pass them already escaped. The
    // manufacturer and product codes are fixed parts of every download request.
    return "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>tov.downloadTokenV5</methodName>"
           "\r\n<params><param><value><struct><member><name>loginName</name><value>" +
           user +
           "</value></member></struct></value></param><param><value><struct><member><name>"
           "password</name><value>" +
           password +
           "</value></member></struct></value></param><param><value><struct><member><name>"
           "manufacturerCode</name><value>VS</value></member><member><name>productCode</name>"
           "<value>ZT</value></member></struct></value></param></params></methodCall>\r\n";
}

// values is the list as the server logged it. An empty string gives an empty second parameter,
// which is what the sync-zero account receives.
std::string SyncBody(const std::string& serial, const std::string& values) {
    return "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>tov.syncToken</methodName>\r\n"
           "<params><param><value>" +
           serial + "</value></param><param><value>" + values +
           "</value></param></params></methodCall>\r\n";
}

// The flows as the controller runs them, keeping what the last one answered.
struct AnsweredFlows : ProvisioningCommands {
    // The verdict of the most recent Download or Synchronise, false until one runs. It lets tests
    // check the flow's own result apart from what the screen showed.
    bool lastSucceeded = false;
    bool Download(CommandContext& context, DownloadTokenDialogModel& dialog) override {
        // Forwards to the real flow and keeps its result before handing it back to the controller.
        return lastSucceeded = ProvisioningCommands::Download(context, dialog);
    }
    bool Synchronise(CommandContext& context) override {
        return lastSucceeded = ProvisioningCommands::Synchronise(context);
    }
};

class Provisioning : public ::testing::Test {
public:
    // One directory per test for the store file, so tests never see each other's tokens.
    test::TempDir dir{"zentrova-provisioning"};
    MemorySettings settings;
    FakeScreen screen;
    AnsweredFlows provisioning;
    // Pointers so the objects can be built in SetUp in order, after the settings and directory
    // exist.
    std::unique_ptr<Localization> localization;
    std::unique_ptr<TokenStore> store;
    std::unique_ptr<MainController> controller;

    void SetUp() override {
        // The store and localization are handed to the controller by reference, so both are built
        // before it and live as long as the fixture.
        localization = std::make_unique<Localization>(settings, kResources);
        localization->ApplyChosenLanguage();
        store = std::make_unique<TokenStore>(test::TestStoreOptions(dir.Path()));
        controller = std::make_unique<MainController>(*store, screen, *localization, &provisioning);
        // The controller must be running before commands are sent. Events from starting up are
        // cleared so each test's event list begins with its own actions.
        ASSERT_EQ(controller->Start(), StartResult::Running);
        screen.events.clear();
    }

    void TearDown() override {
        // The screen's script check runs before the controller is closed.
        test::ExpectScriptsUsed(screen);
        controller->Close();
    }

    // The store file the fixture's TokenStore writes inside the test directory.
    std::filesystem::path StoreFile() const { return dir / kStoreFileName; }

    // Fills the Download dialog and presses OK.
    void ScriptDownload(const std::string& url, const std::string& user,
                        const std::string& password) {
        // Queues one OK answer for the next Download dialog. The lambda copies the three strings
        // because it runs later, inside ExecuteCommand.
        screen.download.Ok([=](DownloadTokenDialogModel& m) {
            m.serviceUrl = url;
            m.userName = user;
            m.password = password;
        });
    }

    void Download(const std::string& url, const std::string& user, const std::string& password) {
        ScriptDownload(url, user, password);
        controller->ExecuteCommand(CommandId::Download);
    }

    // Selects the row and clears events first, so the list afterwards holds only this
    // synchronisation's events.
    void Synchronise(int index) {
        screen.Select(index);
        screen.events.clear();
        controller->ExecuteCommand(CommandId::Synchronise);
    }

    // The tokens in the store file, read from a copy so that the file itself stays as it is.
    std::vector<TokenRecord> TokensInFile() {
        // A second TokenStore on a copy leaves the original file's bytes alone, and the fixture's
        // store keeps its own state. The copy's directory goes away on return.
        test::TempDir copy("zentrova-provisioning-copy");
        std::filesystem::copy_file(StoreFile(), copy / kStoreFileName);
        TokenStore reader(test::TestStoreOptions(copy.Path()));
        reader.LoadHeader();
        reader.LoadRecords();
        std::vector<TokenRecord> tokens;
        for (int32_t i = 0; i < reader.GetTokenCount(); ++i) {
            tokens.push_back(*reader.GetToken(i));
        }
        return tokens;
    }

    void ExpectOneMessage(const std::string& text, MessageIcon icon,
                          StringId caption = StringId::AppTitle) {
        // ASSERT stops the test before messages[0] is read when the count is wrong; the texts are
        // printed to show what came instead.
        ASSERT_EQ(screen.messages.size(), 1u) << ::testing::PrintToString(screen.MessageTexts());
        EXPECT_EQ(screen.messages[0].text, text);
        EXPECT_EQ(screen.messages[0].caption, English(caption));
        EXPECT_EQ(screen.messages[0].icon, icon);
        EXPECT_EQ(screen.messages[0].buttons, MessageButtons::Ok);
    }
};

// --- Download --------------------------------------------------------------------------------

TEST_F(Provisioning, CodeFromTheServerStoresTheTokenWithoutAnyPrompt) {
    StandinServer server;
    // Started is false when the server process did not come up; nothing after this line would mean
    // anything without it.
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "alice", "wonderland");

    EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
    EXPECT_TRUE(provisioning.lastSucceeded);
    EXPECT_EQ(screen.authorization.opened, 0);
    // Two busy runs, one for the greeting and one for the download call, then the list refresh
    // with one row and the new token selected. No authorization dialog appears because the server
    // sent a code that decrypts.
    EXPECT_EQ(screen.events, (std::vector<std::string>{"dialog:Download", "ok:Download", "busy",
                                                       "busy", "rows:1", "select:0"}));
    ASSERT_EQ(screen.rows.size(), 1u);
    EXPECT_EQ(screen.rows[0].label, "Intranet - alice");
    EXPECT_EQ(screen.rows[0].serialNumber, "ZT1000001");

    const std::vector<TokenRecord> tokens = TokensInFile();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(TextField(tokens[0].serialNumber), "ZT1000001");
    // Counter 10 and sync size 3 as issued by the server; a successful synchronisation later moves
    // the counter to 13.
    EXPECT_EQ(tokens[0].status, 0);
    EXPECT_EQ(tokens[0].counter, 10u);
    EXPECT_EQ(tokens[0].syncSize, 3);
    // The blob carries no service URL: the one typed into the dialog is kept.
    EXPECT_EQ(TextField(tokens[0].serviceUrl), server.Url());

    const std::vector<StandinCall> calls = server.Calls();
    // Exactly two calls: the greeting first, then the download, each with its exact body.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "tov.hello");
    EXPECT_EQ(calls[0].body, HelloBody());
    EXPECT_EQ(calls[1].method, "tov.downloadTokenV5");
    EXPECT_EQ(calls[1].body, DownloadBody("alice", "wonderland"));
}

TEST_F(Provisioning, EmptyOrMissingCodeIsAskedFor) {
    struct Case {
        const char* user;
        const char* password;
        const char* code;
        const char* serial;
    };
    StandinServer server;
    ASSERT_TRUE(server.Started());
    const Case cases[] = {
        {"bob", "builder", "2468", "ZT1000002"},   // "ac" is ""
        {"carol", "singer", "1357", "ZT1000003"},  // no "ac" member
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        screen.messages.clear();
        // One OK answer is queued per case, holding that case's code.
        screen.authorization.Ok([&](AuthorizationCodeDialogModel& m) { m.code = c.code; });
        Download(server.Url(), c.user, c.password);
        ++count;
        EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
        // opened counts across cases, so after the second case it must read 2.
        EXPECT_EQ(screen.authorization.opened, count);
        const std::vector<TokenRecord> tokens = TokensInFile();
        // Tokens accumulate across cases; the newest is last in the file.
        ASSERT_EQ(tokens.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(TextField(tokens.back().serialNumber), c.serial);
        EXPECT_EQ(tokens.back().status, 0);
    }
    ASSERT_EQ(screen.rows.size(), 2u);
    EXPECT_EQ(screen.rows[1].serialNumber, "ZT1000003");
}

TEST_F(Provisioning, AnswersOfOtherShapesEndWithTheirMessageAndStoreNothing) {
    struct Case {
        std::string user;
        std::string password;
        std::string message;
    };
    // The generic download failure, the expected text for answers whose shape is not understood.
    const std::string failed = English(StringId::FailedToDownload);
    const Case cases[] = {
        // A one-element answer with another status: the text as it stands.
        {"status", "demo", "Your account is locked. Please call the help desk."},
        {"alice", "not her password", "Invalid login name or password."},
        {"ok-only", "demo", failed},      // ["OK"]
        {"bare-string", "demo", failed},  // "OK"
        {"empty", "demo", failed},        // []
        {"three", "demo", failed},        // ["OK", {...}, "more"]
        // A fault: the server's own words, after the failure.
        {"fault", "demo",
         failed + "\nThe server answered with a fault: The provisioning service is not "
                  "available. (4)"},
        {"ok-int", "demo", "Unexpected error: type error: expected a struct"},  // ["OK", 5]
        {"status-int", "demo", "Unexpected error: type error"},                 // [5]
        {"secret-string", "demo", "Unexpected error: type error"},
    };
    StandinServer server;
    ASSERT_TRUE(server.Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        screen.messages.clear();
        Download(server.Url(), c.user, c.password);
        ExpectOneMessage(c.message, MessageIcon::Error);
        EXPECT_EQ(screen.authorization.opened, 0);
        EXPECT_EQ(store->GetTokenCount(), 0);
        // A failed download never creates the store file, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    }
    // One download call per case, so every case reached the server rather than failing before
    // sending.
    EXPECT_EQ(server.Calls("tov.downloadTokenV5").size(), std::size(cases));
}

// A fault's words for a message: its text and code as far as the answer has them, a long text
// cut before a character's middle.
TEST(FaultText, TakesTheTextAndCodeOfAFaultAnswer) {
    // Builds a struct answer holding only the members given, so each case can leave out
    // faultString, faultCode or both.
    auto fault = [](std::optional<XmlRpcValue> text, std::optional<XmlRpcValue> code) {
        XmlRpcValue value;
        value.AsStruct();
        if (text) {
            value["faultString"] = *text;
        }
        if (code) {
            value["faultCode"] = *code;
        }
        return value;
    };
    // 299 bytes of "a", then a two-byte character across byte 300.
    const std::string longText = std::string(299, 'a') + "\xC3\xA9" + std::string(50, 'b');
    struct Case {
        XmlRpcValue answer;
        std::string expected;
    };
    // A code follows the text in parentheses after a space; a code alone gives "(7)", and an
    // answer that is not a struct gives "".
    const Case cases[] = {
        {fault(XmlRpcValue("Not now."), XmlRpcValue(1)), "Not now. (1)"},
        {fault(XmlRpcValue("Not now."), std::nullopt), "Not now."},
        {fault(std::nullopt, XmlRpcValue(7)), "(7)"},
        {fault(XmlRpcValue(5), XmlRpcValue("x")), ""},  // members of other types say nothing
        {XmlRpcValue("a string"), ""},
        {fault(XmlRpcValue(longText), std::nullopt), std::string(299, 'a') + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FaultText(c.answer), c.expected) << c.answer.ToXml();
    }
}

TEST_F(Provisioning, TextsOfTheRequestAreEscaped) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    // The server refuses this login, hence the message; the point of the test is the escaped body
    // it received.
    Download(server.Url(), "a<b", "x&y\"z'");
    ExpectOneMessage("Invalid login name or password.", MessageIcon::Error);
    const std::vector<StandinCall> calls = server.Calls("tov.downloadTokenV5");
    ASSERT_EQ(calls.size(), 1u);
    // Each of the five special characters arrives as its XML entity.
    EXPECT_EQ(calls[0].body, DownloadBody("a&lt;b", "x&amp;y&quot;z&apos;"));
}

TEST_F(Provisioning, ThreeWrongCodesThenCancelStoreNothing) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    // Three wrong codes, the empty one included, then a cancel: four prompts in all.
    for (const char* wrong : {"1111", "2222", ""}) {
        screen.authorization.Ok([=](AuthorizationCodeDialogModel& m) { m.code = wrong; });
    }
    screen.authorization.Cancel();
    Download(server.Url(), "bob", "builder");

    EXPECT_EQ(screen.authorization.opened, 4);
    const std::string decode = WrongCodeMessage();
    // One message per wrong code and none for the cancel.
    EXPECT_EQ(screen.MessageTexts(), (std::vector<std::string>{decode, decode, decode}));
    for (const auto& message : screen.messages) {
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_EQ(message.caption, English(StringId::AppTitle));
    }
    // Each box comes before the next prompt.
    EXPECT_EQ(screen.events, (std::vector<std::string>{
                                 "dialog:Download", "ok:Download", "busy", "busy",
                                 "dialog:Authorization", "ok:Authorization", "message:" + decode,
                                 "dialog:Authorization", "ok:Authorization", "message:" + decode,
                                 "dialog:Authorization", "ok:Authorization", "message:" + decode,
                                 "dialog:Authorization", "cancel:Authorization"}));
    EXPECT_EQ(store->GetTokenCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    EXPECT_TRUE(screen.rows.empty());
}

TEST_F(Provisioning, AWrongCodeFromTheServerIsAskedForAgain) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    // The server's own code fails to decrypt, which gives the single message. The "1111" typed at
    // the one prompt decodes, and the token is saved.
    screen.authorization.Ok([](AuthorizationCodeDialogModel& m) { m.code = "1111"; });
    Download(server.Url(), "wrong-ac", "demo");
    EXPECT_EQ(screen.MessageTexts(), std::vector<std::string>{WrongCodeMessage()});
    EXPECT_EQ(screen.authorization.opened, 1);
    ASSERT_EQ(TokensInFile().size(), 1u);
}

TEST_F(Provisioning, AMissingSecretFailsToDecodeWhateverTheCode) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    screen.authorization.Ok([](AuthorizationCodeDialogModel& m) { m.code = "1111"; });
    // Two messages come from two attempts: the server's code fails, then "1111" fails too, and the
    // cancel ends the flow with nothing stored.
    screen.authorization.Cancel();
    Download(server.Url(), "no-secret", "demo");
    const std::string decode = WrongCodeMessage();
    EXPECT_EQ(screen.MessageTexts(), (std::vector<std::string>{decode, decode}));
    EXPECT_EQ(screen.authorization.opened, 2);
    EXPECT_EQ(store->GetTokenCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(Provisioning, ATokenWhoseAppUrlWouldBeCutIsRefusedWithAMessage) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    // This account's token carries an App URL longer than the store can keep. The refusal happens
    // after the code was accepted, so no prompt opens.
    Download(server.Url(), "frank", "far");
    ExpectOneMessage(
        "The token was refused: its App URL is longer than the 127 bytes the token "
        "file keeps, and a shortened one would be wrong.",
        MessageIcon::Error);
    // The code was right: it is not asked for again.
    EXPECT_EQ(screen.authorization.opened, 0);
    EXPECT_EQ(store->GetTokenCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(Provisioning, TheBlobsOwnServiceUrlIsKept) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "dave", "diver");
    EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
    const std::vector<TokenRecord> tokens = TokensInFile();
    ASSERT_EQ(tokens.size(), 1u);
    // The URL inside the blob replaces the one typed into the dialog.
    EXPECT_EQ(TextField(tokens[0].serviceUrl), server.Url("/dave"));
}

TEST_F(Provisioning, ATypedServiceUrlLongerThan126BytesIsNotCut) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    const std::string base = server.Url("/");
    // fits is 126 bytes and tooLong is 127, both built from the server's base URL. The first is
    // stored as typed; the second is stored empty rather than shortened.
    const std::string fits = base + std::string(126 - base.size(), 'a');
    const std::string tooLong = base + std::string(127 - base.size(), 'b');
    Download(fits, "alice", "wonderland");
    Download(tooLong, "alice", "wonderland");
    EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
    const std::vector<TokenRecord> tokens = TokensInFile();
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(TextField(tokens[0].serviceUrl), fits);
    EXPECT_EQ(TextField(tokens[1].serviceUrl), "");

    // A token without a service URL cannot be synchronised; its counter still moves.
    Synchronise(1);
    ExpectOneMessage(English(StringId::FailedToSynchronise), MessageIcon::Error);
    EXPECT_TRUE(server.Calls("tov.syncToken").empty());
    EXPECT_EQ(TokensInFile().at(1).counter, 13u);
}

TEST_F(Provisioning, AnUnreachableServerLeavesTheStoreUntouched) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "alice", "wonderland");
    ASSERT_EQ(store->GetTokenCount(), 1);
    // The file's bytes are kept to prove the failed download writes nothing.
    const std::vector<uint8_t> before = test::ReadFileBytes(StoreFile());
    const std::string url = server.Url();
    server.Stop();  // nothing listens on the port any more

    screen.events.clear();
    Download(url, "bob", "builder");
    // The greeting fails, so the download is not even asked for; the user is told.
    const std::string refused =
        English(StringId::FailedToDownload) + "\n" + English(StringId::ReasonConnectionRefused);
    // A single busy run: the greeting fails, so the download call is never made.
    EXPECT_EQ(screen.events, (std::vector<std::string>{"dialog:Download", "ok:Download", "busy",
                                                       "message:" + refused}));
    ExpectOneMessage(refused, MessageIcon::Error);
    EXPECT_EQ(store->GetTokenCount(), 1);
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
}

TEST_F(Provisioning, AnEmptyServiceUrlCallsNobody) {
    // No server is started; an empty URL still shows one busy run before the failure message.
    Download("", "alice", "wonderland");
    EXPECT_EQ(screen.events,
              (std::vector<std::string>{"dialog:Download", "ok:Download", "busy",
                                        "message:" + English(StringId::FailedToDownload)}));
    EXPECT_EQ(store->GetTokenCount(), 0);
}

TEST_F(Provisioning, AFaultAnswerToTheGreetingCountsAsSuccess) {
    StandinServer server({"--hello-fault"});
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "alice", "wonderland");
    EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
    EXPECT_EQ(store->GetTokenCount(), 1);
    // The server logged that it answered the greeting with a fault, yet the download went on and
    // stored a token.
    EXPECT_EQ(server.Calls("tov.hello").at(0).Info("answer"), "fault");
}

TEST_F(Provisioning, CancelInTheDownloadDialogEndsQuietlyAndTheValuesStayForTheRun) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "alice", "wonderland");
    screen.download.Cancel();
    controller->ExecuteCommand(CommandId::Download);
    // The second dialog opens filled with the first download's values; cancelling it calls nobody.
    ASSERT_EQ(screen.download.shown.size(), 2u);
    EXPECT_EQ(screen.download.shown[1].serviceUrl, server.Url());
    EXPECT_EQ(screen.download.shown[1].userName, "alice");
    EXPECT_EQ(screen.download.shown[1].password, "wonderland");
    // Still the server's two calls from the first download, so the cancelled dialog added no busy
    // run.
    EXPECT_EQ(screen.busyRuns, 2);  // the first download's two calls only
    EXPECT_EQ(server.Calls().size(), 2u);
    EXPECT_EQ(store->GetTokenCount(), 1);
}

TEST_F(Provisioning, HttpsNeedsTheCaFileOfThePrivateAuthority) {
    test::TempDir certDir("zentrova-provisioning-certs");
    test::TestCertificates certificates;
    ASSERT_TRUE(certificates.Make(certDir.Path())) << certificates.log;
    StandinServer server({}, &certificates);
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(server.Url().rfind("https://", 0), 0u);

    // Without the CA file the server's certificate is refused before any request is sent.
    Download(server.Url(), "alice", "wonderland");
    ExpectOneMessage(
        English(StringId::FailedToDownload) + "\n" + English(StringId::ReasonCertificateUntrusted),
        MessageIcon::Error);
    // The certificate was refused during the connection, so the server logged no request at all.
    EXPECT_TRUE(server.Calls().empty());
    EXPECT_EQ(store->GetTokenCount(), 0);

    screen.messages.clear();
    // The CA file is set in the settings, and the same server is accepted on the next attempt.
    settings.SetCaFile(certificates.caFile);
    Download(server.Url(), "alice", "wonderland");
    EXPECT_TRUE(screen.messages.empty()) << ::testing::PrintToString(screen.MessageTexts());
    const std::vector<TokenRecord> tokens = TokensInFile();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(TextField(tokens[0].serialNumber), "ZT1000001");
    EXPECT_EQ(server.Calls("tov.downloadTokenV5").size(), 1u);
}

TEST_F(Provisioning, AFailedSaveIsReportedAndNothingUnsavedIsUsed) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    const std::string saveFailed =
        StringTable::English().Format(StringId::SaveFailed, {StoreFile().string()});
    {
        // The fault lasts only for this block, so the later downloads and synchronisations save
        // normally.
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        Download(server.Url(), "sync-verify", "demo");
    }
    ExpectOneMessage(saveFailed, MessageIcon::Error);
    EXPECT_FALSE(provisioning.lastSucceeded);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));

    // A synchronisation whose moved counters could not be saved sends nothing.
    screen.messages.clear();
    Download(server.Url(), "sync-verify", "demo");
    ASSERT_EQ(TokensInFile().size(), 1u);
    screen.messages.clear();
    {
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::Rename; });
        // The moved counters cannot be saved, so nothing is sent: the only message is the save
        // failure and the server logs no sync call.
        Synchronise(0);
    }
    EXPECT_EQ(screen.MessageTexts(), (std::vector<std::string>{saveFailed}));
    EXPECT_TRUE(server.Calls("tov.syncToken").empty());
    EXPECT_FALSE(provisioning.lastSucceeded);
    Synchronise(0);
    EXPECT_TRUE(provisioning.lastSucceeded);
    EXPECT_EQ(server.Calls("tov.syncToken").size(), 1u);
    // 13, not 16: the counter move from the failed run was never saved, so the retry starts again
    // from 10.
    EXPECT_EQ(TokensInFile().at(0).counter, 13u);
}

// --- Synchronise -----------------------------------------------------------------------------

TEST_F(Provisioning, SyncSendsTheNextValuesWhichTheServerAccepts) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    // The test goes through the full download first so the token has a real counter and sync size.
    Download(server.Url(), "sync-verify", "demo");  // counter 10, syncSize 3
    ASSERT_EQ(store->GetTokenCount(), 1);
    Synchronise(0);

    ExpectOneMessage(English(StringId::Synchronised), MessageIcon::None);
    // Events were cleared by Synchronise, so only this run's busy and its success box appear.
    EXPECT_EQ(screen.events,
              (std::vector<std::string>{"busy", "message:" + English(StringId::Synchronised)}));
    const std::vector<StandinCall> calls = server.Calls("tov.syncToken");
    ASSERT_EQ(calls.size(), 1u);
    // The server found the three values at its own counter 10, in order.
    EXPECT_EQ(calls[0].Info("matched"), "10");
    const std::string values = calls[0].Info("values");
    EXPECT_EQ(values, calls[0].Info("expected"));
    // 20 characters: three values of six characters each plus two separators.
    EXPECT_EQ(values.size(), 6u * 3 + 2);
    EXPECT_EQ(calls[0].body, SyncBody("ZT3-verify", values));
    EXPECT_EQ(TokensInFile().at(0).counter, 13u);

    // The next run continues where this one stopped, and the server agrees.
    screen.messages.clear();
    Synchronise(0);
    ExpectOneMessage(English(StringId::Synchronised), MessageIcon::None);
    // The second run starts at 13, and the server matches it there, so the file now reads 16.
    EXPECT_EQ(server.Calls("tov.syncToken").at(1).Info("matched"), "13");
    EXPECT_EQ(TokensInFile().at(0).counter, 16u);
}

TEST_F(Provisioning, TheCounterStaysMovedWhenTheServerRefuses) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "sync-refuse", "demo");
    Synchronise(0);
    ExpectOneMessage("Synchronisation refused by policy.", MessageIcon::Error);
    const std::vector<StandinCall> calls = server.Calls("tov.syncToken");
    ASSERT_EQ(calls.size(), 1u);
    // The values matched at counter 10; the refusal comes from the server's policy, and the
    // counter stays at 13.
    EXPECT_EQ(calls[0].Info("matched"), "10");
    EXPECT_EQ(calls[0].Info("values"), calls[0].Info("expected"));
    EXPECT_EQ(TokensInFile().at(0).counter, 13u);
}

TEST_F(Provisioning, ValuesTheServerDoesNotExpectGiveItsStatusText) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "sync-verify", "demo");
    Synchronise(0);  // the server's counter moves on to 13
    ASSERT_EQ(screen.MessageTexts(), std::vector<std::string>{English(StringId::Synchronised)});

    // The same token again, at counter 10: its values lie behind the server's counter.
    store->DeleteToken(0);
    Download(server.Url(), "sync-verify", "demo");
    screen.messages.clear();
    Synchronise(0);
    ExpectOneMessage("Token values do not match.", MessageIcon::Error);
    EXPECT_EQ(server.Calls("tov.syncToken").back().Info("matched"), "none");
    EXPECT_EQ(TokensInFile().at(0).counter, 13u);
}

TEST_F(Provisioning, AnswersOfOtherShapesToTheSync) {
    struct Case {
        const char* account;
        std::string message;
        MessageIcon icon;
        StringId caption;
    };
    const Case cases[] = {
        {"sync-ok", English(StringId::Synchronised), MessageIcon::None, StringId::AppTitle},
        {"sync-empty", English(StringId::FailedToSynchronise), MessageIcon::Error,
         StringId::AppTitle},
        {"sync-bare-string", English(StringId::FailedToSynchronise), MessageIcon::Error,
         StringId::AppTitle},
        {"sync-fault",
         English(StringId::FailedToSynchronise) +
             "\nThe server answered with a fault: The provisioning service is not available. (4)",
         MessageIcon::Error, StringId::AppTitle},
        {"sync-int", "type error", MessageIcon::Error, StringId::Error},  // [1]
    };
    StandinServer server;
    ASSERT_TRUE(server.Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        // The previous case's token is removed so index 0 is always the one just downloaded.
        if (store->GetTokenCount() > 0) {
            store->DeleteToken(0);
        }
        Download(server.Url(), c.account, "demo");
        ASSERT_EQ(store->GetTokenCount(), 1);
        screen.messages.clear();
        Synchronise(0);
        ExpectOneMessage(c.message, c.icon, c.caption);
        // Each case's token starts at 10 with sync size 3, so the counter reads 13 whatever the
        // server answered.
        EXPECT_EQ(TokensInFile().at(0).counter, 13u);
    }
}

TEST_F(Provisioning, SyncSizeZeroSendsAnEmptyListAndMovesNothing) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "sync-zero", "demo");
    const std::vector<uint8_t> before = test::ReadFileBytes(StoreFile());
    Synchronise(0);
    // The empty list reaches the server, which answers with its own message.
    ExpectOneMessage("No one-time passwords received.", MessageIcon::Error);
    const std::vector<StandinCall> calls = server.Calls("tov.syncToken");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, SyncBody("ZT3-zero", ""));
    // Nothing moved, so the transaction had nothing to write.
    EXPECT_EQ(test::ReadFileBytes(StoreFile()), before);
    EXPECT_EQ(TokensInFile().at(0).counter, 10u);
}

TEST_F(Provisioning, SyncWithoutSelectionAsksForOne) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    Download(server.Url(), "sync-verify", "demo");
    // -1 means no row is selected; the command must stop at a prompt before any call.
    screen.Select(-1);
    screen.events.clear();
    controller->ExecuteCommand(CommandId::Synchronise);
    ExpectOneMessage(English(StringId::PleaseSelectToken), MessageIcon::None);
    EXPECT_EQ(screen.busyRuns, 2);  // the download's calls only
    EXPECT_TRUE(server.Calls("tov.syncToken").empty());
    EXPECT_EQ(TokensInFile().at(0).counter, 10u);
}

TEST_F(Provisioning, AnUnreachableSyncServerFailsButTheCounterStaysMoved) {
    std::string url;
    {
        StandinServer server;
        ASSERT_TRUE(server.Started());
        Download(server.Url(), "sync-verify", "demo");
        url = server.Url();
    }
    ASSERT_EQ(TextField(store->GetToken(0)->serviceUrl), url);
    Synchronise(0);
    ExpectOneMessage(
        English(StringId::FailedToSynchronise) + "\n" + English(StringId::ReasonConnectionRefused),
        MessageIcon::Error);
    // The counter is moved and saved before the call fails, so it reads 13 even though nothing
    // reached a server.
    EXPECT_EQ(TokensInFile().at(0).counter, 13u);
}

}  // namespace
}  // namespace zentrova
