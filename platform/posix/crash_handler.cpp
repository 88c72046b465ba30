// Fault handling on POSIX: signal handlers on an alternate stack, stacks from the unwinder.
// Other threads' stacks are taken by the threads themselves: each is sent a real-time signal
// whose handler records its own backtrace into a preallocated slot.
#include "platform/crash_handler.hpp"
#include "platform/thread.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

CrashReporter crash_reporter = nullptr;

// Room for the fault handler and the report it writes, on every thread that has one.
constexpr std::size_t alternate_stack_size = 128 * 1024;

// The calling thread's signal stack, released when the thread ends.
struct AlternateStack {
    void* memory = nullptr;
    ~AlternateStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AlternateStack alternate_stack;

// A request for one thread's stack. The dumping thread sets `thread` and the state `asked`;
// the thread's own handler moves it to `taking`, records its frames and sets `taken`. A request
// nobody took is withdrawn by moving it back to `free`; a slot left in `taking` is not reused.
enum SlotState : int { slot_free, slot_asked, slot_taking, slot_taken };

constexpr int max_threads = 256;
constexpr int max_frames = 24;      // frames shown per thread
constexpr int handler_frames = 4;   // room for a signal handler's own frames, not shown

struct StackSlot {
    std::atomic<int> state{slot_free};
    std::atomic<long> thread{0};
    int first = 0;                  // the interrupted frame
    int count = 0;
    void* frames[max_frames + handler_frames] = {};
};

StackSlot stack_slots[max_threads];
std::atomic<long> dump_owner{0};    // the thread collecting stacks, 0 when none
int stack_signal = 0;               // the request signal, 0 until installed

// How long a dump waits for the threads to answer.
constexpr long answer_timeout_ms = 1000;

long own_thread_id() { return static_cast<long>(current_thread_id()); }

// A backtrace taken in a signal handler starts with the handler and the signal return frame;
// the index of the frame at the interrupted instruction, where the thread's own stack begins.
int interrupted_frame(void* const* frames, int count, const void* raw_context) {
#if defined(__x86_64__)
    const auto instruction =
        reinterpret_cast<void*>(static_cast<const ucontext_t*>(raw_context)->uc_mcontext.gregs[REG_RIP]);
    for (int i = 0; i < count && i < handler_frames; ++i) {
        if (frames[i] == instruction) return i;
    }
#else
    (void)raw_context;
#endif
    return count > 1 ? 1 : 0;  // at least this handler's own frame
}

void on_stack_request(int, siginfo_t* info, void* raw_context) {
    // Only requests from this process count; a stray signal from outside is ignored.
    if (info->si_code != SI_TKILL || info->si_pid != ::getpid()) return;
    const int saved_errno = errno;
    const long self = own_thread_id();
    for (StackSlot& slot : stack_slots) {
        if (slot.thread.load(std::memory_order_acquire) != self) continue;
        int expected = slot_asked;
        if (!slot.state.compare_exchange_strong(expected, slot_taking, std::memory_order_acq_rel)) continue;
        const int count = ::backtrace(slot.frames, max_frames + handler_frames);
        const int first = interrupted_frame(slot.frames, count, raw_context);
        slot.first = first;
        slot.count = count;
        slot.state.store(slot_taken, std::memory_order_release);
        break;
    }
    errno = saved_errno;
}

// Appends the decimal digits of `value` at `out`; returns the end.
char* put_decimal(char* out, long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The thread ids of this process, read without allocating; -1 when they cannot be read.
int list_threads(long* ids, int capacity) {
    const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    alignas(8) char buffer[2048];
    int n = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) break;
        // Each record: 64-bit inode, 64-bit offset, 16-bit record length, type byte, name.
        for (long at = 0; at + 19 < got;) {
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            at += length;
            if (length == 0) break;
            long id = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c) id = id * 10 + (*c - '0');
            if (id > 0 && n < capacity) ids[n++] = id;
        }
    }
    ::close(fd);
    return n;
}

// The name of thread `id` of this process into `name`; empty when it has none.
void read_thread_name(long id, char* name, std::size_t size) {
    char path[64] = "/proc/self/task/";
    char* end = put_decimal(path + std::strlen(path), id);
    std::memcpy(end, "/comm", 6);
    name[0] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t got = ::read(fd, name, size - 1);
    ::close(fd);
    if (got <= 0) return;
    name[got] = 0;
    if (name[got - 1] == '\n') name[got - 1] = 0;
}

long elapsed_ms(const timespec& since) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Takes the right to collect stacks; waits a while for a dump running on another thread.
bool begin_collecting(long self) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        long expected = 0;
        if (dump_owner.compare_exchange_strong(expected, self)) return true;
        // The owner is this thread when it faulted while dumping: it cannot finish that dump.
        if (expected == self || elapsed_ms(start) >= answer_timeout_ms) return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// The Windows codes the report names, so both systems describe a fault alike.
uint32_t code_of(int signal_number, int signal_code) {
    switch (signal_number) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return 0xC000001Du;
    case SIGTRAP: return 0x80000003u;
    case SIGFPE:
        if (signal_code == FPE_INTDIV) return 0xC0000094u;
        if (signal_code == FPE_INTOVF) return 0xC0000095u;
        if (signal_code == FPE_FLTDIV) return 0xC000008Eu;
        return 0xC0000090u;
    default: return 0;
    }
}

const char* name_of(int signal_number) {
    switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void on_fault(int signal_number, siginfo_t* info, void* raw_context) {
    CrashInfo crash;
    crash.code = code_of(signal_number, info->si_code);
    crash.signal_name = name_of(signal_number);
    crash.thread_id = current_thread_id();
    crash.thread_name = current_thread_name();
#if defined(__x86_64__)
    const ucontext_t* context = static_cast<const ucontext_t*>(raw_context);
    const greg_t* g = context->uc_mcontext.gregs;
    const int order[16] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) crash.registers[i] = static_cast<uint64_t>(g[order[i]]);
    crash.instruction = static_cast<uintptr_t>(g[REG_RIP]);
    if (signal_number == SIGSEGV || signal_number == SIGBUS) {
        crash.has_access = true;
        const uint64_t error = static_cast<uint64_t>(g[REG_ERR]);
        crash.access_kind = (error & 0x10) ? 2 : (error & 0x2) ? 1 : 0;
        crash.fault_address = reinterpret_cast<uintptr_t>(info->si_addr);
    }
#else
    (void)raw_context;
    crash.instruction = reinterpret_cast<uintptr_t>(info->si_addr);
#endif
    crash.frame_count = ::backtrace(crash.frames, 48);
    // The stack starts at the faulting instruction, without this handler and the signal frame.
    const int first = interrupted_frame(crash.frames, crash.frame_count, raw_context);
    std::memmove(crash.frames, crash.frames + first, sizeof(void*) * static_cast<std::size_t>(crash.frame_count - first));
    crash.frame_count -= first;
    if (crash_reporter) crash_reporter(crash);
    // End with the default action of the signal, so the parent sees the fault.
    ::signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

} // namespace

void prepare_thread_for_faults() {
    if (alternate_stack.memory != nullptr) return;
    void* memory = std::malloc(alternate_stack_size);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = alternate_stack_size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    alternate_stack.memory = memory;
}

void install_crash_handler(CrashReporter reporter) {
    crash_reporter = reporter;
    void* warm[1];
    ::backtrace(warm, 1);  // loads the unwinder now rather than inside a handler
    prepare_thread_for_faults();
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) ::sigaction(signal_number, &action, nullptr);
    // The stack request: restarted calls keep the interrupted threads' work undisturbed.
    struct sigaction request {};
    request.sa_sigaction = on_stack_request;
    request.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&request.sa_mask);
    const int chosen = SIGRTMIN + 6;
    if (chosen <= SIGRTMAX && ::sigaction(chosen, &request, nullptr) == 0) stack_signal = chosen;
}

void raise_access_violation() {
    volatile int* null_address = nullptr;
    *null_address = 0;
    std::abort();
}

std::string module_of(uintptr_t address, uintptr_t& base) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) {
        base = 0;
        return "?";
    }
    base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    const char* name = info.dli_fname;
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

std::string symbol_of(uintptr_t address, uintptr_t& displacement) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_sname == nullptr) return {};
    displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    return info.dli_sname;
}

void dump_other_threads(std::FILE* out, void (*print_frame)(std::FILE*, uintptr_t)) {
    // Runs inside the fault handler too: nothing here allocates or takes a lock.
    long ids[max_threads];
    const int count = list_threads(ids, max_threads);
    if (count < 0) return;
    const long self = own_thread_id();
    const pid_t process = ::getpid();
    enum Outcome : signed char { not_asked, asked, ended };
    short slot_of[max_threads];
    Outcome outcome[max_threads];
    const bool collecting = stack_signal != 0 && begin_collecting(self);
    int next_slot = 0;
    for (int i = 0; i < count; ++i) {
        outcome[i] = not_asked;
        slot_of[i] = -1;
        if (!collecting || ids[i] == self) continue;
        while (next_slot < max_threads && stack_slots[next_slot].state.load() == slot_taking) ++next_slot;
        if (next_slot == max_threads) continue;
        StackSlot& slot = stack_slots[next_slot];
        slot.count = 0;
        slot.thread.store(ids[i], std::memory_order_release);
        slot.state.store(slot_asked, std::memory_order_release);
        if (::syscall(SYS_tgkill, process, ids[i], stack_signal) == 0) {
            outcome[i] = asked;
        } else {
            slot.state.store(slot_free);
            slot.thread.store(0);
            outcome[i] = errno == ESRCH ? ended : not_asked;
        }
        slot_of[i] = static_cast<short>(next_slot++);
    }
    if (collecting) {
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            bool waiting = false;
            for (int i = 0; i < count && !waiting; ++i) {
                if (outcome[i] != asked) continue;
                const int state = stack_slots[slot_of[i]].state.load(std::memory_order_acquire);
                waiting = state == slot_asked || state == slot_taking;
            }
            if (!waiting || elapsed_ms(start) >= answer_timeout_ms) break;
            const timespec pause{0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    for (int i = 0; i < count; ++i) {
        if (ids[i] == self) continue;
        char name[64];
        read_thread_name(ids[i], name, sizeof name);
        if (name[0]) std::fprintf(out, "[brelk] thread %ld \"%s\"\n", ids[i], name);
        else std::fprintf(out, "[brelk] thread %ld\n", ids[i]);
        if (outcome[i] != asked) {
            if (outcome[i] == ended) std::fprintf(out, "  (no stack: the thread has ended)\n");
            else std::fprintf(out, "  (no stack: not collected)\n");
            continue;
        }
        StackSlot& slot = stack_slots[slot_of[i]];
        int expected = slot_asked;
        if (slot.state.compare_exchange_strong(expected, slot_free)) {
            std::fprintf(out, "  (no stack: the thread did not answer)\n");
        } else if (expected == slot_taken) {
            const int end = slot.count < slot.first + max_frames ? slot.count : slot.first + max_frames;
            for (int frame = slot.first; frame < end && slot.frames[frame] != nullptr; ++frame) {
                std::fprintf(out, "  #%02d ", frame - slot.first);
                print_frame(out, reinterpret_cast<uintptr_t>(slot.frames[frame]));
            }
            slot.state.store(slot_free, std::memory_order_release);
        } else {
            std::fprintf(out, "  (no stack: the thread did not finish its answer)\n");
            continue;  // still `taking`: the slot stays out of use
        }
        slot.thread.store(0, std::memory_order_release);
    }
    if (collecting) dump_owner.store(0, std::memory_order_release);
}

std::FILE* create_new_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) ::close(fd);
    return file;
}

std::string current_thread_name() {
    char name[64] = {};
    if (::prctl(PR_GET_NAME, name) != 0) return {};
    return name;
}

bool show_system_error_box(const char*, const std::string&) { return false; }

} // namespace platform
