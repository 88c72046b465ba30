// The backdrop scene on the fixture: the pool resets of every build, the camera, lights and team
// assets of a scene, the named entries and the dressing of their models with jersey digits,
// uniforms and team pictures, and the register inputs of the two dressing routines.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

extern "C" {
zirera_func_t func_80022BB8, func_80022E34;
}

namespace brelk::test::backdrop_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace model = brelk::game::front_end::backdrop_model;

constexpr uint32_t league_address = 0x80280000;
constexpr uint32_t scene_table = 0x800A425C, team_a_table = 0x800A4274, team_b_table = 0x800A428C;
constexpr uint32_t first_entries = 0x800A42A4, second_entries = 0x800A42C4, third_entries = 0x800A42E4;
constexpr uint32_t strings = 0x80300000;
constexpr uint32_t screen = 5, scene = 2;
constexpr uint32_t image_entries = 0x80700000;

class BackdropTest : public GameTest {
protected:
    BackdropTest() : sprites_(fakes_, rdram()), sounds_(fakes_) {
        load_game_code();
        for (uint32_t a : {graphics::reset_scene, graphics::reset_instances, players::reset_model_nodes,
                           graphics::orbit_camera, graphics::set_ambient, graphics::set_view_ambient, graphics::add_light,
                           kernel::load_asset_into, kernel::load_asset}) {
            fakes_.fake(a);
        }
        // Image and palette lookups give an address per name; the display calls are logged.
        auto lookup = [this](const char* kind) {
            return [this, kind](uint8_t* rdram, zirera_context* c) {
                const std::string name = read_string(arg_u32(c, 0));
                names_[image_entries + 16 * static_cast<uint32_t>(names_.size())] = std::string(kind) + name;
                set_result(c, image_entries + 16 * static_cast<uint32_t>(names_.size() - 1));
                (void)rdram;
            };
        };
        fakes_.fake(kernel::find_image, lookup(""));
        fakes_.fake(kernel::find_palette, lookup("palette "));
        fakes_.fake(graphics::set_display_parameter, [this](uint8_t*, zirera_context* c) {
            log_.push_back("object " + std::to_string(arg_s32(c, 0)) + " parameter " + std::to_string(arg_s32(c, 2)) +
                           " " + names_[arg_u32(c, 1)]);
        });
        fakes_.fake(graphics::set_display_word, [this](uint8_t*, zirera_context* c) {
            log_.push_back("object " + std::to_string(arg_s32(c, 0)) + " word " + names_[arg_u32(c, 1)]);
        });
        fakes_.fake(graphics::set_display_type, [this](uint8_t*, zirera_context* c) {
            log_.push_back("object " + std::to_string(arg_s32(c, 0)) + " type " + std::to_string(arg_u32(c, 1)));
        });
        fakes_.fake(graphics::delete_display, [this](uint8_t*, zirera_context* c) {
            log_.push_back("delete " + std::to_string(arg_s32(c, 0)));
        });
        plant_league(rdram(), league_address,
                     league_block_bytes({{"Alpha", "ALP", 0, 0, {0, 1, 2}}, {"Bravo", "BRA", 0, 1, {3, 1, 4}}},
                                        {{"G1", 30}, {"G2", 31}, {"S1", 7}, {"G3", 1}, {"S2", 17}}));
        // Picture-name formats and suffixes.
        plant_string(0x800AC3A0, "D%d");
        plant_string(0x800AC398, "T%d");
        plant_string(0x800AC39C, "U%d");
        plant_string(0x800AC3B4, "%sN%d");
        plant_string(0x800AC3A4, "U2");
        plant_string(0x800AC3A8, "U1");
        plant_string(0x800AC3AC, "TP");
        plant_string(0x800AC3BC, "G");
        plant_string(strings, "");
        for (uint32_t s = 0; s < 8; ++s) {
            plant_word(first_entries + 4 * s, strings);
            plant_word(second_entries + 4 * s, strings);
            plant_word(third_entries + 4 * s, strings);
        }
        plant_byte(scene_table + screen, scene);
        plant_byte(team_a_table + screen, 0);
        plant_byte(team_b_table + screen, 1);
        plant_float(0x800A4304 + 4 * scene, 0.75f);
        plant_word(asset_mark_positions.at(0), 0x80210000);
        plant_word(asset_mark_counts.at(0), 3);
        plant_word(asset_mark_positions.at(1), 0x80220000);
        plant_word(asset_mark_counts.at(1), 4);
    }

    // Entry `n` (1-3) of the scene gets a name.
    void name_entry(uint32_t n, const std::string& name) {
        const uint32_t at = strings + 16 * n;
        plant_string(at, name);
        plant_word((n == 1 ? first_entries : n == 2 ? second_entries : third_entries) + 4 * scene, at);
    }

    // Starting an entry announces `models` models (handles from `first_handle` on), as the
    // announcing callback does.
    void entry_announces(int16_t models, int16_t first_handle) {
        sounds_.on_entry([models, first_handle](const std::string&, uint8_t* rdram, zirera_context*) {
            for (int16_t m = 0; m < models; ++m) {
                set(rdram, backdrop_model_index, static_cast<int16_t>(get(rdram, backdrop_model_index) + 1));
                const uint32_t record = backdrop_models.at(static_cast<uint32_t>(get(rdram, backdrop_model_index)));
                for (uint32_t h = 0; h < 6; ++h) write_u16(rdram, record + 2 * h, static_cast<uint16_t>(first_handle + 10 * m + h));
            }
        });
    }

    SpritePool sprites_;
    SoundRecorder sounds_;
    std::map<uint32_t, std::string> names_;
    std::vector<std::string> log_;
};

TEST_F(BackdropTest, ANegativeSceneGetsThePoolResetsOnlyAfterTheLoaderIsIdle) {
    plant_byte(scene_table + screen, 0xFF);
    set(rdram(), kernel::gfx_tasks_queued, 1);
    plant_word(ticker_sprite_count, 3);
    plant_word(ticker_next_picture, 9);
    IdleYieldHook yield(3);
    build_backdrop(rdram(), ctx(), screen);
    EXPECT_EQ(yield.calls(), 3);
    EXPECT_EQ(fakes_.call_order(), (std::vector<uint32_t>{graphics::reset_scene, graphics::reset_instances,
                                                          players::reset_model_nodes, graphics::reset_sprite_pool}));
    EXPECT_EQ(get(rdram(), backdrop_model_index), -1);
    for (uint32_t h = 0; h < 12; ++h) EXPECT_EQ(read_s16(rdram(), backdrop_models.base + 2 * h), -1) << h;
    EXPECT_EQ(get(rdram(), ticker_sprite_count), 0);
    EXPECT_EQ(get(rdram(), ticker_next_picture), 0);
}

TEST_F(BackdropTest, ScreenIdsBeyondTheTablesHaveNoScene) {
    build_backdrop(rdram(), ctx(), 99);
    EXPECT_EQ(fakes_.call_order().size(), 4u);
}

TEST_F(BackdropTest, ASceneSetsItsCameraLightsAndTeamAssetsAndStartsItsEntries) {
    name_entry(1, "ONE");
    name_entry(3, "THREE");
    build_backdrop(rdram(), ctx(), screen);
    const auto orbit = fakes_.calls_to(graphics::orbit_camera).at(0);
    EXPECT_EQ((std::vector<uint32_t>{orbit.a0, orbit.a1, orbit.a2}), (std::vector<uint32_t>{0x800AC3C4 + 24, 0x800AC424 + 24, 0}));
    EXPECT_EQ(fakes_.calls_to(graphics::set_ambient).at(0).f12.fl, 0.75f);
    const auto ambient = fakes_.calls_to(graphics::set_view_ambient).at(0);
    EXPECT_EQ((std::vector<uint32_t>{ambient.a0, ambient.a1, ambient.a2}),
              (std::vector<uint32_t>{0, float_to_bits(0.75f), 0x800A413C + 24}));
    const auto light = fakes_.calls_to(graphics::add_light).at(0);
    EXPECT_EQ((std::vector<uint32_t>{light.a0, light.a1, light.a2}), (std::vector<uint32_t>{0x800A419C + 24, 0x800A41FC + 24, 1}));
    const auto reloads = fakes_.calls_to(kernel::load_asset_into);
    ASSERT_EQ(reloads.size(), 2u);
    EXPECT_EQ((std::vector<uint32_t>{reloads[0].a0, reloads[0].a1, reloads[0].a2}), (std::vector<uint32_t>{27, 0x80210000, 3}));
    EXPECT_EQ((std::vector<uint32_t>{reloads[1].a0, reloads[1].a1, reloads[1].a2}), (std::vector<uint32_t>{28, 0x80220000, 4}));
    const auto table = fakes_.calls_to(kernel::load_asset).at(0);
    EXPECT_EQ(table.a0, 8 + scene);
    EXPECT_EQ(table.a1, 0xFFFFFFFFu);
    EXPECT_EQ(sounds_.log(), (std::vector<std::string>{"entry ONE -1", "entry THREE -1"}));
}

TEST_F(BackdropTest, OneModelIsDressedWithItsTeamAndASingleDigitNumber) {
    name_entry(1, "ONE");
    entry_announces(1, 10);
    build_backdrop(rdram(), ctx(), screen);
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "delete 13", "delete 14", "object 15 parameter 0 D7", "object 10 word palette ALPU1",
                        "object 10 type 0", "object 12 parameter 0 ALPTP", "object 11 parameter 0 ALPN7"}));
}

TEST_F(BackdropTest, ASecondModelIsDressedWithTeamBAndTwoDigits) {
    name_entry(1, "ONE");
    entry_announces(2, 10);
    build_backdrop(rdram(), ctx(), screen);
    ASSERT_EQ(log_.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(log_.begin() + 7, log_.end()),
              (std::vector<std::string>{"delete 25", "object 23 parameter 0 T1", "object 24 parameter 0 U7",
                                        "object 20 word palette BRAU2", "object 20 type 0", "object 22 parameter 0 BRATP",
                                        "object 21 parameter 0 BRAN17"}));
}

TEST_F(BackdropTest, TheSecondEntryDressesTheLastModelAsTeamBsGoalie) {
    name_entry(2, "TWO");
    entry_announces(1, 40);
    build_backdrop(rdram(), ctx(), screen);
    EXPECT_EQ(log_, (std::vector<std::string>{"delete 43", "delete 44", "object 45 parameter 0 D1",
                                              "object 40 word palette BRAU2", "object 40 type 0",
                                              "object 42 parameter 0 BRATP", "object 41 parameter 0 BRAG"}));
}

TEST_F(BackdropTest, AnOverlongPictureNameIsCutToItsBuffer) {
    plant_string(0x800AC3B4, "%s-padded-out-far-beyond-the-buffer-%d");
    name_entry(1, "ONE");
    entry_announces(1, 10);
    build_backdrop(rdram(), ctx(), screen);
    const std::string expected = std::string("ALP-padded-out-far-beyond-the-buffer-7").substr(0, 31);
    EXPECT_EQ(log_.back(), "object 11 parameter 0 " + expected);
}

TEST_F(BackdropTest, TheDressingRoutinesTakeTheirInputsInTheGuestRegistersAndKeepTheCallersOthers) {
    const uint32_t record = backdrop_models.at(0);
    for (uint32_t h = 0; h < 6; ++h) write_u16(rdram(), record + 2 * h, static_cast<uint16_t>(60 + h));
    {
        Regs regs{ctx()};
        regs.fp() = record;
        regs.s7() = 0u;
        const uint32_t sp = static_cast<uint32_t>(ctx()->r29);
        plant_word(sp + 4, 1);  // team
        plant_word(sp + 8, 2);  // slot: profile 4, jersey 17
        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_80022E34(rdram(), ctx()); }, {},
                                       {SavedRegister::s8, SavedRegister::s7}));
    }
    EXPECT_EQ(log_.back(), "object 61 parameter 0 BRAN17");
    log_.clear();
    {
        Regs regs{ctx()};
        regs.s5() = 0u;  // team
        regs.s7() = 1u;  // second model
        set_arg(ctx(), 0, 0);  // slot: profile 0, jersey 30
        set_arg(ctx(), 1, record);
        EXPECT_TRUE(keeps_callee_saved(ctx(), [&] { func_80022BB8(rdram(), ctx()); }, {},
                                       {SavedRegister::s5, SavedRegister::s7}));
    }
    EXPECT_EQ(log_, (std::vector<std::string>{"delete 65", "object 63 parameter 0 T3", "object 64 parameter 0 U0",
                                              "object 60 word palette ALPU2", "object 60 type 0",
                                              "object 62 parameter 0 ALPTP"}));
}

} // namespace
} // namespace brelk::test::backdrop_test
