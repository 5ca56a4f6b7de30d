#include "otp/runtime_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace zentrova {
namespace {

TEST(RuntimeLibrary, ResolvesWhatIsThereAndNamesWhatIsNot) {
    RuntimeLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.IsOpen()) << libc.Error();
    std::size_t (*length)(const char*) = nullptr;
    ASSERT_TRUE(libc.Resolve("strlen", length));
    EXPECT_EQ(length("zentrova"), 8u);

    void (*missing)() = nullptr;
    EXPECT_FALSE(libc.Resolve("zentrova_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(libc.Error(), "zentrova_no_such_function is missing");

    RuntimeLibrary absent("libzentrova-absent.so.9");
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_NE(absent.Error().find("libzentrova-absent.so.9"), std::string::npos) << absent.Error();
    EXPECT_FALSE(absent.Resolve("strlen", length));
}

}  // namespace
}  // namespace zentrova
