// The bounded reader of regular files: every kind of file in the way is refused at once, with
// its reason, and a file is read whole only up to its bound.
#include "store/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace zentrova {
namespace {

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    test::TempDir dir("zentrova-regular-file");
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    // "exact" holds exactly the 100-byte bound used below and "over" one byte more, so the pair
    // pins where TooLarge starts.
    test::WriteFileText(dir / "exact", std::string(100, 'x'));
    test::WriteFileText(dir / "over", std::string(101, 'x'));
    // An empty regular file is accepted, not refused.
    test::WriteFileText(dir / "empty", "");
    struct Case {
        std::filesystem::path file;
        FileProblem problem;
        std::string reason;
    };
    const Case cases[] = {
        {dir.Path(), FileProblem::Directory, "is a directory"},
        {fifo, FileProblem::NotRegular, "is not a regular file"},
        {"/dev/zero", FileProblem::NotRegular, "is not a regular file"},
        {dir / "missing", FileProblem::Missing, "does not exist"},
        {dir / "exact" / "below", FileProblem::Missing, "does not exist"},
        {dir / "over", FileProblem::TooLarge, "is too large"},
        {dir / "exact", FileProblem::None, ""},
        {dir / "empty", FileProblem::None, ""},
    };
    // The cases cover a directory, a fifo, a character device, a missing path and a path running
    // through a regular file, each with its expected problem and reason text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const FileContents contents = ReadRegularFile(c.file, 100);
        EXPECT_EQ(contents.problem, c.problem);
        EXPECT_EQ(FileProblemReason(contents), c.reason);
        if (c.problem == FileProblem::TooLarge) {
            // A TooLarge result reports the bound it exceeded, 100 here.
            EXPECT_EQ(contents.bound, 100u);
        }
        // Any refusal leaves bytes empty: nothing partial is handed back.
        if (c.problem != FileProblem::None) {
            EXPECT_EQ(contents.bytes, "");
        }
    }
    // At exactly the bound the file comes back whole, all 100 bytes.
    EXPECT_EQ(ReadRegularFile(dir / "exact", 100).bytes, std::string(100, 'x'));
}

TEST(ReadRegularFile, AFileWithoutReadPermissionIsUnreadable) {
    // Root passes permission checks, so mode 0 would not make the file unreadable and the test is
    // skipped.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    test::TempDir dir("zentrova-regular-file");
    test::WriteFileText(dir / "locked", "secret");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    const FileContents contents = ReadRegularFile(dir / "locked", 100);
    EXPECT_EQ(contents.problem, FileProblem::Unreadable);
    // The reason is "cannot be read: " followed by the system's error text.
    EXPECT_EQ(FileProblemReason(contents), "cannot be read: Permission denied");
}

}  // namespace
}  // namespace zentrova
