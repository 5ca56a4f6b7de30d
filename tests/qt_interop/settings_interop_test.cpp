// IniSettings against QSettings (IniFormat) on the same file: what one writes, the other reads
// equal, and a write of ours keeps everything QSettings put there.
//
// QSettings keeps a parsed file per path in the process and reads it again only when its size or
// time changed; so each check reads a path QSettings has not opened before, or a file whose size
// changed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// QSettings fixes its user configuration folder at first use, so XDG_CONFIG_HOME points to a
// private folder before any test runs.
class ConfigHome : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<test::TempDir>("zentrova-qt-interop");
        ::setenv("XDG_CONFIG_HOME", dir_->Path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }
    static const fs::path& Path() { return dir_->Path(); }

private:
    static inline std::unique_ptr<test::TempDir> dir_;
};
[[maybe_unused]] const auto* const kConfigHome =
    ::testing::AddGlobalTestEnvironment(new ConfigHome);

constexpr const char* kOrganisation = "Vostrel Security";
constexpr const char* kApplication = "ZentrovaCE";

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString QPath(const fs::path& file) {
    return Q(std::string_view(file.native()));
}

// What QSettings reads for a key of [General]; nothing when it has no such key.
std::optional<std::string> QtValue(const fs::path& file, const char* key) {
    QSettings settings(QPath(file), QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError) << file;
    if (!settings.contains(key)) {
        return std::nullopt;
    }
    return S(settings.value(key).toString());
}

void QtSetValue(const fs::path& file, const char* key, std::string_view value) {
    QSettings settings(QPath(file), QSettings::IniFormat);
    settings.setValue(key, Q(value));
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError) << file;
}

const std::vector<const char*> kProgramKeys = {kSettingLanguage, kSettingDefaultPin, kSettingCaFile,
                                               kSettingClipboardClearSeconds};

// The shared file is the one of QSettings' native format, which on Linux is the INI syntax.
TEST(SettingsInterop, BothProgramsUseTheSameFile) {
    QSettings qt(kOrganisation, kApplication);
    EXPECT_EQ(qt.format(), QSettings::NativeFormat);
    EXPECT_EQ(fs::path(S(qt.fileName())), IniSettings::DefaultFile());
    EXPECT_EQ(IniSettings::DefaultFile(),
              ConfigHome::Path() / "Vostrel Security" / "ZentrovaCE.conf");
}

TEST(SettingsInterop, ProgramValuesTravelBothWaysAndOtherValuesSurvive) {
    const std::string pin = "p@ss \"w;o,r=d\" \\ \xC3\xA9\xE4\xB8\xAD";
    const fs::path caFile = "/home/user/My Certificates/private ca.pem";
    const QByteArray geometry("\x01\xd9\x00\xff,;=\"", 8);
    const QStringList recent = {"/a b", "/c,d", "\"e\""};
    {
        QSettings qt(kOrganisation, kApplication);
        qt.setValue(kSettingLanguage, 10);
        qt.setValue(kSettingDefaultPin, Q(pin));
        qt.setValue(kSettingCaFile, QPath(caFile));
        qt.setValue(kSettingClipboardClearSeconds, 45);
        qt.setValue("UnknownKey", "kept, as written ");
        qt.setValue("MainWindow/geometry", geometry);
        qt.setValue("Recent/files", recent);
        qt.sync();
        ASSERT_EQ(qt.status(), QSettings::NoError);
    }
    const auto sizeWrittenByQt = fs::file_size(IniSettings::DefaultFile());

    IniSettings ours;
    EXPECT_EQ(ours.Language(), 10u);
    EXPECT_EQ(ours.DefaultPin(), pin);
    EXPECT_EQ(ours.CaFile(), caFile);
    EXPECT_EQ(ours.ClipboardClearSeconds(), 45);

    const std::string newPin = "@12\t\"34 ";
    const fs::path newCaFile = "/srv/ca files/root,ca.pem";
    ours.SetLanguage(2052);
    ours.SetDefaultPin(newPin);
    ours.SetCaFile(newCaFile);
    ours.SetClipboardClearSeconds(0);
    ASSERT_NE(fs::file_size(IniSettings::DefaultFile()), sizeWrittenByQt);

    QSettings qt(kOrganisation, kApplication);
    EXPECT_EQ(qt.status(), QSettings::NoError);
    EXPECT_EQ(qt.value(kSettingLanguage).toInt(), 2052);
    EXPECT_EQ(S(qt.value(kSettingDefaultPin).toString()), newPin);
    EXPECT_EQ(S(qt.value(kSettingCaFile).toString()), newCaFile.native());
    EXPECT_EQ(qt.value(kSettingClipboardClearSeconds).toInt(), 0);
    EXPECT_EQ(qt.value("UnknownKey").toString(), "kept, as written ");
    EXPECT_EQ(qt.value("MainWindow/geometry").toByteArray(), geometry);
    EXPECT_EQ(qt.value("Recent/files").toStringList(), recent);
    EXPECT_EQ(qt.allKeys().size(), 7);
}

// Values either program may write, read back by the other.
TEST(SettingsInterop, AnyTextReadsBackEqualInTheOtherProgram) {
    const std::vector<std::string> values = {
        "",
        "531864",
        " leading",
        "trailing ",
        "\ttab\t",
        "a;b",
        "a,b",
        "a=b",
        "\"quoted\"",
        "back\\slash\\",
        "\\x41\\101",
        "@at",
        "@@double",
        "@String(x)",
        "@Invalid()",
        "@ByteArray(x)",
        "#hash",
        "[General]",
        "%41%",
        "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x94\x91",
        "line\nbreak\r\n",
        std::string("nul\0"
                    "1f",
                    6),
        "\x01"
        "f\x1f"
        "A",
        "\x7f",
        "semi; \"mixed\", = all",
    };
    test::TempDir dir("zentrova-qt-interop");
    int n = 0;
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        const auto fromQt = dir / ("qt" + std::to_string(n) + ".conf");
        QtSetValue(fromQt, kSettingDefaultPin, value);
        EXPECT_EQ(IniSettings(fromQt).Value(kSettingDefaultPin), value);

        const auto fromUs = dir / ("ours" + std::to_string(n) + ".conf");
        IniSettings(fromUs).SetValue(kSettingDefaultPin, value);
        EXPECT_EQ(QtValue(fromUs, kSettingDefaultPin), value);
        ++n;
    }
}

// Files edited by hand: both programs read the same values, and a write of ours is what QSettings
// then reads.
TEST(SettingsInterop, HandEditedFilesReadAsQSettingsReadsThem) {
    const std::vector<std::string> files = {
        "Language=10\nDefaultPin=12\n",  // no header: the keys belong to [General]
        "[general]\nLanguage=10\n",
        "[ General ] trailing text\nLanguage=10\n",
        "[General]\nLanguage=10\nLanguage=2052\n",
        "[General]\nLanguage=10\n[Other]\nLanguage=1\n[General]\nLanguage=2052\nDefaultPin=1\n",
        "; comment\n[General]\n;Language=5\n  Language  =  10  \nDefaultPin=\t12\t\n",
        "[General]\nDefaultPin=1234 ; a note\nCaFile=\"/a;b\" ; note\n",
        "[General]\r\nLanguage=10\r\nDefaultPin=12\r\n\r\n[Other]\r\nx=1\r\n",
        "[General]\rLanguage=10\rDefaultPin=12\r",
        "[General]\nDefaultPin=a\\qb\\x\\xg\nCaFile=end\\",
        "[General]\nDefaultPin=\"ab\"  cd \nCaFile=  \"  spaced  \"  \n",
        "[General]\nDefaultPin=a\"b;c\"d\nCaFile=\"x\" \"y\"\n",
        "[General]\nDefaultPin=\\101\\x42\\x4e2d\\x20\nCaFile=\\t x \\t\n",
        "[General]\nDefaultPin=@@@x\nCaFile=@String(a\\0b)\nLanguage=@Invalid()\n",
        "[General]\nDefaultPin=\nCaFile=\"\"\n",
        "[%General]\nLanguage=3\n[General/Sub]\nDefaultPin=3\n[Other]\n#Language=5\n",
    };
    test::TempDir dir("zentrova-qt-interop");
    int n = 0;
    for (const auto& text : files) {
        SCOPED_TRACE(text);
        const auto read = dir / ("read" + std::to_string(n) + ".conf");
        const auto written = dir / ("written" + std::to_string(n) + ".conf");
        test::WriteFileText(read, text);
        test::WriteFileText(written, text);
        ++n;
        for (const char* key : kProgramKeys) {
            EXPECT_EQ(IniSettings(read).Value(key), QtValue(read, key)) << key;
        }
        IniSettings ours(written);
        for (const char* key : kProgramKeys) {
            ours.SetValue(key, std::string("new ") + key);
        }
        for (const char* key : kProgramKeys) {
            EXPECT_EQ(QtValue(written, key), std::string("new ") + key) << key;
        }
    }
}

}  // namespace
}  // namespace zentrova
