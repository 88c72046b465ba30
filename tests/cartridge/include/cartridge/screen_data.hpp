// What the front end's option screens, the mode screens before a game and the Controller Pak
// screens read of the game's data: one function per domain, each in its own source file, run in
// order by `add_screen_data`.
#pragma once

#include "cartridge/cartridge.hpp"

namespace brelk::cartridge {

// The options menu, the game-options screen with its value texts and hidden codes, and the
// camera views the options choose from (options_data.cpp).
void add_options_data(Cartridge& cartridge);
// The user sign-in screen: its board pages' texts, key glyphs, cursor images, picture slots and
// constants (sign_in_data.cpp).
void add_sign_in_data(Cartridge& cartridge);
// The team selection screen: its texts, layout, constants, cards and pictures
// (team_select_data.cpp).
void add_team_select_data(Cartridge& cartridge);
// The statistics screen after a period: its boards' scene, models and page picture
// (statistics_data.cpp).
void add_statistics_screen_data(Cartridge& cartridge);
// The Controller Pak screens: the manager, the data screen and the error dialog (pak_data.cpp).
void add_pak_screen_data(Cartridge& cartridge);

// Every domain above.
void add_screen_data(Cartridge& cartridge);

} // namespace brelk::cartridge
