// Fault handling on POSIX: signal handlers on an alternate stack, stacks from the unwinder.
#include "platform/crash_handler.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

CrashReporter crash_reporter = nullptr;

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
    crash.thread_id = static_cast<uint64_t>(::gettid());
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

void install_crash_handler(CrashReporter reporter) {
    crash_reporter = reporter;
    void* warm[1];
    ::backtrace(warm, 1);  // loads the unwinder now rather than inside a handler
    static std::vector<char> alternate(1 << 16);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) ::sigaction(signal_number, &action, nullptr);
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

void dump_other_threads(std::FILE* out, void (*)(std::FILE*, uintptr_t)) {
    // Other threads' stacks would need each thread to be interrupted; list them by id and name.
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return;
    const long self = static_cast<long>(::gettid());
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const long id = std::strtol(entry->d_name, nullptr, 10);
        if (id == self) continue;
        char name[64] = {};
        std::string comm = std::string("/proc/self/task/") + entry->d_name + "/comm";
        int fd = ::open(comm.c_str(), O_RDONLY);
        if (fd >= 0) {
            ssize_t got = ::read(fd, name, sizeof name - 1);
            ::close(fd);
            if (got > 0 && name[got - 1] == '\n') name[got - 1] = 0;
        }
        if (name[0]) std::fprintf(out, "[brelk] thread %ld \"%s\"\n", id, name);
        else std::fprintf(out, "[brelk] thread %ld\n", id);
    }
    ::closedir(tasks);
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

void show_system_error_box(const char*, const std::string&) {}

} // namespace platform
