// The game's start on the fixture: the cleared range, the threads in their order, the ROM read.
#include <stdexcept>
#include <utility>
#include <vector>

#include "brelk/game/boot.hpp"
#include "game_fixture.hpp"

extern "C" {
// The boot routines run directly on the fixture's guest memory with the operating-system calls
// faked, and the tests judge them by the calls recorded, their arguments and the memory left
// behind. No guest thread is really started, so a thread body is called like a function and its
// endless loop is left by an exception thrown from a fake. The start-up tests keep the stack words
// of each thread creation, which are gone once the call returns. The controller tests feed the
// thread through a scripted receive: a budget of vertical blanks decides how many frames it runs,
// and a list of serial messages plays the pak's side of the bus.
zirera_func_t func_80001C00, func_80002854, func_80003020, func_80002F50, func_8008B280;
}

namespace brelk::test::boot_test {
namespace {

using namespace brelk::game;

// Guest addresses under which the fakes are registered; the expected call orders below are written
// in terms of them.
constexpr uint32_t os_init = 0x8008B2A0, create_thread = 0x8008B530, start_thread = 0x8008B680,
                   create_pi_manager = 0x8008B7D0, set_priority = 0x8008B950, receive = 0x8008BE90,
                   invalidate = 0x8008C5F0, start_pi_dma = 0x8008C6A0;

// Thrown from the idle loop so that a test regains control from a thread body that never returns.
struct IdleReached {};

class BootTest : public GameTest {
protected:
    BootTest() {
        // Each routine first gets a fake that only records its calls. The creation fake below then
        // replaces the plain one for its address, so it must be registered after this loop.
        for (uint32_t a : {os_init, create_thread, start_thread, create_pi_manager, set_priority, receive,
                           invalidate, start_pi_dma}) {
            fakes_.fake(a);
        }
        // Thread records with the stack words that os_create_thread found at the call.
        fakes_.fake(create_thread, [this](uint8_t* rdram, zirera_context* c) {
            // The first four arguments travel in registers and the stack keeps 16 bytes of room
            // for them, so the fifth and sixth lie at sp + 0x10 and sp + 0x14. They must be read
            // during the call, as the caller may reuse the words afterwards.
            uint32_t sp = static_cast<uint32_t>(c->r29);
            threads_.push_back({arg_u32(c, 1), arg_u32(c, 2), read_u32(rdram, sp + 0x10), read_u32(rdram, sp + 0x14)});
        });
        // The idle thread ends in an endless loop; throwing here is its only way out in these
        // tests.
        set_idle_loop([](uint8_t*) { throw IdleReached{}; });
    }
    struct Thread {
        uint32_t id, entry, stack_top, priority;
    };
    // Creations in call order, so an index says which thread was made first.
    std::vector<Thread> threads_;
};

// Markers of 7 stand on both sides of each end of the range. The words at 0x800B8390 and
// 0x801628FC must become 0, while the neighbours at 0x800B838C and 0x80162900 must keep their 7,
// which catches a clear that is one word too long or too short.
TEST_F(BootTest, EntryClearsExactlyTheZeroDataAndStartsTheIdleThread) {
    write_u32(rdram(), 0x800B838C, 7);
    write_u32(rdram(), 0x800B8390, 7);
    write_u32(rdram(), 0x801628FC, 7);
    write_u32(rdram(), 0x80162900, 7);
    func_80001C00(rdram(), ctx());
    EXPECT_EQ(read_u32(rdram(), 0x800B838C), 7u);
    EXPECT_EQ(read_u32(rdram(), 0x800B8390), 0u);
    EXPECT_EQ(read_u32(rdram(), 0x801628FC), 0u);
    EXPECT_EQ(read_u32(rdram(), 0x80162900), 7u);
    // This word lies inside the cleared range, so it can only hold 1 if it is stored after the
    // clear.
    EXPECT_EQ(read_u32(rdram(), 0x800B855C), 1u);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{os_init, create_thread, start_thread}));
    ASSERT_EQ(threads_.size(), 1u);
    EXPECT_EQ(threads_[0].id, 1u);
    EXPECT_EQ(threads_[0].entry, 0x80002F50u);
    EXPECT_EQ(threads_[0].stack_top, 0x800BB778u);
    EXPECT_EQ(threads_[0].priority, 8u);
    EXPECT_EQ(fakes_.calls_to(start_thread)[0].a0, 0x800B8D28u);
    // The stack starts exactly at the end of the cleared range and grows down into it.
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), 0x80162900u);
}

// Kept outside the fixture because the hook is a free function without access to a test object.
// The test has to empty it before use.
std::vector<std::pair<uint32_t, uint32_t>> raw_reads;
// Plays the raw device read: argument 0 is the device address, argument 1 the guest address that
// receives the word, and a result of 0 is returned to the caller.
void record_raw_read(uint8_t* rdram, zirera_context* ctx) {
    raw_reads.push_back({arg_u32(ctx, 0), arg_u32(ctx, 1)});
    write_u32(rdram, arg_u32(ctx, 1), 0xB000B002);
    set_result(ctx, 0u);
}

TEST_F(BootTest, MainReadsTheSixteenDeviceWordsRawIntoItsOwnFrame) {
    raw_reads.clear();
    set_host_hooks({record_raw_read, nullptr});
    func_80001C00(rdram(), ctx());
    // The hooks are reset before the first assertion that can leave the test, so a failure here
    // cannot carry the recorder into another test.
    set_host_hooks({});
    ASSERT_EQ(raw_reads.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(raw_reads[i].first, 0xFFB000u + 4 * i);
        // The destination lies 0x20 bytes into a 0x68-byte frame below the stack top. The first
        // word goes to 0x801628B8 and the last, with i = 15, to 0x801628F4, still below
        // 0x80162900.
        EXPECT_EQ(raw_reads[i].second, 0x80162900u - 0x68 + 0x20 + 4 * i);
    }
}

// Two threads are created but only one is started: thread 7 waits until the graphics thread starts
// it. The exception shows that the idle loop was reached, and the call order shows that nothing
// else was called before it.
TEST_F(BootTest, IdleThreadCreatesGraphicsAndMainThenLowersItselfAndIdles) {
    EXPECT_THROW(func_80002F50(rdram(), ctx()), IdleReached);
    EXPECT_EQ(fakes_.call_order(),
              (std::vector<uint32_t>{create_thread, create_thread, create_pi_manager, set_priority, start_thread}));
    ASSERT_EQ(threads_.size(), 2u);
    EXPECT_EQ(threads_[0].id, 6u);
    EXPECT_EQ(threads_[0].priority, 10u);
    EXPECT_EQ(threads_[0].stack_top, 0x800BB138u);
    EXPECT_EQ(threads_[1].id, 7u);
    EXPECT_EQ(threads_[1].entry, 0x80047E5Cu);
    EXPECT_EQ(threads_[1].priority, 12u);
    // Priority 0 is below the 10 and 12 of the created threads, and it is set before the start
    // call, so the idle thread no longer competes when thread 6 becomes ready.
    EXPECT_EQ(fakes_.calls_to(set_priority)[0].a1, 0u);
    EXPECT_EQ(fakes_.calls_to(start_thread)[0].a0, 0x800B89C8u);
}

// The order matters: the data cache is invalidated before the transfer so that no stale line hides
// the new data, and the wait comes last because the completion message exists only once the
// transfer has been started.
TEST_F(BootTest, RomReadStartsADmaAndWaitsOnTheRomQueue) {
    uint32_t dst = 0, count = 0, queue = 0;
    // The destination, the byte count and the queue are the fifth to seventh arguments and so come
    // from the stack, while the ROM address is still in a register and is checked as a3.
    fakes_.fake(start_pi_dma, [&](uint8_t* rdram, zirera_context* c) {
        uint32_t sp = static_cast<uint32_t>(c->r29);
        dst = read_u32(rdram, sp + 0x10);
        count = read_u32(rdram, sp + 0x14);
        queue = read_u32(rdram, sp + 0x18);
    });
    // Saved to show that the routine gives back all the stack it takes.
    uint32_t sp = static_cast<uint32_t>(ctx()->r29);
    set_arg(ctx(), 0, 0xB7790);
    set_arg(ctx(), 1, 0x800E13D0);
    set_arg(ctx(), 2, 0x1F80);
    func_80002854(rdram(), ctx());
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{invalidate, start_pi_dma, receive}));
    auto dma = fakes_.calls_to(start_pi_dma)[0];
    EXPECT_EQ(dma.a1, 0u);
    EXPECT_EQ(dma.a2, 0u);
    EXPECT_EQ(dma.a3, 0xB7790u);
    EXPECT_EQ(dst, 0x800E13D0u);
    EXPECT_EQ(count, 0x1F80u);
    EXPECT_EQ(queue, 0x800BC160u);
    // The wait must use the queue handed to the transfer, and with the blocking flag set, or the
    // caller would go on before its data has arrived.
    EXPECT_EQ(fakes_.calls_to(receive)[0].a0, 0x800BC160u);
    EXPECT_EQ(fakes_.calls_to(receive)[0].a2, 1u);
    EXPECT_EQ(static_cast<uint32_t>(ctx()->r29), sp);
}

// The low two bits of the control word select the rounding: 0x01000E01 ends in 01, toward zero,
// and 0x01000E00 in 00, to nearest. The second call also shows that an earlier mode is replaced.
TEST_F(BootTest, FpuControlWordSetsTheRoundingMode) {
    set_arg(ctx(), 0, 0x01000E01);
    func_8008B280(rdram(), ctx());
    EXPECT_EQ(rounding_mode(), RoundingMode::TowardZero);
    set_arg(ctx(), 0, 0x01000E00);
    func_8008B280(rdram(), ctx());
    EXPECT_EQ(rounding_mode(), RoundingMode::Nearest);
}

// Ends the controller thread's endless loop once the vertical blanks of a test are used up.
struct StopThread {};

// Runs the controller thread's body for a chosen number of vertical blanks. The fake receive
// answers at once instead of blocking, so one host call plays through whole frames.
class ControllerThreadTest : public GameTest {
protected:
    static constexpr uint32_t vblank_queue = 0x800BC128, serial_queue = 0x800BC0F0, record = 0x80300000;
    static constexpr uint32_t start_read = 0x8008C110, update_channels = 0x80026454;

    ControllerThreadTest() {
        for (uint32_t a : {0x8008BA30u, 0x8008BA60u, 0x8008BAD0u, 0x8008BFD0u, 0x8008C054u, 0x8008C1D4u,
                           0x8008C3B0u, 0x80003F08u, update_channels}) {
            fakes_.fake(a);
        }
        // A result of 0 means that the read was started; a test for the failure path replaces it
        // with 1.
        fakes_.fake_returning(start_read, 0);
        write_u16(rdram(), record, 5);
        fakes_.fake(receive, [this](uint8_t* rdram, zirera_context* c) {
            bool block = arg_u32(c, 2) != 0;
            // A receive that does not block reports an empty queue, so a loop that drains a queue
            // ends at once.
            if (!block) {
                set_result(c, -1);
                return;
            }
            // The test is made before the count goes down: a budget of 2 lets two vertical blanks
            // through and throws at the third wait. The counter is then -1, so each run has to set
            // it anew.
            if (arg_u32(c, 0) == vblank_queue && vblanks_-- == 0) throw StopThread{};
            write_u32(rdram, arg_u32(c, 1), record);
            set_result(c, 0);
        });
        // TV type 1 selects the step of 1/60 second; the 1/50 beside it is there so that a wrong
        // choice shows in the input clock.
        write_u32(rdram(), 0x80000300, 1);
        write_f64(rdram(), 0x800A9530, 1.0 / 60.0);
        write_f64(rdram(), 0x800A9538, 1.0 / 50.0);
        // Only the bit of port 0 is set, which is why the other ports are expected to map to -1.
        write_u8(rdram(), 0x8009F36C, 0x1);
        write_u8(rdram(), 0x800C602C, 0xFF);
    }
    void run_frames(int count) {
        vblanks_ = count;
        EXPECT_THROW(func_80003020(rdram(), ctx()), StopThread);
    }
    int vblanks_ = 0;
};

TEST_F(ControllerThreadTest, ReadsEachVerticalBlankAndAdvancesTheInputClock) {
    run_frames(2);
    EXPECT_EQ(fakes_.calls_to(start_read).size(), 2u);
    EXPECT_EQ(fakes_.calls_to(update_channels).size(), 2u);
    EXPECT_FLOAT_EQ(read_f32(rdram(), 0x800C74E0), 2.0f / 60.0f);
    EXPECT_EQ(read_s8(rdram(), 0x800BC1C0), 0);
    EXPECT_EQ(read_s8(rdram(), 0x800BC1C1), -1);
    EXPECT_EQ(read_u8(rdram(), 0x800B8558), 0u);
}

// The two conditions are independent. A skip request suppresses the channel update while the clock
// still gains 1/60, and a read that fails to start leaves the clock alone.
TEST_F(ControllerThreadTest, SkipRequestKeepsChannelsAndFailedReadKeepsTheClock) {
    write_u8(rdram(), 0x800B855B, 1);
    run_frames(1);
    EXPECT_TRUE(fakes_.calls_to(update_channels).empty());
    EXPECT_FLOAT_EQ(read_f32(rdram(), 0x800C74E0), 1.0f / 60.0f);
    fakes_.clear_calls();
    fakes_.fake_returning(start_read, 1);
    // Set back to exactly 0 so that the comparison after the failed read needs no tolerance.
    write_f32(rdram(), 0x800C74E0, 0.0f);
    run_frames(1);
    EXPECT_EQ(read_f32(rdram(), 0x800C74E0), 0.0f);
}

TEST_F(ControllerThreadTest, JoinedUserKeepsItsPortMapped) {
    // User records are 76 bytes apart, so this marks user 2 as joined. Port 2 then stays mapped
    // although its bit in the port mask is clear.
    write_u8(rdram(), 0x800CA100 + 76 * 2, 1);
    run_frames(1);
    EXPECT_EQ(read_s8(rdram(), 0x800BC1C2), 2);
    EXPECT_EQ(read_s8(rdram(), 0x800BC1C3), -1);
}

// Serial-bus messages of the bus wait: each blocking receive on the serial queue takes the next
// step, which may change the pak's busy byte and names the record delivered.
class ControllerBusTest : public ControllerThreadTest {
protected:
    static constexpr uint32_t pak_busy = 0x800B8559, pak_wait_queue = 0x800C6050, release = 0x800C6030,
                              send = 0x8008C3B0;
    // One scripted serial message: the busy byte is written first and then the message is
    // delivered, so the thread sees the new state as soon as it wakes.
    struct Step {
        bool busy_after;
        uint32_t message;
    };
    void script_serial_bus(std::vector<Step> steps) {
        steps_ = std::move(steps);
        // The release is told from the other serial messages by the 7 in its first halfword; the
        // ordinary record carries 5.
        write_u16(rdram(), release, 7);
        fakes_.fake(receive, [this](uint8_t* rdram, zirera_context* c) {
            if (arg_u32(c, 2) == 0) {
                set_result(c, -1);
                return;
            }
            // Vertical blanks deliver the ordinary record, and so does the serial queue once the
            // script is used up, without touching the busy byte.
            uint32_t message = record;
            if (arg_u32(c, 0) == vblank_queue) {
                if (vblanks_-- == 0) throw StopThread{};
            } else if (arg_u32(c, 0) == serial_queue && next_ < steps_.size()) {
                const Step& step = steps_[next_++];
                write_u8(rdram, pak_busy, step.busy_after ? 1 : 0);
                message = step.message;
            }
            write_u32(rdram, arg_u32(c, 1), message);
            set_result(c, 0);
        });
    }
    // Counts only blocking sends of message 0 to the pak's wait queue, so other sends of the
    // thread do not disturb the number.
    std::size_t permissions() const {
        std::size_t n = 0;
        for (const auto& call : fakes_.calls_to(send)) n += call.a0 == pak_wait_queue && call.a1 == 0 && call.a2 == 1;
        return n;
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

// Two messages arrive with the busy byte still set and each is answered by a permission; the third
// is the release and gets none. No controller read is started in this frame.
TEST_F(ControllerBusTest, WhileThePakHoldsTheBusEverySerialMessageSendsAPermissionUntilItsRelease) {
    write_u8(rdram(), pak_busy, 1);
    script_serial_bus({{true, record}, {true, record}, {false, release}});
    run_frames(1);
    EXPECT_EQ(permissions(), 2u);
    EXPECT_TRUE(fakes_.calls_to(start_read).empty());
    EXPECT_EQ(next_, 3u);
}

TEST_F(ControllerBusTest, PakAskingDuringAReadGetsThePermissionAfterTheRead) {
    // The read's completion arrives with the pak waiting; then a stray event, then the release.
    script_serial_bus({{true, record}, {false, record}, {false, release}});
    run_frames(1);
    EXPECT_EQ(fakes_.calls_to(start_read).size(), 1u);
    EXPECT_EQ(fakes_.calls_to(update_channels).size(), 1u);
    // Only the completion finds the busy byte set. The stray event finds it clear and brings no
    // second permission, yet it does not end the wait either: only the release message does, as
    // the third step being consumed shows.
    EXPECT_EQ(permissions(), 1u);
    EXPECT_EQ(next_, 3u);
    EXPECT_EQ(read_u8(rdram(), 0x800B8558), 0u);
}

TEST_F(ControllerThreadTest, StatusQueryRemapsPortsByTheirAnswerAndClearsTheRequests) {
    constexpr uint32_t get_query = 0x8008C054, pad_status = 0x800BC198, port_map = 0x800BC1C0;
    write_u8(rdram(), 0x8009F36C, 0x3);
    write_u8(rdram(), 0x800B855A, 1);
    write_u8(rdram(), 0x800B855B, 1);
    // Each port answers with four bytes, the last being its error. Ports 0 and 3 report 0x08, no
    // controller, so the map becomes -1, 1, 2, -1 whatever the old mask of 0x3 said.
    fakes_.fake(get_query, [](uint8_t* rdram, zirera_context*) {
        write_u8(rdram, pad_status + 3, 0x08);
        write_u8(rdram, pad_status + 4 + 3, 0);
        write_u8(rdram, pad_status + 8 + 3, 0);
        write_u8(rdram, pad_status + 12 + 3, 0x08);
    });
    run_frames(1);
    EXPECT_EQ(fakes_.calls_to(0x8008BFD0).size(), 1u);
    EXPECT_EQ(read_s8(rdram(), port_map + 0), -1);
    EXPECT_EQ(read_s8(rdram(), port_map + 1), 1);
    EXPECT_EQ(read_s8(rdram(), port_map + 2), 2);
    EXPECT_EQ(read_s8(rdram(), port_map + 3), -1);
    EXPECT_EQ(read_u8(rdram(), 0x800B855A), 0u);
    EXPECT_EQ(read_u8(rdram(), 0x800B855B), 0u);
    // The skip request was set too, but the query clears it within the same frame, so the channels
    // are still updated once.
    EXPECT_EQ(fakes_.calls_to(update_channels).size(), 1u);
}

} // namespace
} // namespace brelk::test::boot_test
