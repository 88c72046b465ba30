// Sign-in bookkeeping: whether a pak entry is held by a user, the rank of a port among the ports
// with a pak, the pair records of the two users of a team, and the reset of the users' pak links
// when the sign-in screen is skipped.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace pak_user = brelk::game::kernel::pak_user;
namespace pair_record = brelk::game::kernel::pair_record;
namespace team = brelk::game::players::team;
namespace user_record = brelk::game::simulation::user_record;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

constexpr Field<uint32_t> first_pair{0x346C};
constexpr Field<uint32_t> second_pair{0x3470};
constexpr uint32_t career_block_size = 32;

uint32_t user_name(uint32_t user) { return user_table.at(user) + pak_user::name; }
bool name_empty(const uint8_t* rdram, uint32_t user) { return read_u8(rdram, user_name(user)) == 0; }
int8_t save_slot(const uint8_t* rdram, uint32_t user) { return get(rdram, user_table.at(user), pak_user::save_slot); }

} // namespace

extern "C" {

// The reset of the users' pak links and the teams' series and pair pointers when the main loop
// skips the sign-in screen.
void func_80048390(uint8_t* rdram, zirera_context*) {
    for (uint32_t t = 0; t < team_table.count; ++t) {
        const uint32_t record = team_table.at(t);
        set(rdram, record, team::team_data, players::default_team_data);
        set(rdram, record, first_pair, 0u);
        set(rdram, record, second_pair, 0u);
    }
    for (uint32_t u = 0; u < user_table.count; ++u) {
        const uint32_t record = user_table.at(u);
        set(rdram, record, pak_user::save_slot, -1);
        set(rdram, record, user_record::pak_block, 0u);
        write_u8(rdram, record + pak_user::name, 0);
        fill_bytes(rdram, record + pak_user::record_block, 0, career_block_size);
    }
}

// Links the two users of pair n (users 2n and 2n + 1) to their pair records: on the first
// user's pak, also on the second's when it is another pak, or the pair's record in memory when
// neither has one. The names are ordered so that a pair is one record whoever signs in first.
void func_80048428(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t n = arg_u32(ctx, 0);
    const uint32_t record = team_table.at(n);
    const uint32_t a = 2 * n, b = 2 * n + 1;
    if (get(rdram, user_table.at(a), user_record::state) == 0 || get(rdram, user_table.at(b), user_record::state) == 0 ||
        (name_empty(rdram, a) && name_empty(rdram, b))) {
        set(rdram, record, first_pair, 0u);
        set(rdram, record, second_pair, 0u);
        return;
    }
    uint32_t first = a, second = b;
    if (name_empty(rdram, a) ||
        (!name_empty(rdram, b) &&
         static_cast<int32_t>(call_with(rdram, ctx, kernel::compare_strings, user_name(a), user_name(b))) > 0)) {
        first = b;
        second = a;
    }
    const int32_t pf = save_slot(rdram, first), ps = save_slot(rdram, second);
    if (pf >= 0) {
        set(rdram, record, first_pair, call_with(rdram, ctx, kernel::touch_pair_record, pf, first, second));
        if (ps >= 0 && ps != pf) {
            set(rdram, record, second_pair, call_with(rdram, ctx, kernel::touch_pair_record, ps, first, second));
        } else {
            set(rdram, record, second_pair, 0u);
        }
        return;
    }
    if (ps >= 0) {
        set(rdram, record, first_pair, call_with(rdram, ctx, kernel::touch_pair_record, ps, first, second));
        set(rdram, record, second_pair, 0u);
        return;
    }
    const uint32_t pair = pair_records_ram.at(n);
    set(rdram, record, first_pair, pair);
    set(rdram, record, second_pair, 0u);
    if (call_with(rdram, ctx, kernel::compare_strings, pair + pair_record::first_name, user_name(first)) != 0 ||
        call_with(rdram, ctx, kernel::compare_strings, pair + pair_record::second_name, user_name(second)) != 0) {
        call_with(rdram, ctx, kernel::copy_string, pair + pair_record::first_name, user_name(first));
        call_with(rdram, ctx, kernel::copy_string, pair + pair_record::second_name, user_name(second));
        set(rdram, pair, pair_record::won, 0);
        set(rdram, pair, pair_record::lost, 0);
        set(rdram, pair, pair_record::tied, 0);
    }
}

// 1 when a user record holds entry e of port p's image (the asking user's own record included).
void func_80048E70(uint8_t* rdram, zirera_context* ctx) {
    const int32_t port = arg_s32(ctx, 0);
    const uint32_t entry = arg_u32(ctx, 1);
    if (port < 0) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t address = kernel::pak_game_files.at(static_cast<uint32_t>(port)) +
                             kernel::pak_game_file::user_entries.at(entry);
    for (uint32_t u = 0; u < user_table.count; ++u) {
        const uint32_t record = user_table.at(u);
        if (get(rdram, record, pak_user::save_slot) == port && get(rdram, record, user_record::pak_block) == address) {
            set_result(ctx, 1u);
            return;
        }
    }
    set_result(ctx, 0u);
}

// The rank of a port among the ports with an open game file (its menu entry is rank + 2).
void func_80049A14(uint8_t* rdram, zirera_context* ctx) {
    const int32_t port = arg_s32(ctx, 0);
    if (port == -1) {
        set_result(ctx, -1);
        return;
    }
    for (int32_t rank = 0; rank < 4; ++rank) {
        if (static_cast<int32_t>(call_with(rdram, ctx, kernel::nth_present_port, rank + 1)) == port) {
            set_result(ctx, rank);
            return;
        }
    }
    set_result(ctx, -2);
}

} // extern "C"
