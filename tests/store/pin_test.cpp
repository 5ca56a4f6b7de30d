// PIN and device binding: the storeKey and verifier from their definitions (OpenSSL), the PIN
// check, the PIN change, the legacy verifier and the binding to the device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "store/data_directory.h"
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

std::vector<uint8_t> ToVector(const std::array<uint8_t, 20>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class PinTest : public ::testing::Test {
protected:
    TokenStore::Options Options(int device = 1) const {
        return test::TestStoreOptions(dir_.Path(), device);
    }
    fs::path StoreFile() const { return dir_ / kStoreFileName; }

    // A store with two tokens whose user chose the PIN.
    void SaveWithPin(const std::string& pin) {
        TokenStore store(Options());
        store.AddToken(SampleToken(1));
        store.AddToken(SampleToken(2));
        store.SetPin(pin);
        ASSERT_TRUE(store.Save());
    }

    test::TempDir dir_;
};

TEST_F(PinTest, KeyAndVerifierFollowTheirDefinitions) {
    TokenStore store(Options());
    store.EnsureDeviceId();
    EXPECT_EQ(store.DeviceId(), test::DeviceText(test::TestDeviceIdBytes(1)));
    for (const char* pin : {"531864", "", "0000", "p\xC3\xA4sswort"}) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(ToVector(store.StoreKey(pin)),
                  test::HandStoreKey(pin, test::TestDeviceIdBytes(1)));
        EXPECT_EQ(ToVector(store.PinVerifier(pin)),
                  test::HandPinVerifier(pin, test::TestDeviceIdBytes(1)));
    }
}

// The device text ends before the identifier's first zero byte; a failed service leaves it empty
// (the key then depends on the PIN alone) and is asked again next time.
TEST_F(PinTest, DeviceTextFromTheIdentifierService) {
    DeviceIdBytes withZero = test::TestDeviceIdBytes(3);
    withZero[5] = 0;
    TokenStore::Options options = Options();
    options.deviceIdSource = [withZero] { return withZero; };
    TokenStore cut(options);
    cut.EnsureDeviceId();
    EXPECT_EQ(cut.DeviceId().size(), 5u);
    EXPECT_EQ(ToVector(cut.StoreKey("1")), test::HandStoreKey("1", withZero));

    int calls = 0;
    options.deviceIdSource = [&calls] {
        ++calls;
        return DeviceIdBytes{};
    };
    TokenStore failing(options);
    failing.EnsureDeviceId();
    failing.EnsureDeviceId();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(failing.DeviceId(), "");
    EXPECT_EQ(ToVector(failing.StoreKey("1234")), test::OpenSslSha1("1234", 4));
}

// Without a PIN the store is keyed by the default PIN (a setting) and opens without a prompt.
TEST_F(PinTest, DefaultPinProtectsAStoreWithoutPin) {
    TokenStore::Options options = Options();
    options.defaultPin = "864531";
    {
        TokenStore store(options);
        store.AddToken(SampleToken(1));
        ASSERT_TRUE(store.Save());
        EXPECT_FALSE(store.IsPinEnabled());
    }
    const auto decoded =
        test::DecodeStoreByHand(ReadFileBytes(StoreFile()), "864531", test::TestDeviceIdBytes(1));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pinEnabled, 0);
    EXPECT_EQ(decoded->records.size(), 1u);

    TokenStore store(options);
    ASSERT_TRUE(store.LoadHeader());
    EXPECT_FALSE(store.IsPinEnabled());
    EXPECT_EQ(store.Damage(), StoreDamage::None);
    ASSERT_TRUE(store.LoadRecords());
    EXPECT_EQ(store.GetTokenCount(), 1);
}

TEST_F(PinTest, SetPinThenOnlyThatPinOpensTheStore) {
    SaveWithPin("2468");
    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    EXPECT_TRUE(store.IsPinEnabled());
    EXPECT_EQ(store.Damage(), StoreDamage::None);
    for (const char* wrong : {"531864", "246", "24680", ""}) {
        EXPECT_FALSE(store.CheckPin(wrong)) << wrong;
        EXPECT_FALSE(store.IsUnlocked());
        EXPECT_EQ(store.CurrentPin(), kFactoryDefaultPin);
    }
    ASSERT_TRUE(store.CheckPin("2468"));
    EXPECT_TRUE(store.IsUnlocked());
    EXPECT_EQ(store.CurrentPin(), "2468");
    // The PIN buffer is wiped before a PIN is written into it: the store's own PIN, passed back
    // to it, survives that (it is copied aside first), and so does setting it again.
    EXPECT_TRUE(store.CheckPin(store.CurrentPin()));
    EXPECT_EQ(store.CurrentPin(), "2468");
    store.SetPin(store.CurrentPin());
    EXPECT_EQ(store.CurrentPin(), "2468");
    EXPECT_TRUE(store.CheckPin("2468"));
    ASSERT_TRUE(store.LoadRecords());
    ASSERT_EQ(store.GetTokenCount(), 2);
    EXPECT_EQ(RecordBytes(*store.GetToken(1)), RecordBytes(SampleToken(2)));
}

TEST_F(PinTest, ChangingThePinReencryptsTheKey) {
    SaveWithPin("2468");
    {
        TokenStore store(Options());
        store.LoadHeader();
        ASSERT_TRUE(store.CheckPin("2468"));
        store.LoadRecords();
        store.SetPin("97531");
        ASSERT_TRUE(store.Save());
    }
    TokenStore store(Options());
    store.LoadHeader();
    EXPECT_FALSE(store.CheckPin("2468"));
    ASSERT_TRUE(store.CheckPin("97531"));
    ASSERT_TRUE(store.LoadRecords());
    EXPECT_EQ(store.GetTokenCount(), 2);
    EXPECT_TRUE(
        test::DecodeStoreByHand(ReadFileBytes(StoreFile()), "97531", test::TestDeviceIdBytes(1))
            .has_value());
}

// The store is bound to the device: the right PIN on a copy taken to another device is refused.
TEST_F(PinTest, CorrectPinIsRefusedOnAnotherDevice) {
    SaveWithPin("2468");
    TokenStore elsewhere(Options(2));
    ASSERT_TRUE(elsewhere.LoadHeader());
    EXPECT_TRUE(elsewhere.IsPinEnabled());
    EXPECT_FALSE(elsewhere.CheckPin("2468"));
    EXPECT_FALSE(elsewhere.IsUnlocked());

    TokenStore home(Options(1));
    ASSERT_TRUE(home.LoadHeader());
    EXPECT_TRUE(home.CheckPin("2468"));
}

// A version-0 header holds the legacy verifier, SHA-1 of the PIN alone. It is accepted; the next
// save writes version 2 with the current verifier, and the same PIN still opens the store.
TEST_F(PinTest, LegacyVerifierIsAcceptedThenRewritten) {
    test::HandMadeStore hand;
    hand.version = 0;
    hand.pinEnabled = 1;
    hand.pin = "1357";
    hand.device = test::TestDeviceIdBytes(1);
    hand.records = {SampleToken(4)};
    test::WriteFileBytes(StoreFile(), test::WriteStoreByHand(hand));
    ASSERT_EQ(ReadFileBytes(StoreFile())[0], 0);

    {
        TokenStore store(Options());
        ASSERT_TRUE(store.LoadHeader());
        EXPECT_EQ(store.Header().version, 0);
        EXPECT_FALSE(store.CheckPin("1358"));
        ASSERT_TRUE(store.CheckPin("1357"));
        ASSERT_TRUE(store.LoadRecords());
        ASSERT_EQ(store.GetTokenCount(), 1);
        ASSERT_TRUE(store.Save());
    }
    const std::vector<uint8_t> file = ReadFileBytes(StoreFile());
    EXPECT_EQ(file[0], 2);
    EXPECT_EQ(file[1], 0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 3, file.begin() + 23),
              test::HandPinVerifier("1357", test::TestDeviceIdBytes(1)));

    TokenStore store(Options());
    ASSERT_TRUE(store.LoadHeader());
    EXPECT_EQ(store.Header().version, 2);
    ASSERT_TRUE(store.CheckPin("1357"));
    ASSERT_TRUE(store.LoadRecords());
    ASSERT_EQ(store.GetTokenCount(), 1);
    EXPECT_EQ(RecordBytes(*store.GetToken(0)), RecordBytes(SampleToken(4)));
}

TEST_F(PinTest, VerifierIsStableBetweenSaves) {
    SaveWithPin("2468");
    const std::vector<uint8_t> first = ReadFileBytes(StoreFile());
    {
        TokenStore store(Options());
        store.LoadHeader();
        ASSERT_TRUE(store.CheckPin("2468"));
        store.LoadRecords();
        store.AddToken(SampleToken(3));
        ASSERT_TRUE(store.Save());
        ASSERT_TRUE(store.Save());
    }
    const std::vector<uint8_t> second = ReadFileBytes(StoreFile());
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 23, second.begin()));
}

// The PIN buffer holds 63 bytes: a longer PIN counts as its first 63 (cut at a character
// boundary), the same way when it is set and when it is checked.
TEST_F(PinTest, PinsLongerThan63BytesCountAsTheirFirst63) {
    const std::string longPin(70, '7');
    const std::string accented = std::string(62, 'a') + "\xC3\xA9" + "tail";  // é at 62..63
    {
        TokenStore store(Options());
        store.SetPin(longPin);
        EXPECT_EQ(store.CurrentPin(), std::string(63, '7'));
        ASSERT_TRUE(store.Save());
    }
    {
        TokenStore store(Options());
        store.LoadHeader();
        EXPECT_TRUE(store.CheckPin(longPin));
        EXPECT_TRUE(store.CheckPin(std::string(63, '7')));
        EXPECT_TRUE(store.CheckPin(std::string(64, '7')));
        EXPECT_FALSE(store.CheckPin(std::string(62, '7')));
        store.SetPin(accented);
        EXPECT_EQ(store.CurrentPin(), std::string(62, 'a'));
        ASSERT_TRUE(store.Save());
    }
    TokenStore store(Options());
    store.LoadHeader();
    EXPECT_TRUE(store.CheckPin(accented));
    EXPECT_TRUE(store.CheckPin(std::string(62, 'a')));
}

}  // namespace
}  // namespace zentrova
