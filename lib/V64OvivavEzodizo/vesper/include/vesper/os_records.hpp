// Guest OS records that host code reads: the RSP task and the thread record seen by the frontend.
#pragma once
#include <cstdint>

// The guest RSP task record (64 bytes of 32-bit words in host order, as guest memory holds them).
struct OSTask {
    uint32_t type;
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;
    uint32_t ucode_size;
    uint32_t ucode_data;
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64, "OSTask is 64 bytes");

// The guest thread record; host code only reaches it through the accessors of threads.hpp.
struct OSThread;

namespace vesper {

// Task types of OSTask::type.
constexpr uint32_t task_type_graphics = 1;
constexpr uint32_t task_type_audio = 2;

// The id given to the thread at creation (for the frontend's thread names).
int32_t thread_id_of(const OSThread* thread);

} // namespace vesper
