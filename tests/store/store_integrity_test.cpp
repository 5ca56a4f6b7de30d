// The store file's integrity tag and the doors around it: the tag checked against OpenSSL, every
// single-byte change of a tagged store noticed without a wrong token ever loading, untagged and
// stale-tagged stores still opening, a change by another program told from the content alone,
// and files that are not regular, symbolic links, newer formats and failed directory flushes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "store/data_directory.h"
#include "store/save_fault.h"
#include "store/store_lock.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/store_oracle.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RecordBytes;
using test::SampleToken;
using test::WriteFileBytes;

constexpr std::size_t kHeader = 188;
constexpr std::size_t kFrame = 980;
constexpr std::size_t kTag = 60;  // reserved2

std::string View(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), length);
}

class StoreIntegrityTest : public ::testing::Test {
protected:
    TokenStore::Options Options() const { return test::TestStoreOptions(dir_.Path()); }
    fs::path StoreFile() const { return dir_ / kStoreFileName; }

    std::vector<uint8_t> SaveSamples(int n, std::string_view pin = {}) {
        TokenStore store(Options());
        if (!pin.empty()) {
            store.SetPin(pin);
        }
        for (int i = 0; i < n; ++i) {
            store.AddToken(SampleToken(i));
        }
        EXPECT_TRUE(store.Save());
        return ReadFileBytes(StoreFile());
    }

    // What a program sees at start-up: header, the PIN when one is set, records.
    struct Seen {
        bool opened = false;  // header read and, with a PIN, the PIN accepted
        StoreDamage damage = StoreDamage::None;
        bool newer = false;
        std::vector<std::string> records;
    };
    Seen Look(std::string_view pin = kFactoryDefaultPin) {
        TokenStore store(Options());
        Seen seen;
        seen.opened = store.LoadHeader() && (!store.IsPinEnabled() || store.CheckPin(pin));
        if (seen.opened) {
            store.LoadRecords();
            for (int32_t i = 0; i < store.GetTokenCount(); ++i) {
                seen.records.push_back(RecordBytes(*store.GetToken(i)));
            }
        }
        seen.damage = store.Damage();
        seen.newer = store.NewerFormat();
        return seen;
    }

    test::TempDir dir_{"zentrova-integrity-test"};
};

// The tag, written from its description with OpenSSL: the key is HMAC-SHA-256 under the storeKey
// of "zentrova store tag"; the file tag covers the whole file with its own 24 bytes zero; the
// witness copies recordKeyCipher's first 8 bytes; frame code s covers recordKeyCipher, s and the
// frames of group s (one frame per code up to 26 tokens, then ceil(n / 26) frames; a long file's
// codes are computed on two threads).
TEST_F(StoreIntegrityTest, TagIsTheDescribedHmac) {
    for (const uint32_t count : {3u, 300u}) {
        SCOPED_TRACE(testing::Message() << count << " tokens");
        const std::vector<uint8_t> file = SaveSamples(static_cast<int>(count), "2468");
        const std::vector<uint8_t> storeKey =
            test::HandStoreKey("2468", test::TestDeviceIdBytes(1));
        const std::vector<uint8_t> tagKey = test::OpenSslHmacSha256(storeKey, "zentrova store tag");

        std::vector<uint8_t> zeroed = file;
        std::fill_n(zeroed.begin() + kTag, 24, uint8_t{0});
        const std::vector<uint8_t> fileTag =
            test::OpenSslHmacSha256(tagKey, View(zeroed, 0, zeroed.size()));
        EXPECT_EQ(View(file, kTag, 16), View(fileTag, 0, 16));
        EXPECT_EQ(View(file, kTag + 16, 8), View(file, 23, 8));
        const uint32_t perCode = count <= 26 ? 1 : (count + 25) / 26;
        for (uint32_t slot = 0; slot < 26; ++slot) {
            std::string expected(4, '\0');
            const uint32_t first = slot * perCode;
            if (first < count) {
                const uint32_t frames = std::min(perCode, count - first);
                std::string data = View(file, 23, 16);
                data.append({static_cast<char>(slot), 0, 0, 0});
                data += View(file, kHeader + first * kFrame, frames * kFrame);
                expected = View(test::OpenSslHmacSha256(tagKey, data), 0, 4);
            }
            EXPECT_EQ(View(file, kTag + 24 + slot * 4, 4), expected) << "frame code " << slot;
        }
    }
}

// Every byte of a tagged store flipped in turn (header fields, verifier, key, tag, witness, frame
// codes, each frame's length, body and last block): each change is noticed (the store does not
// open, or reports damage, or opens read-only as a newer format), and every token that loads is
// exactly one of the saved ones, in order.
TEST_F(StoreIntegrityTest, EverySingleByteChangeIsNoticedAndNoWrongTokenLoads) {
    for (const char* pin : {"", "2468"}) {
        SCOPED_TRACE(*pin != 0 ? "with a PIN" : "without a PIN");
        const std::vector<uint8_t> good = SaveSamples(2, pin);
        const std::string usedPin = *pin != 0 ? pin : kFactoryDefaultPin;
        std::vector<std::string> saved = {RecordBytes(SampleToken(0)), RecordBytes(SampleToken(1))};
        int noticed = 0;
        for (std::size_t at = 0; at < good.size(); ++at) {
            std::vector<uint8_t> file = good;
            file[at] ^= static_cast<uint8_t>(1u << (at % 8));
            WriteFileBytes(StoreFile(), file);
            const Seen seen = Look(usedPin);
            const bool wasNoticed = !seen.opened || seen.damage != StoreDamage::None || seen.newer;
            EXPECT_TRUE(wasNoticed) << "byte " << at;
            noticed += wasNoticed ? 1 : 0;
            // Loaded tokens are a subsequence of the saved ones.
            auto next = saved.begin();
            for (const std::string& record : seen.records) {
                next = std::find(next, saved.end(), record);
                ASSERT_NE(next, saved.end()) << "byte " << at << " loaded a token never saved";
                ++next;
            }
        }
        EXPECT_EQ(noticed, static_cast<int>(good.size()));
    }
}

// A store written before the tag (reserved bytes zero) opens without damage and gains a tag at
// its next save; a store re-saved by a writer that carries reserved bytes as loaded (a stale tag:
// its witness no longer matches the new recordKeyCipher) opens without damage too.
TEST_F(StoreIntegrityTest, UntaggedAndStaleTaggedStoresOpen) {
    std::vector<uint8_t> untagged = SaveSamples(2);
    std::fill(untagged.begin() + kTag, untagged.begin() + kHeader, uint8_t{0});
    WriteFileBytes(StoreFile(), untagged);
    Seen seen = Look();
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.damage, StoreDamage::None);
    EXPECT_EQ(seen.records.size(), 2u);
    {
        TokenStore store(Options());
        store.LoadHeader();
        store.LoadRecords();
        store.AllowWriteBack();
        ASSERT_TRUE(store.Save());
    }
    const std::vector<uint8_t> retagged = ReadFileBytes(StoreFile());
    EXPECT_NE(View(retagged, kTag, 16), std::string(16, '\0'));
    std::vector<uint8_t> damaged = retagged;
    damaged[100] ^= 1;
    WriteFileBytes(StoreFile(), damaged);
    EXPECT_EQ(Look().damage, StoreDamage::TagMismatch);

    // The writer that keeps reserved bytes: same records under a new record key, the old tag.
    test::HandMadeStore hand;
    hand.device = test::TestDeviceIdBytes(1);
    hand.records = {SampleToken(0), SampleToken(1), SampleToken(5)};
    std::vector<uint8_t> stale = test::WriteStoreByHand(hand);
    std::copy(retagged.begin() + kTag, retagged.begin() + kHeader, stale.begin() + kTag);
    WriteFileBytes(StoreFile(), stale);
    seen = Look();
    EXPECT_TRUE(seen.opened);
    EXPECT_EQ(seen.damage, StoreDamage::None);
    EXPECT_EQ(seen.records.size(), 3u);
}

// Another tool overwrote the store in place with a newer store's bytes and was cut off half-way:
// the new header, its first frame, half of the second, then the old frames. Only the frame that
// checks out loads; a save afterwards keeps the damaged file aside byte for byte and never
// writes a token that was not saved.
TEST_F(StoreIntegrityTest, InPlaceOverwriteCutHalfWayLoadsNoGarbage) {
    const std::vector<uint8_t> older = SaveSamples(3);
    TokenStore newer(Options());
    for (int i = 3; i < 6; ++i) {
        newer.AddToken(SampleToken(i));
    }
    ASSERT_TRUE(newer.Save());
    const std::vector<uint8_t> newerBytes = ReadFileBytes(StoreFile());
    std::vector<uint8_t> mixed = older;
    std::copy(newerBytes.begin(), newerBytes.begin() + kHeader + kFrame + 500, mixed.begin());
    WriteFileBytes(StoreFile(), mixed);

    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    EXPECT_FALSE(store.LoadRecords());
    EXPECT_NE(store.Damage(), StoreDamage::None);
    ASSERT_EQ(store.GetTokenCount(), 1);
    EXPECT_EQ(RecordBytes(*store.GetToken(0)), RecordBytes(SampleToken(3)));
    ASSERT_EQ(store.UnreadTokens().size(), 2u);
    EXPECT_EQ(store.UnreadTokens()[0].position, 1u);
    EXPECT_EQ(store.UnreadTokens()[1].position, 2u);
    store.AllowWriteBack();
    ASSERT_TRUE(store.SetLabel(0, "relabelled"));
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFileBytes(store.KeptAsidePath()), mixed);
    const Seen seen = Look();
    EXPECT_EQ(seen.damage, StoreDamage::None);
    EXPECT_EQ(seen.records.size(), 1u);
}

// A save by another program is noticed from the content even when everything stat says is the
// same: the newer bytes are written into the same inode, same size, and the modification time
// is set back to what it was.
TEST_F(StoreIntegrityTest, ChangeIsToldByContentNotByStat) {
    SaveSamples(2);
    TokenStore first(Options());
    ASSERT_TRUE(first.LoadHeader());
    ASSERT_TRUE(first.LoadRecords());
    first.AllowWriteBack();
    struct stat before {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &before), 0);

    // The other program's save, made aside and copied over the same inode.
    const fs::path otherDirectory = dir_ / "other";
    fs::create_directory(otherDirectory);
    fs::copy_file(StoreFile(), otherDirectory / kStoreFileName);
    {
        TokenStore other(test::TestStoreOptions(otherDirectory));
        ASSERT_TRUE(other.LoadHeader());
        ASSERT_TRUE(other.LoadRecords());
        other.AllowWriteBack();
        ASSERT_TRUE(other.SetLabel(1, "changed elsewhere"));
        ASSERT_TRUE(other.Save());
    }
    const std::vector<uint8_t> newer = ReadFileBytes(otherDirectory / kStoreFileName);
    const int fd = ::open(StoreFile().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, newer.data(), newer.size(), 0), static_cast<ssize_t>(newer.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    struct stat after {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_dev, before.st_dev);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    StoreLock lock;
    ASSERT_EQ(first.BeginChange(lock), StoreAccess::Ready);
    EXPECT_EQ(TextField(first.GetToken(1)->label), "changed elsewhere");
    // Its own save is known again without a re-read of anything new.
    ASSERT_TRUE(first.SetLabel(0, "mine"));
    ASSERT_TRUE(first.Save());
    lock.Release();
    const FileIdentity saved = first.LastFileIdentity();
    ASSERT_EQ(first.Refresh(), StoreAccess::Ready);
    EXPECT_EQ(first.LastFileIdentity(), saved);
    EXPECT_EQ(TextField(first.GetToken(1)->label), "changed elsewhere");
}

// A FIFO in place of the store or of its lock file is refused at once: nothing waits for a
// writer that never comes.
TEST_F(StoreIntegrityTest, FifoStoreAndLockAreRefused) {
    fs::create_directories(dir_.Path());
    ASSERT_EQ(::mkfifo(StoreFile().c_str(), 0600), 0);
    TokenStore store(Options());
    EXPECT_FALSE(store.LoadHeader());
    EXPECT_EQ(store.SystemError(), kNotRegularFileError);
    EXPECT_FALSE(store.Save());
    struct stat info {};
    ASSERT_EQ(::lstat(StoreFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is never replaced";

    fs::remove(StoreFile());
    ASSERT_EQ(::mkfifo((dir_ / kLockFileName).c_str(), 0600), 0);
    StoreLock lock;
    EXPECT_EQ(lock.Acquire(dir_.Path()), LockOutcome::Failed);
    EXPECT_EQ(lock.Error(), kNotRegularFileError);
    TokenStore changer(Options());
    StoreLock changeLock;
    EXPECT_EQ(changer.BeginChange(changeLock), StoreAccess::LockFailed);
}

// A store path that is a symbolic link: a save replaces the file it leads to and keeps the link.
TEST_F(StoreIntegrityTest, SymlinkedStoreKeepsItsLink) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(dir_.Path());
    SaveSamples(1);
    fs::rename(StoreFile(), elsewhere / "real.dat");
    fs::create_symlink(elsewhere / "real.dat", StoreFile());

    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    ASSERT_TRUE(store.LoadRecords());
    store.AllowWriteBack();
    store.AddToken(SampleToken(1));
    ASSERT_TRUE(store.Save());
    EXPECT_TRUE(fs::is_symlink(StoreFile()));
    EXPECT_EQ(Look().records.size(), 2u);
    EXPECT_EQ(ReadFileBytes(elsewhere / "real.dat"), ReadFileBytes(StoreFile()));
}

// A header version above 2 is a newer format: read as far as it goes, never written back.
TEST_F(StoreIntegrityTest, NewerFormatIsNeverWritten) {
    std::vector<uint8_t> file = SaveSamples(2);
    file[0] = 4;  // version 3 is the key-block form now; 4 is newer
    WriteFileBytes(StoreFile(), file);
    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    store.LoadRecords();
    EXPECT_TRUE(store.NewerFormat());
    EXPECT_EQ(store.Damage(), StoreDamage::None);
    EXPECT_EQ(store.GetTokenCount(), 2);
    store.AllowWriteBack();
    store.AddToken(SampleToken(3));
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(store.SystemError(), EROFS);
    EXPECT_EQ(ReadFileBytes(StoreFile()), file);
}

// A failed flush of the directory after the rename fails the save: the caller withholds what
// depended on it, and the next change reads the file again.
TEST_F(StoreIntegrityTest, FailedDirectoryFlushFailsTheSave) {
    SaveSamples(1);
    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    ASSERT_TRUE(store.LoadRecords());
    store.AllowWriteBack();
    store.AddToken(SampleToken(1));
    {
        ScopedSaveFault fault([](SaveStep step) { return step == SaveStep::SyncDirectory; });
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(store.Status(), StoreStatus::WriteFailed);
        EXPECT_EQ(store.SystemError(), EIO);
    }
    EXPECT_TRUE(store.HasUnsavedChanges());
    StoreLock lock;
    ASSERT_EQ(store.BeginChange(lock), StoreAccess::Ready);
    EXPECT_EQ(store.GetTokenCount(), 2);  // the renamed file, read again
}

// A change that waits for another program's lock tells its observer how long it has waited,
// can be cancelled by it, and is told when the wait ends.
TEST_F(StoreIntegrityTest, LockWaitIsObservedAndCancellable) {
    StoreLock holder;
    ASSERT_EQ(holder.Acquire(dir_.Path()), LockOutcome::Acquired);
    std::vector<long> told;
    StoreLock waiter;
    const auto outcome = waiter.Acquire(dir_.Path(), std::chrono::seconds(30),
                                        [&](std::chrono::milliseconds waited) {
                                            told.push_back(static_cast<long>(waited.count()));
                                            return waited < kWaitNoticeAfter;
                                        });
    EXPECT_EQ(outcome, LockOutcome::Cancelled);
    ASSERT_GE(told.size(), 2u);
    EXPECT_GE(told[told.size() - 2], kWaitNoticeAfter.count());
    EXPECT_EQ(told.back(), -1);
    EXPECT_FALSE(waiter.Held());

    TokenStore::Options options = Options();
    options.waitObserver = [](std::chrono::milliseconds waited) { return waited.count() < 0; };
    TokenStore store(options);
    StoreLock changeLock;
    EXPECT_EQ(store.BeginChange(changeLock), StoreAccess::Cancelled);
}

}  // namespace
}  // namespace zentrova
