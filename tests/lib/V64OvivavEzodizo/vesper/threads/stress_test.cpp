// Many guest threads exchanging messages: the same result on every run, and no deadlock.
#include <gtest/gtest.h>

#include <cstdint>

#include "test_support.hpp"

namespace stress_test {
namespace {

constexpr int worker_count = 32;
constexpr int round_count = 2000;

struct Exchange {
    vesper_test::GuestMachine* machine;
    uint32_t idle = 0;
    uint32_t replies = 0;
    uint32_t inbox[worker_count] = {};
    uint32_t workers[worker_count] = {};
    uint64_t digest = 0;
    uint64_t order_digest = 0;
    moodycamel::LightweightSemaphore done;
};
Exchange* exchange = nullptr;

uint32_t receive_one(uint8_t* rdram, uint32_t queue, uint32_t out) {
    vesper::receive_message(rdram, static_cast<int32_t>(queue), static_cast<int32_t>(out), vesper::message_block);
    return vesper::read_u32(rdram, out);
}

void idle_entry(uint8_t* rdram, zirera_context*) { vesper::idle_loop(rdram); }

// A worker answers each request with a value of its own; -1 ends it.
void worker_entry(uint8_t* rdram, zirera_context* ctx) {
    const int32_t id = vesper_test::argument(ctx);
    const uint32_t out = 0x80000800u + static_cast<uint32_t>(id) * 4;
    for (;;) {
        const uint32_t request = receive_one(rdram, exchange->inbox[id], out);
        if (request == 0xFFFFFFFFu) return;
        const uint32_t reply = (request * 2654435761u) ^ (static_cast<uint32_t>(id) << 24);
        vesper::send_message(rdram, static_cast<int32_t>(exchange->replies), static_cast<int32_t>(reply),
                             vesper::message_block);
    }
}

// The coordinator sends every worker a request per round and folds the replies in the order
// they arrive, so the digest also records the order of the turns.
void coordinator_entry(uint8_t* rdram, zirera_context*) {
    Exchange& e = *exchange;
    vesper::start_thread(rdram, static_cast<int32_t>(e.idle));
    for (uint32_t worker : e.workers) vesper::start_thread(rdram, static_cast<int32_t>(worker));
    const uint32_t out = 0x80000700u;
    for (int round = 0; round < round_count; ++round) {
        for (int w = 0; w < worker_count; ++w) {
            const int32_t request = round * worker_count + w;
            vesper::send_message(rdram, static_cast<int32_t>(e.inbox[w]), request, vesper::message_block);
            if (w % 7 == 6) vesper::set_thread_priority(rdram, 0, 2 + (round + w) % 12);
        }
        for (int w = 0; w < worker_count; ++w) {
            const uint32_t reply = receive_one(rdram, e.replies, out);
            e.digest += reply;
            e.order_digest = (e.order_digest ^ reply) * 1099511628211ull;
        }
    }
    for (int w = 0; w < worker_count; ++w) {
        vesper::send_message(rdram, static_cast<int32_t>(e.inbox[w]), -1, vesper::message_block);
    }
    e.done.signal();
}

std::pair<uint64_t, uint64_t> run_exchange() {
    // The exchange outlives the machine: workers may still be between their last reply and
    // their end message when the coordinator is done, and the machine stops them first.
    Exchange e;
    exchange = &e;
    {
        vesper_test::GuestMachine machine;
        e.machine = &machine;
        e.replies = machine.create_queue(5);
        e.idle = machine.create_thread(1, idle_entry, 0, 0);
        for (int w = 0; w < worker_count; ++w) {
            e.inbox[w] = machine.create_queue(1 + w % 3);
            e.workers[w] = machine.create_thread(100 + w, worker_entry, w, 1 + w % 13);
        }
        const uint32_t coordinator = machine.create_thread(2, coordinator_entry, 0, 7);
        vesper::start_thread(machine.rdram(), static_cast<int32_t>(coordinator));
        e.done.wait();
    }
    exchange = nullptr;
    return {e.digest, e.order_digest};
}

TEST(GuestThreadStress, ManyThreadsExchangeMessagesWithTheSameResultEveryRun) {
    uint64_t expected_sum = 0;
    for (uint32_t request = 0; request < uint32_t{round_count} * worker_count; ++request) {
        expected_sum += (request * 2654435761u) ^ ((request % worker_count) << 24);
    }
    const auto first = run_exchange();
    EXPECT_EQ(first.first, expected_sum);
    const auto second = run_exchange();
    EXPECT_EQ(second, first);
    EXPECT_EQ(vesper::live_guest_threads(), 0u);
}

} // namespace
} // namespace stress_test
