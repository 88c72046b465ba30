// Services of the mode screens: the guest addresses of their routines that other subsystems
// call, the league data block with its team and player records, the division tables and the
// player trade screen's selection record.
#pragma once
#include <cstdint>

#include "brelk/game/kit.hpp"

namespace brelk::game::mode_screens {

// ---------------------------------------------------------------------------------------------
// Text centring and league data (league_data.cpp).
constexpr uint32_t centring_width = 0x80068100;   // func_80068100 (string) -> width as centring sees it
constexpr uint32_t centred_on_column = 0x80068128;  // func_80068128 (string, column x) -> x
constexpr uint32_t compare_team_name = 0x8006BBE0;  // func_8006BBE0 (key, LeagueTeam) -> strncmp over 32
constexpr uint32_t load_league_data = 0x8006BC80;   // func_8006BC80 (): start-up load and division tables
constexpr uint32_t reload_league_data = 0x8006BE20;  // func_8006BE20 (): ROM contents back, selection cleared

// The league data block: two header words, the team records sorted by name, then the player
// profiles; decompressed from this ROM offset onto the asset heap at start-up.
constexpr uint32_t league_rom_offset = 0x19F270;
constexpr Global<uint32_t> league_block{0x800E3594};
constexpr Global<int32_t> league_team_count{0x800E3554};
constexpr Global<int32_t> league_header_word{0x800E3558};
constexpr Global<uint32_t> league_teams{0x800E355C};
constexpr Global<uint32_t> player_profiles{0x800E3560};
namespace league_block_header {
constexpr Field<int32_t> team_count{0x0};
constexpr Field<int32_t> second_word{0x4};
constexpr uint32_t teams = 0x8;
} // namespace league_block_header

// LeagueTeam (82 bytes; team id n is record n, the ordinary teams 0-25).
constexpr uint32_t league_team_size = 82;
constexpr uint32_t ordinary_team_count = 26;
namespace league_team {
constexpr uint32_t name = 0x00;        // 32 bytes, the key of the by-name search
constexpr uint32_t name_length = 32;
constexpr uint32_t short_name = 0x20;  // NUL-terminated, the stem of the team's image names
constexpr Field<uint8_t> division{0x2E};
constexpr Field<uint8_t> place{0x2F};
constexpr uint32_t players = 0x30;     // 17 s16 profile numbers: two goalies, then 15 skaters
constexpr Field<int16_t> first_goalie{0x30};
constexpr Field<int16_t> second_goalie{0x32};
constexpr uint32_t skaters = 0x34;     // line l, position q at +0x34 + 10 l + 2 q
} // namespace league_team
inline uint32_t league_team_at(const uint8_t* rdram, uint32_t team) {
    return get(rdram, league_teams) + league_team_size * team;
}

// PlayerProfile (40 bytes).
constexpr uint32_t player_profile_size = 40;
namespace player_profile {
constexpr uint32_t name = 0x00;
constexpr Field<int8_t> jersey{0x16};
} // namespace player_profile
inline uint32_t player_profile_at(const uint8_t* rdram, uint32_t profile) {
    return get(rdram, player_profiles) + player_profile_size * profile;
}

// Division tables, built from the team records at start-up.
constexpr uint32_t division_count = 5;
constexpr uint32_t places_per_division = 7;
constexpr RecordArray division_team_counts{0x800E3564, 1, division_count};  // bytes
constexpr RecordArray division_places{0x800E3570, places_per_division, division_count};  // team id bytes
constexpr uint8_t no_team = 0xFF;

// The player trade screen's selection: the two chosen teams, and per team and roster row the
// player brought in and the team it came from; -1 = nothing chosen.
constexpr RecordArray trade_team_ids{0x800E3598, 2, 2};     // s16
constexpr uint32_t trade_rows_per_team = 15;
constexpr RecordArray trade_players{0x800E35A0, 2 * trade_rows_per_team, 2};  // 15 s16 each
constexpr RecordArray trade_source_teams{0x800E35E0, trade_rows_per_team, 2};  // 15 s8 each

} // namespace brelk::game::mode_screens
