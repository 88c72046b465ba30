// Thread queues, preemption, hand-over and destruction of guest threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "test_support.hpp"

using vesper::GuestThread;
using vesper_test::GuestMachine;

namespace {

struct QueueCase {
    const char* name;
    std::vector<int32_t> priorities; // in insertion order; thread n has id n
    std::vector<int32_t> expected_ids;
};

std::vector<int32_t> queue_ids(uint8_t* rdram, uint32_t head_word) {
    std::vector<int32_t> ids;
    for (uint32_t t = vesper::read_u32(rdram, head_word); t != 0; t = GuestThread(rdram, t).next()) {
        ids.push_back(GuestThread(rdram, t).id());
    }
    return ids;
}

TEST(ThreadQueue, InsertOrdersByPriorityWithNewcomersAheadOfEquals) {
    const std::vector<QueueCase> cases = {
        {"descending", {9, 5, 1}, {0, 1, 2}},
        {"ascending", {1, 5, 9}, {2, 1, 0}},
        {"equal priorities: later one first", {4, 4, 4}, {2, 1, 0}},
        {"equal among others", {8, 4, 4, 2, 4}, {0, 4, 2, 1, 3}},
    };
    GuestMachine machine;
    uint8_t* rdram = machine.rdram();
    for (const QueueCase& c : cases) {
        const uint32_t head = machine.allocate(4);
        for (std::size_t i = 0; i < c.priorities.size(); ++i) {
            GuestThread thread(rdram, machine.allocate(0x40));
            thread.set_id(static_cast<int32_t>(i));
            thread.set_priority(c.priorities[i]);
            vesper::thread_queue_insert(rdram, head, thread.address());
            EXPECT_EQ(thread.queue(), head) << c.name;
        }
        EXPECT_EQ(queue_ids(rdram, head), c.expected_ids) << c.name;
    }
}

TEST(ThreadQueue, RemoveUnlinksFromAnyPositionAndPopClearsQueue) {
    GuestMachine machine;
    uint8_t* rdram = machine.rdram();
    const uint32_t head = machine.allocate(4);
    std::vector<uint32_t> threads;
    for (int32_t i = 0; i < 3; ++i) {
        GuestThread thread(rdram, machine.allocate(0x40));
        thread.set_id(i);
        thread.set_priority(10 - i);
        vesper::thread_queue_insert(rdram, head, thread.address());
        threads.push_back(thread.address());
    }
    EXPECT_TRUE(vesper::thread_queue_remove(rdram, head, threads[1]));
    EXPECT_FALSE(vesper::thread_queue_remove(rdram, head, threads[1]));
    EXPECT_FALSE(vesper::thread_queue_remove(rdram, 0, threads[0]));
    EXPECT_EQ(queue_ids(rdram, head), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(vesper::thread_queue_pop(rdram, head), threads[0]);
    EXPECT_EQ(GuestThread(rdram, threads[0]).queue(), 0u);
    EXPECT_EQ(vesper::thread_queue_peek(rdram, head), threads[2]);
    vesper::thread_queue_pop(rdram, head);
    EXPECT_TRUE(vesper::thread_queue_empty(rdram, head));
}

// The scenario of the turn-taking test: every guest thread appends to the log while it holds
// the turn, so the log is the order in which guest code ran.
struct Scenario {
    GuestMachine* machine;
    std::vector<std::string> log;
    uint32_t queue = 0;
    uint32_t low = 0, high = 0, idle = 0;
    moodycamel::LightweightSemaphore done;
};
Scenario* scenario = nullptr;

void idle_entry(uint8_t* rdram, zirera_context*) { vesper::idle_loop(rdram); }

void high_entry(uint8_t*, zirera_context*) { scenario->log.push_back("high runs"); }

void low_entry(uint8_t* rdram, zirera_context*) {
    scenario->log.push_back("low runs");
    vesper::send_message(rdram, static_cast<int32_t>(scenario->queue), 42, vesper::message_block);
    scenario->log.push_back("low after send");
    scenario->done.signal();
}

void main_entry(uint8_t* rdram, zirera_context* ctx) {
    Scenario& s = *scenario;
    s.log.push_back("main runs, arg " + std::to_string(vesper_test::argument(ctx)));
    vesper::start_thread(rdram, static_cast<int32_t>(s.idle));
    vesper::start_thread(rdram, static_cast<int32_t>(s.low));
    s.log.push_back("main after starting low");
    vesper::start_thread(rdram, static_cast<int32_t>(s.high));
    s.log.push_back("main after starting high");
    vesper::set_thread_priority(rdram, 0, 10);
    s.log.push_back("main priority " + std::to_string(vesper::get_thread_priority(rdram, 0)));
    const uint32_t out = s.machine->allocate(4);
    vesper::receive_message(rdram, static_cast<int32_t>(s.queue), static_cast<int32_t>(out), vesper::message_block);
    s.log.push_back("main received " + std::to_string(vesper::read_u32(rdram, out)));
}

TEST(GuestThreads, TurnsFollowPrioritiesAtOsCalls) {
    Scenario s; // outlives the machine, which stops the guest threads
    GuestMachine machine;
    s.machine = &machine;
    scenario = &s;
    s.queue = machine.create_queue(2);
    s.idle = machine.create_thread(1, idle_entry, 0, 0);
    s.low = machine.create_thread(2, low_entry, 0, 5);
    s.high = machine.create_thread(3, high_entry, 0, 20);
    const uint32_t main_thread = machine.create_thread(4, main_entry, 77, 10);
    EXPECT_EQ(GuestThread(machine.rdram(), main_thread).state(), 0);

    vesper::start_thread(machine.rdram(), static_cast<int32_t>(main_thread));
    s.done.wait();

    const std::vector<std::string> expected = {
        "main runs, arg 77",        // started directly from a host thread
        "main after starting low",  // a lower-priority thread waits
        "high runs",                // a higher-priority thread runs at once
        "main after starting high", // and hands the turn back when it returns
        "main priority 10",         // the same priority switches nothing
        "low runs",                 // main blocks: the run-queue head runs
        "main received 42",         // the readied receiver outranks the sender
        "low after send",           // main returned: the turn goes back to low
    };
    EXPECT_EQ(s.log, expected);
    scenario = nullptr;
}

// A thread waiting for another one in a busy-wait loop yields at every pass: the turn goes to
// the ready threads below it, down to the idle thread, which waits for the next host message.
struct YieldScenario {
    std::vector<std::string> log;
    uint32_t queue = 0;
    uint32_t low = 0, idle = 0;
    moodycamel::LightweightSemaphore second_yield;
    moodycamel::LightweightSemaphore done;
};
YieldScenario* yield_scenario = nullptr;

void waiting_low_entry(uint8_t* rdram, zirera_context*) {
    YieldScenario& s = *yield_scenario;
    s.log.push_back("low runs");
    const uint32_t out = 0x80000400u;
    vesper::receive_message(rdram, static_cast<int32_t>(s.queue), static_cast<int32_t>(out), vesper::message_block);
    s.log.push_back("low received " + std::to_string(vesper::read_u32(rdram, out)));
    s.done.signal();
}

void yielder_entry(uint8_t* rdram, zirera_context*) {
    YieldScenario& s = *yield_scenario;
    vesper::yield_to_ready_thread(rdram);
    s.log.push_back("yielder alone goes on");
    vesper::start_thread(rdram, static_cast<int32_t>(s.idle));
    vesper::start_thread(rdram, static_cast<int32_t>(s.low));
    vesper::yield_to_ready_thread(rdram);
    s.log.push_back("yielder back");
    s.second_yield.signal();
    vesper::yield_to_ready_thread(rdram);
    const int32_t held = vesper::read_s32(rdram, s.queue + vesper::MessageQueueLayout::valid_count);
    s.log.push_back("yielder back with " + std::to_string(held) + " message");
}

TEST(GuestThreads, YieldGivesTheTurnToReadyThreadsOfAnyPriority) {
    YieldScenario s; // outlives the machine, which stops the guest threads
    GuestMachine machine;
    yield_scenario = &s;
    s.queue = machine.create_queue(2);
    s.idle = machine.create_thread(1, idle_entry, 0, 0);
    s.low = machine.create_thread(2, waiting_low_entry, 0, 5);
    const uint32_t yielder = machine.create_thread(3, yielder_entry, 0, 12);
    vesper::start_thread(machine.rdram(), static_cast<int32_t>(yielder));
    // Only the idle thread is ready at the second yield: the yielder comes back once the idle
    // loop has delivered a message.
    s.second_yield.wait();
    vesper::enqueue_external_message(s.queue, 42, false, -1);
    s.done.wait();

    const std::vector<std::string> expected = {
        "yielder alone goes on",       // nothing ready: the call returns at once
        "low runs",                    // a lower-priority ready thread takes the turn
        "yielder back",                // and hands it back when it blocks
        "yielder back with 1 message", // the idle thread had the turn until a message came
        "low received 42",             // the readied receiver runs once the yielder has ended
    };
    EXPECT_EQ(s.log, expected);
    yield_scenario = nullptr;
}

// Destroying a thread that waits in a receiver list behind another one.
struct DestroyScenario {
    uint32_t queue = 0;
    uint32_t idle = 0;
    uint32_t receivers[3] = {};
    std::vector<int32_t> received;
    moodycamel::LightweightSemaphore done;
};
DestroyScenario* destroy_scenario = nullptr;

void receiver_entry(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t out = 0x80000400u + static_cast<uint32_t>(vesper_test::argument(ctx)) * 4;
    vesper::receive_message(rdram, static_cast<int32_t>(destroy_scenario->queue), static_cast<int32_t>(out),
                            vesper::message_block);
    destroy_scenario->received.push_back(vesper_test::argument(ctx));
}

void destroyer_entry(uint8_t* rdram, zirera_context*) {
    DestroyScenario& s = *destroy_scenario;
    vesper::start_thread(rdram, static_cast<int32_t>(s.idle));
    for (uint32_t receiver : s.receivers) vesper::start_thread(rdram, static_cast<int32_t>(receiver));
    vesper::destroy_thread(rdram, static_cast<int32_t>(s.receivers[1]));
    const uint32_t waiting = vesper::read_u32(rdram, s.queue + vesper::MessageQueueLayout::waiting_receivers);
    EXPECT_EQ(waiting, s.receivers[0]);
    EXPECT_EQ(GuestThread(rdram, waiting).next(), s.receivers[2]);
    EXPECT_EQ(GuestThread(rdram, s.receivers[1]).context(), nullptr);
    for (int i = 0; i < 2; ++i) vesper::send_message(rdram, static_cast<int32_t>(s.queue), i, vesper::message_block);
    s.done.signal();
}

TEST(GuestThreads, DestroyRemovesWaitingThreadFromReceiverList) {
    DestroyScenario s; // outlives the machine, which stops the guest threads
    GuestMachine machine;
    destroy_scenario = &s;
    s.queue = machine.create_queue(4);
    s.idle = machine.create_thread(1, idle_entry, 0, 0);
    for (int i = 0; i < 3; ++i) s.receivers[i] = machine.create_thread(10 + i, receiver_entry, i, 8 - i);
    const uint32_t destroyer = machine.create_thread(2, destroyer_entry, 0, 5);
    vesper::start_thread(machine.rdram(), static_cast<int32_t>(destroyer));
    s.done.wait();
    EXPECT_EQ(s.received, (std::vector<int32_t>{0, 2}));
    destroy_scenario = nullptr;
}

} // namespace

namespace {

void lonely_entry(uint8_t* rdram, zirera_context*) {
    const uint32_t queue = 0x80300000u;
    vesper::create_message_queue(rdram, static_cast<int32_t>(queue), static_cast<int32_t>(queue + 0x20), 1);
    vesper::receive_message(rdram, static_cast<int32_t>(queue), 0, vesper::message_block);
}

TEST(GuestThreads, BlockingWithNothingLeftToRunEndsWithTheMessageAndStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GuestMachine machine;
            const uint32_t thread = machine.create_thread(1, lonely_entry, 0, 10);
            vesper::start_thread(machine.rdram(), static_cast<int32_t>(thread));
            platform::sleep_ms(5000);
        },
        ::testing::ExitedWithCode(1), "No threads left to run!");
}

} // namespace
