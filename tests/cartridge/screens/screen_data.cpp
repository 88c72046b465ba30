// The screens' data, domain after domain.
#include "cartridge/screen_data.hpp"

namespace brelk::cartridge {

void add_screen_data(Cartridge& cartridge) {
    add_options_data(cartridge);
    add_sign_in_data(cartridge);
    add_team_select_data(cartridge);
    add_statistics_screen_data(cartridge);
    add_pak_screen_data(cartridge);
}

} // namespace brelk::cartridge
