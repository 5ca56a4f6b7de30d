// zentrova-cli add-link and export, run as a user runs them: values of the added tokens checked
// against oathtool, QR images made by qrencode (and netpbm for JPEG and for two codes in one
// image) read by the program, and QR images the program writes read by zbarimg.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "support/child_process.h"
#include "support/openssl_oracle.h"
#include "support/oracle_arithmetic.h"
#include "support/otp_oracle.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {
namespace fs = std::filesystem;

// Counts newline characters, so an empty text gives 0 and a last line without a newline is not
// counted; with one newline-terminated line per token in `list` output, this is the token count.
int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Adds helpers that compute the values a token should give and make QR images with external tools;
// program runs, the store and settings come from CliFixture.
class LinkCli : public CliFixture {
protected:
    LinkCli() : CliFixture("zentrova-link-test") {}

    // Relies on `list` printing exactly one line per token, as the expected `list` text in the
    // texts test shows.
    int TokenCount() { return CountLines(Ok({"list"})); }

    // The value of a base32 key at a moving factor: oathtool's for 6 to 8 digits. oathtool stops
    // at 8, so for 9 and 10 its 8 digits must be the value's last 8, and the whole value is
    // RFC 4226's truncation of an OpenSSL HMAC-SHA1 over a key Python's base64 module decoded.
    std::string Expected(const std::string& base32, const std::vector<std::string>& factor,
                         uint64_t movingFactor, int digits, std::string_view value) {
        // The caller's factor options come first, then the digit count capped at 8 and `-b` with
        // the base32 key; for 10 digits this passes "-d 8".
        std::vector<std::string> args = factor;
        args.insert(args.end(), {"-d", std::to_string(std::min(digits, 8)), "-b", base32});
        // For 6 to 8 digits this is already the whole expected value; for 9 or 10 it serves only
        // as a check on the value's tail.
        const std::string eight = Oathtool(args);
        if (digits <= 8) {
            return eight;
        }
        // An HOTP value is the truncated number modulo 10^digits, so its last 8 digits equal the
        // number modulo 10^8; a 10-digit 1234567890 must end in 34567890.
        EXPECT_EQ(value.substr(value.size() - 8), eight);
        // Padding is restored before decoding: `-len(s) % 8` adds as many '=' as make the length a
        // multiple of 8, none for a 56-character key; the key bytes come back as hex.
        const ProcessResult python = RunProcess(
            "python3", {"-c",
                        "import base64,sys; s=sys.argv[1]; "
                        "sys.stdout.write(base64.b32decode(s + '=' * (-len(s) % 8)).hex())",
                        base32});
        // A failed decode leaves `python.out` empty, and the value computed from it then
        // mismatches as well.
        EXPECT_EQ(python.status, 0) << python.err;
        // Computes the full 9 or 10 digits from the key bytes; for a time-based token the caller
        // passes the step number as the moving factor.
        return OracleHotp(OracleFromHex(python.out), movingFactor, digits);
    }

    // A QR image of text made by qrencode.
    fs::path QrencodePng(const std::string& text, const std::string& name) {
        // The image goes into the test directory, so every test's images are its own.
        const fs::path file = dir / name;
        // `-s 6` makes each module 6 pixels wide and `-m 4` sets a 4-module quiet zone around the
        // code.
        const ProcessResult result =
            RunProcess("qrencode", {"-o", file.string(), "-s", "6", "-m", "4", text});
        // Only a non-fatal check, so the path is returned even on failure and the later read of
        // the image fails in its own way.
        EXPECT_EQ(result.status, 0) << result.err;
        return file;
    }

    // netpbm: pngtopnm to an intermediate, then another tool over it.
    fs::path Pnm(const fs::path& png) {
        // Works on a copy of the path, so the caller's name is unchanged; first.png becomes
        // first.pnm beside it.
        const fs::path pnm = fs::path(png).replace_extension(".pnm");
        // Both paths reach `sh -c` as $1 and $2, with "sh" as $0, so they are never spliced into
        // the command text and the quotes keep them whole.
        const ProcessResult result =
            RunProcess("sh", {"-c", "pngtopnm \"$1\" > \"$2\"", "sh", png.string(), pnm.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return pnm;
    }
};

// --- Values equal oathtool's --------------------------------------------------------------------

struct TotpCase {
    // The whole line given to add-link.
    std::string link;
    // Upper case with no blanks or padding, unlike the forms some links use.
    std::string base32;  // the secret as oathtool reads it
    // Seconds per step, passed to oathtool as "<period>s" and used to turn a time into a step
    // number.
    int period;
    // 6 to 10; above 8 the value is also checked through the Python and HMAC path in Expected.
    int digits;
};

TEST_F(LinkCli, TimeBasedLinksGiveOathtoolsValues) {
    // The cases cover 6, 8 and 10 digits, so both branches of Expected run.
    const std::vector<TotpCase> cases = {
        // The common form: SHA1, 6 digits, 30 s, issuer in the label and the parameter.
        {"otpauth://totp/Example:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example",
         "JBFHX9CSUMMI2IFV", 30, 6},
        // Lower case, blanks, padding, explicit SHA1, 8 digits, 60 s.
        {"otpauth://totp/bob?secret=gezd%20gnbv%20gy3t%20qojq%20gezd%20gnbv%20gy3t%20qojq====&"
         "algorithm=sha1&digits=8&period=60",
         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 60, 8},
        // Ten digits, a 7-second step, unknown parameters.
        {"otpauth://TOTP/Shop%20%C3%A9:carol?image=https%3A%2F%2Fx%2Fi.png&secret="
         "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43UOV3HO6DZPIZDGNBVGY3TQOJQ&digits=10&period=7",
         "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43UOV3HO6DZPIZDGNBVGY3TQOJQ", 7, 10},
    };
    // All links go in one run, one per line, so the token indexes 0, 1 and 2 follow the order of
    // the cases.
    std::string input;
    for (const TotpCase& c : cases) {
        input += c.link + "\n";
    }
    // Run rather than Ok, so status, stdout and stderr can all be compared exactly.
    const ProcessResult added = Run({"add-link"}, input);
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "3 of 3 tokens added.\n");
    EXPECT_EQ(added.err, "");

    // The loop index is the token number, since add-link stored the tokens in input order.
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const TotpCase& c = cases[index];
        // Compared only when the run stayed inside one time step.
        std::string value;
        // The time returned, when there is one, is handed to oathtool with -N, so the expected
        // value is computed for the same step as the program's.
        const auto time = RunInOneTimeStep(c.period, [&] {
            value = Chomp(Ok({"otp", std::to_string(index)}));
        });
        // A case that never fit inside one step fails alone, and the remaining cases are still
        // checked.
        if (!time) {
            ADD_FAILURE() << "no run inside one time step: " << c.link;
            continue;
        }
        // The moving factor is the whole number of steps: at time 100 with a 30-second period it
        // is 100 / 30 = 3.
        EXPECT_EQ(value, Expected(c.base32,
                                  {"--totp", "-s", std::to_string(c.period) + "s", "-N",
                                   "@" + std::to_string(*time)},
                                  static_cast<uint64_t>(*time / c.period), c.digits, value))
            << c.link;
    }
}

// A counter token moves on by one each time a value is shown, and the expected values follow that.
TEST_F(LinkCli, CounterLinksGiveOathtoolsValuesFromTheirCounter) {
    struct HotpCase {
        std::string link;
        std::string base32;
        uint64_t counter;
        int digits;
    };
    // The second case has 9 digits and a counter in the millions, so Expected must take its Python
    // and HMAC path.
    const std::vector<HotpCase> cases = {
        {"otpauth://hotp/Bank:dave?secret=JBFHX9CSUMMI2IFV&counter=0", "JBFHX9CSUMMI2IFV", 0, 6},
        {"otpauth://hotp/erin?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=1234567&digits=9",
         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 1234567, 9},
    };
    std::string input;
    for (const auto& c : cases) {
        input += c.link + "\n\n";  // blank lines between links are skipped
    }
    // Two links and two blank lines gave two tokens: the blank lines count neither as links nor as
    // refusals.
    ASSERT_EQ(Ok({"add-link"}, input), "2 of 2 tokens added.\n");
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        // Each `otp` call moves the stored counter on, so the second call gives the value at
        // counter + 1, for example 1234567 and then 1234568.
        for (uint64_t step = 0; step < 2; ++step) {
            // `otp` gives its value on stdout, and Chomp drops the trailing newline before
            // comparing.
            const std::string value = Chomp(Ok({"otp", std::to_string(index)}));
            EXPECT_EQ(value, Expected(c.base32, {"--hotp", "-c", std::to_string(c.counter + step)},
                                      c.counter + step, c.digits, value))
                << c.link;
        }
    }
}

TEST_F(LinkCli, StoreWithPinTakesThePinFromTheSecretsFileAndEveryLineAsALink) {
    // The new PIN is typed twice, as entry and confirmation; this store now needs a PIN to open.
    ASSERT_EQ(Run({"change-pin"}, "2468\n2468\n").status, 0);
    // The secrets file holds the PIN and is given mode 0400, readable only by its owner.
    const fs::path secrets = SecretsFile("pin", "2468\n", 0400);
    // With the PIN read from the file, every line of standard input is taken as a link, including
    // the first.
    const ProcessResult added = Run({"--secrets-file", secrets.string(), "add-link"},
                                    "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=5\n");
    ASSERT_EQ(added.status, 0) << added.err;
    // Opening the store again needs the PIN on stdin; oathtool's value at the link's counter, 5,
    // with its default 6 digits, is the first one the token gives.
    EXPECT_EQ(Chomp(Ok({"otp", "0"}, "2468\n")),
              Oathtool({"--hotp", "-b", "-c", "5", "JBFHX9CSUMMI2IFV"}));
}

TEST_F(LinkCli, LinksTypedAtTheTerminalAreNotEchoed) {
    const std::string link = "otpauth://totp/t?secret=JBFHX9CSUMMI2IFV";
    const std::string prompt = "otpauth:// link (an empty line ends): ";
    // The prompt is answered twice: first with the link, then with an empty line that ends the
    // input.
    const ProcessResult result =
        RunOnTerminal(kCli, {"add-link"}, Environment(), {{prompt, link + "\n"}, {prompt, "\n"}});
    EXPECT_EQ(result.status, 0) << result.out;
    // The output holds everything shown on the terminal, so the missing key shows that the typed
    // link was not echoed.
    EXPECT_EQ(result.out.find("JBFHX9CSUMMI2IFV"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 of 1 tokens added."), std::string::npos) << result.out;
}

TEST_F(LinkCli, LinkIsNeverTakenFromTheCommandLine) {
    // A link given as an argument is a usage error with status 2, and nothing is read from the
    // empty input.
    const ProcessResult result = Run({"add-link", "otpauth://totp/t?secret=JBFHX9CSUMMI2IFV"}, "");
    EXPECT_EQ(result.status, 2);
    // The store holds no token afterwards: the refused argument did not lead to a partial add.
    EXPECT_EQ(TokenCount(), 0);
}

// --- Refused links ------------------------------------------------------------------------------

TEST_F(LinkCli, MalformedAndOutOfRangeLinksAreRefusedWithTheirReasonAndNothingIsAdded) {
    const std::string k = "JBFHX9CSUMMI2IFV";
    struct Refused {
        std::string link;
        std::string message;
    };
    // Each message names the first thing the parser finds wrong in its link.
    const std::vector<Refused> cases = {
        {"https://example.com/?secret=" + k, "This is not an otpauth:// link."},
        {"otpauth://motp/a?secret=" + k, "The link's type \"motp\" is neither totp nor hotp."},
        {"otpauth://totp/?secret=" + k, "The link names no account."},
        {"otpauth://totp/Issuer:%20?secret=" + k, "The link names no account."},
        {"otpauth://totp/a%2?secret=" + k,
         "The label of the link has a '%' that is not followed by two hexadecimal digits."},
        {"otpauth://totp/a%ZZb?secret=" + k,
         "The label of the link has a '%' that is not followed by two hexadecimal digits."},
        {"otpauth://totp/a%C3?secret=" + k, "The label of the link is not UTF-8 text."},
        {"otpauth://totp/a%C0%AF?secret=" + k, "The label of the link is not UTF-8 text."},
        {"otpauth://totp/a%0Ab?secret=" + k, "The label of the link contains a control character."},
        {"otpauth://totp/a?secret=" + k + "&issuer=%1B%5B31m",
         "The issuer of the link contains a control character."},
        {"otpauth://totp/a?secret=" + k + "&secret=GEZDGNBV",
         "The parameter \"secret\" appears more than once in the link."},
        {"otpauth://hotp/a?counter=1&secret=" + k + "&encoder=steam",
         "The link asks for values in the \"steam\" encoding; only decimal digits are supported."},
        {"otpauth://hotp/a?counter=18446744073709551615&secret=" + k,
         "The counter is at its last value, 18446744073709551615: the token would give no value."},
        {"otpauth://totp/a", "The link has no secret."},
        {"otpauth://totp/a?secret=", "The link has no secret."},
        {"otpauth://totp/a?secret=====", "The link has no secret."},
        {"otpauth://totp/a?secret=JBSWY3DP1",
         "The secret contains \"1\", which is not a base32 "
         "character (A-Z, 2-7)."},
        {"otpauth://totp/a?secret=JBSW=Y3DP",
         "The secret contains \"=\", which is not a base32 "
         "character (A-Z, 2-7)."},
        {"otpauth://totp/a?secret=JBSWY3DPE",
         "The secret's 9 base32 characters do not make a "
         "whole number of bytes."},
        {"otpauth://totp/a?secret=" + std::string(208, 'A') + "Q",
         "The secret's 209 base32 characters do not make a whole number of bytes."},
        {"otpauth://totp/a?secret=" + std::string(208, 'A'),
         "The secret is 130 bytes long; a token holds at most 128 bytes."},
        {"otpauth://totp/a?algorithm=SHA256&encoder=steam&secret=" + k,
         "A Steam token computes its codes with HMAC-SHA1; this one names SHA256, so its codes "
         "would be wrong."},
        {"otpauth://totp/a?algorithm=MD5&secret=" + k,
         "The algorithm \"MD5\" is unknown; Zentrova computes with SHA1, SHA256 and SHA512."},
        {"otpauth://totp/a?digits=5&secret=" + k,
         "The number of digits \"5\" is not a number from 6 to 10."},
        {"otpauth://totp/a?digits=11&secret=" + k,
         "The number of digits \"11\" is not a number from 6 to 10."},
        {"otpauth://totp/a?digits=-6&secret=" + k,
         "The number of digits \"-6\" is not a number from 6 to 10."},
        {"otpauth://totp/a?digits=&secret=" + k,
         "The number of digits \"\" is not a number from 6 to 10."},
        {"otpauth://totp/a?period=0&secret=" + k,
         "The period \"0\" is not a number of seconds from 1 to 32767."},
        {"otpauth://totp/a?period=32768&secret=" + k,
         "The period \"32768\" is not a number of seconds from 1 to 32767."},
        {"otpauth://totp/a?period=30s&secret=" + k,
         "The period \"30s\" is not a number of seconds from 1 to 32767."},
        {"otpauth://hotp/a?secret=" + k, "The hotp link has no counter."},
        {"otpauth://hotp/a?counter=18446744073709551616&secret=" + k,
         "The counter \"18446744073709551616\" is not a whole number from 0 to "
         "18446744073709551615."},
        {"otpauth://hotp/a?counter=%2B1&secret=" + k,
         "The counter \"+1\" is not a whole number from 0 to 18446744073709551615."},
    };
    for (const Refused& c : cases) {
        const ProcessResult result = Run({"add-link"}, c.link + "\n");
        EXPECT_EQ(result.status, 1) << c.link;
        // The whole stderr is compared, so no second message can hide behind the first.
        EXPECT_EQ(result.err, "Line 1: " + c.message + "\n") << c.link;
        EXPECT_EQ(result.out, "0 of 1 tokens added.\n") << c.link;
    }
    // Every link was refused, and no run added a token.
    EXPECT_EQ(TokenCount(), 0);
    // The store file was never written, since no run added a token.
    EXPECT_FALSE(fs::exists(Data() / "zentrova5.dat"));
}

TEST_F(LinkCli, DuplicatesOfStoredTokensAndOfEarlierLinesAreRefused) {
    ASSERT_EQ(Ok({"add-link"}, "otpauth://totp/Site:ann?secret=JBFHX9CSUMMI2IFV\n"),
              "1 of 1 tokens added.\n");
    // Same secret (written differently) and account: refused, from the store and within a batch;
    // another account, or another secret, is a token of its own.
    const std::string input =
        "otpauth://totp/Other:ann?secret=jbsw%20y3dp%20ehpk%203pxp&period=60\n"
        "otpauth://totp/Site:ben?secret=JBFHX9CSUMMI2IFV\n"
        "otpauth://totp/Site:ann?secret=GEZDGNBVGY3TQOJQ\n"
        "otpauth://hotp/Site:ben?secret=JBFHX9CSUMMI2IFV&counter=3\n";
    // The first line repeats the stored token's secret and account "ann" despite another issuer,
    // spelling and period; the fourth repeats the second line's secret and account even as hotp.
    const ProcessResult result = Run({"add-link"}, input);
    // Status 4 marks a run in which some lines were added and others refused; all-refused runs
    // elsewhere give 1.
    EXPECT_EQ(result.status, 4);  // some added, some refused
    EXPECT_EQ(result.out, "2 of 4 tokens added.\n");
    const std::string duplicate = "A token with this secret and account is already in the store.";
    EXPECT_EQ(result.err, "Line 1: " + duplicate + "\nLine 4: " + duplicate + "\n");
    // One stored token plus the two new ones, "Site:ben" and the "ann" with another secret.
    EXPECT_EQ(TokenCount(), 3);
}

// --- Texts ---------------------------------------------------------------------------------------

TEST_F(LinkCli, IssuerParameterWinsAndLongTextsAreCutAtCharacterBoundaries) {
    // 40 two-byte characters: 80 bytes, over the label's 63 and the account's 31.
    std::string account;
    // The same account percent-encoded: each two-byte character becomes six characters, "%C3%A9".
    std::string encoded;
    for (int i = 0; i < 40; ++i) {
        account += "\xC3\xA9";
        encoded += "%C3%A9";
    }
    // The `issuer` parameter, whose '+' reads as a space, replaces the label's "Old Name" prefix.
    const ProcessResult added = Run({"add-link"}, "otpauth://totp/Old%20Name:" + encoded +
                                                      "?secret=JBFHX9CSUMMI2IFV&issuer=New+Name\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "1 of 1 tokens added.\n");
    // The cut is reported, with what the token keeps.
    EXPECT_EQ(added.err,
              "Line 1: Added, but the account name is longer than the token keeps and "
              "was shortened to \"" +
                  account.substr(0, 30) + "\".\n");
    const std::string list = Ok({"list"});
    // index, label, serial, user name, type, counter
    const std::string label = "New Name: " + account.substr(0, 52);  // 10 + 52 bytes <= 63
    const std::string user = account.substr(0, 30);                  // 30 bytes <= 31
    // The fields are tab-separated: the serial is empty, "Time" is the type and 0 the counter.
    EXPECT_EQ(list, "0\t" + label + "\t\t" + user + "\tTime\t0\n");
    // Export writes the issuer and the account back, as much of it as the label kept.
    EXPECT_EQ(Chomp(Ok({"export", "0"})),
              "otpauth://totp/New%20Name:" + encoded.substr(0, 26 * 6) +
                  "?secret=JBFHX9CSUMMI2IFV&issuer=New%20Name&algorithm=SHA1&digits=6&period=30");
}

// --- Export --------------------------------------------------------------------------------------

TEST_F(LinkCli, ExportPrintsALinkThatAddsTheSameToken) {
    const std::string links =
        "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=41&digits=8\n"
        "otpauth://totp/amy?secret=JBFHX9CSUMMI2IFV&period=45&digits=7\n";
    // Token 0 is the counter token at 41 and token 1 the time-based one without an issuer.
    ASSERT_EQ(Ok({"add-link"}, links), "2 of 2 tokens added.\n");
    // Showing this value uses counter 41 and stores 42.
    ASSERT_EQ(Chomp(Ok({"otp", "0"})), Oathtool({"--hotp", "-b", "-c", "41", "-d", "8",
                                                 "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}));
    // The counter moved on: the link carries the next one.
    EXPECT_EQ(Ok({"export", "0"}),
              "otpauth://hotp/Bank:dave?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bank&"
              "algorithm=SHA1&digits=8&counter=42\n");
    // With no issuer in the label or parameters, export writes no `issuer` parameter.
    EXPECT_EQ(Ok({"export", "1"}),
              "otpauth://totp/amy?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=7&period=45\n");
}

TEST_F(LinkCli, ExportRefusesTokensALinkCannotExpress) {
    // A counter token from an 18-digit seed whose values carry a Luhn check digit: family '0',
    // the serial's Luhn digit, parameters 00036 (6 digits, check digit), ten secret digits and
    // the Luhn digit of all that.
    const std::string serial = "1234567890";
    // One family digit, one check digit, five parameter digits and ten secret digits, with the
    // final Luhn digit added next: 18 digits in all.
    std::string seed = "0" + std::to_string(test::LuhnCheckDigit(serial)) + "00036" + "5555555555";
    seed += std::to_string(test::LuhnCheckDigit(seed));
    // `--seed -` reads the seed from standard input.
    ASSERT_EQ(
        Run({"install", "--name", "Seeded", "--serial", serial, "--seed", "-"}, seed + "\n").status,
        0);
    // Export is refused with status 1 and prints no link on stdout, only the reason on stderr.
    const ProcessResult refused = Run({"export", "0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "This token's passwords carry a check digit, which a link cannot express.\n");
    const fs::path png = dir / "refused.png";
    // The QR form is refused just the same, and no image is left behind.
    EXPECT_EQ(Run({"export", "0", "--qr", png.string()}).status, 1);
    EXPECT_FALSE(fs::exists(png));

    // Only token 0 exists, so number 5 is refused with its own message.
    const ProcessResult missing = Run({"export", "5"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "There is no token number 5.\n");
}

// --- QR codes ------------------------------------------------------------------------------------

TEST_F(LinkCli, QrImagesFromQrencodeAddTheirTokens) {
    const std::string first = "otpauth://totp/Example:qr@example.com?secret=JBFHX9CSUMMI2IFV";
    const std::string second =
        "otpauth://hotp/Other:qr2?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=9";
    // The first code is added from a PNG made by qrencode.
    const fs::path png = QrencodePng(first, "first.png");
    ASSERT_EQ(Ok({"add-link", "--qr", png.string()}), "1 of 1 tokens added.\n");

    // The same code as JPEG (netpbm) is a duplicate now; the second code in JPEG is added.
    const fs::path jpeg = dir / "second.jpg";
    // The second code goes from PNG through PNM to JPEG at quality 85, so reading must cope with
    // lossy compression.
    const fs::path secondPnm = Pnm(QrencodePng(second, "second.png"));
    ASSERT_EQ(RunProcess("sh", {"-c", "pnmtojpeg -quality 85 \"$1\" > \"$2\"", "sh",
                                secondPnm.string(), jpeg.string()})
                  .status,
              0);
    // The counter token is now token 1 and gives the value at its link's counter, 9.
    EXPECT_EQ(Ok({"add-link", "--qr", jpeg.string()}), "1 of 1 tokens added.\n");
    EXPECT_EQ(Chomp(Ok({"otp", "1"})),
              Oathtool({"--hotp", "-b", "-c", "9", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}));

    // Two codes side by side in one image: both read, each refused here as a duplicate.
    const fs::path both = dir / "both.png";
    // The first code's PNG from earlier is reused to make its PNM.
    const fs::path firstPnm = Pnm(dir / "first.png");
    // `pnmcat -white -lr` puts the two codes side by side, filling any gap with white, and the
    // result is written as one PNG.
    ASSERT_EQ(RunProcess("sh", {"-c", "pnmcat -white -lr \"$1\" \"$2\" | pnmtopng > \"$3\"", "sh",
                                firstPnm.string(), secondPnm.string(), both.string()})
                  .status,
              0);
    const ProcessResult twice = Run({"add-link", "--qr", both.string()});
    // Every code found was refused, so the status is 1 rather than 4.
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.out, "0 of 2 tokens added.\n");
    // One error line per code found in the image shows that both codes were read.
    EXPECT_EQ(CountLines(twice.err), 2) << twice.err;
    EXPECT_EQ(TokenCount(), 2);
}

TEST_F(LinkCli, QrImagesWithoutLinksOrNotImagesAreRefused) {
    // A valid QR code whose text is not a link.
    const fs::path text = QrencodePng("just some text", "text.png");
    const ProcessResult notLink = Run({"add-link", "--qr", text.string()});
    EXPECT_EQ(notLink.status, 1);
    // Errors from an image are numbered by code, "QR code 1", instead of by line.
    EXPECT_EQ(notLink.err, "QR code 1: This is not an otpauth:// link.\n");

    const fs::path blank = dir / "blank.png";
    // A plain white 50 by 50 image with no code in it.
    ASSERT_EQ(
        RunProcess("sh", {"-c", "pbmmake -white 50 50 | pnmtopng > \"$1\"", "sh", blank.string()})
            .status,
        0);
    const ProcessResult noCode = Run({"add-link", "--qr", blank.string()});
    EXPECT_EQ(noCode.status, 1);
    EXPECT_EQ(noCode.err, "No QR code was found in the image.\n");

    // A text file holding a link, given where an image is expected.
    const fs::path notImage = dir / "links.txt";
    ASSERT_EQ(RunProcess("sh", {"-c", "echo otpauth://totp/a?secret=JBFHX9CSUMMI2IFV > \"$1\"",
                                "sh", notImage.string()})
                  .status,
              0);
    const ProcessResult wrongKind = Run({"add-link", "--qr", notImage.string()});
    EXPECT_EQ(wrongKind.status, 1);
    EXPECT_EQ(wrongKind.err,
              "The file " + notImage.string() + " is neither a PNG nor a JPEG image.\n");

    // A truncated copy of a valid PNG must be reported as damaged, not as the wrong kind of file.
    const fs::path cut = dir / "cut.png";
    fs::copy_file(text, cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    EXPECT_EQ(Run({"add-link", "--qr", cut.string()}).err,
              "The image " + cut.string() + " is damaged.\n");
    // A path with no file behind it gives a third message, "cannot be read".
    EXPECT_EQ(Run({"add-link", "--qr", (dir / "missing.png").string()}).err,
              "The image " + (dir / "missing.png").string() + " cannot be read.\n");
    // None of the refused images added a token.
    EXPECT_EQ(TokenCount(), 0);
}

TEST_F(LinkCli, WithoutItsModulesOnlyTheirCommandsFail) {
    // The program alone, without zentrova-qr.so beside it (nor installed): every other command
    // runs, since the module is loaded only when a QR image is read or written.
    const fs::path alone = dir / "bin" / "zentrova-cli";
    fs::create_directories(alone.parent_path());
    // A copy of the program alone in a directory without its modules.
    fs::copy_file(kCli, alone);
    const auto run = [&](const std::vector<std::string>& args, std::string_view input) {
        return RunProcess(alone.string(), args, {.input = input, .environment = Environment()});
    };
    // Adding from typed links needs no module.
    EXPECT_EQ(run({"add-link"}, "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV\n").status, 0);
    // The image does not exist, yet the message concerns the module, so the module is loaded
    // before the file is read.
    const ProcessResult read = run({"add-link", "--qr", (dir / "any.png").string()}, "");
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("QR images cannot be read or written: "), std::string::npos)
        << read.err;
    // Exporting as QR needs the same module and fails, while the text export after it works.
    EXPECT_EQ(run({"export", "0", "--qr", (dir / "out.png").string()}, "").status, 1);
    EXPECT_EQ(run({"export", "0"}, "").status, 0);

    // Without zentrova-keyring.so the keyring command says which module could not be loaded.
    const ProcessResult keyring = run({"keyring", "off"}, "");
    EXPECT_EQ(keyring.status, 1);
    EXPECT_NE(keyring.err.find("The login keyring (Secret Service) could not be used: "),
              std::string::npos)
        << keyring.err;
    EXPECT_NE(keyring.err.find("zentrova-keyring.so"), std::string::npos) << keyring.err;
}

TEST_F(LinkCli, TheProgramLinksNoneOfTheModulesLibraries) {
    // tpm2-tss, libcurl, libcrypto and libsecret (with glib, gio and gcrypt) are mapped only by
    // zentrova-tpm.so, zentrova-http.so, zentrova-crypto.so and zentrova-keyring.so, never at the
    // start of every command.
    const ProcessResult dynamic = RunProcess("objdump", {"-p", kCli}, {});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    // Requiring NEEDED lines keeps the check from passing on output that lists no libraries at
    // all.
    ASSERT_NE(dynamic.out.find("NEEDED"), std::string::npos);
    for (const char* library : {"libtss2", "libsecret", "libglib", "libgio", "libgobject",
                                "libgcrypt", "libcrypto", "libcurl"}) {
        // Matched as a substring, so any needed library whose name contains the prefix fails the
        // test.
        EXPECT_EQ(dynamic.out.find(library), std::string::npos) << library;
    }
}

TEST_F(LinkCli, ACopiedInstallationFindsWhatItShipsBesideItself) {
    // The installed layout under a root of its own, away from the build tree: the program finds
    // zentrova-qr.so and the language module relative to its own directory.
    const fs::path root = dir / "root";
    // The install directories are joined under a root of the test's own, away from the build tree.
    const fs::path program = root / ZENTROVA_BIN_INSTALL_DIR / "zentrova-cli";
    const fs::path module = root / ZENTROVA_MODULE_INSTALL_DIR / "zentrova-qr.so";
    const fs::path language = root / ZENTROVA_RESOURCE_INSTALL_DIR / "strings/ZentrovaSpanish.lang";
    for (const fs::path& file : {program, module, language}) {
        fs::create_directories(file.parent_path());
    }
    fs::copy_file(kCli, program);
    fs::copy_file(ZENTROVA_BINARY_DIR "/zentrova-qr.so", module);
    fs::copy_file(ZENTROVA_SOURCE_DIR "/resources/strings/ZentrovaSpanish.lang", language);
    // Selects the language whose strings file was copied; the messages checked below are in that
    // language.
    WriteSettings("Language=10\n");
    const auto run = [&](const std::vector<std::string>& args, std::string_view input) {
        return RunProcess(program.string(), args, {.input = input, .environment = Environment()});
    };
    ASSERT_EQ(run({"add-link"}, "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV\n").status, 0);
    const fs::path png = dir / "copied.png";
    // Writing a QR image needs zentrova-qr.so, so success shows it was found relative to the
    // copied program.
    const ProcessResult written = run({"export", "0", "--qr", png.string()}, "");
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.err, "Código QR escrito en " + png.string() + ".\n");
    // Errors come from the copied language file as well.
    EXPECT_EQ(run({"otp", "7"}, "").err, "No existe el token número 7.\n");

    // Without the module in its place, the message names where it belongs.
    fs::remove(module);
    // The expected path is lexically normalised, as in the message the program writes, so any "."
    // or ".." segments from the joined install directories do not break the comparison.
    EXPECT_EQ(run({"export", "0", "--qr", png.string()}, "").err,
              "No se pueden leer ni escribir imágenes QR: no se pudo cargar " +
                  module.lexically_normal().string() + ".\n");
}

TEST_F(LinkCli, ExportedQrCodeIsReadByZbarimg) {
    // The label has percent-encoded UTF-8 in both the issuer and the account, so the image must
    // carry non-ASCII text intact.
    ASSERT_EQ(Ok({"add-link"},
                 "otpauth://totp/Caf%C3%A9%20Bar:zo%C3%AB?secret=JBFHX9CSUMMI2IFV&digits=8\n"),
              "1 of 1 tokens added.\n");
    // The text form of the link, against which the image's content is compared.
    const std::string link = Chomp(Ok({"export", "0"}));
    const fs::path png = dir / "export.png";
    const ProcessResult written = Run({"export", "0", "--qr", png.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");  // the link goes into the image only
    EXPECT_EQ(written.err, "QR code written to " + png.string() + ".\n");
    // `--raw` prints only the decoded text and `-q` drops zbarimg's summary, so the output is the
    // link plus a newline.
    const ProcessResult zbar = RunProcess("zbarimg", {"--raw", "-q", png.string()});
    ASSERT_EQ(zbar.status, 0) << zbar.err;
    EXPECT_EQ(Chomp(zbar.out), link);

    // And the program reads its own image back as the same token (a duplicate now).
    EXPECT_EQ(Run({"add-link", "--qr", png.string()}).err,
              "QR code 1: A token with this secret and account is already in the store.\n");
}

}  // namespace
}  // namespace zentrova::test
