// The two views of dual-mapped code memory as the kernel sees them: never writable and
// executable in one view.
#include "platform/code_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace code_memory_posix_test {
namespace {

// The rights of the mapping that starts at `address`, as /proc/self/maps writes them ("rw-s").
std::string rights_of(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char rights[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, rights) == 3 && wanted >= start && wanted < end) {
            return rights;
        }
    }
    return "";
}

TEST(DualCodeMappingPosix, OneViewIsWritableTheOtherExecutableNeitherBoth) {
    if (!std::ifstream("/proc/self/maps")) GTEST_SKIP() << "no /proc/self/maps";
    platform::DualCodeMapping mapping;
    ASSERT_TRUE(platform::map_dual_code_memory(3 * platform::dual_code_granularity(), mapping));
    EXPECT_EQ(rights_of(mapping.writable), "rw-s");
    EXPECT_EQ(rights_of(mapping.executable), "r-xs");
    EXPECT_EQ(rights_of(mapping.executable + mapping.size - 1), "r-xs");
    platform::unmap_dual_code_memory(mapping);
}

} // namespace
} // namespace code_memory_posix_test
