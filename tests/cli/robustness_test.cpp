// zentrova-cli at its doors: hostile provisioning servers (tests/peers/hostile_server.py) and
// settings, language modules, descriptor files and input that are no ordinary files. Every run
// ends (a hang shows as the status 124 of timeout(1)), says what is wrong, and leaves the store as
// it must be.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "peers/hostile_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The cases below pair this preloaded library with ZENTROVA_FAIL_READ_SUFFIX. The file whose path
// ends with that suffix is then expected to fail with "Input/output error".
const std::string kFailReadShim = ZENTROVA_BINARY_DIR "/libzentrova_fail_read.so";
constexpr int kTimedOut = 124;  // timeout(1): the program was still running

// CliDoors hides CliFixture's Run with its own, so every run in these tests goes through
// timeout(1).
class CliDoors : public CliFixture {
protected:
    CliDoors() : CliFixture("zentrova-cli-doors") {}

    // The store file's bytes, or "absent".
    std::string StoreState() const {
        // Returning "absent" lets a before/after comparison also hold when no store was ever
        // written.
        return fs::exists(StoreFile()) ? ReadFileText(StoreFile()) : std::string("absent");
    }

    // The program under timeout(1), so that a hang fails the test instead of stopping it.
    ProcessResult Run(const std::vector<std::string>& args, std::string_view input = {},
                      const EnvironmentChanges& extra = {}) {
        // "20" is timeout's limit in seconds. A run it kills exits with 124, so the status checks
        // below fail instead of the test hanging.
        std::vector<std::string> all = {"20", kCli};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess("timeout", all, {.input = input, .environment = Environment(extra)});
    }
};

// --- Network -----------------------------------------------------------------------------------

class CliNetwork : public CliDoors {
protected:
    HostileServer server;

    void SetUp() override {
        // The settings are written before any Run, so even the download in DownloadOneToken uses
        // these short bounds.
        ASSERT_TRUE(server.Started());
        // Small bounds, so that the slow cases end within seconds.
        WriteSettings("CallTimeoutSeconds=4\nLowSpeedSeconds=2\nConnectTimeoutSeconds=2\n");
    }

    // A store with one token, from the well-behaved part of the server.
    void DownloadOneToken() {
        // The download from this path succeeds. The sync test below then uses the same path and
        // gets the time-limit message.
        const ProcessResult download =
            Run({"download", server.Url("sync/silent"), "--user", "mallory"}, "pw\n");
        ASSERT_EQ(download.status, 0) << download.err;
        ASSERT_EQ(download.out, "0\tHostile - mallory\tZT9000001\tmallory\tCounter\t10\n");
    }
};

TEST_F(CliNetwork, EachHostileDownloadEndsWithItsReasonAndLeavesTheStoreUntouched) {
    DownloadOneToken();
    const std::string before = StoreState();
    struct Case {
        const char* behaviour;
        const char* reason;
    };
    const Case cases[] = {
        {"trickle", "The server answered too slowly; the call was stopped at its time limit."},
        {"silent", "The server answered too slowly; the call was stopped at its time limit."},
        {"oversized", "The server's answer is larger than any real answer; it was not read."},
        {"oversized-stream",
         "The server's answer is larger than any real answer; it was not read."},
        {"headers", "The server's answer is larger than any real answer; it was not read."},
        {"reset", "The connection to the server broke before the answer was complete."},
        {"redirect",
         "The server sent the request on to another address (HTTP status 302); Zentrova does not "
         "follow such redirects."},
        {"html", "The server's answer is not an XML-RPC answer."},
    };
    // The cases run in sequence against one store snapshot, and each case must leave that store
    // byte for byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const auto start = Clock::now();
        const ProcessResult result =
            Run({"download", server.Url(c.behaviour), "--user", "x"}, "pw\n");
        // With CallTimeoutSeconds=4, even the slow cases should end near four seconds. Eight
        // seconds leaves room for that, yet stays far below timeout's 20 seconds, which a program
        // ignoring the settings would reach.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(result.status, 1);
        // The whole standard error is compared: a fixed first line, then the case's reason.
        EXPECT_EQ(result.err, std::string("Failed to download the token.\n") + c.reason + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(StoreState(), before);
    }
}

TEST_F(CliNetwork, AFailedSynchronisationKeepsOnlyTheMovedCounter) {
    DownloadOneToken();
    // The sync is sent to the path the token came from, which never answers the sync.
    const ProcessResult sync = Run({"sync", "0"});
    EXPECT_EQ(sync.status, 1);
    EXPECT_EQ(sync.err,
              "Failed to synchronise the token.\n"
              "The server answered too slowly; the call was stopped at its time limit.\n");
    // Three values were made and sent: the counter moved on by three and stays there.
    EXPECT_EQ(Run({"list"}).out, "0\tHostile - mallory\tZT9000001\tmallory\tCounter\t13\n");
}

// Ctrl-C during a call: the program ends the call at once and says so; nothing is added.
TEST_F(CliNetwork, InterruptStopsTheCallCleanly) {
    DownloadOneToken();
    const std::string before = StoreState();
    // This is written after the download, so the download still ran with the short bounds.
    WriteSettings("");  // the default bounds: only the interrupt can end the call soon
    WriteFileText(dir / "input", "pw\n");
    // Standard input is a file holding "pw\n", so the child gets its password without the test
    // feeding it. Its standard error goes to a file that is read after it exits.
    const int in = ::open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(err, 0);
    const pid_t pid = StartProcess(kCli, {"download", server.Url("silent"), "--user", "x"},
                                   Environment(), in, -1, err);
    ::close(in);
    ::close(err);
    ASSERT_GT(pid, 0);
    // The silent server never answers, so after the password the child is still waiting inside its
    // call when the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well inside the call
    const auto interrupted = Clock::now();
    ::kill(pid, SIGINT);
    const int status = WaitForExit(pid);
    // Ending within three seconds of SIGINT shows that the interrupt ended the call, not a time
    // limit.
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(3));
    // The expected status is 1, as in the other failed downloads.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadFileText(dir / "err"),
              "Failed to download the token.\nThe call was cancelled.\n");
    EXPECT_EQ(StoreState(), before);
}

// --- Files -------------------------------------------------------------------------------------

TEST_F(CliDoors, SettingsThatCannotBeReadGiveTheDefaultsAndAWarning) {
    struct Case {
        const char* name;
        // make builds the unusable settings file at the given path. environment carries extra
        // variables only for the read-error case.
        std::function<void(const fs::path&)> make;
        EnvironmentChanges environment;
        std::string problem;
    };
    const fs::path file = SettingsFile();
    const Case cases[] = {
        {"directory",
         [](const fs::path& f) { fs::create_directories(f); },
         {},
         file.string() + " is a directory, not a file."},
        {"fifo",
         [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         {},
         file.string() + " is not a regular file (it is a pipe, a device or a socket)."},
        {"oversized",
         [](const fs::path& f) {
             // The file begins with valid settings but is over twice the 1048576-byte limit. The
             // English warning shows that its Language line was not applied.
             WriteFileText(f, "[General]\nLanguage=10\n;" + std::string(2 * 1024 * 1024, 'x'));
         },
         {},
         file.string() + " is larger than 1048576 bytes, far more than such a file holds."},
        {"read error", [](const fs::path& f) { WriteFileText(f, "[General]\nLanguage=10\n"); },
         WithFaultInjection(
             {{"LD_PRELOAD", kFailReadShim}, {"ZENTROVA_FAIL_READ_SUFFIX", "/ZentrovaCE.conf"}}),
         file.string() + " cannot be read: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case left, whether a directory, a fifo or a
        // file.
        fs::remove_all(file);
        fs::create_directories(file.parent_path());
        c.make(file);
        // No store exists here, so list still succeeds: the warning comes first, then "No tokens."
        // on standard error.
        const ProcessResult result = Run({"list"}, {}, c.environment);
        EXPECT_EQ(result.status, 0);
        // English (the default language), the warning naming the problem, then the list.
        EXPECT_EQ(result.err,
                  "The settings file cannot be used, so the default settings apply and the file "
                  "is left as it is: " +
                      c.problem + "\nNo tokens.\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CliDoors, ALanguageModuleThatCannotBeReadMeansEnglish) {
    const fs::path resources = dir / "resources";
    const fs::path module = resources / "strings" / "ZentrovaSpanish.lang";
    fs::create_directories(module.parent_path());
    WriteSettings("Language=10\n");
    // A fifo that is opened and read would wait for a writer. Under timeout that would show as
    // status 124, not the expected 1.
    for (const char* kind : {"directory", "fifo"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(module);
        if (std::string(kind) == "directory") {
            fs::create_directories(module);
        } else {
            ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0);
        }
        // otp 0 on an empty store has a known, fixed message. Getting it in English shows that the
        // module at this path was not used.
        const ProcessResult result =
            Run({"otp", "0"}, {}, {{"ZENTROVA_RESOURCE_DIR", resources.string()}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "There is no token number 0.\n");
    }
}

TEST_F(CliDoors, ImportNamesWhatIsWrongWithTheFile) {
    const std::string before = StoreState();
    const fs::path directory = dir / "a directory";
    fs::create_directories(directory);
    const fs::path fifo = dir / "a fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir / "huge.tok";
    // 1048577 bytes, one more than the limit named in the message.
    WriteFileText(huge, std::string(1024 * 1024 + 1, '\x01'));
    const fs::path failing = dir / "failing.tok";
    // This file is small enough to pass the size check, so only the injected read failure stops
    // it.
    WriteFileText(failing, std::string(200, '\x01'));
    struct Case {
        fs::path file;
        EnvironmentChanges environment;
        std::string message;
    };
    const Case cases[] = {
        {directory, {}, directory.string() + " is a directory, not a file."},
        {fifo, {}, fifo.string() + " is not a regular file (it is a pipe, a device or a socket)."},
        {"/dev/zero", {}, "/dev/zero is not a regular file (it is a pipe, a device or a socket)."},
        {huge,
         {},
         huge.string() + " is larger than 1048576 bytes, far more than such a file holds."},
        {failing,
         WithFaultInjection(
             {{"LD_PRELOAD", kFailReadShim}, {"ZENTROVA_FAIL_READ_SUFFIX", "/failing.tok"}}),
         failing.string() + " cannot be read: Input/output error"},
        {dir / "missing.tok", {}, (dir / "missing.tok").string() + " does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Each case must fail with status 1 and exactly its message, and leave the store
        // unchanged.
        const ProcessResult result = Run({"import", c.file.string()}, {}, c.environment);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message + "\n");
        EXPECT_EQ(StoreState(), before);
    }
}

TEST_F(CliDoors, AnOverlongInputLineEndsTheInput) {
    // A "PIN" of 100000 bytes for a token that needs none: the download's password instead.
    HostileServer server;
    ASSERT_TRUE(server.Started());
    const ProcessResult result =
        Run({"download", server.Url("hello"), "--user", "x"}, std::string(100000, '7') + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "An input line is longer than 4096 bytes; the input was not read further.\n");
}

// --- Secrets -----------------------------------------------------------------------------------

// A program killed while it waits for a secret leaves no core, even where cores are allowed.
TEST_F(CliDoors, NoCoreDumpWhileWaitingForASecret) {
    struct rlimit unlimited {
        RLIM_INFINITY, RLIM_INFINITY
    };
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &previous), 0);
    // An unprivileged process cannot raise its limit above the hard limit. So the soft limit is
    // raised to the existing hard one instead of RLIM_INFINITY.
    unlimited.rlim_max = previous.rlim_max;
    unlimited.rlim_cur = previous.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unlimited), 0);  // the child inherits it
    int input[2];
    // The write end is never written to and stays open, so the child's read never sees end of
    // input.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);  // kept open: the password prompt waits for ever
    // The URL is never contacted: the child stops at the password prompt before any call.
    const pid_t pid = StartProcess(kCli, {"download", "http://127.0.0.1:9/", "--user", "x"},
                                   Environment(), input[0], -1, -1);
    ::setrlimit(RLIMIT_CORE, &previous);
    ASSERT_GT(pid, 0);
    // 500 ms gives the child time to reach the password prompt.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGQUIT);  // a signal whose default action dumps core
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(input[0]);
    ::close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    // The child died of SIGQUIT, yet no core was written even though its core limit allowed one.
    EXPECT_FALSE(WCOREDUMP(status));
}

}  // namespace
}  // namespace zentrova::test
