// The test game: guest threads at several priorities, messages both ways, VIs, a timer and
// one graphics and one audio task, driven through the runtime's start.
#include "test_game.hpp"

#include <xxhash.h>

#include <cstring>

#include "zirera/sections.hpp"

namespace test_game {

namespace {

using vesper::read_u32;
using vesper::write_u32;

// Five requests numbered 1 to 5 come back as 1001 to 1005, so the logged sum is 15 + 5 * 1000 =
// 5015.
constexpr int32_t echo_offset = 1000;
// The message values must differ from one another: task_queue receives both sp_message and
// dp_message, and a step tells the source of a message by its value alone.
constexpr uint32_t vi_message = 0x111;
constexpr uint32_t timer_message = 0x222;
constexpr uint32_t sp_message = 0x444;
constexpr uint32_t dp_message = 0x555;
// build_task writes this address into audio tasks and find_microcode compares against it, so both
// must keep using the same constant.
constexpr uint32_t audio_microcode = 0x8009E530u;
constexpr uint32_t display_list = 0x80300000u;

// Queues of the game, by index.
enum Queue { echo_requests = 1, echo_replies = 2, vi_queue = 3, timer_queue = 4, task_queue = 5, never = 6 };

uint32_t thread_record(int id) { return Layout::threads + static_cast<uint32_t>(id) * 0x40; }
// Gives the upper end of the thread's 0x1000-byte block, because the guest stack grows downwards:
// id 1 gets 0x80212000 and uses the bytes below it.
uint32_t thread_stack(int id) { return Layout::stacks + static_cast<uint32_t>(id + 1) * 0x1000; }

// Guest pointers are passed as int32_t, so addresses from 0x80000000 up become negative numbers
// with the same bits.
void create_thread(uint8_t* rdram, int id, uint32_t entry, int32_t arg, int32_t priority) {
    vesper::create_thread(rdram, static_cast<int32_t>(thread_record(id)), id, static_cast<int32_t>(entry), arg,
                          static_cast<int32_t>(thread_stack(id)), priority);
}

void start_thread(uint8_t* rdram, int id) { vesper::start_thread(rdram, static_cast<int32_t>(thread_record(id))); }

// Guest functions of the code section, at entry_address + offset.
void game_main(uint8_t* rdram, zirera_context* ctx);
void idle_thread(uint8_t* rdram, zirera_context* ctx);
void main_thread(uint8_t* rdram, zirera_context* ctx);
void echo_thread(uint8_t* rdram, zirera_context* ctx);

// function_address takes a position in this table, so reordering the entries changes which thread
// body gets started: index 2 is main_thread at 0x80001C20, index 3 echo_thread at 0x80001C30.
zirera::FuncEntry functions[] = {
    {game_main, 0x00, 0x10},
    {idle_thread, 0x10, 0x10},
    {main_thread, 0x20, 0x10},
    {echo_thread, 0x30, 0x10},
};
uint32_t function_address(int index) { return entry_address + functions[index].offset; }

// The 4 has to follow the number of entries in functions.
zirera::SectionTableEntry section{0x1000, entry_address, 0x1000, functions, 4, nullptr, 0, 0};
zirera::SectionTableRecord section_table{&section, 1, 1};
const int32_t section_indices[] = {-1};

// On the "Game Start Thread": start the idle thread and return, as the game's main does.
void game_main(uint8_t* rdram, zirera_context*) {
    Observations& seen = observations();
    // Both values are read before the game creates a thread, so they show memory as the boot left
    // it. Offset 0x40 is the first byte past the four functions.
    seen.boot_word_30c = read_u32(rdram, 0x8000030C);
    seen.first_code_byte = vesper::read_u8(rdram, entry_address + 0x40);
    create_thread(rdram, 1, function_address(1), 0, 8);
    start_thread(rdram, 1);
}

// Lowers the priority to 0 before starting thread 7 at priority 12, then stays in the idle loop,
// so that something can still run while the other guest threads block.
void idle_thread(uint8_t* rdram, zirera_context*) {
    create_thread(rdram, 7, function_address(2), 0, 12);
    vesper::set_thread_priority(rdram, 0, 0);
    start_thread(rdram, 7);
    vesper::idle_loop(rdram);
}

// Loops for good and blocks in receive between requests. Each request gets exactly one reply,
// which exchange_messages relies on when it waits after every send.
void echo_thread(uint8_t* rdram, zirera_context*) {
    const MainThread self{rdram};
    for (;;) {
        const uint32_t request = self.receive(echo_requests);
        vesper::send_message(rdram, static_cast<int32_t>(self.queue(echo_replies)),
                             static_cast<int32_t>(request + echo_offset), vesper::message_block);
    }
}

// Creates queues 1 to 6 before the first step, since the steps address them by index without
// checking. Each holds 8 messages of four bytes, 0x20 bytes, which fits the 0x40 bytes of slots
// set aside per queue.
void main_thread(uint8_t* rdram, zirera_context*) {
    const MainThread self{rdram};
    for (int index = 1; index <= never; ++index) {
        vesper::create_message_queue(rdram, static_cast<int32_t>(self.queue(index)),
                                     static_cast<int32_t>(Layout::slots + static_cast<uint32_t>(index) * 0x40), 8);
    }
    self.log("main starts");
    for (const Step& step : steps()) step(self);
    self.log("main done");
    // Set only after the last step and its log line, because update_gfx ends the runtime as soon
    // as it sees this flag.
    observations().finished.store(true);
    // Nothing here sends to this queue, so the thread parks instead of returning while the runtime
    // shuts down.
    self.receive(never);
}

// The frontend stand-ins.
class FakeRenderer : public vesper::renderer::RendererContext {
public:
    // An invalid renderer reports its failure in two ways, through is_valid and through the setup
    // result; the valid one leaves the inherited result untouched.
    explicit FakeRenderer(bool valid) : valid_(valid) {
        if (!valid) setup_result_ = vesper::renderer::SetupResult::GraphicsDeviceNotFound;
        chosen_api_ = vesper::renderer::GraphicsApi::Vulkan;
    }
    ~FakeRenderer() override { observations().renderer_destroyed.fetch_add(1); }
    bool is_valid() override { return valid_; }
    bool update_config(const vesper::renderer::GraphicsConfig&, const vesper::renderer::GraphicsConfig&) override {
        return false;
    }
    void enable_immediate_present() override {}
    void submit_display_list(const OSTask* task) override {
        // The address is stored before the counter rises, so a thread that sees the new count also
        // finds the address of that display list.
        observations().display_list_address.store(task->data_ptr);
        observations().display_lists.fetch_add(1);
    }
    void submit_dummy_workload(uint32_t) override {}
    void update_screen() override { observations().screen_updates.fetch_add(1); }
    void shutdown() override { observations().renderer_shutdowns.fetch_add(1); }
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }

private:
    bool valid_;
};

std::unique_ptr<vesper::renderer::RendererContext> valid_renderer(uint8_t*, vesper::WindowHandle, bool) {
    return std::make_unique<FakeRenderer>(true);
}
std::unique_ptr<vesper::renderer::RendererContext> failing_renderer(uint8_t*, vesper::WindowHandle, bool) {
    return std::make_unique<FakeRenderer>(false);
}

RspExitReason audio_stand_in(uint8_t*, uint32_t) {
    observations().audio_tasks.fetch_add(1);
    return RspExitReason::Finished;
}
// Type and microcode address must both match; any other task gets nullptr.
RspUcodeFunc* find_microcode(const OSTask* task) {
    return task->type == vesper::task_type_audio && task->ucode == audio_microcode ? audio_stand_in : nullptr;
}

// The pointer is a made-up non-null value and must not be dereferenced. Both renderer factories
// ignore the handle.
vesper::WindowHandle create_window(void*) { return vesper::WindowHandle{reinterpret_cast<void*>(0x1), 1}; }
// Polls the flag, so quit is called from this callback and not from a guest thread.
void update_gfx(void*) {
    if (observations().finished.load()) zirera::quit();
}
void on_vi() { observations().vi_callbacks.fetch_add(1); }
std::string thread_name(const OSThread* thread) { return "Test Thread " + std::to_string(vesper::thread_id_of(thread)); }

// The default steps.
void exchange_messages(const MainThread& self) {
    // The echo thread gets priority 16, above the main thread's 12.
    create_thread(self.rdram, 3, function_address(3), 0, 16);
    start_thread(self.rdram, 3);
    uint32_t sum = 0;
    for (int32_t request = 1; request <= 5; ++request) {
        vesper::send_message(self.rdram, static_cast<int32_t>(self.queue(echo_requests)), request, vesper::message_block);
        // Waiting for the reply before sending the next request keeps at most one message in
        // either queue.
        sum += self.receive(echo_replies);
    }
    self.log("echo replies sum " + std::to_string(sum));
}

void wait_for_vis(const MainThread& self) {
    vesper::vi_swap_buffer(0x80400000u);
    // The registration stays in place after this step. Later VI messages gather in vi_queue up to
    // its 8 slots, and further ones are dropped because configuration does not requeue that kind.
    vesper::vi_set_event(self.queue(vi_queue), vi_message, 1);
    int vis = 0;
    for (int i = 0; i < 3; ++i) vis += self.receive(vi_queue) == vi_message ? 1 : 0;
    self.log("vi messages " + std::to_string(vis));
}

// An interval of 0 makes this a one-shot timer, three VIs ahead. Its record sits at the start of
// scratch, clear of the tasks from 0x100 and the message outputs from 0x800.
void arm_timer(const MainThread& self) {
    vesper::set_timer(self.rdram, static_cast<int32_t>(Layout::scratch), 3 * vesper::counts_per_vi, 0,
                      static_cast<int32_t>(self.queue(timer_queue)), timer_message);
    const uint32_t message = self.receive(timer_queue);
    self.log(std::string("timer ") + (message == timer_message ? "fired" : "wrong"));
}

// Each type has its own 0x40-byte record, so type 2 lands at 0x80230180. All 16 words are cleared
// first, since an earlier task may have left values there.
uint32_t build_task(uint8_t* rdram, uint32_t type) {
    const uint32_t task = Layout::scratch + 0x100 + type * 0x40;
    for (uint32_t word = 0; word < 16; ++word) write_u32(rdram, task + word * 4, 0);
    write_u32(rdram, task + 0x00, type);
    write_u32(rdram, task + 0x10, type == vesper::task_type_audio ? audio_microcode : 0x80010000u);
    write_u32(rdram, task + 0x30, display_list);
    return task;
}

void run_graphics_task(const MainThread& self) {
    // Both events are registered before the task is submitted; a completion posted earlier would
    // have no queue to go to.
    vesper::set_event_message(vesper::event_sp, self.queue(task_queue), sp_message);
    vesper::set_event_message(vesper::event_dp, self.queue(task_queue), dp_message);
    vesper::submit_rsp_task(self.rdram, static_cast<int32_t>(build_task(self.rdram, vesper::task_type_graphics)));
    // The order counts: SP has to arrive before DP, and the reverse is logged as wrong.
    const uint32_t first = self.receive(task_queue);
    const uint32_t second = self.receive(task_queue);
    self.log(std::string("graphics task ") + (first == sp_message && second == dp_message ? "done" : "wrong"));
}

void run_audio_task(const MainThread& self) {
    // Only the DP registration is removed. The SP one made by run_graphics_task is still needed
    // here, so this step must run after that one.
    vesper::set_event_message(vesper::event_dp, 0, 0);
    vesper::submit_rsp_task(self.rdram, static_cast<int32_t>(build_task(self.rdram, vesper::task_type_audio)));
    self.log(std::string("audio task ") + (self.receive(task_queue) == sp_message ? "done" : "wrong"));
}

} // namespace

// One record for the whole process, built on first use. Nothing here resets it, so counts and log
// lines add up over several runs.
Observations& observations() {
    static Observations seen;
    return seen;
}

// receive_message delivers through a guest address, so the value is read back from there. The slot
// is this_thread() modulo 0x100, times four, which keeps outputs between 0x80230800 and
// 0x80230BFF.
uint32_t MainThread::receive(int index) const {
    const uint32_t out = Layout::scratch + 0x800 + vesper::this_thread() % 0x100 * 4;
    vesper::receive_message(rdram, static_cast<int32_t>(queue(index)), static_cast<int32_t>(out), vesper::message_block);
    return read_u32(rdram, out);
}

// Appends without a lock and so depends on guest threads running one at a time.
void MainThread::log(const std::string& line) const { observations().log.push_back(line); }

// Fill the list before the main thread starts: it iterates over this vector, and a step that
// appended to it could invalidate the iteration.
std::vector<Step>& steps() {
    static std::vector<Step> list;
    return list;
}

// Appends without clearing, so a second call makes every step run twice. The audio step has to
// stay behind the graphics step.
void add_default_steps() {
    steps().push_back(exchange_messages);
    steps().push_back(wait_for_vis);
    steps().push_back(arm_timer);
    steps().push_back(run_graphics_task);
    steps().push_back(run_audio_task);
}

std::vector<uint8_t> synthetic_rom() {
    std::vector<uint8_t> rom(0x1000 + 0x1000);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), magic, 4);
    // Copies the 13 characters without the terminator; game_entry must give the same name,
    // including both trailing spaces.
    std::memcpy(rom.data() + 0x20, "VESPER TEST  ", 13);
    // Fills the code area with a pattern that repeats after 256 bytes: offset 0x1000 holds 0,
    // 0x1001 holds 7 and 0x1040 holds 0xC0.
    for (std::size_t i = 0x1000; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7);
    return rom;
}

zirera::GameEntry game_entry() {
    const std::vector<uint8_t> rom = synthetic_rom();
    zirera::GameEntry entry;
    // Hashing a freshly built ROM keeps the hash in step with synthetic_rom, which must therefore
    // return the same bytes on each call.
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = "VESPER TEST  ";
    entry.display_name = "Vesper Test Game";
    entry.game_id = game_id;
    entry.save_type = 0;
    // Sign-extends the guest address to 64 bits, giving 0xFFFFFFFF80001C00.
    entry.entrypoint_address = 0xFFFFFFFF00000000ull | entry_address;
    entry.entrypoint = game_main;
    return entry;
}

void register_sections() {
    zirera::register_overlays(section_table, zirera::IndexTableRecord{section_indices, 1});
}

zirera::Configuration configuration(bool renderer_fails) {
    zirera::Configuration config;
    config.project_version = zirera::Version{1, 0, 0, ""};
    config.rsp_callbacks.get_rsp_microcode = find_microcode;
    config.renderer_callbacks.create_render_context = renderer_fails ? failing_renderer : valid_renderer;
    config.gfx_callbacks.create_window = create_window;
    config.gfx_callbacks.update_gfx = update_gfx;
    config.events_callbacks.vi_callback = on_vi;
    config.threads_callbacks.get_game_thread_name = thread_name;
    // The flags stand in the order timer, SP, SI, AI, VI, PI, DP. A kind marked true waits when
    // its queue is full, a false one is dropped.
    config.message_requeue_flags = {true, true, true, false, false, false, true};
    return config;
}

} // namespace test_game
