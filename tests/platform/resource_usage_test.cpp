// The process's own figures: a named thread that keeps the processor busy shows its name and
// its time, and touching a large block raises the peak memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/resource_usage.hpp"
#include "platform/thread.hpp"

namespace {

TEST(ResourceUsage, ABusyNamedThreadShowsItsNameAndTime) {
    std::atomic<bool> stop{false};
    // Stays 0 until the worker has stored its id; atomic because the main thread compares it
    // meanwhile.
    std::atomic<std::uint64_t> id{0};
    std::thread busy([&] {
        platform::set_current_thread_name(std::string_view("Busy worker"));
        id = platform::current_thread_id();
        // Volatile, so the additions cannot be optimised away and the thread really uses processor
        // time.
        volatile std::uint64_t sink = 0;
        while (!stop) {
            for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    double seen = 0;
    std::string name;
    // Polls every 50 ms until 0.2 s of processor time is seen, and gives up after 5 s, so a loaded
    // machine gets more time without the test hanging.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5) && seen < 0.2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const platform::ThreadTime& thread : platform::thread_cpu_times()) {
            if (thread.id == id) {
                // Time and name are taken while the worker still runs, because the checks come
                // after it has ended.
                seen = thread.cpu_seconds;
                name = thread.name;
            }
        }
    }
    // Has to come before the join, since the worker loops until it sees the flag.
    stop = true;
    busy.join();
    EXPECT_GE(seen, 0.2) << "processor time of the busy thread";
    EXPECT_EQ(name, "Busy worker");
    bool found_self = false;
    for (const platform::ThreadTime& thread : platform::thread_cpu_times()) found_self |= thread.id == platform::current_thread_id();
    EXPECT_TRUE(found_self) << "the calling thread is in the list";
}

TEST(ResourceUsage, ThePeakMemoryGrowsWithWhatIsTouched) {
    const std::uint64_t before = platform::peak_memory_bytes();
    ASSERT_GT(before, 0u);
    constexpr std::size_t size = 256u << 20;
    std::vector<char> block(size);
    std::memset(block.data(), 1, block.size());
    const std::uint64_t after = platform::peak_memory_bytes();
    // Half the block, 128 MiB, is enough: the earlier peak may lie above what was in use when the
    // block was made, and then the peak rises by less than its full size.
    EXPECT_GE(after, before + size / 2) << "peak before " << before << ", after touching " << size << " bytes";
    // Reading the block after the second measurement keeps its contents in use until then.
    EXPECT_EQ(block[size / 2], 1);
}

} // namespace
