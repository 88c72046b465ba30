// Hook and event dispatch, and the return-value exports of return hooks.
#include "zirera/mods/hooks.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/thread.hpp"
#include "vesper/error_handling.hpp"
#include "zirera/mods/context.hpp"
#include "zirera/sections.hpp"

namespace zirera::mods {

// Keeps the mod callbacks of each hook slot and each event, and runs them when a slot or event
// number is triggered. The tables are sized first, then filled, then sorted; the add functions
// index them and never grow them. Both dispatchers pass the caller's context to each callback and
// put the saved values back afterwards, so one callback's register changes reach neither the next
// callback nor the caller. run_hook keeps its saved copy on a per-thread stack, and the
// zirerahook_get_return exports read the top of that stack.
std::vector<HookSlot> hook_slots;
std::vector<std::vector<CallbackEntry>> event_callbacks;

namespace {

// One saved context per running hook of this thread; the bottom one stays all zero, so a
// return-value export called outside any hook reads zeros.
platform::ThreadScratch<std::vector<zirera_context>> hook_contexts_per_thread;

// The all-zero entry is made on the first use in each thread, so back() is always valid, and the
// pop in run_hook only removes what run_hook pushed.
std::vector<zirera_context>& hook_context_stack() {
    std::vector<zirera_context>& stack = hook_contexts_per_thread.get();
    if (stack.empty()) {
        stack.emplace_back();
    }
    return stack;
}

// The callback must hold a zirera_func_t pointer by the time it is dispatched; std::get throws for
// any other alternative.
void call(const GenericFunction& callback, uint8_t* rdram, zirera_context* ctx) {
    std::get<zirera_func_t*>(callback)(rdram, ctx);
}

// Sorts by the order index the context gives for a mod, not by mod_index itself. With order
// indexes 0, 1, 2 an ascending list runs 0, 1, 2 and a descending one 2, 1, 0. Return hooks use
// the descending form, so the mod that acts first on entry acts last on return.
void sort_entries(ModContext& context, std::vector<CallbackEntry>& entries, bool descending) {
    auto key = [&](const CallbackEntry& entry) { return context.get_mod_order_index(entry.mod_index); };
    std::sort(entries.begin(), entries.end(), [&](const CallbackEntry& a, const CallbackEntry& b) {
        return descending ? key(a) > key(b) : key(a) < key(b);
    });
}

const zirera_context& saved_context() { return hook_context_stack().back(); }

// Keeps the low 32 bits and copies bit 31 into the upper half: 0x80000000 becomes
// 0xFFFFFFFF80000000, while 0x7FFFFFFF stays as it is.
int64_t sign_extend_word(uint64_t value) { return int64_t(int32_t(uint32_t(value))); }

} // namespace

void set_hook_slot_count(std::size_t count) { hook_slots.resize(count); }

// sort_hooks picks its direction from this flag, so it has to be set before sorting.
void set_hook_slot_return(std::size_t slot, bool is_return) { hook_slots[slot].is_return = is_return; }

// The slot must already exist through set_hook_slot_count.
void add_hook(std::size_t slot, std::size_t mod_index, GenericFunction callback) {
    hook_slots[slot].entries.push_back({mod_index, std::move(callback)});
}

void sort_hooks(ModContext& context) {
    for (HookSlot& slot : hook_slots) {
        sort_entries(context, slot.entries, slot.is_return);
    }
}

void clear_hooks() {
    hook_slots.clear();
    hook_slots.shrink_to_fit();
}

void set_event_count(std::size_t count) { event_callbacks.resize(count); }

void add_event_callback(std::size_t event, std::size_t mod_index, GenericFunction callback) {
    event_callbacks[event].push_back({mod_index, std::move(callback)});
}

void sort_event_callbacks(ModContext& context) {
    for (auto& callbacks : event_callbacks) {
        sort_entries(context, callbacks, false);
    }
}

void clear_event_callbacks() {
    event_callbacks.clear();
    event_callbacks.shrink_to_fit();
}

void register_hook_return_api() {
    register_base_export("zirerahook_get_return_s32", zirerahook_get_return_s32);
    register_base_export("zirerahook_get_return_u32", zirerahook_get_return_u32);
    register_base_export("zirerahook_get_return_ptr", zirerahook_get_return_ptr);
    register_base_export("zirerahook_get_return_s16", zirerahook_get_return_s16);
    register_base_export("zirerahook_get_return_u16", zirerahook_get_return_u16);
    register_base_export("zirerahook_get_return_s8", zirerahook_get_return_s8);
    register_base_export("zirerahook_get_return_u8", zirerahook_get_return_u8);
    register_base_export("zirerahook_get_return_s64", zirerahook_get_return_s64);
    register_base_export("zirerahook_get_return_u64", zirerahook_get_return_u64);
    register_base_export("zirerahook_get_return_float", zirerahook_get_return_float);
    register_base_export("zirerahook_get_return_double", zirerahook_get_return_double);
}

} // namespace zirera::mods

using zirera::mods::hook_slots;
using zirera::mods::event_callbacks;

extern "C" void run_hook(uint8_t* rdram, zirera_context* ctx, std::size_t slot) {
    if (slot >= hook_slots.size()) {
        std::fprintf(stderr, "Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot,
                     hook_slots.size());
        vesper::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        vesper::error_handling::quick_exit("lib/V64OvivavEzodizo/libzirera/src/mod_hooks", __LINE__, "run_hook", 1);
    }
    auto& stack = zirera::mods::hook_context_stack();
    // Saved before the first callback runs, so the return-value exports still read the values from
    // hook entry after a callback has changed ctx.
    stack.push_back(*ctx);
    // A nested hook pushes and pops above this index, so the entry at depth stays this call's own
    // copy.
    const std::size_t depth = stack.size() - 1;
    for (const auto& entry : hook_slots[slot].entries) {
        zirera::mods::call(entry.callback, rdram, ctx);
        // The stack may have grown and moved under a nested hook: index, never keep a reference.
        *ctx = stack[depth];
    }
    // Uncovers the context of the enclosing hook, or the all-zero entry when this was the
    // outermost one.
    stack.pop_back();
}

extern "C" void zirera_trigger_event(uint8_t* rdram, zirera_context* ctx, uint32_t event) {
    if (event >= event_callbacks.size()) {
        std::fprintf(stderr, "Event %u triggered, but only %zu events have been registered!\n", event,
                     event_callbacks.size());
        vesper::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        vesper::error_handling::quick_exit("lib/V64OvivavEzodizo/libzirera/src/mod_events", __LINE__,
                                           "zirera_trigger_event", 1);
    }
    const auto& callbacks = event_callbacks[event];
    if (callbacks.empty()) {
        return;
    }
    // Held in a local and not on the hook stack, so callbacks of an event raised inside a hook
    // still read that hook's values through the exports.
    const zirera_context saved = *ctx;
    for (const auto& entry : callbacks) {
        zirera::mods::call(entry.callback, rdram, ctx);
        *ctx = saved;
    }
}

using zirera::mods::saved_context;
using zirera::mods::sign_extend_word;

// The u32 and ptr exports below sign-extend in the same way, so 0xFFFFFFFF comes back as 64 one
// bits from all three.
extern "C" void zirerahook_get_return_s32(uint8_t*, zirera_context* ctx) { ctx->r2 = sign_extend_word(saved_context().r2); }
extern "C" void zirerahook_get_return_u32(uint8_t*, zirera_context* ctx) { ctx->r2 = sign_extend_word(saved_context().r2); }
extern "C" void zirerahook_get_return_ptr(uint8_t*, zirera_context* ctx) { ctx->r2 = sign_extend_word(saved_context().r2); }
// Only the low 16 bits count: 0x1FFFE is cut to 0xFFFE, which gives -2 here and 65534 in the u16
// export.
extern "C" void zirerahook_get_return_s16(uint8_t*, zirera_context* ctx) {
    ctx->r2 = int64_t(int16_t(uint16_t(saved_context().r2)));
}
extern "C" void zirerahook_get_return_u16(uint8_t*, zirera_context* ctx) { ctx->r2 = uint16_t(saved_context().r2); }
extern "C" void zirerahook_get_return_s8(uint8_t*, zirera_context* ctx) {
    ctx->r2 = int64_t(int8_t(uint8_t(saved_context().r2)));
}
extern "C" void zirerahook_get_return_u8(uint8_t*, zirera_context* ctx) { ctx->r2 = uint8_t(saved_context().r2); }
// r2 and r3 each carry one 32-bit word of the value, and each is sign-extended on its own; they
// are not joined into one number.
extern "C" void zirerahook_get_return_s64(uint8_t*, zirera_context* ctx) {
    ctx->r2 = sign_extend_word(saved_context().r2);
    ctx->r3 = sign_extend_word(saved_context().r3);
}
extern "C" void zirerahook_get_return_u64(uint8_t* rdram, zirera_context* ctx) { zirerahook_get_return_s64(rdram, ctx); }
// Copies the raw bits through u32l, with no numeric conversion.
extern "C" void zirerahook_get_return_float(uint8_t*, zirera_context* ctx) { ctx->f0.u32l = saved_context().f0.u32l; }
extern "C" void zirerahook_get_return_double(uint8_t*, zirera_context* ctx) {
    // A double travels as two 32-bit halves, so both f0 and f1 have to be copied.
    ctx->f0.u32l = saved_context().f0.u32l;
    ctx->f1.u32l = saved_context().f1.u32l;
}
