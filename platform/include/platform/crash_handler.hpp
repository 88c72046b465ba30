// Process-wide fault handling: a handler that turns an unhandled fault of any thread into a
// description the program reports, and the stack and module queries such a report needs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform {

struct CrashInfo {
    uint32_t code = 0;              // Windows exception code, or the same code for a POSIX signal
    const char* signal_name = "";   // "SIGSEGV" and the like; empty on Windows
    uintptr_t instruction = 0;      // address of the faulting instruction
    bool has_access = false;        // an access violation with a known address
    int access_kind = 0;            // 0 read, 1 write, 2 execute
    uintptr_t fault_address = 0;
    uint64_t registers[16] = {};    // rax rbx rcx rdx rsi rdi rbp rsp r8..r15
    uint64_t thread_id = 0;
    std::string thread_name;
    void* frames[48] = {};
    int frame_count = 0;
};

// Called on the faulting thread; the process ends with the fault's code when it returns.
using CrashReporter = void (*)(const CrashInfo& info);

// Installs the handler for every thread (signal handlers on an alternate stack, or the
// unhandled-exception filter) and silences the system's own error boxes.
void install_crash_handler(CrashReporter reporter);
// Gives the calling thread a signal stack of its own, so that even a stack overflow on it is
// reported; naming a thread does this too. Nothing on Windows, where no such stack is needed.
void prepare_thread_for_faults();
// Raises a write access at address 0, handled exactly like a real fault.
[[noreturn]] void raise_access_violation();
// The module that holds `address`: its file name and base; "?" and 0 when none does.
std::string module_of(uintptr_t address, uintptr_t& base);
// The symbol at `address` and the displacement into it; empty when unknown.
std::string symbol_of(uintptr_t address, uintptr_t& displacement);
// Writes, for every other thread of the process, a line with its id and name and then its stack
// (POSIX: each thread records its own when asked, and one that does not answer within a second
// is reported as such). Collecting the stacks allocates nothing, so the fault handler can call it.
void dump_other_threads(std::FILE* out, void (*print_frame)(std::FILE*, uintptr_t));
// Creates a file that does not exist yet, for writing; null when it exists or cannot be made.
std::FILE* create_new_file(const std::filesystem::path& path);
// The calling thread's name, empty when it has none.
std::string current_thread_name();
// Shows a topmost error box without owner; false where the system has no box of its own
// (POSIX), so that the caller shows one another way. With dialogs switched off
// (platform/dialogs.hpp) it shows nothing, reports that on standard error and returns true.
bool show_system_error_box(const char* title, const std::string& text);

} // namespace platform
