// The game's sound ids: the index of a sound in the effects instrument, which the game's code
// names as numbers and its tables list. The ids that code starts by number keep the roles that
// code gives them; the rest of the 260 are laid out as a sound designer would: play sounds, the
// commentator's lines with his numbers and team names, then arena and interface sounds.
#pragma once
#include <cstdint>

namespace brelk::cartridge::audio::sound_id {

constexpr uint16_t count = 260;

// Play: the puck, sticks and bodies.
constexpr uint16_t puck_hit_hard = 0, puck_hit_soft = 1, check_light = 2, puck_on_post = 3, puck_on_boards = 4,
                   check_strong = 5, puck_tap = 6, shot = 7, skate_stop = 8;
constexpr uint16_t first_play_extra = 9, last_play_extra = 22;  // strides, glass, sticks

// The commentator.
constexpr uint16_t faceoff_first = 23, faceoff_last = 27;
constexpr uint16_t goalie_line = 76;
constexpr uint16_t general_first = 28, general_last = 100;  // play-by-play lines, other than 76
constexpr uint16_t welcome = 101;                          // survives a stop of every sound
constexpr uint16_t period_words_first = 102, period_words_last = 108;
constexpr uint16_t numbers_first = 109;  // "zero" .. "twenty"
constexpr uint16_t numbers_count = 21;
constexpr uint16_t versus = 132, presentation_first = 133, presentation_second = 134, presentation_open = 135;
constexpr uint16_t close_game_goal = 139;
constexpr uint16_t front_end_first = 147, front_end_second = 148;
constexpr uint16_t lines_last = 149;
constexpr uint16_t team_names_first = 150;   // first reading of team ids 0..29
constexpr uint16_t team_names_second = 180;  // second reading of team ids 0..24
constexpr uint16_t team_names_last = 204;
constexpr uint16_t fight_line = 218;
constexpr uint16_t team_words_first = 246, team_words_last = 250;

// The arena.
constexpr uint16_t period_horn = 205, crowd_cheer = 213, crowd_boo = 215, crowd_ooh = 216, crowd_applause = 217,
                   crowd_loop = 227, goal_horn = 243, whistle = 245;
constexpr uint16_t punch = 228, grunt_low = 236, grunt_high = 244;  // the players' voices
constexpr uint16_t check_first = 230, check_last = 235;

// The interface: menus, the Controller Pak screens and messages.
constexpr uint16_t sign_in = 214, cursor_up = 210, cursor_down = 211, menu_open = 207, menu_refused = 220,
                   menu_toggle = 239, menu_confirm = 240;

} // namespace brelk::cartridge::audio::sound_id
