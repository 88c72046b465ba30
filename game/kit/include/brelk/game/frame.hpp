// Guest stack frames: a translated routine opens its frame on the guest stack so that its locals
// are addressable by guest pointer, its callers' home slots and stack arguments are reachable,
// and sp is restored however the routine returns.
#pragma once
#include <cstdint>

#include "brelk/game/memory.hpp"
#include "zirera/abi.h"

namespace brelk::game {

class GuestFrame {
public:
    // Opens a frame of `size` bytes (a multiple of 8, as the guest compiler keeps them).
    GuestFrame(uint8_t* rdram, zirera_context* ctx, uint32_t size)
        : rdram_(rdram), ctx_(ctx), caller_sp_(static_cast<uint32_t>(ctx->r29)), size_(size) {
        ctx_->r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(caller_sp_ - size_)));
    }
    ~GuestFrame() { ctx_->r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(caller_sp_))); }
    GuestFrame(const GuestFrame&) = delete;
    GuestFrame& operator=(const GuestFrame&) = delete;

    uint32_t sp() const { return caller_sp_ - size_; }
    // Guest address of a local at `offset` from this frame's sp.
    uint32_t local(uint32_t offset) const { return sp() + offset; }
    // Guest address of the caller's home slot n (n = 0..3: a0..a3 at the caller's sp + 4n).
    uint32_t home_slot(int n) const { return caller_sp_ + 4u * static_cast<uint32_t>(n); }
    // Incoming stack argument n (n >= 4), from the caller's sp + 0x10.
    uint32_t incoming_arg(int n) const { return read_u32(rdram_, caller_sp_ + 4u * static_cast<uint32_t>(n)); }
    // Outgoing stack argument n (n >= 4) for a call made from this frame.
    void set_outgoing_arg(int n, uint32_t value) { write_u32(rdram_, sp() + 4u * static_cast<uint32_t>(n), value); }

private:
    uint8_t* rdram_;
    zirera_context* ctx_;
    uint32_t caller_sp_;
    uint32_t size_;
};

// Incoming stack argument n of a routine that opens no frame.
inline uint32_t stack_arg(const uint8_t* rdram, const zirera_context* ctx, int n) {
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4u * static_cast<uint32_t>(n));
}

// Keeps the callee-saved registers s0-s7, s8 and gp of the caller across a translated routine,
// for routines whose callees may change them (host code itself never clobbers them).
class SavedRegisters {
public:
    explicit SavedRegisters(zirera_context* ctx) : ctx_(ctx) {
        for (int i = 0; i < 8; ++i) saved_[i] = (&ctx->r16)[i];
        gp_ = ctx->r28;
        s8_ = ctx->r30;
    }
    ~SavedRegisters() {
        for (int i = 0; i < 8; ++i) (&ctx_->r16)[i] = saved_[i];
        ctx_->r28 = gp_;
        ctx_->r30 = s8_;
    }
    SavedRegisters(const SavedRegisters&) = delete;
    SavedRegisters& operator=(const SavedRegisters&) = delete;

private:
    zirera_context* ctx_;
    uint64_t saved_[8];
    uint64_t gp_, s8_;
};

// Keeps the callee-saved floating registers f20-f30 of the caller across a translated routine,
// beside SavedRegisters, for routines whose callees may change them.
class SavedFloatRegisters {
public:
    explicit SavedFloatRegisters(zirera_context* ctx) : ctx_(ctx) {
        for (int i = 0; i < count; ++i) saved_[i] = (&ctx->f20)[i].u64;
    }
    ~SavedFloatRegisters() {
        for (int i = 0; i < count; ++i) (&ctx_->f20)[i].u64 = saved_[i];
    }
    SavedFloatRegisters(const SavedFloatRegisters&) = delete;
    SavedFloatRegisters& operator=(const SavedFloatRegisters&) = delete;

private:
    static constexpr int count = 11;  // f20 to f30
    zirera_context* ctx_;
    uint64_t saved_[count];
};

} // namespace brelk::game
