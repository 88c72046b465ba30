// Crash reports, thread dumps, the dump and crash timers and the trace ring.
#include "brelk/crash.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "brelk/log.hpp"
#include "brelk/shell.hpp"
#include "platform/crash_handler.hpp"
#include "platform/text.hpp"
#include "platform/thread.hpp"

namespace brelk::crash {
namespace {

// Turns a crash into a readable report, and can dump all other threads or crash on purpose after a
// delay. install registers report_crash with the platform's crash handler; report_crash lets the
// first crash through, writes the same report to a new file and to stderr, then may show an error
// box. Crash stacks and thread dumps share print_frame. The atomics may change while threads run,
// but the trace settings are plain variables, so init_trace has to fill them before other threads
// call print_trace.
std::atomic<bool> message_box_allowed{false};
std::atomic<const uint8_t*> rdram_base{nullptr};
std::atomic<bool> crashing{false};
// Held by dump_threads so that two dumps can't mix their lines. write_report doesn't take it, so a
// crash during a dump can't get stuck on this lock.
std::mutex dump_mutex;
bool trace_enabled = false;
std::FILE* trace_file = nullptr;
std::FILE* coverage_file = nullptr;
// The ring is thread-local, so print_trace shows the events of the thread that calls it.
thread_local TraceRing trace_ring{};

const char* exception_name(uint32_t code) {
    switch (code) {
    case 0x80000003u: return "BREAKPOINT";
    case 0xC0000005u: return "ACCESS_VIOLATION";
    case 0xC000001Du: return "ILLEGAL_INSTRUCTION";
    case 0xC000008Eu: return "FLT_DIVIDE_BY_ZERO";
    case 0xC0000090u: return "FLT_INVALID_OPERATION";
    case 0xC0000094u: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095u: return "INT_OVERFLOW";
    case 0xC00000FDu: return "STACK_OVERFLOW";
    case 0xE06D7363u: return "C++ exception";
    default: return "unknown";
    }
}

void print_frame(std::FILE* out, uintptr_t address) {
    uintptr_t base = 0;
    const std::string module = platform::module_of(address, base);
    // The offset from the module's base is printed beside the absolute address because it stays
    // the same when the module is loaded elsewhere in another run.
    std::fprintf(out, "0x%016llx  %s+0x%llx", static_cast<unsigned long long>(address), module.c_str(),
                 static_cast<unsigned long long>(address - base));
    uintptr_t displacement = 0;
    const std::string symbol = platform::symbol_of(address, displacement);
    if (!symbol.empty()) {
        std::fprintf(out, "  %s+0x%llx", symbol.substr(0, 255).c_str(), static_cast<unsigned long long>(displacement));
    }
    std::fprintf(out, "\n");
}

void write_report(std::FILE* out, const platform::CrashInfo& info) {
    std::fprintf(out, "\n[brelk] ==== CRASH ====\n");
    std::fprintf(out, "[brelk] exception 0x%08lX (%s) on thread %lu", static_cast<unsigned long>(info.code),
                 exception_name(info.code), static_cast<unsigned long>(info.thread_id));
    if (!info.thread_name.empty()) std::fprintf(out, " \"%s\"", info.thread_name.c_str());
    if (info.signal_name[0]) std::fprintf(out, " [%s]", info.signal_name);
    std::fprintf(out, "\n[brelk] at ");
    print_frame(out, info.instruction);
    if (info.has_access) {
        const char* kind = info.access_kind == 0 ? "read" : info.access_kind == 1 ? "write" : "execute";
        std::fprintf(out, "[brelk] %s of 0x%016llx", kind, static_cast<unsigned long long>(info.fault_address));
        const uint8_t* base = rdram_base.load();
        const uintptr_t base_address = reinterpret_cast<uintptr_t>(base);
        // The lower bound is tested first because the unsigned subtraction would wrap for a fault
        // below the base. Faults in the 4 GiB from the base are taken as guest accesses.
        if (base != nullptr && info.fault_address >= base_address &&
            info.fault_address - base_address < 0x100000000ull) {
            const unsigned long long offset = info.fault_address - base_address;
            // Flipping the top bit turns the offset into the guest's address: offset 0x1234 gives
            // 0x80001234, and offset 0x80000000 gives 0x00000000.
            std::fprintf(out, "  = N64 address 0x%08llX (rdram offset 0x%llX)", (offset & 0xFFFFFFFFull) ^ 0x80000000ull,
                         offset);
        }
        std::fprintf(out, "\n");
    }
    const uint64_t* r = info.registers;
    std::fprintf(out, "[brelk] rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\n", (unsigned long long)r[0],
                 (unsigned long long)r[1], (unsigned long long)r[2], (unsigned long long)r[3]);
    std::fprintf(out, "[brelk] rsi=%016llx rdi=%016llx rbp=%016llx rsp=%016llx\n", (unsigned long long)r[4],
                 (unsigned long long)r[5], (unsigned long long)r[6], (unsigned long long)r[7]);
    std::fprintf(out, "[brelk] r8 =%016llx r9 =%016llx r10=%016llx r11=%016llx\n", (unsigned long long)r[8],
                 (unsigned long long)r[9], (unsigned long long)r[10], (unsigned long long)r[11]);
    std::fprintf(out, "[brelk] r12=%016llx r13=%016llx r14=%016llx r15=%016llx\n", (unsigned long long)r[12],
                 (unsigned long long)r[13], (unsigned long long)r[14], (unsigned long long)r[15]);
    if (rdram_base.load() != nullptr) std::fprintf(out, "[brelk] rdram base=%p\n", static_cast<const void*>(rdram_base.load()));
    std::fprintf(out, "[brelk] stack:\n");
    for (int i = 0; i < info.frame_count && info.frames[i] != nullptr; ++i) {
        std::fprintf(out, "  #%02d ", i);
        print_frame(out, reinterpret_cast<uintptr_t>(info.frames[i]));
    }
    std::fprintf(out, "[brelk] other threads:\n");
    platform::dump_other_threads(out, print_frame);
    print_trace(out);
    std::fprintf(out, "[brelk] ==== END CRASH ====\n");
    std::fflush(out);
}

// The report file: crash-YYYYMMDD-hhmmss.txt, or with -2, -3... when a report of the same
// second exists, so a second crash never overwrites the first.
std::FILE* open_report(std::filesystem::path& path) {
    const std::filesystem::path folder = log::folder();
    if (folder.empty()) return nullptr;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "crash-%04u%02u%02u-%02u%02u%02u", unsigned(local.tm_year + 1900),
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour), unsigned(local.tm_min),
                  unsigned(local.tm_sec));
    // The numbering relies on create_new_file failing for a name that exists. The suffixes run
    // from -2 to -99; if those fail too the result is null, while path still holds the last name
    // tried, so the caller must go by the returned pointer.
    for (int n = 1; n < 100; ++n) {
        path = folder / (std::string(stamp) + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".txt");
        if (std::FILE* file = platform::create_new_file(path)) return file;
    }
    return nullptr;
}

void report_crash(const platform::CrashInfo& info) {
    // exchange returns the old value, so the first crash sees false and goes on. Later ones see
    // true and sleep here for good, which keeps a second report out of the first.
    if (crashing.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::filesystem::path path;
    bool saved = false;
    if (std::FILE* file = open_report(path)) {
        write_report(file, info);
        std::fclose(file);
        saved = true;
    }
    // The file is written and closed first, so it is complete before the error box waits for the
    // user.
    write_report(stderr, info);
    if (saved) std::fprintf(stderr, "[brelk] crash report saved to %s\n", platform::printable_path(path).c_str());
    log::flush();
    if (message_box_allowed.load()) {
        std::string text = "Brelk 64: Rekindled crashed.";
        if (saved) text += "\n\nA report was saved to:\n" + platform::printable_path(path);
        // show_error_box is the fallback for when the system box reports failure.
        if (!platform::show_system_error_box("Brelk 64: Rekindled", text)) {
            show_error_box(text, nullptr);
        }
    }
}

// Leading decimal digits; anything else reads as 0.
long long seconds_of(const char* value) { return std::strtoll(value, nullptr, 10); }

// Zero and negative values return at once. The steady clock keeps a change of the system time from
// moving the deadline. Long waits are split into sleeps of at most 24 hours: 30 hours become 24
// and then about 6.
void sleep_seconds(long long seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
    while (std::chrono::steady_clock::now() < until) {
        const auto left = until - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::hours(24)));
    }
}

// Gives null when the variable isn't set, when contained_file turns the name down or when fopen
// fails, so the caller has to test for it. An existing file is emptied.
std::FILE* open_diagnostic_file(const char* variable) {
    const char* name = std::getenv(variable);
    if (name == nullptr) return nullptr;
    const std::optional<std::filesystem::path> path = contained_file(log::folder(), name);
    if (!path) {
        std::fprintf(stderr, "[brelk] %s refused: \"%s\" is not a file name inside the logs folder\n", variable,
                     platform::escape_control_characters(name).c_str());
        return nullptr;
    }
    return std::fopen(path->string().c_str(), "w");
}

} // namespace

void install() {
    // The handler goes in before the timers start, so even a crash timer of 0 seconds finds it in
    // place.
    platform::install_crash_handler(report_crash);
    if (const char* value = std::getenv("BRELK_DUMP_AFTER")) {
        // Text that isn't a number reads as 0, which makes the dump come at once.
        const long long seconds = seconds_of(value);
        std::thread([seconds] {
            platform::set_current_thread_name("Dump timer");
            sleep_seconds(seconds);
            dump_threads(stderr);
        }).detach();
    }
    if (const char* value = std::getenv("BRELK_CRASH_AFTER")) {
        const long long seconds = seconds_of(value);
        std::thread([seconds] {
            platform::set_current_thread_name("Crash timer");
            sleep_seconds(seconds);
            std::fprintf(stderr, "[brelk] BRELK_CRASH_AFTER: crashing on purpose\n");
            platform::raise_access_violation();
        }).detach();
    }
}

void set_message_box_allowed(bool allowed) { message_box_allowed.store(allowed); }
// While the base is null, reports leave out the guest address and the base line.
void set_rdram_base(const uint8_t* base) { rdram_base.store(base); }

void init_trace() {
    trace_file = open_diagnostic_file("BRELK_TRACE_FILE");
    coverage_file = open_diagnostic_file("BRELK_COVERAGE_FILE");
    const char* trace = std::getenv("BRELK_TRACE");
    // A trace file switches tracing on by itself; without one, BRELK_TRACE must begin with 1.
    trace_enabled = trace_file != nullptr || (trace != nullptr && trace[0] == '1');
}

void print_trace(std::FILE* out) {
    if (!trace_enabled) return;
    const TraceRing& ring = trace_ring;
    std::fprintf(out, "[brelk] last %zu trace events on this thread (oldest first):\n", static_cast<std::size_t>(ring.count));
    for (uint32_t i = 0; i < ring.count; ++i) {
        // The oldest event is at head - count. The unsigned subtraction may wrap, which does no
        // harm because 256 divides 2^32: head 3 and count 5 give the slots 254, 255, 0, 1 and 2. A
        // count above 256 would repeat slots.
        const uint32_t slot = (ring.head - ring.count + i) % 256;
        std::fprintf(out, "  %s %s\n", ring.directions[slot] ? "<" : ">", ring.names[slot]);
    }
    // The trace file has its own buffer, so it is flushed here to bring it up to date with the
    // report.
    if (trace_file) std::fflush(trace_file);
}

void dump_threads(std::FILE* out) {
    std::lock_guard lock(dump_mutex);
    std::fprintf(out, "\n[brelk] ==== THREAD DUMP ====\n");
    platform::dump_other_threads(out, print_frame);
    std::fprintf(out, "[brelk] ==== END THREAD DUMP ====\n");
    std::fflush(out);
}

} // namespace brelk::crash
