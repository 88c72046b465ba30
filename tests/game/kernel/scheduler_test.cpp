// The graphics-task scheduler on the fixture: task lists, unit choice, swaps two vertical blanks
// apart, audio ahead of graphics, and the messages to the task owners and clients.
#include <vector>

#include "game_fixture.hpp"
#include "guest_os_fakes.hpp"

extern "C" {
// Drives the scheduler thread's guest code with queued messages and checks which tasks reach the
// RSP and the RDP. Tests put task records on the command queue and messages on the interrupt
// queue, then run the loop until it would block; lists, current tasks and counts stay in guest
// memory, so a later run continues from there. Message 666 is a vertical blank, 667 the RSP done,
// 668 the RDP done, 669 the pre-reset and 670 a new task. Creation, client registration, task
// choice and completion are also called directly.
zirera_func_t func_8000369C, func_8000392C, func_80003BB4, func_80003F00, func_80003F08, func_80003F5C;
}

namespace brelk::test::scheduler_test {
namespace {

using namespace brelk::game;
namespace os = brelk::game::kernel::os;

constexpr uint32_t scheduler = 0x800B8568;
constexpr uint32_t interrupt_queue = scheduler + 0x40, command_queue = scheduler + 0x78;
constexpr uint32_t graphics_head = scheduler + 0x268, graphics_tail = scheduler + 0x270;
constexpr uint32_t audio_head = scheduler + 0x264, audio_pending = scheduler + 0x280;
constexpr uint32_t rsp_task = scheduler + 0x274, rdp_task = scheduler + 0x278, vblank_count = scheduler + 0x27C;
constexpr uint32_t pending_swap = 0x8009F384, last_swap = 0x8009F388, gfx_tasks_queued = 0x8009F38C;
constexpr uint32_t reply_queue = 0x80310000, audio_reply_queue = 0x80310100;

class SchedulerTest : public GameTest {
protected:
    SchedulerTest() : os_(fakes_) { write_u32(rdram(), 0x800B855C, 1); }

    // A task record at `address`: kind and flags, OSTask type, framebuffer, reply queue and message.
    uint32_t task(uint32_t address, uint32_t flags, uint32_t type, uint32_t framebuffer = 0) {
        // The low three flag bits give the kind: 3, as in 0x63, uses both units together, and 7
        // runs the RSP part first and then feeds its output to the RDP.
        write_u32(rdram(), address + 0x08, flags);
        write_u32(rdram(), address + 0x0C, framebuffer);
        write_u32(rdram(), address + 0x10, type);
        // Points at the output size, kept at 0x60 in the record itself. The reply message is
        // likewise an address inside the record, so a reply shows which task it belongs to.
        write_u32(rdram(), address + 0x3C, address + 0x60);
        write_u32(rdram(), address + 0x50, type == 2 ? audio_reply_queue : reply_queue);
        write_u32(rdram(), address + 0x54, address + 0x5C);
        return address;
    }
    uint32_t frame_task(uint32_t address, uint32_t framebuffer) { return task(address, 0x63, 1, framebuffer); }
    void submit(uint32_t t) { os_.queues[command_queue].push_back(t); }
    void interrupt(uint32_t message) { os_.queues[interrupt_queue].push_back(message); }
    // Runs thread 4 until it waits on an empty interrupt queue.
    void run() {
        set_arg(ctx(), 0, scheduler);
        // The thread's loop does not return. The fakes throw when it would block, which hands
        // control back to the test.
        EXPECT_THROW(func_80003BB4(rdram(), ctx()), ThreadBlocked);
    }
    std::vector<uint32_t> started() const {
        std::vector<uint32_t> out;
        // The start call gets the OSTask that lies 0x10 into the record, so subtracting 0x10 gives
        // back the record.
        for (const auto& call : fakes_.calls_to(os::sp_task_start)) out.push_back(call.a0 - 0x10);
        return out;
    }
    std::vector<GuestOsFakes::Sent> replies() const { return os_.sent_to(reply_queue); }
    int16_t queued() const { return read_s16(rdram(), gfx_tasks_queued); }

    GuestOsFakes os_;
};

TEST_F(SchedulerTest, CreationRegistersEventsAndStartsThreadFour) {
    write_u32(rdram(), scheduler + 0x260, 0x1234);
    write_u32(rdram(), vblank_count, 99);
    GuestFrame caller(rdram(), ctx(), 0x20);
    // The fifth argument is passed on the caller's stack, so a guest frame must be open before the
    // call. It is the number of vertical blanks per event, seen again as vi.a2.
    caller.set_outgoing_arg(4, 1);
    uint32_t thread_stack = 0;
    fakes_.fake(os::create_thread, [&](uint8_t* r, zirera_context* c) { thread_stack = stack_arg(r, c, 4); });
    set_arg(ctx(), 0, scheduler);
    set_arg(ctx(), 1, 0x800BBDB8);
    set_arg(ctx(), 2, 20);
    set_arg(ctx(), 3, 2);
    func_80003F5C(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), scheduler + 0x260), 0u);
    EXPECT_EQ(read_u32(rdram(), vblank_count), 0u);
    // These are the type halfwords of the two client messages kept inside the scheduler, at 0 for
    // a vertical blank and at 0x20 for the pre-reset.
    EXPECT_EQ(read_s16(rdram(), scheduler), 1);
    EXPECT_EQ(read_s16(rdram(), scheduler + 0x20), 4);
    // Mode 2 in a table of 80-byte modes lies 2 * 80 = 160 bytes in.
    EXPECT_EQ(fakes_.calls_to(os::vi_set_mode)[0].a0, 0x800A87A0u + 160);
    EXPECT_EQ(fakes_.calls_to(os::vi_black)[0].a0, 1u);
    std::vector<std::vector<uint32_t>> events;
    for (const auto& call : fakes_.calls_to(os::set_event_message)) events.push_back({call.a0, call.a1, call.a2});
    EXPECT_EQ(events, (std::vector<std::vector<uint32_t>>{{4, interrupt_queue, 667},
                                                          {9, interrupt_queue, 668},
                                                          {14, interrupt_queue, 669},
                                                          {0, interrupt_queue, 670}}));
    auto vi = fakes_.calls_to(os::vi_set_event)[0];
    EXPECT_EQ(std::vector<uint32_t>({vi.a0, vi.a1, vi.a2}), std::vector<uint32_t>({interrupt_queue, 666, 1}));
    auto thread = fakes_.calls_to(os::create_thread)[0];
    EXPECT_EQ(std::vector<uint32_t>({thread.a0, thread.a1, thread.a2, thread.a3}),
              std::vector<uint32_t>({scheduler + 0xB0, 4, 0x80003BB4, scheduler}));
    EXPECT_EQ(thread_stack, 0x800BBDB8u);
    EXPECT_EQ(fakes_.calls_to(os::start_thread)[0].a0, scheduler + 0xB0);
    set_arg(ctx(), 0, scheduler);
    func_80003F00(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), command_queue);
}

TEST_F(SchedulerTest, FrameTaskStartsAtAVerticalBlankAndRepliesWhenBothUnitsAreDone) {
    uint32_t t = frame_task(0x80300000, 0x801B5000);
    // The vertical blank raises the count to 11, and 11 - 8 = 3 is more than the two blanks
    // required, so the frame is shown as soon as the task is done and 11 becomes the last swap.
    write_u32(rdram(), vblank_count, 10);
    write_u32(rdram(), last_swap, 8);
    submit(t);
    interrupt(666);
    run();
    EXPECT_EQ(started(), std::vector<uint32_t>{t});
    EXPECT_EQ(read_u32(rdram(), rsp_task), t);
    EXPECT_EQ(read_u32(rdram(), rdp_task), t);
    EXPECT_EQ(read_u32(rdram(), graphics_head), 0u);
    EXPECT_EQ(read_u32(rdram(), graphics_tail), 0u);
    EXPECT_EQ(queued(), 1);
    // With the RSP done the RDP part is still owed, so no reply may go out yet.
    interrupt(667);
    run();
    EXPECT_TRUE(replies().empty());
    interrupt(668);
    run();
    EXPECT_EQ(replies(), (std::vector<GuestOsFakes::Sent>{{reply_queue, t + 0x5C, true}}));
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(os_.swaps, std::vector<uint32_t>{0x801B5000});
    EXPECT_EQ(read_u32(rdram(), last_swap), 11u);
}

TEST_F(SchedulerTest, EarlyFrameWaitsForTheSecondVerticalBlankAndHoldsBackTheNextTask) {
    uint32_t first = frame_task(0x80300000, 0x801B5000), second = frame_task(0x80300100, 0x801DA800);
    // The first blank makes the count 11, one past the last swap, so the finished frame is parked
    // in pending_swap. The next makes it 12 - 10 = 2 and the swap goes through.
    write_u32(rdram(), vblank_count, 10);
    write_u32(rdram(), last_swap, 10);
    submit(first);
    submit(second);
    interrupt(666);
    interrupt(667);
    interrupt(668);
    run();
    // Done one vertical blank after the last swap: shown later, and the second task waits.
    EXPECT_EQ(read_u32(rdram(), pending_swap), 0x801B5000u);
    EXPECT_TRUE(os_.swaps.empty());
    EXPECT_EQ(started(), std::vector<uint32_t>{first});
    interrupt(666);
    run();
    EXPECT_EQ(os_.swaps, std::vector<uint32_t>{0x801B5000});
    EXPECT_EQ(read_u32(rdram(), pending_swap), 0u);
    EXPECT_EQ(read_u32(rdram(), last_swap), 12u);
    // The video emulation has not taken the swap over yet.
    EXPECT_EQ(started(), std::vector<uint32_t>{first});
    // Until the video side has switched, the old buffer is still in use and a new task could draw
    // into it. The second task therefore waits for this, and then for a message that makes the
    // scheduler look again.
    os_.take_swap_over();
    interrupt(666);
    run();
    EXPECT_EQ(started(), (std::vector<uint32_t>{first, second}));
}

TEST_F(SchedulerTest, AudioQueuedDuringAGraphicsTaskTakesTheRspWhenThatTaskLeavesIt) {
    uint32_t graphics = frame_task(0x80300000, 0x801B5000), next = frame_task(0x80300100, 0x801DA800);
    uint32_t audio = task(0x80300200, 2, 2);
    write_u32(rdram(), vblank_count, 10);
    submit(graphics);
    interrupt(666);
    run();
    submit(audio);
    submit(next);
    interrupt(666);
    run();
    // Audio does not get the RSP at once: the scheduler notes that audio is pending, marks the
    // running task with 0x10 and asks it to yield.
    EXPECT_EQ(read_u32(rdram(), audio_pending), 1u);
    EXPECT_EQ(read_u32(rdram(), graphics + 0x04) & 0x10, 0x10u);
    EXPECT_EQ(fakes_.calls_to(os::sp_task_yield).size(), 1u);
    EXPECT_EQ(started(), std::vector<uint32_t>{graphics});
    fakes_.clear_calls();
    // The graphics task leaves the RSP while its RDP part is still running. Audio can start, but
    // the next graphics task needs both units and stays at the head of its list.
    interrupt(667);
    run();
    EXPECT_EQ(started(), std::vector<uint32_t>{audio});
    EXPECT_EQ(fakes_.calls_to(os::writeback_data_cache_all).size(), 1u);
    EXPECT_EQ(read_u32(rdram(), audio_pending), 0u);
    EXPECT_EQ(read_u32(rdram(), audio_head), 0u);
    EXPECT_EQ(read_u32(rdram(), graphics_head), next);
    // The messages name no task: 668 ends the graphics task's RDP part, and 667 now belongs to the
    // audio task that holds the RSP.
    interrupt(668);
    interrupt(667);
    run();
    EXPECT_EQ(replies(), (std::vector<GuestOsFakes::Sent>{{reply_queue, graphics + 0x5C, true}}));
    EXPECT_EQ(os_.sent_to(audio_reply_queue), (std::vector<GuestOsFakes::Sent>{{audio_reply_queue, audio + 0x5C, true}}));
    EXPECT_EQ(queued(), 1);
}

TEST_F(SchedulerTest, SwapDistanceIsUnsignedAcrossAWrapOfTheCount) {
    // The first blank wraps the count to 0, and 0 - 0xFFFFFFFF is 1 in 32 bits, too early. The
    // second gives 1 - 0xFFFFFFFF = 2, so the swap runs. A wider signed subtraction would give a
    // negative distance.
    write_u32(rdram(), vblank_count, 0xFFFFFFFF);
    write_u32(rdram(), last_swap, 0xFFFFFFFF);
    write_u32(rdram(), pending_swap, 0x801B5000);
    interrupt(666);
    run();
    EXPECT_TRUE(os_.swaps.empty());
    interrupt(666);
    run();
    EXPECT_EQ(os_.swaps, std::vector<uint32_t>{0x801B5000});
    EXPECT_EQ(read_u32(rdram(), last_swap), 1u);
}

TEST_F(SchedulerTest, VerticalBlanksReachEveryClientAndPreResetIsJammed) {
    GuestFrame frame(rdram(), ctx(), 0x20);
    // The caller supplies the eight-byte client nodes, which must stay in place while they are
    // linked; the frame holds them for the whole test.
    uint32_t first = frame.local(0x10), second = frame.local(0x18);
    for (auto [node, queue] : {std::pair{first, 0x80320000u}, std::pair{second, 0x80320100u}}) {
        set_arg(ctx(), 0, scheduler);
        set_arg(ctx(), 1, node);
        set_arg(ctx(), 2, queue);
        func_80003F08(rdram(), ctx());
    }
    // Message 700 is unknown and must change nothing. New clients go to the front of the list, so
    // the second is served first. The vertical blank is sent normally, while the pre-reset is
    // jammed in ahead of waiting messages.
    interrupt(700);
    interrupt(666);
    interrupt(669);
    run();
    EXPECT_EQ(os_.sent, (std::vector<GuestOsFakes::Sent>{{0x80320100, scheduler, false}, {0x80320000, scheduler, false}}));
    EXPECT_EQ(os_.jammed,
              (std::vector<GuestOsFakes::Sent>{{0x80320100, scheduler + 0x20, true}, {0x80320000, scheduler + 0x20, true}}));
    EXPECT_EQ(read_u32(rdram(), vblank_count), 1u);
}

TEST_F(SchedulerTest, NewTaskMessageStartsATaskWithoutWaitingForAVerticalBlank) {
    uint32_t t = frame_task(0x80300000, 0x801B5000);
    submit(t);
    interrupt(670);
    run();
    EXPECT_EQ(started(), std::vector<uint32_t>{t});
    EXPECT_EQ(read_u32(rdram(), vblank_count), 0u);
}

TEST_F(SchedulerTest, SplitTaskRunsItsRspPartThenHandsItsOutputToTheRdp) {
    uint32_t t = task(0x80300000, 0x07, 1);
    write_u32(rdram(), t + 0x38, 0x80154900);
    // The size is 64 bits wide and is passed in the pair a2 and a3, high word first, hence 0 and
    // 0x1234 below.
    write_u64(rdram(), t + 0x60, 0x1234);
    // A second split task without a size pointer reaches the RDP all the same.
    uint32_t bare = task(0x80300100, 0x07, 1);
    write_u32(rdram(), bare + 0x3C, 0);
    submit(t);
    submit(bare);
    interrupt(670);
    run();
    EXPECT_EQ(started(), std::vector<uint32_t>{t});
    // The task stays on the list while its RSP part runs, because its RDP part has still to be
    // chosen from there.
    EXPECT_EQ(read_u32(rdram(), graphics_head), t);
    interrupt(667);
    run();
    auto rdp = fakes_.calls_to(os::dp_set_next_buffer);
    ASSERT_EQ(rdp.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>({rdp[0].a0, rdp[0].a2, rdp[0].a3}), std::vector<uint32_t>({0x80154900, 0, 0x1234}));
    EXPECT_EQ(read_u32(rdram(), rdp_task), t);
    // The RSP is free again: the next split task's RSP part starts beside the RDP part.
    EXPECT_EQ(started(), (std::vector<uint32_t>{t, bare}));
    EXPECT_TRUE(replies().empty());
    interrupt(668);
    interrupt(667);
    run();
    EXPECT_EQ(replies(), (std::vector<GuestOsFakes::Sent>{{reply_queue, t + 0x5C, true}}));
    EXPECT_EQ(fakes_.calls_to(os::dp_set_next_buffer).size(), 2u);
    EXPECT_EQ(fakes_.calls_to(os::dp_set_next_buffer)[1].a3, 0u);
}

TEST_F(SchedulerTest, CompletionTakesItsInputsInSavedRegisters) {
    uint32_t t = frame_task(0x80300000, 0x801B5000);
    write_u32(rdram(), vblank_count, 5);
    write_u16(rdram(), gfx_tasks_queued, 1);
    Regs r{ctx()};
    r.s0() = t;
    r.s1() = scheduler;
    // The word at 0x04 holds the parts still to finish. While it is 1 the answer is 0 and nothing
    // is sent; once it is zero the owner gets its reply, the queued count drops and the frame is
    // swapped.
    write_u32(rdram(), t + 0x04, 1);
    func_8000392C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_TRUE(os_.sent.empty());
    write_u32(rdram(), t + 0x04, 0);
    func_8000392C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), 1u);
    EXPECT_EQ(replies().size(), 1u);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(os_.swaps, std::vector<uint32_t>{0x801B5000});
}

// One choice of func_8000369C: the head task, the free units and what is taken.
struct Choice {
    const char* name;
    uint32_t flags, state;
    bool audio_pending;
    bool swap_outstanding;
    // Units form a bit mask, 2 for the RSP and 1 for the RDP; free_left is the mask the function
    // returns after its choice.
    uint32_t free;
    uint32_t free_left;
    bool rsp_is_graphics, rsp_is_audio, rdp_is_graphics, graphics_stays;
};

class SchedulerChoiceTest : public SchedulerTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(SchedulerChoiceTest, ChoosesTasksForTheFreeUnits) {
    const Choice& c = GetParam();
    constexpr uint32_t g = 0x80300000, a = 0x80300100, out_rsp = 0x80301000, out_rdp = 0x80301004;
    write_u32(rdram(), g + 0x08, c.flags);
    write_u32(rdram(), g + 0x04, c.state);
    write_u32(rdram(), graphics_head, g);
    write_u32(rdram(), graphics_tail, g);
    write_u32(rdram(), a + 0x10, 2);
    write_u32(rdram(), audio_head, a);
    // This is the audio list's tail, 8 bytes past its head as in the graphics list. An audio task
    // is queued in each case; whether it competes depends on audio_pending.
    write_u32(rdram(), audio_head + 8, a);
    write_u32(rdram(), audio_pending, c.audio_pending ? 1 : 0);
    os_.next_framebuffer = c.swap_outstanding ? 0x801B5000 : 0;
    set_arg(ctx(), 0, scheduler);
    set_arg(ctx(), 1, out_rsp);
    set_arg(ctx(), 2, out_rdp);
    set_arg(ctx(), 3, c.free);
    func_8000369C(rdram(), ctx());
    EXPECT_EQ(result_u32(ctx()), c.free_left);
    EXPECT_EQ(read_u32(rdram(), out_rsp), c.rsp_is_graphics ? g : c.rsp_is_audio ? a : 0u);
    EXPECT_EQ(read_u32(rdram(), out_rdp), c.rdp_is_graphics ? g : 0u);
    EXPECT_EQ(read_u32(rdram(), graphics_head), c.graphics_stays ? g : 0u);
    EXPECT_EQ(read_u32(rdram(), graphics_tail), c.graphics_stays ? g : 0u);
}

// The yielded 0x23 task can start with just the RSP free, since its RDP part was begun before the
// yield: the mask goes from 2 to 0 and both outputs name it. The 0x02 task takes the RSP, leaving
// 3 - 2 = 1, and stays at the head. Bit 0x10, set in 0x73, lets graphics take the RSP although
// audio is pending.
INSTANTIATE_TEST_SUITE_P(
    Choices, SchedulerChoiceTest,
    ::testing::Values(Choice{"together_needs_both_units", 0x63, 3, false, false, 2, 2, false, false, false, true},
                      Choice{"together_takes_both", 0x63, 3, false, false, 3, 0, true, false, true, false},
                      Choice{"together_waits_for_swap", 0x63, 3, false, true, 3, 3, false, false, false, true},
                      Choice{"yielded_together_takes_rsp", 0x23, 0x21, false, false, 2, 0, true, false, true, false},
                      Choice{"split_rsp_part_stays_at_head", 0x02, 3, false, false, 3, 1, true, false, false, true},
                      Choice{"split_rdp_part_leaves_list", 0x06, 1, false, false, 1, 0, false, false, true, false},
                      Choice{"other_kind_never_starts", 0x05, 3, false, false, 3, 3, false, false, false, true},
                      Choice{"audio_first", 0x63, 3, true, false, 3, 1, false, true, false, true},
                      Choice{"graphics_may_go_ahead_of_audio", 0x73, 3, true, false, 3, 1, true, false, false, true}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

} // namespace
} // namespace brelk::test::scheduler_test
