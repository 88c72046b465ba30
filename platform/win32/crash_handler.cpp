// Fault handling on Windows: the unhandled-exception filter, the debug-help stack walk and
// Toolhelp snapshots of the process's threads.
#include "platform/crash_handler.hpp"

#include "platform/dialogs.hpp"
#include "platform/text.hpp"

#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// Turns an unhandled exception into a CrashInfo for one installed callback, and supplies what a
// report is built from: module and symbol lookup, thread names, the other threads' stacks, a new
// file and an error box. install_crash_handler stores the callback and registers filter, which
// runs on the faulting thread, gathers code, registers and frames, then calls the callback. The
// filter, symbol_of and dump_other_threads share one symbol setup; walk_stack depends on it but
// does not start it, so its callers must.
CrashReporter crash_reporter = nullptr;
std::once_flag symbols_once;

// The once-flag lets each function that needs symbols call this first, in any order and from any
// thread. TRUE registers the modules loaded at that moment; with deferred loads, a module's
// symbols are read when first needed.
void init_symbols() {
    std::call_once(symbols_once, [] {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
        SymInitialize(GetCurrentProcess(), nullptr, TRUE);
    });
}

// A length of -1 makes the reported size count the terminating zero: "abc" gives 4, so the string
// gets 3 characters and the terminator lands on its own. Null, empty or failed input gives an
// empty string.
std::string narrow(const wchar_t* wide) {
    if (wide == nullptr || wide[0] == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

std::string thread_name_of(HANDLE thread) {
    // Looked up at run time: older systems lack it.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Resolved on the first call and kept, a null result included, so a system without the
    // function gives empty names.
    static const auto get_description = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR description = nullptr;
    if (get_description == nullptr || FAILED(get_description(thread, &description))) return {};
    std::string name = narrow(description);
    // The system allocated the description; narrow has made its own copy by now.
    LocalFree(description);
    return name;
}

// The context is taken by value because StackWalk64 changes it while unwinding, and the filter's
// caller still owns the original. Returns how many entries of frames were filled, at most
// max_frames.
int walk_stack(HANDLE thread, CONTEXT context, void** frames, int max_frames) {
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    int count = 0;
    while (count < max_frames) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), thread, &frame, &context, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
            break;
        }
        // A zero program counter marks the end of the chain and is not stored.
        if (frame.AddrPC.Offset == 0) break;
        frames[count++] = reinterpret_cast<void*>(frame.AddrPC.Offset);
    }
    return count;
}

LONG WINAPI filter(EXCEPTION_POINTERS* pointers) {
    init_symbols();
    CrashInfo crash;
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const CONTEXT* context = pointers->ContextRecord;
    crash.code = record->ExceptionCode;
    crash.instruction = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    // Only an access violation is read here: its first parameter is the kind of access, its second
    // the address touched.
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        crash.has_access = true;
        // The system passes 0 for a read, 1 for a write and 8 for blocked execution, so 8 is
        // stored as 2.
        crash.access_kind = record->ExceptionInformation[0] == 0 ? 0 : record->ExceptionInformation[0] == 1 ? 1 : 2;
        crash.fault_address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
    }
    // The array carries no names, so whoever prints crash.registers must follow this order: index
    // 6 is Rbp, 7 is Rsp, 8 is R8.
    const DWORD64 registers[16] = {context->Rax, context->Rbx, context->Rcx, context->Rdx, context->Rsi, context->Rdi,
                                   context->Rbp, context->Rsp, context->R8,  context->R9,  context->R10, context->R11,
                                   context->R12, context->R13, context->R14, context->R15};
    for (int i = 0; i < 16; ++i) crash.registers[i] = registers[i];
    crash.thread_id = GetCurrentThreadId();
    crash.thread_name = thread_name_of(GetCurrentThread());
    // walk_stack may fill 48 entries, so crash.frames must hold at least that many.
    crash.frame_count = walk_stack(GetCurrentThread(), *context, crash.frames, 48);
    if (crash_reporter) crash_reporter(crash);
    // Ends the process without passing the exception on to the system's own error handling.
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void install_crash_handler(CrashReporter reporter) {
    // Stored before the filter is registered, so that a fault straight afterwards already finds
    // it. With a null reporter the filter still ends the process, but reports nothing.
    crash_reporter = reporter;
    SetUnhandledExceptionFilter(filter);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void raise_access_violation() {
    // Describes a write (1) to address 0, which the filter records as access_kind 1 and
    // fault_address 0.
    const ULONG_PTR parameters[2] = {1, 0};
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, parameters);
    // Reached only if a handler resumes execution after the raise, so the function never returns
    // to its caller.
    ExitProcess(EXCEPTION_ACCESS_VIOLATION);
}

std::string module_of(uintptr_t address, uintptr_t& base) {
    HMODULE module = nullptr;
    // Any address inside a module finds it. The reference count stays unchanged, so there is no
    // handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module)) {
        base = 0;
        return "?";
    }
    // A module handle is its load address, so address minus base gives the offset within the
    // module.
    base = reinterpret_cast<uintptr_t>(module);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::string name = narrow(path);
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string symbol_of(uintptr_t address, uintptr_t& displacement) {
    init_symbols();
    // The name runs on past the end of the structure, so the extra 256 bytes hold 255 characters
    // and the terminating zero.
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256] = {};
    SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 offset = 0;
    // On failure the name is empty and displacement keeps the caller's value.
    if (!SymFromAddr(GetCurrentProcess(), address, &offset, symbol)) return {};
    displacement = static_cast<uintptr_t>(offset);
    return symbol->Name;
}

void prepare_thread_for_faults() {}

void dump_other_threads(std::FILE* out, void (*print_frame)(std::FILE*, uintptr_t)) {
    init_symbols();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system, so other processes are filtered out.
        // The calling thread is skipped too, as suspending itself would stop the dump.
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE,
                                   entry.th32ThreadID);
        if (thread == nullptr) continue;
        const std::string name = thread_name_of(thread);
        std::fprintf(out, "[brelk] thread %lu", static_cast<unsigned long>(entry.th32ThreadID));
        if (!name.empty()) std::fprintf(out, " \"%s\"", name.c_str());
        std::fprintf(out, "\n");
        // Registers and stack hold still only while the thread is suspended, so the walk happens
        // before ResumeThread. A failed suspend returns -1 and must not be matched by a resume.
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_FULL;
            if (GetThreadContext(thread, &context)) {
                void* frames[24] = {};
                const int count = walk_stack(thread, context, frames, 24);
                for (int i = 0; i < count; ++i) {
                    std::fprintf(out, "  #%02d ", i);
                    print_frame(out, reinterpret_cast<uintptr_t>(frames[i]));
                }
            }
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

// Fails with nullptr if the name exists. Ownership moves from handle to descriptor to stream, and
// each failure closes the latest owner; closing the descriptor closes the handle as well.
std::FILE* create_new_file(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "w");
    if (stream == nullptr) _close(descriptor);
    return stream;
}

std::string current_thread_name() { return thread_name_of(GetCurrentThread()); }

bool show_system_error_box(const char* title, const std::string& text) {
    // Switched off, the box is reported instead: the caller has written its text already.
    if (!dialogs_allowed()) {
        std::fprintf(stderr, "[%s] error box not shown (%s is set)\n", title, no_dialogs_variable);
        std::fflush(stderr);
        return true;
    }
    // The texts are UTF-8 (a report path may hold any character): shown through the wide call.
    try {
        const std::u16string wide_text = utf8_to_utf16(text);
        const std::u16string wide_title = utf8_to_utf16(title);
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide_text.c_str()),
                    reinterpret_cast<const wchar_t*>(wide_title.c_str()), MB_OK | MB_ICONERROR | MB_TOPMOST);
    } catch (const win32::Utf8ConversionException&) {
        // Text that is not valid UTF-8 is still shown, its bytes read in the system's code page.
        MessageBoxA(nullptr, text.c_str(), title, MB_OK | MB_ICONERROR | MB_TOPMOST);
    }
    return true;
}

} // namespace platform
