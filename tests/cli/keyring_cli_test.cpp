// "Unlock with my login keyring" on the real program and a real Secret Service: a private D-Bus
// session bus (dbus-daemon) and gnome-keyring-daemon unlocked with a password on its standard
// input, both started and stopped by the test. The keyring keeps the PIN, opens the store without
// asking, follows a PIN change, and turning the option off removes its item.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/cli_process.h"

namespace zentrova::test {
namespace {

namespace fs = std::filesystem;

const std::string kPin = "keyring-2468";
const std::string kLink = "otpauth://totp/Mail:ana?secret=JBSWY3DPEHPK3PXP&issuer=Mail";

class KeyringCli : public CliFixture {
protected:
    KeyringCli() : CliFixture("zentrova-keyring-test") {}

    void SetUp() override {
        fs::create_directories(Run_());
        fs::permissions(Run_(), fs::perms::owner_all);
        fs::create_directories(dir / "home");
        int bus[2];
        ASSERT_EQ(::pipe2(bus, O_CLOEXEC), 0);
        busPid_ = StartProcess("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {},
                               -1, bus[1], -1);
        ::close(bus[1]);
        ASSERT_GT(busPid_, 0);
        char c = 0;
        while (::read(bus[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        ::close(bus[0]);
        ASSERT_FALSE(address_.empty());

        int password[2];
        ASSERT_EQ(::pipe2(password, O_CLOEXEC), 0);
        keyringPid_ = StartProcess("gnome-keyring-daemon",
                                   {"--foreground", "--unlock", "--components=secrets"}, Extra(),
                                   password[0], -1, -1);
        ::close(password[0]);
        const std::string secret = "login-keyring-password";
        ASSERT_EQ(::write(password[1], secret.data(), secret.size()),
                  static_cast<ssize_t>(secret.size()));
        ::close(password[1]);
        ASSERT_GT(keyringPid_, 0);
        // The login keyring exists once the daemon unlocked it.
        const fs::path login = dir / "home" / ".local" / "share" / "keyrings" / "login.keyring";
        for (int i = 0; i < 250 && !fs::exists(login); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(login));
    }

    void TearDown() override {
        for (pid_t pid : {keyringPid_, busPid_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                WaitForExit(pid);
            }
        }
    }

    fs::path Run_() const { return dir / "run"; }
    EnvironmentChanges Extra() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_},
                {"XDG_RUNTIME_DIR", Run_().string()},
                {"HOME", (dir / "home").string()},
                {"XDG_DATA_HOME", (dir / "home" / ".local" / "share").string()}};
    }
    ProcessResult Cli(const std::vector<std::string>& args, std::string_view input = {}) const {
        EnvironmentChanges environment = Environment(Extra());
        return RunProcess(kCli, args, {.input = input, .environment = environment});
    }

    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::string address_;
};

TEST_F(KeyringCli, KeepsThePinFollowsItsChangeAndGoesWhenTurnedOff) {
    ASSERT_EQ(Cli({"add-link"}, kLink + "\n").status, 0);
    ASSERT_EQ(Cli({"change-pin"}, kPin + "\n" + kPin + "\n").status, 0);
    EXPECT_EQ(Cli({"list"}).status, 3);  // no PIN given, no keyring yet

    const ProcessResult on = Cli({"keyring", "on"}, kPin + "\n");
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_NE(ReadFileText(SettingsFile()).find("UnlockWithKeyring=1"), std::string::npos);
    const ProcessResult opened = Cli({"list"});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_NE(opened.out.find("Mail"), std::string::npos);

    // The PIN is nowhere in the user's files but the keyring's own (encrypted) file.
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file() && entry.path().filename() != "login.keyring") {
            EXPECT_EQ(ReadFileText(entry.path()).find(kPin), std::string::npos) << entry.path();
        }
    }

    // A new PIN: the keyring's item follows it.
    ASSERT_EQ(Cli({"change-pin"}, kPin + "\nkeyring-1357\nkeyring-1357\n").status, 0);
    EXPECT_EQ(Cli({"list"}).status, 0);

    // Off: the item goes with the setting; even with the setting forced on, nothing opens.
    const ProcessResult off = Cli({"keyring", "off"});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(Cli({"list"}).status, 3);
    WriteSettings("UnlockWithKeyring=1\n");
    EXPECT_EQ(Cli({"list"}).status, 3);
    EXPECT_EQ(Cli({"list"}, "keyring-1357\n").status, 0);
}

TEST_F(KeyringCli, AStoreWithoutPinKeepsNothing) {
    ASSERT_EQ(Cli({"add-link"}, kLink + "\n").status, 0);
    const ProcessResult refused = Cli({"keyring", "on"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no PIN"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace zentrova::test
