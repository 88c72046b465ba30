// The rink: the smaller rink's size (the larger one's is built into the code), the net anchors and
// corner centres, the board normals and the other constant vectors, the nets' places, their
// collision box with the plates the puck bounces off, the goal-mouth and net-block boxes, the net
// part codes, the shots' aim points and the rink's shot grid; the physics bodies' and the loose
// puck's constants. The layouts are the game's. The values are our own, in the units of the
// larger rink (feet): the smaller rink is 128 by 56 with corners of radius 18, a net is 6 wide,
// 4 high and 3.5 deep, standing on the goal line with its mouth towards centre ice.
#include <bit>
#include <numbers>
#include <vector>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"
#include "players/services.hpp"

namespace brelk::cartridge {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float small_goal_line = 55.25f;  // built into the code, with the zone line at 17.0
constexpr float large_goal_line = 89.0f;

void put_be32(std::vector<uint8_t>& out, float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (24 - 8 * i)));
}

// A flat rectangular plate of a collision object: its origin, its three axes (the second its
// normal, the plate lying along the first and third), and its size along the first and third.
struct Plate {
    uint8_t kind;      // 1 the net's mesh, 2 its iron frame, 3 a solid board
    bool two_sided;
    float origin[3];
    float axes[3][3];
    float along_x;
    float along_z;
};

// A CollisionBox and its plates, their records and outlines in the game's data; returns the
// box's guest address.
void place_box(Cartridge& cartridge, uint32_t address, const std::string& name, const float low[3], const float high[3],
               const std::vector<Plate>& plates) {
    uint32_t parts = 0;
    if (!plates.empty()) {
        std::vector<uint8_t> records;
        std::vector<uint32_t> outlines;
        for (std::size_t i = 0; i < plates.size(); ++i) {
            // The outline from the origin: up the plate's third axis, across, and back down.
            std::vector<uint8_t> corners;
            for (float v : {0.0f, plates[i].along_z, plates[i].along_x, plates[i].along_z, plates[i].along_x, 0.0f}) {
                put_be32(corners, v);
            }
            outlines.push_back(cartridge.add_data(corners, name + " plate " + std::to_string(i) + " outline", 4));
        }
        for (std::size_t i = 0; i < plates.size(); ++i) {
            const Plate& p = plates[i];
            records.push_back(p.kind);
            records.push_back(p.two_sided ? 1 : 0);
            records.push_back(0);
            records.push_back(4);  // four corners
            for (float v : p.origin) put_be32(records, v);
            for (const auto& row : p.axes) {
                for (float v : row) put_be32(records, v);
            }
            for (int k = 0; k < 4; ++k) records.push_back(static_cast<uint8_t>(outlines[i] >> (24 - 8 * k)));
        }
        parts = cartridge.add_data(records, name + " plates", 4);
    }
    Region box = cartridge.place_guest(address, 0x24, name);
    box.f32(0x00, high[0] - low[0]);
    for (uint32_t k = 0; k < 3; ++k) box.f32(0x04 + 4 * k, low[k]).f32(0x10 + 4 * k, high[k]);
    box.s16(0x1C, static_cast<int16_t>(plates.size())).u32(0x20, parts);
}

// Axes of a plate: across and up for a face towards +z, depth and up for a side, across and
// depth for the roof.
constexpr float facing_z[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
constexpr float facing_x[3][3] = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
constexpr float facing_minus_x[3][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}};
constexpr float facing_up[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};

Plate plate(uint8_t kind, bool two_sided, float x, float y, float z, const float (&axes)[3][3], float along_x, float along_z) {
    Plate p{kind, two_sided, {x, y, z}, {}, along_x, along_z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) p.axes[r][c] = axes[r][c];
    }
    return p;
}

// The shot grid: 24 rows along the rink from the attacked end boards (row 0) to the own end
// boards, 14 columns across. Each cell: its shot kinds (1 wrist, 4 snap, 2 slap, 8 a shot from
// the crease; 0x100 a clearing shot; 0x8000 the crease where a scoring shot may knock the goalie
// in), the aim code of a clearing shot (7 deep in the attacked zone), and the spot values of the
// kinds (wrist, slap and crease, snap, side shots).
std::vector<uint8_t> shot_grid() {
    std::vector<uint8_t> grid;
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 14; ++column) {
            const int off_centre = column < 7 ? 6 - column : column - 7;  // 0 in the two middle columns
            uint32_t kinds = 0;
            int32_t aim = 0;
            float wrist = 0, slap = 0, snap = 0, side = 0;
            if (row < 2) {  // behind the attacked net
                kinds = 4;
                wrist = slap = snap = side = 4.0f;
            } else if (row < 4 && off_centre == 0) {  // the crease
                kinds = 8 | 0x8000;
                wrist = 55.0f, slap = 60.0f, snap = 50.0f, side = 35.0f;
            } else if (row < 6 && off_centre <= 2) {  // the slot
                kinds = 1;
                wrist = 60.0f - 5.0f * static_cast<float>(off_centre), slap = 40.0f, snap = 50.0f, side = 30.0f;
            } else if (row < 8 && off_centre <= 3) {  // the high slot
                kinds = 4;
                wrist = 35.0f, slap = 35.0f, snap = 42.0f - 3.0f * static_cast<float>(off_centre), side = 25.0f;
            } else if (row < 8) {  // the wings, at a poor angle
                kinds = 1;
                wrist = 18.0f - static_cast<float>(off_centre), slap = 14.0f, snap = 16.0f, side = 12.0f;
            } else if (row < 10) {  // the points
                kinds = 2;
                wrist = 18.0f, slap = 26.0f - 2.0f * static_cast<float>(off_centre), snap = 20.0f, side = 15.0f;
            } else if (row < 15) {  // the neutral zone: long shots
                kinds = 2;
                wrist = slap = snap = side = 3.0f;
            } else {  // the own half: the puck is cleared deep
                kinds = 2 | 0x100;
                aim = 7;
                wrist = slap = snap = side = 1.0f;
            }
            for (uint32_t word : {kinds, static_cast<uint32_t>(aim)}) {
                for (int i = 0; i < 4; ++i) grid.push_back(static_cast<uint8_t>(word >> (24 - 8 * i)));
            }
            for (float v : {wrist, slap, snap, side}) put_be32(grid, v);
        }
    }
    return grid;
}

} // namespace

void add_rink_data(Cartridge& cartridge) {
    namespace pl = game::players;

    const Constant rink[] = {
        {0x800B4FC8, Constant::F32, 128.0, "smaller rink: length"},
        {0x800B4FCC, Constant::F32, 70.0, "smaller rink: width"},
        {0x800B4FD0, Constant::F32, 22.0, "smaller rink: corner radius"},
        // Zone grid factors: columns per unit across, rows per unit along (the larger rink's as
        // two factors).
        {0x800B501C, Constant::F32, 14.0 / 84.0, "zone grid: larger rink's columns per unit"},
        {0x800B5020, Constant::F32, 14.0 / 70.0, "zone grid: smaller rink's columns per unit"},
        {0x800B5024, Constant::F32, 0.5, "zone grid: larger rink's row factor"},
        {0x800B5028, Constant::F32, 48.0 / 200.0, "zone grid: larger rink's row scale"},
        {0x800B502C, Constant::F32, 24.0 / 129.0, "zone grid: smaller rink's rows per unit"},
    };
    place_constants(cartridge, rink);

    // The nets' records, then the rink points (whose first word doubles as the goal marker's
    // third record, which no puck position ever selects): the net anchors and corner centres
    // keep y 0 and the anchors x 0; the code writes the rest.
    place_words(cartridge, 0x800A6630, {pl::goal_nets.at(0), pl::goal_nets.at(1)}, "net records");
    cartridge.place_guest(pl::rink_points.at(0), 12 * 6, "rink points");
    // Each rink size's net places: net 0 on the -z goal line, net 1 on the +z one.
    place_floats(cartridge, 0x800A7040,
                 {0, 0, -small_goal_line, 0, 0, small_goal_line, 0, 0, -large_goal_line, 0, 0, large_goal_line}, "net places");

    // The third row of every contact frame, then the four board normals pointing into the rink
    // (the identity orientation and the vertical axis before them belong to the graphics'
    // constants).
    place_floats(cartridge, 0x800A7B6C, {0, 1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, -1}, "contact up and board normals");

    // The net in its own frame: mouth on the goal line (z 0) facing +z, 6 wide, 4 high, 3.5
    // deep. Skaters stop at its box; the puck bounces off its mesh (back and roof) and frame (the
    // sides), from outside as well as inside.
    const float net_low[3] = {-3.0f, 0.0f, -3.5f}, net_high[3] = {3.0f, 4.0f, 0.0f};
    place_box(cartridge, pl::net_box, "net box", net_low, net_high,
              {plate(1, true, -3.0f, -0.5f, -3.5f, facing_z, 6.0f, 4.5f),
               plate(2, true, -3.0f, -0.5f, 0.0f, facing_x, 3.5f, 4.5f),
               plate(2, true, 3.0f, -0.5f, 0.0f, facing_minus_x, 3.5f, 4.5f),
               plate(1, true, -3.0f, 4.0f, 0.0f, facing_up, 6.0f, 3.5f)});
    // The goal mouth: one plate across it on the goal line, met only from the rink's side.
    const float mouth_low[3] = {-3.0f, -0.5f, -1.0f}, mouth_high[3] = {3.0f, 4.0f, 1.0f};
    place_box(cartridge, 0x800A85F8, "goal-mouth box", mouth_low, mouth_high,
              {plate(1, false, -3.0f, -0.5f, 0.0f, facing_z, 6.0f, 4.5f)});
    // The net-block object: a wall across the mouth, met from either side.
    const float block_low[3] = {-3.5f, -0.5f, -1.0f}, block_high[3] = {3.5f, 4.5f, 1.0f};
    place_box(cartridge, 0x800A8738, "net-block box", block_low, block_high,
              {plate(3, true, -3.5f, -0.5f, 0.0f, facing_z, 7.0f, 5.0f)});

    // The net part a path runs into, by the region of its start around net 0 (1-8) and net 1
    // (10-17): the posts at the corners, the faces at the sides, the mouth in front, the back
    // behind; index 9 (no region at either net) hits nothing.
    {
        Region codes = cartridge.place_guest(0x800B4F80, 4 * 18, "net part codes");
        const int32_t by_region[8] = {14, 16, 12, 13, 15, 11, 9, 10};
        for (uint32_t k = 0; k < 8; ++k) codes.s32(4 * (1 + k), by_region[k]).s32(4 * (10 + k), by_region[k] + 8);
    }
    // Aim points, seen from a team attacking towards -z (the code mirrors them for the other):
    // deep in the attacked zone, its line, centre ice, the own line, and the attacked net.
    place_floats(cartridge, 0x800B4FE0,
                 {0, 0, -45.0f, 0, 0, -20.0f, 0, 0, 0, 0, 0, 20.0f, 0, 0, -small_goal_line}, "shot aim points");
    {
        const std::vector<uint8_t> grid = shot_grid();
        cartridge.place(0xB7790, static_cast<uint32_t>(grid.size()), "rink shot grid").bytes(0, grid);
    }

    const Constant boxes[] = {
        // A path whose ends lie both in front of a plate or both behind it misses it.
        {0x800B5D20, Constant::F64, 0.0, "plate test: height above a plate that misses it"},
        {0x800B5D28, Constant::F64, 0.0, "plate test: height below a plate that misses it"},
        {0x800B5D30, Constant::F32, 1000.0, "plate test: first best distance"},
        {0x800B5D34, Constant::F32, pi, "plate test: turn of a contact frame hit from behind"},
        {0x800B5DC8, Constant::F32, 0.0, "net: height of a net put back"},
        {0x800B5DD0, Constant::F64, 85.0, "net: impact speed that knocks it loose"},
        {0x800B5DD8, Constant::F64, 0.12, "net: kick factor of the impact"},
        {0x800B5DE0, Constant::F64, 0.05, "net: spin factor of the impact"},
        {0x800B5DE8, Constant::F32, pi, "net: net 1's turn about the vertical axis"},
    };
    place_constants(cartridge, boxes);

    // Physics bodies and the loose puck. A skater's mass is 4 and the puck's 0.4 (mass factors
    // 200 and 20 of the scale); g in feet per second squared.
    const Constant puck[] = {
        {0x800AFCDC, Constant::F32, 0.02, "body: mass scale"},
        {0x800AFCE0, Constant::F64, 32.0, "body: gravity"},
        {0x800AFCE8, Constant::F64, 4.0, "puck: spin factor about z"},
        {0x800AFCF0, Constant::F64, 3.0, "puck: spin factor about x"},
        {0x800AFCF8, Constant::F64, 0.0, "puck: reflection's reference angle"},
        {0x800AFD00, Constant::F64, 0.4, "puck: reflection's damping scale"},
        {0x800AFD08, Constant::F64, 0.15, "puck: ground height"},
        {0x800AFD10, Constant::F64, 0.35, "puck: bounce factor"},
        {0x800AFD18, Constant::F64, 0.05, "puck: floor test after a fall"},
        {0x800AFD20, Constant::F32, 0.05, "puck: floor height"},
        {0x800AFD24, Constant::F32, 0.6, "puck: restitution off the boards and a refused pick-up"},
        {0x800AFD28, Constant::F32, 0.3, "puck: restitution off a player"},
        {0x800AFD30, Constant::F64, 0.25, "puck: time before the releaser may touch it again"},
        {0x800AFD38, Constant::F32, 0.4, "puck: restitution off a solid plate"},
        {0x800AFD3C, Constant::F32, 0.7, "puck: restitution off the net's frame"},
        {0x800AFD40, Constant::F32, 0.15, "puck: restitution off the net's mesh"},
        {0x800AFD50, Constant::F32, 0.25, "puck: damping along the boards"},
        {0x800AFD58, Constant::F64, 0.05, "puck: overshoot left after a board contact"},
        {0x800AFD60, Constant::F64, 0.0012, "puck: ice drag factor"},
        {0x800AC810, Constant::F64, 0.2, "puck: time before it may touch its last player again"},
    };
    place_constants(cartridge, puck);
    // The nudge off a contact frame: along its normal.
    place_floats(cartridge, 0x800AFCA0, {0.0f, 0.05f, 0.0f}, "puck: nudge off a contact");

    // Scenery: the two penalty-box doors on the -x side board (the code scales them to the
    // smaller rink), opening half a turn and a little more in a second, the beacons' turn, and
    // the callbacks of the scene's object types: 0 and every key not in use nothing, 1 a door,
    // 2 a beacon, 3 a goal frame, 4 a net, 5 the front end's handle recorder.
    place_floats(cartridge, 0x800A7088, {-42.0f, 0.0f, -10.0f, -42.0f, 0.0f, 10.0f}, "penalty box doors' places");
    const Constant scenery[] = {
        {0x800B5D98, Constant::F32, -1.5, "door 0: angle it rests at when open"},
        {0x800B5DA0, Constant::F64, -1.5, "door 0: angle it opens to"},
        {0x800B5DA8, Constant::F32, 1.5, "door 1: angle it rests at when open"},
        {0x800B5DB0, Constant::F64, 1.5, "doors: opening rate, and door 1's open angle"},
        {0x800B5DB8, Constant::F32, 0.0, "doors: turn of the door object"},
        {0x800B5DC0, Constant::F64, 0.0, "doors: turn added when drawn"},
        {0x800B5DF0, Constant::F64, 4.0, "beacons: turn rate"},
        {0x800B65C0, Constant::F64, 1.0e-4, "segment volume: shortest segment"},
        // Play-rule flags: each team is filled with computer skaters (0x02 one, 0x04 the rest,
        // team 1's 0x08 and 0x10), which special games clear for a human's side; no other rule
        // is on at start.
        {0x800A442C, Constant::U32, 0x1E, "play-rule flags at start"},
    };
    place_constants(cartridge, scenery);
    {
        // The behaviour of each kind of scene node: none, a door, a goal light, a goal frame, a
        // net, a handle recorder, a statistics board; the other kinds none.
        const uint32_t callbacks[10][2] = {{0x80071D48, 0}, {0x80070D10, 1}, {0x80071AC0, 2}, {0x80071880, 3},
                                           {0x80071530, 4}, {0x800717FC, 5}, {0x8006BB3C, 6}, {0x80071D48, 7},
                                           {0x80071D48, 8}, {0x80071D48, 9}};
        Region table = cartridge.place_guest(0x800A6FF0, 8 * 10, "scene object callbacks");
        for (uint32_t i = 0; i < 10; ++i) table.u32(8 * i, callbacks[i][0]).u32(8 * i + 4, callbacks[i][1]);
    }
}

} // namespace brelk::cartridge
