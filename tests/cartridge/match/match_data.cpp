// The match's data, domain after domain.
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

// All domains fill the one cartridge passed by reference; an exception from one call leaves the
// domains after it unplaced.
void add_match_data(Cartridge& cartridge) {
    add_rink_data(cartridge);
    add_skating_data(cartridge);
    add_tuning_data(cartridge);
    add_simulation_data(cartridge);
    add_controls_data(cartridge);
    add_match_flow_data(cartridge);
    add_team_ai_data(cartridge);
    add_after_game_data(cartridge);
}

} // namespace brelk::cartridge
