// Guest message queues and messages posted from host threads.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.hpp"

namespace message_queue_test {
using Layout = vesper::MessageQueueLayout;
using vesper_test::GuestMachine;

namespace {

class MessageQueues : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this mark a send would only be posted for later delivery, as
        // HostThreadSendIsPostedForTheGameToDeliver shows, and the queue fields would not change
        // at once.
        vesper::mark_game_thread();
        // In the order timer, SP, SI, AI, VI, PI, DP; the table in
        // PostedMessagesFollowTheRequeueFlagOfTheirKind has to agree with it.
        const bool flags[7] = {true, true, true, false, false, false, true};
        vesper::set_requeue_flags(flags);
    }

    // Both calls pass 0 for non-blocking, so a full queue returns -1 instead of hanging the test.
    int32_t send(uint32_t queue, int32_t message, bool jam = false) {
        return jam ? vesper::jam_message(rdram(), static_cast<int32_t>(queue), message, 0)
                   : vesper::send_message(rdram(), static_cast<int32_t>(queue), message, 0);
    }
    // The next message, or -1 when the queue gives none.
    int64_t receive(uint32_t queue) {
        const uint32_t out = machine.allocate(4);
        if (vesper::receive_message(rdram(), static_cast<int32_t>(queue), static_cast<int32_t>(out), 0) != 0) return -1;
        // Widening to int64_t keeps a message of 0xFFFFFFFF distinct from the -1 for an empty
        // queue.
        return vesper::read_u32(rdram(), out);
    }
    // Reads the queue record directly. Unlike receive, this does not deliver posted messages, so
    // it shows the state before delivery.
    int32_t field(uint32_t queue, uint32_t offset) { return vesper::read_s32(rdram(), queue + offset); }
    uint8_t* rdram() { return machine.rdram(); }

    GuestMachine machine;
};

TEST_F(MessageQueues, JammedMessageIsReceivedBeforeOlderOnes) {
    const uint32_t queue = machine.create_queue(4);
    EXPECT_EQ(send(queue, 1), 0);
    EXPECT_EQ(send(queue, 2), 0);
    // The jammed 3 goes in front of the waiting 1 and 2, which keep their own order.
    EXPECT_EQ(send(queue, 3, true), 0);
    EXPECT_EQ(receive(queue), 3);
    EXPECT_EQ(receive(queue), 1);
    EXPECT_EQ(receive(queue), 2);
    EXPECT_EQ(receive(queue), -1);
}

TEST_F(MessageQueues, SendStoresAfterTheHeldMessagesWrappingAround) {
    const uint32_t queue = machine.create_queue(3);
    // With first at 2 and two messages held in three slots, slots 2 and 0 are taken. The next one
    // is (2 + 2) % 3 = 1, four bytes into the slot array.
    vesper::write_s32(rdram(), queue + Layout::first, 2);
    vesper::write_s32(rdram(), queue + Layout::valid_count, 2);
    EXPECT_EQ(send(queue, 99), 0);
    const uint32_t slots = vesper::read_u32(rdram(), queue + Layout::messages);
    EXPECT_EQ(vesper::read_u32(rdram(), slots + 4), 99u);
    EXPECT_EQ(field(queue, Layout::valid_count), 3);
    EXPECT_EQ(send(queue, 100), -1) << "a full queue refuses a non-blocking send";
}

TEST_F(MessageQueues, ReceiveWithoutOutputRemovesTheMessage) {
    const uint32_t queue = machine.create_queue(2);
    send(queue, 5);
    send(queue, 6);
    // An output address of 0 discards the message: the 5 is still removed, so the next receive
    // gives 6.
    EXPECT_EQ(vesper::receive_message(rdram(), static_cast<int32_t>(queue), 0, 0), 0);
    EXPECT_EQ(receive(queue), 6);
}

TEST_F(MessageQueues, QueueWithoutSlotsCountsAsAlwaysFull) {
    // Capacities of zero and below must be refused before a slot index is worked out, since a
    // remainder by 0 is undefined and a negative capacity describes no slots.
    for (int32_t capacity : {0, -1, -1000}) {
        const uint32_t queue = machine.create_queue(capacity);
        EXPECT_EQ(send(queue, 1), -1) << capacity;
        EXPECT_EQ(send(queue, 1, true), -1) << capacity;
        // A record claiming to hold messages without slots gives none out.
        vesper::write_s32(rdram(), queue + Layout::valid_count, 1);
        EXPECT_EQ(receive(queue), -1) << capacity;
        vesper::write_s32(rdram(), queue + Layout::valid_count, 0);
        // Posted messages meet a full queue: a requeued kind waits, a dropped kind goes.
        vesper::enqueue_external_message(queue, 7, false, vesper::kind_vi);
        vesper::deliver_external_messages(rdram());
        // VI is a kind that is dropped, so the posted 7 does not linger and reach the queue of the
        // next capacity.
        EXPECT_EQ(field(queue, Layout::valid_count), 0) << capacity;
    }
}

TEST_F(MessageQueues, PostedMessagesFollowTheRequeueFlagOfTheirKind) {
    struct Case {
        const char* name;
        int kind;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"timer", vesper::kind_timer, true}, {"SP", vesper::kind_sp, true}, {"SI", vesper::kind_si, true},
        {"AI", vesper::kind_ai, false},      {"VI", vesper::kind_vi, false}, {"PI", vesper::kind_pi, false},
        {"DP", vesper::kind_dp, true},
    };
    for (const Case& c : cases) {
        const uint32_t queue = machine.create_queue(1);
        // Fills the single slot, so the posted 2 meets a full queue on the first delivery.
        send(queue, 1);
        vesper::enqueue_external_message(queue, 2, false, c.kind);
        vesper::deliver_external_messages(rdram());
        EXPECT_EQ(receive(queue), 1) << c.name;
        // The receive above freed the slot. This delivery brings in a requeued message, while a
        // dropped kind leaves the queue empty and receive returns -1.
        vesper::deliver_external_messages(rdram());
        EXPECT_EQ(receive(queue), c.kept ? 2 : -1) << c.name;
    }
}

TEST_F(MessageQueues, PostedMessageForQueueZeroIsDroppedAndJamGoesFirst) {
    const uint32_t queue = machine.create_queue(3);
    vesper::enqueue_external_message(0, 1, false, vesper::kind_sp);
    send(queue, 1);
    // Posted after the 1 was sent, but its jam flag puts it in front on delivery. The post to
    // queue 0 before it leaves nothing behind.
    vesper::enqueue_external_message(queue, 2, true, vesper::kind_sp);
    vesper::deliver_external_messages(rdram());
    EXPECT_EQ(receive(queue), 2);
    EXPECT_EQ(receive(queue), 1);
    EXPECT_EQ(receive(queue), -1);
}

TEST_F(MessageQueues, EventRegistrationsOnlyForKnownEvents) {
    vesper::set_event_message(vesper::event_si, 0x80200000u, 11);
    vesper::set_event_message(7, 0x80300000u, 12);
    EXPECT_EQ(vesper::get_event_message(vesper::event_si).message, 11u);
    // Event 7 is not a known event, so its registration is ignored and the lookup gives queue 0.
    EXPECT_EQ(vesper::get_event_message(7).queue, 0u);
    for (uint32_t event : {vesper::event_sp, vesper::event_ai, vesper::event_dp}) {
        EXPECT_EQ(vesper::get_event_message(event).queue, 0u) << event;
    }
    // Registrations take no guest memory argument and outlive this fixture, so the SI entry is
    // cleared for later tests.
    vesper::set_event_message(vesper::event_si, 0, 0);
}

TEST_F(MessageQueues, HostThreadSendIsPostedForTheGameToDeliver) {
    const uint32_t queue = machine.create_queue(2);
    // The new thread was never marked as a game thread, so its send returns 0 after merely posting
    // the message, even with the blocking flag set.
    std::thread host([&] { EXPECT_EQ(vesper::send_message(rdram(), static_cast<int32_t>(queue), 9, 1), 0); });
    host.join();
    // Must be checked before receive, which delivers the posted message and then returns it.
    EXPECT_EQ(field(queue, Layout::valid_count), 0);
    EXPECT_EQ(receive(queue), 9);
}

TEST_F(MessageQueues, GuestPointerOutsideGuestMemoryEndsWithItsName) {
    // EXPECT_EXIT runs the call in a child process, so ending with code 1 does not stop the test
    // run; the text is matched against the child's error output. 0x7FFFFFF0 lies just below
    // 0x80000000, where guest addresses begin.
    EXPECT_EXIT(vesper::send_message(rdram(), 0x7FFFFFF0, 1, 0), ::testing::ExitedWithCode(1),
                "0x7FFFFFF0 given to send_message lies outside guest memory");
    // The slot address is a valid one here, so the queue address alone has to cause the exit.
    EXPECT_EXIT(vesper::create_message_queue(rdram(), static_cast<int32_t>(0xA0000000u), 0x80001000, 4),
                ::testing::ExitedWithCode(1), "create_message_queue");
    EXPECT_EXIT(vesper::create_thread(rdram(), 0x1234, 1, 0, 0, 0, 1), ::testing::ExitedWithCode(1),
                "create_thread");
}

} // namespace
} // namespace message_queue_test
