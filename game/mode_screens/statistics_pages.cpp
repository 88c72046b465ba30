// The statistics pages: the page builder that draws one of eight pages of a user's statistics
// into a picture slot (game summary, player card, career record, series record, ladder, record
// against user teams, final page, practice card), and the writers that centre a text on a
// column of a slot.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "front_end/services.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "mode_screens/services.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace user_record = brelk::game::simulation::user_record;
namespace block_field = brelk::game::front_end::series_block_field;
namespace match = brelk::game::match_flow::match;
using brelk::game::match_flow::match_state;
using brelk::game::players::team_table;
using brelk::game::simulation::user_table;

namespace {

// Values handed to select_font. The chosen font stays in force for the text calls after it, so a
// page selects again whenever it changes from one kind of text to the other.
constexpr uint32_t font_text = 1, font_table = 6;
constexpr uint32_t colour_ladder_row = 4;
// Nonzero adds a third counter line for both teams to the summary page.
constexpr Global<int16_t> third_counter_option = Global<int16_t>{::brelk::game::front_end::game_options + ::brelk::game::front_end::game_option::rules_option};
constexpr Global<int16_t> rating_option{0x800EA04A};
// The thresholds are signed bytes in groups of three: 9 bytes per option value, and within those 3
// per practice mode. The images table holds four addresses, one more than the thresholds in a
// group, for a value above all three.
constexpr uint32_t rating_thresholds = 0x800A6768, rating_images = 0x800A6758;
constexpr Field<int16_t> game_over{0x1E};
constexpr Field<int16_t> practice_mode{0x22};
// Values of the match state field as kind() returns it. Kinds 1 and 2 are treated alike and
// compared as plain numbers on the pages.
constexpr int16_t kind_ladder = 3, kind_playoffs = 4;

// The frame: stack arguments from sp + 0x10, then two text buffers.
constexpr uint32_t frame_size = 0x98;
// The text buffer runs from 0x20 up to the name buffer at 0x60, so formatted text has 64 bytes
// with its terminator. The name buffer has the 56 bytes left in the frame. Nothing checks either
// length.
constexpr uint32_t buffer_offset = 0x20, name_offset = 0x60;

// One picture and its position in the slot; image is a guest address passed on to paste_into_slot.
struct Placed {
    uint32_t image;
    int32_t x, y;
};
// One line of a two-column table: label and format are guest string addresses, and the number
// comes from a separate list in the same order.
struct Row {
    int32_t y;
    uint32_t label, format;
};

// Looks up the addresses behind one user's page once, in the constructor, so that the page methods
// only read values and draw. It keeps a reference to the caller's guest frame, whose two buffers
// are shared by all the helpers, so the frame must outlive the builder.
class PageBuilder {
public:
    // The order of the steps matters: the league addresses need the team records, the profile
    // needs the user's own league entry, and the division is read through block_ after the default
    // has replaced a null one.
    PageBuilder(uint8_t* rdram, zirera_context* ctx, GuestFrame& frame, uint32_t user_index, uint32_t slot)
        : rdram_(rdram), ctx_(ctx), frame_(frame), slot_(slot), user_(user_table.at(user_index)) {
        // Only the lowest bit of the user's team picks the side, and flipping that bit gives the
        // opponent: team 1 makes record 1 the own side and record 0 the other.
        const uint32_t side = static_cast<uint32_t>(get(rdram, user_, user_record::team)) & 1u;
        own_ = team_table.at(side);
        other_ = team_table.at(side ^ 1u);
        own_league_ = league_of(own_);
        other_league_ = league_of(other_);
        // The skater table has rows of five 16-bit entries, hence 10 bytes per second_selection
        // and 2 per step of the signed byte at 0x02. Selection 1 with byte 2 gives offset 10 + 4 =
        // 14, the entry at index 7.
        const uint32_t skater = league_team::skaters + 10u * static_cast<uint32_t>(get(rdram, user_, user_record::second_selection)) +
                                2u * static_cast<uint32_t>(read_s8(rdram, user_ + 0x02));
        profile_ = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, own_league_ + skater)));
        block_ = get(rdram, own_, team_choice::series_block);
        // A team without a series block shows the default one.
        if (block_ == 0) block_ = players::default_team_data;
        // Each row of the stage table is five bytes, one division per round. The byte at 0x29 of
        // the block picks the row: row 2 in round 1 reads offset 11.
        division_ = read_u8(rdram, ladder_stage_divisions + 5u * read_u8(rdram, block_ + 0x29) + get(rdram, block_, block_field::round));
    }

    void font(uint32_t f) { call_with(rdram_, ctx_, graphics::select_font, f); }
    void paste(uint32_t image, int32_t x, int32_t y) { call_with(rdram_, ctx_, graphics::paste_into_slot, image, x, y, slot_); }
    void paste_all(std::initializer_list<Placed> images) {
        for (const auto& p : images) paste(p.image, p.x, p.y);
    }
    // Builds the picture's name in the frame by joining the team's short name and the suffix
    // string. The buffer is reused by the next logo or jersey, so the name must be pasted before
    // another is built.
    void logo(uint32_t league, uint32_t suffix, int32_t x, int32_t y) {
        const uint32_t name = frame_.local(name_offset);
        call_with(rdram_, ctx_, kernel::copy_string, name, league + league_team::short_name);
        call_with(rdram_, ctx_, kernel::append_string, name, suffix);
        paste(name, x, y);
    }
    // Shares the name buffer with logo; the picture's name is made from the own team's short name
    // and the user's player profile.
    void jersey(int32_t x, int32_t y) {
        const uint32_t name = frame_.local(name_offset);
        call_with(rdram_, ctx_, jersey_image_name, name, own_league_ + league_team::short_name, profile_);
        paste(name, x, y);
    }
    // Returns the same frame buffer on each call, so one result must be drawn before the next text
    // is formatted. Two results can't be held at once.
    template <typename... Args>
    uint32_t format(uint32_t fmt, Args... args) {
        const uint32_t buffer = frame_.local(buffer_offset);
        call_with(rdram_, ctx_, kernel::print_text, buffer, fmt, args...);
        return buffer;
    }
    void centred(int32_t column, int32_t y, uint32_t colour, uint32_t text) {
        // The text is the fifth argument and travels on the guest stack. It is stored here, after
        // any format() call in the argument list has finished, so that call can't disturb it.
        frame_.set_outgoing_arg(4, text);
        call_with(rdram_, ctx_, write_centred, slot_, column, y, colour);
    }
    void left(int32_t x, int32_t y, uint32_t colour, uint32_t text) {
        frame_.set_outgoing_arg(4, text);
        call_with(rdram_, ctx_, graphics::render_slot_text, slot_, x, y, colour);
    }
    // Takes one value per row in order, without checking the lengths, so the value list needs at
    // least as many entries as the table. Labels go at x 6 in colour 7, numbers at x 54 in colour
    // 8.
    void rows(std::initializer_list<Row> table, std::initializer_list<int32_t> values) {
        auto value = values.begin();
        for (const auto& r : table) {
            left(6, r.y, 7, r.label);
            left(54, r.y, 8, format(r.format, *value++));
        }
    }
    // Reads 16 bits as signed, unlike career(), so a counter can be shown as negative.
    int32_t counter(uint32_t offset) const { return read_s16(rdram_, user_ + offset); }
    // Reads 16 bits as unsigned, so a count above 32767 doesn't turn negative.
    uint32_t career(uint32_t offset) const { return read_u16(rdram_, user_ + offset); }
    int32_t goals(uint32_t team) const { return get(rdram_, team, players::team::score); }
    uint32_t team_name(uint32_t league) const { return league + league_team::name; }
    // The table holds 4-byte string addresses: division 2 reads the word at offset 8.
    uint32_t division_name(uint32_t d) const { return read_u32(rdram_, division_label_names + 4 * d); }

    void summary();
    void card();
    void career_record();
    void series_record();
    void ladder();
    void against_users();
    void final_page();
    void practice();

private:
    // The league table is reached through a pointer in guest memory, which is read afresh for each
    // lookup. The team id isn't checked against the table's size.
    uint32_t league_of(uint32_t team) const {
        return get(rdram_, league_teams) + league_team_size * static_cast<uint32_t>(static_cast<int32_t>(get(rdram_, team, team_choice::team_id)));
    }
    // The field is named state, but the pages use it as the kind of match.
    int16_t kind() const { return get(rdram_, match_state, match::state); }

    uint8_t* rdram_;
    zirera_context* ctx_;
    GuestFrame& frame_;
    uint32_t slot_, user_, own_, other_, own_league_, other_league_, profile_, block_, division_;
};

// Draws the same block for both teams, 82 lines apart: the own name at y 40 and the opponent's at
// 122.
void PageBuilder::summary() {
    paste_all({{0x800B5684, 8, 8}, {0x800B5690, 3, 34}, {0x800B5694, 3, 116}});
    logo(own_league_, 0x800B5698, 16, 48);
    logo(other_league_, 0x800B56A0, 16, 130);
    font(font_table);
    const bool third = get(rdram_, third_counter_option) != 0;
    const struct {
        // The members goals, shots and counter hold format string addresses; the numbers come from
        // the goals() method and the team record.
        uint32_t team, league;
        int32_t y;
        uint32_t goals, shots, counter;
    } sides[2] = {{own_, own_league_, 40, 0x800B56A8, 0x800B56B4, 0x800B56C0}, {other_, other_league_, 122, 0x800B56D0, 0x800B56DC, 0x800B56E8}};
    for (const auto& s : sides) {
        centred(36, s.y, 8, team_name(s.league));
        centred(36, s.y + 52, 7, format(s.goals, goals(s.team)));
        centred(36, s.y + 60, 7, format(s.shots, static_cast<int32_t>(get(rdram_, s.team, players::team::shot_counter))));
        if (third) centred(36, s.y + 68, 7, format(s.counter, static_cast<int32_t>(get(rdram_, s.team, players::team::half_3448))));
    }
}

void PageBuilder::card() {
    paste_all({{0x800B56F8, 8, 8}, {0x800B5704, 3, 46}, {0x800B5708, 3, 134}});
    jersey(5, 71);
    font(font_text);
    const int32_t period = get(rdram_, match_state, match::period);
    // Periods below 4 are printed with their number; from 4 on a fixed text without a number is
    // used.
    centred(36, 36, 8, period < 4 ? format(0x800B570C, period) : format(0x800B5718));
    centred(25, 111, 8, user_ + kernel::pak_user::name);
    font(font_table);
    const uint32_t player = player_profile_at(rdram_, profile_) + player_profile::name;
    centred(36, 54, 8, player);
    centred(36, 142, 8, player);
    // The total below is added up here instead of being read from the record, so it can't disagree
    // with the two numbers above it.
    const int32_t goals2 = counter(0x46), assists2 = counter(0x48);
    const struct {
        uint32_t label, format;
        int32_t value;
    } second_set[4] = {{0x800B5724, 0x800B572C, goals2}, {0x800B5730, 0x800B5738, assists2},
                       {0x800B573C, 0x800B5740, goals2 + assists2}, {0x800B5744, 0x800B574C, counter(0x44)}};
    // Each label has its value 8 lines below it and pairs are 16 apart: labels at 67, 83, 99 and
    // 115, values at 75, 83 + 8 = 91, 107 and 123.
    for (int k = 0; k < 4; ++k) {
        centred(58, 67 + 16 * k, 7, second_set[k].label);
        centred(58, 75 + 16 * k, 7, format(second_set[k].format, second_set[k].value));
    }
    centred(36, 150, 8, 0x800B5750);
    const int32_t goals1 = counter(0x3E), assists1 = counter(0x40);
    const uint32_t formats[4] = {0x800B575C, 0x800B5768, 0x800B5774, 0x800B5780};
    const int32_t values[4] = {goals1, assists1, goals1 + assists1, counter(0x3C)};
    for (int k = 0; k < 4; ++k) centred(36, 160 + 8 * k, 8, format(formats[k], values[k]));
}

void PageBuilder::career_record() {
    paste_all({{0x800B578C, 8, 8}, {0x800B5798, 3, 54}, {0x800B579C, 3, 104}, {0x800B57A0, 3, 164}});
    font(font_table);
    const uint32_t won = career(0x1C), lost = career(0x1E), tied = career(0x20);
    const int32_t goals_total = read_s32(rdram_, user_ + 0x34), assists_total = read_s32(rdram_, user_ + 0x38);
    // Nine rows take nine values in the same order. Games played and the goals and assists total
    // are sums made here.
    rows({{62, 0x800B57A4, 0x800B57E4}, {72, 0x800B57AC, 0x800B57E8}, {82, 0x800B57B4, 0x800B57EC}, {92, 0x800B57BC, 0x800B57F0},
          {112, 0x800B57C4, 0x800B57F4}, {122, 0x800B57C8, 0x800B57F8}, {132, 0x800B57D0, 0x800B57FC}, {142, 0x800B57D8, 0x800B5800},
          {152, 0x800B57E0, 0x800B5804}},
         {static_cast<int32_t>(won), static_cast<int32_t>(lost), static_cast<int32_t>(tied), static_cast<int32_t>(won + lost + tied),
          read_s32(rdram_, user_ + 0x30), goals_total, assists_total, goals_total + assists_total, counter(0x28)});
}

void PageBuilder::series_record() {
    const int16_t k = kind();
    // A kind outside 1 to 4 gets no header; the table below is still drawn.
    const uint32_t header = k == 1 || k == 2 ? 0x800B5808 : k == kind_ladder ? 0x800B5810 : k == kind_playoffs ? 0x800B581C : 0;
    if (header != 0) paste(header, 8, 6);
    paste(0x800B5824, 3, 124);
    if (k == 1 || k == 2) logo(own_league_, 0x800B5828, 16, 134);
    font(font_table);
    const int32_t goals_total = get(rdram_, block_, block_field::goals), assists_total = get(rdram_, block_, block_field::assists);
    rows({{42, 0x800B5830, 0x800B5864}, {52, 0x800B5838, 0x800B5868}, {62, 0x800B5840, 0x800B586C}, {72, 0x800B5848, 0x800B5870},
          {82, 0x800B5850, 0x800B5874}, {92, 0x800B5858, 0x800B5878}, {102, 0x800B5860, 0x800B587C}},
         {get(rdram_, block_, block_field::won), get(rdram_, block_, block_field::lost), get(rdram_, block_, block_field::tied),
          goals_total, assists_total, goals_total + assists_total, get(rdram_, block_, block_field::goal_difference)});
    // The lower part depends on the kind: ladder progress for 3, playoff results for 4, and only
    // the logo above for 1 and 2.
    if (k == kind_ladder) {
        centred(36, 134, 8, 0x800B5880);
        const uint32_t row = read_u8(rdram_, block_ + 0x29), stage = get(rdram_, block_, block_field::round);
        // Draws the first four of the row's five stages, at y 148, 158, 168 and 178.
        for (uint32_t s = 0; s < 4; ++s) {
            const uint32_t d = read_u8(rdram_, ladder_stage_divisions + 5 * row + s);
            const uint32_t n = read_u8(rdram_, division_team_counts.at(d));
            // The current division shows the wins so far, earlier stages count as complete and
            // later ones as 0. In round 1, with four different divisions, the lines read n of n,
            // stage_wins of n, 0 of n, 0 of n.
            const uint32_t progress = d == division_ ? get(rdram_, block_, block_field::stage_wins) : s < stage ? n : 0;
            centred(36, 148 + 10 * static_cast<int32_t>(s), colour_ladder_row, format(0x800B588C, division_name(d), progress, n));
        }
    } else if (k == kind_playoffs) {
        centred(36, 134, 7, 0x800B5898);
        centred(36, 144, 8, 0x800B58A4);
        centred(36, 154, 8, format(0x800B58AC, get(rdram_, block_, block_field::round_won), get(rdram_, block_, block_field::round_lost)));
        centred(36, 174, 8, 0x800B58B4);
        // Bit 7 of playoff_lost is not part of the count and is masked off: 0x83 is shown as 3.
        centred(36, 184, 8,
                format(0x800B58C0, get(rdram_, block_, block_field::playoff_won), get(rdram_, block_, block_field::playoff_lost) & 0x7F));
    }
}

void PageBuilder::ladder() {
    paste_all({{0x800B58C8, 8, 12}, {0x800B58D4, 3, 120}});
    const int8_t opponent = get(rdram_, block_, block_field::opponent);
    // An opponent outside 0 to 25 has no logo drawn, which also keeps the number from indexing
    // past the 26 teams accepted here.
    if (opponent >= 0 && opponent < 26) logo(league_team_at(rdram_, static_cast<uint32_t>(opponent)), 0x800B58D8, 16, 150);
    font(font_table);
    centred(36, 36, 7, division_name(division_));
    const int32_t n = read_u8(rdram_, division_team_counts.at(division_));
    const int32_t wins = get(rdram_, block_, block_field::stage_wins);
    // Place 0 is drawn at the bottom and the last place at y 50. Colour 1 marks the top lines, one
    // per stage win: with n = 5 and wins = 2, places 4 and 3 (y 50 and 60) get colour 1, the other
    // three colour 8.
    for (int32_t m = 0; m < n; ++m) {
        const uint32_t team = read_u8(rdram_, division_places.at(division_) + static_cast<uint32_t>(m));
        centred(36, 40 + 10 * (n - m), n - 1 - m < wins ? 1u : 8u, team_name(league_team_at(rdram_, team)));
    }
    font(font_text);
    centred(36, 128, 7, 0x800B58E0);
    centred(36, 138, 7, 0x800B58E8);
}

void PageBuilder::against_users() {
    paste_all({{0x800B58F4, 15, 8}, {0x800B58FC, 3, 54}, {0x800B5900, 3, 172}});
    font(font_text);
    const int32_t won = static_cast<int32_t>(career(0x22)), lost = static_cast<int32_t>(career(0x24)), tied = static_cast<int32_t>(career(0x26));
    const struct {
        uint32_t label, format;
        int32_t value;
    } lines[4] = {{0x800B5904, 0x800B5924, won}, {0x800B590C, 0x800B5928, lost}, {0x800B5914, 0x800B592C, tied}, {0x800B591C, 0x800B5930, won + lost + tied}};
    // Each label and its value are 10 lines apart, and the pairs 30, so the labels fall at y 62,
    // 92, 122 and 152.
    for (int k = 0; k < 4; ++k) {
        centred(36, 62 + 30 * k, 7, lines[k].label);
        centred(36, 72 + 30 * k, 8, format(lines[k].format, lines[k].value));
    }
}

void PageBuilder::final_page() {
    paste(0x800B5934, 3, 104);
    font(font_text);
    const int32_t period = get(rdram_, match_state, match::period);
    const bool scores_differ = goals(own_) != goals(other_);
    // Play goes on only outside practice, while no side has won after period 3, and, except in
    // playoffs, before period 4. A tie after period 3 goes on for any kind; a tie after period 4
    // goes on only in playoffs.
    const bool goes_on = get(rdram_, match_state, practice_mode) == 0 && !(kind() != kind_playoffs && period >= 4) &&
                         !(period >= 3 && scores_differ);
    if (goes_on) {
        centred(36, 54, 8, 0x800B5950);
        centred(36, 70, 8, 0x800B5958);
        // Names the coming period, so period 1 prints 2; from period 3 on the fixed text is used
        // instead.
        centred(36, 86, 8, period < 3 ? format(0x800B595C, period + 1) : format(0x800B5968));
    } else {
        centred(36, 70, 8, 0x800B5938);
        centred(36, 86, 8, 0x800B5940);
        centred(36, 114, 8, 0x800B5948);
    }
    centred(36, 134, 7, format(0x800B5974, goals(own_)));
    centred(36, 156, 7, format(0x800B5978, goals(other_)));
    font(font_table);
    centred(36, 126, 8, team_name(own_league_));
    centred(36, 148, 8, team_name(other_league_));
}

// Not just drawing: building this page also sets game_over in the match state to 1.
void PageBuilder::practice() {
    set(rdram_, match_state, game_over, static_cast<int16_t>(1));
    paste_all({{0x800B597C, 8, 8}, {0x800B5988, 3, 38}, {0x800B598C, 3, 126}});
    jersey(5, 63);
    font(font_table);
    centred(36, 46, 8, player_profile_at(rdram_, profile_) + player_profile::name);
    const int32_t goals2 = counter(0x46), assists2 = counter(0x48);
    const uint32_t labels[4] = {0x800B5990, 0x800B599C, 0x800B59A8, 0x800B59B0};
    const uint32_t formats[4] = {0x800B5998, 0x800B59A4, 0x800B59AC, 0x800B59B8};
    const int32_t values[4] = {goals2, assists2, goals2 + assists2, counter(0x44)};
    for (int k = 0; k < 4; ++k) {
        centred(58, 59 + 16 * k, 7, labels[k]);
        centred(58, 67 + 16 * k, 7, format(formats[k], values[k]));
    }
    const int32_t mode = get(rdram_, match_state, practice_mode);
    // Mode 2 alone adds two lines, the second showing a signed byte of the user record.
    if (mode == 2) {
        centred(25, 107, 7, format(0x800B59BC));
        centred(25, 115, 7, format(0x800B59C4, static_cast<int32_t>(read_s8(rdram_, user_ + 0x06))));
    }
    if (mode >= 1) {
        // The rating rests on the lead in shot_counter over the other team, which is negative when
        // behind.
        const int32_t d = get(rdram_, own_, players::team::shot_counter) - get(rdram_, other_, players::team::shot_counter);
        // Option 1 in mode 2 starts at offset 9 + 3 = 12. Modes 1 to 3 stay within an option's
        // nine bytes; mode 0 is kept out by the test above.
        const uint32_t thresholds = rating_thresholds + 9u * static_cast<uint32_t>(get(rdram_, rating_option)) + 3u * static_cast<uint32_t>(mode - 1);
        // The first threshold that the lead doesn't exceed picks the picture, and an equal value
        // counts as within it. Index 3 remains when the lead is above all three.
        uint32_t index = 3;
        for (uint32_t k = 0; k < 3; ++k) {
            if (d <= read_s8(rdram_, thresholds + k)) {
                index = k;
                break;
            }
        }
        paste(read_u32(rdram_, rating_images + 4 * index), 16, 146);
    }
    const int16_t k = kind();
    if (k == 1 || k == 2) centred(36, 136, 8, format(0x800B59C8, goals(own_), goals(other_)));
    // The ladder kind prints only the own goals, where kinds 1 and 2 print both sides.
    if (k == kind_ladder) centred(36, 136, 8, format(0x800B59D4, goals(own_)));
}

// Turns a column into a left edge by having centred_on_column measure the text, then draws from
// there. It opens a small frame of its own because the drawing call takes the text as a fifth
// argument on the stack.
void write_on_column(uint8_t* rdram, zirera_context* ctx, uint32_t slot, int32_t column, int32_t y, uint32_t colour, uint32_t text) {
    GuestFrame frame(rdram, ctx, 0x20);
    const uint32_t x = call_with(rdram, ctx, centred_on_column, text, column);
    frame.set_outgoing_arg(4, text);
    call_with(rdram, ctx, graphics::render_slot_text, slot, x, y, colour);
}

} // namespace

extern "C" {

// Writes a string centred on a column of a slot (string at sp + 0x10).
void func_80068168(uint8_t* rdram, zirera_context* ctx) {
    // The fifth argument is read from the caller's stack here, before write_on_column opens its
    // own frame.
    write_on_column(rdram, ctx, arg_u32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2), arg_u32(ctx, 3), stack_arg(rdram, ctx, 4));
}

// Writes a string centred on column 36 in colour 8.
void func_800681D4(uint8_t* rdram, zirera_context* ctx) {
    write_on_column(rdram, ctx, arg_u32(ctx, 0), 36, arg_s32(ctx, 1), 8u, arg_u32(ctx, 2));
}

// Writes a string centred on a column in colour 7.
void func_8006823C(uint8_t* rdram, zirera_context* ctx) {
    write_on_column(rdram, ctx, arg_u32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2), 7u, arg_u32(ctx, 3));
}

// Writes a string centred on column 36 in colour 7.
void func_800682A8(uint8_t* rdram, zirera_context* ctx) {
    write_on_column(rdram, ctx, arg_u32(ctx, 0), 36, arg_s32(ctx, 1), 7u, arg_u32(ctx, 2));
}

// Builds statistics page s3 of user a1 into picture slot fp and records the slot in the panel a2.
void func_80068310(uint8_t* rdram, zirera_context* ctx) {
    GuestFrame frame(rdram, ctx, frame_size);
    Regs regs{ctx};
    // Page and slot arrive in s3 and fp, not in the argument registers, so a caller must set both
    // before the call.
    const int32_t page = regs.s3().s();
    const uint32_t slot = regs.fp();
    // Taken out before the first call_with, which is given the same context.
    const uint32_t user = arg_u32(ctx, 1), panel = arg_u32(ctx, 2);
    set(rdram, panel, stats_panel::slot, static_cast<int32_t>(slot));
    PageBuilder builder(rdram, ctx, frame, user, slot);
    // The slot is restored before the page is drawn; after the drawing it would undo the page's
    // work.
    call_with(rdram, ctx, graphics::restore_slot, slot);
    switch (page) {
    case 1: builder.summary(); break;
    case 2: builder.card(); break;
    case 3: builder.career_record(); break;
    case 4: builder.series_record(); break;
    case 5: builder.ladder(); break;
    case 6: builder.against_users(); break;
    case 7: builder.final_page(); break;
    case 8: builder.practice(); break;
    // A page number outside 1 to 8 leaves the restored slot without text, though the panel already
    // records it.
    default: break;
    }
}

} // extern "C"
