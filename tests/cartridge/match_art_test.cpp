// The match's art and motion in the built image, read by the game's own code: the model files and
// animation sets through its loader and set-up, every clip's keys through its playback, the
// skaters', goalies' and referee's models through its builders, and the graphics constants
// through its maths.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "cartridge/game_cartridge.hpp"
#include "cartridge/match_motion.hpp"
#include "cartridge/match_scene.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"

namespace brelk::test {
namespace {

using namespace brelk::game;
namespace motion = brelk::cartridge::motion;
namespace art = brelk::cartridge::art;

const std::vector<uint8_t>& cartridge_bytes() {
    static const std::vector<uint8_t> bytes = cartridge::build_game_cartridge().bytes();
    return bytes;
}

// The game with the built image: its data as the boot copies it, its code, the cartridge's
// streams, an emptied asset heap and registry.
class MatchArtTest : public GameTest {
protected:
    MatchArtTest() : stream_(fakes_, rom_) {
        set_rom(cartridge_bytes());
        const uint32_t data = 0x8009BC50;
        plant(data, std::vector<uint8_t>(rom_.begin() + cartridge::rom_offset_of(data), rom_.begin() + cartridge::rom_offset_of(game_image_end - 1) + 1));
        load_game_code();
        call_with(rdram(), ctx(), kernel::init_asset_heap);
        call_with(rdram(), ctx(), kernel::free_assets, 0, 0);
    }
    void load(uint32_t asset, int32_t mode = 0) { call_with(rdram(), ctx(), kernel::load_asset, asset, static_cast<uint32_t>(mode)); }
    // The assets of a match, in the order it registers them.
    void load_match_assets() {
        load(art::hud_asset);
        load(art::figure_asset);
    }
    uint32_t word(uint32_t a) const { return read_u32(rdram(), a); }

    RomStreamFakes stream_;
};

uint32_t clip_number(const std::vector<motion::Clip>& clips, const std::string& name) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].name == name) return static_cast<uint32_t>(i);
    }
    ADD_FAILURE() << "no clip " << name;
    return 0;
}

TEST_F(MatchArtTest, TheModelsAndAnimationSetsLoadAsTheGameSetsThemUp) {
    for (uint32_t asset : {motion::skater_model_asset, motion::goalie_model_asset, motion::skater_set_asset, motion::goalie_set_asset}) {
        load(asset);
    }
    // Both model headers relocated into the asset, the skaters' twice (for the referee too).
    for (uint32_t header : {graphics::skater_model_header, 0x800CC5D0u}) {
        EXPECT_EQ(read_s32(rdram(), header + 0x20), static_cast<int32_t>(motion::skater_clips().size()));
        EXPECT_EQ(read_s32(rdram(), header + 0x24), static_cast<int32_t>(motion::track_count));
        EXPECT_EQ(read_string(word(header + 0x1C) + 32 * motion::puck_track), "PUCK");
    }
    EXPECT_EQ(read_s32(rdram(), 0x800CC5A0 + 0x20), static_cast<int32_t>(motion::goalie_clips().size()));
    // Every action state named by the game's list finds its clip; the four it never asks for have none.
    const auto& states = motion::skater_state_clips();
    for (uint32_t id = 0; id < 136; ++id) {
        const int32_t clip = read_s32(rdram(), 0x800C64E0 + 4 * id);
        const int32_t second = read_s32(rdram(), 0x800C6700 + 4 * id);
        if (states[id].empty()) {
            EXPECT_EQ(clip, -1) << "state " << id;
            continue;
        }
        EXPECT_EQ(clip, static_cast<int32_t>(clip_number(motion::skater_clips(), states[id]))) << "state " << id;
        EXPECT_EQ(second, clip) << "state " << id;
    }
    for (uint32_t id = 0; id < 34; ++id) {
        EXPECT_EQ(read_s32(rdram(), 0x800C6950 + 4 * id),
                  static_cast<int32_t>(clip_number(motion::goalie_clips(), motion::goalie_state_clips()[id])))
            << "goalie action " << id;
    }
    // The frame events bound to their handlers, at the slots the start records name.
    const uint32_t handlers[11] = {0x8000E830, 0x8000E824, 0x8000E8D0, 0x8000E8B4, 0x8000E878, 0x8000E83C,
                                   0x8000E8D0, 0x8000E7CC, 0x8000E7B0, 0x800380B0, 0x80035D5C};
    for (uint32_t slot = 0; slot < 11; ++slot) EXPECT_EQ(word(0x800C6460 + 4 * slot), handlers[slot]) << "slot " << slot;
    EXPECT_EQ(word(0x800C6460 + 4 * motion::goalie_first_event_slot), 0x8000E7E8u);
    // The face-off's draw clips are found by name as clip numbers.
    for (uint32_t name : {0x800AD53Cu, 0x800AD544u}) {
        EXPECT_EQ(static_cast<int32_t>(call_with(rdram(), ctx(), kernel::find_asset_entry, name)),
                  static_cast<int32_t>(clip_number(motion::skater_clips(), read_string(name))));
    }
}

// The rows of the game's 3x3 at a guest address.
std::array<std::array<float, 3>, 3> rows_at(const uint8_t* rdram, uint32_t a) {
    std::array<std::array<float, 3>, 3> m{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[i][k] = read_f32(rdram, a + 4 * static_cast<uint32_t>(3 * i + k));
    }
    return m;
}

TEST_F(MatchArtTest, EveryClipPlaysItsKeysThroughTheGamesPlayback) {
    load_match_assets();
    struct Model {
        uint32_t asset;
        uint32_t header;
        const std::vector<motion::Clip>& clips;
    };
    for (const Model& m : {Model{motion::skater_model_asset, graphics::skater_model_header, motion::skater_clips()},
                           Model{motion::goalie_model_asset, 0x800CC5A0, motion::goalie_clips()}}) {
        load(m.asset);
        const uint32_t state = 0x80500000;
        for (bool mirrored : {false, true}) {
            // The other handedness has its own part table, mirrored, and plays its clips mirrored.
            call_with(rdram(), ctx(), graphics::reset_model_nodes);
            const uint32_t root = call_with(rdram(), ctx(), graphics::build_model_tree, mirrored ? 0x800B0C70u : 0x800B07C0u, m.header);
            ASSERT_NE(root, 0u);
            // The display objects, which turn the pivots into offsets from the parents'.
            call_with(rdram(), ctx(), graphics::create_node_displays, read_u32(rdram(), root + graphics::node::child), root, 0, 0);
            call_with(rdram(), ctx(), graphics::bind_animation, m.header, state, mirrored ? 1u : 0u);
            for (uint32_t c = 0; c < m.clips.size(); ++c) {
                const motion::Clip& clip = m.clips[c];
                SCOPED_TRACE(clip.name + (mirrored ? " mirrored" : ""));
                set(rdram(), match_flow::anim_clock, 100.0f);
                GuestFrame frame(rdram(), ctx(), 0x20);
                call_with(rdram(), ctx(), graphics::start_clip, state, c, 0, 0.0f, 1);
                float moved = 0.0f;
                for (std::size_t k = 0; k < clip.keys.size(); ++k) {
                    set(rdram(), match_flow::anim_clock, 100.0f + static_cast<float>(clip.keys[k].tick) * motion::seconds_per_tick);
                    call_with(rdram(), ctx(), graphics::step_animation, state, root, -1, 0, 0.0f, 0, 1);
                    for (uint32_t t = 0; t < motion::part_count; ++t) {
                        const uint32_t node = read_u32(rdram(), graphics::model_part_nodes.at(t));
                        motion::Joint j = clip.keys[k].pose[t];
                        if (mirrored) {
                            j.rotation[1] = -j.rotation[1];
                            j.rotation[2] = -j.rotation[2];
                            j.translation[0] = -j.translation[0];
                        }
                        const auto want = motion::euler_matrix(j.rotation);
                        const auto got = rows_at(rdram(), node + graphics::node::orientation);
                        for (int r = 0; r < 3; ++r) {
                            for (int q = 0; q < 3; ++q) ASSERT_NEAR(got[r][q], want[r][q], 0.02f) << "track " << t << " key " << k;
                        }
                        const motion::Part& part = motion::parts()[t];
                        for (uint32_t q = 0; q < 3; ++q) {
                            float pivot = part.pivot[q] - (part.parent == t ? 0.0f : motion::parts()[part.parent].pivot[q]);
                            if (mirrored && q == 0) pivot = -pivot;
                            const float v = read_f32(rdram(), node + graphics::node::translation + 4 * q);
                            ASSERT_NEAR(v, j.translation[q] + pivot, 0.02f) << "track " << t << " key " << k;
                        }
                        if (k > 0) {
                            for (int q = 0; q < 3; ++q) moved = std::max(moved, std::abs(clip.keys[k].pose[t].rotation[q] - clip.keys[0].pose[t].rotation[q]));
                        }
                    }
                }
                // Every clip moves something, apart from the ones that hold a pose on purpose.
                if (clip.end_mode == 1 || clip.keys.size() > 3) EXPECT_GT(moved, 0.05f) << "a clip that does not move";
            }
        }
    }
}

} // namespace
} // namespace brelk::test
