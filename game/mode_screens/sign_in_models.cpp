// The sign-in boards' turning models: the creation callback that attaches a model to its
// board's turntable, the turntable callback, and the two item callbacks of the screen's data.
#include <cstdint>

#include "brelk/game/kit.hpp"
#include "graphics/services.hpp"
#include "mode_screens/services.hpp"
#include "simulation/services.hpp"

using namespace brelk::game;
using namespace brelk::game::mode_screens;
namespace instance = brelk::game::graphics::object_instance;

namespace {

// Game data: the boards' turn rate.
constexpr Global<float> board_turn_rate{0x800AEF9C};
constexpr uint32_t boards_user_words = 400;

namespace item {
constexpr Field<int16_t> kind{0x08};
constexpr Field<int16_t> id{0x0A};
} // namespace item
constexpr int16_t first_item_id = 100;

} // namespace

extern "C" {

// Turns a board's model: resets the board's turntable when created, turns it every frame.
void func_8004BABC(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t mode = static_cast<int16_t>(arg_u32(ctx, 1));
    const int32_t board = static_cast<int32_t>(get(rdram, object, instance::user));
    if (board >= 0 && board < sign_in_boards) {
        const uint32_t panel = sign_in_panels.at(static_cast<uint32_t>(board));
        if (mode != 0) {
            set(rdram, panel, sign_in_panel::angle, 0.0f);
            set(rdram, panel, sign_in_panel::target, 0.0f);
            set(rdram, panel, sign_in_panel::rate, get(rdram, board_turn_rate));
            set(rdram, panel, sign_in_panel::rotate, graphics::rotate_about_y);
            call_with(rdram, ctx, graphics::copy_matrix, graphics::identity_matrix3, object + instance::orientation);
        } else {
            call_with(rdram, ctx, simulation::advance_turntable, panel + sign_in_panel::turntable,
                      object + instance::orientation);
        }
    }
    set_result(ctx, object);
}

// Creation callback of a board model: a user word of 100 q + r (r 1-4, q a board) attaches the
// instance to board q's turntable; any other model is left still.
void func_8004BB9C(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t object = arg_u32(ctx, 0);
    const int16_t mode = static_cast<int16_t>(arg_u32(ctx, 1));
    if (mode == 1) {
        set(rdram, object, instance::callback, players::idle_instance_callback);
        const int32_t word = static_cast<int32_t>(get(rdram, object, instance::user));
        const int32_t board = word / 100, part = word % 100;
        if (word < static_cast<int32_t>(boards_user_words) && part >= 1 && part <= 4) {
            set(rdram, object, instance::user, static_cast<uint32_t>(board));
            call_with(rdram, ctx, board_turntable, object, 1u);
            set(rdram, object, instance::callback, board_turntable);
            call_with(rdram, ctx, simulation::copy_placement,
                      sign_in_panels.at(static_cast<uint32_t>(board)) + sign_in_panel::placement, object);
        }
    }
    set_result(ctx, object);
}

// Records the items with ids 100 and 101 (kind 0) with the two words they came with.
void func_8004BCD0(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t first = arg_u32(ctx, 0), second = arg_u32(ctx, 1), record = arg_u32(ctx, 2);
    const int16_t id = get(rdram, record, item::id);
    if (get(rdram, record, item::kind) == 0 && (id == first_item_id || id == first_item_id + 1)) {
        const uint32_t entry = sign_in_items.at(static_cast<uint32_t>(id - first_item_id));
        write_u32(rdram, entry, first);
        write_u32(rdram, entry + 4, second);
        write_u32(rdram, entry + 8, record);
        set_result(ctx, 1u);
        return;
    }
    set_result(ctx, 0u);
}

// An item callback of the screen's data that does nothing.
void func_8004BD50(uint8_t*, zirera_context*) {}

} // extern "C"
