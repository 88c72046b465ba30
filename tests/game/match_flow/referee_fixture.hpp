// Shared pieces of the referee tests: the sprite, text and penalty-list neighbours faked over the
// real game code, a call table and penalty list planted in place, and two teams on the ice.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "front_end/services.hpp"
#include "game_fixture.hpp"
#include "graphics/services.hpp"
#include "kernel/services.hpp"
#include "match_flow/services.hpp"
#include "match_flow_fakes.hpp"
#include "players/services.hpp"
#include "simulation/services.hpp"

namespace brelk::test {

namespace referee_test {
using namespace brelk::game;
using namespace brelk::game::match_flow;
namespace teams = brelk::game::players;
namespace menus = brelk::game::front_end;
namespace rink_data = brelk::game::simulation;
namespace sprite = brelk::game::graphics::screen_sprite;
namespace call = brelk::game::match_flow::infraction_call;
namespace roster = brelk::game::match_flow::players;

// The fakes and planted records use fixed areas spaced far enough apart not to overlap. The twelve
// profiles, for example, take 480 bytes of the 4096 before the penalty entries begin.
constexpr uint32_t sprite_pool = 0x80370000;  // fake screen sprites, 0x40 bytes each
constexpr uint32_t profiles = 0x80380000;     // one 40-byte profile per player
constexpr uint32_t entries = 0x80381000;      // planted PenaltyEntry records, 16 bytes each
// A table of eight four-byte addresses, one per infraction kind; each points to a text in
// name_texts, where every name has 16 bytes.
constexpr uint32_t infraction_names = 0x800A70B8;
constexpr uint32_t class_minutes = 0x800A70B0;
constexpr uint32_t name_texts = 0x80382000;

// One text drawn by draw_formatted_text, formatted by the real formatter.
struct FormattedText {
    int32_t x, y;
    uint32_t colour;
    std::string text;
};

// One rectangle sprite created.
struct Rectangle {
    int32_t x, y, width, height;
    uint32_t colour;
};

// Faked neighbours write down what the game code asked for in rectangles_ and drawn_, while the
// sprite flags and the penalty list live in game memory, where the code under test reads them
// back. Derived tests replace or add fakes after this constructor has run.
class RefereeTest : public GameTest {
protected:
    RefereeTest() {
        load_game_code();
        // The formats of the summary, the countdown and the time text.
        plant_string(0x800B5FBC, "%d:%d%d");
        plant_string(0x800B5FC4, "%d %s");
        plant_string(0x800B5FD8, "%d %s");
        plant_string(0x800B5FD0, "%s %s");
        plant_string(0x800B5FE0, "%s %s");
        plant_string(0x800B5FE8, "%s");
        plant_string(0x800B5F64, "%d");
        plant_game_value(0x800B5FEC, 0.99f);
        for (uint32_t k = 0; k < 8; ++k) {
            plant_string(name_texts + 16 * k, "KIND" + std::to_string(k));
            // The table holds addresses, not characters, so the value planted is the 32-bit
            // address of the text.
            plant_game_value(infraction_names + 4 * k, name_texts + 16 * k);
        }
        // Indexed by call class: classes 0 and 1 carry no minutes, class 2 carries two and class 3
        // five. Penalty times in the tests are worked out from these.
        plant_game(class_minutes, std::vector<uint8_t>{0, 0, 2, 5});
        // The first four arguments come in registers and the colour from the stack at offset 16.
        // The rectangle is stored before the address is worked out, so the first sprite sits at
        // sprite_pool + 0x40 and clearing the vector starts the addresses over.
        fakes_.fake(graphics::create_rectangle, [this](uint8_t* rdram, zirera_context* ctx) {
            rectangles_.push_back({arg_s32(ctx, 0), arg_s32(ctx, 1), arg_s32(ctx, 2), arg_s32(ctx, 3),
                                   read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16)});
            // Refused requests are still recorded. With a limit of 2 the first and second return
            // 0, and the third gets sprite_pool + 0xC0.
            const bool refuse = refused_rectangles_ > 0 && rectangles_.size() <= refused_rectangles_;
            set_result(ctx, refuse ? 0u : sprite_pool + 0x40u * static_cast<uint32_t>(rectangles_.size()));
        });
        fakes_.fake(graphics::hide_sprite, [](uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), sprite::hidden, int8_t{1}); });
        fakes_.fake(graphics::show_sprite, [](uint8_t* rdram, zirera_context* ctx) { set(rdram, arg_u32(ctx, 0), sprite::hidden, int8_t{0}); });
        fake_quietly(fakes_, {graphics::delete_sprite_chain, graphics::select_font, graphics::clear_render_flags});
        // Eight units per character gives a predictable width: the name P12 measures 24.
        fakes_.fake(graphics::text_width, [this](uint8_t*, zirera_context* ctx) {
            set_result(ctx, static_cast<uint32_t>(8 * read_string(arg_u32(ctx, 0)).size()));
        });
        // Runs the real formatter so that tests can compare finished text. The draw takes x, y and
        // colour before its format, while the formatter takes just a buffer, so each value has to
        // move to an earlier argument place.
        fakes_.fake(graphics::draw_formatted_text, [this](uint8_t* rdram, zirera_context* ctx) {
            const uint32_t buffer = 0x80383000;
            // The real formatter, with the draw's format and stack arguments moved down by three.
            const uint32_t sp = static_cast<uint32_t>(ctx->r29);
            const zirera_context saved = *ctx;
            // The borrowed frame lies below the caller's stack pointer. Its copied words end at
            // 0x30 of its 0x40 bytes, so the caller's own stack is not overwritten.
            const uint32_t frame = sp - 0x40;
            // The first two format values travel in registers, so the copy starts with the third,
            // at 0x18 of the caller, and puts it at 0x10, where the formatter looks for its fifth
            // argument. Eight words are carried over.
            for (uint32_t i = 0; i < 8; ++i) write_u32(rdram, frame + 0x10 + 4 * i, read_u32(rdram, sp + 0x18 + 4 * i));
            set_arg(ctx, 0, buffer);
            set_arg(ctx, 1, static_cast<uint32_t>(saved.r7));
            set_arg(ctx, 2, read_u32(rdram, sp + 0x10));
            set_arg(ctx, 3, read_u32(rdram, sp + 0x14));
            // Registers are 64 bits wide and addresses above 0x80000000 must be held
            // sign-extended.
            ctx->r29 = sign_extend(frame);
            call_address(rdram, ctx, kernel::print_text);
            *ctx = saved;
            // The registers have been restored by now, so these reads give the draw's own x, y and
            // colour and not the formatter's arguments.
            drawn_.push_back({arg_s32(ctx, 0), arg_s32(ctx, 1), arg_u32(ctx, 2), read_string(buffer)});
        });
        for (uint32_t t = 0; t < 2; ++t) {
            for (uint32_t slot = 0; slot < 6; ++slot) {
                const uint32_t p = player(t, slot);
                set(rdram(), p, teams::player::team, static_cast<int8_t>(t));
                set(rdram(), p, teams::player::opposing_team, static_cast<int8_t>(1 - t));
                set(rdram(), p, teams::player::slot, static_cast<int8_t>(slot));
                set(rdram(), p, teams::player::control, slot == 5 ? teams::control_goalie : teams::control_computer);
                // Profiles are numbered through both teams: slot 2 of team 1 is number 8, at
                // offset 320, with the name P12 and jersey 12.
                const uint32_t profile = profiles + 40 * (6 * t + slot);
                plant_string(profile, "P" + std::to_string(t) + std::to_string(slot));
                set(rdram(), profile, brelk::game::mode_screens::player_profile::jersey, static_cast<int8_t>(10 * t + slot));
                set(rdram(), p, roster::player::profile, profile);
            }
            set(rdram(), teams::team_table.at(t), teams::team::players_in_play, int8_t{5});
        }
    }
    void plant_game(uint32_t address, const std::vector<uint8_t>& bytes) { plant_game_data(address, bytes); }

    static uint32_t player(uint32_t team, uint32_t slot) { return teams::player_at(team, slot); }

    // Plants a due call in entry i.
    void plant_call(uint32_t i, uint32_t p, uint8_t kind, uint8_t call_class, uint16_t seconds) {
        // Fills the entry but leaves the counts and the coincidental mark alone. A caller must set
        // call_count or delayed_call_count itself for the entry to be seen.
        const uint32_t e = call_table.at(i);
        set(rdram(), e, call::player, p);
        set(rdram(), e, call::kind, kind);
        set(rdram(), e, call::call_class, call_class);
        set(rdram(), e, call::seconds, seconds);
    }
    // Plants penalty entries linked in the given order; returns their addresses.
    std::vector<uint32_t> plant_penalties(const std::vector<std::pair<uint32_t, float>>& list, uint8_t flags = 0) {
        // Entries are laid out from the start of the area each time, so a new list overwrites the
        // previous one. The last next pointer is 0, and an empty list sets the head to 0.
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < list.size(); ++i) {
            const uint32_t e = entries + 16 * i;
            set(rdram(), e, penalty_entry::next, i + 1 < list.size() ? e + 16 : 0u);
            set(rdram(), e, penalty_entry::player, list[i].first);
            set(rdram(), e, penalty_entry::seconds, list[i].second);
            set(rdram(), e, penalty_entry::flags, flags);
            out.push_back(e);
        }
        set(rdram(), penalty_list_head, out.empty() ? 0u : out.front());
        return out;
    }

    // These two vectors grow through a whole test. Clear them before counting what a single case
    // or frame produced.
    std::vector<Rectangle> rectangles_;
    std::vector<FormattedText> drawn_;
    size_t refused_rectangles_ = 0;  // the first n rectangles fail (a full sprite pool)
};

} // namespace referee_test
} // namespace brelk::test
