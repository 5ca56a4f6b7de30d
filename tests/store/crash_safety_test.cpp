// Saves on a real file system that are killed or fail half-way: afterwards the store file is the
// previous store or the new one, complete, never anything else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "store/data_directory.h"
#include "store/save_fault.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/store_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

constexpr int kTokens = 20;  // about 20 KB: a save takes several writes' worth of time
const std::string kPin = "8642";

std::string Label(uint64_t generation) {
    return "generation " + std::to_string(generation);
}

// Every token of one save carries the same generation in its label and counter.
void StampGeneration(TokenStore& store, uint64_t generation) {
    for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
        store.SetLabel(i, Label(generation));
    }
}

// The generation of a complete, consistent store, or nothing (with test failures) otherwise.
std::optional<uint64_t> LoadGeneration(const fs::path& dir) {
    TokenStore store(test::TestStoreOptions(dir));
    if (!store.LoadHeader() || !store.CheckPin(kPin) || !store.LoadRecords()) {
        ADD_FAILURE() << "store does not load: status " << static_cast<int>(store.Status())
                      << ", damage " << static_cast<int>(store.Damage());
        return std::nullopt;
    }
    store.ForbidWriteBack();
    EXPECT_EQ(store.Damage(), StoreDamage::None);
    if (store.GetTokenCount() != kTokens) {
        ADD_FAILURE() << "store holds " << store.GetTokenCount() << " tokens";
        return std::nullopt;
    }
    const std::string label(TextField(store.GetToken(0)->label));
    for (int32_t i = 0; i < kTokens; ++i) {
        const TokenRecord token = *store.GetToken(i);
        TokenRecord expected = test::SampleToken(i);
        SetTextField(expected.label, label);
        if (test::RecordBytes(token) != test::RecordBytes(expected)) {
            ADD_FAILURE() << "token " << i << " is not the one saved with " << label;
            return std::nullopt;
        }
    }
    if (label.rfind("generation ", 0) != 0) {
        ADD_FAILURE() << "unexpected label " << label;
        return std::nullopt;
    }
    return std::stoull(label.substr(11));
}

// Every file in the data directory except the store and leftover temporary files of killed saves.
std::vector<std::string> UnexpectedFiles(const fs::path& dir) {
    std::vector<std::string> unexpected;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name != kStoreFileName && name.rfind(".zentrova5.dat.", 0) != 0) {
            unexpected.push_back(name);
        }
    }
    return unexpected;
}

int TemporaryFiles(const fs::path& dir) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        count += entry.path().filename().string().rfind(".zentrova5.dat.", 0) == 0 ? 1 : 0;
    }
    return count;
}

void SaveGeneration(const fs::path& dir, uint64_t generation) {
    TokenStore store(test::TestStoreOptions(dir));
    for (int i = 0; i < kTokens; ++i) {
        store.AddToken(test::SampleToken(i));
    }
    StampGeneration(store, generation);
    store.SetPin(kPin);
    ASSERT_TRUE(store.Save());
}

// The child: opens the store, then saves new generations until it is killed, reporting each
// completed save's generation on the pipe. Never returns.
[[noreturn]] void SaveUntilKilled(const fs::path& dir, int reportFd) {
    TokenStore store(test::TestStoreOptions(dir));
    if (!store.LoadHeader() || !store.CheckPin(kPin) || !store.LoadRecords() ||
        store.GetTokenCount() != kTokens) {
        ::_exit(3);
    }
    uint64_t generation = std::stoull(std::string(TextField(store.GetToken(0)->label)).substr(11));
    for (;;) {
        ++generation;
        StampGeneration(store, generation);
        if (!store.Save()) {
            ::_exit(4);
        }
        if (::write(reportFd, &generation, sizeof generation) != sizeof generation) {
            ::_exit(5);
        }
    }
}

TEST(CrashSafetyTest, SavesKilledAtRandomMomentsLeaveACompleteStore) {
    test::TempDir dir;
    SaveGeneration(dir.Path(), 0);
    uint64_t stored = 0;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kKills = 220;
    int newerFound = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            SaveUntilKilled(dir.Path(), fds[1]);
        }
        ::close(fds[1]);

        // Wait for the child's first completed save, so that it is in its save loop, then kill it
        // at a random moment of the following saves.
        uint64_t reported = 0;
        ASSERT_EQ(::read(fds[0], &reported, sizeof reported),
                  static_cast<ssize_t>(sizeof reported));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;
        uint64_t next = 0;
        while (::read(fds[0], &next, sizeof next) == static_cast<ssize_t>(sizeof next)) {
            reported = next;
        }
        ::close(fds[0]);

        // The last completed save, or the one after it if the kill fell between its rename and
        // its report.
        const auto loaded = LoadGeneration(dir.Path());
        ASSERT_TRUE(loaded.has_value());
        ASSERT_TRUE(*loaded == reported || *loaded == reported + 1)
            << "loaded generation " << *loaded << ", last reported " << reported;
        newerFound += *loaded == reported + 1 ? 1 : 0;
        ASSERT_GT(*loaded, stored);
        stored = *loaded;
        EXPECT_EQ(UnexpectedFiles(dir.Path()), std::vector<std::string>{});
    }
    RecordProperty("kills", kKills);
    RecordProperty("killed_after_rename", newerFound);
    RecordProperty("temporary_files_left", TemporaryFiles(dir.Path()));
}

// Temporary files of saves killed long ago go with the next successful save; recent ones stay, as
// they may belong to a save still running in another process.
TEST(CrashSafetyTest, StaleTemporaryFilesAreRemoved) {
    test::TempDir dir;
    SaveGeneration(dir.Path(), 1);
    const fs::path stale = dir / ".zentrova5.dat.Ab3dE9";
    const fs::path fresh = dir / ".zentrova5.dat.Qx7pL2";
    const fs::path other = dir / ".zentrova5.dat.keep-me";
    for (const fs::path& file : {stale, fresh, other}) {
        test::WriteFileText(file, "partial store");
    }
    const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(stale, twoHoursAgo);
    fs::last_write_time(other, twoHoursAgo);

    SaveGeneration(dir.Path(), 2);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other)) << "not a name that a save makes";
    EXPECT_EQ(LoadGeneration(dir.Path()), 2u);
}

class FailingSaveTest : public ::testing::TestWithParam<SaveStep> {};

// Each step of the save fails in turn: Save reports status 2, the previous file is byte for byte
// what it was, no temporary file is left, and a later save works.
TEST_P(FailingSaveTest, PreviousStoreSurvives) {
    test::TempDir dir;
    SaveGeneration(dir.Path(), 1);
    const fs::path file = dir / kStoreFileName;
    const std::vector<uint8_t> before = ReadFileBytes(file);

    TokenStore store(test::TestStoreOptions(dir.Path()));
    ASSERT_TRUE(store.LoadHeader());
    ASSERT_TRUE(store.CheckPin(kPin));
    ASSERT_TRUE(store.LoadRecords());
    const StoreHeader headerBefore = store.Header();
    StampGeneration(store, 2);
    {
        int calls = 0;
        ScopedSaveFault fault([&](SaveStep step) {
            ++calls;
            return step == GetParam();
        });
        EXPECT_FALSE(store.Save());
        EXPECT_GT(calls, 0);
    }
    EXPECT_EQ(store.Status(), StoreStatus::WriteFailed);
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
    EXPECT_EQ(UnexpectedFiles(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(std::memcmp(&store.Header(), &headerBefore, sizeof headerBefore), 0)
        << "a failed save leaves the header as it was";
    EXPECT_EQ(LoadGeneration(dir.Path()), 1u);

    ASSERT_TRUE(store.Save());
    EXPECT_EQ(LoadGeneration(dir.Path()), 2u);
    store.ForbidWriteBack();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FailingSaveTest,
                         ::testing::Values(SaveStep::RecordKey, SaveStep::CreateTemporary,
                                           SaveStep::Write, SaveStep::Sync, SaveStep::Rename));

// Keeping a damaged file aside can fail too: then nothing is written over it.
TEST(CrashSafetyTest, DamagedStoreSurvivesAFailedKeepAside) {
    test::TempDir dir;
    SaveGeneration(dir.Path(), 1);
    const fs::path file = dir / kStoreFileName;
    std::vector<uint8_t> damaged = ReadFileBytes(file);
    damaged.resize(damaged.size() - 100);
    test::WriteFileBytes(file, damaged);

    TokenStore store(test::TestStoreOptions(dir.Path()));
    store.LoadHeader();
    ASSERT_TRUE(store.CheckPin(kPin));
    EXPECT_FALSE(store.LoadRecords());
    ASSERT_EQ(store.Damage(), StoreDamage::TruncatedFrame);
    {
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::KeepAside; });
        EXPECT_FALSE(store.Save());
    }
    EXPECT_EQ(store.Status(), StoreStatus::WriteFailed);
    EXPECT_EQ(ReadFileBytes(file), damaged);
    EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
    EXPECT_FALSE(fs::exists(store.KeptAsidePath()));

    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(store.KeptAsidePath()), damaged);
    store.ForbidWriteBack();
}

// A data directory that cannot be created: the save fails before anything is written.
TEST(CrashSafetyTest, DataDirectoryThatCannotBeCreated) {
    test::TempDir dir;
    test::WriteFileText(dir / "blocked", "a file where the folder should be");
    TokenStore blocked(test::TestStoreOptions(dir / "blocked" / "zentrova"));
    blocked.AddToken(test::SampleToken(1));
    EXPECT_FALSE(blocked.Save());
    EXPECT_EQ(blocked.Status(), StoreStatus::WriteFailed);
    EXPECT_EQ(ReadFileBytes(dir / "blocked"), test::Bytes("a file where the folder should be"));
}

// A read-only data directory, a real failure of the file system. Permissions do not stop root, so
// the saving child drops to the unprivileged user "nobody" (65534) when the test runs as root.
TEST(CrashSafetyTest, ReadOnlyDataDirectory) {
    test::TempDir dir;
    SaveGeneration(dir.Path(), 1);
    const fs::path file = dir / kStoreFileName;
    const std::vector<uint8_t> before = ReadFileBytes(file);
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root) {
        ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        // The parent folders must let "nobody" through.
        for (fs::path up = dir.Path().parent_path(); up != up.parent_path();
             up = up.parent_path()) {
            struct stat info {};
            if (::stat(up.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) {
                GTEST_SKIP() << up << " is closed to other users";
            }
        }
    }
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(10);
        }
        TokenStore store(test::TestStoreOptions(dir.Path()));
        if (!store.LoadHeader() || !store.CheckPin(kPin) || !store.LoadRecords()) {
            ::_exit(11);
        }
        StampGeneration(store, 2);
        const bool saved = store.Save();
        const bool reported = store.Status() == StoreStatus::WriteFailed;
        store.ForbidWriteBack();
        ::_exit(saved ? 12 : reported ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 11: store does not load, "
                                         "12: the save succeeded, 13: wrong status";
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(TemporaryFiles(dir.Path()), 0);
    EXPECT_EQ(LoadGeneration(dir.Path()), 1u);
}

}  // namespace
}  // namespace zentrova
