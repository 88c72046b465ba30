// Face-off placement: the formation mask and search, the zone from the stoppage point or a fight,
// both row passes and the fallback, the mirrored zone and side bits of each team, the takers,
// a row on the spot, a team without a formation, match mode 4 and the face-off camera.
#include <cmath>
#include <cstdint>
#include <vector>

#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation_fixture.hpp"

extern "C" {
// Takes a formation mask and a zone record and returns the address of the matching formation, or 0
// when there is none.
zirera_func_t func_800330D4;
zirera_func_t func_800331D4;
zirera_func_t func_80034274;
}

namespace brelk::test::faceoff_placement_test {
namespace {

using namespace brelk::game;
using namespace brelk::game::simulation;
using namespace brelk::game::simulation::players;
namespace gfx = ::brelk::game::graphics;
namespace krn = ::brelk::game::kernel;
namespace mf = ::brelk::game::match_flow;
namespace options = ::brelk::game::front_end;

// Five records of 12 bytes: the camera record at 0, the number of formations at 4, the formation
// array at 8. Zone 0 is the end at negative z, 2 the centre and 4 the end at positive z.
constexpr uint32_t zones = 0x800A4D58;
constexpr uint32_t cameras = SimulationTest::scratch;           // one camera record per zone, 0x100 apart
constexpr uint32_t formations = SimulationTest::scratch + 0x800;  // the formation array of every zone
constexpr uint32_t rows = SimulationTest::scratch + 0x900;
constexpr uint32_t owned_rows = 0x800A4D1C, unowned_rows = 0x800A4CE0;

// The upper flag bits name the positions a row suits, from 0x100 for position 0 to 0x1000 for
// position 4; 0x08 and 0x10 name the side. So 0x300 suits positions 0 and 1 and carries no side.
struct Row {
    float x, z;
    uint32_t flags;
};
// Rows 0 and 1 suit the taker on either side, row 2 positions 0 and 1, row 3 position 2, row 4
// (on the spot) position 3; row 5 lies past the five a search sees.
const Row table_rows[] = {{1, -2, 0x1008}, {-3, -4, 0x1010}, {5, -6, 0x300}, {-7, -8, 0x400}, {0, 0, 0x800}, {9, -9, 0}};
// Position masks: 4 wants side 0x08, 1 side 0x08, 2 side 0x10.
const uint16_t masks[5] = {0x100, 0x208, 0x410, 0x800, 0x1008};
// Positions are served in this order: the taker at position 4 chooses first, and position 0 gets
// row 2 before position 1, which could use it too.
const uint8_t order[5] = {4, 0, 1, 2, 3};

// Runs the real placement and the real search on planted tables, while roster and camera calls are
// only recorded. Both teams start without an owner (-1), and with 120 of 300 left the clock is
// well past the start of a period; tests change these where they matter.
class PlacementTest : public SimulationTest {
protected:
    PlacementTest() {
        for (uint32_t i = 0; i < 5; ++i) {
            plant_game_value(zones + 12 * i, cameras + 0x100 * i);
            plant_game_value(zones + 12 * i + 4, 2u);
            plant_game_value(zones + 12 * i + 8, formations);
            plant_game_value(0x800AD528 + 2 * i, masks[i]);
            plant_game_data(0x800AD534 + i, {order[i]});
        }
        // Formations of three and of five skaters, sharing one row list.
        plant_word(formations, 0x33);
        plant_word(formations + 0xC, rows);
        plant_word(formations + 0x10, 0x35);
        plant_word(formations + 0x1C, rows);
        plant_rows(rows);
        plant_rink(40.0f, 90.0f);
        set(rdram(), rink_geometry, rink::zone_line, 30.0f);
        set(rdram(), options::game_options, options::game_option::period_length, 300.0f);
        set(rdram(), mf::match_state, mf::match::time_left, 120.0f);
        fakes_.fake(roster_pass);
        fakes_.fake(gfx::place_camera);
        // Forwarding to the real search keeps its result while recording its arguments, from which
        // a test reads the zone searched for each team.
        fakes_.fake(find_formation, [](uint8_t* r, zirera_context* c) { func_800330D4(r, c); });
        // Square root and arc cosine use the same standard functions as the expected headings,
        // which allows exact comparison.
        fakes_.fake(krn::square_root, [](uint8_t*, zirera_context* c) { set_float_result(c, std::sqrt(f12(c))); });
        fakes_.fake(gfx::arc_cosine, [](uint8_t*, zirera_context* c) { set_float_result(c, std::acos(f12(c))); });
        for (uint32_t t = 0; t < 2; ++t) set(rdram(), team_table.at(t), team::owner, int8_t{-1});
    }
    void plant_rows(uint32_t at) {
        for (uint32_t j = 0; j < 6; ++j) {
            write_f32(rdram(), at + 12 * j, table_rows[j].x);
            write_f32(rdram(), at + 12 * j + 4, table_rows[j].z);
            write_u32(rdram(), at + 12 * j + 8, table_rows[j].flags);
        }
    }
    // A skater in play at team position pos.
    uint32_t at_position(uint32_t t, uint32_t slot, uint32_t pos) {
        const uint32_t p = plant_player(t, slot, control_computer);
        write_u32(rdram(), team_table.at(t) + team::role_list + team::role_entry_size * pos, p);
        // -99 marks a place not yet written, so a skater who was left alone can be told from one
        // placed at 0.
        plant_vec3(p + faceoff_place::x.offset, {-99.0f, -99.0f, -99.0f});
        return p;
    }
    void set_count(uint32_t t, int8_t n) { set(rdram(), team_table.at(t), team::players_in_play, n); }
    void stoppage_at(float x, float z) {
        set(rdram(), mf::stoppage_caption, uint8_t{1});
        // y starts at 5 because using the point sets it to 0; a y still at 5 shows that the point
        // was not consumed.
        plant_vec3(mf::chosen_faceoff_spot, {x, 5.0f, z});
    }
    void run(uint32_t a0) {
        fakes_.clear_calls();
        set_arg(ctx(), 0, a0);
        func_80034274(rdram(), ctx());
    }
    Vec3 place(uint32_t p) const { return vec3(p + faceoff_place::x.offset); }
    float heading(uint32_t p) const { return get(rdram(), p, faceoff_place::heading); }
    // The placement leaves a pointer to a camera record, and the spacing of the records turns it
    // back into a zone number: cameras + 0x300 is zone 3.
    uint32_t zone() const {
        return (get(rdram(), faceoff_camera_record) - cameras) / 0x100;
    }
};

// The low three bits hold the skater count, with 2 raised to 3, and 0x08 stands for rink option 1.
// Then comes 0x10 or 0x20, which depends on the opposing count (3 against 3 gives 0x13, 3 against
// 4 gives 0x23) and on the variant. A negative count gives all ones.
TEST_F(PlacementTest, FormationMaskBySkatersRinkAndVariant) {
    struct Case {
        int8_t n, other;
        int16_t rink, variant;
        uint32_t mask;
    };
    const Case cases[] = {
        {2, 4, 0, 0, 0x23}, {3, 4, 0, 0, 0x23}, {3, 3, 0, 0, 0x13}, {5, 5, 1, 0, 0x2D},
        {4, 4, 0, 1, 0x14}, {3, 3, 1, 1, 0x1B}, {-1, 3, 0, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.n} << " " << int{c.other} << " " << c.rink << " " << c.variant);
        set_count(0, c.n);
        set_count(1, c.other);
        set(rdram(), options::game_options, options::game_option::rink_size_option, c.rink);
        set(rdram(), options::game_options, options::game_option::play_style_option, c.variant);
        set_arg(ctx(), 0, 0);
        func_800331D4(rdram(), ctx());
        EXPECT_EQ(Regs{ctx()}.v0().u(), c.mask);
    }
}

// The low four bits must be equal, the higher ones need only be present. 0x2D finds 0x3D, whose
// extra 0x10 does no harm, but 0x23 does not find 0x2B although it has every bit, since 3 is not
// 0xB. With a count of 1 the search never reaches 0x25 in entry 1.
TEST_F(PlacementTest, FormationSearchWantsEveryMaskBitAndTheSameCount) {
    const uint32_t d = scratch + 0x600, list = scratch + 0x700;
    const uint32_t flags[3] = {0x2B, 0x25, 0x3D};
    for (uint32_t i = 0; i < 3; ++i) plant_word(list + 16 * i, flags[i]);
    plant_word(d + 8, list);
    struct Case {
        int32_t count;
        uint32_t mask;
        uint32_t found;  // entry index, 3 none
    };
    const Case cases[] = {{3, 0x25, 1}, {3, 0x2D, 2}, {3, 0x29, 3}, {3, 0x23, 3}, {1, 0x25, 3}, {0, 0x2B, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.mask);
        plant_word(d + 4, static_cast<uint32_t>(c.count));
        set_arg(ctx(), 0, c.mask);
        set_arg(ctx(), 1, d);
        func_800330D4(rdram(), ctx());
        EXPECT_EQ(Regs{ctx()}.v0().u(), c.found == 3 ? 0u : list + 16 * c.found);
    }
}

// Only a point with both x and z zero is the centre. Otherwise z decides: below -30 is zone 0, -30
// is still zone 1, z = 0 with x = 5 falls in zone 3 along with 30, and 30.5 is zone 4. A point
// that is used has its caption flag cleared; when the centre is asked for, flag and point stay as
// they were.
TEST_F(PlacementTest, ZoneAndSpotFromTheStoppage) {
    struct Case {
        const char* name;
        uint32_t a0;
        bool caption;
        float x, z;
        int32_t state;
        uint32_t zone;
        float spot_x, spot_z;
    };
    const Case cases[] = {
        {"centre point", 0, true, 0.0f, 0.0f, mf::state_play, 2, 0.0f, 0.0f},
        {"negative zero x", 0, true, -0.0f, 0.0f, mf::state_play, 2, -0.0f, 0.0f},
        {"x alone off centre", 0, true, 5.0f, 0.0f, mf::state_play, 3, 5.0f, 0.0f},
        {"x = 0 goes by z", 0, true, 0.0f, -31.0f, mf::state_play, 0, 0.0f, -31.0f},
        {"at the line", 0, true, 0.0f, -30.0f, mf::state_play, 1, 0.0f, -30.0f},
        {"up to the line", 0, true, 2.0f, 30.0f, mf::state_play, 3, 2.0f, 30.0f},
        {"past the line", 0, true, 2.0f, 30.5f, mf::state_play, 4, 2.0f, 30.5f},
        {"no point", 0, false, 7.0f, 7.0f, mf::state_play, 2, 0.0f, 0.0f},
        {"centre asked for", 2, true, 7.0f, 7.0f, mf::state_play, 2, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_game_state(c.state);
        set(rdram(), mf::stoppage_caption, uint8_t{0});
        // The point is planted even when the caption stays off, so the case without a point shows
        // that a leftover (7, 7) is ignored.
        plant_vec3(mf::chosen_faceoff_spot, {c.x, 5.0f, c.z});
        if (c.caption) stoppage_at(c.x, c.z);
        run(c.a0);
        EXPECT_EQ(zone(), c.zone);
        const Vec3 s = vec3(faceoff_spot);
        EXPECT_EQ(s.x, c.spot_x);
        // 0.0 and -0.0 compare equal, so only the sign bit shows that a negative zero is kept.
        EXPECT_EQ(std::signbit(s.x), std::signbit(c.spot_x));
        EXPECT_EQ(s.y, 0.0f);
        EXPECT_EQ(s.z, c.spot_z);
        const bool used = c.caption && c.a0 == 0;
        EXPECT_EQ(get(rdram(), mf::stoppage_caption), c.caption && !used ? 1 : 0);
        EXPECT_EQ(vec3(mf::chosen_faceoff_spot).y, used ? 0.0f : 5.0f);
    }
}

// The fighter's team gives the sign of z, positive for team 0, and the sign of his x gives the
// side, with 0 counted as positive. Rink option 0 uses 18 and 39.5, option 1 uses 22 and the
// planted 61. Both depths lie past the zone line at 30, so the zone is 0 or 4.
TEST_F(PlacementTest, AfterAFightTheSpotIsAnEndSpotOnTheFightersSide) {
    plant_game_value(0x800AD56C, 61.0f);
    const uint32_t fighter = plant_player(1, 2, control_computer);
    set(rdram(), fight_player, fighter);
    set_game_state(mf::state_fight);
    struct Case {
        int16_t rink;
        int8_t team;
        float x;
        Vec3 spot;
        uint32_t zone;
    };
    const Case cases[] = {{0, 0, 3.0f, {18.0f, 0.0f, 39.5f}, 4}, {0, 1, -3.0f, {-18.0f, 0.0f, -39.5f}, 0},
                          {1, 1, 0.0f, {22.0f, 0.0f, -61.0f}, 0}, {1, 0, -0.5f, {-22.0f, 0.0f, 61.0f}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rink << " " << int{c.team} << " " << c.x);
        set(rdram(), options::game_options, options::game_option::rink_size_option, c.rink);
        set(rdram(), fighter, player::team, c.team);
        set(rdram(), fighter, player::x, c.x);
        run(0);
        EXPECT_EQ(zone(), c.zone);
        EXPECT_EQ(vec3(faceoff_spot).x, c.spot.x);
        EXPECT_EQ(vec3(faceoff_spot).z, c.spot.z);
    }
}

// The first pass wants position and side, the second only the position, and a row already taken is
// passed over. Position 1 needs 0x208: no row has both bits, and row 2 with 0x200 went to position
// 0, so it falls back to the row whose index is the skater count, here row 5. Team 1 has three
// skaters and searches rows 0 to 2, so its position 2 falls back to row 3.
TEST_F(PlacementTest, PlacesByBothPassesTheFallbackAndTheTeamsMirror) {
    // Team 0: five skaters, positions 0-4; team 1: three, positions 4, 0 and 2.
    set_count(0, 5);
    set_count(1, 3);
    uint32_t p0[5], p1[5] = {};  // by position
    for (uint32_t pos = 0; pos < 5; ++pos) p0[pos] = at_position(0, pos, pos);
    p1[4] = at_position(1, 0, 4);
    p1[0] = at_position(1, 1, 0);
    p1[2] = at_position(1, 2, 2);
    const uint32_t idle = plant_player(1, 3, control_computer);
    plant_vec3(idle + faceoff_place::x.offset, {-99.0f, -99.0f, -99.0f});
    stoppage_at(10.0f, 20.0f);
    run(0);
    EXPECT_EQ(zone(), 3u);
    const auto searched = fakes_.calls_to(find_formation);
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[0].a1, zones + 12 * 3);
    // Team 1 looks in the mirrored zone: 4 - 3 = 1.
    EXPECT_EQ(searched[1].a1, zones + 12 * 1);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::faceoff_taker), p0[4]);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::faceoff_taker), p1[4]);

    // The rows are given as they stand after mirroring, before the spot (10, 20) is added. Row 1
    // (-3, -4) thus appears as (-3, 4) for team 1.
    struct Expect {
        uint32_t p;
        float row_x, row_z;  // after the mirroring: the heading comes from these
        const char* what;
    };
    const Expect expected[] = {
        {p0[4], 1, -2, "first pass"},
        {p0[0], 5, -6, "first pass, shared row"},
        {p0[1], 9, -9, "both passes fail: the row past the search"},
        {p0[2], -7, -8, "second pass"},
        {p0[3], 0, 0, "a row on the spot"},
        {p1[4], -3, 4, "team 1 mirrors the side bits"},
        {p1[0], 5, 6, "team 1 negates z"},
        {p1[2], -7, 8, "three skaters search three rows"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.what);
        const Vec3 at = place(e.p);
        EXPECT_EQ(at.x, e.row_x + 10.0f);
        EXPECT_EQ(at.y, 0.0f);
        EXPECT_EQ(at.z, 20.0f + e.row_z);
        float h;
        // On the spot itself the quotient would be 0 / 0 and the heading NaN, so this row needs a
        // value of its own.
        if (e.row_x == 0.0f && e.row_z == 0.0f) {
            h = 0.0f;  // as a row straight behind the spot (team 0 faces +z)
        } else {
            // The heading is the angle from +z toward the spot, negative for a row at positive x.
            // Row (1, -2) gives the cosine 2 / sqrt(5) and a heading of about -0.46.
            h = std::acos(-e.row_z / std::sqrt(e.row_x * e.row_x + e.row_z * e.row_z));
            if (e.row_x > 0.0f) h = -h;
        }
        EXPECT_EQ(heading(e.p), h);
        EXPECT_FALSE(std::isnan(heading(e.p)));
    }
    EXPECT_EQ(place(idle).x, -99.0f);  // a skater at no position keeps what it had
}

// Team 0's taker wants side 0x08, which flips to 0x10 and finds row 1 (-3, -4); negating x gives
// (3, -4). For team 1 the flip for the team and the flip for the spot cancel out, so it finds row
// 0 (1, -2), which becomes (-1, 2).
TEST_F(PlacementTest, NegativeSpotXFlipsXForBothTeamsAndSidesForTeamZero) {
    set_count(0, 5);
    set_count(1, 5);
    const uint32_t a = at_position(0, 0, 4), b = at_position(1, 0, 4);
    stoppage_at(-10.0f, 20.0f);
    run(0);
    EXPECT_EQ(place(a).x, -10.0f + 3.0f);  // row 1 (x -3) by the flipped sides, x negated
    EXPECT_EQ(place(a).z, 20.0f - 4.0f);
    EXPECT_EQ(heading(a), -std::acos(4.0f / 5.0f));
    EXPECT_EQ(place(b).x, -10.0f - 1.0f);  // row 0 unflipped, x and z negated
    EXPECT_EQ(place(b).z, 20.0f + 2.0f);
}

// Team 1 faces -z, so on the spot its heading is pi and not the 0 that team 0 gets.
TEST_F(PlacementTest, RowOnTheSpotFacesTeamOnesWayToo) {
    set_count(1, 5);
    const uint32_t p = at_position(1, 0, 3);
    run(2);
    EXPECT_EQ(place(p).x, 0.0f);
    EXPECT_EQ(place(p).z, 0.0f);
    EXPECT_EQ(heading(p), std::acos(-1.0f));
}

// Rink option 1 puts 0x08 into the mask, and neither planted formation, 0x33 or 0x35, has that
// bit. The search finds nothing, yet the taker is still recorded.
TEST_F(PlacementTest, WithoutAFormationTheTeamGetsNoPlacesButItsTaker) {
    set(rdram(), options::game_options, options::game_option::rink_size_option, int16_t{1});
    set_count(0, 5);
    const uint32_t k = at_position(0, 0, 4), other = at_position(0, 1, 0);
    run(2);
    EXPECT_EQ(get(rdram(), team_table.at(0), team::faceoff_taker), k);
    EXPECT_EQ(place(k).x, -99.0f);
    EXPECT_EQ(place(other).z, -99.0f);
}

// Only team 0 has an owner here, so it takes owned_rows and team 1 takes unowned_rows. The x of 50
// in row 2 of the second list tells the two apart, as position 0 lands on row 2 in both.
TEST_F(PlacementTest, MatchModeFourUsesTheFixedRowsByOwner) {
    set_match_mode(mf::mode_direct_steering);
    plant_rows(owned_rows);
    plant_rows(unowned_rows);
    write_f32(rdram(), unowned_rows + 12 * 2, 50.0f);
    set(rdram(), team_table.at(0), team::owner, int8_t{0});
    set_count(0, 3);
    set_count(1, 3);
    const uint32_t a = at_position(0, 0, 0), b = at_position(1, 0, 0);
    run(2);
    EXPECT_EQ(place(a).x, 5.0f);
    EXPECT_EQ(place(b).x, 50.0f);
    EXPECT_EQ(get(rdram(), team_table.at(1), team::faceoff_taker), 0u);
}

// The spot (10, 20) lies in zone 3, so the camera record is the fourth. The normal eye is the spot
// plus the offset of the current view: view 4 gives x = 10 + 4 = 14. The period-start eye adds the
// fixed (7, 8, 9) and is used with 299 of 300 left but not with 298.5; a set flag, skip or short
// delay rules it out as well.
TEST_F(PlacementTest, CameraAtTheSpotByViewOrForAPeriodStart) {
    const uint32_t q = cameras + 0x100 * 3;
    for (uint32_t v = 0; v < 7; ++v) plant_vec3(q + 12 * v, {static_cast<float>(v), 1.0f, 2.0f});
    // Seven view offsets of 12 bytes fill the record up to 0x54, where the target's offset
    // follows. It is added to the spot in both views, giving 10.5 and 22.5.
    plant_vec3(q + 0x54, {0.5f, 1.5f, 2.5f});
    plant_game_value(0x800A4DBC, 7.0f);
    plant_game_value(0x800A4DC0, 8.0f);
    plant_game_value(0x800A4DC4, 9.0f);
    set(rdram(), gfx::camera_view, int16_t{4});
    struct Case {
        const char* name;
        uint32_t flags;
        uint8_t skip;
        int16_t short_delay;
        float time_left;
        bool period_start_view;
    };
    const Case cases[] = {
        {"period start", 0, 0, 0, 299.0f, true},
        {"later in the period", 0, 0, 0, 298.5f, false},
        {"no face-offs", 0x40, 0, 0, 300.0f, false},
        {"skipped", 0, 1, 0, 300.0f, false},
        {"short delay", 0, 0, 1, 300.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(rdram(), mf::game_flags, c.flags);
        set(rdram(), faceoff_skip, c.skip);
        set(rdram(), options::game_options, options::game_option::option_row9, c.short_delay);
        set(rdram(), mf::match_state, mf::match::time_left, c.time_left);
        stoppage_at(10.0f, 20.0f);
        run(0);
        const auto placed = fakes_.calls_to(gfx::place_camera);
        ASSERT_EQ(placed.size(), 1u);
        const Vec3 eye = vec3(placed[0].a0), target = vec3(placed[0].a1);
        EXPECT_EQ(target.x, 10.5f);
        EXPECT_EQ(target.z, 22.5f);
        EXPECT_EQ(placed[0].a2, c.period_start_view ? gfx::faceoff_view : gfx::faceoff_settle_view);
        EXPECT_EQ(eye.x, c.period_start_view ? 17.0f : 14.0f);
        EXPECT_EQ(eye.y, c.period_start_view ? 8.0f : 1.0f);
        EXPECT_EQ(eye.z, c.period_start_view ? 29.0f : 22.0f);
    }
}

} // namespace
} // namespace brelk::test::faceoff_placement_test
