// Tests of the executable folder.
#include "platform/executable_path.hpp"

#include <gtest/gtest.h>

namespace executable_path_test {
// Checks that the executable folder is a non-empty absolute path containing the test program, with
// or without the .exe ending.
TEST(ExecutableFolder, HoldsTheRunningTestProgram) {
    const std::filesystem::path folder = platform::executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests") || std::filesystem::exists(folder / "platform_tests.exe"));
}

} // namespace executable_path_test
