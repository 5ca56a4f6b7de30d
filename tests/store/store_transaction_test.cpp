// Two stores in one process on one data directory stand for two programs: a change starts from
// what the file holds, whoever saved it, and never writes under a PIN the file no longer has.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/data_directory.h"
#include "store/store_lock.h"
#include "store/token_store.h"
#include "support/fixed_device.h"
#include "support/store_samples.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

using test::SampleToken;

class StoreTransactionTest : public ::testing::Test {
protected:
    // A program that has opened the store as it starts.
    std::unique_ptr<TokenStore> Open() {
        auto store = std::make_unique<TokenStore>(test::TestStoreOptions(dir_.Path()));
        store->LoadHeader();
        store->LoadRecords();
        return store;
    }

    test::TempDir dir_{"zentrova-transaction-test"};
};

TEST_F(StoreTransactionTest, AChangeStartsFromTheOtherProgramsSave) {
    auto first = Open();
    auto second = Open();
    {
        StoreLock lock;
        ASSERT_EQ(first->BeginChange(lock), StoreAccess::Ready);
        first->AddToken(SampleToken(1));
        ASSERT_TRUE(first->Save());
    }
    {
        StoreLock lock;
        ASSERT_EQ(second->BeginChange(lock), StoreAccess::Ready);
        EXPECT_EQ(second->GetTokenCount(), 1);  // re-read: the other program saved
        second->AddToken(SampleToken(2));
        ASSERT_TRUE(second->Save());
    }
    // The first re-reads only because the file changed, and keeps both tokens.
    StoreLock lock;
    ASSERT_EQ(first->BeginChange(lock), StoreAccess::Ready);
    EXPECT_EQ(first->GetTokenCount(), 2);
    EXPECT_EQ(first->FindToken(IdentityOf(SampleToken(2))), 1);

    // While one holds the lock, another waits and then gives up without reading or writing.
    StoreLock other;
    EXPECT_EQ(second->BeginChange(other, std::chrono::milliseconds(50)), StoreAccess::Busy);
    EXPECT_FALSE(other.Held());
}

TEST_F(StoreTransactionTest, APinChangedElsewhereMustBeTypedBeforeAnyWrite) {
    {
        auto writer = Open();
        writer->AddToken(SampleToken(1));
        ASSERT_TRUE(writer->Save());
    }
    auto stale = Open();
    auto changer = Open();
    {
        StoreLock lock;
        ASSERT_EQ(changer->BeginChange(lock), StoreAccess::Ready);
        ASSERT_TRUE(changer->ChangePinAndSave("2468"));
    }
    const auto file = test::ReadFileBytes(dir_ / kStoreFileName);
    StoreLock lock;
    EXPECT_EQ(stale->BeginChange(lock), StoreAccess::PinChanged);
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(stale->Save());  // the old PIN never writes
    EXPECT_EQ(test::ReadFileBytes(dir_ / kStoreFileName), file);
    EXPECT_FALSE(stale->CheckPin(kFactoryDefaultPin));
    ASSERT_TRUE(stale->CheckPin("2468"));
    EXPECT_EQ(stale->GetTokenCount(), 1);
    ASSERT_EQ(stale->BeginChange(lock), StoreAccess::Ready);
    stale->AddToken(SampleToken(2));
    ASSERT_TRUE(stale->Save());

    TokenStore reader(test::TestStoreOptions(dir_.Path()));
    ASSERT_TRUE(reader.LoadHeader());
    ASSERT_TRUE(reader.CheckPin("2468"));
    ASSERT_TRUE(reader.LoadRecords());
    EXPECT_EQ(reader.GetTokenCount(), 2);
}

}  // namespace
}  // namespace zentrova
