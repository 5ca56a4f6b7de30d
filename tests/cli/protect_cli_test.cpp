// zentrova-cli protect and protect --off on the real program, and an independent reader
// (tests/cli/store_reader.py, written from docs/store-format.md alone with python3-argon2 and
// python3-cryptography) that opens the protected store; every token's value it implies is
// checked against oathtool and against what the program shows.
#include <sys/stat.h>

#include <sstream>

#include "cli/cli_process.h"
#include "support/otp_oracle.h"
#include "support/software_tpm.h"

namespace zentrova::test {
namespace {

namespace fs = std::filesystem;

const std::string kReader = ZENTROVA_SOURCE_DIR "/tests/cli/store_reader.py";
const std::string kPin = "2468-protect";
const std::string kLinks =
    "otpauth://hotp/Shop:ana?secret=JBSWY3DPEHPK3PXP&counter=7&issuer=Shop\n"
    "otpauth://totp/Mail:ana?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8&issuer=Mail\n"
    "otpauth://totp/Bank:ana?secret=KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ&period=60&issuer=Bank\n";

struct ReaderRecord {
    std::string label;
    int type = 0;
    int digits = 0;
    uint64_t counter = 0;
    uint32_t timer = 0;
    std::string keyHex;
};

struct Reading {
    std::string fileLine;
    std::vector<ReaderRecord> records;
};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

class ProtectCli : public CliFixture {
protected:
    ProtectCli() : CliFixture("zentrova-protect-test") {}

    fs::path KeyFile() const {
        return dir / "home" / ".local" / "state" / "zentrova" / "device.key";
    }
    fs::path PinFile() const { return SecretsFile("reader-pin", kPin + "\n"); }

    // A store with a PIN and the three tokens of kLinks.
    void MakeStore() {
        ASSERT_EQ(Run({"change-pin"}, kPin + "\n" + kPin + "\n").status, 0);
        ASSERT_EQ(
            Run({"--secrets-file", SecretsFile("pin", kPin + "\n").string(), "add-link"}, kLinks)
                .status,
            0);
    }

    uint16_t FileVersion() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
        return static_cast<uint16_t>(bytes.at(0) | bytes.at(1) << 8);
    }

    // The independent reader's view of the store (with the device key file when there is one).
    Reading Read(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {kReader, StoreFile().string(), PinFile().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult run = RunProcess("/usr/bin/python3", args);
        EXPECT_EQ(run.status, 0) << run.err;
        Reading reading;
        std::stringstream in(run.out);
        std::getline(in, reading.fileLine);
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> f = SplitTabs(line);
            if (f.size() != 7) {
                ADD_FAILURE() << "reader line: " << line;
                continue;
            }
            reading.records.push_back({f[0], std::stoi(f[2]), std::stoi(f[3]), std::stoull(f[4]),
                                       static_cast<uint32_t>(std::stoul(f[5])), f[6]});
        }
        return reading;
    }

    // Every record's value from the reader's key, counter and timer through oathtool equals the
    // program's own value of that token.
    void ExpectValuesAgree(const Reading& reading) {
        ASSERT_EQ(reading.records.size(), 3u);
        for (std::size_t i = 0; i < reading.records.size(); ++i) {
            const ReaderRecord& r = reading.records[i];
            SCOPED_TRACE(r.label);
            const std::string digits = std::to_string(r.digits);
            if (r.type == 0) {
                const std::string value =
                    Chomp(Run({"--secrets-file", SecretsFile("pin", kPin + "\n").string(), "otp",
                               std::to_string(i)})
                              .out);
                EXPECT_EQ(value, Oathtool({"--hotp", "-d", digits, "-c", std::to_string(r.counter),
                                           r.keyHex}));
                continue;
            }
            ASSERT_EQ(r.type, 1);
            const int64_t period = r.timer / 2;  // a time token's timer is twice its step
            std::string value;
            const auto time = RunInOneTimeStep(period, [&] {
                value = Chomp(Run({"--secrets-file", SecretsFile("pin", kPin + "\n").string(),
                                   "otp", std::to_string(i)})
                                  .out);
            });
            ASSERT_TRUE(time);
            EXPECT_EQ(value, Oathtool({"--totp", "-d", digits, "-s", std::to_string(period) + "s",
                                       "-N", "@" + std::to_string(*time), r.keyHex}));
        }
    }
};

TEST_F(ProtectCli, ProtectedStoreOpensInAnIndependentReader) {
    MakeStore();
    const ProcessResult protect =
        Run({"protect", "--key-file"}, kPin + "\n" + kPin + "\n" + kPin + "\n");
    ASSERT_EQ(protect.status, 0) << protect.err;
    EXPECT_NE(protect.err.find("backup"), std::string::npos) << protect.err;
    EXPECT_NE(protect.out.find(KeyFile().string()), std::string::npos) << protect.out;
    EXPECT_EQ(FileVersion(), 3);
    struct stat info {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const Reading reading = Read({KeyFile().string()});
    EXPECT_EQ(reading.fileLine, "version 3\tderivation 1\tflags 0\ttag 1\targon2 65536/3/1");
    // The keys are the links' secrets (base32 decoded).
    ASSERT_EQ(reading.records.size(), 3u);
    EXPECT_EQ(reading.records[0].keyHex, "48656c6c6f21deadbeef");
    EXPECT_EQ(reading.records[0].counter, 7u);
    ExpectValuesAgree(reading);
    // The counter token moved once, and the reader sees the saved counter.
    EXPECT_EQ(Read({KeyFile().string()}).records[0].counter, 8u);

    // A backup of the protected store restores into a store of the original form elsewhere, and
    // its tokens give the same values there.
    const fs::path backup = dir / "tokens.zbak";
    const std::string password = "backup-password-1";
    const ProcessResult backedUp =
        Run({"backup", backup.string()}, kPin + "\n" + password + "\n" + password + "\n");
    ASSERT_EQ(backedUp.status, 0) << backedUp.err;
    const fs::path elsewhere = dir / "elsewhere";
    const ProcessResult restored = RunOn(elsewhere, {"restore", backup.string()}, password + "\n");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(ReadFileBytes(elsewhere / kStoreFileName).at(0), 2);
    EXPECT_EQ(Chomp(RunOn(elsewhere, {"otp", "0"}).out),
              Oathtool({"--hotp", "-c", "8", "48656c6c6f21deadbeef"}));

    // Without the key file nothing opens, the message names the backup, the file stays as it is.
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    const fs::path keptKey = dir / "kept.key";
    fs::rename(KeyFile(), keptKey);
    const ProcessResult moved = Run({"list"}, kPin + "\n");
    EXPECT_NE(moved.status, 0);
    EXPECT_NE(moved.err.find("backup"), std::string::npos) << moved.err;
    EXPECT_NE(moved.err.find(KeyFile().string()), std::string::npos) << moved.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    fs::rename(keptKey, KeyFile());

    // protect --off: the original form, which the reader opens with the machine's identifier.
    const ProcessResult off = Run({"protect", "--off"}, kPin + "\n");
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(FileVersion(), 2);
    const Reading original = Read({"-", "/etc/machine-id"});
    EXPECT_EQ(original.fileLine, "version 2\tderivation -\tflags 0\ttag 1\targon2 -");
    ExpectValuesAgree(original);
}

TEST_F(ProtectCli, RefusedWithoutPinOrWithAnotherPin) {
    ASSERT_EQ(Run({"add-link"}, kLinks).status, 0);
    const ProcessResult refused = Run({"protect", "--key-file"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no PIN"), std::string::npos) << refused.err;
    EXPECT_EQ(FileVersion(), 2);
    EXPECT_FALSE(fs::exists(KeyFile()));

    ASSERT_EQ(Run({"change-pin"}, kPin + "\n" + kPin + "\n").status, 0);
    const ProcessResult mismatch =
        Run({"protect", "--key-file"}, kPin + "\n" + kPin + "\n" + "2468-protecT\n");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_EQ(FileVersion(), 2);
}

// A wrong old PIN in change-pin says the tries left and is asked again; the count goes on from the
// login's, a right PIN starts it again, and the fourth wrong one in a row ends the command
// without a change.
TEST_F(ProtectCli, ChangePinSaysTheTriesLeft) {
    MakeStore();
    const std::string newPin = "13579-long";
    const std::string round = newPin + "\n" + newPin + "\n";
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    const ProcessResult ended =
        Run({"change-pin"}, "w-0\n" + kPin + "\n" + "w-1\n" + round + "w-2\n" + round + "w-3\n" +
                                round + "w-4\n" + round + kPin + "\n" + round);
    EXPECT_EQ(ended.status, 3) << ended.err;
    EXPECT_EQ(ended.err,
              "Incorrect PIN. Attempts left: 3\n"  // the login's wrong PIN; the right one resets
              "Incorrect PIN. Attempts left: 3\nIncorrect PIN. Attempts left: 2\n"
              "Incorrect PIN. Attempts left: 1\n"
              "The PIN was wrong four times. The program closes now.\n");
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);

    const ProcessResult changed =
        Run({"change-pin"}, kPin + "\n" + "w-1\n" + round + kPin + "\n" + round);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.err, "Incorrect PIN. Attempts left: 3\n");
    EXPECT_EQ(Run({"list"}, newPin + "\n").status, 0);
}

// The program without zentrova-tpm.so: protect names the module and --key-file, changes nothing;
// --key-file protects the store all the same.
TEST_F(ProtectCli, MissingChipModuleIsNamedAndKeyFileWorks) {
    MakeStore();
    const fs::path alone = dir / "bin" / "zentrova-cli";
    fs::create_directories(alone.parent_path());
    fs::copy_file(kCli, alone);
    const std::vector<uint8_t> before = ReadFileBytes(StoreFile());
    const ProcessResult refused = RunProcess(
        alone.string(), {"protect"},
        {.input = kPin + "\n" + kPin + "\n" + kPin + "\n", .environment = Environment({})});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("zentrova-tpm.so could not be loaded"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("zentrova-cli protect --key-file"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    EXPECT_FALSE(fs::exists(KeyFile()));

    const ProcessResult keyFile = RunProcess(
        alone.string(), {"protect", "--key-file"},
        {.input = kPin + "\n" + kPin + "\n" + kPin + "\n", .environment = Environment({})});
    EXPECT_EQ(keyFile.status, 0) << keyFile.err;
    EXPECT_EQ(FileVersion(), 3);
    EXPECT_TRUE(fs::exists(KeyFile()));
}

// Without --key-file, protect seals the device key in the TPM when one answers; the chip counts
// wrong PINs at login, its lockout is named with its time, and another chip refuses the store.
TEST_F(ProtectCli, TheChipSealsCountsAndLocks) {
    SoftwareTpm tpm;
    ASSERT_TRUE(tpm.Started());
    std::string said;
    ASSERT_EQ(
        tpm.Tools("tpm2_dictionarylockout", {"-s", "-n", "3", "-t", "60", "-l", "120"}, &said), 0)
        << said;
    MakeStore();
    const auto onChip = [&](const SoftwareTpm& chip, const std::vector<std::string>& args,
                            const std::string& input) {
        return RunProcess(
            kCli, args,
            {.input = input, .environment = Environment({{"ZENTROVA_TCTI", chip.Tcti()}})});
    };
    const ProcessResult protect = onChip(tpm, {"protect"}, kPin + "\n" + kPin + "\n" + kPin + "\n");
    ASSERT_EQ(protect.status, 0) << protect.err;
    EXPECT_NE(protect.out.find("security chip"), std::string::npos) << protect.out;
    EXPECT_NE(protect.err.find("backup"), std::string::npos) << protect.err;
    EXPECT_FALSE(fs::exists(KeyFile()));
    const std::vector<uint8_t> bytes = ReadFileBytes(StoreFile());
    ASSERT_GT(bytes.size(), 300u);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[188 + 6], 2);  // keyDerivation: the TPM

    const ProcessResult listed = onChip(tpm, {"list"}, kPin + "\n");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Shop"), std::string::npos) << listed.out;

    // The program without zentrova-tpm.so beside it (nor installed): the store is refused, the
    // message names the module that could not be loaded, and the file is kept.
    {
        const fs::path alone = dir / "bin" / "zentrova-cli";
        fs::create_directories(alone.parent_path());
        fs::copy_file(kCli, alone);
        const ProcessResult refused = RunProcess(
            alone.string(), {"list"},
            {.input = kPin + "\n", .environment = Environment({{"ZENTROVA_TCTI", tpm.Tcti()}})});
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.err.find("could not be reached"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("zentrova-tpm.so"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFileBytes(StoreFile()), bytes);
    }

    // Another computer's chip: refused, the backup named, the file kept byte for byte.
    {
        SoftwareTpm other;
        ASSERT_TRUE(other.Started());
        const ProcessResult moved = onChip(other, {"list"}, kPin + "\n");
        EXPECT_NE(moved.status, 0);
        EXPECT_NE(moved.err.find("another computer"), std::string::npos) << moved.err;
        EXPECT_NE(moved.err.find("backup"), std::string::npos) << moved.err;
        EXPECT_EQ(ReadFileBytes(StoreFile()), bytes);
    }

    // Three wrong PINs: the chip's count of tries left, then its lockout and how long it lasts.
    const ProcessResult wrong = onChip(tpm, {"list"}, "w-1\nw-2\nw-3\n" + kPin + "\n");
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.err.find("Attempts left: 2"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("Attempts left: 1"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("locked further PIN tries"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("60 seconds"), std::string::npos) << wrong.err;
    const ProcessResult locked = onChip(tpm, {"list"}, kPin + "\n");
    EXPECT_NE(locked.status, 0);
    EXPECT_NE(locked.err.find("locked further PIN tries"), std::string::npos) << locked.err;
    EXPECT_EQ(ReadFileBytes(StoreFile()), bytes);
}

}  // namespace
}  // namespace zentrova::test
