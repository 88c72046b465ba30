// The count register, the speed multiplier and the Timer Thread.
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "test_support.hpp"

namespace clock_timer_test {
namespace {

using Layout = vesper::TimerLayout;

TEST(Clock, SpeedMultiplierIsNeverZero) {
    // A multiplier of 0 is taken as 1.
    vesper::set_speed_multiplier(0);
    EXPECT_EQ(vesper::get_speed_multiplier(), 1u);
    vesper::set_speed_multiplier(5);
    EXPECT_EQ(vesper::get_speed_multiplier(), 5u);
    // The multiplier is shared by the whole process, so it goes back to 1 for the tests that
    // follow.
    vesper::set_speed_multiplier(1);
}

TEST(Clock, LockstepCountStopsShortOfTheNextVi) {
    vesper::set_speed_multiplier(3);
    vesper::record_vi();
    // Integer division and multiplication round the count down to the start of the current VI.
    const uint64_t base = vesper::compute_count() / vesper::counts_per_vi * vesper::counts_per_vi;
    platform::sleep_ms(30); // at speed 3 this is worth far more than one VI
    // At 46875 counts per millisecond and speed 3, the sleep is worth 4218750 counts, yet the
    // count holds one short of the next VI until record_vi is called.
    EXPECT_EQ(vesper::compute_count(), base + vesper::counts_per_vi - 1);
    vesper::record_vi();
    // Only a lower bound, because the count may already have moved on within the new VI.
    EXPECT_GE(vesper::compute_count(), base + vesper::counts_per_vi);
    vesper::set_speed_multiplier(1);
}

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        // The test thread itself receives and delivers the messages, so it has to count as the
        // game thread before any timer posts.
        vesper::mark_game_thread();
        const bool flags[7] = {true, true, true, false, false, false, true};
        vesper::set_requeue_flags(flags);
        vesper::start_timer_thread(machine.rdram());
    }
    // The Timer Thread works on the machine's memory and must be gone before that member is
    // destroyed.
    void TearDown() override { vesper::join_timer_thread(); }

    // The messages the timers posted, delivered into `queue`, until `count` arrived.
    std::vector<uint32_t> collect(uint32_t queue, int count, int attempts = 500) {
        std::vector<uint32_t> messages;
        const uint32_t out = machine.allocate(4);
        // Waits up to 500 times 10 ms, about five seconds, and then returns what it has. The
        // result can be shorter than count, or longer, since the inner loop empties the queue.
        for (int attempt = 0; attempt < attempts && static_cast<int>(messages.size()) < count; ++attempt) {
            vesper::wait_for_external_message_timeout(machine.rdram(), 10);
            while (vesper::receive_message(machine.rdram(), static_cast<int32_t>(queue), static_cast<int32_t>(out), 0) == 0) {
                messages.push_back(vesper::read_u32(machine.rdram(), out));
            }
        }
        return messages;
    }

    vesper_test::GuestMachine machine;
};

TEST_F(Timers, TimersWithTheSameFireTimeFireInAddressOrder) {
    const uint32_t queue = machine.create_queue(8);
    const uint32_t low = machine.allocate(Layout::record_size);
    const uint32_t high = machine.allocate(Layout::record_size);
    // Both are armed while the Timer Thread is away, and given the same fire time, the higher
    // address first.
    vesper::join_timer_thread();
    // 20 * 46875 is 937500 counts. The lead leaves time to arm both timers and restart the thread
    // before either is due.
    const uint64_t fire_time = vesper::compute_count() + 46875 * 20; // 20 ms ahead
    for (uint32_t timer : {high, low}) {
        // Each timer's message is its own address, so the received values show the firing order
        // directly. The countdown of 1 is only a placeholder, replaced in the record by the next
        // line; a running Timer Thread could fire it before that.
        vesper::set_timer(machine.rdram(), static_cast<int32_t>(timer), 1, 0, static_cast<int32_t>(queue), timer);
        vesper::write_host_u64(machine.rdram(), timer + Layout::fire_time, fire_time);
    }
    vesper::start_timer_thread(machine.rdram());
    EXPECT_EQ(collect(queue, 2), (std::vector<uint32_t>{low, high}));
}

TEST_F(Timers, OneShotWithoutCountdownFiresAtOnceAndPeriodicKeepsFiring) {
    const uint32_t queue = machine.create_queue(8);
    const uint32_t one_shot = machine.allocate(Layout::record_size);
    // Countdown and interval are both 0: the timer is due immediately and does not repeat.
    vesper::set_timer(machine.rdram(), static_cast<int32_t>(one_shot), 0, 0, static_cast<int32_t>(queue), 7);
    EXPECT_EQ(collect(queue, 1), std::vector<uint32_t>{7});

    const uint32_t periodic = machine.allocate(Layout::record_size);
    const uint32_t periodic_queue = machine.create_queue(8);
    // First fires after 2 ms and then every 2 ms. It has a queue of its own, so each message found
    // there must be a 9.
    vesper::set_timer(machine.rdram(), static_cast<int32_t>(periodic), 46875 * 2, 46875 * 2,
                      static_cast<int32_t>(periodic_queue), 9);
    // A loaded machine may deliver a further period before the count is checked.
    std::vector<uint32_t> fired = collect(periodic_queue, 3);
    EXPECT_GE(fired.size(), 3u);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 9u), static_cast<long>(fired.size()));
}

TEST_F(Timers, RearmingAnActiveTimerKeepsOneEntryWithTheNewTime) {
    const uint32_t queue = machine.create_queue(8);
    const uint32_t timer = machine.allocate(Layout::record_size);
    const uint32_t other = machine.allocate(Layout::record_size);
    // A far timer, then the same timer armed again for soon, then another soon timer.
    vesper::set_timer(machine.rdram(), static_cast<int32_t>(timer), 46875ull * 60000, 0, static_cast<int32_t>(queue), 1);
    // Arming again replaces the message as well as the time: the 60 s entry with message 1 must
    // not show up, and message 2 comes at 5 ms, ahead of the other timer at 10 ms.
    vesper::set_timer(machine.rdram(), static_cast<int32_t>(timer), 46875 * 5, 0, static_cast<int32_t>(queue), 2);
    vesper::set_timer(machine.rdram(), static_cast<int32_t>(other), 46875 * 10, 0, static_cast<int32_t>(queue), 3);
    EXPECT_EQ(collect(queue, 2), (std::vector<uint32_t>{2, 3}));
    // Listens for about 300 ms, far beyond both fire times, for a message that must not come.
    EXPECT_TRUE(collect(queue, 1, 30).empty()) << "the re-armed timer fires once";
}

} // namespace

namespace {

// Shutdown may run without a prior start, so both joins have to return, and stopping guest threads
// succeeds when there are none.
TEST(EventThreadShutdown, JoiningBeforeAnyStartJoinsNothing) {
    vesper::join_event_threads();
    vesper::join_thread_cleaner();
    EXPECT_TRUE(vesper::stop_guest_threads(10));
}

} // namespace
} // namespace clock_timer_test
