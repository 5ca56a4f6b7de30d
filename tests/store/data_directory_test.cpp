/*
 * Checks how the data directory is chosen from ZENTROVA_HOME, XDG_DATA_HOME and HOME, and how
 * EnsureDataDirectory creates it. ScopedEnvironment objects set variables and restore them in
 * reverse order of construction, so inner blocks unwind before the outer settings apply again. The
 * creation test checks the mode of every level it makes, and the inputs that must be refused.
 */
#include "store/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace zentrova {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        // getenv gives null for an unset variable; previous_ then stays empty, and the destructor
        // unsets the name again.
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        Apply(value);
    }
    ~ScopedEnvironment() { Apply(previous_); }

private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(DataDirectoryTest, ChosenFromTheEnvironment) {
    ScopedEnvironment home("HOME", "/home/tester");
    {
        ScopedEnvironment zentrova("ZENTROVA_HOME", "/srv/tokens");
        ScopedEnvironment xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(DefaultDataDirectory(), fs::path("/srv/tokens"));
    }
    ScopedEnvironment zentrova("ZENTROVA_HOME", std::nullopt);
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(DefaultDataDirectory(), fs::path("/data/zentrova"));
    }
    // An unset, empty or relative XDG_DATA_HOME is passed over in favour of the HOME fallback.
    for (std::optional<std::string> ignored :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/dir")}) {
        ScopedEnvironment xdg("XDG_DATA_HOME", ignored);
        EXPECT_EQ(DefaultDataDirectory(), fs::path("/home/tester/.local/share/zentrova"));
    }
    // An empty ZENTROVA_HOME counts as unset.
    ScopedEnvironment emptyZentrova("ZENTROVA_HOME", "");
    ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(DefaultDataDirectory(), fs::path("/home/tester/.local/share/zentrova"));
}

TEST(DataDirectoryTest, CreatedPrivateWhenMissing) {
    test::TempDir dir;
    const fs::path nested = dir / "one" / "two" / "zentrova";
    ASSERT_TRUE(EnsureDataDirectory(nested));
    for (const fs::path& level : {dir / "one", dir / "one" / "two", nested}) {
        struct stat info {};
        ASSERT_EQ(::stat(level.c_str(), &info), 0);
        // Masking with 0777 drops the file type bits and leaves only the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    // An existing folder is accepted and keeps the mode its owner chose.
    ::chmod(nested.c_str(), 0750);
    ASSERT_TRUE(EnsureDataDirectory(nested));
    struct stat info {};
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);

    // A regular file, a path below that file and the empty path are all refused.
    test::WriteFileText(dir / "file", "not a folder");
    EXPECT_FALSE(EnsureDataDirectory(dir / "file"));
    EXPECT_FALSE(EnsureDataDirectory(dir / "file" / "below"));
    EXPECT_FALSE(EnsureDataDirectory(fs::path()));
}

}  // namespace
}  // namespace zentrova
