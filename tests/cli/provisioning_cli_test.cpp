// zentrova-cli download and sync against the stand-in provisioning server on 127.0.0.1: the built
// program, secrets on standard input, the server checking the values with its own HOTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "peers/standin_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {

// The fixture adds a StandinServer, and SetUp fails the test before its body when the server did
// not start, so every server.Url() below points at a running server that records each call it
// gets.
class ProvisioningCli : public CliFixture {
protected:
    ProvisioningCli() : CliFixture("zentrova-cli-provisioning") {}

    StandinServer server;

    void SetUp() override { ASSERT_TRUE(server.Started()); }
};

TEST_F(ProvisioningCli, DownloadAsksForTheSecretsAndPrintsTheNewToken) {
    // Only the password goes on standard input. The printed line is tab-separated: index, label,
    // serial number, user name, token type and counter.
    ProcessResult alice = Run({"download", server.Url(), "--user", "alice"}, "wonderland\n");
    EXPECT_EQ(alice.status, 0) << alice.err;
    EXPECT_EQ(alice.out, "0\tIntranet - alice\tZT1000001\talice\tCounter\t10\n");

    // bob's code is not sent: it is read like the password; a wrong one is refused first.
    ProcessResult bob =
        Run({"download", server.Url(), "--user", "bob", "--json"}, "builder\n1111\n2468\n");
    // Status 0 together with the refusal message shows that the program asked for the code again
    // after "1111" and took "2468".
    EXPECT_EQ(bob.status, 0) << bob.err;
    EXPECT_NE(bob.err.find("Failed to decode the token.\n"), std::string::npos) << bob.err;
    // --json prints the same fields as strings. The index is 1 because alice's token already took
    // 0.
    EXPECT_EQ(bob.out,
              "{\"index\":\"1\",\"label\":\"Mail - bob\",\"serialNumber\":\"ZT1000002\","
              "\"userName\":\"bob\",\"type\":\"Counter\",\"counter\":\"0\"}\n");

    // The input ends at the code prompt: nothing is added.
    ProcessResult cancelled = Run({"download", server.Url(), "--user", "bob"}, "builder\n");
    // When the input runs out at the code prompt, the run fails with status 1 and prints nothing.
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, "");

    ProcessResult refused = Run({"download", server.Url(), "--user", "status"}, "demo\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Your account is locked. Please call the help desk.\n"),
              std::string::npos)
        << refused.err;

    // Only two tokens are listed, so neither the cancelled run nor the refused one added anything.
    ProcessResult list = Run({"list"});
    EXPECT_EQ(list.out,
              "0\tIntranet - alice\tZT1000001\talice\tCounter\t10\n"
              "1\tMail - bob\tZT1000002\tbob\tCounter\t0\n");
    const std::vector<StandinCall> downloads = server.Calls("tov.downloadTokenV5");
    // Each of the four download runs made exactly one call, including the cancelled one, whose
    // call came before its code prompt.
    ASSERT_EQ(downloads.size(), 4u);
    EXPECT_NE(downloads[0].body.find("<name>password</name><value>wonderland</value>"),
              std::string::npos);
}

TEST_F(ProvisioningCli, SyncSendsTheNextValuesAndTellsWhetherTheServerAgreed) {
    ASSERT_EQ(Run({"download", server.Url(), "--user", "sync-verify"}, "demo\n").status, 0);
    ASSERT_EQ(Run({"download", server.Url(), "--user", "sync-refuse"}, "demo\n").status, 0);

    // sync takes the token's index and reads nothing from standard input.
    ProcessResult agreed = Run({"sync", "0"});
    EXPECT_EQ(agreed.status, 0) << agreed.err;
    EXPECT_EQ(agreed.err, "Your token has been successfully Synchronised.\n");
    ProcessResult refused = Run({"sync", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Synchronisation refused by policy.\n");

    const std::vector<StandinCall> syncs = server.Calls("tov.syncToken");
    ASSERT_EQ(syncs.size(), 2u);
    for (const StandinCall& call : syncs) {
        // Both downloaded tokens start at counter 10. The server found the sent values matching at
        // 10, and after the three sent values each counter reads 13.
        EXPECT_EQ(call.Info("matched"), "10");
        EXPECT_EQ(call.Info("values"), call.Info("expected"));
    }
    // Both counters moved on by three, whatever the server said.
    EXPECT_EQ(Run({"list"}).out,
              "0\tStand-in - sync-verify\tZT3-verify\tsync-verify\tCounter\t13\n"
              "1\tStand-in - sync-refuse\tZT3-refuse\tsync-refuse\tCounter\t13\n");

    ProcessResult missing = Run({"sync", "2"});
    // An index past the end is refused before any call is made, so the server's count of sync
    // calls stays at 2.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "There is no token number 2.\n");
    EXPECT_EQ(server.Calls("tov.syncToken").size(), 2u);
}

}  // namespace
}  // namespace zentrova::test
