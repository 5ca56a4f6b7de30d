/*
 * Tests the dialog models on their own, with a FakeScreen and a StringTable and no controller.
 * Each model takes its strings and the current state when it is built; the test fills its fields
 * and calls Accept. Accept returns whether the dialog may close, and every refusal appears as
 * exactly one screen message. The PIN cases, the language of the messages, the order of the
 * Properties rows and the About lines are each checked this way.
 */
#include "app/dialogs.h"

#include <gtest/gtest.h>

#include "fake_screen.h"
#include "store/token_record.h"

namespace zentrova {
namespace {

// The cases give the order of the checks. In "wrong old and different new", the mismatch wins over
// the wrong old PIN. An empty pair gets the too-short message rather than being accepted as equal.
// The new PIN must be at least 4 long and at most 63 bytes. Without a PIN the old field is
// disabled and whatever it holds is ignored.
TEST(PinServiceDialog, ChecksInOrderAndStaysOpenOnEachMessage) {
    struct Case {
        const char* what;
        bool pinEnabled;
        std::string currentPin;
        std::string oldPin;
        std::string newPin;
        std::string confirmPin;
        std::string message;  // empty: accepted
    };
    const std::string mismatch = "The two new PINs differ. Type the same new PIN in both fields.";
    const std::string wrong = "Incorrect Password.";
    const std::string tooShort =
        "The new PIN must have at least 4 characters. An empty PIN cannot be set: a store without "
        "a PIN is keyed with the default PIN, which anybody can type.";
    const std::vector<Case> cases = {
        {"no PIN, equal", false, "", "", "1234", "1234", ""},
        {"no PIN, both empty", false, "", "", "", "", tooShort},
        {"no PIN, old ignored", false, "", "junk", "1212", "1212", ""},
        {"no PIN, different", false, "", "", "1234", "1243", mismatch},
        {"PIN, right old", true, "1111", "1111", "2222", "2222", ""},
        {"PIN, wrong old", true, "1111", "1112", "2222", "2222", wrong},
        {"PIN, wrong old and different new: new first", true, "1111", "x", "2", "3", mismatch},
        {"PIN, case matters", true, "abc", "ABC", "xxxx", "xxxx", wrong},
        {"PIN, empty new refused", true, "1111", "1111", "", "", tooShort},
        {"three characters refused", false, "", "", "123", "123", tooShort},
        {"four characters of two bytes each fit", false, "", "", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
         "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", ""},
        {"confirm case matters", false, "", "", "Pin", "pin", mismatch},
        {"63 bytes fit", false, "", "", std::string(63, '7'), std::string(63, '7'), ""},
        {"64 bytes do not", false, "", "", std::string(64, '7'), std::string(64, '7'),
         "The new PIN must not be longer than 63 bytes."},
    };
    for (const auto& c : cases) {
        // A fresh screen for each case, so the messages counted belong to that case alone.
        test::FakeScreen screen;
        PinServiceDialogModel model(StringTable::English(), c.pinEnabled, c.currentPin);
        EXPECT_EQ(model.OldPinEnabled(), c.pinEnabled);
        model.oldPin = c.oldPin;
        model.newPin = c.newPin;
        model.confirmPin = c.confirmPin;
        // The case's label is streamed into each failure, so a broken row names itself.
        EXPECT_EQ(model.Accept(screen), c.message.empty()) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(screen.messages.empty()) << c.what;
        } else {
            ASSERT_EQ(screen.messages.size(), 1u) << c.what;
            EXPECT_EQ(screen.messages[0].text, c.message) << c.what;
            EXPECT_EQ(screen.messages[0].caption, "Vostrel Zentrova");
            EXPECT_EQ(screen.messages[0].icon, MessageIcon::Error);
            EXPECT_EQ(screen.messages[0].buttons, MessageButtons::Ok);
        }
    }
}

TEST(PinServiceDialog, MessagesComeInTheLanguageInForce) {
    // The parsed table holds only the two entries this refusal reads, its text and its caption.
    // The message therefore proves the model draws both from the table it was given and not from
    // English.
    auto spanish = StringTable::Parse("1333\tx\tLos dos PIN nuevos no coinciden.\n128\tx\tZ\n");
    ASSERT_TRUE(spanish);
    test::FakeScreen screen;
    PinServiceDialogModel model(*spanish, false, "");
    // New "1" against an empty confirmation could fail either check; the mismatch message shows
    // that mismatch is checked before length.
    model.newPin = "1";
    EXPECT_FALSE(model.Accept(screen));
    ASSERT_EQ(screen.messages.size(), 1u);
    EXPECT_EQ(screen.messages[0].text, "Los dos PIN nuevos no coinciden.");
    EXPECT_EQ(screen.messages[0].caption, "Z");
}

// The label is kept apart from the rows. The six text fields come first, in a fixed order, and the
// kind rows follow.
TEST(PropertiesDialog, LabelAndTheSixRowsInOrder) {
    // A zeroed record reads as a counter token, which is why its kind rows are Type, Digits 0 and
    // Counter 0.
    TokenRecord token = ZeroedTokenRecord();
    SetTextField(token.label, "Bank - alice");
    SetTextField(token.serialNumber, "SN0042");
    SetTextField(token.appName, "Bank");
    SetTextField(token.userName, "alice");
    SetTextField(token.appUrl, "https://bank.example/login");
    SetTextField(token.serviceUrl, "https://prov.example/RPC2");
    SetTextField(token.ocraSuite, "OCRA-1:HOTP-SHA1-6:QN08");
    PropertiesDialogModel model(token, StringTable::English());
    EXPECT_EQ(model.label, "Bank - alice");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Serial Number", "SN0042"},
        {"App Name", "Bank"},
        {"User Name", "alice"},
        {"App URL", "https://bank.example/login"},
        {"Service URL", "https://prov.example/RPC2"},
        {"OCRA Suite", "OCRA-1:HOTP-SHA1-6:QN08"},
        // Then what kind of token it is (a zeroed record: a counter token).
        {"Type", "Counter-based (HOTP)"},
        {"Digits", "0"},
        {"Counter", "0"},
    };
    ASSERT_EQ(model.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model.rows[i].name, expected[i].first);
        EXPECT_EQ(model.rows[i].value, expected[i].second);
        // Each row's property id must resolve back to the same English name, so the name and the
        // id cannot drift apart.
        EXPECT_EQ(StringTable::English().Text(model.rows[i].property), expected[i].first);
    }
}

TEST(AboutDialog, VersionLinesFirst) {
    // Only the first two of the four lines are pinned; the About dialog's Accept closes it without
    // any check.
    AboutDialogModel model(StringTable::English());
    ASSERT_EQ(model.lines.size(), 4u);
    EXPECT_EQ(model.lines[0], "ZentrovaCE v5.2");
    EXPECT_EQ(model.lines[1], "(OATH OCRA v11)");
    test::FakeScreen screen;
    EXPECT_TRUE(model.Accept(screen));
}

}  // namespace
}  // namespace zentrova
