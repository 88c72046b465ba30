// Text centring on a column of the screen, and the league data: the block of team records and
// player profiles decompressed from the ROM at start-up, its division tables, the reload that
// undoes the player trade screen's edits, and the compare routine of the team-by-name search.
#include <cstdint>
#include <cstdio>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace graphics = brelk::game::front_end::graphics;

namespace {

constexpr int32_t screen_width = 320;

// The width a centred string takes: 320 - 2 cx, cx being the text code's centred x.
int32_t centred_width(uint8_t* rdram, zirera_context* ctx, uint32_t string) {
    const int32_t cx = static_cast<int32_t>(call_with(rdram, ctx, graphics::centred_text_x, string));
    return static_cast<int32_t>(static_cast<uint32_t>(screen_width) - 2u * static_cast<uint32_t>(cx));
}

// Decompresses the league stream of the ROM to `destination`; returns the bytes written.
uint32_t decompress_league(uint8_t* rdram, zirera_context* ctx, uint32_t destination) {
    return call_with(rdram, ctx, kernel::decompress_rom, league_rom_offset, destination);
}

} // namespace

extern "C" {

// Pixel width of a string as the centring rule sees it (odd widths rounded to even).
void func_80068100(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t string = arg_u32(ctx, 0);
    set_result(ctx, centred_width(rdram, ctx, string));
}

// The x at which a string is centred on the column at a1.
void func_80068128(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t string = arg_u32(ctx, 0);
    const int32_t column = arg_s32(ctx, 1);
    const int32_t width = centred_width(rdram, ctx, string);
    set_result(ctx, static_cast<int32_t>(static_cast<uint32_t>(column) - static_cast<uint32_t>(width / 2)));
}

// Compare routine of the team-by-name search: the key against a team record's name.
void func_8006BBE0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t key = arg_u32(ctx, 0), team = arg_u32(ctx, 1);
    set_result(ctx, call_with(rdram, ctx, kernel::compare_strings_bounded, key, team + league_team::name,
                              league_team::name_length));
}

// Start-up: loads the league data block onto the asset heap, points the league globals into it
// and builds the division tables from the teams' division and place bytes.
void func_8006BC80(uint8_t* rdram, zirera_context* ctx) {
    for (uint32_t side = 0; side < trade_team_ids.count; ++side) write_u16(rdram, trade_team_ids.at(side), 0xFFFF);
    const uint32_t bottom = call_with(rdram, ctx, kernel::get_asset_heap_bottom);
    const uint32_t length = decompress_league(rdram, ctx, bottom);
    const uint32_t block = call_with(rdram, ctx, kernel::allocate_asset_memory, length, 0u, 0u);
    set(rdram, league_block, block);
    const int32_t count = get(rdram, block, league_block_header::team_count);
    set(rdram, league_team_count, count);
    set(rdram, league_header_word, get(rdram, block, league_block_header::second_word));
    const uint32_t teams = block + league_block_header::teams;
    set(rdram, league_teams, teams);
    set(rdram, player_profiles, teams + league_team_size * static_cast<uint32_t>(count));
    fill_bytes(rdram, division_team_counts, 0, division_count);
    fill_bytes(rdram, division_places, no_team, division_count * places_per_division);
    bool fault_logged = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t team = teams + league_team_size * static_cast<uint32_t>(i);
        const uint32_t division = get(rdram, team, league_team::division);
        const uint32_t place = get(rdram, team, league_team::place);
        // A division or place beyond the tables would write into the data after them.
        if (division >= division_count || place >= places_per_division) {
            if (!fault_logged) {
                fault_logged = true;
                std::fprintf(stderr, "League team %d names division %u, place %u outside the division tables; "
                             "it is left out of them\n", i, division, place);
            }
            continue;
        }
        const uint32_t counter = division_team_counts.at(division);
        write_u8(rdram, counter, static_cast<uint8_t>(read_u8(rdram, counter) + 1));
        write_u8(rdram, division_places.at(division) + place, static_cast<uint8_t>(i));
    }
}

// Puts the league block back to its ROM contents, undoing every trade, and clears the player
// trade screen's selection.
void func_8006BE20(uint8_t* rdram, zirera_context* ctx) {
    decompress_league(rdram, ctx, get(rdram, league_block));
    for (uint32_t side = 0; side < trade_team_ids.count; ++side) {
        write_u16(rdram, trade_team_ids.at(side), 0xFFFF);
        for (uint32_t row = 0; row < trade_rows_per_team; ++row) {
            write_u16(rdram, trade_players.at(side) + 2 * row, 0xFFFF);
            write_u8(rdram, trade_source_teams.at(side) + row, 0xFF);
        }
    }
}

} // extern "C"
