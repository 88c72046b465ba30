// The match's art and motion in the built image, read by the game's own code: the model files and
// animation sets through its loader and set-up, every clip's keys through its playback, the
// skaters', goalies' and referee's models through its builders, and the graphics constants
// through its maths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "cartridge/game_cartridge.hpp"
#include "cartridge/match_motion.hpp"
#include "cartridge/match_scene.hpp"
#include "game_fixture.hpp"
#include "audio/services.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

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
    // A fallen skater is stood up by asking for its get-up state, which the animation driver
    // enters only by starting that state's clip: a get-up sharing the fall's clip leaves the
    // skater on the ice for good.
    constexpr std::pair<uint32_t, uint32_t> falls[] = {{40, 36}, {41, 37}, {42, 38}, {43, 39}, {44, 36},
                                                       {45, 36}, {46, 37}, {47, 36}, {50, 37}, {123, 35}};
    for (const auto& [fall, get_up] : falls) {
        EXPECT_NE(read_s32(rdram(), 0x800C64E0 + 4 * get_up), read_s32(rdram(), 0x800C64E0 + 4 * fall))
            << "fall state " << fall << " and its get-up state " << get_up;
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

// A skater pokes at a loose puck that lies in the ring from its stick's reach less half a unit
// plus 6 to that plus 7 (for a computer skater, reach 1, out to 7.5 units), and takes it when the
// stick point comes within its reach of the puck: at full stretch the poke puts the stick point
// 6.5 units ahead at least, or a skater beside a puck at rest pokes at it for good.
TEST(MatchMotion, APokeReachesTheFarSideOfItsRing) {
    const auto& clips = motion::skater_clips();
    float furthest = 0.0f;
    for (const motion::Key& k : clips[clip_number(clips, "POKE")].keys) {
        furthest = std::max(furthest, k.pose[motion::stick_point].translation[2]);
    }
    EXPECT_GE(furthest, 6.5f);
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

// A period's set-up as the match makes it: the start-up models, the league, two teams, the
// match's assets and the period's arena, with fresh instance, node and sprite pools.
std::vector<uint32_t> build_period_objects(uint8_t* rdram, zirera_context* ctx, bool large);

class MatchSceneTest : public MatchArtTest {
protected:
    static constexpr int8_t home_team = 4, away_team = 9;
    MatchSceneTest() {
        for (uint32_t asset : {motion::skater_model_asset, motion::goalie_model_asset, motion::skater_set_asset, motion::goalie_set_asset}) {
            load(asset);
        }
        teams_ = art::league_short_names(cartridge::build_game_cartridge());
        // The scene objects' callbacks by type belong to the match's data; planted when this
        // build lacks them (no callback, then a door, a goal light, a goal frame, a net).
        if (word(0x800A6FF0) == 0) {
            const uint32_t callbacks[5] = {0x80071D48, 0x80070D10, 0x80071AC0, 0x80071880, 0x80071530};
            for (uint32_t k = 0; k < 10; ++k) {
                write_u32(rdram(), 0x800A6FF0 + 8 * k, k < 5 ? callbacks[k] : callbacks[0]);
                write_u32(rdram(), 0x800A6FF0 + 8 * k + 4, k);
            }
        }
        for (uint32_t t = 0; t < 2; ++t) {
            write_u8(rdram(), players::team_table.at(t) + 0x344A, static_cast<uint8_t>(t == 0 ? home_team : away_team));
            write_u8(rdram(), players::team_table.at(t) + 0x344B, static_cast<uint8_t>(t));
        }
    }
    void load_period(bool large) {
        write_u16(rdram(), front_end::game_options + 0x08, large ? 1 : 0);
        call_with(rdram(), ctx(), kernel::reload_match_assets);
        load(art::arena_asset);
        // The league as the front end leaves it, above the match's assets here.
        call_with(rdram(), ctx(), mode_screens::load_league_data);
        call_with(rdram(), ctx(), graphics::reset_instances);
        call_with(rdram(), ctx(), players::reset_model_nodes);
        call_with(rdram(), ctx(), graphics::reset_sprite_pool);
        fallback_ = call_with(rdram(), ctx(), kernel::find_object, 0x800B671Cu) & 0xFFFF;
    }
    // A period's arena as its set-up leaves it: its objects built and the sponsors bound to the
    // panels; returns the display objects of the rink's two object sets.
    std::vector<uint32_t> set_up_period(bool large) {
        load_period(large);
        std::vector<uint32_t> sets = build_period_objects(rdram(), ctx(), large);
        call_with(rdram(), ctx(), match_flow::bind_match_resources, 0);
        return sets;
    }
    // Shows one of the rink's object sets, as the camera does, and hides the other.
    void show_object_set(const std::vector<uint32_t>& sets, uint32_t shown) {
        call_with(rdram(), ctx(), kernel::show_display_object, sets[shown], 0u);
        call_with(rdram(), ctx(), kernel::hide_display_object, sets[1 - shown], 0u);
    }
    std::string object_name(uint32_t handle) const {
        const uint32_t names = read_u32(rdram(), kernel::object_name_tables.at((handle & 0xFFFF) >> 12));
        return read_string(names + 24 * (handle & 0xFFF), 16);
    }
    // The images a mesh level's display list loads (texels and palettes), as physical addresses.
    std::vector<uint32_t> loaded_images(uint32_t handle, uint32_t level) const {
        const uint32_t levels = word(kernel::object_tables.at((handle & 0xFFFF) >> 12)) + 52 * (handle & 0xFFF);
        std::vector<uint32_t> out;
        for (uint32_t list = word(levels + 0x0C + 12 * level), n = 0; list != 0 && n < 4096; list += 8, ++n) {
            const uint32_t w0 = word(list), w1 = word(list + 4);
            if (w0 >> 24 == 0xB8) break;
            if (w0 >> 24 != 0xFD) continue;
            const uint32_t a = (w1 & 0x0F000000) != 0 ? word(kernel::segment_table + 4 * (w1 >> 24 & 0xF)) + (w1 & 0xFFFFFF) : w1;
            out.push_back(a & 0x1FFFFFFF);
        }
        return out;
    }
    // The vertices a mesh level's display list loads, as {x, y, z, s, t} in the microcode's space.
    std::vector<std::array<int16_t, 5>> loaded_vertices(uint32_t handle, uint32_t level) const {
        const uint32_t levels = word(kernel::object_tables.at((handle & 0xFFFF) >> 12)) + 52 * (handle & 0xFFF);
        std::vector<std::array<int16_t, 5>> out;
        for (uint32_t list = word(levels + 0x0C + 12 * level), n = 0; list != 0 && n < 4096; list += 8, ++n) {
            const uint32_t w0 = word(list), w1 = word(list + 4);
            if (w0 >> 24 == 0xB8) break;
            if (w0 >> 24 != 0x04) continue;
            const uint32_t a = (w1 & 0x0F000000) != 0 ? word(kernel::segment_table + 4 * (w1 >> 24 & 0xF)) + (w1 & 0xFFFFFF) : w1;
            for (uint32_t k = 0, count = (w0 >> 20 & 0xF) + 1; k < count; ++k) {
                const uint32_t v = (a | 0x80000000u) + 16 * k;
                out.push_back({read_s16(rdram(), v), read_s16(rdram(), v + 2), read_s16(rdram(), v + 4), read_s16(rdram(), v + 8),
                               read_s16(rdram(), v + 10)});
            }
        }
        return out;
    }
    // The first display object drawing the mesh of `handle`, -1 none.
    int32_t display_object_of(uint32_t handle) const {
        for (int32_t i = 0; i < get(rdram(), graphics::display_object_count); ++i) {
            const uint32_t o = graphics::display_objects.at(static_cast<uint32_t>(i));
            if ((get(rdram(), o, graphics::display_object::mesh) & 0xFFFF) == static_cast<int32_t>(handle & 0xFFFF)) return i;
        }
        return -1;
    }
    // Where a display object stands in its parent's frame, in game units.
    std::array<float, 3> place_of(int32_t object) const {
        const uint32_t t = get(rdram(), graphics::display_objects.at(static_cast<uint32_t>(object)), graphics::display_object::transform);
        return {read_f32(rdram(), t + 0x24), read_f32(rdram(), t + 0x28), read_f32(rdram(), t + 0x2C)};
    }
    uint32_t level_list(uint32_t handle, uint32_t level) const {
        return word(word(kernel::object_tables.at((handle & 0xFFFF) >> 12)) + 52 * (handle & 0xFFF) + 0x0C + 12 * level);
    }
    // The triangles of a mesh level's display list whose winding, as the microcode takes their
    // corners, turns away from the normals of their vertices (the side they are lit and seen from).
    uint32_t triangles_facing_against_their_normals(uint32_t handle, uint32_t level) const {
        std::array<std::array<float, 6>, 16> buffer{};
        uint32_t against = 0;
        for (uint32_t list = level_list(handle, level), n = 0; list != 0 && n < 4096; list += 8, ++n) {
            const uint32_t w0 = word(list), w1 = word(list + 4);
            if (w0 >> 24 == 0xB8) break;
            if (w0 >> 24 == 0x04) {
                const uint32_t a = (w1 & 0x0F000000) != 0 ? word(kernel::segment_table + 4 * (w1 >> 24 & 0xF)) + (w1 & 0xFFFFFF) : w1;
                for (uint32_t k = 0, count = (w0 >> 20 & 0xF) + 1, first = w0 >> 16 & 0xF; k < count && first + k < 16; ++k) {
                    const uint32_t v = (a | 0x80000000u) + 16 * k;
                    buffer[first + k] = {static_cast<float>(read_s16(rdram(), v)), static_cast<float>(read_s16(rdram(), v + 2)),
                                         static_cast<float>(read_s16(rdram(), v + 4)), static_cast<float>(static_cast<int8_t>(read_u8(rdram(), v + 12))),
                                         static_cast<float>(static_cast<int8_t>(read_u8(rdram(), v + 13))),
                                         static_cast<float>(static_cast<int8_t>(read_u8(rdram(), v + 14)))};
                }
            }
            if (w0 >> 24 != 0xBF) continue;
            const auto& p0 = buffer[(w1 >> 16 & 0xFF) / 10 % 16];
            const auto& p1 = buffer[(w1 >> 8 & 0xFF) / 10 % 16];
            const auto& p2 = buffer[(w1 & 0xFF) / 10 % 16];
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            float facing = 0;
            for (int c = 0; c < 3; ++c) facing += cross[c] * (p0[3 + c] + p1[3 + c] + p2[3 + c]);
            if (facing < 0) ++against;  // a degenerate triangle (a ring's centre) faces nowhere
        }
        return against;
    }
    // Frames opened as the kernel's prologue opens them, into a display-list buffer of their own.
    static constexpr uint32_t frame_buffer = 0x80147660;
    void open_frames() {
        const uint32_t task = kernel::frame_tasks.at(0);
        write_u32(rdram(), task + kernel::frame_task::dl_buffer.offset, frame_buffer);
        write_u32(rdram(), task + kernel::frame_task::framebuffer.offset, 0x801DA800);
        fakes_.fake(kernel::os::virtual_to_physical, [](uint8_t*, zirera_context* c) { set_result(c, arg_u32(c, 0) & 0x1FFFFFFF); });
        for (uint32_t a : {kernel::os::vi_set_mode, kernel::os::vi_black, kernel::os::vi_set_special_features, graphics::start_frame_2d}) {
            fakes_.fake(a);
        }
    }
    // One frame of the scene: the prologue, then the scene renderer.
    void draw_frame() {
        set_arg(ctx(), 0, kernel::frame_tasks.at(0));
        call_address(rdram(), ctx(), kernel::frame_prologue);
        call_with(rdram(), ctx(), graphics::draw_scene);
    }
    uint32_t image_texels(const std::string& name) {
        const uint32_t record = find(kernel::find_image, name);
        return record != 0 ? get(rdram(), record, kernel::image_record::texels) & 0x1FFFFFFF : 0;
    }
    uint32_t find(uint32_t routine, const std::string& name) {
        plant(scratch_name, std::vector<uint8_t>(name.begin(), name.end()));
        write_u8(rdram(), scratch_name + static_cast<uint32_t>(name.size()), 0);
        return call_with(rdram(), ctx(), routine, scratch_name, scratch_handle);
    }
    static constexpr uint32_t scratch_name = 0x80300000, scratch_handle = 0x80300040;
    std::vector<std::string> teams_;
    uint32_t fallback_ = 0;
};

TEST_F(MatchSceneTest, EveryNameTheMatchLooksUpIsInTheRegistry) {
    enum Kind { image, object, palette };
    struct Names {
        const char* what;
        Kind kind;
        uint32_t address;
        uint32_t count;  // 0: a text at the address; else a table of that many name addresses
        uint32_t stride = 4;
    };
    const Names tables[] = {
        {"clock digits", image, 0x800A5FF0, 11},       {"score digits", image, 0x800A601C, 10},
        {"periods", image, 0x800A6044, 4},             {"message 0", image, 0x800A6294, 4},
        {"message 1", image, 0x800A62A4, 5},           {"message 2", image, 0x800A62B8, 7},
        {"message 3", image, 0x800A62D4, 4},           {"message 4", image, 0x800A62E4, 2},
        {"message 5", image, 0x800A62EC, 2},           {"HUD frame", image, 0x800A61D4, 6, 32},
        {"banner", image, 0x800A6054, 12, 32},         {"board sponsors", image, 0x800A50B0, 20},
        {"far board sponsors", image, 0x800A5100, 20}, {"sweater digits", image, 0x800A65A0, 10},
        {"overtime sign", image, 0x800AFB28, 0},       {"fight bar", image, 0x800AFB60, 0},
        {"base sponsor", image, 0x800AD994, 0},        {"far base sponsor", image, 0x800AD9A0, 0},
        {"marker images", image, 0x800ADA7C, 0},       {"marker images", image, 0x800ADA84, 0},
        {"marker colours", palette, 0x800ADA8C, 0},    {"marker colours", palette, 0x800ADA94, 0},
        {"fight marker", image, 0x800B5C9C, 0},        {"fight marker colours", palette, 0x800B5CA4, 0},
        {"goal sign frames", image, 0x800B4C78, 4, 12}, {"highlight frames", image, 0x800B4D30, 4, 12},
        {"trail", image, 0x800B4D08, 0},               {"trail", image, 0x800B4D10, 0},
        {"hot trail", image, 0x800B4D60, 0},           {"puck indicator colours", palette, 0x800B4CF8, 0},
        {"puck indicator colours", palette, 0x800B4D00, 0}, {"goal light looks", image, 0x800B5D50, 2, 8},
        {"base logo", image, 0x800ACB80, 0},
        {"puck", object, 0x800B4D6C, 0},               {"puck shadow", object, 0x800B4D78, 0},
        {"puck indicator", object, 0x800B4CDC, 0},     {"puck highlight", object, 0x800B4D18, 0},
        {"ice marker", object, 0x800B4CC4, 0},         {"goal signs", object, 0x800B4C40, 0},
        {"goal signs", object, 0x800B4C5C, 0},         {"goal signs", object, 0x800B4CA8, 0},
        {"goal frames", object, 0x800AD9CC, 0},        {"goal frames", object, 0x800AD9E0, 0},
        {"nets", object, 0x800AD9F4, 0},               {"nets", object, 0x800ADA0C, 0},
        {"doors", object, 0x800ADA24, 0},              {"doors", object, 0x800ADA3C, 0},
        {"door glass", object, 0x800ADAC8, 0},         {"door glass", object, 0x800ADAE0, 0},
        {"logo parts", object, 0x800ADA5C, 0},         {"logo parts", object, 0x800ADA6C, 0},
        {"markers", object, 0x800B5C70, 0},            {"markers", object, 0x800B5C80, 0},
        {"goalie looks", object, 0x800ADE60, 0},       {"goalie looks", object, 0x800ADEA4, 0},
        {"net block", object, 0x800ADE88, 0},          {"replay looks", object, 0x800B4F50, 3, 12},
        {"fight display", image, 0x800AD5F0, 6, 12},
    };
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "the larger rink" : "the smaller rink");
        load_period(large);
        auto check = [&](const char* what, Kind kind, uint32_t name) {
            const std::string text = read_string(name, 16);
            if (kind == object) {
                EXPECT_NE(call_with(rdram(), ctx(), kernel::find_object, name) & 0xFFFF, fallback_) << what << ": " << text;
            } else {
                EXPECT_NE(call_with(rdram(), ctx(), kind == image ? kernel::find_image : kernel::find_palette, name, scratch_handle), 0u)
                    << what << ": " << text;
            }
        };
        for (const Names& t : tables) {
            if (t.count == 0) check(t.what, t.kind, t.address);
            for (uint32_t i = 0; i < t.count; ++i) {
                // Sprite and name tables hold name addresses; fixed blocks hold the texts themselves.
                const uint32_t at = t.address + t.stride * i;
                check(t.what, t.kind, t.stride == 4 || t.stride == 32 ? word(at) : at);
            }
        }
        // Each user's arrows, panel images and marker colours.
        for (uint32_t u = 0; u < 4; ++u) {
            const uint32_t e = 0x800A5750 + 44 * u;
            for (uint32_t k : {0u, 4u, 8u, 12u, 0x24u, 0x28u}) check("user images", image, word(e + k));
            for (uint32_t k : {0x14u, 0x18u, 0x1Cu, 0x20u}) check("user marker colours", palette, word(e + k));
        }
        // The meshes a fighter gets back at the end of a fight: the prefix and each part's suffix.
        for (uint32_t suffix = 0x800AD640; suffix < 0x800AD660; suffix += 8) {
            const std::string mesh = read_string(0x800AD638, 8) + read_string(suffix, 8);
            EXPECT_NE(find(kernel::find_object, mesh) & 0xFFFF, fallback_) << mesh;
        }
        // Both teams' banner logos: the short name and each side's suffix, in the teams' own assets.
        for (int8_t team : {home_team, away_team}) {
            for (uint32_t suffix : {0x800AFB18u, 0x800AFB20u}) {
                EXPECT_NE(find(kernel::find_image, teams_[static_cast<uint32_t>(team)] + read_string(suffix, 8)), 0u) << "banner logo";
            }
        }
        // The board panels the rink size uses, named with the rink's letter.
        for (uint32_t e = 0; e < 36; ++e) {
            const uint32_t part = 0x800A4DE0 + 20 * e;
            if ((read_s16(rdram(), part + 0x12) & (large ? 2 : 1)) == 0) continue;
            std::string name = read_string(part, 16);
            name[0] = large ? 'L' : 'A';
            EXPECT_NE(find(kernel::find_object, name) & 0xFFFF, fallback_) << name;
        }
        // The arena's scenes: every node found its object, none the fallback.
        for (uint32_t scene : large ? std::vector<uint32_t>{0x800AD9AC, 0x800AD9B4, 0x800ADAA0, 0x800ADAA8}
                                    : std::vector<uint32_t>{0x800AD9BC, 0x800AD9C4, 0x800ADAB4, 0x800ADABC}) {
            const int32_t first = get(rdram(), graphics::display_object_count);
            EXPECT_GE(static_cast<int32_t>(call_with(rdram(), ctx(), audio::instantiate_scene, scene, static_cast<uint32_t>(-1))), 0)
                << read_string(scene, 8);
            // A rink's scene holds its ice, markings, logo, glass, 24 board panels, goal lights and
            // door scenery; the stands' scene its stands and end logo.
            EXPECT_GE(get(rdram(), graphics::display_object_count) - first, read_u8(rdram(), scene + 1) == '_' ? 35 : 3)
                << read_string(scene, 8);
            for (int32_t i = first; i < get(rdram(), graphics::display_object_count); ++i) {
                const uint32_t handle = get(rdram(), graphics::display_objects.at(static_cast<uint32_t>(i)), graphics::display_object::mesh) & 0xFFFF;
                EXPECT_NE(handle, fallback_) << read_string(scene, 8) << " object " << i;
            }
        }
    }
}

// The period's objects as its set-up makes them: the rink's scene objects under the root, the
// stands as roots of their own, the goal frames, nets and doors. Returns the display objects of
// the rink's two object sets.
std::vector<uint32_t> build_period_objects(uint8_t* rdram, zirera_context* ctx, bool large) {
    const uint32_t root = static_cast<uint32_t>(read_s16(rdram, read_u32(rdram, graphics::root_instance.address) + 2));
    std::vector<uint32_t> rink_sets;
    for (uint32_t scene : large ? std::vector<uint32_t>{0x800AD9AC, 0x800AD9B4} : std::vector<uint32_t>{0x800AD9BC, 0x800AD9C4}) {
        rink_sets.push_back(call_with(rdram, ctx, audio::instantiate_scene, scene, root));
    }
    struct Instance {
        uint32_t name, model, routine, side, flags;
    };
    const Instance instances[] = {{0x800AD9CC, 0x800AD9D8, 0x80071880, 0, 0},   {0x800AD9E0, 0x800AD9EC, 0x80071880, 1, 0},
                                  {0x800AD9F4, 0x800ADA04, 0x80071530, 0, 0},   {0x800ADA0C, 0x800ADA1C, 0x80071530, 1, 0},
                                  {0x800ADA24, 0x800ADA34, 0x80070D10, 0, 0x200}, {0x800ADA3C, 0x800ADA4C, 0x80070D10, 1, 0x200}};
    for (const Instance& i : instances) {
        const uint32_t inst = call_with(rdram, ctx, graphics::take_instance, i.name, i.model, i.routine, i.side);
        call_with(rdram, ctx, graphics::create_instance_display, inst, static_cast<uint32_t>(-1), i.flags);
    }
    for (uint32_t scene : large ? std::vector<uint32_t>{0x800ADAA0, 0x800ADAA8} : std::vector<uint32_t>{0x800ADAB4, 0x800ADABC}) {
        call_with(rdram, ctx, audio::instantiate_scene, scene, static_cast<uint32_t>(-1));
    }
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t inst = call_with(rdram, ctx, graphics::take_instance, 0x800ADAC8 + 0x18 * side, 0x800ADAD8 + 0x18 * side, 0x80070D10, side);
        call_with(rdram, ctx, graphics::create_instance_display, inst, static_cast<uint32_t>(-1), 0x200u);
    }
    return rink_sets;
}

TEST_F(MatchSceneTest, APeriodsArenaBindsItsDoorsSceneryItsSponsorsAndItsLogo) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "the larger rink" : "the smaller rink");
        load_period(large);
        build_period_objects(rdram(), ctx(), large);
        call_with(rdram(), ctx(), players::bind_scenery_groups);
        // Each door: the shut door's gate and latch in both object sets, and the open gateway in both.
        for (uint32_t n = 0; n < 2; ++n) {
            for (uint32_t k = 0; k < 4; ++k) EXPECT_NE(word(0x800EA0B0 + 16 * n + 4 * k), 0u) << "door " << n << " shut scenery " << k;
            for (uint32_t k = 0; k < 2; ++k) EXPECT_NE(word(0x800EA0D0 + 8 * n + 4 * k), 0u) << "door " << n << " open scenery " << k;
        }
        // The centre logo loads the base logo the game keeps to replace it by the home side's.
        ASSERT_NE(get(rdram(), match_flow::logo_image), 0u);
        const std::vector<uint32_t> logo = loaded_images(call_with(rdram(), ctx(), kernel::find_object, 0x800ADA5Cu), 0);
        ASSERT_EQ(logo.size(), 1u);
        EXPECT_EQ(logo[0], get(rdram(), match_flow::logo_image) & 0x1FFFFFFF);
        // The sponsors: each board panel loads its sponsor and the sponsor's colours near, and
        // its small picture far.
        call_with(rdram(), ctx(), match_flow::bind_match_resources, 0);
        uint32_t panels = 0;
        for (uint32_t e = 0; e < 36; ++e) {
            const uint32_t part = 0x800A4DE0 + 20 * e;
            if ((read_s16(rdram(), part + 0x12) & (large ? 2 : 1)) == 0) continue;
            ++panels;
            const uint32_t handle = call_with(rdram(), ctx(), kernel::find_object, part);
            char sponsor[16];
            std::snprintf(sponsor, sizeof sponsor, "AD%02d", read_s16(rdram(), part + 0x10));
            const uint32_t colours = get(rdram(), find(kernel::find_palette, std::string(sponsor) + "P"), kernel::data_record::colours) & 0x1FFFFFFF;
            EXPECT_EQ(loaded_images(handle, 0), (std::vector<uint32_t>{image_texels(sponsor), colours})) << read_string(part, 16);
            // The picture reads from the ice: seen from the rink's centre, s grows to the right.
            // The panel's vertices lie round its place in the rink (x mirrored, as the microcode's).
            const auto vertices = loaded_vertices(handle, 0);
            ASSERT_FALSE(vertices.empty()) << read_string(part, 16);
            const int32_t object = display_object_of(handle);
            ASSERT_GE(object, 0) << read_string(part, 16);
            const std::array<float, 3> place = place_of(object);
            const float place_x = -64.0f * place[0], place_z = 64.0f * place[2];
            const auto& v0 = vertices.front();
            for (const auto& v : vertices) {
                if (v[1] != v0[1] || v[3] == v0[3]) continue;
                const float right_x = -(static_cast<float>(v[2] + v0[2]) + 2 * place_z), right_z = static_cast<float>(v[0] + v0[0]) + 2 * place_x;
                const float along = static_cast<float>(v[0] - v0[0]) * right_x + static_cast<float>(v[2] - v0[2]) * right_z;
                EXPECT_GT(static_cast<float>(v[3] - v0[3]) * along, 0.0f) << read_string(part, 16) << " reads mirrored";
                break;
            }
            EXPECT_EQ(loaded_images(handle, 1), (std::vector<uint32_t>{image_texels(std::string(sponsor) + "S")})) << read_string(part, 16);
        }
        EXPECT_EQ(panels, 24u);
    }
    // The skills game's asset, loaded after the arena, keeps the match's and the arena's segments.
    const uint32_t match_segment = word(kernel::segment_table + 4 * art::match_segment);
    const uint32_t arena_segment = word(kernel::segment_table + 4 * art::arena_segment);
    load(art::skills_asset);
    EXPECT_EQ(word(kernel::segment_table + 4 * art::match_segment), match_segment);
    EXPECT_EQ(word(kernel::segment_table + 4 * art::arena_segment), arena_segment);
}

// The RDP state a list leaves where it draws its first triangle from the level lists asked
// about: the render mode (the low other-mode word) and the combiner, walked from the frame's
// main list through its sub-lists as the microcode runs them.
struct SurfaceState {
    uint32_t render_mode = 0;
    uint64_t combiner = 0;
    uint32_t geometry = 0;
    bool drawn = false;
};
std::map<uint32_t, SurfaceState> surface_states(const uint8_t* rdram, uint32_t start, uint32_t end, const std::vector<uint32_t>& lists) {
    std::map<uint32_t, SurfaceState> out;
    uint32_t render_mode = 0, geometry = 0;
    uint64_t combiner = 0;
    auto address = [rdram](uint32_t w) {
        const uint32_t segment = w >> 24 & 0x0F;
        return ((segment != 0 ? read_u32(rdram, kernel::segment_table + 4 * segment) & 0x1FFFFFFF : 0) + (w & 0xFFFFFF)) | 0x80000000u;
    };
    std::function<void(uint32_t, uint32_t, uint32_t, int)> walk = [&](uint32_t a, uint32_t stop, uint32_t surface, int depth) {
        for (uint32_t n = 0; a != stop && n < 20000; a += 8, ++n) {
            const uint32_t w0 = read_u32(rdram, a), w1 = read_u32(rdram, a + 4);
            switch (w0 >> 24) {
            case 0xB8: return;
            case 0x06: {
                const uint32_t target = address(w1);
                const bool asked = std::find(lists.begin(), lists.end(), target) != lists.end();
                if (depth < 8) walk(target, 0, asked ? target : surface, depth + 1);
                if ((w0 >> 16 & 0xFF) == 1) return;
                break;
            }
            case 0xB9: {
                const uint32_t shift = w0 >> 8 & 0xFF, length = w0 & 0xFF;
                const uint32_t mask = length >= 32 ? ~0u : ((1u << length) - 1) << shift;
                render_mode = (render_mode & ~mask) | (w1 & mask);
                break;
            }
            case 0xFC: combiner = static_cast<uint64_t>(w0 & 0xFFFFFF) << 32 | w1; break;
            case 0xB6: geometry &= ~w1; break;
            case 0xB7: geometry |= w1; break;
            case 0xBF:
                if (surface != 0 && !out[surface].drawn) out[surface] = {render_mode, combiner, geometry, true};
                break;
            default: break;
            }
        }
    };
    walk(start, end, 0, 0);
    return out;
}

// Frame after frame as the kernel's prologue opens them, on both rinks and with either of the
// rink's object sets shown: the ice is drawn opaque, textured and into the depth buffer, and its
// markings and centre logo as decals on it. The marker under the puck is the last object of a
// frame of play and of the ice's render-mode class, so from the second frame on the ice draws in
// the state the prologue leaves.
TEST_F(MatchSceneTest, TheIceIsDrawnIntoTheDepthBufferWithItsMarkingsOnItFrameAfterFrame) {
    constexpr uint32_t z_compare = 0x10, z_update = 0x20, z_mode = 0xC00, z_mode_decal = 0xC00;
    open_frames();
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "the larger rink" : "the smaller rink");
        load_period(large);
        const std::vector<uint32_t> sets = build_period_objects(rdram(), ctx(), large);
        ASSERT_EQ(sets.size(), 2u);
        call_with(rdram(), ctx(), simulation::set_up_puck);
        call_with(rdram(), ctx(), simulation::create_ice_marker);
        call_with(rdram(), ctx(), kernel::show_display_object,
                  static_cast<uint32_t>(read_s16(rdram(), get(rdram(), simulation::puck_ice_marker) + 2)), 0u);
        const std::string l = large ? "L" : "A";
        auto level_list = [&](const std::string& name) {
            const uint32_t handle = find(kernel::find_object, name) & 0xFFFF;
            return word(word(kernel::object_tables.at(handle >> 12)) + 52 * (handle & 0xFFF) + 0x0C);
        };
        const uint32_t ice = level_list(l + "ICE"), lines = level_list(l + "LINES"), logo = level_list("CENTRELOGO");
        for (uint32_t shown = 0; shown < 2; ++shown) {
            SCOPED_TRACE(shown == 0 ? "the first object set" : "the second object set");
            call_with(rdram(), ctx(), kernel::show_display_object, sets[shown], 0u);
            call_with(rdram(), ctx(), kernel::hide_display_object, sets[1 - shown], 0u);
            for (int frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                draw_frame();
                auto states = surface_states(rdram(), frame_buffer + kernel::dl_start_offset, get(rdram(), kernel::gfx_dl_cursor), {ice, lines, logo});
                ASSERT_TRUE(states[ice].drawn && states[lines].drawn && states[logo].drawn);
                EXPECT_EQ(states[ice].render_mode & (z_compare | z_update | z_mode), z_compare | z_update) << std::hex << states[ice].render_mode;
                EXPECT_EQ(states[ice].combiner >> 52 & 0xF, 1u) << "the ice's colour is not its texture's: " << std::hex << states[ice].combiner;
                for (uint32_t decal : {lines, logo}) {
                    EXPECT_EQ(states[decal].render_mode & (z_compare | z_mode), z_compare | z_mode_decal) << std::hex << states[decal].render_mode;
                }
            }
        }
    }
}

// A surface seen from one side only culls its back faces, as the real art does: the boards and
// their sponsors, the glass, the stands and the ice (the camera that looks over the near boards
// sees the ice, not the panels' backs); the nets, seen from inside and out, draw both sides. Each
// one-sided mesh's triangles turn, as the microcode takes their corners, to the side their
// normals light.
TEST_F(MatchSceneTest, TheArenaCullsTheBackFacesOfWhatIsSeenFromTheIceOnly) {
    constexpr uint32_t cull_front = 0x1000, cull_back = 0x2000;
    open_frames();
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "the larger rink" : "the smaller rink");
        const std::vector<uint32_t> sets = set_up_period(large);
        const std::string l = large ? "L" : "A";
        std::vector<std::string> one_sided = {l + "ICE", l + "LINES", "CENTRELOGO", l + "GLASS"};
        for (const char* section : {"N1", "N2", "F1", "F2", "E1", "E2", "E3", "E4"}) one_sided.push_back(l + "STAND" + section);
        for (int n = 0; n < 24; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%sBRD%02d", l.c_str(), n);
            one_sided.push_back(name);
        }
        const std::vector<std::string> two_sided = {"GOALNET"};
        std::map<uint32_t, std::string> lists;
        std::map<std::string, std::vector<uint32_t>> levels;
        for (const std::string& name : one_sided) {
            const uint32_t handle = find(kernel::find_object, name);
            ASSERT_NE(handle & 0xFFFF, fallback_) << name;
            const int32_t count = read_s32(rdram(), word(kernel::object_tables.at((handle & 0xFFFF) >> 12)) + 52 * (handle & 0xFFF));
            for (uint32_t level = 0; level < static_cast<uint32_t>(count); ++level) {
                lists[level_list(handle, level)] = name + " level " + std::to_string(level);
                levels[name].push_back(level_list(handle, level));
                EXPECT_EQ(triangles_facing_against_their_normals(handle, level), 0u) << name << " level " << level;
            }
        }
        for (const std::string& name : two_sided) lists[level_list(find(kernel::find_object, name), 0)] = name;
        std::vector<uint32_t> asked;
        for (const auto& [list, name] : lists) asked.push_back(list);
        // Frames of both object sets, seen from centre ice and from behind each end's corner.
        std::map<uint32_t, SurfaceState> seen;
        const uint32_t eye = simulation::graphics::main_camera + simulation::graphics::camera::eye;
        for (uint32_t shown = 0; shown < 2; ++shown) {
            show_object_set(sets, shown);
            for (const std::array<float, 3>& at : {std::array<float, 3>{0, 20, 0}, std::array<float, 3>{35, 20, 90}, std::array<float, 3>{-35, 20, -90}}) {
                for (uint32_t k = 0; k < 3; ++k) write_f32(rdram(), eye + 4 * k, at[k]);
                draw_frame();
                for (const auto& [list, state] : surface_states(rdram(), frame_buffer + kernel::dl_start_offset, get(rdram(), kernel::gfx_dl_cursor), asked)) {
                    if (state.drawn && !seen[list].drawn) seen[list] = state;
                }
            }
        }
        for (const auto& [list, name] : lists) {
            if (!seen[list].drawn) continue;  // a level no frame here drew
            const bool one = std::find(two_sided.begin(), two_sided.end(), name) == two_sided.end();
            EXPECT_EQ(seen[list].geometry & (cull_front | cull_back), one ? cull_back : 0u) << name << std::hex << " geometry 0x" << seen[list].geometry;
        }
        // (The stands of the second object set are a root of their own, hidden here.)
        for (const auto& [name, drawn_levels] : levels) {
            if (name == l + "STANDN1" || name == l + "STANDN2") continue;
            EXPECT_TRUE(std::any_of(drawn_levels.begin(), drawn_levels.end(), [&](uint32_t list) { return seen[list].drawn; })) << name << " is not drawn";
        }
        for (const std::string& name : two_sided) EXPECT_TRUE(seen[level_list(find(kernel::find_object, name), 0)].drawn) << name;
    }
}

// Each board panel stands where it is in the rink, so that it picks its level of detail by the
// camera's distance to it: from behind one end's goal, that end's panels show their near
// pictures and the far end's their distant ones.
TEST_F(MatchSceneTest, EachBoardPanelPicksItsLevelByTheCamerasDistanceToIt) {
    open_frames();
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "the larger rink" : "the smaller rink");
        const std::vector<uint32_t> sets = set_up_period(large);
        show_object_set(sets, 0);
        const float half_length = large ? 99.5f : 64.0f;
        const std::array<float, 3> eye{0.0f, 10.0f, half_length - 8.0f};
        for (uint32_t k = 0; k < 3; ++k) write_f32(rdram(), simulation::graphics::main_camera + simulation::graphics::camera::eye + 4 * k, eye[k]);
        draw_frame();
        uint32_t near = 0, far = 0;
        for (int n = 0; n < 24; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%cBRD%02d", large ? 'L' : 'A', n);
            const uint32_t handle = find(kernel::find_object, name);
            const int32_t object = display_object_of(handle);
            ASSERT_GE(object, 0) << name;
            const std::array<float, 3> place = place_of(object);
            const float distance = std::hypot(place[0] - eye[0], place[1] - eye[1], place[2] - eye[2]);
            const uint32_t level = get(rdram(), graphics::display_objects.at(static_cast<uint32_t>(object)), graphics::display_object::flags) & 3;
            // The near picture within 60 of the camera (the game's distance is an approximation).
            if (distance < 50.0f) {
                EXPECT_EQ(level, 0u) << name << " at " << distance;
                ++near;
            } else if (distance > 70.0f) {
                EXPECT_EQ(level, 1u) << name << " at " << distance;
                ++far;
            }
        }
        EXPECT_GE(near, 2u);
        EXPECT_GE(far, 2u);
    }
}

// The statistics screen after a period builds its four boards from its scene, as the screen's
// set-up does: each board is its panel's, carries the faces bound to its panel's two picture
// slots (the front the first, the back the second), and a page change turns it half a turn, so
// that it comes to rest with its other face to the camera.
TEST_F(MatchSceneTest, TheStatisticsScreensBoardsTurnFromOnePageToTheNext) {
    constexpr uint32_t scene = 0x800B59E0, page = 0x800B59E8, first_step = 0x800B5B08, second_step = 0x800B5B00;
    const uint32_t slot_models[8][2] = {{0x800B59F0, 0x800B5A00}, {0x800B5A10, 0x800B5A1C}, {0x800B5A2C, 0x800B5A3C},
                                        {0x800B5A4C, 0x800B5A58}, {0x800B5A68, 0x800B5A78}, {0x800B5A88, 0x800B5A94},
                                        {0x800B5AA4, 0x800B5AB4}, {0x800B5AC4, 0x800B5AD0}};
    load(4, 1);
    call_with(rdram(), ctx(), graphics::reset_instances);
    call_with(rdram(), ctx(), players::reset_model_nodes);
    call_with(rdram(), ctx(), graphics::reset_sprite_pool);
    for (uint32_t n = 0; n < 4; ++n) write_u32(rdram(), mode_screens::stats_panels.at(n) + mode_screens::stats_panel::board.offset, 0);
    const int32_t first = get(rdram(), graphics::display_object_count);
    ASSERT_GE(static_cast<int32_t>(call_with(rdram(), ctx(), audio::instantiate_scene, scene, static_cast<uint32_t>(-1))), 0)
        << "no scene " << read_string(scene, 8);
    call_with(rdram(), ctx(), graphics::set_up_picture_slots, page, 8u);
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t model : slot_models[n]) call_with(rdram(), ctx(), graphics::bind_slot_to_model, model, n);
    }
    // The picture slots' record: width and height of a slot, then their buffer.
    constexpr uint32_t picture_slots = 0x800C6000;
    const uint32_t slots = word(picture_slots + 0x10) & 0x1FFFFFFF;
    const uint32_t slot_bytes = 2u * word(picture_slots + 0x04) * word(picture_slots + 0x08);
    ASSERT_NE(slot_bytes, 0u) << "no page picture " << read_string(page, 8);
    // The display object of each slot's models, and the board it hangs from.
    auto parent_of = [&](int32_t object) -> int32_t {
        for (int32_t i = first; i < get(rdram(), graphics::display_object_count); ++i) {
            for (int16_t c = get(rdram(), graphics::display_objects.at(static_cast<uint32_t>(i)), graphics::display_object::first_child); c >= 0;
                 c = get(rdram(), graphics::display_objects.at(static_cast<uint32_t>(c)), graphics::display_object::next)) {
                if (c == object) return i;
            }
        }
        return -1;
    };
    const float step = static_cast<float>(read_f64(rdram(), first_step));
    EXPECT_NEAR(std::abs(step), std::numbers::pi_v<float>, 1e-4f) << "a page turn brings the other face round";
    EXPECT_NEAR(std::abs(static_cast<float>(read_f64(rdram(), second_step))), std::numbers::pi_v<float>, 1e-4f);
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE("board " + std::to_string(n));
        const uint32_t panel = mode_screens::stats_panels.at(n);
        const uint32_t board = get(rdram(), panel, mode_screens::stats_panel::board);
        ASSERT_NE(board, 0u) << "the scene made no board for the panel";
        const int32_t board_object = get(rdram(), board, graphics::object_instance::display);
        for (uint32_t slot : {2 * n, 2 * n + 1}) {
            for (uint32_t model : slot_models[slot]) {
                const uint32_t handle = call_with(rdram(), ctx(), kernel::find_object, model) & 0xFFFF;
                ASSERT_NE(handle, fallback_) << read_string(model, 16);
                EXPECT_EQ(loaded_images(handle, 0).front(), slots + slot * slot_bytes) << read_string(model, 16) << " shows another slot";
                EXPECT_EQ(triangles_facing_against_their_normals(handle, 0), 0u) << read_string(model, 16);
                const int32_t object = display_object_of(handle);
                ASSERT_GE(object, 0) << read_string(model, 16);
                EXPECT_EQ(parent_of(object), board_object) << read_string(model, 16) << " is not on its board";
            }
        }
        // A page change: the board turns by the step at its rate, frame by frame, and comes to
        // rest upside down about its width, its back to the front.
        set(rdram(), panel, mode_screens::stats_panel::target, get(rdram(), panel, mode_screens::stats_panel::target) + step);
        set(rdram(), kernel::frame_time, 1.0f / 30.0f);
        int frames = 0;
        for (; frames < 90 && get(rdram(), panel, mode_screens::stats_panel::angle) != get(rdram(), panel, mode_screens::stats_panel::target); ++frames) {
            call_with(rdram(), ctx(), mode_screens::stats_board_turntable, board, 0u);
        }
        EXPECT_LT(frames, 90) << "the board never comes to rest";
        EXPECT_GT(frames, 5) << "the board does not turn";
        const uint32_t orientation = board + graphics::object_instance::orientation;
        EXPECT_NEAR(read_f32(rdram(), orientation + 0x10), -1.0f, 1e-3f) << "the board's up";
        EXPECT_NEAR(read_f32(rdram(), orientation + 0x20), -1.0f, 1e-3f) << "the board's front";
    }
}

TEST_F(MatchSceneTest, TheHudFrameAndTheBannerShowTheClockThePeriodTheScoresAndTheTeams) {
    load_period(false);
    set(rdram(), match_flow::match_state, match_flow::match::game_state, 1);
    set(rdram(), match_flow::match_state, match_flow::match::period, int16_t{2});
    set(rdram(), match_flow::match_state, match_flow::match::time_left, 125.0f);
    call_with(rdram(), ctx(), match_flow::bind_hud, 1);
    ASSERT_EQ(get(rdram(), graphics::screen_sprite_count), 6);
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t sprite = word(graphics::screen_sprite_ptrs + 4 * i);
        EXPECT_NE(get(rdram(), sprite, graphics::screen_sprite::image), 0u) << "HUD sprite " << i;
        EXPECT_GT(read_s16(rdram(), sprite + 0x14), 0) << "HUD sprite " << i;
    }
    EXPECT_EQ(read_string(get(rdram(), word(graphics::screen_sprite_ptrs + 20), graphics::screen_sprite::image), 16), "PER2");

    set_f12(ctx(), 4.0f);
    set_arg(ctx(), 1, 0);
    call_address(rdram(), ctx(), match_flow::show_banner);
    std::vector<std::string> images;
    for (uint32_t s = get(rdram(), match_flow::banner_chain); s != 0; s = word(s + 0x38)) {
        const uint32_t record = get(rdram(), s, graphics::screen_sprite::image);
        ASSERT_NE(record, 0u) << "banner sprite " << images.size();
        images.push_back(read_string(record, 16));
    }
    ASSERT_EQ(images.size(), 12u);
    // The logos of the team on side 0 and on side 1, the period, the scores (0 each).
    EXPECT_EQ(images[1], teams_[home_team] + "LOGO");
    EXPECT_EQ(images[4], teams_[away_team] + "LOGO");
    EXPECT_EQ(images[11], "PER2");
    EXPECT_EQ(images[3], "SCR0");
    EXPECT_EQ(images[6], "SCR0");
}

// The game draws a screen sprite's image from its last row up, so the HUD's images are stored
// bottom row first: the period's lettering, white at its top and blue-tinted below, has its
// whitest lit texels in its last rows.
TEST_F(MatchSceneTest, TheHudsImagesAreStoredBottomRowFirst) {
    load_period(false);
    const uint32_t record = find(kernel::find_image, "PER1");
    ASSERT_NE(record, 0u);
    const uint32_t width = read_u16(rdram(), record + 0x10), height = read_u16(rdram(), record + 0x12);
    const uint32_t texels = image_texels("PER1") | 0x80000000u;
    std::vector<uint32_t> lit_red;  // the reddest opaque texel of each stored row that crosses the glyphs
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t red = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t c = read_u16(rdram(), texels + 2 * (y * width + x));
            if (c & 1) red = std::max(red, static_cast<uint32_t>(c >> 11));
        }
        if (red > 16) lit_red.push_back(red);  // rows of the glyphs, not of their dark outline
    }
    ASSERT_GE(lit_red.size(), 2u);
    EXPECT_LT(lit_red.front(), lit_red.back()) << "the lettering's top is in the image's first rows";
}

// The screens' pictures (team logos, jerseys, the front end's pictures and panels, the sign-in
// and team selection screens' cursors, labels and the pictures their slots start from) carry a
// band under their top edge, as a heading; the game draws them from their last row up, so the
// band lies in the last stored rows. Read through the game's loader and registry.
TEST_F(MatchSceneTest, TheScreensPicturesAreStoredBottomRowFirst) {
    const std::string home = teams_[home_team];
    struct Asset {
        uint32_t number;
        std::vector<std::string> images;
    };
    const std::vector<Asset> assets = {
        {27 + home_team, {home + "LOGO", home + "01", home + "30"}},
        {7, {home + "L", teams_[away_team] + "L"}},
        {18, {"TT1", "TT2", "BAND1", "BAND2", "BAND3", "BAND4", "HELPBAR0", "HELPBAR6", "PANEL"}},
        {2, {"SI_MENUCUR", "SI_LISTCUR", "SI_KEYCUR", "SI_ENDKEY", "SI_CODEOK", "SI_CODEBAD", "SI_PAGE"}},
        {3, {"CURSOR1", "CURSOR4", "NUM1", "SIDE2", "DIVISION1", "DIVISION5", "NOLOGO", "CARD"}},
    };
    for (const Asset& a : assets) {
        call_with(rdram(), ctx(), kernel::free_assets, 0, 0);
        load(a.number);
        for (const std::string& name : a.images) {
            SCOPED_TRACE(name);
            const uint32_t record = find(kernel::find_image, name);
            ASSERT_NE(record, 0u);
            const uint32_t width = read_u16(rdram(), record + 0x10), height = read_u16(rdram(), record + 0x12);
            ASSERT_EQ(read_u16(rdram(), record + 0x14), 2u);
            const uint32_t texels = image_texels(name) | 0x80000000u;
            // The middle column inside the border: the band is the colour of the fewer rows.
            std::map<uint16_t, std::vector<uint32_t>> rows;
            for (uint32_t y = 1; y + 1 < height; ++y) rows[read_u16(rdram(), texels + 2 * (y * width + width / 2))].push_back(y);
            ASSERT_EQ(rows.size(), 2u);
            const auto& first = rows.begin()->second;
            const auto& second = std::next(rows.begin())->second;
            const auto& band = first.size() < second.size() ? first : second;
            const auto& field = first.size() < second.size() ? second : first;
            EXPECT_GT(band.front(), field.back()) << "the band lies in the first stored rows: drawn upside down";
        }
    }
}

// The pause menu's items are screen sprites: their lettering, read through the registry, is
// the game's font read from the last stored row up.
TEST_F(MatchSceneTest, ThePauseItemsAreStoredBottomRowFirst) {
    load_period(false);
    const cartridge::Cartridge built = cartridge::build_game_cartridge();
    for (const char* item : {"RESUME", "OPTIONS", "REPLAY", "CAMERA", "QUIT"}) {
        SCOPED_TRACE(item);
        const uint32_t record = find(kernel::find_image, std::string("P") + item);
        ASSERT_NE(record, 0u);
        const uint32_t width = read_u16(rdram(), record + 0x10), height = read_u16(rdram(), record + 0x12);
        const uint32_t texels = image_texels(std::string("P") + item) | 0x80000000u;
        const art::TextMask mask = art::text_mask(built, item, width, height);
        uint32_t differing = 0, lit = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t i = y * width + x;
                const uint8_t byte = read_u8(rdram(), texels + i / 2);
                const bool glyph = ((i % 2 == 0 ? byte >> 4 : byte) & 0xF) >= 2;
                lit += glyph;
                differing += glyph != (mask.at(x, height - 1 - y) != 0);
            }
        }
        EXPECT_GT(lit, 0u);
        EXPECT_EQ(differing, 0u);
    }
}

// The lettering in the rink: the centre-ice and end logos show the home side's logo (a screen
// picture, its heading in its last stored rows) with its top up on the end wall and unmirrored
// from above on the ice; the end-of-period plates hold their words in the game's font, top row
// first, in a texture that texture memory holds, with the plate's top edge on their first rows.
TEST_F(MatchSceneTest, TheLogosAndTheEndOfPeriodPlatesReadTheRightWay) {
    load_period(false);
    load(27 + home_team);
    const std::string logo = teams_[home_team] + "LOGO";
    const uint32_t record = find(kernel::find_image, logo);
    ASSERT_NE(record, 0u);
    const uint32_t width = read_u16(rdram(), record + 0x10), height = read_u16(rdram(), record + 0x12);
    const uint32_t texels = image_texels(logo) | 0x80000000u;
    const auto texel = [&](uint32_t x, uint32_t y) { return read_u16(rdram(), texels + 2 * (y * width + x)); };
    // The logo's heading band lies next to its top, whichever end of the image that is; its
    // middle is the field.
    const uint16_t first = texel(width / 2, 1), last = texel(width / 2, height - 2), middle = texel(width / 2, height / 2);
    ASSERT_TRUE((first == middle) != (last == middle)) << "the logo shows no top";
    const bool top_is_last_row = last != middle;
    const float up_t = top_is_last_row ? 1.0f : -1.0f;  // the way t runs toward the logo's top

    // On the ice, seen from above: the way s grows (screen right) turned a quarter toward the
    // logo's top must turn anticlockwise about y. World x is the microcode's mirrored.
    const auto centre = loaded_vertices(call_with(rdram(), ctx(), kernel::find_object, 0x800ADA5Cu), 0);
    ASSERT_GE(centre.size(), 3u);
    const auto at = [](const std::array<int16_t, 5>& v) { return std::array<float, 4>{-float(v[0]), float(v[2]), float(v[3]), float(v[4])}; };
    const auto p0 = at(centre[0]), p1 = at(centre[1]), p2 = at(centre[2]);
    const float ax = p1[0] - p0[0], az = p1[1] - p0[1], bx = p2[0] - p0[0], bz = p2[1] - p0[1], det = ax * bz - az * bx;
    ASSERT_NE(det, 0.0f);
    const auto gradient = [&](int k) {
        const float da = p1[k] - p0[k], db = p2[k] - p0[k];
        return std::array<float, 2>{(da * bz - db * az) / det, (ax * db - bx * da) / det};
    };
    const auto right = gradient(2), t_grows = gradient(3);
    const float up_x = up_t * t_grows[0], up_z = up_t * t_grows[1];
    EXPECT_GT(right[1] * up_x - right[0] * up_z, 0.0f) << "the centre-ice logo reads mirrored from above";

    // On the end wall: the upper corners carry the logo's top.
    const auto end = loaded_vertices(call_with(rdram(), ctx(), kernel::find_object, 0x800ADA6Cu), 0);
    ASSERT_FALSE(end.empty());
    const auto [low, high] = std::minmax_element(end.begin(), end.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
    EXPECT_GT(up_t * static_cast<float>((*high)[4] - (*low)[4]), 0.0f) << "the end logo stands upside down";

    // The plates: the ink where the font has its glyphs, and the plate's top edge at t 0.
    const cartridge::Cartridge built = cartridge::build_game_cartridge();
    const std::pair<const char*, const char*> plates[] = {{"CS_END", "END OF"}, {"CS_1ST", "1ST"}, {"CS_PERIOD", "PERIOD"},
                                                          {"CS_REGUL", "REGULATION"}, {"CS_FINAL", "FINAL"}, {"CS_SCORE", "SCORE"}};
    for (const auto& [mesh, text] : plates) {
        SCOPED_TRACE(mesh);
        const std::string image = std::string(mesh) + "TX";
        const uint32_t plate = find(kernel::find_image, image);
        ASSERT_NE(plate, 0u);
        const uint32_t w = read_u16(rdram(), plate + 0x10), h = read_u16(rdram(), plate + 0x12);
        const uint32_t pixels = image_texels(image) | 0x80000000u;
        EXPECT_LE(w * h * 2, 4096u) << "more than texture memory holds";
        const art::TextMask mask = art::text_mask(built, text, w, h);
        std::map<uint16_t, uint32_t> under_glyphs;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (mask.at(x, y) != 0) ++under_glyphs[read_u16(rdram(), pixels + 2 * (y * w + x))];
            }
        }
        EXPECT_EQ(under_glyphs.size(), 1u) << "the lettering lies elsewhere than the font's glyphs";
        const auto vertices = loaded_vertices(find(kernel::find_object, mesh), 0);
        ASSERT_FALSE(vertices.empty());
        const auto [bottom, top] = std::minmax_element(vertices.begin(), vertices.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
        EXPECT_LT((*top)[4], (*bottom)[4]) << "the plate stands upside down";
    }
}

TEST_F(MatchSceneTest, ThePuckAndItsEffectsAreBuiltFromTheirOwnObjects) {
    namespace sim = simulation;
    load_period(false);
    call_with(rdram(), ctx(), sim::set_up_puck);
    call_with(rdram(), ctx(), sim::create_ice_marker);
    const uint32_t node = word(sim::puck);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(object_name(read_u16(rdram(), node)), "PUCK");
    EXPECT_FLOAT_EQ(read_f32(rdram(), sim::puck + 0x134), 0.05f);
    EXPECT_EQ(object_name(read_u16(rdram(), get(rdram(), sim::puck_indicator))), "PUCKIND");
    EXPECT_EQ(object_name(read_u16(rdram(), get(rdram(), sim::puck_highlight))), "PKHILITE");
    EXPECT_EQ(object_name(read_u16(rdram(), get(rdram(), sim::puck_ice_marker))), "ICEMARK");
    for (uint32_t k = 0; k < 4; ++k) EXPECT_NE(word(sim::highlight_frames.at(k)), 0u) << "highlight frame " << k;
    EXPECT_NE(get(rdram(), sim::trail_hot_image), 0);
    // The indicator's colour goes into entry 77 of the palette its display object carries.
    const uint32_t palette = find(kernel::find_palette, "PUCKPAL");
    EXPECT_EQ(get(rdram(), sim::indicator_colour_slot), get(rdram(), palette, kernel::data_record::colours) + 0x9A);
    const uint32_t indicator = graphics::display_objects.at(static_cast<uint32_t>(read_s16(rdram(), get(rdram(), sim::puck_indicator) + 2)));
    EXPECT_EQ(get(rdram(), indicator, graphics::display_object::palette), palette);
}

TEST_F(MatchSceneTest, TheEndOfPeriodScenesFlyTheirLetteringInFrontOfTheCamera) {
    load_period(false);
    for (uint32_t name : {0x800ADE08u, 0x800ADE14u, 0x800ADE24u, 0x800ADE2Cu}) {
        EXPECT_NE(call_with(rdram(), ctx(), kernel::find_object, name) & 0xFFFF, fallback_) << read_string(name, 8);
    }
    struct Plate {
        const char* mesh;
        float y;
    };
    const std::vector<Plate> scenes[3] = {{{"CS_END", 14.0f}, {"CS_1ST", 0.0f}, {"CS_PERIOD", -14.0f}},
                                          {{"CS_END", 7.0f}, {"CS_REGUL", -7.0f}},
                                          {{"CS_FINAL", 7.0f}, {"CS_SCORE", -7.0f}}};
    for (uint32_t scene = 0; scene < 3; ++scene) {
        SCOPED_TRACE("scene " + std::to_string(scene));
        set(rdram(), match_flow::anim_clock, 100.0f);
        call_with(rdram(), ctx(), match_flow::load_cut_scene, scene, static_cast<uint32_t>(-1), 0);
        ASSERT_EQ(get(rdram(), match_flow::cut_scene_model_count), static_cast<int32_t>(scenes[scene].size()));
        EXPECT_NE(get(rdram(), match_flow::cut_scene_lead), 0u);
        // Off to the left at first; in place once the last plate has settled, which ends the scene.
        set(rdram(), match_flow::anim_clock, 100.0f);
        EXPECT_EQ(call_with(rdram(), ctx(), match_flow::step_cut_scene), 0u);
        for (uint32_t i = 0; i < scenes[scene].size(); ++i) {
            const uint32_t node = word(match_flow::cut_scene_models.at(i));
            EXPECT_EQ(object_name(read_u16(rdram(), node)), scenes[scene][i].mesh);
            EXPECT_LT(read_f32(rdram(), node + graphics::node::translation), -100.0f);
        }
        set(rdram(), match_flow::anim_clock, 102.0f);
        EXPECT_EQ(call_with(rdram(), ctx(), match_flow::step_cut_scene), 1u);
        for (uint32_t i = 0; i < scenes[scene].size(); ++i) {
            const uint32_t node = word(match_flow::cut_scene_models.at(i));
            EXPECT_NEAR(read_f32(rdram(), node + graphics::node::translation), 0.0f, 1e-4f) << scenes[scene][i].mesh;
            EXPECT_NEAR(read_f32(rdram(), node + graphics::node::translation + 4), scenes[scene][i].y, 1e-4f) << scenes[scene][i].mesh;
        }
    }
}

TEST_F(MatchSceneTest, ThePresentationBuildsBothMascotsFromTheirModelFileAndCheers) {
    load_period(false);
    load(art::presentation_asset);
    const uint32_t stage = call_with(rdram(), ctx(), kernel::find_object, 0x800ADDF8u) & 0xFFFF;
    ASSERT_NE(stage, fallback_);
    const int32_t parent = static_cast<int16_t>(call_with(rdram(), ctx(), kernel::create_display_object, stage, 0x800A7B30u, static_cast<uint32_t>(-1), 0));
    for (uint32_t name : {0x800ADDC8u, 0x800ADDD8u, 0x800ADDE8u}) {
        EXPECT_NE(call_with(rdram(), ctx(), kernel::find_object, name) & 0xFFFF, fallback_) << read_string(name, 16);
    }
    for (uint32_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        set(rdram(), match_flow::anim_clock, 100.0f);
        const uint32_t root = call_with(rdram(), ctx(), 0x800387A0u, static_cast<uint32_t>(parent), slot);
        ASSERT_NE(root, 0u);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(read_f32(rdram(), root + graphics::node::translation + 4 * k), read_f32(rdram(), 0x800A5150 + 12 * slot + 4 * k));
        }
        // Each of the eleven parts draws its own mesh, and the cheer raises the arms.
        std::vector<std::string> meshes;
        for (uint32_t i = 0; i < 11; ++i) meshes.push_back(object_name(read_u16(rdram(), word(graphics::model_part_nodes.at(i)))));
        EXPECT_EQ(meshes, (std::vector<std::string>{"MS_PELVIS", "MS_TORSO", "MS_HEAD", "MS_UPARM", "MS_PAW", "MS_UPARM", "MS_PAW",
                                                     "MS_THIGH", "MS_FOOT", "MS_THIGH", "MS_FOOT"}));
        const uint32_t state = 0x800C9AD0 + 76 * slot, arm = word(graphics::model_part_nodes.at(5)) + graphics::node::orientation;
        std::vector<float> poses;
        for (float t : {0.0f, 0.5f}) {
            set(rdram(), match_flow::anim_clock, 100.0f + t);
            call_with(rdram(), ctx(), graphics::step_animation, state, root, 0, 0, 0.0f, 0, 1);
            for (uint32_t k = 0; k < 9; ++k) poses.push_back(read_f32(rdram(), arm + 4 * k));
        }
        float moved = 0.0f;
        for (uint32_t k = 0; k < 9; ++k) moved = std::max(moved, std::abs(poses[k] - poses[9 + k]));
        EXPECT_GT(moved, 0.1f);
    }
}

} // namespace
} // namespace brelk::test
