// The play tuning record that the game installs at start-up, and the few constants of the level
// choice beside it. The record's layout is the game's: a thrust table by speed band and puck
// situation, scalar speeds and factors, and tables of seven values indexed by a skater's play
// level (0-6), most of them in pairs: the first for a team with a human skater active, the
// second for a computer team. A goalie's level is always 0, so the goalie's tables count by
// their first value only. The values are our own: levels 0-2 are easy computer teams, 3 the
// middle, 6 the level of a game between two human sides; a computer team grows quicker, surer
// and harder to beat with its level, while the human side's tables stay even.
#include <array>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr uint32_t tuning_record = 0x800A6780;
constexpr uint32_t tuning_size = 0x834;

using Levels = std::array<float, 7>;

// Seven values rising (or falling) evenly from the first to the last level.
Levels ramp(float first, float last) {
    Levels levels{};
    for (int i = 0; i < 7; ++i) levels[static_cast<std::size_t>(i)] = first + (last - first) * static_cast<float>(i) / 6.0f;
    return levels;
}
Levels even(float value) { return ramp(value, value); }

struct Table {
    uint32_t offset;
    Levels levels;
};
struct Scalar {
    uint32_t offset;
    float value;
};

// Forward thrust by speed band (rows of 4 units of speed from 0 to 36 and more) and situation:
// a human skater with the puck free or a team-mate's, with the puck, against an opponent's
// holder; then the same for a computer skater. It falls with speed, so that the ground drag
// meets it near 30 units a second.
constexpr float band_thrust[10] = {120.0f, 118.0f, 114.0f, 108.0f, 100.0f, 92.0f, 86.0f, 82.0f, 76.0f, 70.0f};
constexpr float situation_share[6] = {1.0f, 0.94f, 1.02f, 0.97f, 0.91f, 0.99f};

const Scalar scalars[] = {
    {0x0F0, 0.15f},   // least time between two firings of one input trigger
    {0x0F4, 1.0f},    // weight of the skating rating in the thrust
    {0x0F8, 0.5f},    // the same at level 6
    {0x0FC, 72.0f},   // puck speed of a wrist shot
    {0x100, 96.0f},   // of a slap shot and the side slap shots
    {0x104, 82.0f},   // of a snap shot and the other side shots
    {0x108, 60.0f},   // of a shot from the crease
    // Speed-burst impulse and the speed it may reach: a human skater with the puck free or a
    // team-mate's, with the puck, against an opponent's holder; then a computer skater.
    {0x10C, 8.0f}, {0x110, 6.0f}, {0x114, 9.0f},
    {0x118, 7.0f}, {0x11C, 5.0f}, {0x120, 8.0f},
    {0x124, 36.0f}, {0x128, 33.0f}, {0x12C, 37.0f},
    {0x130, 35.0f}, {0x134, 32.0f}, {0x138, 36.0f},
    {0x13C, 40.0f},   // slowest and fastest pass
    {0x140, 80.0f},
    {0x144, 0.5f},    // first guess of a pass's flight time
    {0x498, 8.0f},    // the goalie's bonus against a shot within 4 s of the clock's start
    // Level choice from the users' statistics: weight of the base level and of three counters,
    // six rising thresholds, two caps.
    {0x4A0, 1.0f}, {0x4A4, 0.15f}, {0x4A8, 0.1f}, {0x4AC, 0.05f},
    {0x4B0, 1.0f}, {0x4B4, 2.0f}, {0x4B8, 3.0f}, {0x4BC, 4.0f}, {0x4C0, 5.0f}, {0x4C4, 6.0f},
    {0x4C8, 1.5f}, {0x4CC, 3.0f},
    // The scale of the puck and its ice marker by their depth before the camera: the factor of
    // the depth ramp, the largest scale, and the depth from which they keep the size they are
    // modelled at. Near the camera they shrink (to half at depth 0, the face-off's scale); from
    // half that depth on they are drawn as modelled, so the scale meets the unscaled size.
    {0x4E4, 1.0f}, {0x4E8, 1.0f}, {0x4EC, 20.0f},
    {0x54C, 2.5f},    // the score banner's time after a goal
    {0x82C, 18.0f},   // closing speed of a hard ordinary hit
    {0x830, 1.0f},    // weight of the checking rating in the checking delays
};

const Table tables[] = {
    // Shot strength: the spot's base rating, the bonus of a scoring shot, of a clear shooting
    // line and of the turn to the shot; the early (negative) and late charge ratings.
    {0x148, even(10.0f)}, {0x164, ramp(5.0f, 16.0f)},
    {0x1B8, even(10.0f)}, {0x1D4, ramp(6.0f, 14.0f)},
    {0x1F0, even(8.0f)}, {0x20C, ramp(5.0f, 11.0f)},
    {0x228, even(8.0f)},
    {0x2B4, even(-4.0f)},
    {0x2D0, even(8.0f)},
    // Shot judgement: the pressure added in overtime, the pressure per shot, and the weight of
    // the score difference.
    {0x180, even(2.0f)}, {0x19C, ramp(1.0f, 3.0f)},
    {0x244, even(1.0f)}, {0x260, ramp(0.7f, 1.3f)},
    {0x27C, even(3.0f)}, {0x298, ramp(1.0f, 4.0f)},
    // Goalie: the goals-against factor of its lead test, the bonus of a comfortable lead.
    {0x2EC, even(1.0f)},
    {0x324, even(10.0f)}, {0x340, ramp(6.0f, 12.0f)},
    // Favourite shooting spots: the bonuses of the first and second spot (the first-spot pair
    // and the second-spot pair interleave).
    {0x35C, even(6.0f)}, {0x378, even(4.0f)}, {0x394, ramp(3.0f, 8.0f)}, {0x3B0, ramp(2.0f, 5.0f)},
    // The weight of the shot strength in the judgement.
    {0x3CC, ramp(0.45f, 0.6f)},
    // Goalie ratings (first values): reaction speed bonus, threat range, the check threshold,
    // the reductions at its weak spots.
    {0x3E8, even(1.0f)}, {0x404, even(1.0f)},
    {0x428, even(8.0f)}, {0x444, even(5.0f)}, {0x460, even(8.0f)}, {0x47C, even(5.0f)},
    // Timed effects: how long they last; the power check's cooldown.
    {0x554, even(1.5f)}, {0x570, ramp(3.0f, 2.0f)}, {0x58C, even(1.5f)},
    // Bonus of a team trailing... by score 0, 1 and 2 of its own.
    {0x5A8, even(6.0f)}, {0x5C4, even(4.0f)}, {0x5E0, even(2.0f)},
    // Thrust scale of striding and of gliding turns.
    {0x5FC, even(1.0f)}, {0x618, ramp(0.88f, 1.08f)},
    {0x634, even(1.0f)}, {0x650, ramp(0.9f, 1.06f)},
    // Computer decisions: the check delay, the pass delay, the power-shot time, the marking
    // distance and its deep shift, the poke delay, the chase speed, the one-timer margin and the
    // shot-blocking cone.
    {0x66C, even(0.6f)}, {0x688, ramp(0.9f, 0.35f)},
    {0x6A4, ramp(3.0f, 1.5f)},
    {0x6DC, ramp(1.2f, 0.6f)},
    {0x714, ramp(14.0f, 6.0f)},
    {0x730, ramp(2.0f, 6.0f)},
    {0x74C, even(0.8f)}, {0x768, ramp(1.2f, 0.5f)},
    {0x784, even(30.0f)}, {0x7A0, ramp(26.0f, 34.0f)},
    {0x7BC, ramp(14.0f, 6.0f)},
    {0x7D8, even(0.3f)}, {0x7F4, ramp(0.2f, 0.4f)},
    // The fight meter's step per hit.
    {0x810, ramp(0.6f, 1.2f)},
};

} // namespace

void add_tuning_data(Cartridge& cartridge) {
    Region record = cartridge.place_guest(tuning_record, tuning_size, "play tuning record");
    for (uint32_t row = 0; row < 10; ++row) {
        for (uint32_t column = 0; column < 6; ++column) record.f32(24 * row + 4 * column, band_thrust[row] * situation_share[column]);
    }
    for (const Scalar& s : scalars) record.f32(s.offset, s.value);
    for (const Table& t : tables) {
        for (uint32_t i = 0; i < 7; ++i) record.f32(t.offset + 4 * i, t.levels[i]);
    }
    // The goalie's threat range and check threshold lie inside the reaction-speed table's
    // second half, where a goalie (level 0) never reads.
    record.f32(0x420, 40.0f).f32(0x424, 1.0f);

    const Constant level_choice[] = {
        {0x800B5D40, Constant::F32, 0.1, "level choice: factor of the base level"},
        {0x800B5D44, Constant::F32, 0.6, "level choice: base of the win-share divisor"},
        {0x800B5D48, Constant::F64, 0.5, "level adjustment: shot ratio below which a trailing side drops"},
    };
    place_constants(cartridge, level_choice);
    // The statistics block of a team without a user's record, all counters 0; a cleared team's
    // data record too (its byte +63 names no highlighted slot).
    cartridge.place_guest(0x800A66F0, 0x40, "default statistics block");
}

} // namespace brelk::cartridge
