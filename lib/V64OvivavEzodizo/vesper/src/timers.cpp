// Guest timers: the Timer Thread fires each armed timer's message at its count.
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "platform/clock.hpp"
#include "vesper/error_handling.hpp"
#include "vesper/vesper.hpp"

namespace vesper {

namespace {

// Keeps armed timers in fire order on one host thread and posts each timer's message when its
// count is reached. set_timer writes the guest record and then queues its address; the Timer
// Thread takes the address, reads the fire time and sleeps until the earliest timer is due or
// another address arrives. Periodic timers are armed again after firing. The set of active timers
// belongs to that thread alone, so the queue and the stop flag are all it shares with other host
// threads.
struct AddTimerAction {
    uint32_t timer;
};

moodycamel::BlockingConcurrentQueue<AddTimerAction> timer_action_queue;
std::thread timer_thread;
std::atomic<bool> timer_thread_stop{false};

using Layout = TimerLayout;

// The active timers, ordered by fire time and then address. The key is a copy taken when the
// timer was (re)armed, so re-arming an active timer never disturbs the set's order.
class ActiveTimers {
public:
    explicit ActiveTimers(uint8_t* rdram) : rdram_(rdram) {}

    void add(uint32_t timer) {
        // Address 0 is the wake-up entry sent by join_timer_thread and stands for no timer.
        if (timer == 0) return;
        // The old entry is found through the stored key, since the guest record may already hold a
        // new fire time.
        remove(timer);
        const uint64_t fire_time = read_host_u64(rdram_, timer + Layout::fire_time);
        order_.insert({fire_time, timer});
        keys_[timer] = fire_time;
    }
    // Uses the key that was taken out, not the guest record, which set_timer may have rewritten
    // meanwhile.
    void put_back(uint64_t fire_time, uint32_t timer) {
        order_.insert({fire_time, timer});
        keys_[timer] = fire_time;
    }
    bool empty() const { return order_.empty(); }
    // The set must not be empty. Timers with equal fire times come out by ascending address.
    std::pair<uint64_t, uint32_t> take_earliest() {
        auto earliest = *order_.begin();
        order_.erase(order_.begin());
        keys_.erase(earliest.second);
        return earliest;
    }

private:
    void remove(uint32_t timer) {
        auto key = keys_.find(timer);
        if (key == keys_.end()) return;
        order_.erase({key->second, timer});
        keys_.erase(key);
    }

    uint8_t* rdram_;
    std::set<std::pair<uint64_t, uint32_t>> order_;
    std::unordered_map<uint32_t, uint64_t> keys_;
};

// Turns a count into host nanoseconds. At multiplier 1, a count of 46875000 gives 1000000
// microseconds, one second after start_time; at multiplier 2 it gives half a second. The 128-bit
// steps keep large counts from overflowing, and the result is capped at UINT64_MAX.
uint64_t host_due_time(uint64_t fire_time) {
    const unsigned __int128 divisor = static_cast<unsigned __int128>(46875) * get_speed_multiplier();
    const unsigned __int128 microseconds = static_cast<unsigned __int128>(fire_time) * 1000 / divisor;
    const unsigned __int128 due = start_time() + microseconds * 1000;
    return due > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(due);
}

void fire(uint8_t* rdram, ActiveTimers& active, uint32_t timer) {
    enqueue_external_message(read_u32(rdram, timer + Layout::queue), read_u32(rdram, timer + Layout::message), false,
                             kind_timer);
    const uint64_t interval = read_host_u64(rdram, timer + Layout::interval);
    if (interval != 0) {
        // The next period starts from the current count, so lateness is not caught up: a timer
        // with interval 500 handled at count 1040 is next due at 1540.
        write_host_u64(rdram, timer + Layout::fire_time, interval + compute_count());
        active.add(timer);
    }
}

void timer_thread_body(uint8_t* rdram) {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(3);
    ActiveTimers active(rdram);
    AddTimerAction action;
    while (!timer_thread_stop.load()) {
        while (timer_action_queue.try_dequeue(action)) active.add(action.timer);
        if (active.empty()) {
            // The timeout is in microseconds, so an idle thread looks at the stop flag about every
            // 10 ms.
            if (timer_action_queue.wait_dequeue_timed(action, 10000)) active.add(action.timer);
            continue;
        }
        const auto [fire_time, timer] = active.take_earliest();
        const uint64_t due = host_due_time(fire_time);
        const uint64_t now = platform::monotonic_ns();
        if (due > now) {
            // Wait for a new timer meanwhile, in whole milliseconds (it may fire up to 1 ms early).
            const int64_t wait_us = static_cast<int64_t>((due - now) / 1000000) * 1000;
            const bool arrived = wait_us > 0 ? timer_action_queue.wait_dequeue_timed(action, wait_us)
                                             : timer_action_queue.try_dequeue(action);
            if (arrived) {
                // Put back before the new entry is added: if both are the same timer, add replaces
                // the old key and it fires just once.
                active.put_back(fire_time, timer);
                active.add(action.timer);
                continue;
            }
        }
        fire(rdram, active, timer);
    }
}

} // namespace

int32_t set_timer(uint8_t* rdram, int32_t timer, uint64_t countdown, uint64_t interval, int32_t queue, uint32_t message) {
    const uint32_t address = static_cast<uint32_t>(timer);
    check_guest_pointer("set_timer", address, Layout::record_size);
    // A countdown of 0 makes the first shot wait one full interval.
    const uint64_t fire_time = compute_count() + (countdown != 0 ? countdown : interval);
    write_host_u64(rdram, address + Layout::interval, interval);
    write_host_u64(rdram, address + Layout::fire_time, fire_time);
    write_u32(rdram, address + Layout::queue, static_cast<uint32_t>(queue));
    write_u32(rdram, address + Layout::message, message);
    // Queued after the record is written, because the Timer Thread reads the fire time from it.
    timer_action_queue.enqueue(AddTimerAction{address});
    return 0;
}

void start_timer_thread(uint8_t* rdram) {
    if (timer_thread.joinable()) return;
    timer_thread_stop.store(false);
    timer_thread = error_handling::guarded_thread("timer", timer_thread_body, rdram);
}

void join_timer_thread() {
    if (!timer_thread.joinable()) return;
    timer_thread_stop.store(true);
    // Wakes a thread that may be sleeping until a distant timer is due; the flag is already set
    // when it looks.
    timer_action_queue.enqueue(AddTimerAction{0});
    timer_thread.join();
}

} // namespace vesper
