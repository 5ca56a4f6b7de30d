/*
 * Tests a wrapper that opens a shared library by name and resolves functions from it into typed
 * pointers, together with a lazy table built on it. RuntimeLibrary reports failures through
 * Error(). LibraryOnDemand opens its library and runs the given resolver on the first Functions()
 * call. After that it either hands out the filled table or returns null and keeps a Problem()
 * text.
 */
#include "otp/runtime_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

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
    // A failed lookup leaves the caller's pointer null rather than half-set.
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(libc.Error(), "zentrova_no_such_function is missing");

    RuntimeLibrary absent("libzentrova-absent.so.9");
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_NE(absent.Error().find("libzentrova-absent.so.9"), std::string::npos) << absent.Error();
    EXPECT_FALSE(absent.Resolve("strlen", length));
}

// The table of an on-demand library is filled at the first use, once; a library that cannot
// be used says why, and keeps saying it.
TEST(LibraryOnDemand, OpensOnceAndSaysWhyNot) {
    struct Table {
        std::size_t (*length)(const char*) = nullptr;
    };
    // Static so the capture-free lambda can count its calls; it stays at 1 across all three
    // tables.
    static int resolved = 0;
    auto resolveLength = [](RuntimeLibrary& library, Table& table) {
        ++resolved;
        return library.Resolve("strlen", table.length);
    };
    LibraryOnDemand<Table> libc("libc.so.6", resolveLength);
    // Switching the file is allowed only before the first use.
    EXPECT_TRUE(libc.UseFileForTesting("libc.so.6"));
    ASSERT_NE(libc.Functions(), nullptr) << libc.Problem();
    EXPECT_EQ(libc.Functions()->length("zentrova"), 8u);
    EXPECT_EQ(libc.Problem(), "");
    EXPECT_EQ(resolved, 1);
    EXPECT_FALSE(libc.UseFileForTesting("libzentrova-absent.so.9"));  // too late: in use

    LibraryOnDemand<Table> absent("libzentrova-absent.so.9", resolveLength);
    EXPECT_EQ(absent.Functions(), nullptr);
    EXPECT_NE(absent.Problem().find("libzentrova-absent.so.9"), std::string::npos)
        << absent.Problem();
    // A library that fails to open never reaches the resolver.
    EXPECT_EQ(resolved, 1);  // nothing to resolve from

    LibraryOnDemand<Table> lacking("libc.so.6", [](RuntimeLibrary& library, Table& table) {
        return library.Resolve("zentrova_no_such_function", table.length);
    });
    EXPECT_EQ(lacking.Functions(), nullptr);
    EXPECT_EQ(lacking.Problem(), "zentrova_no_such_function is missing");
}

}  // namespace
}  // namespace zentrova
