// The fatigue of every line position and goalie of both teams: the per-frame rise from what the
// players do, the recovery of the lines that sit out, and the rest between periods.
#include <cmath>
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::graphics;
namespace players = brelk::game::simulation::players;

namespace {

// Rates of the game's constant data (ROM floats), per minute of a five-minute period.
constexpr uint32_t extra_rate = 0x800B6350;
constexpr uint32_t fast_rate = 0x800B6354;
constexpr uint32_t slow_rate = 0x800B6370;
constexpr uint32_t goalie_rate = 0x800B63F8;
constexpr uint32_t line_rest_rate = 0x800B63FC;
constexpr uint32_t goalie_rest_factor = 0x800B6400;

constexpr uint32_t lines = 3;
constexpr uint32_t positions = 5;

uint32_t line_value(uint32_t team, int32_t line, int32_t position) {
    return line_fatigue + 60u * team + 20u * static_cast<uint32_t>(line) + 4u * static_cast<uint32_t>(position);
}
uint32_t goalie_value(uint32_t team, uint32_t goalie) { return goalie_fatigue + 8u * team + 4u * goalie; }

// 5.0 over the period length: the rates are given for a five-minute period.
float period_scale(const uint8_t* rdram) { return 5.0f / get(rdram, front_end::game_options, front_end::game_option::period_length); }
float rate_of(const uint8_t* rdram, uint32_t rom_rate, float k) { return (read_f32(rdram, rom_rate) * k) / 60.0f; }

// v rises toward 1.0 at the rate: (dt r + v) - dt r v.
void rise(uint8_t* rdram, uint32_t value, float dt, float rate) {
    float v = read_f32(rdram, value);
    write_f32(rdram, value, (dt * rate + v) - (dt * rate * v));
}

bool goalie_works_hard(uint16_t s) { return (s >= 1 && s <= 14) || s == 25 || s == 26 || s == 27 || s == 32; }

} // namespace

extern "C" {

// One frame of fatigue for the team's skaters and goalies.
void func_8007E250(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, 0x30);
    uint32_t t = arg_u32(ctx, 0);
    uint32_t on_ice = frame.local(0x18);
    call_with(rdram, ctx, kernel::fill_memory, on_ice, 0u, lines * positions);
    float k = period_scale(rdram);
    float dt = get(rdram, kernel::frame_time);
    float q = rate_of(rdram, extra_rate, k);
    for (uint32_t slot = 0; slot < players::skater_slots; ++slot) {
        uint32_t p = players::player_at(t, slot);
        uint8_t control = get(rdram, p, players::player::control);
        if (control == players::control_none || control == players::control_boxed) continue;
        int32_t line = get(rdram, p, players::player::line);
        int32_t position = get(rdram, p, players::player::position);
        uint32_t v = line_value(t, line, position);
        if ((get(rdram, p, players::player::tired_flags) & 0x0Fu) != 0) {
            rise(rdram, v, dt, rate_of(rdram, fast_rate, k));
        } else {
            int16_t s = get(rdram, p, players::player::action_state);
            switch (s) {
            case 0: case 1: case 2: case 82: case 83: break;
            case 48: case 49: case 122: case 124: case 125: case 126: case 127:
                rise(rdram, v, dt, rate_of(rdram, fast_rate, k));
                break;
            default: rise(rdram, v, dt, rate_of(rdram, slow_rate, k)); break;
            }
        }
        if (get(rdram, p, players::player::extra_effort) != 0) rise(rdram, v, dt, q);
        write_u8(rdram, on_ice + static_cast<uint32_t>(line) * positions + static_cast<uint32_t>(position), 1);
    }
    uint32_t goalie = players::player_at(t, players::skater_slots);
    uint16_t s = static_cast<uint16_t>(get(rdram, goalie, players::player::action_state));
    uint32_t g = static_cast<uint32_t>(get(rdram, players::team_table.at(t), players::team::goalie_in_net));
    uint32_t other = g == 0 ? 1 : 0;
    if (goalie_works_hard(s)) {
        rise(rdram, goalie_value(t, g), dt, rate_of(rdram, fast_rate, k));
    } else if (s == 0) {
        uint32_t a = goalie_value(t, other);
        write_f32(rdram, a, ((read_f32(rdram, a) * dt) * q) * 0.5f);
    } else {
        rise(rdram, goalie_value(t, g), dt, rate_of(rdram, goalie_rate, k));
    }
    for (uint32_t l = 0; l < lines; ++l) {
        for (uint32_t i = 0; i < positions; ++i) {
            if (read_u8(rdram, on_ice + l * positions + i) != 0) continue;
            uint32_t v = line_value(t, static_cast<int32_t>(l), static_cast<int32_t>(i));
            write_f32(rdram, v, read_f32(rdram, v) * (1.0f - dt * q));
        }
    }
    uint32_t a = goalie_value(t, other);
    write_f32(rdram, a, (read_f32(rdram, a) * dt) * q);
}

// The rest between periods: every value of both teams recovers by its factor, applied once per
// started unit of three quarters of the period length.
void func_8007E898(uint8_t* rdram, zirera_context*) {
    float length = get(rdram, front_end::game_options, front_end::game_option::period_length);
    float n = (length * 3.0f) * 0.25f;
    if (!(n > 0.0f)) return;
    uint32_t times = n <= 1.0f ? 1u : static_cast<uint32_t>(ceil_w(n));
    float k = period_scale(rdram);
    float line_factor = 1.0f - (k * read_f32(rdram, line_rest_rate)) / 60.0f;
    float goalie_factor = (k * read_f32(rdram, goalie_rest_factor)) / 60.0f;
    for (uint32_t i = 0; i < times; ++i) {
        for (uint32_t e = 0; e < 2 * lines * positions; ++e) {
            uint32_t v = line_fatigue + 4 * e;
            write_f32(rdram, v, read_f32(rdram, v) * line_factor);
        }
        for (uint32_t e = 0; e < 4; ++e) {
            uint32_t v = goalie_fatigue + 4 * e;
            write_f32(rdram, v, read_f32(rdram, v) * goalie_factor);
        }
    }
}

} // extern "C"
