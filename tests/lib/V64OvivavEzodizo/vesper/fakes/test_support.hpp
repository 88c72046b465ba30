// Guest memory and host-written guest functions for the OS emulation tests.
#pragma once
#include <cstdint>
#include <vector>

#include "vesper/vesper.hpp"
#include "zirera/abi.h"

namespace vesper_test {

// Guest memory for one test: a real reservation, a bump allocator for guest records and
// host functions entered as guest functions.
class GuestMachine {
public:
    GuestMachine();
    ~GuestMachine();
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    uint8_t* rdram() const { return rdram_; }
    // A zeroed, 16-byte aligned guest block.
    uint32_t allocate(uint32_t size);
    // Enters `function` at a fresh guest address and returns that address.
    int32_t add_function(zirera_func_t* function);
    // A guest thread record and stack; the thread is created but not started.
    uint32_t create_thread(int32_t id, zirera_func_t* entry, int32_t arg, int32_t priority);
    // A message queue with `capacity` slots.
    uint32_t create_queue(int32_t capacity);

private:
    uint8_t* rdram_;
    uint32_t next_free_ = 0x80100000u;
    uint32_t next_function_ = 0x80010000u;
};

// The calling guest thread's first argument.
inline int32_t argument(const zirera_context* ctx) { return static_cast<int32_t>(ctx->r4); }

} // namespace vesper_test
