// zentrova-cli backup, restore and export-all as a user runs them: every kind of token (typed
// seeds with host keys, OCRA, links, a download from the stand-in server) backed up, restored
// into other data directories (one bound to another device), values checked against oathtool;
// the files read back by independent decoders (tests/peers/transfer_oracles.py on Python's
// cryptography, zbarimg for the QR codes).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/token_transfer.h"
#include "cli/cli_process.h"
#include "peers/standin_server.h"
#include "store/data_directory.h"
#include "store/key_uri.h"
#include "store/token_store.h"
#include "support/child_process.h"
#include "support/fixed_device.h"
#include "support/openssl_oracle.h"
#include "support/otp_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kOracles = ZENTROVA_SOURCE_DIR "/tests/peers/transfer_oracles.py";
constexpr const char* kPassword = "tr0mbone-lake";

// Links whose keys are known: base32 of "12345678901234567890" (RFC 4226) and of
// "Hello!\xDE\xAD\xBE\xEF".
constexpr const char* kHotpLink =
    "otpauth://hotp/"
    "Bank:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=5&digits=8&issuer=Bank";
constexpr const char* kTotpLink = "otpauth://totp/Acme:ann?secret=JBSWY3DPEHPK3PXP&issuer=Acme";
const std::string kHotpKeyHex = "3132333435363738393031323334353637383930";
const std::string kTotpKeyHex = "48656c6c6f21deadbeef";

// Each test has several data directories, named by the first argument of Run.
class TransferCli : public CliFixture {
protected:
    TransferCli() : CliFixture("zentrova-cli-transfer") {}

    fs::path Data(const std::string& name) const { return dir / name; }

    ProcessResult Run(const std::string& data, const std::vector<std::string>& args,
                      std::string_view input = {}) {
        return RunOn(Data(data), args, input);
    }
    std::string Ok(const std::string& data, const std::vector<std::string>& args,
                   std::string_view input = {}) {
        const ProcessResult result = Run(data, args, input);
        EXPECT_EQ(result.status, 0) << args.front() << ": " << result.err;
        return result.out;
    }
    // A member of the JSON a Python oracle printed (path like "['tokens'][0]['userKey']").
    std::string Python(const std::vector<std::string>& args, const std::string& path) {
        std::vector<std::string> all = {"-c",
                                        "import json,subprocess,sys; d=json.loads(subprocess."
                                        "check_output(['python3'] + sys.argv[1:])); print(d" +
                                            path + ")"};
        all.push_back(kOracles);
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult result = RunProcess("python3", all);
        EXPECT_EQ(result.status, 0) << result.err;
        return Chomp(result.out);
    }
    // The seed is read like every secret, here from standard input.
    ProcessResult Install(const std::string& data, const std::string& name,
                          const std::string& serial, const std::string& seed) {
        return Run(data, {"install", "--name", name, "--serial", serial, "--seed", "-"},
                   seed + "\n");
    }
    int Count(const std::string& data) {
        const std::string list = Ok(data, {"list"});
        return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
    }
    std::string Value(const std::string& data, int index) {
        return Chomp(Ok(data, {"otp", std::to_string(index)}));
    }
    std::string Backup(const std::string& data, const fs::path& file,
                       std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"backup", file.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult result =
            Run(data, args, std::string(kPassword) + "\n" + kPassword + "\n");
        EXPECT_EQ(result.status, 0) << result.err;
        return result.err;
    }

    // Data directory "a": every kind of token the store holds, and one locked to this device.
    void FillEveryKind(StandinServer& server) {
        ASSERT_EQ(Install("a", "Alpha", "12345", SeedText('0', "12345", 8 | (1 << 5), "1234567890"))
                      .status,
                  0);
        ASSERT_EQ(
            Install("a", "Clock", "55", SeedText('0', "55", 1 | 8 | (1 << 5), "2468013579")).status,
            0);
        ASSERT_EQ(
            Install("a", "Ocra", "777", SeedText('1', "777", 8 | (1 << 5), "5555555555")).status,
            0);
        ASSERT_EQ(Run("a", {"add-link"}, std::string(kHotpLink) + "\n" + kTotpLink + "\n").status,
                  0);
        ASSERT_EQ(Run("a", {"download", server.Url(), "--user", "alice"}, "wonderland\n").status,
                  0);
        // A token provisioned for this device, bound to it.
        TokenStore store(StoreOptions(Data("a")));
        ASSERT_TRUE(store.LoadHeader());
        ASSERT_TRUE(store.LoadRecords());
        TokenRecord locked = SampleToken(3);
        ASSERT_NE(locked.lockToDevice, 0);
        SetTextField(locked.label, "Bound");
        store.AddToken(locked);
        ASSERT_TRUE(store.Save());
    }

    // An 18-digit seed: family, serial check digit, five parameter digits, ten secret digits and
    // the Luhn digit of the rest.
    static std::string SeedText(char family, const std::string& serial, unsigned parameters,
                                const std::string& secret) {
        char f[6];
        std::snprintf(f, sizeof f, "%05u", parameters);
        std::string seed = std::string(1, family) + std::to_string(Luhn(serial)) + f + secret;
        return seed + std::to_string(Luhn(seed));
    }
    static int Luhn(const std::string& digits) {
        int sum = 0;
        bool twice = true;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            int d = *it - '0';
            if (twice) {
                d *= 2;
                if (d > 9) {
                    d -= 9;
                }
            }
            sum += d;
            twice = !twice;
        }
        return (10 - sum % 10) % 10;
    }

    static std::vector<TokenRecord> Records(TokenStore& store) {
        std::vector<TokenRecord> records;
        for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
            records.push_back(*store.GetToken(i));
        }
        return records;
    }
};

// Whether two records are the same token restored: every byte but the icon's file name and the
// device binding.
std::string Comparable(TokenRecord record) {
    std::memset(record.iconPath, 0, sizeof record.iconPath);
    record.lockToDevice = 0;
    return RecordBytes(record);
}

TEST_F(TransferCli, BackupRestoresEveryKindOfTokenExactlyElsewhere) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    FillEveryKind(server);
    ASSERT_EQ(Count("a"), 7);

    const fs::path file = dir / "tokens.zbak";
    const std::string said = Backup("a", file);
    EXPECT_NE(said.find("Left out: Bound (SN100003)"), std::string::npos) << said;
    EXPECT_NE(said.find("6 tokens backed up"), std::string::npos) << said;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The format as docs/backup-format.md describes it, read by Python: the program's cost, the
    // tokens, their keys.
    EXPECT_EQ(Python({"backup", file.string(), kPassword}, "['header']['logN']"),
              std::to_string(kBackupScryptCost.logN));
    EXPECT_EQ(Python({"backup", file.string(), kPassword}, "[\"tokens\"][3][\"userKey\"]"),
              kHotpKeyHex);
    // The token left on its device is named in the file, so that a restore can list it.
    EXPECT_EQ(Python({"backup", file.string(), kPassword}, "[\"leftOut\"]"),
              "['Bound (SN100003)']");

    // Restored on another device: every field equal to the original's, the icon file's bytes too.
    TokenStore original(StoreOptions(Data("a")));
    ASSERT_TRUE(original.LoadHeader() && original.LoadRecords());
    {
        TokenStore other(TestStoreOptions(Data("c"), /*device=*/2));
        ASSERT_TRUE(EnsureDataDirectory(Data("c")));
        other.LoadHeader();
        other.LoadRecords();
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        BackupOpening opening = OpenBackup(bytes, kPassword);
        ASSERT_EQ(opening.problem, BackupProblem::None);
        EXPECT_TRUE(RestoreBackup(other, opening.tokens).Done());
    }
    TokenStore other(TestStoreOptions(Data("c"), 2));
    ASSERT_TRUE(other.LoadHeader() && other.LoadRecords());
    const std::vector<TokenRecord> a = Records(original);
    const std::vector<TokenRecord> c = Records(other);
    ASSERT_EQ(c.size(), 6u);
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(Comparable(c[i]), Comparable(a[i])) << i;
    }
    const auto iconA = IconFileInDataDirectory(Data("a"), TextField(a[5].iconPath));
    const auto iconC = IconFileInDataDirectory(Data("c"), TextField(c[5].iconPath));
    ASSERT_TRUE(iconA && iconC) << "the downloaded token has an icon";
    EXPECT_EQ(ReadFileBytes(*iconC), ReadFileBytes(*iconA));
    std::string user;
    std::string host;
    ASSERT_TRUE(other.GenerateValue(3, std::nullopt, user, host));
    EXPECT_EQ(user, Oathtool({"--hotp", "-c", "5", "-d", "8", kHotpKeyHex}));

    // Restored through import into another data directory: the same values, oathtool's for the
    // links.
    const ProcessResult restored =
        Run("b", {"import", file.string()}, std::string(kPassword) + "\n");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "6 tokens added, 0 counters moved up, 0 already there unchanged.\n");
    EXPECT_NE(restored.err.find("Left out: Bound (SN100003): Bound to the device it was backed up"),
              std::string::npos)
        << restored.err;
    ASSERT_EQ(Count("b"), 6);
    EXPECT_EQ(Value("b", 3), Oathtool({"--hotp", "-c", "5", "-d", "8", kHotpKeyHex}));
    const int64_t now = WallClockSeconds();
    const std::string totp = Value("b", 4);
    const int64_t later = WallClockSeconds();
    const std::string before = Oathtool({"--totp", "-N", "@" + std::to_string(now), kTotpKeyHex});
    const std::string after = Oathtool({"--totp", "-N", "@" + std::to_string(later), kTotpKeyHex});
    EXPECT_TRUE(totp == before || totp == after) << totp;
    for (int index : {0, 5}) {  // counter-based: same counter, same user and host values
        EXPECT_EQ(Value("b", index), Value("a", index)) << index;
    }
    const std::string challenge = Chomp(Ok("b", {"challenge", "2", "12345678"}));
    EXPECT_EQ(challenge, Chomp(Ok("a", {"challenge", "2", "12345678"})));
}

// docs/backup-format.md alone is enough to compute every token's values: the Python reader
// written from it (transfer_oracles.py values) decrypts the backup and computes each token's next
// value (user and host) from its members, equal to what the program shows, and to oathtool's
// for the link tokens.
TEST_F(TransferCli, TheBackupDocumentIsEnoughToComputeEveryValue) {
    StandinServer server;
    ASSERT_TRUE(server.Started());
    FillEveryKind(server);
    const fs::path file = dir / "tokens.zbak";
    Backup("a", file);
    // One line per token: "step user host" as the reader computes them at the times given.
    const auto computed = [&](const std::vector<int64_t>& times) {
        std::vector<std::string> args = {
            "-c",
            "import json,subprocess,sys; [print(t['step'], t['user'] or '-', t['host'] or '-') "
            "for t in json.loads(subprocess.check_output(['python3'] + sys.argv[1:]))]",
            kOracles,
            "values",
            file.string(),
            kPassword};
        for (const int64_t time : times) {
            args.push_back(std::to_string(time));
        }
        const ProcessResult result = RunProcess("python3", args);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> row(3);
            words >> row[0] >> row[1] >> row[2];
            rows.push_back(row);
        }
        return rows;
    };
    const auto steps = computed({0});
    ASSERT_EQ(steps.size(), 6u);
    std::vector<int64_t> times;
    std::vector<std::string> shown;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(index);
        const int64_t step = std::stoll(steps[index][0]);
        ProcessResult result;
        std::optional<int64_t> time = 0;
        if (steps[index][1] == "-") {
            // a challenge-response token: no value without a challenge
        } else if (step == 0) {
            result = Run("a", {"otp", std::to_string(index)});  // once: the counter moves
        } else {
            time = RunInOneTimeStep(step, [&] {
                result = Run("a", {"otp", std::to_string(index)});
            });
        }
        ASSERT_TRUE(time);
        times.push_back(*time);
        shown.push_back(result.out);
    }
    const auto values = computed(times);
    ASSERT_EQ(values.size(), 6u);
    int compared = 0;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (values[index][1] == "-") {
            continue;
        }
        const std::string host = values[index][2] == "-" ? "" : values[index][2] + "\n";
        EXPECT_EQ(shown[index], values[index][1] + "\n" + host) << index;
        ++compared;
    }
    EXPECT_GE(compared, 5);
    // The link tokens (3: HOTP at counter 5, 8 digits; 4: TOTP every 30 s) by oathtool as well.
    EXPECT_EQ(values[3][1], Oathtool({"--hotp", "-c", "5", "-d", "8", kHotpKeyHex}));
    EXPECT_EQ(computed({1700000000})[4][1], Oathtool({"--totp", "-N", "@1700000000", kTotpKeyHex}));
}

TEST_F(TransferCli, CountersNeverMoveBack) {
    ASSERT_EQ(Run("a", {"add-link"}, std::string(kHotpLink) + "\n").status, 0);
    const fs::path first = dir / "first.zbak";
    Backup("a", first);
    ASSERT_EQ(Run("b", {"restore", first.string()}, std::string(kPassword) + "\n").status, 0);

    // b moves on to counter 8; restoring the older backup leaves it there.
    for (int i = 0; i < 3; ++i) {
        Value("b", 0);
    }
    EXPECT_EQ(Ok("b", {"restore", first.string()}, std::string(kPassword) + "\n"),
              "0 tokens added, 0 counters moved up, 1 already there unchanged.\n");
    EXPECT_EQ(Value("b", 0), Oathtool({"--hotp", "-c", "8", "-d", "8", kHotpKeyHex}));

    // a moves on to counter 15; its new backup moves b's counter up to it.
    for (int i = 0; i < 10; ++i) {
        Value("a", 0);
    }
    const fs::path second = dir / "second.zbak";
    Backup("a", second);
    EXPECT_EQ(Ok("b", {"restore", second.string()}, std::string(kPassword) + "\n"),
              "0 tokens added, 1 counters moved up, 0 already there unchanged.\n");
    EXPECT_EQ(Value("b", 0), Oathtool({"--hotp", "-c", "15", "-d", "8", kHotpKeyHex}));
    EXPECT_EQ(Count("b"), 1);
}

TEST_F(TransferCli, DryRunDamagedBackupOrWrongPasswordAddNothingAndSayWhy) {
    ASSERT_EQ(Run("a", {"add-link"}, std::string(kHotpLink) + "\n" + kTotpLink + "\n").status, 0);
    const fs::path file = dir / "tokens.zbak";
    Backup("a", file);
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    ASSERT_EQ(Run("b", {"add-link"}, std::string(kTotpLink) + "\n").status, 0);

    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 20);
    std::vector<uint8_t> flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x10;
    WriteFileBytes(dir / "cut.zbak", cut);
    WriteFileBytes(dir / "flipped.zbak", flipped);
    struct Case {
        fs::path file;
        std::string password;
        std::string reason;
    };
    const Case cases[] = {
        {file, "wrong-password", "The password is wrong"},
        {dir / "cut.zbak", kPassword, "is cut short"},
        {dir / "flipped.zbak", kPassword, "was changed after it was written"},
    };
    const std::string storeBefore = ReadFileText(Data("b") / kStoreFileName);
    EXPECT_EQ(Ok("b", {"import", "--dry-run", file.string()}, std::string(kPassword) + "\n"),
              "Would add 1 tokens, move 0 counters up and leave 1 unchanged; nothing was "
              "written.\n");
    EXPECT_EQ(ReadFileText(Data("b") / kStoreFileName), storeBefore);
    for (const Case& c : cases) {
        const ProcessResult result = Run("b", {"import", c.file.string()}, c.password + "\n");
        EXPECT_EQ(result.status, 1) << c.reason;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(ReadFileText(Data("b") / kStoreFileName), storeBefore) << c.reason;
    }
    EXPECT_EQ(Count("b"), 1);
}

TEST_F(TransferCli, FilesAreNeverWrittenOverOrThroughLinks) {
    ASSERT_EQ(Run("a", {"add-link"}, std::string(kTotpLink) + "\n").status, 0);
    const fs::path file = dir / "tokens.zbak";
    WriteFileText(file, "keep me");
    const std::string input = std::string(kPassword) + "\n" + kPassword + "\n";
    ProcessResult refused = Run("a", {"backup", file.string()}, input);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFileText(file), "keep me");

    const fs::path target = dir / "elsewhere";
    WriteFileText(target, "untouched");
    fs::create_symlink(target, dir / "link.zbak");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"backup", (dir / "link.zbak").string(), "--force"},
          std::vector<std::string>{"export-all", "--aegis", (dir / "link.zbak").string(),
                                   "--force"}}) {
        const ProcessResult linked = Run("a", args, input);
        EXPECT_EQ(linked.status, 1);
        EXPECT_NE(linked.err.find("symbolic link"), std::string::npos) << linked.err;
    }
    EXPECT_EQ(ReadFileText(target), "untouched");
    EXPECT_TRUE(fs::is_symlink(dir / "link.zbak"));

    // Passwords that differ or are too short write nothing.
    EXPECT_EQ(
        Run("a", {"backup", (dir / "new.zbak").string()}, "tr0mbone-lake\ntr0mbone-lakf\n").status,
        1);
    EXPECT_EQ(Run("a", {"backup", (dir / "new.zbak").string()}, "short\nshort\n").status, 1);
    const ProcessResult noInput = Run("a", {"backup", (dir / "new.zbak").string()});
    EXPECT_EQ(noInput.status, 1);
    EXPECT_NE(noInput.err.find("Backup password"), std::string::npos) << noInput.err;
    EXPECT_FALSE(fs::exists(dir / "new.zbak"));

    // The password from a secrets file, one line per time it is asked for.
    const fs::path secrets = SecretsFile("secrets", input);
    EXPECT_EQ(Run("a", {"--secrets-file", secrets.string(), "backup", (dir / "new.zbak").string()})
                  .status,
              0);
    EXPECT_EQ(OpenBackup(ReadFileBytes(dir / "new.zbak"), kPassword).problem, BackupProblem::None);

    ::umask(0);
    EXPECT_EQ(Run("a", {"backup", file.string(), "--force"}, input).status, 0);
    ::umask(022);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFileText(file), "keep me");
}

// Twelve tokens take two migration codes of one batch; the tokens a link cannot express, or a
// code cannot carry, are named and left out.
TEST_F(TransferCli, MigrationCodesCarryTheLinkTokensInBatches) {
    std::string links;
    for (int i = 0; i < 12; ++i) {
        links += "otpauth://totp/Site" + std::to_string(i) + ":user" + std::to_string(i) +
                 "?secret=JBSWY3DPEHPK3PX" + std::string(1, static_cast<char>('A' + i)) +
                 "&issuer=Site" + std::to_string(i) + "\n";
    }
    links += std::string(kHotpLink) + "\n";
    links += "otpauth://totp/Slow:sam?secret=JBSWY3DPEHPK3PXP&period=60\n";
    links += "otpauth://totp/Seven:sue?secret=JBSWY3DPEHPK3PXP&digits=7\n";
    ASSERT_EQ(Run("a", {"add-link"}, links).status, 0);
    ASSERT_EQ(
        Install("a", "Alpha", "12345", SeedText('0', "12345", 8 | (1 << 5), "1234567890")).status,
        0);

    const ProcessResult exported =
        Run("a", {"export-all", "--migration", (dir / "codes.png").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.err.find("Left out: Slow: sam: Migration codes carry only a 30-second"),
              std::string::npos)
        << exported.err;
    EXPECT_NE(exported.err.find("Left out: Seven: sue: Migration codes carry only 6 or 8"),
              std::string::npos);
    EXPECT_NE(exported.err.find("Left out: Alpha (12345): This token also computes host"),
              std::string::npos);
    EXPECT_NE(exported.err.find("13 tokens in 2 QR codes"), std::string::npos) << exported.err;

    std::vector<std::string> texts;
    for (const char* name : {"codes-1.png", "codes-2.png"}) {
        struct stat info {};
        ASSERT_EQ(::stat((dir / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        const ProcessResult read = RunProcess("zbarimg", {"-q", "--raw", (dir / name).string()});
        ASSERT_EQ(read.status, 0) << read.err;
        texts.push_back(Chomp(read.out));
    }
    std::vector<std::string> args = {"migration"};
    args.insert(args.end(), texts.begin(), texts.end());
    EXPECT_EQ(Python(args,
                     "[0]['batch_size'], d[1]['batch_size'], d[0]['batch_index'], "
                     "d[1]['batch_index'], d[0]['batch_id'] == d[1]['batch_id']"),
              "2 2 0 1 True");
    EXPECT_EQ(Python(args,
                     "[0]['otp'][0]['secret'], d[0]['otp'][0]['name'], "
                     "d[0]['otp'][0]['issuer'], d[0]['otp'][0]['type']"),
              "48656c6c6f21deadbee0 user0 Site0 2");
    EXPECT_EQ(Python(args,
                     "[1]['otp'][2]['secret'], d[1]['otp'][2]['digits'], "
                     "d[1]['otp'][2]['type'], d[1]['otp'][2]['counter']"),
              kHotpKeyHex + " 2 1 5");
    EXPECT_EQ(Python(args, "[0]['otp'].__len__() + d[1]['otp'].__len__()"), "13");
}

TEST_F(TransferCli, VaultOpensWithItsPasswordAndHoldsTheLinkTokens) {
    ASSERT_EQ(Run("a", {"add-link"}, std::string(kHotpLink) + "\n" + kTotpLink + "\n").status, 0);
    ASSERT_EQ(Install("a", "Ocra", "777", SeedText('1', "777", 8 | (1 << 5), "5555555555")).status,
              0);
    const fs::path vault = dir / "vault.json";
    const ProcessResult written = Run("a", {"export-all", "--aegis", vault.string()},
                                      std::string(kPassword) + "\n" + kPassword + "\n");
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.err.find("Left out: Ocra (777)"), std::string::npos) << written.err;
    EXPECT_NE(written.err.find("2 tokens written to the vault"), std::string::npos);
    const std::vector<std::string> args = {"aegis", vault.string(), kPassword};
    EXPECT_EQ(Python(args, "['entries'].__len__()"), "2");
    EXPECT_EQ(Python(args,
                     "['entries'][0]['type'], d['entries'][0]['info']['secret'], "
                     "d['entries'][0]['info']['counter'], d['entries'][0]['info']['digits'], "
                     "d['entries'][0]['name'], d['entries'][0]['issuer']"),
              "hotp GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ 5 8 bob Bank");
    EXPECT_EQ(Python(args,
                     "['entries'][1]['type'], d['entries'][1]['info']['secret'], "
                     "d['entries'][1]['info']['period']"),
              "totp JBSWY3DPEHPK3PXP 30");
}

// The unencrypted exports: links one per line and a vault without a password, both written as
// secret files (0600, never over a file without --force), said to be unencrypted, and read by
// Python's json and oathtool.
TEST_F(TransferCli, PlainExportsHoldTheLinkTokensAndSayTheyAreUnencrypted) {
    ASSERT_EQ(Run("a", {"add-link"}, std::string(kHotpLink) + "\n" + kTotpLink + "\n").status, 0);
    ASSERT_EQ(Install("a", "Ocra", "777", SeedText('1', "777", 8 | (1 << 5), "5555555555")).status,
              0);
    const fs::path links = dir / "links.txt";
    const ProcessResult written = Run("a", {"export-all", "--links", links.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.err.find("Left out: Ocra (777)"), std::string::npos) << written.err;
    EXPECT_NE(written.err.find("2 tokens written to " + links.string() +
                               " as otpauth:// links, one per line. The file holds their secrets "
                               "unencrypted"),
              std::string::npos)
        << written.err;
    struct stat info {};
    ASSERT_EQ(::stat(links.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(links);
    std::string hotp;
    std::string totp;
    ASSERT_TRUE(std::getline(in, hotp) && std::getline(in, totp));
    // oathtool computes from the secret the line carries (Python's urllib reads the query).
    const auto query = [&](const std::string& link, const std::string& name) {
        const ProcessResult read = RunProcess(
            "/usr/bin/python3", {"-c",
                                 "import sys,urllib.parse as u; print(u.parse_qs(u.urlsplit("
                                 "sys.argv[1]).query)[sys.argv[2]][0])",
                                 link, name});
        EXPECT_EQ(read.status, 0) << read.err;
        return Chomp(read.out);
    };
    EXPECT_EQ(query(hotp, "secret"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    EXPECT_EQ(query(hotp, "counter"), "5");
    EXPECT_EQ(query(totp, "secret"), "JBSWY3DPEHPK3PXP");
    // Read back: the same values as the original.
    ASSERT_EQ(Run("b", {"import", links.string()}).status, 0);
    EXPECT_EQ(Value("b", 0), Oathtool({"--hotp", "-c", "5", "-d", "8", kHotpKeyHex}));

    const ProcessResult again = Run("a", {"export-all", "--links", links.string()});
    EXPECT_EQ(again.status, 1);  // an existing file without --force
    EXPECT_EQ(Run("a", {"export-all", "--links", links.string(), "--force"}).status, 0);

    const fs::path vault = dir / "plain-vault.json";
    const ProcessResult plain = Run("a", {"export-all", "--aegis-plain", vault.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("unencrypted vault"), std::string::npos) << plain.err;
    ASSERT_EQ(::stat(vault.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const ProcessResult read = RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import json,sys; v=json.load(open(sys.argv[1])); e=v['db']['entries']; "
         "print(v['version'], v['header']['slots'], len(e), e[0]['type'], e[0]['info']['secret'], "
         "e[0]['info']['counter'], e[1]['info']['secret'], e[1]['info']['period'])",
         vault.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Chomp(read.out),
              "1 None 2 hotp GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ 5 JBSWY3DPEHPK3PXP 30");
}

// SHA-256/512 and Steam tokens leave through every export that can carry them and come back
// with the same values: links (algorithm=, encoder=steam) read by Python's urllib, the plain
// Aegis vault by Python's json, migration codes (SHA-256 as algorithm 2; Steam left out, as
// transfer codes carry digits only), and the backup, whose values the reader written from
// docs/backup-format.md computes; oathtool --totp=sha256 and RFC 6238 for the SHA-256 token.
TEST_F(TransferCli, Sha2AndSteamTokensLeaveAndComeBackWithTheirValues) {
    const std::string links =
        "otpauth://totp/Cloud:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA"
        "&issuer=Cloud&algorithm=SHA256&digits=8\n"
        "otpauth://hotp/Vault:bob?secret=" +
        std::string(kTotpLink).substr(std::string(kTotpLink).find("JBSW"), 16) +
        "&issuer=Vault&algorithm=SHA512&counter=3\n"
        "otpauth://totp/Steam:eve?secret=JBSWY3DPEHPK3PXP&issuer=Steam&encoder=steam\n";
    const ProcessResult refused = Run("a", {"add-link"}, links);
    EXPECT_NE(refused.err.find("--allow-newer-format"), std::string::npos) << refused.err;
    ASSERT_EQ(Run("a", {"--allow-newer-format", "add-link"}, links).status, 0);
    ASSERT_EQ(Count("a"), 3);
    const std::string sha256Hex =
        "3132333435363738393031323334353637383930313233343536373839303132";

    // Links: read back by Python and imported elsewhere.
    const fs::path linksFile = dir / "links.txt";
    ASSERT_EQ(Run("a", {"export-all", "--links", linksFile.string()}).status, 0);
    const ProcessResult parsed = RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import sys,urllib.parse as u\n"
         "for line in open(sys.argv[1]):\n"
         "    q = u.parse_qs(u.urlsplit(line.strip()).query)\n"
         "    print(q.get('algorithm', ['-'])[0], q.get('encoder', ['-'])[0], q['digits'][0])\n",
         linksFile.string()});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "SHA256 - 8\nSHA512 - 6\nSHA1 steam 5\n");
    ASSERT_EQ(Run("b", {"--allow-newer-format", "import", linksFile.string()}).status, 0);

    // The backup, restored elsewhere; its values by the document's reader.
    const fs::path backup = dir / "newer.zbak";
    Backup("a", backup);
    ASSERT_EQ(Run("c", {"--allow-newer-format", "restore", backup.string()},
                  std::string(kPassword) + "\n")
                  .status,
              0);
    for (const char* data : {"a", "b", "c"}) {
        SCOPED_TRACE(data);
        std::string sha256;
        std::string hotp;
        std::string steam;
        const auto time = RunInOneTimeStep(30, [&] {
            sha256 = Value(data, 0);
            steam = Value(data, 2);
        });
        ASSERT_TRUE(time);
        hotp = Value(data, 1);  // once: the counter moves
        const std::string at = std::to_string(*time);
        EXPECT_EQ(sha256, Oathtool({"--totp=sha256", "-d", "8", "-N", "@" + at, sha256Hex}));
        const ProcessResult documented = RunProcess(
            "python3", {"-c",
                        "import json,subprocess,sys; [print(t['user']) for t in "
                        "json.loads(subprocess.check_output(['python3'] + sys.argv[1:]))]",
                        kOracles, "values", backup.string(), kPassword, at, at, at});
        ASSERT_EQ(documented.status, 0) << documented.err;
        EXPECT_EQ(documented.out, sha256 + "\n" + hotp + "\n" + steam + "\n");
    }

    // The plain Aegis vault and the migration codes.
    const fs::path vault = dir / "plain.json";
    ASSERT_EQ(Run("a", {"export-all", "--aegis-plain", vault.string()}).status, 0);
    const ProcessResult read = RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import json,sys; e=json.load(open(sys.argv[1]))['db']['entries']; "
         "print(' '.join(x['type'] + ':' + x['info']['algo'] + ':' + str(x['info']['digits']) "
         "for x in e))",
         vault.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Chomp(read.out), "totp:SHA256:8 hotp:SHA512:6 steam:SHA1:5");
    const ProcessResult codes =
        Run("a", {"export-all", "--migration", (dir / "codes.png").string()});
    ASSERT_EQ(codes.status, 0) << codes.err;
    EXPECT_NE(codes.err.find("Left out: Steam: eve"), std::string::npos) << codes.err;
    const ProcessResult image =
        RunProcess("zbarimg", {"-q", "--raw", (dir / "codes.png").string()});
    ASSERT_EQ(image.status, 0) << image.err;
    EXPECT_EQ(Python({"migration", Chomp(image.out)},
                     "[0]['otp'][0]['algorithm'], d[0]['otp'][1]['algorithm'], "
                     "d[0]['otp'].__len__()"),
              "2 3 2");
}

}  // namespace
}  // namespace zentrova::test
