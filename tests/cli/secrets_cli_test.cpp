// Secrets in and out of zentrova-cli, as an attacker on the same machine would look for them: never
// in the arguments, never taken from data on standard input, files that hold one private to their
// owner and never written through a link; and every locked exit says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/child_process.h"
#include "support/otp_oracle.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kLink = "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=5";
const std::string kPin = "2468";

mode_t ModeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

// The process's umask for the lifetime of the object (children inherit it).
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

class SecretsCli : public CliFixture {
protected:
    SecretsCli() : CliFixture("zentrova-secrets") {}

    // A store protected by kPin holding one token.
    void PinStoreWithToken() {
        ASSERT_EQ(Run({"change-pin"}, kPin + "\n" + kPin + "\n").status, 0);
        const ProcessResult added = Run(
            {"--secrets-file", SecretsFile("pin", kPin + "\n").string(), "add-link"}, kLink + "\n");
        ASSERT_EQ(added.status, 0) << added.err;
    }

    // zentrova-cli in a session of its own, without a controlling terminal, its standard input a
    // file whose offset the test shares: afterwards the offset tells how much of it was read.
    struct Detached {
        ProcessResult result;
        off_t inputRead = -1;
    };
    Detached RunDetached(const std::vector<std::string>& args, const std::string& input) {
        Detached detached;
        const int in = ::memfd_create("input", MFD_CLOEXEC);
        const int err = ::memfd_create("err", MFD_CLOEXEC);
        EXPECT_TRUE(in >= 0 && err >= 0);
        EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::lseek(in, 0, SEEK_SET);
        std::vector<std::string> all = {"-w", kCli};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = StartProcess("setsid", all, Environment(), in, -1, err);
        detached.result.status = WaitForExit(pid);
        detached.inputRead = ::lseek(in, 0, SEEK_CUR);
        const off_t errSize = ::lseek(err, 0, SEEK_END);
        detached.result.err.resize(static_cast<std::size_t>(errSize));
        EXPECT_EQ(::pread(err, detached.result.err.data(), detached.result.err.size(), 0), errSize);
        ::close(in);
        ::close(err);
        return detached;
    }
};

TEST_F(SecretsCli, SeedOnTheCommandLineIsRefusedWithoutRepeatingIt) {
    const std::string seed = "090000012345678904";
    const ProcessResult refused =
        Run({"install", "--name", "n", "--serial", "1000", "--seed", seed}, seed + "\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.find(seed), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--seed -"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Data() / "zentrova5.dat"));

    // "-" reads it like every secret, from a secrets file too.
    const ProcessResult installed =
        Run({"install", "--name", "n", "--serial", "1000", "--seed", "-", "--secrets-file",
             SecretsFile("seed", seed + "\n").string()});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(Chomp(Run({"list"}).out), "0\tn\t1000\t\tCounter\t1");
}

TEST_F(SecretsCli, ExportFileIsPrivateNeverReplacedUnaskedAndNeverThroughALink) {
    Umask umask(022);
    ASSERT_EQ(Run({"add-link"}, kLink + "\n").status, 0);
    const std::string link = Chomp(Run({"export", "0"}).out);

    const fs::path png = dir / "token.png";
    const ProcessResult written = Run({"export", "0", "--qr", png.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ModeOf(png), 0600u);
    const ProcessResult zbar = RunProcess("zbarimg", {"--raw", "-q", png.string()});
    ASSERT_EQ(zbar.status, 0) << zbar.err;
    EXPECT_EQ(Chomp(zbar.out), link);

    // An existing file stays as it was without --force, and is replaced (0600 again) with it.
    const fs::path old = dir / "old.png";
    WriteFileText(old, "older content");
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    const ProcessResult refused = Run({"export", "0", "--qr", old.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, old.string() + " already exists; give --force to replace it.\n");
    EXPECT_EQ(ReadFileText(old), "older content");
    const ProcessResult forced = Run({"export", "0", "--qr", old.string(), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFileBytes(old), ReadFileBytes(png));
    EXPECT_EQ(ModeOf(old), 0600u);
    EXPECT_EQ(fs::directory_entry(dir / "old.png").is_regular_file(), true);

    // A symbolic link, dangling or not, is neither followed nor replaced, even with --force.
    const fs::path target = dir / "target";
    const fs::path linked = dir / "linked.png";
    fs::create_symlink(target, linked);
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"export", "0", "--qr", linked.string()};
        if (force) {
            args.push_back("--force");
        }
        const ProcessResult result = Run(args);
        EXPECT_EQ(result.status, 1) << force;
        EXPECT_NE(result.err.find("is a symbolic link"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(target)) << force;
        EXPECT_TRUE(fs::is_symlink(linked));
    }
    WriteFileText(target, "kept");
    EXPECT_EQ(Run({"export", "0", "--qr", linked.string(), "--force"}).status, 1);
    EXPECT_EQ(ReadFileText(target), "kept");

    // No name is no file (it used to print the link), and a failed write says why.
    const ProcessResult empty = Run({"export", "0", "--qr", ""});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
    const ProcessResult missing = Run({"export", "0", "--qr", (dir / "no/such.png").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, (dir / "no/such.png").string() +
                               " could not be written: No such file or directory\n");
    // No temporary file was left beside them.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".png."), std::string::npos)
            << entry.path();
    }
}

TEST_F(SecretsCli, AddLinkNeverTakesThePinFromItsLinks) {
    PinStoreWithToken();
    const std::string links = kLink + "\n" + kLink + "\n" + kLink + "\n" + kLink + "\n";
    // No terminal to ask on, no secrets file: exit 3, saying so, the input not read at all.
    const Detached detached = RunDetached({"add-link"}, links);
    EXPECT_EQ(detached.result.status, 3);
    EXPECT_NE(detached.result.err.find("\"PIN\" is never read from standard input"),
              std::string::npos)
        << detached.result.err;
    EXPECT_NE(detached.result.err.find("--secrets-file"), std::string::npos);
    EXPECT_EQ(detached.result.err.find("Incorrect"), std::string::npos) << detached.result.err;
    EXPECT_EQ(detached.inputRead, 0);

    // With a secrets file, the PIN comes from there and every line is a link.
    const fs::path secrets = SecretsFile("pin2", kPin + "\n");
    const Detached added = RunDetached({"--secrets-file", secrets.string(), "add-link"},
                                       "otpauth://totp/other?secret=GEZDGNBVGY3TQOJQ\n");
    EXPECT_EQ(added.result.status, 0) << added.result.err;
    const ProcessResult list = Run({"list"}, kPin + "\n");
    EXPECT_NE(list.out.find("\tother\t"), std::string::npos) << list.out;
}

// With a controlling terminal, the PIN is asked for there (Python's pty module gives the program
// one) while the links still come from standard input, a file here.
TEST_F(SecretsCli, AddLinkAsksForThePinOnTheTerminal) {
    PinStoreWithToken();
    const fs::path links = dir / "links.txt";
    WriteFileText(links, "otpauth://totp/typed?secret=GEZDGNBVGY3TQOJQ\n");
    const std::string script = R"(
import os, pty, sys
pid, master = pty.fork()
if pid == 0:
    fd = os.open(sys.argv[2], os.O_RDONLY)
    os.dup2(fd, 0)
    os.execv(sys.argv[1], [sys.argv[1], "add-link"])
seen = b""
while not seen.endswith(b"PIN: "):
    chunk = os.read(master, 256)
    if not chunk:
        break
    seen += chunk
os.write(master, b"2468\n")
while True:
    try:
        chunk = os.read(master, 256)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
sys.stdout.write(seen.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
)";
    const ProcessResult result =
        RunProcess("python3", {"-c", script, kCli, links.string()}, {.environment = Environment()});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("1 of 1 tokens added."), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("2468"), std::string::npos) << "the PIN is not echoed";
    const ProcessResult list = Run({"list"}, kPin + "\n");
    EXPECT_NE(list.out.find("\ttyped\t"), std::string::npos) << list.out;
}

TEST_F(SecretsCli, SecretsFileAnswersEveryPromptInOrderAndMustBePrivate) {
    // change-pin on a store without a PIN: new PIN and confirmation.
    ASSERT_EQ(Run({"change-pin", "--secrets-file",
                   SecretsFile("new", kPin + "\n" + kPin + "\n").string()})
                  .status,
              0);
    // Then the store PIN, the old PIN, the new PIN and its confirmation, with CR LF line ends.
    const ProcessResult changed =
        Run({"--secrets-file",
             SecretsFile("change", kPin + "\r\n" + kPin + "\r\n" + "1357\r\n1357\r\n").string(),
             "change-pin"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(Run({"list"}, "1357\n").status, 0);
    EXPECT_EQ(Run({"list"}, kPin + "\n" + kPin + "\n" + kPin + "\n" + kPin + "\n").status, 3);

    // Refused files: exit 2 with the reason, before anything is read or asked.
    struct Case {
        fs::path file;
        std::string reason;
    };
    const fs::path shared = SecretsFile("shared", "1357\n", 0640);
    const fs::path writable = SecretsFile("writable", "1357\n", 0602);
    const Case cases[] = {
        {shared, "Other users may read or change the secrets file " + shared.string() +
                     " (mode 0640): allow only yourself (chmod 600).\n"},
        {writable, "(mode 0602)"},
        {dir / "none", "does not exist"},
        {dir.Path(), "is a directory"},
    };
    for (const Case& c : cases) {
        const ProcessResult refused = Run({"list", "--secrets-file", c.file.string()}, "1357\n");
        EXPECT_EQ(refused.status, 2) << c.file;
        EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const ProcessResult fifo = Run({"list", "--secrets-file", (dir / "fifo").string()});
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("is not a regular file"), std::string::npos) << fifo.err;
}

TEST_F(SecretsCli, EveryLockedExitSaysWhy) {
    PinStoreWithToken();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string reason;
    };
    const Case cases[] = {
        {{"otp", "0"}, "", "Nothing was given for \"PIN\": the input ended.\n"},
        {{"otp", "0"}, "1\n2\n3\n4\n", "The PIN was wrong four times."},
        {{"otp", "0", "--secrets-file", SecretsFile("empty", "").string()},
         kPin + "\n",
         "The secrets file has no line left for \"PIN\".\n"},
        {{"otp", "0", "--secrets-file", SecretsFile("wrong", "9\n").string()},
         kPin + "\n",
         "The secrets file has no line left for \"PIN\".\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult locked = Run(c.args, c.input);
        EXPECT_EQ(locked.status, 3) << c.reason;
        EXPECT_NE(locked.err.find(c.reason), std::string::npos) << locked.err;
        EXPECT_EQ(locked.out, "");
    }
}

// The last value of a counter token is the one at 2^64 - 2 (oathtool agrees on it); after it the
// token says it is used up, and the counter never wraps to 0 to give old values again.
TEST_F(SecretsCli, ACounterTokenEndsAtItsLastValueInsteadOfWrapping) {
    ASSERT_EQ(Run({"add-link"},
                  "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter="
                  "18446744073709551614\n")
                  .status,
              0);
    const std::string expected =
        Oathtool({"--hotp", "-b", "-c", "18446744073709551614", "JBSWY3DPEHPK3PXP"});
    const ProcessResult last = Run({"otp", "0"});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.out, expected + "\n");
    for (int again = 0; again < 2; ++again) {
        const ProcessResult usedUp = Run({"otp", "0"});
        EXPECT_EQ(usedUp.status, 1);
        EXPECT_EQ(usedUp.out, "");
        EXPECT_NE(usedUp.err.find("This token has given its last value"), std::string::npos)
            << usedUp.err;
    }
    EXPECT_EQ(Chomp(Run({"list"}).out), "0\tx\t\tx\tCounter\t18446744073709551615");
}

}  // namespace
}  // namespace zentrova::test
