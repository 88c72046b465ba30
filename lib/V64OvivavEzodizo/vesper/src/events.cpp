// Event threads: the Gfx Thread owns the renderer, the SP Task Thread runs RSP tasks and the
// VI Thread produces the vertical blanks.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "platform/clock.hpp"
#include "threads_internal.hpp"
#include "vesper/error_handling.hpp"
#include "vesper/controller.hpp"
#include "vesper/vesper.hpp"
#include "vi_state_internal.hpp"
#include "zirera/zirera.hpp"

namespace vesper {

namespace {

// Holds a copy of the task record, so the game may reuse its own record as soon as submit_rsp_task
// returns.
struct SpTaskAction {
    OSTask task;
};
struct ScreenUpdateAction {
    ViRegisters registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

moodycamel::BlockingConcurrentQueue<GfxAction> gfx_action_queue;
// Carries pointers into guest memory. A null pointer is the request to end the SP Task Thread.
moodycamel::BlockingConcurrentQueue<OSTask*> sp_task_queue;

// Both counts rise before a task is queued and fall after its completion messages are posted. The
// VI thread reads them to tell whether work is still under way.
std::atomic<int32_t> gfx_tasks_in_flight{0};
std::atomic<int32_t> sp_task_count{0};
std::atomic<bool> paused{false};
std::atomic<int32_t> setup_result{0};
std::atomic<int32_t> chosen_api{0};
std::atomic<uint64_t> vi_total{0};
std::atomic<uint32_t> display_refresh{60};
std::atomic<float> resolution_scale{1.0f};

// Guarded by the events mutex.
ViRegisters screen_registers{};

std::thread gfx_thread;
std::thread sp_thread;
std::thread vi_thread;

void post_registration(uint32_t event, int kind) {
    const EventRegistration registration = get_event_message(event);
    enqueue_external_message(registration.queue, registration.message, false, kind);
}

// Runs on the Gfx Thread. For a graphics task the SP message goes out before the display list is
// submitted and the DP message after it, so the game can go on as soon as the task is taken over.
void execute(renderer::RendererContext& context, renderer::GraphicsConfig& applied, GfxAction& action) {
    if (auto* task = std::get_if<SpTaskAction>(&action)) {
        post_registration(event_sp, kind_sp);
        input_after_graphics_task();
        context.submit_display_list(&task->task);
        post_registration(event_dp, kind_dp);
        // Lowered only after the DP message is posted. In the other order the VI thread could see
        // no task and no undelivered message, and take the game for idle too early.
        gfx_tasks_in_flight.fetch_sub(1);
    } else if (auto* update = std::get_if<ScreenUpdateAction>(&action)) {
        {
            // The lock covers only the copy, so the game and VI threads are not held up while the
            // screen is updated.
            std::lock_guard lock(detail::events_mutex());
            screen_registers = update->registers;
        }
        context.update_screen();
        display_refresh.store(context.display_refresh_rate());
        resolution_scale.store(context.resolution_scale());
    } else if (std::holds_alternative<UpdateConfigAction>(action)) {
        renderer::GraphicsConfig fresh = renderer::get_graphics_config();
        // When update_config returns false, applied keeps its old value, and the next update is
        // again handed the settings last accepted.
        if (context.update_config(applied, fresh)) applied = fresh;
    } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
        context.submit_dummy_workload(dummy->framebuffer);
    }
}

// Creates, uses and destroys the renderer context on this one thread. Both the failing and the
// working path must signal ready, because init_events blocks on it.
void gfx_thread_body(uint8_t* rdram, WindowHandle window_handle, moodycamel::LightweightSemaphore* ready) {
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(1);
    renderer::GraphicsConfig applied = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        create_render_context(rdram, window_handle, applied.developer_mode);
    chosen_api.store(static_cast<int32_t>(context->chosen_graphics_api()));
    if (!context->is_valid()) {
        int32_t result = static_cast<int32_t>(context->setup_result());
        // An invalid context always means a failed start, whatever it reports.
        setup_result.store(result != 0 ? result : -1);
        ready->signal();
        context.reset();
        return;
    }
    if (events::get_callbacks().gfx_init_callback) events::get_callbacks().gfx_init_callback();
    rsp_init();
    ready->signal();

    GfxAction action;
    while (!zirera::exited.load()) {
        // The wait is limited to 1000 microseconds, so the loop notices the exit flag even when no
        // action arrives. Actions still queued at that point are not executed.
        if (gfx_action_queue.wait_dequeue_timed(action, 1000)) execute(*context, applied, action);
    }
    // The context stays alive after the loop until the exit semaphore is signalled. Joining this
    // thread therefore blocks until that has happened.
    zirera::exit_semaphore.wait();
    context->shutdown();
    context.reset();
}

void sp_thread_body(uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(1);
    ready->signal();
    for (;;) {
        OSTask* task = nullptr;
        // This wait has no timeout and the loop does not look at the exit flag, so only the null
        // task from join_event_threads ends the thread.
        sp_task_queue.wait_dequeue(task);
        if (task == nullptr) return;
        if (!run_rsp_task(rdram, task)) {
            std::fprintf(stderr, "Failed to execute task type: %u\n", task->type);
            error_handling::quick_exit(__FILE__, __LINE__, "task_thread_func", 1);
        }
        // As with graphics tasks, the message is posted before the count drops, so the work stays
        // visible to game_idle_for_vi throughout.
        post_registration(event_sp, kind_sp);
        sp_task_count.fetch_sub(1);
    }
}

// The VI registers as the next state describes them; fills in the default mode if none is set.
ViRegisters snapshot_of(detail::ViState& state) {
    using Layout = VideoModeLayout;
    // This writes the default mode into the state itself, so the caller must hold the events
    // mutex.
    if (state.mode == nullptr) state.mode = detail::default_video_mode();
    const uint8_t* mode = state.mode;
    ViRegisters registers{};
    registers.status = state.control;
    // The mode's origin is an offset added to the framebuffer's physical address: 0x200000 with an
    // offset of 0x280 gives 0x200280.
    registers.origin = virtual_to_physical(state.framebuffer) + detail::mode_word(mode, Layout::field_origin);
    registers.width = detail::mode_word(mode, Layout::width);
    registers.v_intr = detail::mode_word(mode, Layout::field_v_intr);
    registers.v_current = 0;
    registers.burst = detail::mode_word(mode, Layout::burst);
    registers.v_sync = detail::mode_word(mode, Layout::v_sync);
    registers.h_sync = detail::mode_word(mode, Layout::h_sync);
    registers.leap = detail::mode_word(mode, Layout::leap);
    // Blanking is done by a horizontal start of 0, which leaves no visible columns. The other
    // registers keep the values of the mode.
    registers.h_start = (state.flags & vi_flag_black) ? 0 : detail::mode_word(mode, Layout::h_start);
    registers.v_start = detail::mode_word(mode, Layout::field_v_start);
    registers.v_burst = detail::mode_word(mode, Layout::field_v_burst);
    registers.x_scale = detail::mode_word(mode, Layout::x_scale);
    registers.y_scale = detail::mode_word(mode, Layout::field_y_scale);
    return registers;
}

bool game_idle_for_vi() {
    // The counts are read before is_game_idle. Tasks post their messages before lowering a count,
    // so once both counts are 0 those messages are already included in what is_game_idle checks.
    return gfx_tasks_in_flight.load() == 0 && sp_task_count.load() == 0 && is_game_idle();
}

// Each round waits for its tick, queues a screen update, moves the VI state on and then posts the
// VI and AI messages. Below speed 2 the ticks follow the wall clock; from 2 upwards they also wait
// for the game to become idle.
void vi_thread_body() {
    set_native_thread_name("VI Thread");
    set_native_thread_priority(4);
    uint32_t countdown = 1;
    uint64_t total = 0;
    uint64_t next_tick = 0;
    bool next_tick_set = false;
    bool framebuffer_toggle = false;
    ViRegisters previous{};

    while (!zirera::exited.load()) {
        const uint64_t speed = get_speed_multiplier();
        if (speed < 2) {
            // The time is computed from the start rather than added up, so rounding errors do not
            // accumulate. At speed 1, tick 60 falls at 60 * 1000000 / 60 = 1000000 microseconds,
            // which is 1000000000 ns after the start.
            const uint64_t next = start_time() + total * 1000000 / (60 * speed) * 1000;
            const uint64_t now = platform::monotonic_ns();
            // The subtraction is unsigned: if the tick has already passed, it wraps to a huge
            // value and the sleep is skipped.
            if (next - now < 2000000000ull) sleep_until(next);
            const uint64_t elapsed = platform::monotonic_ns() - start_time();
            // The tick number is derived from the elapsed time, so a late thread skips missed
            // ticks instead of sending them in a burst. At speed 1, 50 ms give 60 * 50000000 /
            // 1000000000 = 3, plus 1 makes 4. The 128-bit product cannot overflow.
            total = static_cast<uint64_t>(static_cast<unsigned __int128>(60 * speed) * elapsed / 1000000000) + 1;
        } else {
            // Rounded down to whole microseconds: speed 2 gives 1000000 / 120 = 8333, so 8333000
            // ns.
            const uint64_t period = 1000000 / (60 * speed) * 1000;
            if (zirera::is_game_started()) {
                uint64_t now = platform::monotonic_ns();
                // Waiting for the game is limited to 2 seconds, so a game that never goes idle
                // still gets its vertical blanks.
                const uint64_t deadline = now + 2000000000ull;
                uint64_t idle_since = now;
                bool timed_out = false;
                for (;;) {
                    if (zirera::exited.load()) break;
                    now = platform::monotonic_ns();
                    if (now >= deadline) {
                        timed_out = true;
                        break;
                    }
                    if (!game_idle_for_vi()) {
                        // Any busy moment restarts the 200000 ns window, so a short gap between
                        // two pieces of work does not count as idle.
                        idle_since = now;
                    } else if (now - idle_since > 200000) {
                        break;
                    }
                    std::this_thread::yield();
                }
                if (timed_out) {
                    std::fprintf(stderr,
                                 "[vesper] lockstep: VI %llu sent after 2 s without the game going idle (gfx %d, sp %d, idle %d)\n",
                                 static_cast<unsigned long long>(total), gfx_tasks_in_flight.load(), sp_task_count.load(),
                                 is_game_idle() ? 1 : 0);
                }
            }
            // The schedule starts at the first tick in this branch, after its idle wait, so the
            // time before it is not counted as a delay.
            if (!next_tick_set) {
                next_tick = platform::monotonic_ns();
                next_tick_set = true;
            }
            next_tick += period;
            sleep_until(next_tick);
            const uint64_t now = platform::monotonic_ns();
            // More than four periods behind, at speed 2 over 33332000 ns, the schedule restarts
            // from now. Smaller delays are caught up by shorter sleeps.
            if (now > next_tick && now - next_tick > 4 * period) next_tick = now;
            ++total;
            record_vi();
        }
        vi_total.store(total);

        const bool started = zirera::is_game_started();
        // Until the game starts, dummy workloads alternate between the two default framebuffers,
        // and the next VI state is pointed at the one in use.
        if (!started) {
            uint32_t framebuffer;
            {
                std::lock_guard lock(detail::events_mutex());
                detail::ViState& next = detail::next_vi_state();
                next.mode = detail::default_video_mode();
                next.control = 0x311E;
                framebuffer = framebuffer_toggle ? default_framebuffer_b : default_framebuffer_a;
                next.framebuffer = framebuffer;
            }
            framebuffer_toggle = !framebuffer_toggle;
            // Queued before the screen update. The queue keeps the order of actions from one
            // producer, so the workload is executed first.
            gfx_action_queue.enqueue(DummyWorkloadAction{framebuffer});
        }
        // Sends the registers captured in the round before, so the screen trails the VI state by
        // one tick. The first update carries the initial registers.
        gfx_action_queue.enqueue(ScreenUpdateAction{previous});
        {
            // Snapshot and advance share one lock, so a change made under the mutex cannot fall
            // between them and be missing from the snapshot.
            std::lock_guard lock(detail::events_mutex());
            previous = snapshot_of(detail::next_vi_state());
            detail::advance_vi_state();
        }
        // While paused the screen is still updated, but no VI or AI message and no callback goes
        // out, and the countdown stands still.
        if (paused.load()) continue;
        if (started) {
            std::lock_guard lock(detail::events_mutex());
            const detail::ViState& current = detail::current_vi_state();
            // The countdown starts at 1, so the first VI of a started game is eligible for a
            // message. With vis_per_message at 2, one follows every second VI; 0 counts as 1. A
            // changed value takes effect only when the current countdown runs out.
            if (--countdown == 0) {
                if (current.vi_queue != 0) enqueue_external_message(current.vi_queue, current.vi_message, false, kind_vi);
                countdown = current.vis_per_message != 0 ? current.vis_per_message : 1;
            }
            // The events mutex is held here, so the locked variant is required; get_event_message
            // would try to take it again.
            const EventRegistration ai = detail::event_registration_locked(event_ai);
            if (ai.queue != 0) enqueue_external_message(ai.queue, ai.message, false, kind_ai);
        }
        if (events::get_callbacks().vi_callback) events::get_callbacks().vi_callback();
    }
}

} // namespace

// Both threads receive pointers to the local semaphores, so this function must not return before
// it has waited for both.
void init_events(uint8_t* rdram, WindowHandle window_handle) {
    moodycamel::LightweightSemaphore gfx_ready;
    moodycamel::LightweightSemaphore sp_ready;
    setup_result.store(0);
    {
        std::lock_guard lock(detail::events_mutex());
        // Done before any thread starts, so that the VI thread begins with a fresh state.
        detail::reset_vi_state();
    }
    gfx_thread = error_handling::guarded_thread("graphics", gfx_thread_body, rdram, window_handle, &gfx_ready);
    sp_thread = error_handling::guarded_thread("RSP task", sp_thread_body, rdram, &sp_ready);
    gfx_ready.wait();
    sp_ready.wait();

    const int32_t result = setup_result.load();
    if (result == 0) {
        // Started only once the renderer works, so no screen updates are queued for a Gfx Thread
        // that has already ended.
        vi_thread = error_handling::guarded_thread("video interrupt", vi_thread_body);
        return;
    }
    // On this path the SP Task Thread is still running and the Gfx Thread is unjoined, so
    // join_event_threads is still needed after the exception. A result without a text of its own,
    // such as -1, shows no message box.
    const std::string api = renderer::get_graphics_api_name(static_cast<renderer::GraphicsApi>(chosen_api.load()));
    const char* update_drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    std::string text;
    switch (result) {
    case 1: text = "Failed to load dynamic libraries. Make sure the DLLs are next to the zirera executable."; break;
    case 2: text = api + " is not supported on this platform. Please select a different graphics API."; break;
    case 3: text = "Unable to initialize " + api + "." + update_drivers; break;
    case 4: text = std::string("Unable to find compatible graphics device.") + update_drivers; break;
    default: break;
    }
    if (!text.empty()) error_handling::message_box(("An error has been encountered on startup: " + text).c_str());
    throw std::runtime_error("Failed to initialize the renderer");
}

// The exit flag must be set and the exit semaphore signalled beforehand, or the first two joins do
// not return. Threads that were never started are skipped.
void join_event_threads() {
    if (gfx_thread.joinable()) gfx_thread.join();
    if (vi_thread.joinable()) vi_thread.join();
    if (sp_thread.joinable()) {
        sp_task_queue.enqueue(nullptr);
        sp_thread.join();
    }
    join_timer_thread();
}

void submit_rsp_task(uint8_t* rdram, int32_t task) {
    const uint32_t address = static_cast<uint32_t>(task);
    check_guest_pointer("submit_rsp_task", address, sizeof(OSTask));
    auto* record = reinterpret_cast<OSTask*>(rdram + (address - guest_base));
    if (record->type == task_type_graphics) {
        // Counted before it is queued. Otherwise the Gfx Thread could finish the task first and
        // take the count below zero.
        gfx_tasks_in_flight.fetch_add(1);
        SpTaskAction action;
        std::memcpy(&action.task, record, sizeof(OSTask));
        gfx_action_queue.enqueue(action);
    } else {
        sp_task_count.fetch_add(1);
        // Unlike a graphics task, this one is passed as a pointer, so the guest record must stay
        // intact until the SP message arrives.
        sp_task_queue.enqueue(record);
    }
}

void set_paused(bool value) { paused.store(value); }

const ViRegisters& get_vi_registers() { return screen_registers; }

ViRegisters copy_vi_registers() {
    std::lock_guard lock(detail::events_mutex());
    return screen_registers;
}

// The settings are read when the Gfx Thread reaches the action, not when it is queued.
void queue_update_config() { gfx_action_queue.enqueue(UpdateConfigAction{}); }

int32_t graphics_tasks_in_flight() { return gfx_tasks_in_flight.load(); }
int32_t sp_tasks_in_flight() { return sp_task_count.load(); }
uint64_t total_vis() { return vi_total.load(); }

} // namespace vesper
