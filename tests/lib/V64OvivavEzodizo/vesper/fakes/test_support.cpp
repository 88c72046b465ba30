// Guest memory and host-written guest functions for the OS emulation tests.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include "zirera/sections.hpp"
#include "zirera/zirera.hpp"

namespace vesper_test {

// Reserves guest memory for one test and gives out addresses in it from two counters that only
// move up, one for data blocks and one for function entries. Thread and queue creation draw their
// records, stacks and slots from the block counter. Blocks are not given back singly; the
// destructor releases the whole reservation.
GuestMachine::GuestMachine() : rdram_(zirera::reserve_rdram()) {
    if (rdram_ == nullptr) throw std::runtime_error("guest memory reservation failed");
}

GuestMachine::~GuestMachine() {
    // Guest threads must be stopped before the memory they run on is released.
    EXPECT_TRUE(vesper::stop_guest_threads(5000));
    zirera::release_rdram(rdram_);
}

uint32_t GuestMachine::allocate(uint32_t size) {
    const uint32_t address = next_free_;
    next_free_ += (size + 15) & ~15u;
    return address;
}

int32_t GuestMachine::add_function(zirera_func_t* function) {
    const uint32_t address = next_function_;
    next_function_ += 4;
    zirera::set_function(address, function);
    return static_cast<int32_t>(address);
}

uint32_t GuestMachine::create_thread(int32_t id, zirera_func_t* entry, int32_t arg, int32_t priority) {
    const uint32_t record = allocate(0x40);
    // The thread receives the address just past its 0x400-byte block, because the stack grows down
    // into it.
    const uint32_t stack = allocate(0x400) + 0x400;
    vesper::create_thread(rdram_, static_cast<int32_t>(record), id, add_function(entry), arg,
                          static_cast<int32_t>(stack), priority);
    return record;
}

uint32_t GuestMachine::create_queue(int32_t capacity) {
    const uint32_t queue = allocate(vesper::MessageQueueLayout::record_size);
    const uint32_t slots = allocate(static_cast<uint32_t>(capacity > 0 ? capacity : 1) * 4);
    vesper::create_message_queue(rdram_, static_cast<int32_t>(queue), static_cast<int32_t>(slots), capacity);
    return queue;
}

} // namespace vesper_test
