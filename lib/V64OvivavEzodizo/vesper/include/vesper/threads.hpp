// Guest threads: host threads that take turns running guest code along the priority run queue.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

// The lightweight semaphore needs the queue header first.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include "vesper/guest_memory.hpp"
#include "vesper/os_records.hpp"

namespace vesper {

// Host side of one guest thread. Owned by the guest thread until it ends, then by the cleaner.
struct UltraThreadContext {
    std::thread host_thread;
    moodycamel::LightweightSemaphore running{0};
    moodycamel::LightweightSemaphore initialized{0};
};

// Thrown inside a guest thread's host thread to unwind it when the thread is destroyed.
class thread_terminated : public std::exception {};

// Queue id of the run queue; any other queue id is the guest address of a head word.
constexpr uint32_t run_queue_id = 0xFFFFFFFFu;

// The fields of a guest OSThread record that the OS emulation reads and writes in place.
class GuestThread {
public:
    static constexpr uint32_t offset_next = 0x00;
    static constexpr uint32_t offset_priority = 0x04;
    static constexpr uint32_t offset_queue = 0x08;
    static constexpr uint32_t offset_state = 0x10;
    static constexpr uint32_t offset_id = 0x14;
    static constexpr uint32_t offset_context = 0x20;
    static constexpr uint32_t offset_sp = 0x28;
    static constexpr uint32_t record_size = 0x2C;

    GuestThread(uint8_t* rdram, uint32_t address) : rdram_(rdram), address_(address) {}

    uint32_t address() const { return address_; }
    uint32_t next() const { return read_u32(rdram_, address_ + offset_next); }
    void set_next(uint32_t thread) { write_u32(rdram_, address_ + offset_next, thread); }
    int32_t priority() const { return read_s32(rdram_, address_ + offset_priority); }
    void set_priority(int32_t priority) { write_s32(rdram_, address_ + offset_priority, priority); }
    uint32_t queue() const { return read_u32(rdram_, address_ + offset_queue); }
    void set_queue(uint32_t queue) { write_u32(rdram_, address_ + offset_queue, queue); }
    uint16_t state() const { return read_u16(rdram_, address_ + offset_state); }
    void set_state(uint16_t state) { write_u16(rdram_, address_ + offset_state, state); }
    int32_t id() const { return read_s32(rdram_, address_ + offset_id); }
    void set_id(int32_t id) { write_s32(rdram_, address_ + offset_id, id); }
    UltraThreadContext* context() const {
        return reinterpret_cast<UltraThreadContext*>(static_cast<uintptr_t>(read_host_u64(rdram_, address_ + offset_context)));
    }
    void set_context(UltraThreadContext* context) {
        write_host_u64(rdram_, address_ + offset_context, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
    }
    uint32_t sp() const { return read_u32(rdram_, address_ + offset_sp); }
    void set_sp(uint32_t sp) { write_u32(rdram_, address_ + offset_sp, sp); }

    // The record as the frontend's thread-naming callback receives it.
    const OSThread* host_pointer() const { return reinterpret_cast<const OSThread*>(rdram_ + (address_ - guest_base)); }

private:
    uint8_t* rdram_;
    uint32_t address_;
};

// threads.cpp: creation, turns, priorities
void create_thread(uint8_t* rdram, int32_t thread, int32_t id, int32_t entry, int32_t arg, int32_t sp, int32_t priority);
void start_thread(uint8_t* rdram, int32_t thread);
void destroy_thread(uint8_t* rdram, int32_t thread);
void set_thread_priority(uint8_t* rdram, int32_t thread, int32_t priority);
int32_t get_thread_priority(uint8_t* rdram, int32_t thread);
uint32_t this_thread();
void mark_game_thread();
bool is_game_thread();
void add_to_run_queue(uint8_t* rdram, uint32_t thread);
void check_preemption(uint8_t* rdram);
// For a thread that waits for another one without blocking on a queue (a busy-wait loop): the
// run-queue head takes the turn whatever its priority, and the caller runs again when the turn
// comes back to it along the priorities. Returns at once when no thread is ready.
void yield_to_ready_thread(uint8_t* rdram);
void run_next_thread_and_wait(uint8_t* rdram);
[[noreturn]] void idle_loop(uint8_t* rdram);
void swap_to_thread(uint8_t* rdram, uint32_t thread);
void wait_for_resumed(uint8_t* rdram, UltraThreadContext* context);
// The head of the run queue (0 when empty); the run queue itself lives in the records.
uint32_t run_queue_head();

// thread_queue.cpp: thread queues ordered by priority, linked through the records
void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);

// thread_names.cpp: names of host threads
std::string get_game_thread_name(const OSThread* thread);
void set_native_thread_name(std::string_view name);
// Levels 0 to 4 are accepted and change nothing; above 4 raises "Invalid thread priority!".
void set_native_thread_priority(int level);

// thread_cleaner.cpp: joining and freeing the host side of ended threads, and shutdown
void start_thread_cleaner();
void join_thread_cleaner();
// Unwinds every guest thread that is still alive and joins it, waiting at most `timeout_ms`
// for the one that holds the turn to reach an OS call. True when none is left running, so
// that static destructors may run.
bool stop_guest_threads(uint32_t timeout_ms);
// Number of guest threads whose host side has not been freed yet.
std::size_t live_guest_threads();

} // namespace vesper
