// Services of the game's match flow: the guest addresses of its routines that other subsystems
// call, and the game clock with its globals.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::match_flow {

// ---------------------------------------------------------------------------------------------
// The game clock (game_clock.cpp): every timer of the game is a game_clock value in seconds.
constexpr uint32_t catch_up_clock = 0x80085450;     // func_80085450 (): at the start of a frame loop
constexpr uint32_t reset_clock = 0x80085554;        // func_80085554 ()
constexpr uint32_t step_clock = 0x8008565C;         // func_8008565C (): once per returning frame sync
constexpr uint32_t check_clock_limit = 0x80085738;  // func_80085738 (): at safe points between scenes
constexpr Global<float> game_clock{0x801393F0};
constexpr Global<uint32_t> clock_ticks{0x801393F4};  // the clock scaled and truncated
constexpr Global<float> anim_clock{0x80138264};      // the copy the animation reads
inline float now(const uint8_t* rdram) { return get(rdram, game_clock); }

// The puck nearness factor (puck_nearness.cpp).
constexpr uint32_t puck_nearness = 0x80077B4C;  // func_80077B4C (player) -> f0 from 1.0 on the puck to 0.0
constexpr uint32_t reset_replay = 0x80060B2C;   // func_80060B2C (): empties the replay ring
constexpr uint32_t replay_overlay_state = 0x800EA084;  // 4 words, cleared with the object instances

} // namespace brelk::game::match_flow
