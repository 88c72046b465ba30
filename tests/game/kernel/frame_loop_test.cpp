// The graphics thread on the fixture: its start-up, the frame loop's pacing of the main game
// thread, the display-list prologue, the frame submission and the screen adjustment.
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "brelk/game/boot.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "guest_os_fakes.hpp"

extern "C" {
// The graphics thread's body and its helpers run as ordinary calls on the fixture, with the guest
// queues held by the fake operating system. Requests, vertical blanks, task completions and the
// pre-reset notice all reach the thread through one queue, and tests script them as steps that run
// when it blocks; when no step is left, an exception ends the run. A go message is answered at
// once by the fixture in the main game thread's place, so frames follow each other without a
// second thread. The record tests call prologue and submission directly and therefore plant the
// state that start-up would have left.
zirera_func_t func_80001C50, func_80001D0C, func_80001FE4, func_80002734, func_800028D0;
}

namespace brelk::test::frame_loop_test {
namespace {

using namespace brelk::game;
namespace os = brelk::game::kernel::os;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

// The scheduler's own address doubles as the message that announces a vertical blank, which is why
// vertical_blank posts it.
constexpr uint32_t scheduler = 0x800B8568, vblank_count = scheduler + 0x27C, command_queue = scheduler + 0x78;
constexpr uint32_t gfx_request_queue = 0x800B83C8, frame_done_queue = 0x800B8390, frame_go_message = 0x800BC2D0;
// Two frame records of 128 bytes are used in turn, each with its own command buffer, so one frame
// can be built while the other is being drawn.
constexpr uint32_t frame_tasks = 0x800BC1D0, buffer0 = 0x8013D640, buffer1 = 0x80147660;
constexpr uint32_t in_flight = 0x8009F360, build_index = 0x8009F368;
constexpr uint32_t dl_cursor = 0x800B84D0, dl_base = 0x800B84D8;
constexpr uint32_t frame_vi_count = 0x800B8500, frame_counter = 0x800B8504, frame_time = 0x800B850C;
constexpr uint32_t go_pending = 0x800B8510, busy = 0x800B8511, request_pending = 0x800B8512;
constexpr uint32_t display_settings = 0x800B87F0, rescan_request = 0x800B855A;
constexpr uint32_t screen_offset_x = 0x800B84E8, screen_offset_y = 0x800B84EA;
constexpr uint32_t match_state = 0x800C9A34, match_flags = 0x800C9A38, pause_flag = 0x800CA398,
                   pausing_user = 0x800A5B70, held_buttons = 0x800C8140, sticks = 0x800C74E8;
// A free spot in guest memory for the request message; its first halfword holds the message type.
constexpr uint32_t request_record = 0x80340000;

// Neighbours of the graphics thread.
using game::graphics::tangent, game::graphics::arc_tangent, game::graphics::close_frame_overlay,
    game::graphics::start_frame_2d;
constexpr uint32_t open_overlay = game::graphics::open_overlay_list, end_overlay = game::graphics::close_overlay_list,
                   audio_start_up = 0x80073734;
// Returned by the faked overlay close, so the address can be recognised in the finished command
// list.
constexpr uint32_t overlay_list = 0x80330000;

// Tells the deliberate idling after a pre-reset apart from ThreadBlocked, which only means that
// the script has run out.
struct IdleReached {};

// The hook is a free function, so what it saw is kept here; the fixture clears it before each
// test.
uint32_t scissor_seen = 0;
void record_scissor(uint8_t*, zirera_context* ctx) { scissor_seen = static_cast<uint32_t>(ctx->r3); }

class FrameLoopTest : public GameTest {
protected:
    FrameLoopTest() : os_(fakes_) {
        // These two return real values because start-up computes a field of view from them; a fake
        // that only records would leave nothing to compare.
        fakes_.fake(tangent, [](uint8_t*, zirera_context* c) { set_float_result(c, std::tan(f12(c))); });
        fakes_.fake(arc_tangent, [](uint8_t*, zirera_context* c) { set_float_result(c, std::atan(f12(c))); });
        for (uint32_t a : {open_overlay, end_overlay, start_frame_2d, audio_start_up}) fakes_.fake(a);
        fakes_.fake_returning(close_frame_overlay, overlay_list);
        // Posts the completion at once, so the ROM read's blocking wait finds its message instead
        // of ending the thread.
        fakes_.fake(os::start_pi_dma, [this](uint8_t*, zirera_context*) { os_.queues[0x800BC160].push_back(0); });
        set_idle_loop([](uint8_t*) { throw IdleReached{}; });
        scissor_seen = 0;
        set_host_hooks({nullptr, record_scissor});
        write_u32(rdram(), 0x800B855C, 1);
        write_u32(rdram(), 0x80000300, 1);
        // The code reads its conversion factors between degrees and radians from guest data, which
        // the fixture has to supply.
        write_f64(rdram(), 0x800A9520, std::numbers::pi / 180.0);
        write_f64(rdram(), 0x800A9528, 180.0 / std::numbers::pi);
        write_u16(rdram(), request_record, 2750);
        // The main game thread takes each go message at once and asks for its frame to be sent.
        os_.on_send = [this](const GuestOsFakes::Sent& sent) {
            // Sends to other queues, such as the scheduler's, must not be answered as if they were
            // go messages.
            if (sent.queue != frame_done_queue) return;
            os_.queues[frame_done_queue].clear();
            // Taken at the moment of the go message, because the next frame overwrites both words.
            starts_.push_back({read_u32(rdram(), frame_vi_count), read_u32(rdram(), dl_base)});
            write_u8(rdram(), go_pending, 0);
            // The pending byte is set along with the queued request, so the flag and the queue
            // agree when the thread looks at them.
            write_u8(rdram(), request_pending, 1);
            os_.queues[gfx_request_queue].push_back(request_record);
        };
    }
    // The hooks are not part of the fixture object and would otherwise stay installed for the next
    // test.
    ~FrameLoopTest() override { set_host_hooks({}); }

    // Runs thread 6 until it would block with nothing left to feed it.
    void run_thread(bool first_request = true) {
        // Start-up waits for one request before its frame loop. Without it the thread blocks
        // there, which the test with the held main thread relies on.
        if (first_request) os_.queues[gfx_request_queue].push_back(request_record);
        EXPECT_THROW(func_800028D0(rdram(), ctx()), ThreadBlocked);
    }
    // Only schedules the blank: the count moves and the message is posted when the thread blocks.
    // With take_swap_over false the last swap stays outstanding, as when the video hardware has
    // not yet switched to the new image.
    void vertical_blank(uint32_t advance = 1, bool take_swap_over = true) {
        os_.on_block.push_back([this, advance, take_swap_over] {
            write_u32(rdram(), vblank_count, read_u32(rdram(), vblank_count) + advance);
            if (take_swap_over) os_.take_swap_over();
            os_.queues[gfx_request_queue].push_back(scheduler);
        });
    }
    // The completion message is the address of the halfword at 0x5C in the frame's record, so for
    // record 1 it is 0x800BC2AC.
    void task_done(uint32_t record) {
        os_.on_block.push_back([this, record] { os_.queues[gfx_request_queue].push_back(frame_tasks + 128 * record + 0x5C); });
    }
    // Reads commands of two words, 8 bytes, from `from` up to but not including `to`; passing the
    // cursor as the end gives exactly what was written.
    Commands commands(uint32_t from, uint32_t to) const {
        Commands out;
        for (uint32_t a = from; a < to; a += 8) out.push_back({read_u32(rdram(), a), read_u32(rdram(), a + 4)});
        return out;
    }
    std::vector<uint32_t> argument_list(uint32_t address) const {
        std::vector<uint32_t> out;
        for (const auto& call : fakes_.calls_to(address)) out.push_back(call.a0);
        return out;
    }
    // Position of the first call of `address` (with `a0` when given) among all recorded calls.
    std::size_t position_of(uint32_t address, std::optional<uint32_t> a0 = std::nullopt) const {
        const auto& calls = fakes_.calls();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].address == address && (!a0 || calls[i].a0 == *a0)) return i;
        }
        // A call that was not made gives the number of calls, a position past each real one, so
        // comparing with the size tests whether it happened.
        return calls.size();
    }

    // What a go message found: the vertical blanks given to the frame and the command buffer in
    // use.
    struct Start {
        uint32_t vi_count, buffer;
        bool operator==(const Start&) const = default;
    };
    GuestOsFakes os_;
    std::vector<Start> starts_;
};

TEST_F(FrameLoopTest, StartUpBringsUpTheThreadsAndConsumesTheFirstFrameRequest) {
    // A vertical blank waits ahead of the first request. Start-up has to take it without starting
    // a frame, which the empty list of starts confirms.
    os_.queues[gfx_request_queue].push_back(scheduler);
    run_thread();
    EXPECT_EQ(fcsr(), 0x01000E00u);
    EXPECT_EQ(read_f32(rdram(), 0x800B84E4), 33.0f);
    constexpr double pi = std::numbers::pi;
    // The horizontal angle comes from the vertical 33 degrees: the tangent of half of it, about
    // 0.296, is widened by 320/240 to 0.395, whose arc tangent is about 21.55 degrees, so the
    // whole angle is about 43.1.
    double expected_fov_x = 2.0 * std::atan(std::tan(16.5 * pi / 180.0) * 320.0 / 240.0) * 180.0 / pi;
    EXPECT_NEAR(read_f32(rdram(), 0x800B84E0), expected_fov_x, 1e-4);
    EXPECT_EQ(fakes_.calls_to(os::start_pi_dma)[0].a3, 0xB7790u);
    // Video modes are 80 bytes apart, so an offset of 160 is entry 2 of the table.
    EXPECT_EQ(argument_list(os::vi_set_mode), std::vector<uint32_t>{0x800A87A0 + 160});
    EXPECT_EQ(argument_list(os::start_thread), (std::vector<uint32_t>{scheduler + 0xB0, 0x800B8B78, 0x800B8818}));
    std::vector<uint32_t> ids;
    for (const auto& call : fakes_.calls_to(os::create_thread)) ids.push_back(call.a1);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 5}));
    // The scheduler has to be running before the audio start-up, and that comes before the
    // controller thread; the main game thread is started last, once the overlay list is open for
    // it.
    EXPECT_LT(position_of(os::start_thread, scheduler + 0xB0), position_of(audio_start_up));
    EXPECT_LT(position_of(audio_start_up), position_of(os::start_thread, 0x800B8B78));
    EXPECT_LT(position_of(open_overlay), position_of(os::start_thread, 0x800B8818));
    // The scheduler keeps an address 0x28 bytes into a 0x40-byte frame on the thread's own stack.
    // That frame has to stay alive for as long as the scheduler uses the address.
    EXPECT_EQ(read_u32(rdram(), scheduler + 0x260), static_cast<uint32_t>(ctx()->r29) - 0x40 + 0x28);
    for (uint32_t r : {0u, 1u}) {
        uint32_t f = frame_tasks + 128 * r;
        EXPECT_EQ(read_s16(rdram(), f + 0x5C), 2);
        // The two images are 0x25800 bytes apart, which is 320 x 240 pixels of 2 bytes.
        EXPECT_EQ(read_u32(rdram(), f + 0x7C), r == 0 ? 0x801B5000u : 0x801DA800u);
        EXPECT_EQ(read_u32(rdram(), f + 0x58), r == 0 ? buffer0 : buffer1);
    }
    // One buffer holds several areas: one from 0xC0 on, the main command list from 0x64C0 and
    // another from 0x6E20. The cursor starts at the main list.
    EXPECT_EQ(read_u32(rdram(), dl_base), buffer0);
    EXPECT_EQ(read_u32(rdram(), 0x800B84DC), buffer0 + 0xC0);
    EXPECT_EQ(read_u32(rdram(), dl_cursor), buffer0 + 0x64C0);
    EXPECT_EQ(read_u32(rdram(), 0x800B84D4), buffer0 + 0x6E20);
    const uint32_t settings[9] = {0, 1, 1, 1, 3, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(read_u32(rdram(), display_settings + 4 * i), settings[i]) << i;
    EXPECT_EQ(read_s16(rdram(), frame_go_message), 2751);
    // The first request is used up by start-up itself: its pending byte is cleared and its overlay
    // closed, but no task is sent to the scheduler.
    EXPECT_EQ(read_u8(rdram(), request_pending), 0u);
    EXPECT_EQ(fakes_.calls_to(end_overlay).size(), 1u);
    EXPECT_TRUE(os_.queues[gfx_request_queue].empty());
    EXPECT_TRUE(starts_.empty());
    EXPECT_TRUE(os_.sent_to(command_queue).empty());
}

// Start-up switches and their expected effects; hold_main set to 1 keeps the main game thread from
// being started.
struct StartUpCase {
    const char* name;
    uint32_t tv_type, sound_disabled, hold_main;
    uint32_t video_mode;
    bool audio_started, main_started;
};

class StartUpVariantTest : public FrameLoopTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpVariantTest, SwitchesSelectTheModeAudioAndMainThread) {
    const StartUpCase& c = GetParam();
    write_u32(rdram(), 0x80000300, c.tv_type);
    write_u32(rdram(), 0x800B8564, c.sound_disabled);
    write_u32(rdram(), 0x800B8560, c.hold_main);
    // A main game thread that was not started cannot ask for a frame, so no first request is
    // supplied in that case.
    run_thread(c.main_started);
    EXPECT_EQ(argument_list(os::vi_set_mode), std::vector<uint32_t>{c.video_mode});
    EXPECT_EQ(fakes_.calls_to(audio_start_up).size(), c.audio_started ? 1u : 0u);
    EXPECT_EQ(position_of(os::start_thread, 0x800B8818) < fakes_.calls().size(), c.main_started);
    // Without the main game thread, thread 6 waits for its first request for ever.
    EXPECT_EQ(fakes_.calls_to(end_overlay).size(), c.main_started ? 1u : 0u);
}

// TV type 1 takes mode entry 2 and type 0 entry 16, 1280 bytes into the table. The last two cases
// each turn on one switch and show that the other thread is still started.
INSTANTIATE_TEST_SUITE_P(Switches, StartUpVariantTest,
                         ::testing::Values(StartUpCase{"ntsc", 1, 0, 0, 0x800A87A0 + 80 * 2, true, true},
                                           StartUpCase{"pal", 0, 0, 0, 0x800A87A0 + 80 * 16, true, true},
                                           StartUpCase{"sound_disabled", 1, 1, 0, 0x800A87A0 + 160, false, true},
                                           StartUpCase{"main_held", 1, 0, 1, 0x800A87A0 + 160, true, false}),
                         [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });

// A frame needs a vertical blank, fewer than two tasks in flight and the previous swap taken over.
// Of the five blanks here the third fails on the tasks and the fourth on the swap, so frame 3
// starts at the fifth and is given 3 vertical blanks.
TEST_F(FrameLoopTest, FramesStartAtVerticalBlanksWithRoomInFlightAndTheSwapTakenOver) {
    vertical_blank();          // frame 1, record 0
    vertical_blank();          // frame 2, record 1, one task in flight
    vertical_blank();          // two in flight: no frame
    task_done(0);
    // Makes the next image differ from the current one, which is how an outstanding swap looks to
    // the thread.
    os_.on_block.push_back([this] { os_.next_framebuffer = 0x801B5000; });
    vertical_blank(1, false);  // swap outstanding: no frame
    vertical_blank();          // frame 3, record 0, three vertical blanks after frame 2
    run_thread();
    EXPECT_EQ(starts_, (std::vector<Start>{{1, buffer0}, {1, buffer1}, {3, buffer0}}));
    EXPECT_EQ(read_u32(rdram(), frame_counter), 3u);
    std::vector<uint32_t> submitted;
    for (const auto& sent : os_.sent_to(command_queue)) submitted.push_back(sent.message);
    EXPECT_EQ(submitted, (std::vector<uint32_t>{frame_tasks, frame_tasks + 128, frame_tasks}));
    // Three tasks were sent and one was completed, so two remain in flight.
    EXPECT_EQ(read_u32(rdram(), in_flight), 2u);
    // The index flips between 0 and 1 with each frame, and after three frames it stands at record
    // 1.
    EXPECT_EQ(read_u32(rdram(), build_index), 1u);
    EXPECT_EQ(read_u32(rdram(), 0x8009F364), 1u);
}

TEST_F(FrameLoopTest, PrologueWithNothingInFlightBlanksTheScreenUntilATaskCompletes) {
    vertical_blank();
    vertical_blank();
    task_done(0);
    run_thread();
    // The scheduler's creation blanks first; then the first prologue runs with nothing in flight
    // and the second with one task in flight.
    EXPECT_EQ(argument_list(os::vi_black), (std::vector<uint32_t>{1, 1, 0}));
}

// Two vertical blanks last 2/60 second, about 0.033, at TV type 1 and 2/50, 0.04, at type 0.
TEST_F(FrameLoopTest, FrameTimeCountsTheVerticalBlanksAtTheTvRate) {
    for (auto [tv_type, rate] : {std::pair{1u, 60.0}, std::pair{0u, 50.0}}) {
        write_u32(rdram(), 0x80000300, tv_type);
        write_u32(rdram(), vblank_count, 0);
        vertical_blank(2);
        run_thread();
        EXPECT_EQ(read_f32(rdram(), frame_time), static_cast<float>(2.0 / rate)) << tv_type;
        // The frame's task is never completed here, so the count and the queues are emptied by
        // hand before start-up runs a second time.
        write_u32(rdram(), in_flight, 0);
        os_.queues.clear();
    }
}

// The counter is given as it stands before the frame; the frame itself raises it by one.
struct RescanCase {
    uint32_t flags, state, counter_before;
    bool rescan;
};

class RescanTest : public FrameLoopTest, public ::testing::WithParamInterface<RescanCase> {};

TEST_P(RescanTest, ControllersAreRequeriedEveryThirtyTwoFramesInMatchStates) {
    const RescanCase& c = GetParam();
    write_u32(rdram(), match_flags, c.flags);
    write_u32(rdram(), match_state, c.state);
    write_u32(rdram(), frame_counter, c.counter_before);
    vertical_blank();
    run_thread();
    EXPECT_EQ(read_u8(rdram(), rescan_request), c.rescan ? 1u : 0u);
}

// Counters 0x0F and 0x2F become 0x10 and 0x30, which both leave 0x10 in the low five bits, so the
// request comes once in 32 frames. 0x10 becomes 0x11 and does nothing. Either the flag or state 2
// or 3 is enough; state 1 without the flag is not.
INSTANTIATE_TEST_SUITE_P(States, RescanTest,
                         ::testing::Values(RescanCase{1, 0, 0x0F, true}, RescanCase{0, 2, 0x0F, true},
                                           RescanCase{0, 3, 0x2F, true}, RescanCase{0, 1, 0x0F, false},
                                           RescanCase{1, 0, 0x10, false}));

// The message 0x20 bytes into the scheduler is the pre-reset notice. The thread blanks the screen
// and then enters the idle loop rather than waiting for more messages, hence the other exception
// type.
TEST_F(FrameLoopTest, PreResetBlanksTheScreenAndIdlesForEver) {
    os_.on_block.push_back([this] { os_.queues[gfx_request_queue].push_back(scheduler + 0x20); });
    os_.queues[gfx_request_queue].push_back(request_record);
    EXPECT_THROW(func_800028D0(rdram(), ctx()), IdleReached);
    EXPECT_EQ(argument_list(os::vi_black).back(), 1u);
}

// Works on record 1 without running start-up, so that the addresses found can only come from the
// record and not from a default of the first one.
class FrameRecordTest : public FrameLoopTest {
protected:
    static constexpr uint32_t record = frame_tasks + 128;
    FrameRecordTest() {
        write_u32(rdram(), record + 0x58, buffer1);
        write_u32(rdram(), record + 0x7C, 0x801DA800);
        // The fill colour, two 16-bit pixels in one word; it returns in the second fill of the
        // expected list.
        write_u32(rdram(), 0x800B84F8, 0x00010001);
        const uint32_t settings[9] = {0, 1, 1, 1, 3, 0, 0, 0, 0};
        for (uint32_t i = 0; i < 9; ++i) write_u32(rdram(), display_settings + 4 * i, settings[i]);
    }
    uint32_t list_start() const { return buffer1 + 0x64C0; }
    void prologue() {
        set_arg(ctx(), 0, record);
        func_80001FE4(rdram(), ctx());
    }
};

TEST_F(FrameRecordTest, PrologueClearsTheImagesAndSetsTheScissorMovedByTheScreenOffset) {
    // With a task in flight the prologue must not blank the screen, which is checked further down.
    write_u32(rdram(), in_flight, 1);
    write_u16(rdram(), screen_offset_x, static_cast<uint16_t>(-12));
    write_u16(rdram(), screen_offset_y, 10);
    prologue();
    // The scissor is the seventeenth command, after sixteen of 8 bytes. The hook must report this
    // very address.
    const uint32_t scissor = list_start() + 8 * 16;
    // The depth image is filled first by making it the colour target for a while, then the real
    // image is set and filled. Addresses are physical, 0x801DA800 becoming 0x001DA800. The scissor
    // is in quarter pixels: offsets of -12 and 10 move its edges by -24 and 20, and cutting to 320
    // x 240 leaves 0 to 296 across and 20 to 240 down, hence 1184 and 80.
    EXPECT_EQ(commands(list_start(), read_u32(rdram(), dl_cursor)),
              (Commands{{0xBC000006, 0},
                        {0x06000000, 0x800B8358},
                        {0x06000000, 0x800B8300},
                        {0x03800010, 0x8009F350},
                        {0xFE000000, 0x003D1E80},
                        {0xE7000000, 0},
                        {0xBA001402, 0x00300000},
                        {0xFF10013F, 0x003D1E80},
                        {0xF7000000, 0xFFFCFFFC},
                        {0xF64FC3BC, 0},
                        {0xE7000000, 0},
                        {0xFF10013F, 0x001DA800},
                        {0xF7000000, 0x00010001},
                        {0xF64FC3BC, 0},
                        {0xB7000000, 1},
                        {0xE7000000, 0},
                        {0xED000000 | (0u << 12) | 80u, (1184u << 12) | 960u},
                        {0xBA000C02, 0x2000},
                        {0xBA000602, 0x40},
                        {0xB7000000, 0x2000},
                        {0xBA001402, 0},
                        {0xBA001301, 0x00080000}}));
    EXPECT_EQ(scissor_seen, scissor);
    // The picture's centre is in quarter pixels too: 640 is 160 pixels and moves to 592, and 480
    // moves to 520.
    EXPECT_EQ(read_s16(rdram(), 0x8009F358), 4 * -12 + 640);
    EXPECT_EQ(read_s16(rdram(), 0x8009F35A), 4 * 10 + 480);
    EXPECT_EQ(read_u32(rdram(), dl_base), buffer1);
    EXPECT_EQ(argument_list(os::vi_set_mode), std::vector<uint32_t>{0x800A87A0 + 160});
    EXPECT_TRUE(fakes_.calls_to(os::vi_black).empty());
    EXPECT_EQ(argument_list(os::vi_set_special_features), (std::vector<uint32_t>{0x40, 0x02, 0x08, 0x20}));
    EXPECT_EQ(fakes_.calls_to(start_frame_2d).size(), 1u);
}

// Nine display settings with the mode commands and video features they must lead to. A ninth
// setting of 0 asks for the images to be cleared.
struct SettingsCase {
    const char* name;
    uint32_t settings[9];
    Commands mode_commands;
    std::vector<uint32_t> features;
};

class DisplaySettingsTest : public FrameRecordTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DisplaySettingsTest, SettingsSelectTheirCommandsAndVideoFeatures) {
    const SettingsCase& c = GetParam();
    for (uint32_t i = 0; i < 9; ++i) write_u32(rdram(), display_settings + 4 * i, c.settings[i]);
    write_u32(rdram(), in_flight, 1);
    prologue();
    Commands all = commands(list_start(), read_u32(rdram(), dl_cursor));
    bool cleared = c.settings[8] == 0;
    // The fixed parts are 17 commands in front, or 2 without the clear, and 2 behind. The size
    // must hold before the list is cut, or the iterators below would leave it.
    ASSERT_EQ(all.size(), (cleared ? 17u : 2u) + c.mode_commands.size() + 2);
    Commands modes(all.begin() + (cleared ? 17 : 2), all.end() - 2);
    EXPECT_EQ(modes, c.mode_commands);
    EXPECT_EQ(argument_list(os::vi_set_special_features), c.features);
    // The video mode is set only on the path that also clears the images.
    EXPECT_EQ(fakes_.calls_to(os::vi_set_mode).size(), cleared ? 1u : 0u);
}

// A third choice still sends its command with value 0, while an out-of-range 3 in the first
// settings, or a 0 in the fourth, sends none and leaves the earlier mode in force. Of the
// features, the first drops out when its setting is above 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, DisplaySettingsTest,
    ::testing::Values(
        SettingsCase{"second_choices", {1, 0, 0, 2, 3, 1, 1, 1, 0},
                     {{0xBA000C02, 0x3000}, {0xBA000602, 0x80}, {0xB7000000, 0x1000}}, {0x80, 0x01, 0x04, 0x10}},
        SettingsCase{"third_choices", {2, 2, 2, 3, 3, 0, 0, 0, 0},
                     {{0xBA000C02, 0}, {0xBA000602, 0}, {0xB7000000, 0x3000}}, {0x02, 0x08, 0x20}},
        SettingsCase{"out_of_range_and_no_clear", {3, 3, 3, 0, 3, 0, 0, 0, 1}, {}, {0x02, 0x08, 0x20}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(FrameRecordTest, SubmissionClosesTheListFillsTheTaskAndSendsItToTheScheduler) {
    write_u32(rdram(), in_flight, 1);
    write_u32(rdram(), match_state, 1);
    write_u32(rdram(), dl_base, buffer1);
    // Four commands count as already written, so the three closing ones are appended behind them
    // rather than at the start of the list.
    write_u32(rdram(), dl_cursor, buffer1 + 0x64C0 + 8 * 4);
    set_arg(ctx(), 0, record);
    func_80001D0C(rdram(), ctx());
    EXPECT_EQ(commands(buffer1 + 0x64C0 + 8 * 4, read_u32(rdram(), dl_cursor)),
              (Commands{{0x06000000, overlay_list}, {0xE9000000, 0}, {0xB8000000, 0}}));
    // The list's size in the task is 8 x 7 = 56 bytes: the four commands already there and the
    // three closing ones. So it has to be computed after the list is closed. The last two words
    // name the queue and message of the completion, the same pair that task_done posts.
    const std::vector<std::pair<uint32_t, uint32_t>> words = {
        {0x00, 0},          {0x08, 0x63},        {0x0C, 0x801DA800},  {0x10, 1},          {0x14, 2},
        {0x18, 0x8009BC50}, {0x1C, 208},         {0x20, 0x8009D130},  {0x28, 0x800B7840}, {0x2C, 2048},
        {0x30, 0x80151680}, {0x34, 1024},        {0x38, 0x80154900},  {0x3C, 0x80160900}, {0x40, buffer1 + 0x64C0},
        {0x44, 8 * 7},      {0x48, 0x80151A80},  {0x4C, 2304},        {0x50, gfx_request_queue},
        {0x54, record + 0x5C}};
    for (auto [offset, value] : words) EXPECT_EQ(read_u32(rdram(), record + offset), value) << std::hex << offset;
    EXPECT_EQ(os_.sent, (std::vector<GuestOsFakes::Sent>{{command_queue, record, true}}));
    // The task goes to the back of the command queue, so frames are drawn in the order they were
    // sent.
    EXPECT_TRUE(os_.jammed.empty());
    write_u32(rdram(), in_flight, 0);
    set_arg(ctx(), 0, record);
    func_80001D0C(rdram(), ctx());
    // The word at 0x14 depends on the load: 2 while another task is in flight, 0 when there is
    // none.
    EXPECT_EQ(read_u32(rdram(), record + 0x14), 0u);
}

// Buttons, stick and match state on entry, with the screen offsets expected afterwards; the
// offsets start at 0.
struct AdjustmentCase {
    const char* name;
    uint16_t held;
    int8_t stick_x, stick_y;
    uint32_t flags, state;
    uint8_t paused, pausing_user;
    int16_t offset_x, offset_y;
};

class ScreenAdjustmentTest : public FrameRecordTest, public ::testing::WithParamInterface<AdjustmentCase> {};

TEST_P(ScreenAdjustmentTest, LAndRWithTheStickMoveThePictureOutsideTheFrontEnd) {
    const AdjustmentCase& c = GetParam();
    // Buttons and stick are placed 4 bytes into their tables, so the adjustment has to look beyond
    // the first entry.
    write_u16(rdram(), held_buttons + 4, c.held);
    write_u8(rdram(), sticks + 4, static_cast<uint8_t>(c.stick_x));
    write_u8(rdram(), sticks + 5, static_cast<uint8_t>(c.stick_y));
    write_u32(rdram(), match_flags, c.flags);
    write_u32(rdram(), match_state, c.state);
    write_u8(rdram(), pause_flag, c.paused);
    write_u8(rdram(), pausing_user, c.pausing_user);
    // Submission also closes the command list, so it needs a valid buffer and cursor even though
    // only the offsets are checked.
    write_u32(rdram(), dl_base, buffer1);
    write_u32(rdram(), dl_cursor, buffer1 + 0x64C0);
    set_arg(ctx(), 0, record);
    func_80001D0C(rdram(), ctx());
    EXPECT_EQ(read_s16(rdram(), screen_offset_x), c.offset_x);
    EXPECT_EQ(read_s16(rdram(), screen_offset_y), c.offset_y);
}

// Across, the offset is the negated stick value with a limit of 12: -80 scales to -11 and gives
// 11, and 80 gives -12. Down, it keeps the sign with a limit of 10, giving 10 and -9. Both
// shoulder bits, 0x30, are needed. A pause allows the adjustment only while the pausing user is 0.
INSTANTIATE_TEST_SUITE_P(
    Adjustments, ScreenAdjustmentTest,
    ::testing::Values(AdjustmentCase{"stick_left", 0x30, -80, 80, 1, 0, 0, 0, 11, 10},
                      AdjustmentCase{"stick_right_in_pause_of_nobody", 0x30, 80, -80, 0, 1, 1, 0, -12, -9},
                      AdjustmentCase{"one_trigger_only", 0x20, -80, 80, 1, 0, 0, 0, 0, 0},
                      AdjustmentCase{"front_end_keeps_the_picture", 0x30, -80, 80, 0, 1, 0, 0, 0, 0},
                      AdjustmentCase{"pausing_user_keeps_the_picture", 0x30, -80, 80, 0, 1, 1, 2, 0, 0}),
    [](const ::testing::TestParamInfo<AdjustmentCase>& info) { return std::string(info.param.name); });

// A stick value of 80 gives the full limit, so 40 with a limit of 10 gives 5. Negative values are
// biased toward zero: -80 with 12 gives -11, not -12, and -1 gives 0. Beyond full deflection the
// limit holds on both sides, as for 127 and -128, and a limit of 0 gives 0.
TEST_F(FrameLoopTest, StickScalingBiasesNegativeValuesAndClampsToTheLimit) {
    struct Case {
        int32_t value, limit, result;
    };
    for (const Case& c : {Case{-80, 12, -11}, Case{80, 12, 12}, Case{0, 12, 0}, Case{-1, 12, 0}, Case{40, 10, 5},
                          Case{127, 12, 12}, Case{-128, 10, -10}, Case{-80, 0, 0}}) {
        set_arg(ctx(), 0, static_cast<uint32_t>(c.value));
        set_arg(ctx(), 1, static_cast<uint32_t>(c.limit));
        func_80001C50(rdram(), ctx());
        EXPECT_EQ(result_s32(ctx()), c.result) << c.value << " " << c.limit;
    }
}

TEST_F(FrameLoopTest, SegmentCommandsCarryThePhysicalBasesOfSegmentsThreeToSeven) {
    // All sixteen table entries get different bases, so a command that takes the wrong segment
    // shows it in its address.
    for (uint32_t s = 0; s < 16; ++s) write_u32(rdram(), 0x800B8518 + 4 * s, 0x80200000 + 0x10000 * s);
    // The main list of a frame buffer at 0x80350000 - 0x64C0, bounded by its sub-list area.
    write_u32(rdram(), dl_base, 0x80350000 - 0x64C0);
    // The cursor stands where the main list of this buffer begins, which is 0x64C0 past the base
    // set above.
    write_u32(rdram(), dl_cursor, 0x80350000);
    func_80002734(rdram(), ctx());
    // The offset in each command is four times the segment number, 0x0C for segment 3 up to 0x1C
    // for segment 7, and the base loses its top bits: 0x80230000 is sent as 0x00230000. Segments
    // outside 3 to 7 get no command.
    EXPECT_EQ(commands(0x80350000, read_u32(rdram(), dl_cursor)),
              (Commands{{0xBC000C06, 0x00230000},
                        {0xBC001006, 0x00240000},
                        {0xBC001406, 0x00250000},
                        {0xBC001806, 0x00260000},
                        {0xBC001C06, 0x00270000}}));
}

} // namespace
} // namespace brelk::test::frame_loop_test
