// Several zentrova-cli processes on one store at once, as a user's programs share it: every change
// is a transaction under the store's lock, a counter value is never given twice, and a store that
// could not be read completely is never saved over. Faults come from strace's syscall tampering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "store/data_directory.h"
#include "store/device_id.h"
#include "store/store_lock.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/openssl_oracle.h"
#include "support/otp_oracle.h"
#include "support/store_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kRfcKey = "12345678901234567890";  // RFC 4226's key

TokenRecord Token(std::string_view label, std::string_view serial, TokenType type,
                  std::string_view key) {
    return MakeRecord({.label = std::string(label),
                       .serial = std::string(serial),
                       .status = 1,
                       .type = type,
                       .digits = 6,
                       .timer = 60,
                       .userKey = std::string(key)});
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class SharedStore : public CliFixture {
protected:
    SharedStore() : CliFixture("zentrova-shared-store-test") {}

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

    void WriteTokens(const std::vector<TokenRecord>& tokens) {
        ASSERT_TRUE(EnsureDataDirectory(Data()));
        TokenStore store(StoreOptions());
        store.LoadHeader();
        for (const TokenRecord& token : tokens) {
            store.AddToken(token);
        }
        ASSERT_TRUE(store.Save());
    }

    std::vector<TokenRecord> ReadTokens(const std::optional<std::string>& pin = std::nullopt) {
        TokenStore store(StoreOptions());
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

    // oathtool's values of the RFC key from firstCounter on.
    std::vector<std::string> Oathtool(uint64_t firstCounter, int count) {
        const OracleBytes key(kRfcKey);
        return OathtoolLines({"--hotp", "-c", std::to_string(firstCounter), "-w",
                              std::to_string(count - 1), OracleToHex(key.data(), key.size())});
    }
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
            const fs::path secrets = SecretsFile("seed-" + serial, std::string(seeds[i], 18));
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
        // Said once while it waited.
        EXPECT_NE(result.err.find("Waiting for another program"), std::string::npos) << result.err;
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
    EXPECT_EQ(ReadTokens().size(), 3u);  // both intact tokens and the new one
}

// Twins: one seed installed twice, as stores written before a second install was refused hold
// them; they differ only in label and counter. Written by the hand-made encoder over OpenSSL,
// since our own store no longer makes them.
TEST_F(SharedStore, TwinsAreToldApartAndSerialOrLabelNameATokenOrItsCandidates) {
    TokenRecord first = Token("Twin A", "TW1", TokenType::Counter, kRfcKey);
    first.counter = 5;
    TokenRecord second = Token("Twin B", "TW1", TokenType::Counter, kRfcKey);
    second.counter = 50;
    HandMadeStore hand;
    hand.device = MachineDeviceId();
    hand.records = {first, Token("Solo", "SOLO", TokenType::Counter, kRfcKey), second};
    ASSERT_TRUE(EnsureDataDirectory(Data()));
    WriteFileBytes(StoreFile(), WriteStoreByHand(hand));
    auto value = [&](uint64_t counter) { return Oathtool(counter, 1).at(0) + "\n"; };
    auto ok = [&](const std::vector<std::string>& args) {
        const ProcessResult result = Run(args);
        EXPECT_EQ(result.status, 0) << args.front() << ": " << result.err;
        return result.out;
    };
    auto state = [&] {
        std::vector<std::string> tokens;
        for (const TokenRecord& token : ReadTokens()) {
            tokens.push_back(std::string(TextField(token.label)) + "=" +
                             std::to_string(token.counter));
        }
        return tokens;
    };

    // Each twin's value moves its own counter, by INDEX, --label or --serial.
    EXPECT_EQ(ok({"otp", "2"}), value(50));
    EXPECT_EQ(ok({"otp", "--label", "Twin A"}), value(5));
    EXPECT_EQ(ok({"otp", "--serial", "SOLO"}), value(0));
    EXPECT_EQ(state(), (std::vector<std::string>{"Twin A=6", "Solo=1", "Twin B=51"}));

    // A serial number both twins have names them both and changes nothing; so does one that no
    // token has, with every token as a candidate.
    const ProcessResult ambiguous = Run({"otp", "--serial", "TW1"});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.err,
              "2 tokens match; choose one by its INDEX (or --label):\n0\tTwin A\tTW1\t\n"
              "2\tTwin B\tTW1\t\n");
    const ProcessResult missing = Run({"delete", "--yes", "--label", "Nobody"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "No token has the label Nobody.\n0\tTwin A\tTW1\t\n1\tSolo\tSOLO\t\n"
              "2\tTwin B\tTW1\t\n");
    EXPECT_EQ(state(), (std::vector<std::string>{"Twin A=6", "Solo=1", "Twin B=51"}));

    // The label and the deletion of the second twin leave the first alone, which goes on from
    // its own counter.
    ok({"label", "2", "Twin B2"});
    EXPECT_EQ(state(), (std::vector<std::string>{"Twin A=6", "Solo=1", "Twin B2=51"}));
    EXPECT_EQ(FirstLine(ok({"show", "--label", "Twin B2"})), "Label\tTwin B2");
    // With --serial or --label the one word left is the new text, not an INDEX.
    ok({"label", "--serial", "SOLO", "7"});
    ok({"label", "--label", "7", "Solo"});
    EXPECT_EQ(state(), (std::vector<std::string>{"Twin A=6", "Solo=1", "Twin B2=51"}));
    ok({"delete", "--yes", "2"});
    EXPECT_EQ(state(), (std::vector<std::string>{"Twin A=6", "Solo=1"}));
    EXPECT_EQ(ok({"otp", "0"}), value(6));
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

// A damaged store: the lost tokens are named on standard output (and standard error) before
// anything else, a token named by INDEX is refused until the user accepts that positions may
// have shifted, the first save keeps the damaged file aside byte for byte, and `recover` adds
// what it still holds.
TEST_F(SharedStore, DamagedStoreNamesLostTokensRefusesIndexesAndRecovers) {
    WriteTokens({Token("first", "ZT1", TokenType::Counter, "another key of twenty"),
                 Token("second", "ZT2", TokenType::Counter, "a third key, unused"),
                 Token("counter", "ZT3", TokenType::Counter, kRfcKey)});
    const fs::path backup = dir / "backup.dat";
    fs::copy_file(StoreFile(), backup);
    std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    bytes[188 + 980 + 500] ^= 0x10;  // in the body of the second token's frame
    WriteFileBytes(StoreFile(), bytes);

    const ProcessResult list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(FirstLine(list.out),
              "These tokens could not be read (positions as before the damage): 1 (serial number "
              "ZT2)");
    EXPECT_NE(list.err.find("could not be read correctly"), std::string::npos) << list.err;
    EXPECT_NE(list.out.find("1\tcounter\tZT3"), std::string::npos) << list.out;
    const ProcessResult json = Run({"list", "--json"});
    EXPECT_NE(json.out.find(R"("unreadTokens":[{"position":"1","serialNumber":"ZT2"}])"),
              std::string::npos)
        << json.out;

    const ProcessResult refused = Run({"otp", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--accept-damage"), std::string::npos) << refused.err;
    EXPECT_EQ(FirstLine(refused.out).rfind("These tokens could not be read", 0), 0u);
    EXPECT_EQ(ReadFileBytes(StoreFile()), bytes);

    const ProcessResult accepted = Run({"--accept-damage", "otp", "1"});
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    const std::string value = accepted.out.substr(accepted.out.find('\n') + 1);
    EXPECT_EQ(FirstLine(value), Oathtool(0, 1).front());
    EXPECT_EQ(ReadFileBytes(Data() / "zentrova5.dat.damaged"), bytes);
    EXPECT_EQ(ReadTokens().size(), 2u);

    // The kept-aside file holds nothing new; the good copy gives the lost token back.
    const ProcessResult fromDamaged = Run({"recover", (Data() / "zentrova5.dat.damaged").string()});
    EXPECT_EQ(fromDamaged.status, 0) << fromDamaged.err;
    EXPECT_NE(fromDamaged.out.find("0 tokens recovered"), std::string::npos) << fromDamaged.out;
    EXPECT_NE(fromDamaged.out.find("1 (serial number ZT2)"), std::string::npos) << fromDamaged.out;
    const ProcessResult fromBackup = Run({"recover", backup.string()});
    EXPECT_EQ(fromBackup.status, 0) << fromBackup.err;
    EXPECT_NE(fromBackup.out.find("1 tokens recovered"), std::string::npos) << fromBackup.out;
    EXPECT_NE(fromBackup.out.find("2 were already"), std::string::npos) << fromBackup.out;
    const std::vector<TokenRecord> tokens = ReadTokens();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(TextField(tokens[2].serialNumber), "ZT2");
    EXPECT_EQ(tokens[1].counter, 1u) << "the recovered copy did not replace the used counter";
    // Not a token file at all.
    const ProcessResult notAStore = Run({"recover", "/dev/null"});
    EXPECT_EQ(notAStore.status, 1);
    EXPECT_NE(notAStore.err.find("not a token file"), std::string::npos) << notAStore.err;
}

// Doors: a FIFO in place of the store or the lock file is refused at once with its reason; a
// failed flush of the directory withholds the value; a symbolic link stays a link; a newer
// format is never written; no PIN says why the store stays locked; a legacy verifier becomes
// the current form once its PIN is accepted.
TEST_F(SharedStore, StoreDoorsRefuseOrKeepWhatTheyMust) {
    ASSERT_TRUE(EnsureDataDirectory(Data()));
    ASSERT_EQ(::mkfifo(StoreFile().c_str(), 0600), 0);
    const ProcessResult fifo = Run({"list"});
    EXPECT_EQ(fifo.status, 1);
    EXPECT_NE(fifo.err.find("is not a regular file"), std::string::npos) << fifo.err;
    fs::remove(StoreFile());

    WriteTokens({Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    ASSERT_EQ(::mkfifo((Data() / kLockFileName).c_str(), 0600), 0);
    const ProcessResult fifoLock = Run({"otp", "0"});
    EXPECT_EQ(fifoLock.status, 1);
    EXPECT_EQ(fifoLock.out, "");
    EXPECT_NE(fifoLock.err.find("not a regular file"), std::string::npos) << fifoLock.err;
    fs::remove(Data() / kLockFileName);

    // The temporary file's flush succeeds, the directory's fails.
    const ProcessResult unsynced =
        RunTampered("inject=fsync:error=EIO:when=2", {"otp", "0"}, false);
    EXPECT_EQ(unsynced.status, 1) << unsynced.err;
    EXPECT_EQ(unsynced.out, "");
    EXPECT_NE(unsynced.err.find("did not confirm it"), std::string::npos) << unsynced.err;

    const fs::path elsewhere = dir / "elsewhere.dat";
    fs::rename(StoreFile(), elsewhere);
    fs::create_symlink(elsewhere, StoreFile());
    const uint64_t counter = ReadTokens()[0].counter;
    const ProcessResult linked = Run({"otp", "0"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(StoreFile()));
    EXPECT_EQ(ReadTokens()[0].counter, counter + 1);

    std::vector<uint8_t> newer = ReadFileBytes(StoreFile());
    newer[0] = 4;  // version 3 is the key-block form now; 4 is newer
    WriteFileBytes(StoreFile(), newer);
    const ProcessResult readOnly = Run({"otp", "0"});
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.out, "");
    EXPECT_NE(readOnly.err.find("newer version"), std::string::npos) << readOnly.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), newer);
    fs::remove(StoreFile());
    fs::remove(elsewhere);

    // The legacy verifier (version 0) with a PIN, as an older program left it.
    HandMadeStore legacy;
    legacy.device = MachineDeviceId();
    legacy.version = 0;
    legacy.pinEnabled = 1;
    legacy.pin = "2468";
    legacy.records = {Token("counter", "ZT1", TokenType::Counter, kRfcKey)};
    WriteFileBytes(StoreFile(), WriteStoreByHand(legacy));
    const ProcessResult noPin = Run({"list"});
    EXPECT_EQ(noPin.status, 3);
    EXPECT_NE(noPin.err.find("no PIN was given"), std::string::npos) << noPin.err;
    const ProcessResult listed = Run({"list"}, "2468\n");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(ReadFileBytes(StoreFile())[0], 2) << "rewritten in the current form";
    EXPECT_EQ(ReadTokens("2468").size(), 1u);
}

// Where time stamps are coarse and inode numbers come back (ext4 with 128-byte inodes), parallel
// counter values still never repeat: a change is told by the file's content. Needs root and a
// loop device; skipped otherwise.
TEST_F(SharedStore, CoarseStampFileSystemGivesNoValueTwice) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a file system image needs root";
    }
    const fs::path image = dir / "coarse.img";
    const fs::path mount = dir / "coarse";
    fs::create_directories(mount);
    if (RunProcess("truncate", {"-s", "16M", image.string()}).status != 0 ||
        RunProcess("mkfs.ext4", {"-q", "-F", "-I", "128", image.string()}).status != 0) {
        GTEST_SKIP() << "mkfs.ext4 is not available";
    }
    const ProcessResult mounted =
        RunProcess("mount", {"-o", "loop", image.string(), mount.string()});
    if (mounted.status != 0) {
        GTEST_SKIP() << "the image cannot be mounted here: " << mounted.err;
    }
    struct Unmount {
        fs::path path;
        ~Unmount() { RunProcess("umount", {path.string()}); }
    } unmount{mount};
    const fs::path data = mount / "data";
    ASSERT_TRUE(EnsureDataDirectory(data));
    {
        TokenStore store(StoreOptions(data));
        store.AddToken(Token("counter", "ZT1", TokenType::Counter, kRfcKey));
        ASSERT_TRUE(store.Save());
    }
    constexpr int kRounds = 5;
    constexpr int kParallel = 8;
    std::set<std::string> given;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Started> runs;
        for (int i = 0; i < kParallel; ++i) {
            runs.push_back(Start({"--data-dir", data.string(), "otp", "0"}));
        }
        for (const Started& run : runs) {
            EXPECT_EQ(WaitForExit(run.pid), 0) << ReadFileText(run.err);
            EXPECT_TRUE(given.insert(FirstLine(ReadFileText(run.out))).second) << "a value twice";
        }
    }
    const std::vector<std::string> expected = Oathtool(0, kRounds * kParallel);
    EXPECT_EQ(given, std::set<std::string>(expected.begin(), expected.end()));
    TokenStore store(StoreOptions(data));
    ASSERT_TRUE(store.LoadHeader());
    ASSERT_TRUE(store.LoadRecords());
    EXPECT_EQ(store.GetToken(0)->counter, uint64_t{kRounds * kParallel});
}

}  // namespace
}  // namespace zentrova::test
