// Traps of translated code, the COP0 status register and the fatal-error path.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "fakes.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/traps.hpp"

namespace traps_test {
namespace {

// Bit 26 of the status register, FR, chooses between the two layouts of the floating-point
// registers.
constexpr uint32_t fr_bit = 0x04000000;

// Measured as a byte distance from the context, so that the cases can name the expected place as a
// constant, whatever address the context has.
std::ptrdiff_t odd_float_offset(zirera_context& ctx) {
    return reinterpret_cast<uint8_t*>(ctx.f_odd) - reinterpret_cast<uint8_t*>(&ctx);
}

TEST(StatusRegister, OnlyTheFloatModeBitMayChange) {
    // The first two rows write back what was there. The third sets the mode bit and moves the
    // odd-register pointer from 0x104 to 0x108; the fourth clears it and moves the pointer back.
    const struct {
        uint32_t initial, written;
        std::ptrdiff_t f_odd;
        uint8_t fr;
    } cases[] = {
        {0x00000000, 0x00000000, 0x104, 0},
        {0x20000001, 0x20000001, 0x104, 0},
        {0x20000001, 0x20000001 | fr_bit, 0x108, 1},
        {fr_bit | 0x1, 0x1, 0x104, 0},
    };
    for (const auto& c : cases) {
        zirera_context ctx{};
        ctx.cop0_status = c.initial;
        // The mode flag and the pointer repeat what the status says, so the three are set to agree
        // before the write under test.
        ctx.float_mode_fr = (c.initial & fr_bit) ? 1 : 0;
        ctx.f_odd = zirera::odd_float_pointer(&ctx, ctx.float_mode_fr != 0);
        cop0_status_write(&ctx, c.written);
        EXPECT_EQ(ctx.cop0_status, c.written);
        EXPECT_EQ(odd_float_offset(ctx), c.f_odd) << std::hex << c.written;
        EXPECT_EQ(ctx.float_mode_fr, c.fr);
    }
}

TEST(StatusRegister, ReadIsSignExtended) {
    zirera_context ctx{};
    ctx.cop0_status = 0x80000004;
    // Bit 31 is set, so the upper 32 bits are filled with ones; 0x24000000 below has it clear and
    // stays positive.
    EXPECT_EQ(cop0_status_read(&ctx), static_cast<int64_t>(0xFFFFFFFF80000004ull));
    ctx.cop0_status = 0x24000000;
    EXPECT_EQ(cop0_status_read(&ctx), 0x24000000);
}

// These traps print on standard output; the dying child sends it to standard error, which the
// death test matches (a child that runs the test anew, as on Windows, sees the same stream).
TEST(TrapDeathTest, FatalTrapsPrintTheirLineAndExitWithStatusOne) {
    const struct {
        std::function<void()> trap;
        const char* line;
    } cases[] = {
        {[] {
             zirera_context ctx{};
             ctx.f_odd = zirera::odd_float_pointer(&ctx, false);
             // The status starts at 0, so the write changes bits 0x04000001. The mode bit is
             // allowed, and the message names the remaining 0x00000001.
             cop0_status_write(&ctx, fr_bit | 0x1);
         },
         "Unhandled status register bits changed: 0x00000001\n"},
        {[] { switch_error("func_800126DC", 0x80012700, 0x800F1230); },
         "Switch-case out of bounds in func_800126DC at 0x80012700 for jump table at 0x800F1230\n"},
        {[] { do_break(0x80004444); }, "Encountered break at original vram 0x80004444\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(zirera_test::with_stdout_to_stderr(c.trap), ::testing::ExitedWithCode(1),
                    std::string("^") + c.line + "$");
    }
}

// The status is passed through as given, here 3, and appears both in the text and as the exit
// code.
TEST(TrapDeathTest, QuickExitNamesThePlaceAndUsesTheStatus) {
    EXPECT_EXIT(vesper::error_handling::quick_exit("unit.cpp", 42, "some_function", 3), ::testing::ExitedWithCode(3),
                "^Exiting with exit status '3'. Function some_function, at file unit.cpp:42\n$");
}

TEST(MessageBox, PrintsThenCallsTheFrontendWhenOneIsRegistered) {
    ::testing::internal::CaptureStderr();
    vesper::error_handling::message_box("first text");
    std::string shown;
    // The callback holds a reference to the local string, so it is unregistered before the test
    // ends. Both texts reach standard error, but the callback sees just the second.
    vesper::error_handling::set_callbacks({[&shown](const char* text) { shown = text; }});
    vesper::error_handling::message_box("second text");
    vesper::error_handling::set_callbacks({});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first text\nsecond text\n");
    EXPECT_EQ(shown, "second text");
}

// No exception leaves a thread the runtime starts: one that would ends through the fatal path,
// with its text and status 1, never through terminate (an abort).
TEST(ThreadDeathTest, ExceptionLeavingAGuardedThreadEndsThroughTheFatalPath) {
    // The first body throws a std::exception, whose text is shown; the second throws an int, which
    // has no text and gets the general wording.
    struct Case {
        std::function<void()> body;
        const char* line;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, "Unexpected error on the test thread: disk on fire\n"},
        {[] { throw 42; }, "Unexpected error on the test thread: an exception of unknown type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // join keeps the child process waiting until the thread has ended it. The pattern stops
        // after "at file " because the place that follows depends on the build.
        EXPECT_EXIT(vesper::error_handling::guarded_thread("test", c.body).join(), ::testing::ExitedWithCode(1),
                    std::string("^") + c.line + "Exiting with exit status '1'. Function test, at file ");
    }
}

} // namespace
} // namespace traps_test
