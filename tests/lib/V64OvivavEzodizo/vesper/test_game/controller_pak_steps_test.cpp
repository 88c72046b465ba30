// The test game reads its controllers through the frontend's input callbacks and keeps a
// Controller Pak note, calling the OS-library replacements as translated code does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "test_game.hpp"
#include "vesper/replacements.hpp"
#include "zirera/rom.hpp"
#include "zirera/sections.hpp"

namespace controller_pak_steps_test {
namespace {

using vesper::read_u16;
using vesper::read_u32;
using vesper::read_u8;
using vesper::write_u32;
using vesper::write_u8;

// Guest records of these steps, clear of the test game's own.
constexpr uint32_t stack_pointer = 0x80240000u;
// Four bytes per port, with the pak status at offset 2.
constexpr uint32_t status_array = 0x80241000u;
// Six bytes per port: buttons at offset 0, stick x at 2, stick y at 3.
constexpr uint32_t pad_array = 0x80241100u;
constexpr uint32_t bit_pattern = 0x80241200u;
constexpr uint32_t pak_records = 0x80242000u; // one 0x100-byte slot per port
constexpr uint32_t game_name = 0x80243000u;
constexpr uint32_t ext_name = 0x80243020u;
constexpr uint32_t file_no = 0x80243040u;
constexpr uint32_t free_bytes = 0x80243044u;
constexpr uint32_t note_out = 0x80244000u;
constexpr uint32_t note_in = 0x80245000u;
constexpr uint32_t timer = 0x80246000u;
// Slot 9 of records spaced 0x40 apart, which is 0x80200240.
constexpr uint32_t helper_thread = 0x80200000u + 9 * 0x40;
// Stacks grow downward, so this address is the top: the helper uses the 0x1000 bytes below
// 0x8021A000.
constexpr uint32_t helper_stack = 0x80210000u + 10 * 0x1000;
constexpr uint32_t helper_entry = 0x80001D00u;
constexpr int si_queue_index = 7;
constexpr int timer_queue_index = 8;
// Differs from si_message, so a message that reached the wrong queue would be noticed.
constexpr uint32_t timer_message = 0x444;
constexpr uint32_t si_message = 0x333;

// The frontend: a controller with a pak in port 1, one without in port 2, nothing else.
uint64_t device_info(int port) {
    // Low word 1 is a controller, high word 2 its pak. Port 1 has the high word 0 and the other
    // ports give 0 altogether.
    return port == 0 ? (1 | (uint64_t{2} << 32)) : port == 1 ? 1 : 0;
}
// Answers true for every port; what is plugged in is left to device_info.
bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    *buttons = port == 0 ? 0x8000 | 0x0020 : 0x1000;
    *x = port == 0 ? 0.8f : 0.0f;
    *y = port == 0 ? -0.6f : 0.0f;
    return true;
}

// Calls a replacement the way translated code does: a0..a3 and the caller's argument area.
zirera_context call_for_registers(uint8_t* rdram, zirera_func_t* routine, std::initializer_list<uint32_t> args,
                                  std::initializer_list<uint32_t> stack_args = {}) {
    // A fresh context for each call, so nothing left in a register by one call can pass for the
    // result of the next.
    zirera_context ctx{};
    gpr* registers = &ctx.r4;
    for (uint32_t value : args) *registers++ = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
    ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(stack_pointer)));
    // Fifth and later argument words start at sp + 0x10, above the home slots of a0 to a3.
    uint32_t address = stack_pointer + 0x10;
    for (uint32_t value : stack_args) {
        write_u32(rdram, address, value);
        address += 4;
    }
    routine(rdram, &ctx);
    return ctx;
}

// For routines whose result is a 32-bit value in r2. Use call_for_registers where r3 or the upper
// half of r2 matters.
int32_t call(uint8_t* rdram, zirera_func_t* routine, std::initializer_list<uint32_t> args,
             std::initializer_list<uint32_t> stack_args = {}) {
    return static_cast<int32_t>(call_for_registers(rdram, routine, args, stack_args).r2);
}

// First step of the run. It also creates the serial queue that keep_pak_note hands to os_pfs_init
// later.
void read_controllers(const test_game::MainThread& self) {
    uint8_t* rdram = self.rdram;
    const uint32_t queue = self.queue(si_queue_index);
    // Each queue index has 0x40 bytes for its messages; eight 4-byte messages take 0x20 of them.
    call(rdram, os_create_message_queue, {queue, 0x80221000u + si_queue_index * 0x40, 8});
    // Has to come before the read is started, or its completion message would have no queue to go
    // to and the receive below would wait for it.
    call(rdram, os_set_event_message, {vesper::event_si, queue, si_message});
    call(rdram, os_controller_init, {queue, bit_pattern, status_array});
    // Bits 0 and 1 for the two connected ports make 3. The pak value is the status byte of port 0.
    self.log("controller bits " + std::to_string(read_u8(rdram, bit_pattern)) + " pak " +
             std::to_string(read_u8(rdram, status_array + 2)));

    call(rdram, os_controller_start_read, {queue});
    // Waits for the serial message before the data is fetched, the order in which a game uses the
    // library.
    const uint32_t message = self.receive(si_queue_index);
    call(rdram, os_controller_get_read_data, {pad_array});
    self.log("serial message " + std::string(message == si_message ? "received" : "wrong"));
    // Buttons 0x8000 | 0x0020 print as 32800. The stick at (0.8, -0.6) maps to 72 -54, and the
    // casts keep the minus sign.
    self.log("pad 1 buttons " + std::to_string(read_u16(rdram, pad_array)) + " stick " +
             std::to_string(static_cast<int8_t>(read_u8(rdram, pad_array + 2))) + " " +
             std::to_string(static_cast<int8_t>(read_u8(rdram, pad_array + 3))));
    self.log("pad 2 buttons " + std::to_string(read_u16(rdram, pad_array + 6)));
    // Thread 0 means the calling thread.
    self.log("main priority " + std::to_string(call(rdram, os_get_thread_priority, {0})));
}

// A thread created through the replacement: reports the priority it was given on the stack.
void helper_thread_entry(uint8_t* rdram, zirera_context*) {
    test_game::MainThread{rdram}.log("helper priority " + std::to_string(call(rdram, os_get_thread_priority, {0})));
}

// Threads, timers and time through the replacements, with arguments on the caller's stack.
void use_os_replacements(const test_game::MainThread& self) {
    uint8_t* rdram = self.rdram;
    // The thread starts at a guest address, so the host function must be registered there before
    // the thread runs.
    zirera::set_function(helper_entry, helper_thread_entry);
    // The stack top and the priority are the fifth and sixth arguments and so travel on the
    // caller's stack.
    call(rdram, os_create_thread, {helper_thread, 9, helper_entry, 0}, {helper_stack, 13});
    // Priority 13 is above the main thread's 12, and its line is expected ahead of the timer's.
    call(rdram, os_start_thread, {helper_thread});

    const uint32_t queue = self.queue(timer_queue_index);
    call(rdram, os_create_message_queue, {queue, 0x80221000u + timer_queue_index * 0x40, 8});
    // Taken before the timer is set, which makes it a lower bound for the time the timer counts
    // from.
    const zirera_context before = call_for_registers(rdram, os_get_time, {});
    const uint64_t countdown = 2 * vesper::counts_per_vi;
    // A 64-bit argument starts at an even register, so a1 is an unused filler and the countdown
    // goes in a2:a3, high word first. The interval is the first pair on the stack; 0 makes the
    // timer fire once.
    call(rdram, os_set_timer, {timer, 0, static_cast<uint32_t>(countdown >> 32), static_cast<uint32_t>(countdown)},
         {0, 0, queue, timer_message});
    const uint32_t message = self.receive(timer_queue_index);
    // The record holds what the replacement took from a2:a3 and the stack.
    const auto time_of = [](const zirera_context& ctx) { return (ctx.r2 << 32) | static_cast<uint32_t>(ctx.r3); };
    // Stored as a host 64-bit value, so it is read with the host accessor and not as two guest
    // words.
    const uint64_t fire_time = vesper::read_host_u64(rdram, timer + vesper::TimerLayout::fire_time);
    const bool record_right = fire_time >= time_of(before) + countdown &&
                              vesper::read_host_u64(rdram, timer + vesper::TimerLayout::interval) == 0 &&
                              read_u32(rdram, timer + vesper::TimerLayout::queue) == queue &&
                              read_u32(rdram, timer + vesper::TimerLayout::message) == timer_message;
    self.log(std::string("timer ") + (message == timer_message ? "fired" : "wrong") +
             (record_right ? ", record right" : ", record wrong"));
    const zirera_context count = call_for_registers(rdram, os_get_count, {});
    // The count is an unsigned 32-bit value, so the upper half of r2 has to be zero.
    self.log(std::string("count ") + ((count.r2 >> 32) == 0 ? "zero-extended" : "sign-extended"));
}

void keep_pak_note(const test_game::MainThread& self) {
    uint8_t* rdram = self.rdram;
    const std::string name = "TEST NOTE";
    // The name field is 16 bytes without a required terminator; the bytes after the nine
    // characters are cleared.
    for (uint32_t i = 0; i < 16; i++) write_u8(rdram, game_name + i, i < name.size() ? name[i] : 0);
    write_u32(rdram, ext_name, 0);
    const uint32_t pak = pak_records;
    const uint16_t company = 0x3459;
    const uint32_t game = 0x4E424B45;
    // Port 0 has a pak and gives 0. Port 1 has a controller without one and gives 1, the library's
    // "no pak" error.
    self.log("pak init " + std::to_string(call(rdram, os_pfs_init, {self.queue(si_queue_index), pak, 0})) + " " +
             std::to_string(call(rdram, os_pfs_init, {self.queue(si_queue_index), pak + 0x100, 1})));
    // 1792 bytes are seven pak pages of 256. The number of the new note comes back through
    // file_no.
    const int32_t allocated =
        call(rdram, os_pfs_allocate_file, {pak, company, game, game_name}, {ext_name, 1792, file_no});
    const uint32_t number = read_u32(rdram, file_no);
    // The 64 values are all different and none is zero, so a shifted copy or an untouched, zeroed
    // buffer cannot compare equal.
    for (uint32_t i = 0; i < 64; i++) write_u8(rdram, note_out + i, static_cast<uint8_t>(i * 5 + 3));
    // The third argument selects the direction, 1 for writing and 0 for reading. Offset 0x100 puts
    // the data in the note's second page.
    const int32_t written = call(rdram, os_pfs_read_write_file, {pak, number, 1, 0x100}, {64, note_out});
    // Wipes the number from the allocation, so the read below works only if os_pfs_find_file
    // supplied it again.
    write_u32(rdram, file_no, 0xFFFFFFFF);
    const int32_t found = call(rdram, os_pfs_find_file, {pak, company, game, game_name}, {ext_name, file_no});
    const int32_t read = call(rdram, os_pfs_read_write_file, {pak, read_u32(rdram, file_no), 0, 0x100}, {64, note_in});
    bool same = true;
    for (uint32_t i = 0; i < 64; i++) same = same && read_u8(rdram, note_in + i) == read_u8(rdram, note_out + i);
    call(rdram, os_pfs_free_blocks, {pak, free_bytes});
    // The four digits are the results of allocate, write, find and read, 0 for success. Of the
    // pak's 123 usable pages seven are taken, so 116 * 256 = 29696 bytes are free.
    self.log("pak note " + std::to_string(allocated) + std::to_string(written) + std::to_string(found) +
             std::to_string(read) + (same ? " same" : " differs") + " free " +
             std::to_string(static_cast<int32_t>(read_u32(rdram, free_bytes))));
}

// One run of the test game with these steps; true when it saw what it should. Prints what it
// saw otherwise.
bool run_game_with_controller_and_pak_steps() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    const std::filesystem::path app_folder = std::filesystem::temp_directory_path() / ("vesper_test_game_pak_" + std::to_string(::getpid()));
    std::filesystem::remove_all(app_folder);
    std::filesystem::create_directories(app_folder);
    zirera::set_app_folder_path(app_folder);
    // The start loads the game's stored ROM from the data folder.
    const std::vector<uint8_t> rom = test_game::synthetic_rom();
    std::ofstream(app_folder / (std::string(test_game::game_id) + ".z64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    zirera::register_game(test_game::game_entry());
    test_game::register_sections();
    vesper::set_speed_multiplier(20);
    // The order matters: the pak step needs the serial queue from the first step, and the expected
    // log below lists the lines in this order.
    test_game::steps().push_back(read_controllers);
    test_game::steps().push_back(keep_pak_note);
    test_game::steps().push_back(use_os_replacements);
    zirera::Configuration config = test_game::configuration();
    // Only these two callbacks are replaced; the rest of the test game's configuration stays.
    config.input_callbacks.get_input = get_input;
    config.input_callbacks.get_connected_device_info = device_info;
    // Requested before the runtime starts. The call after it returns only when the game has quit,
    // so the log is complete when it is read.
    zirera::start_game(test_game::game_id, "");
    zirera::start(config);

    const std::vector<std::string>& log = test_game::observations().log;
    // Compared as a whole, so an extra, missing or reordered line fails the run.
    const std::vector<std::string> expected = {"main starts",
                                               "controller bits 3 pak 1",
                                               "serial message received",
                                               "pad 1 buttons 32800 stick 72 -54",
                                               "pad 2 buttons 4096",
                                               "main priority 12",
                                               "pak init 0 1",
                                               "pak note 0000 same free 29696",
                                               "helper priority 13",
                                               "timer fired, record right",
                                               "count zero-extended",
                                               "main done"};
    // With an error code a missing file doesn't throw; file_size then returns its maximum value,
    // which is not 1792.
    std::error_code error;
    const bool note_on_disk =
        std::filesystem::file_size(app_folder / "saves" / "controllerpak_port1" / "controllerpak_file_0.bin", error) ==
        1792u;
    const bool joined = vesper::live_guest_threads() == 0;
    // Only after the size check, since this removes the note as well.
    std::filesystem::remove_all(app_folder, error);
    if (log != expected || !note_on_disk || !joined) {
        std::fprintf(stderr, "seen: %s\nnote on disk %d, threads joined %d\n", ::testing::PrintToString(log).c_str(),
                     note_on_disk, joined);
        return false;
    }
    return true;
}

// In a process of its own: the runtime starts once per process.
TEST(RuntimeStart, TestGameReadsControllersAndKeepsAPakNote) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit status carries the verdict, and what it printed about a mismatch goes to
    // stderr.
    EXPECT_EXIT(std::exit(run_game_with_controller_and_pak_steps() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace controller_pak_steps_test
