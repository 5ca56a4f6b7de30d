// Several zentrova-cli processes on one store at once, as a user's programs share it: every change
// is a transaction under the store's lock, a counter value is never given twice, and a store that
// could not be read completely is never saved over. Faults come from strace's syscall tampering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/data_directory.h"
#include "store/store_lock.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kCli = ZENTROVA_BINARY_DIR "/zentrova-cli";
const std::string kRfcKey = "12345678901234567890";  // RFC 4226's key

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

TokenRecord Token(std::string_view label, std::string_view serial, TokenType type,
                  std::string_view key) {
    TokenRecord record = ZeroedTokenRecord();
    SetTextField(record.label, label);
    SetTextField(record.serialNumber, serial);
    record.status = 1;
    record.tokenType = static_cast<uint8_t>(type);
    record.digits = 6;
    record.timer = 60;
    record.userKeyLength = static_cast<uint16_t>(key.size());
    std::memcpy(record.userKey, key.data(), key.size());
    return record;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class SharedStore : public ::testing::Test {
protected:
    fs::path Data() const { return dir / "data"; }
    fs::path StoreFile() const { return Data() / kStoreFileName; }

    EnvironmentChanges Environment() const {
        return {{"ZENTROVA_HOME", Data().string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"XDG_DATA_HOME", ""},
                {"HOME", (dir / "home").string()},
                {"ZENTROVA_RESOURCE_DIR", ""}};
    }

    ProcessResult Run(const std::vector<std::string>& args, std::string_view input = {}) {
        return RunProcess(kCli, args, {.input = input, .environment = Environment()});
    }

    // zentrova-cli under strace, with the syscalls tampered as `inject` says: those on the store
    // file, or with storeOnly false every one named (the program renames nothing else).
    ProcessResult RunTampered(const std::string& inject, const std::vector<std::string>& args,
                              bool storeOnly = true, std::string_view input = {}) {
        std::vector<std::string> all = {"-f", "-qq", "-o", "/dev/null"};
        if (storeOnly) {
            all.insert(all.end(), {"-P", StoreFile()});
        }
        all.insert(all.end(), {"-e", inject, kCli});
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess("strace", all,
                          {.input = input, .environment = WithFaultInjection(Environment())});
    }

    TokenStore::Options Options() const { return {Data(), kFactoryDefaultPin, MachineDeviceId}; }

    void WriteTokens(const std::vector<TokenRecord>& tokens) {
        ASSERT_TRUE(EnsureDataDirectory(Data()));
        TokenStore store(Options());
        store.LoadHeader();
        for (const TokenRecord& token : tokens) {
            store.AddToken(token);
        }
        ASSERT_TRUE(store.Save());
    }

    std::vector<TokenRecord> ReadTokens(const std::optional<std::string>& pin = std::nullopt) {
        TokenStore store(Options());
        EXPECT_TRUE(store.LoadHeader());
        if (pin) {
            EXPECT_TRUE(store.CheckPin(*pin));
        }
        EXPECT_TRUE(store.LoadRecords());
        EXPECT_EQ(store.Damage(), StoreDamage::None);
        std::vector<TokenRecord> tokens;
        for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
            tokens.push_back(*store.GetToken(i));
        }
        return tokens;
    }

    std::vector<std::string> Labels() {
        std::vector<std::string> labels;
        for (const TokenRecord& token : ReadTokens()) {
            labels.emplace_back(TextField(token.label));
        }
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    // Starts zentrova-cli without waiting; its output goes to a file of its own.
    struct Started {
        pid_t pid;
        fs::path out;
        fs::path err;
    };
    Started Start(const std::vector<std::string>& args) {
        static int number = 0;
        Started started{-1, dir / ("out-" + std::to_string(number)),
                        dir / ("err-" + std::to_string(number))};
        ++number;
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(started.out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const int err = ::open(started.err.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        started.pid = StartProcess(kCli, args, Environment(), in, out, err);
        ::close(in);
        ::close(out);
        ::close(err);
        return started;
    }

    std::vector<std::string> Oathtool(uint64_t firstCounter, int count) {
        const ProcessResult result =
            RunProcess("oathtool", {"--hotp", "-c", std::to_string(firstCounter), "-w",
                                    std::to_string(count - 1), Hex(kRfcKey)});
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> values;
        std::size_t start = 0;
        while (start < result.out.size()) {
            const std::size_t end = result.out.find('\n', start);
            values.push_back(result.out.substr(start, end - start));
            start = end == std::string::npos ? result.out.size() : end + 1;
        }
        return values;
    }

    TempDir dir{"zentrova-shared-store-test"};
};

TEST_F(SharedStore, ConcurrentChangesAreAllKeptAndNoCounterValueRepeats) {
    WriteTokens({Token("counter", "ZT1", TokenType::Counter, kRfcKey),
                 Token("old label", "ZT2", TokenType::Counter, "another key of twenty"),
                 Token("doomed", "ZT3", TokenType::Time, "a third key, to delete")});
    // Eighteen programs at once: values, installs, a relabel and a deletion.
    constexpr int kValues = 12;
    std::vector<Started> values;
    std::vector<Started> others;
    for (int i = 0; i < kValues; ++i) {
        values.push_back(Start({"otp", "0"}));
        if (i < 4) {
            // Serials 1000 to 1003: 0, the serial's check digit, F, ten secret digits, Luhn digit.
            static const char* seeds[] = {"090000012345678904", "070000012345678906",
                                          "050000012345678908", "030000012345678900"};
            const std::string serial = std::to_string(1000 + i);
            // Standard input is not theirs to read: the seed comes from a secrets file.
            const fs::path secrets = dir / ("seed-" + serial);
            WriteFileBytes(secrets, std::vector<uint8_t>(seeds[i], seeds[i] + 18));
            fs::permissions(secrets, fs::perms::owner_read | fs::perms::owner_write);
            others.push_back(Start({"--secrets-file", secrets.string(), "install", "--name",
                                    "new " + serial, "--serial", serial, "--seed", "-"}));
        }
    }
    others.push_back(Start({"label", "1", "new label"}));
    others.push_back(Start({"delete", "--yes", "2"}));

    std::set<std::string> given;
    for (const Started& run : values) {
        EXPECT_EQ(WaitForExit(run.pid), 0) << ReadFileText(run.err);
        given.insert(FirstLine(ReadFileText(run.out)));
    }
    for (const Started& run : others) {
        EXPECT_EQ(WaitForExit(run.pid), 0) << ReadFileText(run.err);
    }
    // Every value once, and exactly the values of the counters 0 to 11.
    const std::vector<std::string> expected = Oathtool(0, kValues);
    EXPECT_EQ(given, std::set<std::string>(expected.begin(), expected.end()));
    const std::vector<TokenRecord> tokens = ReadTokens();
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0].counter, uint64_t{kValues});
    EXPECT_EQ(Labels(), (std::vector<std::string>{"counter", "new 1000", "new 1001", "new 1002",
                                                  "new 1003", "new label"}));
}

TEST_F(SharedStore, AProgramKilledWhileHoldingTheLockDoesNotBlockTheNext) {
    WriteTokens({Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        StoreLock lock;
        const bool held = lock.Acquire(Data()) == LockOutcome::Acquired;
        (void)!::write(ready[1], held ? "1" : "0", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, '1');
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    const ProcessResult result = Run({"otp", "0"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FirstLine(result.out), Oathtool(0, 1).front());
}

TEST_F(SharedStore, ABusyStoreIsRefusedAfterTheWaitWithNothingWritten) {
    WriteTokens({Token("counter", "ZT1", TokenType::Counter, kRfcKey),
                 Token("time", "ZT2", TokenType::Time, kRfcKey)});
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    StoreLock lock;
    ASSERT_EQ(lock.Acquire(Data()), LockOutcome::Acquired);

    // A counter value and an install (every change waits for the lock the same way).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"otp", "0"},
          {"install", "--name", "n", "--serial", "1000", "--seed", "-"}}) {
        const ProcessResult result = Run(args, "090000012345678904\n");
        EXPECT_EQ(result.status, 1) << args.front();
        EXPECT_NE(result.err.find("token store is busy: another Zentrova program is changing it"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "") << args.front();
    }
    // A time-based value changes nothing, so it needs no lock.
    EXPECT_EQ(Run({"otp", "1"}).status, 0);
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
}

TEST_F(SharedStore, AStoreThatCannotBeReadCompletelyIsNeverSavedOver) {
    WriteTokens({Token("first", "ZT1", TokenType::Counter, kRfcKey),
                 Token("second", "ZT2", TokenType::Counter, "another key of twenty")});
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    // The open fails, the first read fails, or the read that finds the end fails.
    for (const char* inject :
         {"inject=openat:error=EIO:when=1", "inject=read:error=EIO:when=1",
          "inject=read:error=EIO:when=2", "inject=openat:error=EMFILE:when=1"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", "--name", "n", "--serial", "1000", "--seed", "-"},
              {"otp", "0"}}) {
            const ProcessResult result = RunTampered(inject, args, true, "090000012345678904\n");
            EXPECT_EQ(result.status, 1) << inject << " " << args.front() << ": " << result.err;
            EXPECT_EQ(result.out, "") << inject;
            EXPECT_EQ(ReadFileBytes(StoreFile()), before) << inject << " " << args.front();
        }
    }
    EXPECT_EQ(ReadTokens().size(), 2u);
}

TEST_F(SharedStore, ACounterValueIsShownOnlyAfterItsCounterReachedTheFile) {
    WriteTokens({Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    // The rename of the new file over the store fails: no value, and the file is unchanged.
    const ProcessResult failed =
        RunTampered("inject=rename,renameat,renameat2:error=EIO", {"otp", "0"}, false);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("could not be saved"), std::string::npos) << failed.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    // The withheld value was never shown, so the next run may give it.
    const ProcessResult next = Run({"otp", "0"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(FirstLine(next.out), Oathtool(0, 1).front());
    EXPECT_EQ(ReadTokens()[0].counter, 1u);
}

TEST_F(SharedStore, FramesBeyondTheHeadersCountAreDamageKeptAsideBeforeAnySave) {
    WriteTokens({Token("first", "ZT1", TokenType::Counter, kRfcKey),
                 Token("second", "ZT2", TokenType::Counter, "another key of twenty")});
    // tokenCount (offset 40, little-endian) says one; two frames follow.
    std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    ASSERT_EQ(bytes[40], 2);
    bytes[40] = 1;
    WriteFileBytes(StoreFile(), bytes);

    const ProcessResult result =
        Run({"install", "--name", "n", "--serial", "1000", "--seed", "-"}, "090000012345678904\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("more token entries than its header announces"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFileBytes(Data() / "zentrova5.dat.damaged"), bytes);
    EXPECT_EQ(ReadTokens().size(), 2u);  // the first token and the new one
}

TEST_F(SharedStore, InstallingTheSameTokenTwiceIsRefusedWithAReason) {
    const std::vector<std::string> install = {"install", "--name", "n", "--serial",
                                              "1000",    "--seed", "-"};
    ASSERT_EQ(Run(install, "090000012345678904\n").status, 0);
    const ProcessResult again = Run(install, "090000012345678904\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already installed"), std::string::npos) << again.err;
    // Each refused seed says why beneath the usual line.
    struct Case {
        const char* serial;
        const char* seed;
        const char* reason;
    };
    for (const Case& c : {Case{"1000", "09000001234567890", "18 digits"},
                          Case{"1000", "090000012345678905", "check digit"},
                          Case{"1001", "090000012345678904", "serial number"}}) {
        const ProcessResult refused =
            Run({"install", "--name", "n", "--serial", c.serial, "--seed", "-"},
                std::string(c.seed) + "\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("Failed to decode the token.\n"), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    }
    EXPECT_EQ(ReadTokens().size(), 1u);
}

}  // namespace
}  // namespace zentrova::test
