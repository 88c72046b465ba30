#include "platform/clock.hpp"
#include "platform/memory.hpp"
#include "platform/semaphore.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

TEST(GuestReservation, CommittedWindowIsWritableInsideFourGiB) {
    constexpr std::size_t reservation = 4ull << 30, window = 512ull << 20;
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
    EXPECT_FALSE(semaphore.wait_for(20000));
    EXPECT_GE(platform::monotonic_ns() - start, 15'000'000u);
    std::thread signaller([&] { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait_for(5'000'000));
    signaller.join();
    EXPECT_FALSE(semaphore.try_wait());
}
