// What a match reads of the game's data besides art, motion and sound: one function per domain,
// each in its own source file, run in order by `add_match_data`.
#pragma once

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge {

// The rink, its boards and nets, the net and goal-mouth collision boxes, the loose puck's and the
// physics bodies' constants and the rink's shot grid (rink_data.cpp).
void add_rink_data(Cartridge& cartridge);
// The skaters' motion, thrust, contacts and checks, placement and the players' small routines
// (skating_data.cpp).
void add_skating_data(Cartridge& cartridge);
// The play tuning record and the level choice (tuning_data.cpp).
void add_tuning_data(Cartridge& cartridge);
// The match simulation: puck, computer skaters, team tactics, face-offs, goalies, skater
// movement and shots (simulation_data.cpp).
void add_simulation_data(Cartridge& cartridge);
// A human player's pad in a match: input channels, control configurations, button patterns
// (controls_data.cpp).
void add_controls_data(Cartridge& cartridge);

// The match flow besides its art: infractions and penalties, the HUD's formats and colours,
// fatigue, and the match's cameras (match_flow_data.cpp).
void add_match_flow_data(Cartridge& cartridge);
// The play-book team AI: neighbour tables, order routines, plays, the three-skater mode's
// points and routes (team_ai_data.cpp).
void add_team_ai_data(Cartridge& cartridge);
// The screens after a period: the statistics pages' texts, the practice rating, the board's
// turn (after_game_data.cpp).
void add_after_game_data(Cartridge& cartridge);

// Every domain above.
void add_match_data(Cartridge& cartridge);

} // namespace brelk::cartridge
