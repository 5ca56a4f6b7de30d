// The token list of the TokenStore: indexes, duplicates, field readers, deletion with its icon.
#include "store/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "store/data_directory.h"
#include "support/fixed_device.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;
using test::RecordBytes;
using test::SampleToken;

// Each test gets its own temporary directory and a TokenStore whose options point into it, so no
// test sees another's icons or store file.
class TokenListTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // Declared after dir_, so it is initialised after it; members initialise in declaration order,
    // so dir_.Path() is ready when the options are built.
    TokenStore store_{test::TestStoreOptions(dir_.Path())};
};

// Valid indexes run from 0 to count-1 in insertion order. Out-of-range indexes, negative ones and
// INT32_MIN included, give an empty optional, and successful reads leave Status at None.
TEST_F(TokenListTest, IndexesAreListPositions) {
    EXPECT_EQ(store_.GetTokenCount(), 0);
    for (int n = 0; n < 3; ++n) {
        store_.AddToken(SampleToken(n));
    }
    EXPECT_EQ(store_.GetTokenCount(), 3);
    for (int n = 0; n < 3; ++n) {
        const auto token = store_.GetToken(n);
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(RecordBytes(*token), RecordBytes(SampleToken(n)));
    }
    EXPECT_FALSE(store_.GetToken(-1).has_value());
    EXPECT_FALSE(store_.GetToken(3).has_value());
    EXPECT_FALSE(store_.GetToken(INT32_MIN).has_value());
    EXPECT_EQ(store_.Status(), StoreStatus::None);
}

// Given an index with no token, the field readers return 0 or empty text and set Status to
// NoSuchToken; SetLabel returns false instead.
TEST_F(TokenListTest, FieldReadersFallBackWithoutAToken) {
    store_.AddToken(SampleToken(1));
    EXPECT_EQ(store_.GetTimer(0), 60u);
    EXPECT_EQ(store_.GetAppUrl(0), "https://bank.example.test/login?u=1&");
    EXPECT_EQ(store_.Status(), StoreStatus::None);

    EXPECT_EQ(store_.GetTimer(-1), 0u);
    EXPECT_EQ(store_.Status(), StoreStatus::NoSuchToken);

    // A second store on the same directory has none of store_'s unsaved tokens, so its list is
    // empty.
    TokenStore other(test::TestStoreOptions(dir_.Path()));
    EXPECT_EQ(other.GetAppUrl(1), "");
    EXPECT_EQ(other.Status(), StoreStatus::NoSuchToken);
    EXPECT_FALSE(other.SetLabel(0, "x"));
}

// An over-long label is cut rather than refused: 70 bytes become 63.
TEST_F(TokenListTest, SetLabelCutsToTheField) {
    store_.AddToken(SampleToken(1));
    ASSERT_TRUE(store_.SetLabel(0, std::string(70, 'L')));
    EXPECT_EQ(TextField(store_.GetToken(0)->label), std::string(63, 'L'));
}

// Twins: one seed installed twice, differing only in label and counter.
TEST_F(TokenListTest, TwinsHaveTheirOwnAddressesFoundOnlyWhileTheirTwinsStay) {
    TokenRecord first = SampleToken(1);
    TokenRecord second = SampleToken(1);
    SetTextField(second.label, "second twin");
    second.counter += 100;
    for (const TokenRecord& token : {first, SampleToken(2), second}) {
        store_.AddToken(token);
    }
    // Twins share an identity. occurrence is a token's place among its twins in list order, and
    // twins is how many tokens share the identity, so the lone SampleToken(2) has 1.
    const std::vector<TokenAddress> addresses = store_.Addresses();
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0].identity, addresses[2].identity);
    EXPECT_NE(addresses[0], addresses[2]);
    EXPECT_EQ(addresses[0].occurrence, 0u);
    EXPECT_EQ(addresses[2].occurrence, 1u);
    EXPECT_EQ(addresses[2].twins, 2u);
    EXPECT_EQ(addresses[1].twins, 1u);
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(store_.FindToken(addresses[static_cast<std::size_t>(index)]), index);
        EXPECT_EQ(store_.AddressOf(index), addresses[static_cast<std::size_t>(index)]);
    }
    EXPECT_FALSE(store_.AddressOf(3).has_value());

    // Another token going moves the twins, and they are still found.
    store_.DeleteToken(1);
    // FindToken goes by the address, not the old index, so the second twin is found at its new
    // index 1.
    EXPECT_EQ(store_.FindToken(addresses[0]), 0);
    EXPECT_EQ(store_.FindToken(addresses[2]), 1);
    // Once a twin goes, the one left can no longer be told from the one gone: neither address
    // names it, so no command acts on the wrong twin.
    store_.DeleteToken(0);
    // The addresses taken while there were two twins no longer match the one left; only a fresh
    // AddressOf(0) finds it.
    EXPECT_FALSE(store_.FindToken(addresses[0]).has_value());
    EXPECT_FALSE(store_.FindToken(addresses[2]).has_value());
    EXPECT_EQ(store_.FindToken(*store_.AddressOf(0)), 0);
}

// A duplicate needs the same appId and serialNumber as a listed token; the other fields play no
// part. The "app-1" step matches SampleToken(1)'s appId, while "APP-1" differs only in case and
// does not.
TEST_F(TokenListTest, DuplicatesNeedTheSameAppIdAndSerial) {
    store_.AddToken(SampleToken(1));
    TokenRecord candidate = SampleToken(2);
    EXPECT_FALSE(store_.IsDuplicate(candidate));

    // Same serial, other appId: not a duplicate.
    SetTextField(candidate.serialNumber, TextField(SampleToken(1).serialNumber));
    EXPECT_FALSE(store_.IsDuplicate(candidate));

    // Same appId and serial, everything else different: a duplicate.
    SetTextField(candidate.appId, "app-1");
    EXPECT_TRUE(store_.IsDuplicate(candidate));

    // Texts compare byte for byte.
    SetTextField(candidate.appId, "APP-1");
    EXPECT_FALSE(store_.IsDuplicate(candidate));
}

// MakeIcon writes a file into the icon folder under dir_. WithIcon sets iconPath relative to that
// directory, the form DeleteToken resolves against it.
class IconDeletionTest : public TokenListTest {
protected:
    fs::path MakeIcon(const std::string& name) {
        fs::create_directories(dir_ / kIconFolderName);
        const fs::path icon = dir_ / kIconFolderName / name;
        test::WriteFileText(icon, "BM bitmap");
        return icon;
    }
    TokenRecord WithIcon(int n, const std::string& iconPath) {
        TokenRecord record = SampleToken(n);
        SetTextField(record.iconPath, iconPath);
        return record;
    }
};

// Deletion shifts later tokens down by one and removes only the deleted token's icon file. The
// icon of the token that moves to index 0 stays.
TEST_F(IconDeletionTest, DeletingIndexZeroOfThreeShiftsTheRestAndRemovesItsIcon) {
    const fs::path icon0 = MakeIcon("t0.bmp");
    const fs::path icon1 = MakeIcon("t1.bmp");
    store_.AddToken(WithIcon(0, "icons/t0.bmp"));
    store_.AddToken(WithIcon(1, "icons/t1.bmp"));
    store_.AddToken(SampleToken(2));

    store_.DeleteToken(0);
    EXPECT_EQ(store_.GetTokenCount(), 2);
    EXPECT_EQ(RecordBytes(*store_.GetToken(0)), RecordBytes(WithIcon(1, "icons/t1.bmp")));
    EXPECT_EQ(RecordBytes(*store_.GetToken(1)), RecordBytes(SampleToken(2)));
    EXPECT_FALSE(fs::exists(icon0));
    EXPECT_TRUE(fs::exists(icon1));

    // Past the end nothing happens; a missing icon file is no obstacle.
    store_.DeleteToken(2);
    store_.DeleteToken(-1);
    EXPECT_EQ(store_.GetTokenCount(), 2);
    fs::remove(icon1);
    store_.DeleteToken(0);
    EXPECT_EQ(store_.GetTokenCount(), 1);
}

// Only files directly inside the data directory's icons/ folder are ever deleted.
TEST_F(IconDeletionTest, IconsOutsideTheIconFolderAreNeverDeleted) {
    MakeIcon("keep.bmp");
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    const fs::path victim = outside / "victim.txt";
    test::WriteFileText(victim, "precious");
    const fs::path dataFile = dir_ / "data.bin";
    test::WriteFileText(dataFile, "precious");
    // A folder of links inside icons/ pointing out of it.
    fs::create_symlink(outside, dir_ / kIconFolderName / "linked");

    // The token is removed each round; only the file deletion is refused.
    const std::string paths[] = {
        victim.string(),            // absolute
        "icons/../data.bin",        // climbs out
        "../outside/victim.txt",    // climbs out of the data directory
        "data.bin",                 // not in icons/
        "icons/linked/victim.txt",  // through a link out of icons/
        "icons",                    // the folder itself
        "icons/",                   // the folder itself
        "icons/.",                  // the folder itself
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Adding and then deleting index 0 empties the list again each round, so index 0 is always
        // the token under test.
        store_.AddToken(WithIcon(0, path));
        store_.DeleteToken(0);
        EXPECT_EQ(store_.GetTokenCount(), 0);
        EXPECT_TRUE(fs::exists(victim));
        EXPECT_TRUE(fs::exists(dataFile));
        EXPECT_TRUE(fs::exists(dir_ / kIconFolderName / "keep.bmp"));
    }
}

// "icons/x.bmp" passes any check on the path text. Only resolving where icons/ really points keeps
// x.bmp from being deleted.
TEST_F(IconDeletionTest, AnIconFolderThatIsALinkOutOfTheDataDirectoryIsRefused) {
    test::TempDir elsewhere;
    test::WriteFileText(elsewhere / "x.bmp", "precious");
    fs::create_directory_symlink(elsewhere.Path(), dir_ / kIconFolderName);
    store_.AddToken(WithIcon(0, "icons/x.bmp"));
    store_.DeleteToken(0);
    EXPECT_TRUE(fs::exists(elsewhere / "x.bmp"));
}

// symlink_status looks at the link itself while exists on the target follows nothing, so this
// tells removing the link apart from deleting what it points to.
TEST_F(IconDeletionTest, AnIconThatIsALinkLosesOnlyTheLink) {
    test::TempDir elsewhere;
    test::WriteFileText(elsewhere / "target.bmp", "precious");
    fs::create_directories(dir_ / kIconFolderName);
    fs::create_symlink(elsewhere / "target.bmp", dir_ / kIconFolderName / "l.bmp");
    store_.AddToken(WithIcon(0, "icons/l.bmp"));
    store_.DeleteToken(0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / kIconFolderName / "l.bmp")));
    EXPECT_TRUE(fs::exists(elsewhere / "target.bmp"));
}

// The first block never saves and leaves no file. The second saves two tokens and then deletes one
// without saving, and the reopened store still holds two. So the destructor writes neither a new
// store nor a pending change.
TEST(TokenStoreLifetimeTest, DestroyingAStoreNeverSaves) {
    test::TempDir dir;
    const fs::path file = dir / kStoreFileName;
    {
        TokenStore store(test::TestStoreOptions(dir.Path()));
        store.LoadHeader();
        store.Unlock();
        store.AddToken(SampleToken(1));
        EXPECT_TRUE(store.HasUnsavedChanges());
    }
    EXPECT_FALSE(fs::exists(file)) << "only an explicit save writes the store";
    {
        TokenStore store(test::TestStoreOptions(dir.Path()));
        store.LoadHeader();
        store.Unlock();
        store.AddToken(SampleToken(1));
        store.AddToken(SampleToken(2));
        // A successful Save clears the unsaved flag, so the DeleteToken after it is the only
        // change pending when the store is destroyed.
        ASSERT_TRUE(store.Save());
        EXPECT_FALSE(store.HasUnsavedChanges());
        store.DeleteToken(0);
    }
    TokenStore store(test::TestStoreOptions(dir.Path()));
    ASSERT_TRUE(store.LoadHeader());
    ASSERT_TRUE(store.LoadRecords());
    EXPECT_EQ(store.GetTokenCount(), 2);
}

// Construction alone gives back the store path inside the data directory, the directory itself and
// the default PIN, and a fresh store is neither unlocked nor PIN-enabled.
TEST(TokenStoreLifetimeTest, StorePathAndDefaultPinComeFromTheOptions) {
    test::TempDir dir;
    TokenStore::Options options = test::TestStoreOptions(dir.Path());
    options.defaultPin = "777111";
    TokenStore store(options);
    EXPECT_EQ(store.StorePath(), dir / "zentrova5.dat");
    EXPECT_EQ(store.DataDirectory(), dir.Path());
    EXPECT_EQ(store.CurrentPin(), "777111");
    EXPECT_FALSE(store.IsUnlocked());
    EXPECT_FALSE(store.IsPinEnabled());
}

}  // namespace
}  // namespace zentrova
