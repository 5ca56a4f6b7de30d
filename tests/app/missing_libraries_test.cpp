// A broken install whose crypto module and libxml2 cannot be opened: every file that needs one is
// refused with the loader's words, before any password is asked for, and files that need
// neither still read. The program opens other file names than the installed libraries, set
// before anything in this process asked for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/imports.h"
#include "app/strings.h"
#include "app/token_transfer.h"
#include "transfer/backup_file.h"
#include "transfer/importers.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {
namespace {

constexpr const char* kNoCrypto = "zentrova-no-such-crypto.so";
constexpr const char* kNoXml = "libzentrova-no-such-xml2.so.2";

bool LibrariesMissing() {
    static const bool set =
        transfer::UseCryptoModuleForTesting(kNoCrypto) && transfer::UseXmlLibraryForTesting(kNoXml);
    return set;
}

const StringTable& English() {
    return StringTable::English();
}

// The message names the library (in the loader's words) or the module (where it was looked for).
bool NamesMissing(const std::string& text, const char* file) {
    return text.starts_with("A library Zentrova needs for this could not be loaded: ") &&
           text.find(file) != std::string::npos;
}

TEST(MissingLibraries, ImportsThatNeedALibraryNameIt) {
    ASSERT_TRUE(LibrariesMissing());
    int asked = 0;
    const ImportPasswordPrompt prompt = [&]() -> std::optional<std::string> {
        ++asked;
        return "a password";
    };
    struct Case {
        const char* file;
        std::string content;
        const char* library;
    };
    const Case cases[] = {
        {"aegis.json",
         R"({"version":1,"header":{"slots":[{"type":1}],"params":{"nonce":"00112233445566778899aabb",)"
         R"("tag":"00112233445566778899aabbccddeeff"}},"db":"AAAA"})",
         kNoCrypto},
        {"keepass.xml", "<?xml version=\"1.0\"?><KeePassFile><Root/></KeePassFile>", kNoXml},
        {"tokens.pskc",
         "<?xml version=\"1.0\"?><KeyContainer Version=\"1.0\" "
         "xmlns=\"urn:ietf:params:xml:ns:keyprov:pskc\"/>",
         kNoXml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportReading reading = ReadImport(c.content, ImportFormat::Unknown, prompt, c.file);
        EXPECT_EQ(reading.problem, ImportProblem::LibraryMissing);
        EXPECT_TRUE(reading.entries.empty());
        EXPECT_TRUE(NamesMissing(ImportProblemText(English(), reading, c.file), c.library))
            << ImportProblemText(English(), reading, c.file);
    }
    EXPECT_EQ(asked, 0);

    // A plain file needs neither.
    const ImportReading links = ReadImport("otpauth://totp/Site:ann?secret=GEZDGNBVGY3TQOJQ",
                                           ImportFormat::Unknown, prompt, "links");
    EXPECT_EQ(links.problem, ImportProblem::None);
    EXPECT_EQ(links.entries.size(), 1u);
}

TEST(MissingLibraries, BackupsAreNeitherWrittenNorOpenedAndSayWhy) {
    ASSERT_TRUE(LibrariesMissing());
    EXPECT_TRUE(NamesMissing(EncryptionUnavailableText(English()), kNoCrypto))
        << EncryptionUnavailableText(English());

    // A well-formed header (scrypt 2^16, r 8, p 1) and an empty content with its tag.
    std::vector<uint8_t> file(kBackupHeaderBytes + 16, 0);
    std::memcpy(file.data(), kBackupMagic, sizeof kBackupMagic);
    const uint8_t fields[] = {0, 1, kBackupKdfScrypt, 16, 0, 0, 0, 8, 0, 0, 0, 1};
    std::memcpy(file.data() + sizeof kBackupMagic, fields, sizeof fields);
    int asked = 0;
    bool cancelled = true;
    const BackupOpening opening = OpenBackupFile(
        file,
        [&](bool) -> std::optional<std::string> {
            ++asked;
            return "a password";
        },
        &cancelled);
    EXPECT_EQ(opening.problem, BackupProblem::LibraryMissing);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(NamesMissing(BackupProblemText(English(), opening.problem, "b.zbak"), kNoCrypto));
    EXPECT_EQ(OpenBackup(file, "a password").problem, BackupProblem::LibraryMissing);
}

}  // namespace
}  // namespace zentrova
