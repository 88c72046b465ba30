#include "platform/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

namespace thread_scratch_test {
namespace {

std::atomic<int> made{0};
std::atomic<int> ended{0};

struct Counted {
    Counted() { ++made; }
    ~Counted() { ++ended; }
    std::vector<int> values;
};

} // namespace

// Each thread gets its own object on first use, kept between calls and deleted when the thread
// ends; threads ending one after another must not free anything twice (the reason this exists).
TEST(ThreadScratch, OneObjectPerThreadDeletedWhenTheThreadEnds) {
    static platform::ThreadScratch<Counted> scratch;
    made = 0;
    ended = 0;
    Counted* mine = &scratch.get();
    mine->values.assign(3, 7);
    EXPECT_EQ(&scratch.get(), mine);

    for (int round = 0; round < 8; round++) {
        Counted* theirs = nullptr;
        std::thread worker([&] {
            Counted& first = scratch.get();
            first.values.assign(100, round);
            EXPECT_EQ(&scratch.get(), &first);
            theirs = &first;
        });
        worker.join();
        EXPECT_NE(theirs, mine);
        EXPECT_EQ(ended.load(), round + 1);
    }
    EXPECT_EQ(made.load(), 9);
    EXPECT_EQ(mine->values, std::vector<int>(3, 7));
}

// Two scratch objects of one type are separate, and a thread that never asks for one makes none.
TEST(ThreadScratch, SlotsAreSeparateAndMadeOnlyOnUse) {
    static platform::ThreadScratch<std::unordered_map<int, unsigned>> counts;
    static platform::ThreadScratch<std::unordered_map<int, unsigned>> other;
    counts.get()[1] = 5;
    EXPECT_TRUE(other.get().empty());
    made = 0;
    std::thread idle([] {});
    idle.join();
    EXPECT_EQ(made.load(), 0);
    std::thread busy([] {
        for (int i = 0; i < 50; i++) counts.get()[i] += 1;
        EXPECT_EQ(counts.get().at(1), 1u);
    });
    busy.join();
    EXPECT_EQ(counts.get().at(1), 5u);
}

} // namespace thread_scratch_test
