// The match simulation's data: the puck's touch windows, pass and effect constants and colours;
// the computer skaters' steering, detours around the nets, blocked headings, threats,
// behaviours and checking, with the behaviour and tactic order routine tables; the defensive
// match-ups and man-to-man marking; the face-off formations, zones and cameras, the referee and
// the roster orders; the goalies; the skater movement choice, falls, reverse skating, reception,
// wind-ups, shot strength, release and aim. The layouts are the game's. The values are our own,
// in feet, seconds and radians (headings from +z towards +x): a computer skater steers round the
// nets by fixed way-points, marks within about a second of reach, and a team lines up for a
// face-off with its centre on the spot, wings beside it and defenders behind.
#include <bit>
#include <numbers>
#include <vector>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr double pi = std::numbers::pi;

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}
void put_float(std::vector<uint8_t>& out, float value) { put_be32(out, std::bit_cast<uint32_t>(value)); }

// The behaviour routines by index: 0 hold still (and hand a loose team back to the tactics), 1
// skate ahead (the end of a period), 2 stand between the puck and the own net, 3 chase the puck,
// 4 the team's puck player, 5 an attacker going to its order point, 6 as 2, 7 mark an opponent,
// 8 stand aside during a fight, 9 move to a point with its own approach.
constexpr uint32_t behaviour_routines[10] = {0x8003200C, 0x8002F9B0, 0x8002F708, 0x8003208C, 0x80031E94,
                                             0x80031E48, 0x8002F708, 0x80030444, 0x8002FA5C, 0x80031DF8};
// The tactic order routines: 0 mark the puck holder and chase, 1 cover the marked opponent,
// 2 guard the most threatening opponent of the zone, 3 and 4 cover the zone, 5 cover the best
// opponent of the zone.
constexpr uint32_t tactic_routines[6] = {0x8002A0E0, 0x8002A070, 0x80029DEC, 0x80029520, 0x80029520, 0x80029CA0};

// The detour way-points round a net, in its own frame (mouth towards +z): beside it, in front
// of and behind its corners, in front of and behind it.
enum WayPoint { side_left, side_right, front_left, front_right, back_left, back_right, front, back, way_point_count };
constexpr float way_points[way_point_count][3] = {{-8, 0, -2}, {8, 0, -2}, {-8, 0, 5}, {8, 0, 5},
                                                  {-8, 0, -9}, {8, 0, -9}, {0, 0, 7},   {0, 0, -10}};

// Where a region code lies round a net's box: side (-1 left, 1 right, 0 across) and depth (-1
// behind, 1 in front, 0 beside).
struct Place {
    int side, depth;
};
constexpr Place region_places[8] = {{1, -1}, {0, -1}, {-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {0, 1}, {-1, 1}};

struct Detour {
    uint32_t kind;  // 0 none, 1 the first point, 2 the nearer of two
    int first, second;
};

// The way round the net from the skater's region to the goal point's.
Detour detour(Place from, Place to) {
    // Front to back or back to front: round the side either stands on, else the nearer side.
    if (from.depth * to.depth == -1) {
        const int side = from.side != 0 ? from.side : to.side;
        if (side < 0) return {1, side_left, side_left};
        if (side > 0) return {1, side_right, side_right};
        return {2, side_left, side_right};
    }
    // From one side to the other at the net's depth: round its front or its back.
    if (from.side * to.side == -1 && from.depth == 0 && to.depth == 0) return {2, front, back};
    // Beside it to the far side in front or behind: first to the near corner.
    if (from.side * to.side == -1 && from.depth == 0) {
        if (to.depth > 0) return {1, from.side < 0 ? front_left : front_right, 0};
        return {1, from.side < 0 ? back_left : back_right, 0};
    }
    if (from.side * to.side == -1 && to.depth == 0) {
        if (from.depth > 0) return {1, to.side < 0 ? front_left : front_right, 0};
        return {1, to.side < 0 ? back_left : back_right, 0};
    }
    return {0, 0, 0};
}

// A face-off formation row: its offset from the spot (team 0's side, attacking +z) and the
// positions it suits: 0x01 left wing, 0x02 left defence, 0x04 right wing, 0x20 right defence,
// 0x40 centre (the taker).
struct Row {
    float x, z;
    uint32_t positions;
};
constexpr uint32_t any_skater = 0x01 | 0x02 | 0x04 | 0x20;
constexpr Row five_rows[6] = {{0, -2.0f, 0x40}, {-9, -3, 0x01}, {9, -3, 0x04}, {-8, -15, 0x02}, {8, -15, 0x20}, {0, -22, 0x67}};
constexpr Row four_rows[5] = {{0, -2.0f, 0x40}, {-9, -3, 0x05}, {-8, -15, 0x22}, {8, -15, 0x22}, {0, -22, 0x67}};
constexpr Row three_rows[4] = {{0, -2.0f, 0x40}, {-9, -6, any_skater}, {9, -10, any_skater}, {0, -22, 0x67}};

std::vector<uint8_t> row_list(const Row* rows, std::size_t count, float scale) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        put_float(out, rows[i].x * scale);
        put_float(out, rows[i].z * scale);
        put_be32(out, rows[i].positions);
    }
    return out;
}

} // namespace

void add_simulation_data(Cartridge& cartridge) {
    // Routine tables (8 bytes an entry, the routine first).
    {
        Region behaviours = cartridge.place_guest(0x800A4650, 8 * 10, "behaviour routines");
        for (uint32_t i = 0; i < 10; ++i) behaviours.u32(8 * i, behaviour_routines[i]);
        Region tactics = cartridge.place_guest(0x800A4430, 8 * 6, "tactic order routines");
        for (uint32_t i = 0; i < 6; ++i) tactics.u32(8 * i, tactic_routines[i]);
        // The re-plan latch starts clear.
        cartridge.place_guest(0x800A4460, 4, "re-plan latch");
    }

    // The detour table and its way-points.
    {
        std::vector<uint8_t> points;
        for (const auto& p : way_points) {
            for (float v : p) put_float(points, v);
        }
        const uint32_t first_point = cartridge.add_data(points, "detour way-points", 4);
        Region table = cartridge.place_guest(0x800A46A0, 8 * 8 * 16, "detour table");
        for (uint32_t p = 0; p < 8; ++p) {
            for (uint32_t g = 0; g < 8; ++g) {
                const Detour d = detour(region_places[p], region_places[g]);
                const uint32_t at = 0x80 * p + 0x10 * g;
                table.u32(at, d.kind).f32(at + 4, 400.0f);
                table.u32(at + 8, first_point + 12 * static_cast<uint32_t>(d.first));
                table.u32(at + 12, first_point + 12 * static_cast<uint32_t>(d.second));
            }
        }
    }

    // Face-offs: per zone along the rink a camera record and six formations (three skater
    // counts on either rink, any style); the mode-4 rows; the position masks and order; the
    // referee's place and profile.
    {
        struct Formation {
            const Row* rows;
            std::size_t count;
            uint32_t skaters;
        };
        const Formation formations[3] = {{three_rows, 4, 3}, {four_rows, 5, 4}, {five_rows, 6, 5}};
        std::vector<uint32_t> lists[2];
        for (uint32_t large = 0; large < 2; ++large) {
            for (const Formation& f : formations) {
                lists[large].push_back(cartridge.add_data(row_list(f.rows, f.count, large ? 1.2f : 1.0f),
                                                          "face-off rows", 4));
            }
        }
        std::vector<uint8_t> entries;
        for (uint32_t large = 0; large < 2; ++large) {
            for (uint32_t i = 0; i < 3; ++i) {
                put_be32(entries, formations[i].skaters | (large ? 0x08u : 0u) | 0x30u);
                put_be32(entries, 0);
                put_be32(entries, 0);
                put_be32(entries, lists[large][i]);
            }
        }
        const uint32_t formation_array = cartridge.add_data(entries, "face-off formations", 4);
        // The camera from behind the team at the defending end of the zone, higher for the
        // camera views further out; looking at a point just past the spot.
        std::vector<uint8_t> camera;
        for (uint32_t view = 0; view < 7; ++view) {
            put_float(camera, 0.0f);
            put_float(camera, 22.0f + 3.0f * static_cast<float>(view));
            put_float(camera, -36.0f - 4.0f * static_cast<float>(view));
        }
        for (float v : {0.0f, 2.0f, 6.0f}) put_float(camera, v);
        const uint32_t camera_record = cartridge.add_data(camera, "face-off camera", 4);
        Region zones = cartridge.place_guest(0x800A4D58, 12 * 5, "face-off zones");
        for (uint32_t z = 0; z < 5; ++z) zones.u32(12 * z, camera_record).u32(12 * z + 4, 6).u32(12 * z + 8, formation_array);

        cartridge.place_guest(0x800A4CE0, 60, "skills game rows, team without a user").bytes(0, row_list(five_rows, 5, 1.0f));
        cartridge.place_guest(0x800A4D1C, 60, "skills game rows, team with a user").bytes(0, row_list(five_rows, 5, 1.0f));
        place_halves(cartridge, 0x800AD528, {0x01, 0x02, 0x04, 0x20, 0x40}, "face-off position masks");
        place_bytes(cartridge, 0x800AD534, {4, 0, 2, 1, 3}, "face-off position order");
        // The positions by the skaters in play of a line (slots 0-2 forwards, 3-4 defenders):
        // five, four (one forward off), three (the centre and the defenders; the style's three
        // are the first of the five).
        place_bytes(cartridge, 0x800AD518, {0, 2, 4, 1, 3}, "positions of five skaters");
        place_bytes(cartridge, 0x800AD520, {0, 4, 1, 3}, "positions of four skaters");
        place_bytes(cartridge, 0x800AD524, {4, 1, 3}, "positions of three skaters");

        place_floats(cartridge, 0x800A4DBC, {0.0f, 40.0f, -70.0f}, "period start camera offset");
        place_floats(cartridge, 0x800A4DC8, {5.0f, 0.0f, 3.0f}, "referee's place from the spot");
        Region referee = cartridge.place_guest(0x800A4D94, 40, "referee profile");
        referee.text(0, "REFEREE", 12).u8(0x16, 0).u8(0x1A, 70).u8(0x1D, 50).u8(0x1E, 0);
    }

    const Constant puck[] = {
        {0x800B4D88, Constant::F64, 0.1, "puck: time a shot is not touched"},
        {0x800B4D90, Constant::F64, 0.15, "puck: time a pass is not touched by the opponents"},
        {0x800B4D98, Constant::F64, 0.3, "puck: hold time of a wind-up from which it can be stolen"},
        {0x800B4DA0, Constant::F64, 0.2, "puck: time a shot is not taken"},
        {0x800B4DA8, Constant::F64, 0.15, "puck trail: half-width step"},
        {0x800B4DB0, Constant::F64, 1.0, "puck marker: factor of the tuned scales"},
        {0x800B4DB8, Constant::F64, 0.5, "puck marker: eye-height factor"},
        {0x800B4DC0, Constant::F64, 0.15, "puck colour: period of a step"},
        {0x800B4DC8, Constant::F64, 0.02, "puck indicator: scale per unit of distance"},
        {0x800B4DD0, Constant::F64, 50.0, "puck trail: speed from which it shows"},
        {0x800B4DD8, Constant::F64, 0.1, "goal marker: first frame's time"},
        {0x800B4DE0, Constant::F64, 0.1, "goal marker: time of each frame"},
        {0x800B4DE8, Constant::F32, 1.0, "pass: scale of the tuned speed bounds"},
        {0x800B4DEC, Constant::F32, 30.0, "pass: slowest pass without the tuned bounds"},
        {0x800B4DF0, Constant::F64, 0.1, "pass: shortest flight time"},
        {0x800B4DF8, Constant::F64, 0.8, "pass: flight time factor of a pass too slow"},
        {0x800B4E00, Constant::F64, 1.25, "pass: flight time factor of a pass too fast"},
    };
    place_constants(cartridge, puck);
    // Colours: the puck's four display colours (RGBA), then 16-bit indicator colours in the low
    // halves of words: a holder without a user, the loose cycle, a fast loose puck, the trail
    // and the hot trail; the users' colours (red, blue, yellow, green).
    place_words(cartridge, 0x800A65E4, {0x202020FF, 0x303030FF, 0x404040FF, 0x303030FF}, "puck colours");
    place_words(cartridge, 0x800A6600, {0xFFFF, 0xFFFF, 0xF7BD, 0xEF7B, 0xF7BD, 0, 0, 0xFFC1, 0x7BDF, 0xF801},
                "puck indicator colours");
    place_halves(cartridge, 0x800A5810, {static_cast<int16_t>(0xF801), 0x003F, static_cast<int16_t>(0xFFC1), 0x07C1},
                 "user colours");

    const Constant steering[] = {
        {0x800ACCA0, Constant::F32, 0.0, "prediction beyond the boards: put back across"},
        {0x800ACCA4, Constant::F32, 3.0, "prediction beyond the boards: put back inside"},
        {0x800ACCA8, Constant::F32, 0.0, "prediction beyond the boards: put back up"},
        {0x800ACCB0, Constant::F64, 0.5, "threat: time a swerve side is held"},
        {0x800ACCB8, Constant::F64, 0.0, "threat on side 1: bearing window, from"},
        {0x800ACCC0, Constant::F64, pi, "threat on side 1: bearing window, to"},
        {0x800ACCC8, Constant::F64, 0.3, "threat on side 1: bearing kept within the window"},
        {0x800ACCD0, Constant::F64, -2.8, "threat on side 1: bearing kept outside it"},
        {0x800ACCD8, Constant::F64, -pi, "threat on side 0: bearing window, from"},
        {0x800ACCE0, Constant::F64, 0.0, "threat on side 0: bearing window, to"},
        {0x800ACCE8, Constant::F64, -0.3, "threat on side 0: bearing kept within the window"},
        {0x800ACCF0, Constant::F64, 2.8, "threat on side 0: bearing kept outside it"},
        {0x800ACCF8, Constant::F64, 0.03, "swerve on side 1: turn lost per unit of distance"},
        {0x800ACD00, Constant::F64, 1.0, "swerve on side 1: its factor"},
        {0x800ACD08, Constant::F64, 1.2, "swerve on side 1: turn at close range"},
        {0x800ACD10, Constant::F64, 0.03, "swerve on side 0: turn lost per unit of distance"},
        {0x800ACD18, Constant::F64, 1.0, "swerve on side 0: its factor"},
        {0x800ACD20, Constant::F64, 1.2, "swerve on side 0: turn at close range"},
        {0x800ACD28, Constant::F32, 1.3, "threat: range factor of the current threat"},
        {0x800ACD2C, Constant::F32, 0.8, "threat: score weight of the current threat"},
        {0x800ACD30, Constant::F32, 0.35, "blocked headings: half-width of a player"},
        {0x800ACD34, Constant::F32, pi, "blocked headings: wrap limit of a bearing change"},
        {0x800ACD38, Constant::F32, 2 * pi, "blocked headings: a full turn"},
        {0x800ACD3C, Constant::F32, 0.5, "blocked headings: a fast bearing change"},
        {0x800ACD40, Constant::F32, pi / 2, "blocked headings: a quarter turn"},
        {0x800ACD44, Constant::F32, pi, "blocked headings: the end board behind"},
        {0x800ACD48, Constant::F32, pi, "blocked headings: corner reference"},
        {0x800ACD4C, Constant::F32, pi, "blocked headings: team 1's line heading"},
        {0x800ACD50, Constant::F32, pi, "blocked headings: straight behind"},
        {0x800ACD54, Constant::F32, 1.5, "detour: box scale of the region codes"},
        {0x800ACD58, Constant::F64, 4.0, "detour: the nets' size in a fight"},
        {0x800ACD60, Constant::F64, 3.0, "steering: speed below which an arrived skater stops"},
        {0x800ACD68, Constant::F64, 8.0, "steering: closing speed below which an arrived skater brakes"},
        {0x800ACD70, Constant::F64, 2.0, "steering: speed at which a stopped skater faces its point"},
        {0x800ACD78, Constant::F64, -0.3, "steering: facing window, from"},
        {0x800ACD80, Constant::F64, 0.3, "steering: facing window, to"},
        {0x800ACD90, Constant::F64, 0.25, "puck player: share of the time the current one is let off"},
        {0x800ACD98, Constant::F64, 0.3, "covering the net: lead of the puck"},
        {0x800ACDA0, Constant::F32, 0.5, "covering the net: time limit"},
        {0x800ACDA4, Constant::F32, 0.5, "skating ahead: time limit"},
        {0x800ACDA8, Constant::F32, 0.5, "standing aside: time limit"},
        {0x800ACDB0, Constant::F64, 0.01, "checking: weight of a checking rating point"},
        {0x800ACDB8, Constant::F32, 0.15, "checking: level scale of the check delay"},
        {0x800ACDBC, Constant::F32, 0.15, "checking: level scale of the poke delay"},
        {0x800ACDC0, Constant::F64, -2.6, "checking: first target window, from"},
        {0x800ACDC8, Constant::F64, -1.2, "checking: first target window, to"},
        {0x800ACDD0, Constant::F64, 1.2, "checking: second target window, from"},
        {0x800ACDD8, Constant::F64, 2.6, "checking: second target window, to"},
        {0x800ACDE0, Constant::F64, -0.6, "checking: checker's window, from"},
        {0x800ACDE8, Constant::F64, 0.6, "checking: checker's window, to"},
        {0x800ACDF0, Constant::F32, 100.0, "pass lane: first clearance"},
        {0x800ACDF4, Constant::F32, 1.2, "pass lane: net margin"},
        {0x800ACDF8, Constant::F32, 0.0, "pass receiver: first best score"},
        {0x800ACE00, Constant::F64, 36.0, "shot hold: goalie reach, squared"},
        {0x800ACE08, Constant::F64, 40.0, "following play: a fast puck"},
        {0x800ACE10, Constant::F32, 0.5, "skills game guidance: time limit"},
        {0x800ACE18, Constant::F64, 0.5, "behaviour: order delay of a pass receiver"},
        {0x800ACE20, Constant::F64, 0.8, "penalty box: door angle open enough"},
        {0x800ACE28, Constant::F32, 12.0, "penalty box: lane on the smaller rink"},
        {0x800ACE30, Constant::F64, 0.5, "behaviour: share of a stick change kept"},
        {0x800ACE38, Constant::F64, 0.1, "behaviour: squared stick below which it drops"},
    };
    place_constants(cartridge, steering);

    const Constant tactics[] = {
        {0x800ACAC0, Constant::F64, 20.0, "marking the holder: least chase speed"},
        {0x800ACAC8, Constant::F64, 10.0, "marking the holder: time scale of the chase threshold"},
        {0x800ACAD0, Constant::F32, 5.0, "marking the holder: base of the chase threshold"},
        {0x800ACAD4, Constant::F32, 0.5, "marking points: lead time"},
        {0x800ACAD8, Constant::F32, 100.0, "marking: first best time"},
        {0x800ACAE0, Constant::F64, 0.8, "marking: share of the time of the former marker"},
        {0x800ACAE8, Constant::F64, 1.5, "marking: longest lead"},
        {0x800ACAF0, Constant::F64, 4.0, "match-up: longest useful time"},
        {0x800ACAF8, Constant::F32, 0.0, "match-up: score of a late defender"},
        {0x800ACB00, Constant::F64, 0.5, "match-up: threat of a skater off the puck"},
        {0x800ACB08, Constant::F32, 0.3, "match-up: threat in the far zone"},
        {0x800ACB0C, Constant::F32, 0.6, "match-up: threat in the middle zone"},
        {0x800ACB14, Constant::F32, 30.0, "match-up: speed of a turn"},
        {0x800ACB18, Constant::F32, 0.5, "match-up: time of a turn"},
        {0x800ACB20, Constant::F64, 4.0, "match-up: squared speed of a skater standing still"},
        {0x800ACB28, Constant::F32, 25.0, "match-up: speed of a chase of a still skater"},
        {0x800ACB2C, Constant::F32, 30.0, "match-up: acceleration of a chase"},
        {0x800ACB30, Constant::F32, 30.0, "match-up: speed of a chase"},
        {0x800ACB34, Constant::F32, 0.5, "match-up: prediction lead"},
        {0x800ACB38, Constant::F32, 1.0, "zone coverage: hold time"},
        {0x800ACB3C, Constant::F32, 1.0, "covering: hold time"},
        {0x800ACB40, Constant::F64, 0.3, "guarding: threat at or below which the net is covered"},
        {0x800ACB48, Constant::F32, 1.0, "guarding: hold time"},
        {0x800ACB50, Constant::F64, 0.6, "release: match-up score of role 0 that frees a role"},
        {0x800ACB58, Constant::F64, 0.6, "release: match-up score of a teammate that frees a role"},
        {0x800ACB60, Constant::F64, 0.5, "defence pair: match-up score of a suited defender"},
    };
    place_constants(cartridge, tactics);

    const Constant faceoffs[] = {
        {0x800AD54C, Constant::F32, 0.4, "face-off: spread of the computer taker's reaction"},
        {0x800AD550, Constant::F64, 0.2, "face-off: reaction offset subtracted"},
        {0x800AD558, Constant::F64, 0.35, "face-off: reaction offset added"},
        // The draw compares clip start times on the game clock, which runs from boot: the first
        // bound lies beyond any time a game reaches.
        {0x800AD560, Constant::F32, 1.0e30, "face-off: latest draw start that can win"},
        {0x800AD564, Constant::F32, 0.3, "roster: fatigue gap that changes the goalie"},
        {0x800AD568, Constant::F32, 0.2, "roster: fatigue gap that changes the line"},
        {0x800AD56C, Constant::F32, 69.0, "face-off: end spot after a fight on the larger rink"},
        {0x800AD570, Constant::F32, 0.0, "face-off: least time left kept in a decided period"},
    };
    place_constants(cartridge, faceoffs);

    // Goalies.
    place_words(cartridge, 0x800ADE6C, {0, 3, 2, 1, 6, 5, 4}, "goalie save style remap");
    place_words(cartridge, 0x800ADEB0, {0, 3, 2, 1, 6, 5, 4, 7}, "aim index mirror of team 1");
    const Constant goalies[] = {
        {0x800ADED0, Constant::F64, 0.5, "shot judgement: small-lead factor"},
        {0x800ADED8, Constant::F64, 0.15, "shot judgement: pressure factor"},
        {0x800ADEE0, Constant::F64, 0.2, "shot judgement: pressure factor in overtime"},
        {0x800ADEE8, Constant::F32, 1.2, "shot judgement: one-timer factor"},
        {0x800ADEEC, Constant::F32, 0.05, "shot judgement: skill factor of a computer shooter"},
        {0x800ADEF0, Constant::F32, 0.05, "shot judgement: skill factor against a computer goalie"},
        {0x800ADEF4, Constant::F32, 0.02, "shot judgement: spot factor"},
        {0x800ADEF8, Constant::F32, 0.5, "shot judgement: facing factor"},
        {0x800ADEFC, Constant::F32, 0.01, "shot judgement: shooter factor"},
        {0x800ADF00, Constant::F32, 0.9, "shot judgement: goalie factor"},
        {0x800ADF04, Constant::F32, 0.05, "shot judgement: score factor"},
        {0x800ADF08, Constant::F64, -0.75, "shot judgement: far side, from"},
        {0x800ADF10, Constant::F64, 0.75, "shot judgement: far side, to"},
        {0x800ADF18, Constant::F64, 0.0, "shot judgement: offset of a new miss index"},
        {0x800ADF20, Constant::F64, 0.5, "goalie pass: receiver look-ahead"},
        {0x800ADF28, Constant::F64, pi, "goalie pass: team 1's angle mirror"},
        {0x800ADF30, Constant::F64, 1.3, "goalie pass: angle window, to"},
        {0x800ADF38, Constant::F64, -1.3, "goalie pass: angle window, from"},
        {0x800ADF40, Constant::F32, 1.5, "goalie: teammate search factor"},
        {0x800ADF48, Constant::F64, pi, "goalie: team 1's threat mirror"},
        {0x800ADF50, Constant::F64, pi, "goalie: team 1's puck mirror"},
        {0x800ADF98, Constant::F64, 0.6, "holding goalie: threat side, to"},
        {0x800ADFA0, Constant::F32, 0.5, "holding goalie: yaw on the high side"},
        {0x800ADFA8, Constant::F64, -0.6, "holding goalie: threat side, from"},
        {0x800ADFB0, Constant::F32, -0.5, "holding goalie: yaw on the low side"},
        {0x800ADFB4, Constant::F32, 0.8, "holding goalie: yaw to the right"},
        {0x800ADFB8, Constant::F32, -0.8, "holding goalie: yaw to the left"},
        {0x800ADFC0, Constant::F64, pi, "goalie: team 1's mirror of the fight point"},
        {0x800ADFC8, Constant::F64, 1.2, "goalie: widest angle of a stick play"},
        {0x800ADFD0, Constant::F64, 1.2, "goalie: yaw limit, high"},
        {0x800ADFD8, Constant::F32, 1.2, "goalie: yaw at the high limit"},
        {0x800ADFE0, Constant::F64, -1.2, "goalie: yaw limit, low"},
        {0x800ADFE8, Constant::F32, -1.2, "goalie: yaw at the low limit"},
        {0x800ADFF0, Constant::F64, 0.05, "goalie: yaw hysteresis"},
        {0x800AE094, Constant::F32, 0.4, "goalie: rebound off the pads and stick"},
        {0x800AE098, Constant::F32, 0.25, "goalie: rebound off the body"},
        {0x800AE0A0, Constant::F64, 3.0, "goalie: rebound height limit"},
        {0x800AE0A8, Constant::F64, 0.8, "goalie: play-the-puck window, to"},
        {0x800AE0B0, Constant::F64, -0.8, "goalie: play-the-puck window, from"},
        {0x800AE0B8, Constant::F32, 1.0, "goalie: poke speed factor"},
        {0x800AE0C0, Constant::F64, 0.8, "goalie: challenge window, to"},
        {0x800AE0C8, Constant::F64, -0.8, "goalie: challenge window, from"},
        {0x800AE0D0, Constant::F64, pi, "goalie: team 0's heading mirror"},
        {0x800AE0D8, Constant::F64, 0.3, "goalie: challenge turn to the left"},
        {0x800AE0E0, Constant::F64, -0.3, "goalie: challenge turn to the right"},
        {0x800AE0E8, Constant::F64, 0.01, "goalie: position snap"},
        {0x800AE0F0, Constant::F64, pi, "goalie: turn rate, and team 1's heading mirror"},
        {0x800AE0F8, Constant::F64, 0.01, "goalie: yaw snap"},
        {0x800AE100, Constant::F64, 0.0, "goalie: model offset along its up axis"},
        {0x800AE108, Constant::F32, 1.0, "goalie: scale of the check threshold"},
        {0x800AE110, Constant::F64, 0.15, "goal: height of the lower aim row"},
        {0x800AE118, Constant::F64, 0.7, "goal: height of the upper aim row"},
        {0x800AE120, Constant::F64, 0.3, "goal: height of a miss at the side"},
        {0x800AE128, Constant::F64, 1.3, "goal: height of a miss at the centre"},
        {0x800AE130, Constant::F64, -1.0, "goal: inset of a miss from the post"},
    };
    place_constants(cartridge, goalies);

    // Skater movement, falls, reverse skating, reception, wind-ups and shots.
    const Constant movement[] = {
        {0x800AE330, Constant::F32, 0.0, "contact check: test point across"},
        {0x800AE334, Constant::F32, 0.0, "contact check: test point up"},
        {0x800AE338, Constant::F32, 2.0, "contact check: test point ahead"},
        {0x800AE33C, Constant::F32, pi, "fast turn: offset of a skater skating backwards"},
        {0x800AE340, Constant::F32, 0.5, "fast turn: limit while turning"},
        {0x800AE344, Constant::F32, 0.7, "fast turn: limit"},
        {0x800AE348, Constant::F64, 0.15, "contact check: look-ahead"},
        {0x800AE3C8, Constant::F64, pi / 2, "board reaction: angle base"},
        {0x800AE3D0, Constant::F64, -0.5, "board reaction: head-on window, from"},
        {0x800AE3D8, Constant::F64, 0.5, "board reaction: head-on window, to"},
        {0x800AE5A0, Constant::F32, pi, "slow turn: offset of a skater skating backwards"},
        {0x800AE5A8, Constant::F64, pi / 2, "slow turn: largest turn that keeps the offset"},
        {0x800AE5B0, Constant::F32, -0.3, "sharp turn: lower limit at a low sideways speed"},
        {0x800AE5B4, Constant::F32, 0.3, "sharp turn: upper limit at a low sideways speed"},
        {0x800AE5B8, Constant::F64, 2.0, "sharp turn: turn that stops"},
        {0x800AE5C0, Constant::F32, -0.3, "sharp turn: lower limit of a small error"},
        {0x800AE5C4, Constant::F32, 0.3, "sharp turn: upper limit of a small error"},
        {0x800AE5C8, Constant::F32, pi, "sharp turn: offset of a skater skating backwards"},
        {0x800AE5CC, Constant::F32, pi / 2, "skid stop: offset of its heading from the travel"},
        {0x800AE5D0, Constant::F64, -2.0, "skid stop: lower limit of the heading correction"},
        {0x800AE5D8, Constant::F32, pi, "skid stop: heading correction"},
        {0x800AE5E0, Constant::F64, 0.3, "skid stop: turn to the right"},
        {0x800AE5E8, Constant::F64, -0.3, "skid stop: turn to the left"},
        {0x800AE5F0, Constant::F64, 0.3, "reception: time after a puck change before a loose puck is chased"},
        {0x800AE5F8, Constant::F64, 0.1, "poke timing: prediction step"},
        {0x800AE600, Constant::F64, 0.5, "poke: straight band, to"},
        {0x800AE608, Constant::F64, -0.5, "poke: straight band, from"},
        {0x800AE610, Constant::F64, 36.0, "poke: squared distance behind the holder"},
        {0x800AE618, Constant::F64, 0.0, "poke straight: offset with the other hand"},
        {0x800AE620, Constant::F64, 0.0, "poke straight: offset"},
        {0x800AE628, Constant::F64, 1.5, "poke right: band, to"},
        {0x800AE630, Constant::F64, 0.6, "poke right: offset with the other hand"},
        {0x800AE638, Constant::F64, 0.6, "poke right: offset"},
        {0x800AE640, Constant::F64, -1.5, "poke left: band, from"},
        {0x800AE648, Constant::F64, -0.6, "poke left: offset with the other hand"},
        {0x800AE650, Constant::F64, -0.6, "poke left: offset"},
        {0x800AE658, Constant::F64, -1.0, "steal: angle from the holder's facing, from"},
        {0x800AE660, Constant::F64, 1.0, "steal: angle from the holder's facing, to"},
        {0x800AE668, Constant::F32, 0.0, "pass: angle without a receiver"},
        {0x800AE670, Constant::F64, 0.8, "pass: cone of the receivers ahead"},
        {0x800AE678, Constant::F64, -0.35, "wind-up: straight band, from"},
        {0x800AE680, Constant::F64, 0.35, "wind-up: straight band, to"},
        {0x800AE688, Constant::F32, -0.1, "wind-up straight: lower turn limit"},
        {0x800AE68C, Constant::F32, 0.1, "wind-up straight: upper turn limit"},
        {0x800AE690, Constant::F32, 0.6, "wind-up to the right: offset of the aim"},
        {0x800AE694, Constant::F32, -0.1, "wind-up to the right: lower turn limit"},
        {0x800AE698, Constant::F32, 0.1, "wind-up to the right: upper turn limit"},
        {0x800AE69C, Constant::F32, 0.6, "wind-up to the left: offset of the aim"},
        {0x800AE6A0, Constant::F32, -0.1, "wind-up to the left: lower turn limit"},
        {0x800AE6A4, Constant::F32, 0.1, "wind-up to the left: upper turn limit"},
        // Pass states by the receiver's angle: ahead, to the left, to the right, far right,
        // behind on the left.
        {0x800AE6A8, Constant::F64, -0.5, "pass ahead, from"},
        {0x800AE6B0, Constant::F64, 0.5, "pass ahead, to"},
        {0x800AE6B8, Constant::F64, -1.6, "pass to the left, from"},
        {0x800AE6C0, Constant::F64, 0.5, "pass to the right, from"},
        {0x800AE6C8, Constant::F64, 1.6, "pass to the right, to"},
        {0x800AE6D0, Constant::F64, 1.6, "pass far to the right, from"},
        {0x800AE6D8, Constant::F64, pi + 0.01, "pass far to the right, to"},
        {0x800AE6E0, Constant::F64, -pi - 0.01, "pass far to the left, from"},
        {0x800AE6E8, Constant::F64, 0.8, "face-off: widest receiver angle of the forehand stance"},
        {0x800AE6F0, Constant::F64, 1.6, "face-off: widest receiver angle of the forehand draw"},
        {0x800AE6F8, Constant::F64, 1.0, "dive: widest angle to the puck of a side dive"},
        {0x800AE700, Constant::F64, 15.0, "dive: least speed"},
        {0x800AE708, Constant::F32, 15.0, "dive: speed of a slow diver"},
        {0x800AE75C, Constant::F32, -0.2, "dive: lower limit of the turn towards the holder"},
        {0x800AE760, Constant::F32, 0.2, "dive: upper limit of the turn towards the holder"},
        {0x800AE788, Constant::F64, pi / 180, "reverse skating: the carrier window's degree"},
        {0x800AE790, Constant::F64, pi / 180, "reverse skating: the aim window's degree"},
        {0x800AE798, Constant::F64, 2.4, "reverse skating: turn window, from"},
        {0x800AE7A0, Constant::F64, pi, "reverse skating: turn window, to"},
        {0x800AE7A8, Constant::F64, -0.6, "reverse skating: hold window, from"},
        {0x800AE7B0, Constant::F64, 0.6, "reverse skating: hold window, to"},
        {0x800AE7B8, Constant::F64, 2.0, "movement: speed from which the travel angle follows the velocity"},
        {0x800AE7C0, Constant::F64, 1.2, "movement: turn limit to the right at speed"},
        {0x800AE7C8, Constant::F64, -1.2, "movement: turn limit to the left at speed"},
        {0x800AE7D0, Constant::F32, -0.15, "movement: lower limit of a slow turn with the stick"},
        {0x800AE7D4, Constant::F32, 0.15, "movement: upper limit of a slow turn with the stick"},
        {0x800AE7D8, Constant::F32, -0.3, "movement: lower limit of a slow turn without it"},
        {0x800AE7DC, Constant::F32, 0.3, "movement: upper limit of a slow turn without it"},
    };
    place_constants(cartridge, movement);
    // The speed below which a fallen skater gets up, by fall state.
    place_floats(cartridge, 0x800AE738, {8.0f, 6.0f, 8.0f, 6.0f, 8.0f, 6.0f, 8.0f, 6.0f, 8.0f}, "get-up speeds");

    // Shots, by kind: the charge's end of the early segment, its end of the rising segment and
    // the falling segment's slope, for the wrist, snap, slap, crease, side slap, side snap and
    // other shots.
    place_floats(cartridge, 0x800B4E58, {0.15f, 0.75f, 0.34f, 0.1f, 0.96f, 0.4f, 1.0f, 0.36f, 0.05f, 0.17f, 1.73f,
                                         0.3f, 0.9f, 0.35f, 0.1f, 0.96f, 0.1f, 0.96f},
                 "shot charge parameters");
    const Constant shots[] = {
        {0x800B4EA0, Constant::F64, 1.0, "shot: largest turn counted as it is"},
        {0x800B4EA8, Constant::F32, pi / 2, "shot: turn counted past it"},
        {0x800B4EB0, Constant::F64, 5.0, "clearing shot: speed per second of hold"},
        {0x800B4EB8, Constant::F64, 1.0, "clearing shot: hold factor"},
        {0x800B4EC0, Constant::F64, 30.0, "clearing shot: speed per hundred units of distance"},
        {0x800B4EC8, Constant::F64, 45.0, "clearing shot: base speed"},
        {0x800B4ED0, Constant::F32, 100.0, "shot: range of the reseed draw"},
        {0x800B4ED8, Constant::F64, 0.5, "shot: slow-down of a short shot"},
        {0x800B4EE0, Constant::F64, 32.0, "shot: elevation factor"},
        // The hold time a shot of each kind stands for: wrist, slap, the two side slaps, crease,
        // the others.
        {0x800B4F38, Constant::F32, 0.75, "shot time: wrist"},
        {0x800B4F3C, Constant::F32, 1.0, "shot time: slap"},
        {0x800B4F40, Constant::F32, 0.9, "shot time: slap to the right"},
        {0x800B4F44, Constant::F32, 0.9, "shot time: slap to the left"},
        {0x800B4F48, Constant::F32, 0.17, "shot time: from the crease"},
        {0x800B4F4C, Constant::F32, 0.5, "shot time: the others"},
    };
    place_constants(cartridge, shots);

    // The aim table of a human shooter (zone rows of six codes) shares its first row with the
    // free-heading search's range: headings in (-pi, pi]; an interval starting at or above 0 is
    // also entered a turn lower, one ending at or below 0 a turn higher. A corner the shooter
    // picks is worth more than the spot the zone aims at.
    {
        Region headings = cartridge.place_guest(0x800B4B80, 0x800B4C40 - 0x800B4B80, "heading range and shot aim table");
        const float turn = static_cast<float>(2 * pi);
        const float range[9] = {static_cast<float>(-pi), turn, static_cast<float>(pi), turn, 0.0f, turn, 0.0f, turn, turn};
        for (uint32_t i = 0; i < 9; ++i) headings.f32(4 * i, range[i]);
        for (uint32_t code = 4; code <= 6; ++code) headings.f32(0x14 + 4 * code, 3.0f);
        for (uint32_t zone = 1; zone <= 6; ++zone) {
            for (uint32_t code = 1; code <= 6; ++code) headings.f32(0x14 + 24 * zone + 4 * code, code == zone ? 3.0f : 6.0f);
        }
    }
}

} // namespace brelk::cartridge
