// The 2D overlay list: opening and closing the two buffers, the render-state machine's emission
// rules, the frame start's text colours, and a crowded frame's list staying closed and bounded.
#include <utility>
#include <vector>

#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"

extern "C" {
// `func_800078A0` opens a list, while `func_80004C18` and `func_80007834` both close one. The
// others change overlay state and, where needed, append commands at the cursor.
zirera_func_t func_800049D0, func_80004C18, func_80004C38, func_80004D60, func_800051A8, func_8000529C,
    func_800076E8, func_800076F4, func_8000777C, func_800077D4, func_80007834, func_800078A0;
}

namespace brelk::test::overlay_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::graphics;
using Command = std::pair<uint32_t, uint32_t>;
using Commands = std::vector<Command>;

// Every opened list begins with these four commands, 32 bytes, so a test's own commands start 32
// bytes into the buffer.
const Commands list_prologue = {{0xE7000000, 0}, {0xBA001301, 0}, {0xB6000000, 0xFFFFFFFF}, {0xB9000002, 1}};
// Both cycle commands share their first word; only the second tells them apart.
constexpr Command one_cycle{0xBA001402, 0}, copy_cycle{0xBA001402, 0x00200000};
constexpr Command render(uint32_t w1) { return {0xB900031D, w1}; }

class OverlayTest : public GameTest {
protected:
    OverlayTest() {
        load_game_code();
        // The colour loader is replaced, so its calls are recorded but it neither appends commands
        // nor updates the remembered source.
        fakes_.fake(load_colour_source);
    }
    void run(zirera_func_t* f, std::vector<uint32_t> args = {}) {
        for (uint32_t i = 0; i < args.size(); ++i) set_arg(ctx(), i, args[i]);
        f(rdram(), ctx());
    }
    // A cursor of 0 means that no list is open; otherwise it is the address where the next 8-byte
    // command goes.
    uint32_t cursor() const { return get(rdram(), overlay_dl_cursor); }
    // Marking after the open leaves the prologue out of the next `emitted()`. If a list is already
    // open the call changes nothing, so a test must close one before it opens the next.
    void open() {
        run(func_800078A0);
        mark_ = cursor();
    }
    // The commands appended since the last open or mark.
    Commands emitted() {
        // Reads two-word commands from the mark up to the cursor, then moves the mark, so each
        // call returns only what is new. With the list closed the cursor is 0 and the result is
        // empty.
        Commands out;
        for (uint32_t a = mark_; a < cursor(); a += 8) out.emplace_back(read_u32(rdram(), a), read_u32(rdram(), a + 4));
        mark_ = cursor();
        return out;
    }
    void mark() { mark_ = cursor(); }
    uint32_t mark_ = 0;
};

TEST_F(OverlayTest, OpeningResetsTheStateAndAlternatesTheBuffers) {
    // The planted values differ from the reset state, so the checks below cannot pass on
    // leftovers. The index is flipped before use: 0 here makes the open take the second buffer.
    plant_word(overlay_dl_index.address, 0);
    plant_word(overlay_render_flags.address, 0x8021);
    plant_word(overlay_loaded_image.address, 0x80300000);
    plant_byte(overlay_fade_alpha.address, 7);
    run(func_800078A0);
    const uint32_t second = overlay_dl_buffers + overlay_dl_buffer_size;
    EXPECT_EQ(get(rdram(), overlay_dl_index), 1);
    EXPECT_EQ(cursor(), second + 8 * 4);
    // The mark is put at the buffer's start by hand so that the prologue itself is returned, which
    // `open()` would have skipped.
    mark_ = second;
    EXPECT_EQ(emitted(), list_prologue);
    EXPECT_EQ(get(rdram(), overlay_render_flags), render_flag::alpha_compare);
    EXPECT_EQ(get(rdram(), overlay_blend_mode), -1);
    EXPECT_EQ(get(rdram(), overlay_tlut_state), -1);
    EXPECT_EQ(get(rdram(), overlay_loaded_image), 0u);
    EXPECT_EQ(get(rdram(), overlay_fade_alpha), 0xFF);
    // Edges are inclusive, so 319 and 239 cover a 320 by 240 screen. The reset box is wider than
    // what a later clip request can get.
    EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::right), 319);
    EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::bottom), 239);

    // A second open while the list is open changes nothing.
    auto before = snapshot();
    run(func_800078A0);
    EXPECT_TRUE(written_since(before).empty());

    // Close ends the list and returns its start; a close with nothing open returns 0 and writes nothing.
    run(func_80004C18);
    EXPECT_EQ(result_u32(ctx()), second);
    // The end command goes directly behind the 32-byte prologue, and the cursor drops to 0 to mark
    // the list closed.
    EXPECT_EQ(read_u32(rdram(), second + 32), 0xB8000000u);
    EXPECT_EQ(cursor(), 0u);
    before = snapshot();
    run(func_80007834);
    EXPECT_EQ(result_u32(ctx()), 0u);
    EXPECT_TRUE(written_since(before).empty());

    run(func_800078A0);
    EXPECT_EQ(get(rdram(), overlay_dl_index), 0);
    EXPECT_EQ(cursor(), overlay_dl_buffers + 32);
}

// The limits are 12 to 307 across and 10 to 229 down: 400 becomes 307, and -50 becomes 12. No list
// is opened here, as setting the box needs none.
TEST_F(OverlayTest, TheClipBoxIsClampedToTheSafeArea) {
    struct Case {
        int32_t left, top, right, bottom;
        int32_t want[4];  // left, top, right, bottom
    };
    for (const Case& c : {Case{0, 0, 400, 300, {12, 10, 307, 229}}, Case{20, 30, 100, 90, {20, 30, 100, 90}},
                          Case{-50, -1, 12, 10, {12, 10, 12, 10}}}) {
        run(func_800076F4, {uint32_t(c.left), uint32_t(c.top), uint32_t(c.right), uint32_t(c.bottom)});
        EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::left), c.want[0]);
        EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::top), c.want[1]);
        EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::right), c.want[2]);
        EXPECT_EQ(get(rdram(), overlay_clip_box, clip_box::bottom), c.want[3]);
    }
}

// One call can change several flags but emits the commands of a single case, so the flag word can
// move further than the command list shows.
TEST_F(OverlayTest, FlagChangesEmitOnlyTheFirstMatchingCase) {
    struct Step {
        bool set;
        int32_t bits;
        Commands want;
        int32_t flags_after;
    };
    // The steps of a case run in one open list, and each starts from the flags the previous step
    // left.
    struct Case {
        const char* name;
        int32_t flags_before;
        int32_t blend_before;
        std::vector<Step> steps;
    };
    // Bits already in the wanted state emit nothing. A cycle command appears when solid colour is
    // cleared, since the blend mode is then applied as if none were set; the depth and
    // translucency cases re-apply it without one.
    const Case cases[] = {
        {"solid colour with alpha compare sets both, emits the combine only", 0, -1,
         {{true, 0x4001, {{0xFCFFFFFF, 0xFFFDF6FB}}, 0x4001}, {false, 0x0001, {{0xB9000002, 0}}, 0x4000}}},
        {"clearing 0x4001 is not the exact solid-colour case", 0x4001, 2,
         {{false, 0x4001, {{0xB9000002, 0}}, 0}}},
        {"clearing solid colour alone re-applies the blend mode from scratch", 0x4000, 2,
         {{false, 0x4000, {one_cycle, render(0x0F0A7008), {0xFC30FE61, 0x55FEF379}}, 0}}},
        {"bits already set emit nothing", 0x0011, 2, {{true, 0x0010, {}, 0x0011}, {true, 0x0011, {}, 0x0011}}},
        {"bits already clear emit nothing", 0x0001, 2, {{false, 0x0030, {}, 0x0001}}},
        {"primitive depth switches the depth source and the blend", 0, 2,
         {{true, 0x0010, {{0xB9000201, 4}, render(0x00553078), {0xFC11FE23, 0xFFFFF3F9}}, 0x0010},
          {false, 0x0010, {{0xB9000201, 0}, render(0x0F0A7008), {0xFC30FE61, 0x55FEF379}}, 0}}},
        {"translucency re-applies the blend", 0, 3,
         {{true, 0x0020, {render(0x00504240), {0xFC11FE23, 0xFFFFF7FB}}, 0x0020},
          {false, 0x0020, {render(0x0F0A4000), {0xFC30FE61, 0x55FEF379}}, 0}}},
        {"mirror, flip and double resolution emit nothing", 0, 2, {{true, 0x800E, {}, 0x800E}, {false, 0x800E, {}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The open comes first because it resets the flags and the blend mode; the starting values
        // written next would otherwise be lost.
        open();
        set(rdram(), overlay_render_flags, c.flags_before);
        set(rdram(), overlay_blend_mode, c.blend_before);
        for (const Step& s : c.steps) {
            run(s.set ? func_8000529C : func_800051A8, {uint32_t(s.bits)});
            EXPECT_EQ(emitted(), s.want);
            EXPECT_EQ(get(rdram(), overlay_render_flags), s.flags_after);
        }
        // Without this close the next case's open would do nothing and its commands would pile up
        // in the same list.
        run(func_80007834);
    }
}

TEST_F(OverlayTest, BlendModesEmitCycleTypeRenderModeAndCombine) {
    struct Case {
        int32_t old_mode, flags, mode;
        Commands want;
    };
    const Command texel{0xFCFFFFFF, 0xFFFCF279}, tint{0xFC30FE61, 0x55FEF379}, modulate{0xFC11FE23, 0xFFFFF3F9},
        modulate_alpha{0xFC119623, 0xFF2FFFFF}, prim_alpha{0xFC11FE23, 0xFFFFF7FB};
    // Mode 0 uses the copy cycle and modes 1 to 3 the one-cycle type, and the command is sent when
    // that type changes: 2 to 0 emits it, 1 to 2 does not. Mode 0 ignores the depth and
    // translucency flags; in the others translucency wins when both are set, as in the row 1,
    // 0x30, 2.
    const Case cases[] = {
        {-1, 0, 2, {one_cycle, render(0x0F0A7008), tint}},
        {2, 0, 2, {render(0x0F0A7008), tint}},
        {2, 0, 0, {copy_cycle, render(0x0F0A4000), texel}},
        {0, 0x30, 0, {render(0x0F0A4000), texel}},
        {0, 0, 1, {one_cycle, render(0x0F0A7008), texel}},
        {3, 0x20, 1, {render(0x00504240), modulate_alpha}},
        {3, 0x10, 1, {render(0x00553078), texel}},
        {1, 0x30, 2, {render(0x00504240), modulate_alpha}},
        {1, 0x10, 2, {render(0x00553078), modulate}},
        {1, 0x20, 3, {render(0x00504240), prim_alpha}},
        {1, 0x10, 3, {render(0x00552230), prim_alpha}},
        {1, 0, 3, {render(0x0F0A4000), tint}},
        {2, 0, 7, {}},
        {7, 0, 3, {render(0x0F0A4000), tint}},  // after mode 7 no cycle type is emitted
        {-1, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.old_mode << " -> " << c.mode << ", flags " << c.flags);
        open();
        set(rdram(), overlay_blend_mode, c.old_mode);
        set(rdram(), overlay_render_flags, c.flags);
        run(func_80004D60, {uint32_t(c.mode)});
        EXPECT_EQ(emitted(), c.want);
        // The mode is stored even when it emits nothing, as with 7 and -1, and so affects the next
        // change.
        EXPECT_EQ(get(rdram(), overlay_blend_mode), c.mode);
        run(func_80007834);
    }
}

TEST_F(OverlayTest, PrimitiveDepthIsEmittedOnlyWhenItChanges) {
    open();
    // The depth value is unchanged, so only the switch of the depth source is sent. The blend mode
    // is still -1 after the open, so re-applying it adds no commands.
    run(func_800077D4, {0x00010000});  // low half 0: the value a fresh list remembers
    EXPECT_EQ(emitted(), (Commands{{0xB9000201, 4}}));
    run(func_800077D4, {0x1234});
    // The depth travels in the upper half of the second word. The source was switched by the
    // previous call and is not sent again.
    EXPECT_EQ(emitted(), (Commands{{0xEE000000, 0x12340000}}));
    EXPECT_EQ(get(rdram(), overlay_prim_depth), 0x1234);
    // Only the low 16 bits count: 0x51234 is 0x1234 again, so nothing is emitted.
    run(func_800077D4, {0x51234});
    EXPECT_EQ(emitted(), Commands{});
}

TEST_F(OverlayTest, FadeAlphaLoadsTheFadeColoursAndTurnsOnTranslucency) {
    open();
    set(rdram(), overlay_colour_source, overlay_fade_colour);
    // The comparison uses 16 bits but the store keeps 8, so 0x1FF counts as a change although the
    // stored alpha is 0xFF both before and after.
    run(func_8000777C, {0x1FF});  // low half 0x1FF differs from 255: stored as 0xFF, source forgotten
    EXPECT_EQ(get(rdram(), overlay_fade_alpha), 0xFF);
    EXPECT_EQ(get(rdram(), overlay_colour_source), 0u);
    set(rdram(), overlay_colour_source, overlay_fade_colour);
    run(func_8000777C, {0xFF});
    EXPECT_EQ(get(rdram(), overlay_colour_source), overlay_fade_colour);
    auto loads = fakes_.calls_to(load_colour_source);
    // The loader is called on both requests; an unchanged alpha merely keeps the remembered
    // source.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>({loads[1].a0, loads[1].a1, loads[1].a2, loads[1].a3}),
              std::vector<uint32_t>({overlay_fade_colour, 4, 1, 0}));
    EXPECT_EQ(get(rdram(), overlay_render_flags), render_flag::alpha_compare | render_flag::translucent);
    run(func_8000777C, {0x80});
    EXPECT_EQ(get(rdram(), overlay_fade_alpha), 0x80);

    set(rdram(), overlay_colour_source, 0x80300000u);
    run(func_800076E8);
    EXPECT_EQ(get(rdram(), overlay_colour_source), 0u);
}

TEST_F(OverlayTest, FrameStartResetsTextAndStepsThePulsingAndCyclingColours) {
    const uint32_t pulse_source = text_colour_entry(9), pulse = text_colour_entry(17), cycle = text_colour_entry(16);
    // Bytes 3 and 7 of the source, 77 and 66, must not reach the pulsing colour, whose own 0xAA
    // and 0xBB have to survive.
    plant(pulse_source, {200, 100, 8, 77, 255, 16, 1, 66});
    plant(pulse, {9, 9, 9, 0xAA, 9, 9, 9, 0xBB});
    // Nine colours with distinct first words, 0x11111111 to 0x99999999, so the word copied reveals
    // which index was used.
    for (uint32_t i = 0; i < 9; ++i) plant_word(text_colour_entry(18 + i), 0x11111111u * (i + 1)), plant_word(text_colour_entry(18 + i) + 4, i);
    struct Case {
        int32_t frame;
        uint32_t scale;  // eighths
        uint32_t index_before, index_after;
    };
    // The scale follows the frame's low four bits, rising 0 to 7 and falling back, so frame 8
    // gives 7 and frame 15 gives 0; at frame 4, 200 becomes 200 * 4 >> 3 = 100. The index steps on
    // even frames and wraps from 8 to 0; 0xFFFFFFFF also becomes 0.
    for (const Case& c : {Case{4, 4, 0, 1}, Case{7, 7, 1, 1}, Case{8, 7, 8, 0}, Case{0, 0, 3, 4}, Case{15, 0, 3, 3},
                          Case{0x7FFFFFF2, 2, 0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.frame);
        set(rdram(), kernel::frame_counter, c.frame);
        set(rdram(), text_cycle_index, c.index_before);
        plant_word(cycle, 0xDEADBEEF);
        run(func_80004C38);
        EXPECT_NE(cursor(), 0u);
        // Frame start opens a list, so it is closed here to let the next round open a fresh one.
        run(func_80007834);
        EXPECT_EQ(get(rdram(), text_colour_ptr), text_colour_entry(8));
        EXPECT_EQ(get(rdram(), text_flags), 1);
        const uint8_t src[8] = {200, 100, 8, 0, 255, 16, 1, 0};
        for (uint32_t k : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(read_u8(rdram(), pulse + k), (src[k] * c.scale) >> 3) << k;
        EXPECT_EQ(read_u8(rdram(), pulse + 3), 0xAA);
        EXPECT_EQ(read_u8(rdram(), pulse + 7), 0xBB);
        EXPECT_EQ(get(rdram(), text_cycle_index), c.index_after);
        bool even = (c.frame & 1) == 0;
        // The index is stepped before the copy: from 0 it becomes 1 and 0x22222222 is taken. On
        // odd frames the planted word must remain.
        EXPECT_EQ(read_u32(rdram(), cycle), even ? 0x11111111u * (c.index_after + 1) : 0xDEADBEEFu);
    }
    run(func_800049D0, {0x8000});
    // The new bit is added to the 1 left by the frame start rather than replacing it.
    EXPECT_EQ(get(rdram(), text_flags), 0x8001);
}

TEST_F(OverlayTest, ACrowdedFrameKeepsRoomForTheEndAndNothingIsWrittenWhileClosed) {
    // With no list open the state machine still keeps its flags but writes no command.
    set(rdram(), overlay_dl_cursor, 0u);
    auto before = snapshot();
    run(func_800077D4, {5});
    // Writes may fall only between the state variables and the buffers, so a command stored
    // through the zero cursor would be caught.
    for (const auto& range : written_since(before)) {
        EXPECT_TRUE(range.address >= overlay_render_flags.address && range.address < overlay_dl_buffers)
            << std::hex << range.address;
    }

    open();
    const uint32_t start = mark_ - 32;
    // The last 8 bytes of the buffer are kept free for the end command.
    const uint32_t last = start + overlay_dl_buffer_size - 8;
    plant_word(last + 8, 0xCAFEF00D);  // the first word past the buffer
    // The remembered depth is reset each round, so setting 1 counts as a change and asks for a
    // command every time, until the buffer is full.
    for (int i = 0; i < 3000; ++i) {
        set(rdram(), overlay_prim_depth, uint16_t{0});
        run(func_800077D4, {1});
    }
    // Once only the reserved slot is left, further commands are dropped and the cursor stops
    // there.
    EXPECT_EQ(cursor(), last);
    run(func_80007834);
    EXPECT_EQ(read_u32(rdram(), last), 0xB8000000u);
    EXPECT_EQ(read_u32(rdram(), last + 8), 0xCAFEF00Du);
    // A depth command directly before the end shows that the space up to the reserved slot was
    // used.
    EXPECT_EQ(read_u32(rdram(), last - 8), 0xEE000000u);
}

} // namespace
} // namespace brelk::test::overlay_test
