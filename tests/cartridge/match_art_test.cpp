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
        load(art::match_asset);
        load(18);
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
                if (clip.end_mode == 1 || clip.keys.size() > 3) {
                    EXPECT_GT(moved, 0.05f) << "a clip that does not move";
                }
            }
        }
    }
}

// A figure built by the game's builders, as the roster placement and the face-off set-up build
// them: a team and its player, its league profile, the scene's root instance.
class FigureTest : public MatchArtTest {
protected:
    FigureTest() {
        // The models and animation sets the game loads at start-up, then a match's assets.
        for (uint32_t asset : {motion::skater_model_asset, motion::goalie_model_asset, motion::skater_set_asset, motion::goalie_set_asset}) {
            load(asset);
        }
        call_with(rdram(), ctx(), kernel::free_assets, 0, 0);
        load_match_assets();
        call_with(rdram(), ctx(), mode_screens::load_league_data);
        call_with(rdram(), ctx(), graphics::reset_instances);
        call_with(rdram(), ctx(), graphics::reset_model_nodes);
        fallback_ = call_with(rdram(), ctx(), kernel::find_object, 0x800B671Cu) & 0xFFFF;
    }
    // Player `slot` of team 0, team id `team` at home or away, with profile `profile`.
    uint32_t player(uint32_t slot, int8_t team, bool home, uint32_t profile) {
        const uint32_t t = players::team_table.at(0), p = players::player_at(0, slot);
        write_u8(rdram(), t + 0x344A, static_cast<uint8_t>(team));
        write_u8(rdram(), t + 0x344B, home ? 1 : 0);
        write_u8(rdram(), p + 0x2A6, 0);
        write_u8(rdram(), p + 0x2A7, static_cast<uint8_t>(slot));
        write_u32(rdram(), p + 0x294, get(rdram(), mode_screens::player_profiles) + mode_screens::player_profile_size * profile);
        for (uint32_t attached : {0x5Cu, 0x60u, 0x64u, 0x68u}) write_u32(rdram(), p + attached, 0xFFFFFFFFu);
        return p;
    }
    // Every node of a tree and its siblings: the mesh it draws.
    void meshes(uint32_t node, std::vector<int16_t>& out) const {
        for (; node != 0; node = read_u32(rdram(), node + graphics::node::next)) {
            out.push_back(read_s16(rdram(), node));
            if (read_u32(rdram(), node + graphics::node::child) != 0) meshes(read_u32(rdram(), node + graphics::node::child), out);
        }
    }
    std::string object_name(int16_t handle) const {
        const uint32_t names = read_u32(rdram(), kernel::object_name_tables.at(static_cast<uint16_t>(handle) >> 12));
        return read_string(names + 24 * (static_cast<uint16_t>(handle) & 0xFFF), 16);
    }
    uint32_t display(int32_t handle) const { return graphics::display_objects.at(static_cast<uint32_t>(handle)); }
    uint32_t fallback_ = 0;
};

TEST_F(FigureTest, SkatersGoaliesAndTheRefereeAreBuiltFromTheirOwnMeshesAndTeamArt) {
    struct Case {
        const char* what;
        uint32_t slot;
        int8_t team;
        bool home;
        uint32_t builder;
        std::string palette;
    };
    const std::vector<std::string> teams = art::league_short_names(cartridge::build_game_cartridge());
    const Case cases[] = {
        {"a skater at home", 0, 3, true, graphics::build_player_model, teams[3] + "HC"},
        {"a skater away", 1, 7, false, graphics::build_player_model, teams[7] + "AC"},
        {"a goalie", 5, 12, true, graphics::build_goalie_model, teams[12] + "HC"},
        {"the referee", 0, 0, true, graphics::build_referee_model, "REF_PAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t p = player(c.slot, c.team, c.home, 17 * static_cast<uint32_t>(c.team) + 2 + c.slot);
        if (c.builder == graphics::build_referee_model) {
            p = players::referee_record;
            write_u32(rdram(), p + 0x34, 0);
        }
        const uint32_t root = call_with(rdram(), ctx(), c.builder, p, 0);
        ASSERT_NE(root, 0u);
        EXPECT_EQ(read_u32(rdram(), p + 0x30), root);
        // Every part draws a mesh of its own variant, none the registry's fallback.
        std::vector<int16_t> handles;
        meshes(read_u32(rdram(), root + graphics::node::child), handles);
        EXPECT_EQ(handles.size(), motion::part_count);
        for (int16_t h : handles) EXPECT_NE(static_cast<uint32_t>(static_cast<uint16_t>(h)), fallback_) << object_name(h);
        // The colours the team wears, carried by the root's display object.
        const uint32_t colours = read_u32(rdram(), p + 0x58);
        ASSERT_NE(colours, 0u);
        EXPECT_EQ(read_string(colours, 16), c.palette);
        EXPECT_EQ(read_u32(rdram(), display(read_s16(rdram(), root + 2)) + 0x24), colours);
        if (c.builder == graphics::build_referee_model) continue;
        // The sweater with the team's crest on its near levels, and the sweater numbers.
        const uint32_t sweater = display(read_s32(rdram(), p + 0x5C) & 0xFFFF);
        EXPECT_EQ(read_string(read_u32(rdram(), sweater + 0x14), 16), teams[static_cast<uint32_t>(c.team)] + "JA");
        EXPECT_EQ(read_string(read_u32(rdram(), sweater + 0x1C), 16), teams[static_cast<uint32_t>(c.team)] + "JB");
        const int8_t number = read_s8(rdram(), read_u32(rdram(), p + 0x294) + 0x16);
        const int32_t first = read_s32(rdram(), p + 0x64), second = read_s32(rdram(), p + 0x68);
        ASSERT_GE(first, 0);
        EXPECT_EQ(read_string(read_u32(rdram(), display(first & 0xFFFF) + 0x14), 8), "DIG" + std::to_string(number < 10 ? number : number / 10));
        if (number >= 10) {
            ASSERT_GE(second, 0);
            EXPECT_EQ(read_string(read_u32(rdram(), display(second & 0xFFFF) + 0x14), 8), "DIG" + std::to_string(number % 10));
        } else {
            EXPECT_EQ(second, -1);
        }
        if (c.builder == graphics::build_goalie_model) {
            // The mask takes the team's images on its head.
            const uint32_t head = display(read_s16(rdram(), read_u32(rdram(), p + 0x38) + 2));
            EXPECT_EQ(read_string(read_u32(rdram(), head + 0x14), 16), teams[static_cast<uint32_t>(c.team)] + "GA");
        } else {
            EXPECT_GE(read_s32(rdram(), p + 0x60), 0) << "the helmet";
        }
    }
}

float call_float(uint8_t* rdram, zirera_context* ctx, uint32_t function, float a, float b = 0.0f) {
    set_f12(ctx, a);
    set_f14(ctx, b);
    call_address(rdram, ctx, function);
    return float_result(ctx);
}

TEST_F(MatchArtTest, TheTrigonometryOfTheGamesMathsHoldsToSinglePrecision) {
    constexpr uint32_t asin = 0x80081B84, acos = 0x80081B24, atan = 0x80081DAC, atan2 = 0x80081DF0, tan = 0x800851F0;
    constexpr uint32_t sine = 0x8008FAA0, cosine = 0x8008FC60;
    for (int i = -100; i <= 100; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        EXPECT_NEAR(call_float(rdram(), ctx(), asin, x), std::asin(x), 2e-6f) << x;
        EXPECT_NEAR(call_float(rdram(), ctx(), acos, x), std::acos(x), 2e-6f) << x;
        const float t = x * 30.0f;
        EXPECT_NEAR(call_float(rdram(), ctx(), atan, t), std::atan(t), 2e-6f) << t;
        const float a = x * 7.0f;
        EXPECT_NEAR(call_float(rdram(), ctx(), sine, a), std::sin(a), 2e-6f) << a;
        EXPECT_NEAR(call_float(rdram(), ctx(), cosine, a), std::cos(a), 2e-6f) << a;
        const float r = x * 1.5f;
        EXPECT_NEAR(call_float(rdram(), ctx(), tan, r), std::tan(r), 2e-5f * std::max(1.0f, std::abs(std::tan(r)))) << r;
    }
    for (int k = 0; k < 72; ++k) {
        const double angle = k * std::numbers::pi / 36.0;
        const float y = static_cast<float>(3.0 * std::sin(angle)), x = static_cast<float>(3.0 * std::cos(angle));
        EXPECT_NEAR(call_float(rdram(), ctx(), atan2, y, x), std::atan2(y, x), 3e-6f) << y << ", " << x;
    }
}

} // namespace
} // namespace brelk::test
