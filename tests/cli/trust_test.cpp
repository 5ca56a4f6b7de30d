// zentrova-cli against what an attacker or a careless user does to it, on whole runs: one store
// reached through two data directories, a store of a newer form, import files nested or costly
// enough to crash or freeze a reader, failures that must say what really happened (strace's
// syscall tampering), and files a killed program leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "store/data_directory.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/openssl_oracle.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kRfcKey = "12345678901234567890";  // RFC 4226's key
const std::string kRfcBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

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

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class Trust : public CliFixture {
protected:
    Trust() : CliFixture("zentrova-trust-test") {}

    void WriteTokens(const fs::path& data, const std::vector<TokenRecord>& tokens) {
        ASSERT_TRUE(EnsureDataDirectory(data));
        TokenStore store(StoreOptions(data));
        store.LoadHeader();
        for (const TokenRecord& token : tokens) {
            store.AddToken(token);
        }
        ASSERT_TRUE(store.Save());
    }

    std::vector<TokenRecord> ReadTokens(const fs::path& data, const std::string& pin = {}) {
        TokenStore store(StoreOptions(data));
        EXPECT_TRUE(store.LoadHeader());
        if (!pin.empty()) {
            EXPECT_TRUE(store.CheckPin(pin));
        }
        store.LoadRecords();
        std::vector<TokenRecord> tokens;
        for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
            tokens.push_back(*store.GetToken(i));
        }
        return tokens;
    }

    // zentrova-cli under strace, the syscalls tampered as `inject` says; with `path`, only those
    // on that file or directory.
    ProcessResult RunTampered(const std::string& inject, const std::vector<std::string>& args,
                              const fs::path& path = {}, std::string_view input = {}) {
        std::vector<std::string> all = {"-f", "-qq", "-o", "/dev/null"};
        if (!path.empty()) {
            all.insert(all.end(), {"-P", path.string()});
        }
        all.insert(all.end(), {"-e", inject, kCli});
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess("strace", all,
                          {.input = input, .environment = WithFaultInjection(Environment())});
    }

    std::vector<std::string> Oathtool(uint64_t firstCounter, int count) {
        const OracleBytes key(kRfcKey);
        return OathtoolLines({"--hotp", "-c", std::to_string(firstCounter), "-w",
                              std::to_string(count - 1), OracleToHex(key.data(), key.size())});
    }

    // Runs python3 on a script with arguments; expects it to succeed.
    void Python(const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-c", script};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult run = RunProcess("/usr/bin/python3", all);
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

// Two data directories, the second's store a symbolic link to the first's: every program waits
// for the others on the one lock of the file really written, so no counter value is given twice.
TEST_F(Trust, OneStoreReachedFromTwoDataDirectoriesGivesNoValueTwice) {
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    WriteTokens(first, {Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    ASSERT_TRUE(EnsureDataDirectory(second));
    fs::create_symlink(first / kStoreFileName, second / kStoreFileName);

    constexpr int kRounds = 4;
    constexpr int kEach = 6;  // programs per directory and round, all started at once
    std::set<std::string> given;
    int runs = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::pair<pid_t, fs::path>> started;
        for (int i = 0; i < 2 * kEach; ++i) {
            const fs::path out = dir / ("out-" + std::to_string(runs++));
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const pid_t pid = StartProcess(kCli, {"otp", "0"},
                                           EnvironmentFor(i % 2 ? second : first), in, fd, -1);
            ::close(in);
            ::close(fd);
            started.emplace_back(pid, out);
        }
        for (const auto& [pid, out] : started) {
            EXPECT_EQ(WaitForExit(pid), 0);
            EXPECT_TRUE(given.insert(FirstLine(ReadFileText(out))).second)
                << "a value twice: " << ReadFileText(out);
        }
    }
    const std::vector<std::string> expected = Oathtool(0, runs);
    EXPECT_EQ(given, std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_TRUE(fs::is_symlink(second / kStoreFileName));
    EXPECT_EQ(ReadTokens(first).at(0).counter, uint64_t(runs));
    // The lock lives beside the file written; the second directory never needed one.
    EXPECT_TRUE(fs::exists(first / kLockFileName));
    EXPECT_FALSE(fs::exists(second / kLockFileName));
}

// A header version above 3 is a form this build does not write: every command that changes the
// store refuses it with the read-only message and leaves every byte as it was, the PIN's change
// included (which would otherwise rewrite the header in the current form).
TEST_F(Trust, EveryChangeRefusesAStoreOfANewerForm) {
    WriteTokens(Data(), {Token("counter", "ZT1", TokenType::Counter, kRfcKey),
                         Token("time", "ZT2", TokenType::Time, "another key of twenty")});
    // A second store to recover from and a backup to restore, both written before the change.
    const fs::path other = dir / "other";
    WriteTokens(other, {Token("other", "ZT3", TokenType::Counter, "a third key, unused")});
    const fs::path backup = dir / "tokens.zbak";
    ASSERT_EQ(RunProcess(kCli, {"backup", backup.string()},
                         {.input = "a long backup password\na long backup password\n",
                          .environment = EnvironmentFor(other)})
                  .status,
              0);
    const fs::path links = dir / "links.txt";
    WriteFileText(links, "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=5\n");
    std::vector<uint8_t> newer = ReadFileBytes(StoreFile());
    newer[0] = 4;
    WriteFileBytes(StoreFile(), newer);

    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        {{"otp", "0"}, ""},
        {{"label", "1", "renamed"}, ""},
        {{"delete", "--yes", "1"}, ""},
        {{"change-pin"}, "2468\n2468\n"},
        {{"install", "--name", "n", "--serial", "1000", "--seed", "-"}, "090000012345678904\n"},
        {{"import", links.string()}, ""},
        {{"add-link"}, "otpauth://hotp/y?secret=JBSWY3DPEHPK3PXQ&counter=1\n"},
        {{"recover", (other / kStoreFileName).string()}, ""},
        {{"restore", backup.string()}, "a long backup password\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.args, c.input);
        EXPECT_EQ(result.status, 1) << c.args.front() << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, "written by a newer version of Zentrova (format 4)"))
            << c.args.front() << ": " << result.err;
        EXPECT_EQ(ReadFileBytes(StoreFile()), newer) << c.args.front();
    }
    // Reading still works.
    EXPECT_EQ(Run({"list"}).status, 0);
}

// Nesting tens of thousands of levels deep crashed the JSON readers (a stack overflow); every
// reader refuses it now with its reason, also inside an encrypted andOTP file, and so does a
// backup's content.
TEST_F(Trust, DeeplyNestedJsonIsRefusedWithItsReason) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const fs::path andOtp = dir / "deep.json";
    WriteFileText(andOtp, deep);
    const fs::path aegis = dir / "aegis.json";
    WriteFileText(aegis, R"({"version": 1, "header": {"slots": null, "params": null}, "db": )" +
                             std::string(50000, '[') + std::string(50000, ']') + "}");
    const fs::path twoFas = dir / "2fas.json";
    WriteFileText(twoFas, R"({"services": [)" + deep + "]}");
    // andOTP's encryption (PBKDF2-HMAC-SHA1, AES-256-GCM) by Python's cryptography.
    const fs::path encrypted = dir / "otp_accounts.json.aes";
    Python(R"(
import os, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives import hashes
plain = open(sys.argv[1], 'rb').read()
salt, nonce, rounds = os.urandom(12), os.urandom(12), 1000
key = PBKDF2HMAC(hashes.SHA1(), 32, salt, rounds).derive(sys.argv[3].encode())
sealed = AESGCM(key).encrypt(nonce, plain, None)
open(sys.argv[2], 'wb').write(struct.pack('>I', rounds) + salt + nonce + sealed)
)",
           {andOtp.string(), encrypted.string(), "andotp password"});

    for (const fs::path& file : {andOtp, aegis, twoFas, encrypted}) {
        const ProcessResult result = Run({"import", file.string()}, "andotp password\n");
        EXPECT_EQ(result.status, 1) << file << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, "nested more than 64 levels deep"))
            << file << ": " << result.err;
    }
    EXPECT_FALSE(fs::exists(StoreFile()));
}

// A file of more entries than any export holds is refused with the count, a file of links before
// any of it is parsed; the bound sits at 100,000 entries.
TEST_F(Trust, AFileOfTooManyEntriesIsRefused) {
    std::string lines;
    for (int i = 0; i <= 100000; ++i) {
        lines += "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP\n";
    }
    const fs::path file = dir / "many.txt";
    WriteFileText(file, lines);
    const ProcessResult result = Run({"import", "--dry-run", file.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "a file of more than 100000 entries (100001)")) << result.err;
}

// An Aegis vault may list any number of password slots, each with its own scrypt cost: the work
// of all of them together is bounded, and a file above the bound is refused before the password
// is asked for, saying why.
TEST_F(Trust, AegisSlotsAskingForTooMuchKeyDerivationAreRefused) {
    auto vault = [&](int slots) {
        std::string list;
        for (int i = 0; i < slots; ++i) {
            list += std::string(i == 0 ? "" : ",") +
                    R"({"type": 1, "uuid": "x", "key": "00", "key_params": {"nonce": "00", )"
                    R"("tag": "00"}, "n": 32768, "r": 8, "p": 1, "salt": "00"})";
        }
        const fs::path file = dir / ("aegis-" + std::to_string(slots) + ".json");
        WriteFileText(file, R"({"version": 1, "header": {"slots": [)" + list +
                                R"(], "params": {"nonce": "00", "tag": "00"}}, "db": "AA=="})");
        return file;
    };
    // 20 slots at Aegis's default cost: 20 * 2^18 block mixes, above the bound of 2^22.
    const ProcessResult costly = Run({"import", vault(20).string()}, "");
    EXPECT_EQ(costly.status, 1) << costly.err;
    EXPECT_TRUE(Contains(costly.err, "more key derivation than one file may")) << costly.err;
    EXPECT_TRUE(Contains(costly.err, "5242880")) << costly.err;
    EXPECT_FALSE(Contains(costly.out + costly.err, "Password of")) << "asked for the password";
    // Two slots are tried (the password is asked for, and is wrong for these slots).
    const ProcessResult tried = Run({"import", vault(2).string()}, "guess\n");
    EXPECT_EQ(tried.status, 1);
    EXPECT_FALSE(Contains(tried.err, "key derivation")) << tried.err;
}

// When the directory's flush fails after the rename, the new file is in place: the message says
// so (the change may not survive a power cut) and never that the previous file is unchanged. The
// new PIN is then in force and change-pin does not claim failure; a counter value is withheld,
// since its counter may go back.
TEST_F(Trust, AnUnconfirmedSaveSaysTheChangeIsInPlace) {
    WriteTokens(Data(), {Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    // The temporary file's flush (on its own path) succeeds; the data directory's fails.
    const std::string failDirectoryFlush = "inject=fsync:error=EIO";
    const ProcessResult pin =
        RunTampered(failDirectoryFlush, {"change-pin"}, Data(), "2468\n2468\n");
    EXPECT_EQ(pin.status, 0) << pin.err;
    EXPECT_TRUE(Contains(pin.err,
                         "did not confirm it (Input/output error): the change may not "
                         "survive a power cut"))
        << pin.err;
    EXPECT_FALSE(Contains(pin.err, "unchanged")) << pin.err;
    EXPECT_EQ(ReadTokens(Data(), "2468").size(), 1u) << "the new PIN opens the store";

    const ProcessResult label =
        RunTampered(failDirectoryFlush, {"label", "0", "renamed"}, Data(), "2468\n");
    EXPECT_EQ(label.status, 0) << label.err;
    EXPECT_TRUE(Contains(label.err, "may not survive a power cut")) << label.err;
    EXPECT_EQ(TextField(ReadTokens(Data(), "2468").at(0).label), "renamed");

    const ProcessResult value = RunTampered(failDirectoryFlush, {"otp", "0"}, Data(), "2468\n");
    EXPECT_EQ(value.status, 1) << value.err;
    EXPECT_EQ(value.out, "");
    EXPECT_TRUE(Contains(value.err, "so no value is shown")) << value.err;
    EXPECT_EQ(ReadTokens(Data(), "2468").at(0).counter, 1u) << "the counter moved in the file";
    // The next value is the next counter's: the withheld one is never shown.
    const ProcessResult next = Run({"otp", "0"}, "2468\n");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(FirstLine(next.out), Oathtool(1, 1).front());
}

// recover refuses what is no store of this PIN with exit status 1, as import refuses a file, and
// never reads a huge file whole.
TEST_F(Trust, RecoverRefusalsFailWithTheirReasons) {
    WriteTokens(Data(), {Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = dir / "sparse.dat";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);  // 8 GiB, no block of it written
        ::close(fd);
    }
    // A store of another PIN.
    const fs::path pinned = dir / "pinned";
    WriteTokens(pinned, {Token("other", "ZT3", TokenType::Counter, "a third key, unused")});
    ASSERT_EQ(RunProcess(kCli, {"change-pin"},
                         {.input = "9999\n9999\n", .environment = EnvironmentFor(pinned)})
                  .status,
              0);
    struct Case {
        fs::path file;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{"/dev/zero", "not a regular file"},
                          Case{dir.Path(), "Is a directory"},
                          Case{sparse, "larger than any token file (more than 268435456 bytes)"},
                          Case{"/etc/passwd", "cannot be read with the current PIN"},
                          Case{pinned / kStoreFileName, "PIN"}}) {
        const ProcessResult result = Run({"recover", c.file.string()});
        EXPECT_EQ(result.status, 1) << c.file << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, c.reason)) << c.file << ": " << result.err;
    }
    EXPECT_EQ(ReadTokens(Data()).size(), 1u);
}

// change-pin with a wrong current PIN says so.
TEST_F(Trust, ChangePinWithAWrongCurrentPinSaysSo) {
    WriteTokens(Data(), {Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    ASSERT_EQ(Run({"change-pin"}, "2468\n2468\n").status, 0);
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    // The store's PIN opens it; the current PIN typed next is wrong.
    const ProcessResult wrong = Run({"change-pin"}, "2468\n1111\n3579\n3579\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err, "");
    EXPECT_TRUE(Contains(wrong.err, "Incorrect PIN. Attempts left: 3")) << wrong.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
}

// A set of migration codes is written whole or not at all: when a later code is refused the
// earlier ones go again, and the user is told. A program killed while it creates an export file
// leaves nothing under the file's name.
TEST_F(Trust, ExportFilesAppearWholeOrNotAtAll) {
    std::vector<TokenRecord> tokens;
    for (int i = 0; i < 12; ++i) {
        tokens.push_back(Token("t" + std::to_string(i), "SN" + std::to_string(i), TokenType::Time,
                               "key number " + std::to_string(i) + " of twelve"));
    }
    WriteTokens(Data(), tokens);
    const fs::path codes = dir / "m.png";
    // The second code's rename into its name fails as a full disk would.
    const ProcessResult refused = RunTampered("inject=renameat2:error=ENOSPC:when=2",
                                              {"export-all", "--migration", codes.string()});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "m-1.png"));
    EXPECT_FALSE(fs::exists(dir / "m-2.png"));
    EXPECT_TRUE(Contains(refused.err,
                         "Removed again the codes written before: " + (dir / "m-1.png").string()))
        << refused.err;

    // Killed at the moment the file would get its name: nothing under it, and a new try works.
    const fs::path link = dir / "code.png";
    const ProcessResult killed =
        RunTampered("inject=renameat2:signal=SIGKILL", {"export", "--qr", link.string(), "0"});
    EXPECT_NE(killed.status, 0);
    EXPECT_FALSE(fs::exists(link));
    const ProcessResult written = Run({"export", "--qr", link.string(), "0"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(fs::is_regular_file(link));
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Reasons that named something else: the counter of an Aegis entry up to 2^64 - 1 is taken,
// digits written as 1e308 are named as written, a backup whose scrypt cost scrypt itself refuses
// is named for its cost, a cut andOTP .aes file for being cut, a store that is a directory as one.
TEST_F(Trust, RefusalsNameWhatIsReallyWrong) {
    const fs::path aegis = dir / "aegis.json";
    WriteFileText(aegis,
                  R"({"version": 1, "header": {"slots": null, "params": null}, "db": {"entries": [)"
                  R"({"type": "hotp", "name": "max", "issuer": "Big", "info": {"secret": ")" +
                      kRfcBase32 +
                      R"(", "algo": "SHA1", "digits": 6, "counter": 18446744073709551615}},)"
                      R"({"type": "totp", "name": "wide", "issuer": "Big", "info": {"secret": ")" +
                      kRfcBase32 + R"(", "algo": "SHA1", "digits": 1e308, "period": 30}}]}})");
    const ProcessResult imported = Run({"import", aegis.string()});
    EXPECT_EQ(imported.status, 4) << imported.err;  // one of two entries: a partial import
    EXPECT_TRUE(Contains(imported.out, "Big: max")) << imported.out;
    EXPECT_TRUE(Contains(imported.err, "\"1e+308\" is not a number from 6 to 10")) << imported.err;
    ASSERT_EQ(ReadTokens(Data()).size(), 1u);
    EXPECT_EQ(ReadTokens(Data())[0].counter, UINT64_MAX);

    const fs::path cut = dir / "otp_accounts.json.aes";
    WriteFileText(cut, std::string("\x00\x00\x03\xe8short", 9));
    const ProcessResult shortAes = Run({"import", cut.string()});
    EXPECT_EQ(shortAes.status, 1);
    EXPECT_TRUE(Contains(shortAes.err, "too short")) << shortAes.err;
    EXPECT_FALSE(Contains(shortAes.err, "Failed to decode")) << shortAes.err;

    // A backup of this program with its cost set to logN 20, r 1 (scrypt needs N < 2^16 there).
    const fs::path backup = dir / "tokens.zbak";
    ASSERT_EQ(
        Run({"backup", backup.string()}, "a long backup password\na long backup password\n").status,
        0);
    // The header (docs/backup-format.md): logN at offset 11, r big-endian at 12.
    std::vector<uint8_t> bytes = ReadFileBytes(backup);
    ASSERT_GT(bytes.size(), 84u);
    bytes[11] = 20;
    bytes[12] = bytes[13] = bytes[14] = 0;
    bytes[15] = 1;
    WriteFileBytes(backup, bytes);
    const ProcessResult costly = Run({"restore", backup.string()}, "a long backup password\n");
    EXPECT_EQ(costly.status, 1);
    EXPECT_TRUE(Contains(costly.err, "key derivation this program does not run")) << costly.err;
    EXPECT_FALSE(Contains(costly.err, "memory")) << costly.err;

    const fs::path directoryStore = dir / "dirstore";
    fs::create_directories(directoryStore / kStoreFileName);
    const ProcessResult directory = RunOn(directoryStore, {"list"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(Contains(directory.err, "is a directory, not a file")) << directory.err;
    EXPECT_FALSE(Contains(directory.err, "pipe")) << directory.err;
}

// A save killed before its rename leaves a hidden temporary file; the next change, holding the
// lock, knows that no writer of it is left and removes it.
TEST_F(Trust, TemporaryFilesOfKilledSavesGoAtTheNextChange) {
    WriteTokens(Data(), {Token("counter", "ZT1", TokenType::Counter, kRfcKey)});
    for (int i = 0; i < 3; ++i) {
        const ProcessResult killed =
            RunTampered("inject=rename,renameat:signal=SIGKILL", {"otp", "0"});
        EXPECT_NE(killed.status, 0);
    }
    auto leftovers = [&](const fs::path& directory) {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(directory)) {
            count += entry.path().filename().string().starts_with(".zentrova5.dat.") ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(leftovers(Data()), 1);  // each killed run removed the one before it left
    ASSERT_EQ(Run({"label", "0", "renamed"}).status, 0);
    EXPECT_EQ(leftovers(Data()), 0);
    // Reading alone takes no lock and removes nothing.
    ASSERT_EQ(RunTampered("inject=rename,renameat:signal=SIGKILL", {"otp", "0"}).status != 0, true);
    ASSERT_EQ(Run({"list"}).status, 0);
    EXPECT_EQ(leftovers(Data()), 1);
}

}  // namespace
}  // namespace zentrova::test
