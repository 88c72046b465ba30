// Hook slots and events: the callback tables, their order, the two dispatchers translated
// code calls, and the exports with which a return hook reads the hooked function's result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "zirera/abi.h"

namespace zirera::mods {

class ModContext;

// A callback; valueless when a binding failed, and calling it then throws.
using GenericFunction = std::variant<zirera_func_t*>;

struct CallbackEntry {
    std::size_t mod_index;
    GenericFunction callback;
};

struct HookSlot {
    std::vector<CallbackEntry> entries;
    // The slot's hooks run when the hooked function returns.
    bool is_return = false;
};

extern std::vector<HookSlot> hook_slots;
extern std::vector<std::vector<CallbackEntry>> event_callbacks;

void set_hook_slot_count(std::size_t count);
void set_hook_slot_return(std::size_t slot, bool is_return);
void add_hook(std::size_t slot, std::size_t mod_index, GenericFunction callback);
// Entry hooks run in the mods' order, return hooks in the opposite order.
void sort_hooks(ModContext& context);
void clear_hooks();

void set_event_count(std::size_t count);
void add_event_callback(std::size_t event, std::size_t mod_index, GenericFunction callback);
void sort_event_callbacks(ModContext& context);
void clear_event_callbacks();

// Registers the zirerahook_get_return_* exports.
void register_hook_return_api();

} // namespace zirera::mods

extern "C" {
// Runs a hook slot's callbacks, each from the context the hooked function had on the call.
void run_hook(uint8_t* rdram, zirera_context* ctx, std::size_t slot);
// Runs an event's callbacks, each from the context the trigger had.
void zirera_trigger_event(uint8_t* rdram, zirera_context* ctx, uint32_t event);

void zirerahook_get_return_s32(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_u32(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_ptr(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_s16(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_u16(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_s8(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_u8(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_s64(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_u64(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_float(uint8_t* rdram, zirera_context* ctx);
void zirerahook_get_return_double(uint8_t* rdram, zirera_context* ctx);
}
