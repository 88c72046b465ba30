/*
 * Checks address-space reservation, the semaphore and dual-mapped code memory through the platform
 * layer's public calls. The tests share no state: each makes its own object or mapping. The test
 * that runs hand-written machine code is compiled for x86-64 only, while the one for refused sizes
 * is built everywhere.
 */
#include "platform/clock.hpp"
#include "platform/code_memory.hpp"
#include "platform/memory.hpp"
#include "platform/semaphore.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace memory_test {
TEST(GuestReservation, CommittedWindowIsWritableInsideFourGiB) {
    constexpr std::size_t reservation = 4ull << 30, window = 512ull << 20;
    // Reserving gives no access yet; the protect call opens only the first 512 MiB, so offsets 0
    // and 536870911 are the outermost bytes that may be written.
    void* base = platform::reserve_address_space(reservation);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::protect(base, window, platform::Protection::ReadWrite));
    auto* bytes = static_cast<unsigned char*>(base);
    bytes[0] = 1;
    bytes[window - 1] = 2;
    EXPECT_EQ(bytes[0] + bytes[window - 1], 3);
    EXPECT_TRUE(platform::release_address_space(base, reservation));
}

TEST(Semaphore, TimedWaitTimesOutAndSignalWakes) {
    platform::Semaphore semaphore;
    std::uint64_t start = platform::monotonic_ns();
    // The wait is in microseconds and the clock in nanoseconds: 20000 is 20 ms, and the check asks
    // for 15 ms so that a slightly early wake-up still passes.
    EXPECT_FALSE(semaphore.wait_for(20000));
    EXPECT_GE(platform::monotonic_ns() - start, 15'000'000u);
    std::thread signaller([&] { semaphore.signal(); });
    // Holds whether the signal comes before or during the wait, because a semaphore keeps its
    // count.
    EXPECT_TRUE(semaphore.wait_for(5'000'000));
    signaller.join();
    // The wait above used up the single signal.
    EXPECT_FALSE(semaphore.try_wait());
}

#if defined(__x86_64__) || defined(_M_X64)
TEST(DualCodeMapping, BytesWrittenThroughOneViewRunInTheOther) {
    platform::DualCodeMapping mapping;
    ASSERT_TRUE(platform::map_dual_code_memory(100, mapping));
    EXPECT_EQ(mapping.size % platform::dual_code_granularity(), 0u);
    EXPECT_GE(mapping.size, 100u);
    EXPECT_NE(mapping.writable, mapping.executable);
    // mov eax, imm32; ret
    const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    std::memcpy(mapping.writable + 64, code, sizeof code);
    // Flushed at the executable address, since that is where the instructions are fetched from.
    platform::flush_instruction_cache(mapping.executable + 64, sizeof code);
    using Function = int (*)();
    EXPECT_EQ(reinterpret_cast<Function>(mapping.executable + 64)(), 42);
    // A rewrite is seen at once through the other view.
    mapping.writable[65] = 0x07;
    // Byte 64 is the opcode and byte 65 the low byte of its operand, so this one write turns the
    // result from 42 into 7.
    EXPECT_EQ(mapping.executable[65], 0x07);
    EXPECT_EQ(reinterpret_cast<Function>(mapping.executable + 64)(), 7);
    platform::unmap_dual_code_memory(mapping);
    EXPECT_EQ(mapping.writable, nullptr);
    EXPECT_EQ(mapping.executable, nullptr);
    EXPECT_EQ(mapping.size, 0u);
}
#endif

TEST(DualCodeMapping, EmptyOrImpossibleSizesFailAndLeaveNothingMapped) {
    // The two huge sizes cannot be rounded up to a whole granule without overflowing.
    for (std::size_t size : {std::size_t{0}, SIZE_MAX, SIZE_MAX - 1}) {
        platform::DualCodeMapping mapping;
        EXPECT_FALSE(platform::map_dual_code_memory(size, mapping)) << size;
        EXPECT_EQ(mapping.writable, nullptr);
        EXPECT_EQ(mapping.executable, nullptr);
    }
    platform::DualCodeMapping empty;
    platform::unmap_dual_code_memory(empty);  // harmless
}

} // namespace memory_test
