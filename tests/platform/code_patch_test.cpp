// Rewriting loaded code: a jump written over a function redirects it, the original bytes put
// it back, and the pages keep the rights they had.
#include "platform/code_patch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

__attribute__((noinline)) int patched_function() { return 1; }
__attribute__((noinline)) int replacement_function() { return 2; }

// The rights column of the mapping that holds `address` ("r-xp"), from the mappings list.
std::string rights_of(const void* address) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return {};
    char line[512];
    std::string rights;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) == 3 && at >= begin && at < end) rights = perms;
    }
    std::fclose(maps);
    return rights;
}

TEST(CodePatch, JumpRedirectsAndOriginalBytesRestoreAFunction) {
    int (*volatile call)() = patched_function;
    void* target = reinterpret_cast<void*>(patched_function);
    const std::string rights_before = rights_of(target);
    uint8_t original[12];
    std::memcpy(original, target, sizeof original);

    // x86-64: mov rax, imm64; jmp rax.
    uint8_t jump[12] = {0x48, 0xB8};
    const uint64_t destination = reinterpret_cast<uint64_t>(replacement_function);
    std::memcpy(jump + 2, &destination, 8);
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    ASSERT_TRUE(platform::write_code(target, jump, sizeof jump));
    EXPECT_EQ(call(), 2);
    EXPECT_EQ(rights_of(target), rights_before);

    ASSERT_TRUE(platform::write_code(target, original, sizeof original));
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(rights_of(target), rights_before);
}

} // namespace
