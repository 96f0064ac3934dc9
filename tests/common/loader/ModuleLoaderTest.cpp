// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModuleLoader.h"

#include "ModuleDirScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Drives the loader through its two ways in, a system library by soname and a program module by
// name and version, and then binds symbols from what was opened. Each table entry ties a symbol
// name to a local function pointer. Failures are compared with the text of Error(), so the wording
// of those messages is pinned here. The module cases pick the directory to search with
// CModuleDirScope, from two directories fixed at build time.
TEST(ModuleLoader, BindsASystemLibraryByItsSoname) {
    CModuleLoader libc;
    ASSERT_TRUE(libc.OpenLibrary("libc.so.6")) << libc.Error();
    pid_t (*getPid)() = nullptr;
    size_t (*length)(const char*) = nullptr;
    ASSERT_TRUE(libc.Bind(
        {CModuleLoader::Symbol("getpid", getPid), CModuleLoader::Symbol("strlen", length)}));
    EXPECT_EQ(::getpid(), getPid());
    EXPECT_EQ(3u, length("abc"));
}

TEST(ModuleLoader, ATableWithMissingNamesBindsNothingAndNamesThemAll) {
    CModuleLoader libc;
    ASSERT_TRUE(libc.OpenLibrary("libc.so.6"));
    pid_t (*getPid)() = nullptr;
    void (*first)() = nullptr;
    void (*second)() = nullptr;
    // The table mixes one name libc has with two it lacks. A Bind that wrote pointers as it went
    // would leave getPid set and fail the last check.
    EXPECT_FALSE(libc.Bind({CModuleLoader::Symbol("getpid", getPid),
                            CModuleLoader::Symbol("pictova_no_such_call", first),
                            CModuleLoader::Symbol("pictova_nor_this", second)}));
    EXPECT_EQ("libc.so.6 lacks pictova_no_such_call, pictova_nor_this", libc.Error());
    EXPECT_EQ(nullptr, getPid);
}

TEST(ModuleLoader, AMissingLibraryIsOneLine) {
    CModuleLoader missing;
    EXPECT_FALSE(missing.OpenLibrary("libpictova-absent.so.9"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_NE(std::string::npos, missing.Error().find("libpictova-absent.so.9")) << missing.Error();
    EXPECT_EQ(std::string::npos, missing.Error().find('\n'));
    void (*call)() = nullptr;
    // The message must be that of this call, not the one left by the failed open above.
    EXPECT_FALSE(missing.Bind({CModuleLoader::Symbol("anything", call)}));
    EXPECT_EQ("no library is open", missing.Error());
}

TEST(ModuleLoader, OpensAModuleOnlyAtItsVersion) {
    const std::string good = LOADER_TEST_GOOD_DIR;
    const std::string plain = LOADER_TEST_PLAIN_DIR;
    const struct {
        const char* what;
        std::string dir;
        const char* name;
        uint32_t version;
        std::string error; // empty: opens
    } cases[] = {
        {"the version it was built for", good, "loadertest", 3, ""},
        {"another version", good, "loadertest", 4,
         good + "/loadertest.so is module version 3, this program needs version 4"},
        {"not installed", good, "absent", 3, "not installed: no " + good + "/absent.so"},
        {"a library without a version", plain, "loadertest", 3,
         plain + "/loadertest.so is not a pictova module (no pictova_module_version)"},
    };
    for (const auto& c : cases) {
        // Declared before the module, so it is destroyed after it and the directory setting
        // outlasts the loader.
        CModuleDirScope scope(c.dir);
        CModuleLoader module;
        // An empty error text stands for success, so one field drives all three checks. A refused
        // module must leave the loader closed even when its file was found, as with version 4.
        EXPECT_EQ(c.error.empty(), module.OpenModule(c.name, c.version)) << c.what;
        EXPECT_EQ(c.error, module.Error()) << c.what;
        EXPECT_EQ(c.error.empty(), module.IsOpen()) << c.what;
        if (c.error.empty()) {
            int (*answer)() = nullptr;
            ASSERT_TRUE(module.Bind({CModuleLoader::Symbol("loader_test_answer", answer)}));
            EXPECT_EQ(42, answer());
        }
    }
}

// The variable is cleared first, since a value inherited from the shell would hide the default
// directory.
TEST(ModuleLoader, LooksBesideTheProgramUnlessTheEnvironmentSays) {
    ::unsetenv("PICTOVA_MODULE_DIR");
    const std::filesystem::path dir = CModuleLoader::ModuleDirectory();
    EXPECT_TRUE(dir.is_absolute()) << dir;
    EXPECT_EQ("modules", dir.filename()) << dir;
    EXPECT_EQ("pictova", dir.parent_path().filename()) << dir;

    // With a directory set, the path is that directory, the name and ".so" joined; the test
    // compares only the text and opens nothing.
    CModuleDirScope scope("/opt/cams");
    EXPECT_EQ("/opt/cams/pictova-libcamera.so", CModuleLoader::ModulePath("pictova-libcamera"));
}

} // namespace
