/*
 * Tests how settings are read and written, both in memory and in an INI file laid out the way
 * QSettings writes it. Missing or unreadable text reads as a default. The file tests check the
 * path taken from the environment, private permissions, that other groups and keys survive a
 * write, and that the file is read once and again just before each write. A path that is not a
 * readable regular file gives defaults and is never replaced. The last tests cover one-only
 * switches, network limits and the escaping of values.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_dir.h"

namespace zentrova {
namespace {

// Reads the file in binary, so its bytes, line ends included, are compared exactly.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for one scope, restoring the previous value.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv can change it, because getenv's pointer
    // need not stay valid. A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the copied value, or unsets the variable if none was set. name_ is kept only as a
    // pointer, so the name passed in must outlive the object; string literals do.
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(Settings, MissingOrUnreadableValuesReadAsTheirDefaults) {
    MemorySettings settings;
    EXPECT_EQ(settings.Language(), 9u);
    EXPECT_EQ(settings.DefaultPin(), "531864");
    EXPECT_TRUE(settings.CaFile().empty());
    EXPECT_EQ(settings.ClipboardClearSeconds(), 30);

    struct Case {
        std::string language;
        uint32_t expected;
    };
    // Language accepts digits with blanks around them. Empty text, trailing letters, a sign, or a
    // number past the uint32 range all fall back to 9.
    for (const auto& c : std::vector<Case>{{"10", 10},
                                           {" 2052 ", 2052},
                                           {"1033", 1033},
                                           {"", 9},
                                           {"abc", 9},
                                           {"10abc", 9},
                                           {"-1", 9},
                                           {"99999999999", 9}}) {
        settings.SetValue("Language", c.language);
        EXPECT_EQ(settings.Language(), c.expected) << '"' << c.language << '"';
    }
    // An empty DefaultPin reads as the default, not as no PIN.
    settings.SetValue("DefaultPin", "");
    EXPECT_EQ(settings.DefaultPin(), "531864");
    settings.SetDefaultPin("777");
    EXPECT_EQ(settings.DefaultPin(), "777");
    // Clipboard seconds of 0 are kept. Negative, non-numeric and 999999 all fall back to 30.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, int>>{
             {"0", 0}, {"45", 45}, {"-5", 30}, {"x", 30}, {"999999", 30}}) {
        settings.SetValue("ClipboardClearSeconds", text);
        EXPECT_EQ(settings.ClipboardClearSeconds(), expected) << text;
    }
}

TEST(IniSettings, DefaultFileIsWhereQSettingsKeepsIt) {
    {
        // An absolute XDG_CONFIG_HOME is the base, and the vendor folder and file name are
        // appended to it.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg-config");
        EXPECT_EQ(IniSettings::DefaultFile(),
                  std::filesystem::path("/tmp/xdg-config/Vostrel Security/ZentrovaCE.conf"));
    }
    {
        // Without XDG_CONFIG_HOME, the base is .config under HOME.
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(IniSettings::DefaultFile(),
                  std::filesystem::path("/home/someone/.config/Vostrel Security/ZentrovaCE.conf"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(IniSettings::DefaultFile(),
                  std::filesystem::path("/home/someone/.config/Vostrel Security/ZentrovaCE.conf"));
    }
}

TEST(IniSettings, WritesAGeneralSectionInAPrivateNewFile) {
    test::TempDir dir("zentrova-settings");
    // Pointing XDG_CONFIG_HOME at the temporary directory makes the default path land there and
    // not in the real configuration.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path().c_str());
    IniSettings settings;
    EXPECT_EQ(settings.Language(), 9u);  // no file yet
    // The first write creates the vendor folder with mode 0700 and the file with mode 0600. The
    // file holds only the [General] section and the one key set.
    settings.SetLanguage(10);
    const auto file = dir / "Vostrel Security" / "ZentrovaCE.conf";
    EXPECT_EQ(ReadText(file), "[General]\nLanguage=10\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    settings.SetLanguage(2052);
    // The comma in the path puts the value in quotes. Keys keep the order in which they were first
    // written.
    settings.SetCaFile("/etc/zentrova/ca,private.pem");
    EXPECT_EQ(ReadText(file),
              "[General]\nLanguage=2052\nCaFile=\"/etc/zentrova/ca,private.pem\"\n");
    // A second object (the other program) reads what the first wrote.
    IniSettings other(file);
    EXPECT_EQ(other.Language(), 2052u);
    EXPECT_EQ(other.CaFile(), std::filesystem::path("/etc/zentrova/ca,private.pem"));
}

TEST(IniSettings, KeepsWhatTheOtherProgramWroteAndReadsItsSyntax) {
    test::TempDir dir("zentrova-settings");
    const auto file = dir / "ZentrovaCE.conf";
    // As QSettings writes it: other groups, quoted and escaped values, a doubled '@'.
    test::WriteFileText(file,
                        "[General]\n"
                        "ClipboardClearSeconds=45\n"
                        "DefaultPin=@@12\\\"34\n"
                        "CaFile=\"/a b/c;d.pem\"\n"
                        "\n"
                        "[MainWindow]\n"
                        "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n"
                        "Language=1\n");
    // The doubled @ reads as one @ and the escaped quote as a quote. The quotes around CaFile are
    // stripped.
    IniSettings settings(file);
    EXPECT_EQ(settings.ClipboardClearSeconds(), 45);
    EXPECT_EQ(settings.DefaultPin(), "@12\"34");
    EXPECT_EQ(settings.CaFile(), std::filesystem::path("/a b/c;d.pem"));
    EXPECT_EQ(settings.Language(), 9u);  // the Language key of another group does not count
    // Changed keys are rewritten in place and a new key goes at the end of [General]. The other
    // group, including its ByteArray value, is written back unchanged.
    settings.SetLanguage(10);
    settings.SetClipboardClearSeconds(0);
    EXPECT_EQ(ReadText(file),
              "[General]\n"
              "ClipboardClearSeconds=0\n"
              "DefaultPin=@@12\\\"34\n"
              "CaFile=\"/a b/c;d.pem\"\n"
              "Language=10\n"
              "\n"
              "[MainWindow]\n"
              "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n"
              "Language=1\n");

    // A file without [General]: the section goes first.
    const auto second = dir / "second.conf";
    test::WriteFileText(second, "[Other]\nx=1\n");
    // A temporary object is enough, because each setter writes the file at once.
    IniSettings(second).SetLanguage(2052);
    EXPECT_EQ(ReadText(second), "[General]\nLanguage=2052\n\n[Other]\nx=1\n");
}

TEST(IniSettings, AWriteThatCannotHappenIsSilent) {
    test::TempDir dir("zentrova-settings");
    test::WriteFileText(dir / "plain-file", "x");
    // The parent is a plain file, so the folder can never be made. The setter reports nothing and
    // keeps the value in memory.
    IniSettings settings(dir / "plain-file" / "ZentrovaCE.conf");  // a directory that cannot exist
    settings.SetLanguage(10);
    EXPECT_EQ(settings.Language(), 10u);  // for this run only
    // The plain file is left untouched, and a new object reading the same path still gets the
    // default.
    EXPECT_EQ(ReadText(dir / "plain-file"), "x");
    EXPECT_EQ(IniSettings(dir / "plain-file" / "ZentrovaCE.conf").Language(), 9u);
}

TEST(IniSettings, ReadOnceAndAgainOnlyWhenTheProgramWrites) {
    test::TempDir dir("zentrova-settings");
    const auto file = dir / "ZentrovaCE.conf";
    test::WriteFileText(file, "[General]\nLanguage=10\n");
    IniSettings settings(file);
    EXPECT_EQ(settings.Language(), 10u);
    test::WriteFileText(file, "[General]\nLanguage=2052\n");  // the other program
    EXPECT_EQ(settings.Language(), 10u);
    settings.SetClipboardClearSeconds(5);  // reads the file again before writing it
    EXPECT_EQ(settings.Language(), 2052u);
    // The write is built from the reread file, so the other program's 2052 survives and the new
    // key is appended after it.
    EXPECT_EQ(ReadText(file), "[General]\nLanguage=2052\nClipboardClearSeconds=5\n");
}

TEST(IniSettings, AFileThatCannotBeReadGivesDefaultsAndIsNeverReplaced) {
    test::TempDir dir("zentrova-settings");
    // Valid text followed by more than 1 MiB of filler, so the file is refused as too large even
    // though it begins well.
    const std::string oversized = "[General]\nLanguage=10\n;" + std::string(1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        FileProblem problem;
    };
    const Case cases[] = {
        {"directory", [](const auto& f) { std::filesystem::create_directory(f); },
         FileProblem::Directory},
        {"fifo", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         FileProblem::NotRegular},
        {"oversized", [&](const auto& f) { test::WriteFileText(f, oversized); },
         FileProblem::TooLarge},
    };
    // For each kind of path, loading records the problem and reads give defaults. A set value
    // lasts only for this run. The path keeps its kind, and oversized content stays as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".conf");
        c.make(file);
        IniSettings settings(file);
        EXPECT_EQ(settings.LoadProblem().problem, c.problem);
        EXPECT_EQ(settings.Language(), 9u);
        settings.SetLanguage(2052);
        EXPECT_EQ(settings.Language(), 2052u);  // for this run
        EXPECT_EQ(settings.LoadProblem().problem, c.problem);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(S_ISDIR(status.st_mode), c.problem == FileProblem::Directory);
        EXPECT_EQ(S_ISFIFO(status.st_mode), c.problem == FileProblem::NotRegular);
        if (c.problem == FileProblem::TooLarge) {
            EXPECT_EQ(ReadText(file), oversized);
        }
    }
    // A missing file is no problem; it only means defaults until the first write.
    EXPECT_EQ(IniSettings(dir / "missing.conf").LoadProblem().problem, FileProblem::None);
}

// "Unlock with my login keyring" is on only when the value says 1: anything else keeps the PIN
// prompt. So is "ProtectionOffered": anything else asks once more.
TEST(Settings, OneOnlySwitchesAreOffUnlessOne) {
    // Member pointers let one loop test both switches through the same getter and setter.
    struct Switch {
        const char* key;
        bool (Settings::*get)() const;
        void (Settings::*set)(bool);
    };
    for (const Switch& s : {Switch{kSettingUnlockWithKeyring, &Settings::UnlockWithKeyring,
                                   &Settings::SetUnlockWithKeyring},
                            Switch{kSettingProtectionOffered, &Settings::ProtectionOffered,
                                   &Settings::SetProtectionOffered}}) {
        SCOPED_TRACE(s.key);
        MemorySettings settings;
        EXPECT_FALSE((settings.*s.get)());
        // Only the text 1, with blanks allowed around it, turns a switch on. true, 0 and empty
        // text do not.
        for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
                 {"1", true}, {" 1 ", true}, {"0", false}, {"true", false}, {"", false}}) {
            settings.SetValue(s.key, text);
            EXPECT_EQ((settings.*s.get)(), expected) << text;
        }
        (settings.*s.set)(true);
        // Setting true stores exactly 1, and setting false reads back as off.
        EXPECT_EQ(settings.Value(s.key), "1");
        (settings.*s.set)(false);
        EXPECT_FALSE((settings.*s.get)());
    }
}

TEST(Settings, NetworkBoundsHaveDefaultsAndMayBeChanged) {
    MemorySettings settings;
    // Defaults: connect 360 s, call 120 s, and a low-speed bound of 100 bytes per second over 30
    // s.
    NetworkLimits limits = settings.CallLimits();
    EXPECT_EQ(limits.connectTimeout, std::chrono::seconds(360));
    EXPECT_EQ(limits.callTimeout, std::chrono::seconds(120));
    EXPECT_EQ(limits.lowSpeedBytesPerSecond, 100);
    EXPECT_EQ(limits.lowSpeedTime, std::chrono::seconds(30));
    settings.SetValue(kSettingConnectTimeoutSeconds, "10");
    settings.SetValue(kSettingCallTimeoutSeconds, "0");       // off
    settings.SetValue(kSettingLowSpeedBytesPerSecond, "-5");  // unreadable: the default
    settings.SetValue(kSettingLowSpeedSeconds, "ten");
    // Each limit is read on its own. The valid 10 and the 0 are kept, while -5 and ten fall back
    // to their defaults.
    limits = settings.CallLimits();
    EXPECT_EQ(limits.connectTimeout, std::chrono::seconds(10));
    EXPECT_EQ(limits.callTimeout, std::chrono::seconds(0));
    EXPECT_EQ(limits.lowSpeedBytesPerSecond, 100);
    EXPECT_EQ(limits.lowSpeedTime, std::chrono::seconds(30));
}

TEST(IniValueSyntax, EscapesAndReadsBack) {
    struct Case {
        std::string value;
        std::string written;
    };
    // A comma, equals sign, semicolon or outer blanks put the whole value in quotes. Control
    // characters, quotes, backslashes and a leading @ are escaped instead, and UTF-8 text passes
    // unchanged. After \x1 the letter a is written as \x61, since a hex digit there would be read
    // as part of the same escape.
    const std::vector<Case> cases = {
        {"10", "10"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"k=v", "\"k=v\""},
        {"semi;colon", "\"semi;colon\""},
        {" padded ", "\" padded \""},
        {"tab\there", "tab\\there"},
        {"line\nbreak", "line\\nbreak"},
        {"quote\"back\\slash", "quote\\\"back\\\\slash"},
        {"@at", "@@at"},
        {std::string("\x01") + "a", "\\x1\\x61"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    // Each case must survive a round trip: escaping gives the written form, and unescaping that
    // gives the value back.
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeIniValue(c.value), c.written) << c.value;
        EXPECT_EQ(UnescapeIniValue(c.written), c.value) << c.written;
    }
    // What QSettings reads besides: blanks around an unquoted value, octal and hex escapes.
    EXPECT_EQ(UnescapeIniValue("  spaced  "), "spaced");
    // \101 is octal for A and \x42 is hex for B.
    EXPECT_EQ(UnescapeIniValue("\\101\\x42"), "AB");
    // A hex escape above 0xFF stands for a Unicode code point, here U+4E2D, which comes back as
    // its three UTF-8 bytes.
    EXPECT_EQ(UnescapeIniValue("\\x4e2d"), "\xE4\xB8\xAD");
}

}  // namespace
}  // namespace zentrova
