// A guest pointer outside guest memory that reaches a replacement ends the program, naming it.
#include <gtest/gtest.h>

#include "guest_fixture.hpp"
#include "vesper/replacements.hpp"

namespace vesper::test::guest_pointer_test {
namespace {

using GuestPointerDeathTest = ::testing::Test;

TEST_F(GuestPointerDeathTest, PointerOutsideGuestMemoryEndsTheProgramNamingIt) {
    // The threadsafe style runs the test binary afresh for the child, so the child doesn't inherit
    // a fork of a process with running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        zirera_func_t* routine;
        uint32_t a0, a1, a2;
        const char* message;
    };
    // The addresses lie around the edges of 0x80000000 to 0x9FFFFFFF. Some start inside and fail
    // by their length: 0x9FFFFF00 plus 0x200 bytes ends at 0xA0000100, and the 16 bytes of status
    // records from 0x9FFFFFFE also cross the end.
    for (Case c : {Case{os_controller_get_read_data, 0x00001000, 0, 0, "0x00001000 given to os_controller_get_read_data"},
                   Case{os_controller_get_query, 0xA0000000, 0, 0, "0xA0000000 given to os_controller_get_query"},
                   Case{os_controller_get_query, 0x9FFFFFFE, 0, 0, "0x9FFFFFFE given to os_controller_get_query"},
                   Case{os_ai_set_next_buffer, 0x9FFFFF00, 0x200, 0, "0x9FFFFF00 given to os_ai_set_next_buffer"},
                   Case{os_pfs_init, 0, 0xC0000000, 0, "0xC0000000 given to os_pfs_init"},
                   Case{os_pfs_free_blocks, 0x7FFFFFF0, 0, 0, "0x7FFFFFF0 given to os_pfs_free_blocks"}}) {
        // The call runs in a child process, so its exit leaves the loop going. The message is
        // matched against the child's stderr.
        EXPECT_EXIT(
            {
                GuestMachine guest;
                guest.set_args({c.a0, c.a1, c.a2});
                c.routine(guest.rdram(), &guest.ctx);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(GuestPointerDeathTest, StackPointerOutsideGuestMemoryEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The four register arguments are valid. With sp at 0x10 the stack arguments start at 0x10 +
    // 0x10, which is the 0x00000020 in the message.
    EXPECT_EXIT(
        {
            GuestMachine guest;
            guest.set_args({0x80020000, 1, 1, 0x80030000});
            guest.ctx.r29 = 0x10;
            os_pfs_find_file(guest.rdram(), &guest.ctx);
        },
        ::testing::ExitedWithCode(1), "0x00000020 given to os_pfs_find_file");
}

} // namespace
} // namespace vesper::test::guest_pointer_test
