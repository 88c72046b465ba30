// Cut-scenes and the presentation on the fixture: a synthetic cut-scene block with parents and
// camera targets, blocks that reach outside themselves, the end-of-period scene's choice, and
// the presentation's half-second input gate.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

extern "C" {
// The loader test feeds a synthetic block through the compressed ROM path and checks the nodes,
// animations and camera targets built from it. The end-of-period and presentation tests replace
// the loading and drawing beneath them and check choices and timing instead. In both, the
// end_frame fake moves game_clock forward, and the scene's loop depends on that to finish.
zirera_func_t func_80048124, func_80038444, func_80038C1C;
}

namespace brelk::test::cut_scenes_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace users = brelk::game::simulation;
namespace menus = brelk::game::front_end;

constexpr uint32_t heap = 0x80300000;
// Faked model nodes are handed out from here, 0x100 bytes apart, so node i lies at nodes + 0x100 *
// i.
constexpr uint32_t nodes = 0x80340000;
constexpr uint32_t entry_size = 0x50;

// The parent is the index of an entry built earlier, or -1 for the display object passed to the
// loader. In flags, 0x02 marks the lead and 0x04 the second camera target.
struct EntrySpec {
    int16_t parent;
    uint16_t flags;
    float x;
};

// A cut-scene block: the count at +0x20, entries of 0x50 bytes from +0x24, each naming the next.
std::vector<uint8_t> block_of(const std::vector<EntrySpec>& entries, int32_t count, uint32_t last_next = 0) {
    // Zero-filled, so every field not written below reads as 0.
    std::vector<uint8_t> b(0x24 + entry_size * entries.size(), 0);
    // Guest memory is big-endian, so the high byte goes first.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The count is independent of the number of entries, which lets a test announce more entries
    // than the block holds, or a negative number.
    put32(0x20, static_cast<uint32_t>(count));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t e = 0x24 + entry_size * i;
        const bool last = i + 1 == entries.size();
        // The link is an offset from the start of the block. With three entries at 0x24, 0x74 and
        // 0xC4 the last link is 0x114, exactly the block's size, so following it leaves the block.
        // A nonzero last_next replaces that final link.
        put32(e, last && last_next != 0 ? last_next : static_cast<uint32_t>(e + entry_size));
        const std::string name = "MESH" + std::to_string(i);
        for (size_t k = 0; k < name.size(); ++k) b[e + 4 + k] = static_cast<uint8_t>(name[k]);
        // The cast to 16 bits comes before the shift, so a parent of -1 is stored as FF FF.
        b[e + 0x24] = static_cast<uint8_t>(static_cast<uint16_t>(entries[i].parent) >> 8);
        b[e + 0x25] = static_cast<uint8_t>(entries[i].parent);
        b[e + 0x26] = static_cast<uint8_t>(entries[i].flags >> 8);
        b[e + 0x27] = static_cast<uint8_t>(entries[i].flags);
        put32(e + 0x28, std::bit_cast<uint32_t>(entries[i].x));
        // Unlike the link, these two offsets count from the entry itself; the loader turns them
        // into addresses, e + 0x48 and e + 0x4C.
        put32(e + 0x40, 0x48);  // key times and values inside the entry
        put32(e + 0x44, 0x4C);
    }
    return b;
}

// Lets the real loader and decompression run against faked DMA, messages and node allocation. The
// block must be set before load(), which compresses it and plants it in the ROM.
class CutSceneLoaderTest : public GameTest {
protected:
    CutSceneLoaderTest() {
        load_game_code();
        fake_quietly(fakes_, {kernel::allocate_asset_memory, graphics::bind_animation, graphics::start_clip,
                              graphics::set_up_follow});
        // The loader places the unpacked block at this address, so the addresses it stores can be
        // worked out from heap.
        fakes_.fake_returning(kernel::get_asset_heap_bottom, heap);
        // The block comes compressed from the ROM through the kernel's stream and PI DMA.
        fakes_.fake(kernel::os::invalidate_data_cache);
        // The transfer's destination and size are the fifth and sixth arguments, which the MIPS
        // calling convention passes on the stack at sp + 0x10 and sp + 0x14. The copy is complete
        // on return; only the completion message is left for the receive.
        fakes_.fake(kernel::os::start_pi_dma, [this](uint8_t* rdram, zirera_context* c) {
            const uint32_t sp = static_cast<uint32_t>(c->r29);
            const uint32_t ram = read_u32(rdram, sp + 0x10), size = read_u32(rdram, sp + 0x14), rom = arg_u32(c, 3);
            // Reads beyond the planted ROM give 0, so a transfer may be longer than the stream.
            for (uint32_t i = 0; i < size; ++i) write_u8(rdram, ram + i, rom + i < rom_.size() ? rom_[rom + i] : 0);
            ++pending_;
            set_result(c, 0u);
        });
        // Delivers one message for each transfer started and fails with -1 when none is
        // outstanding, so waiting without a transfer is visible to the caller.
        fakes_.fake(kernel::os::receive_message, [this](uint8_t* rdram, zirera_context* c) {
            if (pending_ == 0) {
                set_result(c, -1);
                return;
            }
            --pending_;
            write_u32(rdram, arg_u32(c, 1), 0);
            set_result(c, 0u);
        });
        set(rdram(), kernel::asset_heap::top, heap + 0x10000);
        // Gives node i the display handle 100 + i. These handles come back as parent arguments
        // when children are created, which is how the test sees the hierarchy.
        fakes_.fake(graphics::allocate_model_node, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t n = nodes + 0x100 * allocated_;
            // Clears the node first, so nothing from a previous case can satisfy a check.
            fill_bytes(rdram, n, 0, 0x100);
            set(rdram, n, graphics::node::display, static_cast<int16_t>(100 + allocated_));
            ++allocated_;
            names_.push_back(read_string(arg_u32(ctx, 0)));
            set_result(ctx, n);
        });
        fakes_.fake(graphics::create_node_display, [this](uint8_t*, zirera_context* ctx) { parents_.push_back(arg_s32(ctx, 1)); });
        // Entry 2 of the ROM address table, matching the scene number 2 that load() passes.
        plant_game_value(0x800A5B80 + 4 * 2, 0x123400u);
    }
    void load() {
        plant_rom(0x123400, lzss_stream(block_));
        set_arg(ctx(), 0, 2);
        set_arg(ctx(), 1, 77);
        set_arg(ctx(), 2, 0x10);
        func_80048124(rdram(), ctx());
    }
    std::vector<uint8_t> block_;
    int pending_ = 0;
    // Both the number of nodes handed out and the index of the next one.
    uint32_t allocated_ = 0;
    std::vector<std::string> names_;
    std::vector<int32_t> parents_;
};

// A chain of three: entry 0 hangs under the caller's object 77, entry 1 under entry 0 and entry 2
// under entry 1. The parent handles are therefore 77, 100 and 101.
TEST_F(CutSceneLoaderTest, BuildsModelsUnderTheirParentsWithTheCameraTargets) {
    block_ = block_of({{-1, 0x02, 1.5f}, {0, 0x04, 2.5f}, {1, 0, 3.5f}}, 3);
    load();
    EXPECT_EQ(get(rdram(), cut_scene_model_count), 3);
    EXPECT_EQ(get(rdram(), cut_scene_block), heap);
    EXPECT_EQ(names_, (std::vector<std::string>{"MESH0", "MESH1", "MESH2"}));
    EXPECT_EQ(parents_, (std::vector<int32_t>{77, 100, 101}));
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t n = read_u32(rdram(), cut_scene_models.at(i));
        EXPECT_EQ(n, nodes + 0x100 * i);
        // The x position is expected in two places in the node, at +0x28 and at +0x34.
        EXPECT_EQ(read_f32(rdram(), n + 0x28), 1.5f + i);
        EXPECT_EQ(read_f32(rdram(), n + 0x34), 1.5f + i);
        const uint32_t e = heap + 0x24 + entry_size * i;
        // The clip and key addresses point into the loaded block itself, so the block has to stay
        // in memory while the scene plays.
        EXPECT_EQ(get(rdram(), n, graphics::node::track_clips), e + 0x34);
        const uint32_t a = cut_scene_animations.at(i);
        EXPECT_EQ(get(rdram(), a, graphics::anim::key_values), e + 0x4C);
        EXPECT_EQ(get(rdram(), a, graphics::anim::key_times), e + 0x48);
        EXPECT_EQ(get(rdram(), a, graphics::anim::clips), e + 0x3C);
    }
    // Entry 0 carries flag 0x02, so its animation is the lead.
    EXPECT_EQ(get(rdram(), cut_scene_lead), cut_scene_animations.at(0));
    const auto follow = fakes_.calls_to(graphics::set_up_follow);
    // One follow camera, built from the positions at +0x28 in the lead's node and in the node of
    // entry 1, which carries 0x04.
    ASSERT_EQ(follow.size(), 1u);
    EXPECT_EQ(follow[0].a0, nodes + 0x28);
    EXPECT_EQ(follow[0].a1, nodes + 0x100 + 0x28);
    EXPECT_EQ(follow[0].a2, nodes + 0x5C);
    EXPECT_EQ(follow[0].a3, 1u);
}

// Building stops at the first bad entry, and the entries before it stay and are counted. Later
// entries are not tried, even when they would be valid themselves.
TEST_F(CutSceneLoaderTest, ABlockIsBuiltOnlyUpToItsFirstEntryOutsideTheRules) {
    struct Case {
        std::vector<EntrySpec> entries;
        int32_t count;
        uint32_t last_next;
        int32_t built;
    };
    // In the first case entry 1 names itself as parent, so only entry 0 is built although entry 2
    // has a valid parent. The fourth case shows that -1 is the only negative parent accepted, and
    // the last that a negative count builds nothing.
    for (const Case& c : std::vector<Case>{
             {{{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 3, 0, 1},           // a parent not built before it
             {{{-1, 0, 0}, {-1, 0, 0}}, 100, 0, 2},                  // more entries counted than the block holds
             {{{-1, 0, 0}, {-1, 0, 0}}, 3, 0x7FFFFFF0, 2},           // the next entry far outside
             {{{-1, 0, 0}, {-5, 0, 0}}, 2, 0, 1},
             {{{-1, 0, 0}}, -4, 0, 0}}) {
        block_ = block_of(c.entries, c.count, c.last_next);
        // Restarts the node addresses and the count for each case; names_ and parents_ keep
        // growing, since nothing here reads them.
        allocated_ = 0;
        load();
        EXPECT_EQ(get(rdram(), cut_scene_model_count), c.built) << c.count;
        EXPECT_EQ(static_cast<int32_t>(allocated_), c.built);
    }
    // Without the lead and the second target no follow camera is set up.
    EXPECT_TRUE(fakes_.calls_to(graphics::set_up_follow).empty());
}

// Runs the scene without loading it: what is checked is the arguments given to load_cut_scene and
// the placement of the second instance.
class EndOfPeriodSceneTest : public GameTest {
protected:
    EndOfPeriodSceneTest() {
        load_game_code();
        fake_quietly(fakes_, {close_period, kernel::audio::arena_sound, graphics::create_instance_display, load_cut_scene,
                              switch_cut_scene_mesh, graphics::scale_matrix, kernel::place_display_object, catch_up_clock,
                              show_banner, join_in_check, users::admit_users, match_flow::players::update_players,
                              users::puck_frame, render_frame, kernel::stop_arena_sounds});
        fakes_.fake(graphics::take_instance, [this](uint8_t* rdram, zirera_context* ctx) {
            // Instances are numbered from 0 by address but from 41 by display handle, because
            // taken_ has already advanced when the handle is written. The second one is thus
            // 0x80370100 with handle 42.
            const uint32_t inst = 0x80370000 + 0x100 * taken_++;
            fill_bytes(rdram, inst, 0, 0x100);
            set(rdram, inst, graphics::object_instance::display, static_cast<int16_t>(40 + taken_));
            set_result(ctx, inst);
        });
        fakes_.fake(kernel::find_object, [](uint8_t*, zirera_context* ctx) { set_result(ctx, 0xFFFF0000u | (arg_u32(ctx, 0) & 0xFF)); });
        // One second a frame makes the number of frames equal to the scene's length in seconds.
        fakes_.fake(end_frame, [](uint8_t* rdram, zirera_context*) { set(rdram, game_clock, get(rdram, game_clock) + 1.0f); });
    }
    uint32_t taken_ = 0;
};

// The scene number depends on period, score and mode together, and it also decides where the
// second instance stands.
TEST_F(EndOfPeriodSceneTest, TheSceneFollowsThePeriodAndTheResult) {
    struct Case {
        int16_t period, a, b, mode;
        int32_t scene;
        size_t mesh_switches;
    };
    // Periods 1 and 2 give scene 0, and a tie after period 3 gives scene 1. A lead after period 3,
    // a tie after period 5, or mode 1 already at period 2 gives scene 2.
    for (const Case& c : std::vector<Case>{{1, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 1}, {3, 1, 1, 0, 1, 0},
                                           {3, 2, 1, 0, 2, 0}, {2, 0, 0, 1, 2, 0}, {5, 1, 1, 0, 2, 0}}) {
        fakes_.clear_calls();
        // Each case must take the same two addresses, because the position checks below read them
        // as constants.
        taken_ = 0;
        set(rdram(), match_state, match::period, c.period);
        set(rdram(), match_state, match::mode, c.mode);
        set(rdram(), teams::team_table.at(0), teams::team::score, c.a);
        set(rdram(), teams::team_table.at(1), teams::team::score, c.b);
        func_80038444(rdram(), ctx());
        const auto loads = fakes_.calls_to(load_cut_scene);
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(loads[0].a0), c.scene) << c.period << " " << c.mode;
        EXPECT_EQ(loads[0].a1, 42u);  // under the second instance's display object
        EXPECT_EQ(fakes_.calls_to(switch_cut_scene_mesh).size(), c.mesh_switches);
        EXPECT_EQ(fakes_.calls_to(render_frame).size(), 6u);  // six seconds, one a frame here
        EXPECT_EQ(game_state(rdram()), state_after_period);
        EXPECT_EQ(get(rdram(), camera_fixed_instance), 0x80370000u);
        // The x and z position of the second instance, three floats starting at +0x28.
        const float x = read_f32(rdram(), 0x80370100 + 0x28), z = read_f32(rdram(), 0x80370100 + 0x30);
        EXPECT_EQ(x, c.scene == 0 ? -0.5f : 0.0f);
        EXPECT_EQ(z, c.scene == 0 ? -10.0f : -8.0f);
    }
}

// Replaces everything that loads, draws or plays sound, leaving the presentation's timing and
// input check to run for real.
class PresentationTest : public GameTest {
protected:
    PresentationTest() {
        load_game_code();
        fake_quietly(fakes_, {kernel::reload_match_assets, kernel::load_asset, graphics::reset_instances,
                              teams::reset_model_nodes, graphics::reset_sprite_pool, graphics::set_view_degrees,
                              graphics::set_ambient, graphics::add_light, graphics::place_camera,
                              kernel::get_asset_heap_bottom, kernel::decompress_rom, kernel::allocate_asset_memory,
                              graphics::relocate_model_header, graphics::bind_animation, graphics::create_node_displays,
                              graphics::reparent_display, kernel::create_display_object, catch_up_clock,
                              menus::audio::start_song, join_in_check, match_flow::audio::introduce_teams,
                              match_flow::players::drive_animation, graphics::step_animation, graphics::start_clip,
                              graphics::camera_director, render_frame, menus::audio::stop_song,
                              menus::audio::queue_effect_stop, menus::audio::interface_event,
                              menus::audio::clear_announcer_timers, teams::reset_teams});
        fakes_.fake_returning(kernel::find_object, 0);
        fakes_.fake_returning(graphics::build_model_tree, 0);
        fakes_.fake_returning(match_flow::simulation::return_to_computer, 0);
        // Channel 18 reports a press at every check, from the first frame on, so only the gate can
        // delay the end.
        fakes_.fake(kernel::channel_event_in_frame, [](uint8_t*, zirera_context* ctx) { set_result(ctx, arg_u32(ctx, 0) == 18 ? 1u : 0u); });
        // Frames of 0.2 s put no check exactly on the half second, so rounding cannot change the
        // count.
        fakes_.fake(end_frame, [this](uint8_t* rdram, zirera_context*) {
            ++frames_;
            set(rdram, game_clock, get(rdram, game_clock) + 0.2f);
        });
        plant_game_value(0x800ADE50, 2.0);
        set(rdram(), game_clock, 10.0f);
    }
    int frames_ = 0;
};

TEST_F(PresentationTest, APressInTheFirstHalfSecondIsIgnored) {
    func_80038C1C(rdram(), ctx());
    // Frames at 0.0, 0.2 and 0.4 s go on; the press seen at 0.6 s ends it before a fourth frame.
    EXPECT_EQ(frames_, 3);
    EXPECT_EQ(first_arguments(fakes_, menus::audio::queue_effect_stop), (std::vector<uint32_t>{0x85}));
    EXPECT_EQ(first_arguments(fakes_, teams::reset_teams), (std::vector<uint32_t>{0}));
    // The press ends the presentation before the teams are introduced.
    EXPECT_TRUE(fakes_.calls_to(match_flow::audio::introduce_teams).empty());
}

} // namespace
} // namespace brelk::test::cut_scenes_test
