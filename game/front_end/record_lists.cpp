// The six top-ten record lists: the sorted insert every change goes through, each list's
// identity and order tests and its top-up, the merge of a pak game file, the after-game offer of
// the users and pairs of a finished game with its new-entry marks, and the start-up reset.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::front_end;
namespace users = brelk::game::simulation;
namespace teams = brelk::game::players;

namespace {

// The insert's own frame: the offered row set aside before a shift could cover it.
constexpr uint32_t insert_frame = 0x28;
constexpr uint32_t aside_row = 0x10;
constexpr uint32_t aside_row_bytes = 0x18;

// What a caller hands the insert: where the list and the row are, the tests, and the outputs.
struct Offer {
    uint32_t header;
    uint32_t row;
    uint32_t identity;
    uint32_t order;
    uint32_t removed_index = 0;
    uint32_t removed_row = 0;
    uint32_t position = 0;
    uint32_t after_removal = 0;  // 0: a row with the same owner refuses the offer
};

// Calls the insert by address with its inputs where it takes them: s7, fp, a2, a3, s5 and s6,
// and the position and after-removal addresses in this caller's sp+0x08 and sp+0x1C.
uint32_t offer_row(uint8_t* rdram, zirera_context* ctx, const GuestFrame& frame, const Offer& offer) {
    SavedRegisters saved(ctx);
    Regs regs{ctx};
    regs.s7() = offer.header;
    regs.fp() = offer.row;
    regs.s5() = offer.removed_index;
    regs.s6() = offer.removed_row;
    set_arg(ctx, 2, offer.identity);
    set_arg(ctx, 3, offer.order);
    write_u32(rdram, frame.sp() + 0x08, offer.position);
    write_u32(rdram, frame.sp() + 0x1C, offer.after_removal);
    call_address(rdram, ctx, insert_record);
    return result_u32(ctx);
}

// A list's tests, top-up and storage.
struct ListRoutines {
    uint32_t identity;
    uint32_t order;
    uint32_t top_up;
    RecordArray storage;
};
constexpr ListRoutines list_routines[record_list_count] = {
    {same_record_owner, order_records, top_up_records, user_record_rows},
    {same_record_owner, order_records, top_up_records_vs_users, user_record_rows_vs_users},
    {same_pair, order_pairs, top_up_pairs, pair_record_rows},
    {same_goal_owner, order_goals, top_up_goals, goal_rows},
    {same_assist_owner, order_assists, top_up_assists, assist_rows},
    {same_difference_owner, order_differences, top_up_differences, difference_rows},
};
constexpr uint32_t list_header(uint32_t list) { return record_list_headers.at(list - 1); }

// Re-offers list n's storage rows in storage order, with no replacement, while it has room;
// on a list that still holds rows the first offer meets itself and nothing changes. Returns the
// rows that went in.
uint32_t top_up(uint8_t* rdram, zirera_context* ctx, uint32_t list) {
    GuestFrame frame(rdram, ctx, 0x28);
    const ListRoutines& routines = list_routines[list - 1];
    const uint32_t header = list_header(list);
    uint32_t i = 0;
    if (get(rdram, header, record_list::count) >= static_cast<int32_t>(record_list_capacity)) return 0;
    do {
        const Offer offer{header, routines.storage.at(i), routines.identity, routines.order};
        if (offer_row(rdram, ctx, frame, offer) == 0) break;
        ++i;
        if (i == record_list_capacity) break;
    } while (get(rdram, header, record_list::count) < static_cast<int32_t>(record_list_capacity));
    return i;
}

// The name of a row: four characters of `source`, zero-padded after a shorter one.
void copy_name(uint8_t* rdram, zirera_context* ctx, uint32_t destination, uint32_t source) {
    call_with(rdram, ctx, kernel::copy_string_bounded, destination, source, record_name_length);
}

uint32_t compare_names(uint8_t* rdram, zirera_context* ctx, uint32_t a, uint32_t b) {
    return call_with(rdram, ctx, kernel::compare_strings_bounded, a, b, record_name_length);
}

void build_record_row(uint8_t* rdram, zirera_context* ctx, uint32_t row, uint32_t name, uint16_t won, uint16_t lost,
                      uint16_t tied) {
    copy_name(rdram, ctx, row + record_row::name, name);
    set(rdram, row, record_row::won, won);
    set(rdram, row, record_row::lost, lost);
    set(rdram, row, record_row::tied, tied);
}

void build_value_row(uint8_t* rdram, zirera_context* ctx, uint32_t row, uint32_t name, uint32_t value) {
    copy_name(rdram, ctx, row + value_record_row::name, name);
    set(rdram, row, value_record_row::value, static_cast<int16_t>(value));
}

// A pair row from a PairRecord: both names, won, lost and tied.
void build_pair_row(uint8_t* rdram, zirera_context* ctx, uint32_t row, uint32_t pair) {
    namespace pr = kernel::pair_record;
    copy_name(rdram, ctx, row + pair_record_row::first_name, pair + pr::first_name);
    copy_name(rdram, ctx, row + pair_record_row::second_name, pair + pr::second_name);
    set(rdram, row, pair_record_row::won, get(rdram, pair, pr::won));
    set(rdram, row, pair_record_row::lost, get(rdram, pair, pr::lost));
    set(rdram, row, pair_record_row::tied, get(rdram, pair, pr::tied));
}

// Points of a won/lost/tied record.
int32_t points(uint16_t won, uint16_t tied) { return 2 * static_cast<int32_t>(won) + static_cast<int32_t>(tied); }

// Ranking of won/lost/tied records: more points, then more won, then fewer lost.
int32_t order_by_record(uint16_t row_won, uint16_t row_lost, uint16_t row_tied, uint16_t won, uint16_t lost,
                        uint16_t tied) {
    int32_t v = points(won, tied) - points(row_won, row_tied);
    if (v == 0) v = static_cast<int32_t>(won) - static_cast<int32_t>(row_won);
    if (v == 0) v = static_cast<int32_t>(row_lost) - static_cast<int32_t>(lost);
    return v;
}

void order_by_value(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t row = arg_u32(ctx, 0), candidate = arg_u32(ctx, 1);
    set_result(ctx, static_cast<int32_t>(get(rdram, candidate, value_record_row::value)) -
                        static_cast<int32_t>(get(rdram, row, value_record_row::value)));
}

void same_owner(uint8_t* rdram, zirera_context* ctx) {
    set_result(ctx, compare_names(rdram, ctx, arg_u32(ctx, 0), arg_u32(ctx, 1)));
}

// The user-list slot of each mark: list 1, 2, 4, 5 and 6.
constexpr uint32_t marked_lists[record_mark_slots] = {1, 2, 4, 5, 6};

} // namespace

extern "C" {

// Sorted insert of a row into a top-ten list. With an after-removal routine, rows of the same
// owner leave first (a second one empties the list) and the routine runs; without one, such a
// row refuses the offer. The row goes after the last row that ranks strictly ahead of it; a
// full list drops its last row, or refuses a row that ranks below it. Returns 1 when inserted.
void func_800406FC(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    const uint32_t header = regs.s7(), candidate = regs.fp();
    const uint32_t identity = arg_u32(ctx, 2), order = arg_u32(ctx, 3);
    const uint32_t index_out = regs.s5(), row_out = regs.s6();
    const uint32_t caller_sp = regs.sp();
    const uint32_t position_out = read_u32(rdram, caller_sp + 0x08);
    const uint32_t after_removal = read_u32(rdram, caller_sp + 0x1C);
    write_u32(rdram, caller_sp + 0x14, identity);
    write_u32(rdram, caller_sp + 0x18, order);
    GuestFrame frame(rdram, ctx, insert_frame);

    const uint32_t rows = get(rdram, header, record_list::rows);
    const int32_t size = get(rdram, header, record_list::row_size);
    const int32_t capacity = get(rdram, header, record_list::capacity);
    auto row = [&](int32_t i) { return rows + static_cast<uint32_t>(i * size); };

    int32_t count = get(rdram, header, record_list::count);
    if (count > 0) {
        bool removed = false;
        for (int32_t i = 0; i < count;) {
            if (call_with(rdram, ctx, identity, row(i), candidate) != 0) {
                ++i;
                continue;
            }
            if (after_removal == 0) {
                set_result(ctx, 0);
                return;
            }
            if (removed) {
                count = 0;
                set(rdram, header, record_list::count, count);
                break;
            }
            removed = true;
            if (index_out != 0) write_u32(rdram, index_out, static_cast<uint32_t>(i));
            if (row_out != 0) copy_bytes(rdram, row_out, row(i), static_cast<uint32_t>(size));
            call_with(rdram, ctx, kernel::move_memory, row(i), row(i + 1), static_cast<uint32_t>((count - 1 - i) * size));
            --count;
            set(rdram, header, record_list::count, count);
        }
    }
    if (after_removal != 0) {
        call_with(rdram, ctx, after_removal);
        count = get(rdram, header, record_list::count);
    }

    int32_t p = count;
    while (p > 0 && static_cast<int32_t>(call_with(rdram, ctx, order, row(p - 1), candidate)) >= 0) --p;
    if (position_out != 0) write_u32(rdram, position_out, static_cast<uint32_t>(p));

    if (p == count) {
        if (count == capacity) {
            set_result(ctx, 0);
            return;
        }
        copy_bytes(rdram, row(count), candidate, static_cast<uint32_t>(size));
        set(rdram, header, record_list::count, count + 1);
        set_result(ctx, 1);
        return;
    }
    // The offered row may lie in the rows the shift moves (a top-up offers the list's own
    // storage): it goes in as it was, from a copy made before the shift.
    const bool full = count == capacity;
    uint32_t source = candidate;
    if (static_cast<uint32_t>(size) <= aside_row_bytes) {
        source = frame.local(aside_row);
        copy_bytes(rdram, source, candidate, static_cast<uint32_t>(size));
    }
    const int32_t moved = count - (full ? 1 : 0) - p;
    call_with(rdram, ctx, kernel::move_memory, row(p + 1), row(p), static_cast<uint32_t>(moved * size));
    copy_bytes(rdram, row(p), source, static_cast<uint32_t>(size));
    if (!full) set(rdram, header, record_list::count, count + 1);
    set_result(ctx, 1);
}

// Top-up of list 6 (goal difference).
void func_8004094C(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 6)); }

// Top-up of list 5 (assists).
void func_80040A44(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 5)); }

// Top-up of list 4 (goals).
void func_80040B3C(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 4)); }

// Top-up of list 3 (pairs).
void func_80040C34(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 3)); }

// Top-up of list 2 (records over the games against users' teams).
void func_80040D2C(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 2)); }

// Top-up of list 1 (records over all games).
void func_80040E38(uint8_t* rdram, zirera_context* ctx) { set_result(ctx, top_up(rdram, ctx, 1)); }

// Order of list 6: the higher goal difference first.
void func_80040F44(uint8_t* rdram, zirera_context* ctx) { order_by_value(rdram, ctx); }

// Empty routine.
void func_80040F54(uint8_t*, zirera_context*) {}

// Identity of list 6: the same name.
void func_80040F5C(uint8_t* rdram, zirera_context* ctx) { same_owner(rdram, ctx); }

// Order of list 5: the higher assist total first.
void func_80040F7C(uint8_t* rdram, zirera_context* ctx) { order_by_value(rdram, ctx); }

// Identity of list 5: the same name.
void func_80040F8C(uint8_t* rdram, zirera_context* ctx) { same_owner(rdram, ctx); }

// Order of list 4: the higher goal total first.
void func_80040FAC(uint8_t* rdram, zirera_context* ctx) { order_by_value(rdram, ctx); }

// Identity of list 4: the same name.
void func_80040FBC(uint8_t* rdram, zirera_context* ctx) { same_owner(rdram, ctx); }

// Order of the pair list: points, then won, then fewer lost; negative when the row ranks ahead.
void func_80040FDC(uint8_t* rdram, zirera_context* ctx) {
    namespace r = pair_record_row;
    const uint32_t row = arg_u32(ctx, 0), c = arg_u32(ctx, 1);
    set_result(ctx, order_by_record(get(rdram, row, r::won), get(rdram, row, r::lost), get(rdram, row, r::tied),
                                    get(rdram, c, r::won), get(rdram, c, r::lost), get(rdram, c, r::tied)));
}

// Identity of the pair list: both names the same, first names compared first.
void func_8004103C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t row = arg_u32(ctx, 0), candidate = arg_u32(ctx, 1);
    uint32_t v = compare_names(rdram, ctx, row + pair_record_row::first_name, candidate + pair_record_row::first_name);
    if (v == 0) {
        v = compare_names(rdram, ctx, row + pair_record_row::second_name, candidate + pair_record_row::second_name);
    }
    set_result(ctx, v);
}

// Order of lists 1 and 2: points, then won, then fewer lost; negative when the row ranks ahead.
void func_80041088(uint8_t* rdram, zirera_context* ctx) {
    namespace r = record_row;
    const uint32_t row = arg_u32(ctx, 0), c = arg_u32(ctx, 1);
    set_result(ctx, order_by_record(get(rdram, row, r::won), get(rdram, row, r::lost), get(rdram, row, r::tied),
                                    get(rdram, c, r::won), get(rdram, c, r::lost), get(rdram, c, r::tied)));
}

// Identity of lists 1 and 2: the same name.
void func_800410E8(uint8_t* rdram, zirera_context* ctx) { same_owner(rdram, ctx); }

// Merges the users and pairs of a port's pak game file into the lists. A name already in a
// list keeps its row, better or worse; the marks are left alone.
void func_80041630(uint8_t* rdram, zirera_context* ctx) {
    namespace entry = kernel::pak_user_entry;
    GuestFrame frame(rdram, ctx, 0x60);
    const uint32_t file = kernel::pak_game_files.at(arg_u32(ctx, 0));
    const uint32_t record = frame.local(0x20), value = frame.local(0x30), pair = frame.local(0x40);
    for (uint32_t e = 0; e < kernel::pak_game_file::user_entries.count; ++e) {
        const uint32_t user = file + kernel::pak_game_file::user_entries.at(e);
        if (read_u8(rdram, user + entry::key) == 0) continue;
        const uint32_t name = user + entry::key;
        build_record_row(rdram, ctx, record, name, get(rdram, user, entry::won), get(rdram, user, entry::lost),
                         get(rdram, user, entry::tied));
        offer_row(rdram, ctx, frame, {list_header(1), record, same_record_owner, order_records});
        build_record_row(rdram, ctx, record, name, get(rdram, user, entry::won_against_users),
                         get(rdram, user, entry::lost_against_users), get(rdram, user, entry::tied_against_users));
        offer_row(rdram, ctx, frame, {list_header(2), record, same_record_owner, order_records});
        build_value_row(rdram, ctx, value, name, get(rdram, user, entry::goals));
        offer_row(rdram, ctx, frame, {list_header(4), value, same_goal_owner, order_goals});
        build_value_row(rdram, ctx, value, name, get(rdram, user, entry::assists));
        offer_row(rdram, ctx, frame, {list_header(5), value, same_assist_owner, order_assists});
        build_value_row(rdram, ctx, value, name, static_cast<uint16_t>(get(rdram, user, entry::goal_difference)));
        offer_row(rdram, ctx, frame, {list_header(6), value, same_difference_owner, order_differences});
    }
    for (uint32_t j = 0; j < kernel::pak_game_file::pair_records.count; ++j) {
        const uint32_t record_of_pair = file + kernel::pak_game_file::pair_records.at(j);
        if (read_u8(rdram, record_of_pair + kernel::pair_record::first_name) == 0) break;
        build_pair_row(rdram, ctx, pair, record_of_pair);
        offer_row(rdram, ctx, frame, {list_header(3), pair, same_pair, order_pairs});
    }
}

// Empty routine.
void func_80041988(uint8_t*, zirera_context*) {}

// Offers the PairRecord at s0 to the pair list, replacing the pair's old row; the position goes
// to the address in the caller's sp+0x04. Returns 1 when the row entered the ten.
void func_80041990(uint8_t* rdram, zirera_context* ctx) {
    Regs regs{ctx};
    const uint32_t record = regs.s0();
    const uint32_t position = read_u32(rdram, static_cast<uint32_t>(regs.sp()) + 0x04);
    GuestFrame frame(rdram, ctx, 0x38);
    const uint32_t row = frame.local(0x20);
    build_pair_row(rdram, ctx, row, record);
    Offer offer{list_header(3), row, same_pair, order_pairs};
    offer.position = position;
    offer.after_removal = top_up_pairs;
    const uint32_t inserted = offer_row(rdram, ctx, frame, offer);
    set_result(ctx, inserted == 1 && read_s32(rdram, position) < static_cast<int32_t>(record_list_capacity) ? 1u : 0u);
}

// After a game: offers each signed-in user's current records and totals to the lists (the old
// rows leave first) and each team's pair records to the pair list, marking where the rows
// entered and what was offered.
void func_80041A70(uint8_t* rdram, zirera_context* ctx) {
    namespace stats = users::user_statistics;
    GuestFrame frame(rdram, ctx, 0x78);
    const uint32_t name = frame.local(0x20), position = frame.local(0x28);
    const uint32_t rows[record_mark_slots] = {frame.local(0x30), frame.local(0x3C), frame.local(0x48),
                                              frame.local(0x50), frame.local(0x58)};
    set(rdram, record_offer_flag, 0);
    for (uint32_t user = 0; user < users::user_table.count; ++user) {
        const uint32_t record = users::user_table.at(user);
        if (get(rdram, record, users::user_record::pak_block) == 0) {
            for (uint32_t k = 0; k < record_mark_slots; ++k) write_u8(rdram, record_new_mark(k, user), no_record_mark);
            continue;
        }
        set(rdram, record_offer_flag, offered_users);
        copy_name(rdram, ctx, name, record + kernel::pak_user::name);
        build_record_row(rdram, ctx, rows[0], name, get(rdram, record, stats::won), get(rdram, record, stats::lost),
                         get(rdram, record, stats::tied));
        build_record_row(rdram, ctx, rows[1], name, get(rdram, record, stats::won_against_users),
                         get(rdram, record, stats::lost_against_users), get(rdram, record, stats::tied_against_users));
        build_value_row(rdram, ctx, rows[2], name, get(rdram, record, stats::goals));
        build_value_row(rdram, ctx, rows[3], name, get(rdram, record, stats::assists));
        build_value_row(rdram, ctx, rows[4], name, static_cast<uint16_t>(get(rdram, record, stats::goal_difference)));
        for (uint32_t k = 0; k < record_mark_slots; ++k) {
            const ListRoutines& routines = list_routines[marked_lists[k] - 1];
            Offer offer{list_header(marked_lists[k]), rows[k], routines.identity, routines.order};
            offer.position = position;
            offer.after_removal = routines.top_up;
            const uint32_t inserted = offer_row(rdram, ctx, frame, offer);
            const int32_t at = read_s32(rdram, position);
            const bool entered = inserted == 1 && at < static_cast<int32_t>(record_list_capacity);
            write_u8(rdram, record_new_mark(k, user), entered ? static_cast<uint8_t>(at) : no_record_mark);
        }
    }
    for (uint32_t team = 0; team < teams::team_table.count; ++team) {
        const uint32_t record = teams::team_table.at(team);
        const uint32_t pairs[2] = {get(rdram, record, mode_screens::team_choice::first_pair),
                                   get(rdram, record, mode_screens::team_choice::second_pair)};
        if (pairs[0] == 0) write_u8(rdram, record_pair_marks.at(team), no_record_mark);
        for (uint32_t p = 0; p < 2; ++p) {
            if (pairs[p] == 0) continue;
            set(rdram, record_offer_flag, offered_pairs);
            SavedRegisters saved(ctx);
            Regs{ctx}.s0() = pairs[p];
            write_u32(rdram, frame.sp() + 0x04, position);
            call_address(rdram, ctx, offer_pair_record);
            const bool entered = result_u32(ctx) != 0;
            write_u8(rdram, record_pair_marks.at(team), entered ? static_cast<uint8_t>(read_s32(rdram, position)) : no_record_mark);
        }
    }
}

// Start-up: nothing offered, no marks.
void func_80041FF8(uint8_t* rdram, zirera_context*) {
    set(rdram, record_offer_flag, 0);
    for (uint32_t t = 0; t < record_pair_marks.count; ++t) write_u8(rdram, record_pair_marks.at(t), no_record_mark);
    for (uint32_t i = 0; i < record_new_marks.count; ++i) write_u8(rdram, record_new_marks.at(i), no_record_mark);
}

} // extern "C"
