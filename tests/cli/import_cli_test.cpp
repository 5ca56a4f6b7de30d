// zentrova-cli import of other authenticators' files, run as a user runs it. The files come from
// import_fixtures.py (Python's json and cryptography, the pskc package, keepassxc-cli itself);
// the values of the imported tokens are checked against oathtool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/child_process.h"
#include "support/otp_oracle.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

const std::string kFixtures = ZENTROVA_SOURCE_DIR "/tests/cli/import_fixtures.py";

struct ExpectedToken {
    std::string label;
    std::string base32;
    bool totp = true;
    int digits = 6;
    uint64_t periodOrCounter = 0;
    std::string kind = {};  // "totp", "hotp", "totp-sha256", "totp-sha512", "steam"
};

struct ExpectedFile {
    std::string name;
    std::string password;  // empty: a plain file
    int added = 0;
    int refused = 0;
    int skipped = 0;
    std::vector<ExpectedToken> tokens;
    // The refused tokens a store of the newer form holds (SHA-256/512 and Steam).
    std::vector<ExpectedToken> newer = {};
};

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

int CountPrefix(const std::string& text, const std::string& prefix) {
    int count = 0;
    for (const std::string& line : Split(text, '\n')) {
        count += line.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

class ImportCli : public CliFixture {
protected:
    ImportCli() : CliFixture("zentrova-import-test") {}

    static void SetUpTestSuite() {
        fixtures_ = new TempDir("zentrova-import-fixtures");
        const ProcessResult made =
            RunProcess("/usr/bin/python3", {kFixtures, fixtures_->Path().string()});
        ASSERT_EQ(made.status, 0) << made.err;
        std::ifstream manifest(fixtures_->Path() / "manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            const auto parts = Split(line, '\t');
            if (parts.size() == 6 && parts[0] == "file") {
                files_->push_back({parts[1],
                                   parts[2] == "-" ? std::string() : parts[2],
                                   std::stoi(parts[3]),
                                   std::stoi(parts[4]),
                                   std::stoi(parts[5]),
                                   {}});
            } else if (parts.size() == 7 && (parts[0] == "token" || parts[0] == "newer")) {
                ASSERT_FALSE(files_->empty());
                (parts[0] == "token" ? files_->back().tokens : files_->back().newer)
                    .push_back({parts[2], parts[3], parts[4] != "hotp", std::stoi(parts[5]),
                                std::stoull(parts[6]), parts[4]});
            }
        }
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
        files_->clear();
    }

    static fs::path Fixture(const std::string& name) { return fixtures_->Path() / name; }
    static const ExpectedFile* File(const std::string& name) {
        for (const ExpectedFile& file : *files_) {
            if (file.name == name) {
                return &file;
            }
        }
        return nullptr;
    }

    std::vector<std::string> Labels() {
        const ProcessResult listed = Run({"list"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> labels;
        for (const std::string& line : Split(listed.out, '\n')) {
            const auto columns = Split(line, '\t');
            if (columns.size() > 1) {
                labels.push_back(columns[1]);
            }
        }
        return labels;
    }
    // The token at index gives oathtool's value (a counter token at its counter, then the next).
    void ExpectOathtoolsValues(int index, const ExpectedToken& token) {
        const std::string digits = std::to_string(token.digits);
        if (!token.totp) {
            for (uint64_t step = 0; step < 2; ++step) {
                const ProcessResult value = Run({"otp", std::to_string(index)});
                ASSERT_EQ(value.status, 0) << value.err;
                EXPECT_EQ(Chomp(value.out),
                          Oathtool({"--hotp", "-b", "-d", digits, "-c",
                                    std::to_string(token.periodOrCounter + step), token.base32}))
                    << token.label;
            }
            return;
        }
        // Compared only inside one time step.
        const auto period = static_cast<int64_t>(token.periodOrCounter);
        ProcessResult value;
        const auto time = RunInOneTimeStep(period, [&] {
            value = Run({"otp", std::to_string(index)});
        });
        if (!time) {
            ADD_FAILURE() << "no time step long enough to compare " << token.label;
            return;
        }
        ASSERT_EQ(value.status, 0) << value.err;
        EXPECT_EQ(Chomp(value.out),
                  Oathtool({"--totp", "-b", "-d", digits, "-s", std::to_string(period) + "s", "-N",
                            "@" + std::to_string(*time), token.base32}))
            << token.label;
    }

    static TempDir* fixtures_;
    static std::vector<ExpectedFile>* files_;
};

TempDir* ImportCli::fixtures_ = nullptr;
std::vector<ExpectedFile>* ImportCli::files_ = new std::vector<ExpectedFile>();

// Each file's acceptable entries are added with oathtool's values; each other entry is named on
// a line of its own with the reason (the refusal table is in the generator, one row per entry).
TEST_F(ImportCli, EveryFormatAddsWhatTheStoreCanExpressWithOathtoolsValues) {
    ASSERT_GE(files_->size(), 10u);
    for (const ExpectedFile& file : *files_) {
        if (file.tokens.empty()) {
            continue;  // a file that must add nothing: tested on its own below
        }
        SCOPED_TRACE(file.name);
        std::error_code error;
        fs::remove_all(Data(), error);
        const ProcessResult imported =
            Run({"import", Fixture(file.name).string()},
                file.password.empty() ? std::string() : file.password + "\n");
        // 0: every entry added; 4: some added, others refused or skipped.
        const bool everyEntry = file.refused == 0 && file.skipped == 0;
        EXPECT_EQ(imported.status, everyEntry ? 0 : 4) << imported.err;
        EXPECT_EQ(CountPrefix(imported.out, "Added: "), file.added) << imported.out;
        EXPECT_EQ(CountPrefix(imported.err, "Refused: "), file.refused) << imported.err;
        EXPECT_EQ(CountPrefix(imported.err, "Skipped: "), file.skipped) << imported.err;
        EXPECT_NE(imported.out.find(std::to_string(file.added) + " of " +
                                    std::to_string(file.added + file.refused + file.skipped) +
                                    " tokens added."),
                  std::string::npos)
            << imported.out;

        const std::vector<std::string> labels = Labels();
        ASSERT_EQ(labels.size(), file.tokens.size());
        for (std::size_t i = 0; i < file.tokens.size(); ++i) {
            EXPECT_EQ(labels[i], file.tokens[i].label);
            ExpectOathtoolsValues(static_cast<int>(i), file.tokens[i]);
        }
    }
}

// Steam's five characters at time t for a base32 secret: a few lines of Python written from the
// public algorithm (HMAC-SHA1 over the 30-second step, dynamic truncation, base 26 in Steam's
// alphabet, lowest first).
std::string PythonSteamCode(const std::string& base32, int64_t time) {
    const ProcessResult python = RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import base64,hmac,struct,sys\n"
         "s = sys.argv[1]\n"
         "key = base64.b32decode(s + '=' * (-len(s) % 8))\n"
         "mac = hmac.new(key, struct.pack('>Q', int(sys.argv[2]) // 30), 'sha1').digest()\n"
         "o = mac[-1] & 15\n"
         "code = struct.unpack('>I', mac[o:o + 4])[0] & 0x7fffffff\n"
         "out = ''\n"
         "for _ in range(5):\n"
         "    out += '23456789BCDFGHJKMNPQRTVWXY'[code % 26]\n"
         "    code //= 26\n"
         "print(out)\n",
         base32, std::to_string(time)});
    EXPECT_EQ(python.status, 0) << python.err;
    return Chomp(python.out);
}

// With --allow-newer-format the SHA-256/512 and Steam tokens of every file are added as well
// (the store becomes version 3 in the same transaction), their values equal to oathtool's
// --totp=sha256/sha512 and to the Python Steam oracle's; list and show name what they are.
// Without the flag and without a terminal they are refused, naming the flag.
TEST_F(ImportCli, TheNewerFormHoldsSha2AndSteamTokensWithIndependentValues) {
    std::size_t held = 0;
    std::size_t all = 0;
    for (const ExpectedFile& file : *files_) {
        if (file.newer.empty()) {
            continue;
        }
        SCOPED_TRACE(file.name);
        const std::string password = file.password.empty() ? std::string() : file.password + "\n";
        std::error_code error;
        fs::remove_all(Data(), error);
        const ProcessResult refused = Run({"import", Fixture(file.name).string()}, password);
        EXPECT_NE(refused.err.find("--allow-newer-format"), std::string::npos) << refused.err;
        EXPECT_EQ(Labels().size(), file.tokens.size());

        fs::remove_all(Data(), error);
        const ProcessResult imported =
            Run({"--allow-newer-format", "import", Fixture(file.name).string()}, password);
        EXPECT_EQ(CountPrefix(imported.err, "Refused: "),
                  file.refused - static_cast<int>(file.newer.size()))
            << imported.err;
        const std::vector<uint8_t> bytes = ReadFileBytes(Data() / "zentrova5.dat");
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[0], 3);  // version 3: a key block with the content flags
        const std::vector<std::string> labels = Labels();
        EXPECT_EQ(labels.size(), file.tokens.size() + file.newer.size());
        all += file.tokens.size() + file.newer.size() + static_cast<std::size_t>(file.refused) -
               file.newer.size();
        held += labels.size();
        for (const ExpectedToken& token : file.newer) {
            const auto at = std::find(labels.begin(), labels.end(), token.label);
            ASSERT_NE(at, labels.end()) << token.label;
            const std::string index = std::to_string(at - labels.begin());
            const auto period = static_cast<int64_t>(token.periodOrCounter);
            ProcessResult value;
            const auto time = RunInOneTimeStep(period, [&] { value = Run({"otp", index}); });
            ASSERT_TRUE(time) << token.label;
            ASSERT_EQ(value.status, 0) << value.err;
            const ProcessResult shown = Run({"show", "--json", index});
            if (token.kind == "steam") {
                EXPECT_EQ(Chomp(value.out), PythonSteamCode(token.base32, *time)) << token.label;
                EXPECT_NE(shown.out.find("\"type\":\"Steam\""), std::string::npos) << shown.out;
            } else {
                const bool sha512 = token.kind == "totp-sha512";
                EXPECT_EQ(Chomp(value.out), Oathtool({sha512 ? "--totp=sha512" : "--totp=sha256",
                                                      "-b", "-d", std::to_string(token.digits),
                                                      "-s", std::to_string(period) + "s", "-N",
                                                      "@" + std::to_string(*time), token.base32}))
                    << token.label;
                EXPECT_NE(shown.out.find(sha512 ? "HMAC-SHA-512" : "HMAC-SHA-256"),
                          std::string::npos)
                    << shown.out;
                EXPECT_NE(Run({"list", "--json"})
                              .out.find(sha512 ? "\"algorithm\":\"HMAC-SHA-512\""
                                               : "\"algorithm\":\"HMAC-SHA-256\""),
                          std::string::npos);
            }
        }
    }
    // Every file that holds such tokens was read; the share of their tokens now held.
    EXPECT_GE(held, 30u);
    std::cout << "tokens held with the newer form: " << held << " of " << all << '\n';
}

// The key containers the pskc package wrote are valid by the schema, as pskctool checks it.
TEST_F(ImportCli, PskcFixturesValidateWithPskctool) {
    for (const char* name : {"tokens.pskc", "tokens_encrypted.pskc"}) {
        const ProcessResult checked = RunProcess("pskctool", {"-e", Fixture(name).string()});
        EXPECT_EQ(checked.status, 0) << name << ": " << checked.err;
        EXPECT_EQ(Chomp(checked.out), "OK") << name;
    }
}

TEST_F(ImportCli, AWrongPasswordOrAChangedByteAddsNothing) {
    int encrypted = 0;
    for (const ExpectedFile& file : *files_) {
        if (file.password.empty()) {
            continue;
        }
        ++encrypted;
        SCOPED_TRACE(file.name);
        const ProcessResult wrong =
            Run({"import", Fixture(file.name).string()}, file.password + "x\n");
        EXPECT_EQ(wrong.status, 1);
        EXPECT_NE(wrong.err.find("The password does not open"), std::string::npos) << wrong.err;
        EXPECT_TRUE(Labels().empty());
    }
    EXPECT_EQ(encrypted, 7);

    // andOTP's ciphertext with one bit flipped: the tag no longer fits.
    std::ifstream in(Fixture("andotp.json.aes"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes[40] = static_cast<char>(bytes[40] ^ 1);
    const fs::path changed = dir / "changed.json.aes";
    std::ofstream(changed, std::ios::binary) << bytes;
    const ProcessResult flipped = Run({"import", changed.string()}, "andotp secret\n");
    EXPECT_EQ(flipped.status, 1);
    EXPECT_NE(flipped.err.find("or the file was changed"), std::string::npos) << flipped.err;
    EXPECT_TRUE(Labels().empty());

    // No password at all (standard input ends): nothing is read, nothing added.
    const ProcessResult none = Run({"import", Fixture("aegis_encrypted.json").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("cancelled"), std::string::npos) << none.err;
    EXPECT_TRUE(Labels().empty());
}

// The password from --secrets-file, with standard input closed: never from the command line.
TEST_F(ImportCli, ThePasswordComesFromTheSecretsFile) {
    const fs::path secrets = dir / "secrets";
    std::ofstream(secrets) << "aegis secret\n";
    fs::permissions(secrets, fs::perms::owner_read | fs::perms::owner_write);
    const ProcessResult imported = Run(
        {"--secrets-file", secrets.string(), "import", Fixture("aegis_encrypted.json").string()});
    EXPECT_EQ(CountPrefix(imported.out, "Added: "), File("aegis_encrypted.json")->added)
        << imported.err;
    EXPECT_EQ(Labels().size(), File("aegis_encrypted.json")->tokens.size());
}

TEST_F(ImportCli, ADryRunWritesNothingAndASecondImportSkipsEveryToken) {
    const ExpectedFile* file = File("aegis.json");
    ASSERT_NE(file, nullptr);
    const ProcessResult preview = Run({"import", "--dry-run", Fixture("aegis.json").string()});
    EXPECT_EQ(preview.status, 4);  // some would be added, others are refused
    EXPECT_EQ(CountPrefix(preview.out, "Would add: "), file->added);
    EXPECT_NE(preview.out.find("nothing was written"), std::string::npos) << preview.out;
    EXPECT_FALSE(fs::exists(Data() / "zentrova5.dat"));

    ASSERT_EQ(CountPrefix(Run({"import", Fixture("aegis.json").string()}).out, "Added: "),
              file->added);
    // The same tokens from another format: each named as already there, nothing changed.
    const ProcessResult again =
        Run({"import", Fixture("aegis_encrypted.json").string()}, "aegis secret\n");
    EXPECT_EQ(again.status, 1);  // nothing added
    EXPECT_EQ(CountPrefix(again.out, "Added: "), 0);
    EXPECT_EQ(CountPrefix(again.err, "Skipped: "), file->added) << again.err;
    EXPECT_EQ(Labels().size(), file->tokens.size());
}

TEST_F(ImportCli, TransferCodesGoThroughAddLinkAndABatchMustBeWhole) {
    std::ifstream in(Fixture("migration_links.txt"));
    const std::string links((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ExpectedFile* file = File("migration.txt");
    ASSERT_NE(file, nullptr);

    const ProcessResult part = Run({"import", Fixture("migration_part.txt").string()});
    EXPECT_EQ(part.status, 1);
    EXPECT_NE(part.err.find("Transfer code 1 of 2 of the batch is missing"), std::string::npos)
        << part.err;
    EXPECT_TRUE(Labels().empty());

    const ProcessResult added = Run({"add-link"}, links);
    EXPECT_EQ(added.status, 4);  // added, but two entries use other algorithms
    EXPECT_EQ(CountPrefix(added.out, "Added: "), file->added) << added.out;
    const std::vector<std::string> labels = Labels();
    ASSERT_EQ(labels.size(), file->tokens.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i], file->tokens[i].label);
        ExpectOathtoolsValues(static_cast<int>(i), file->tokens[i]);
    }
}

// A transfer code as a phone shows it: a QR image made by qrencode, read by add-link --qr.
TEST_F(ImportCli, ATransferCodeImageAddsItsTokens) {
    std::ifstream in(Fixture("migration_single.txt"));
    std::string link;
    std::getline(in, link);
    const fs::path png = dir / "code.png";
    const ProcessResult encoded = RunProcess("qrencode", {"-o", png.string(), link});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const ProcessResult added = Run({"add-link", "--qr", png.string()});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Added: Solo: fin\nAdded: Solo: gil\n2 of 2 tokens added.\n");
    ASSERT_EQ(Labels(), (std::vector<std::string>{"Solo: fin", "Solo: gil"}));
    const ProcessResult python =
        RunProcess("/usr/bin/python3",
                   {"-c",
                    "import base64; print(base64.b32encode(bytes((57*37+i*11)&255 for i in "
                    "range(20))).decode().rstrip('='))"});
    ASSERT_EQ(python.status, 0) << python.err;
    ExpectOathtoolsValues(1, {"Solo: gil", Chomp(python.out), false, 8, 4});
}

// A batch of two transfer codes photographed one image each: add-link --qr takes both images
// (in any order) as one batch; one image alone is refused as an incomplete batch.
TEST_F(ImportCli, TransferCodesOfOneBatchInSeveralImagesAreJoined) {
    std::ifstream in(Fixture("migration_links.txt"));
    std::vector<fs::path> images;
    std::string link;
    while (std::getline(in, link)) {
        images.push_back(dir / ("code-" + std::to_string(images.size() + 1) + ".png"));
        const ProcessResult encoded = RunProcess("qrencode", {"-o", images.back().string(), link});
        ASSERT_EQ(encoded.status, 0) << encoded.err;
    }
    ASSERT_EQ(images.size(), 2u);
    const ProcessResult alone = Run({"add-link", "--qr", images[1].string()});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("Transfer code 1 of 2 of the batch is missing"), std::string::npos)
        << alone.err;
    EXPECT_TRUE(Labels().empty());

    const ExpectedFile* file = File("migration.txt");
    ASSERT_NE(file, nullptr);
    const ProcessResult both =
        Run({"add-link", "--qr", images[1].string(), "--qr", images[0].string()});
    EXPECT_EQ(both.status, 4) << both.err;  // two entries use other algorithms
    EXPECT_EQ(CountPrefix(both.out, "Added: "), file->added) << both.out;
    const std::vector<std::string> labels = Labels();
    ASSERT_EQ(labels.size(), file->tokens.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i], file->tokens[i].label);
        ExpectOathtoolsValues(static_cast<int>(i), file->tokens[i]);
    }
}

TEST_F(ImportCli, FormatsAreToldByContentOrNamedAndTheRestIsRefused) {
    // A file named by its format reads the same; a wrong name is a malformed file, not a guess.
    const ProcessResult named =
        Run({"import", "--dry-run", "--format", "2fas", Fixture("backup.2fas").string()});
    EXPECT_EQ(CountPrefix(named.out, "Would add: "), File("backup.2fas")->added);
    const ProcessResult misnamed =
        Run({"import", "--format", "pskc", Fixture("backup.2fas").string()});
    EXPECT_EQ(misnamed.status, 1);
    EXPECT_NE(misnamed.err.find("is not a valid pskc file"), std::string::npos) << misnamed.err;
    EXPECT_EQ(Run({"import", "--format", "nonsense", Fixture("backup.2fas").string()}).status, 2);

    // A text file, and Duo's export (a JSON list like andOTP's, of other objects): in no format
    // read, the formats listed and --format named.
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "shopping list\n";
    for (const fs::path& file : {text, Fixture("duo.json")}) {
        SCOPED_TRACE(file.string());
        const ProcessResult unknown = Run({"import", file.string()});
        EXPECT_EQ(unknown.status, 1);
        EXPECT_NE(unknown.err.find("is in no format Zentrova reads. It reads: links, andotp, "),
                  std::string::npos)
            << unknown.err;
        EXPECT_NE(unknown.err.find("authenticator-pro."), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find("--format"), std::string::npos) << unknown.err;
        EXPECT_TRUE(Labels().empty());
    }
}

// Other writers' PSKC: the serial number is kept (the token is found by it), a ResponseFormat
// without Encoding gives digits, and a Time or TimeDrift is refused naming it.
TEST_F(ImportCli, PskcKeepsTheSerialNumberAndNamesATimeOrigin) {
    const ExpectedFile* file = File("vendor.pskc");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->tokens.size(), 1u);
    const ProcessResult imported = Run({"import", Fixture("vendor.pskc").string()});
    EXPECT_EQ(imported.status, 4) << imported.err;
    EXPECT_NE(imported.err.find("Refused: Maker: SN-67: The token counts its time steps from "
                                "another start or with a clock drift (Time 1000)"),
              std::string::npos)
        << imported.err;
    const ProcessResult value = Run({"otp", "--serial", "SN-66"});
    ASSERT_EQ(value.status, 0) << value.err;
    EXPECT_EQ(Chomp(value.out),
              Oathtool({"--hotp", "-b", "-d", "8", "-c", "3", file->tokens[0].base32}));
}

// andOTP's current encrypted form is told by its content under any name; the form before, bare
// ciphertext, by its ".aes" ending or --format, and nothing else takes it.
TEST_F(ImportCli, AnAndOtpBackupIsToldByContentAndItsOldFormByName) {
    const fs::path renamed = dir / "phone-backup";
    fs::copy_file(Fixture("andotp-old.json.aes"), renamed);
    const ProcessResult unnamed = Run({"import", "--dry-run", renamed.string()}, "x\n");
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_NE(unnamed.err.find("in no format Zentrova reads"), std::string::npos) << unnamed.err;

    const ProcessResult named =
        Run({"import", "--dry-run", "--format", "andotp", renamed.string()}, "old andotp secret\n");
    EXPECT_EQ(named.status, 4) << named.err;
    EXPECT_EQ(CountPrefix(named.out, "Would add: "), File("andotp-old.json.aes")->added);
}

}  // namespace
}  // namespace zentrova::test
