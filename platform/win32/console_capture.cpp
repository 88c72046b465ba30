// Stream capture on Windows: a named pipe per stream, read by an overlapped pump thread. A drain
// asks the pump to cancel its pending read and empty the pipe, so that the pump alone reads the
// pipe and a read that took bytes is always finished before the drain returns.
#include "platform/console_capture.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace platform {
namespace {

// A drain waits this long for a pump that is writing out a chunk (a target that blocks).
constexpr DWORD drain_patience_ms = 2000;

struct Pump {
    HANDLE pipe = nullptr;
    HANDLE target = nullptr;
    CaptureSink sink = nullptr;
    int stream = 0;
    HANDLE drain_request = nullptr;  // auto-reset, set by a drain
    HANDLE drained = nullptr;        // auto-reset, set by the pump once the pipe is empty
    std::atomic<bool> running{false};
};
// Never destroyed: the pumps outlive the static destructors of the exiting process.
Pump* const pumps = new Pump[2];
std::timed_mutex* const drain_mutex = new std::timed_mutex;
bool console_tried = false;
bool console_ready = false;

void forward(Pump& pump, const char* data, DWORD size) {
    if (size == 0) return;
    if (pump.sink) pump.sink(pump.stream, data, size);
    if (pump.target) {
        DWORD written = 0;
        WriteFile(pump.target, data, size, &written, nullptr);
    }
}

// One overlapped read to its end. False when the pipe failed (broken: no writer is left).
bool read_to_end(Pump& pump, char* buffer, DWORD size, HANDLE event, DWORD& got, bool cancel_when_asked) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    got = 0;
    if (!ReadFile(pump.pipe, buffer, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) return false;
    if (cancel_when_asked) {
        HANDLE waits[2] = {event, pump.drain_request};
        // A drain stops the wait for new bytes; the read then ends with what it took, if anything.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            CancelIoEx(pump.pipe, &overlapped);
            SetEvent(pump.drain_request);  // seen again by the caller
        }
    }
    if (GetOverlappedResult(pump.pipe, &overlapped, &got, TRUE)) return true;
    got = 0;
    return GetLastError() == ERROR_OPERATION_ABORTED;
}

DWORD WINAPI pump_thread(void* raw) {
    Pump& pump = *static_cast<Pump*>(raw);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[4096];
    bool open = event != nullptr;
    while (open) {
        DWORD got = 0;
        open = read_to_end(pump, buffer, sizeof buffer, event, got, true);
        forward(pump, buffer, got);
        if (WaitForSingleObject(pump.drain_request, 0) != WAIT_OBJECT_0) continue;
        // Asked to drain: what the pipe holds now is read without waiting for more.
        DWORD waiting = 0;
        while (open && PeekNamedPipe(pump.pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            open = read_to_end(pump, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, event, got, false);
            forward(pump, buffer, got);
        }
        SetEvent(pump.drained);
    }
    pump.running.store(false);
    SetEvent(pump.drained);
    if (event != nullptr) CloseHandle(event);
    return 0;
}

HANDLE inherited_target(DWORD kind, bool console) {
    HANDLE standard = GetStdHandle(kind);
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE && GetFileType(standard) != FILE_TYPE_UNKNOWN) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return copy;
        }
    }
    if (!console) return nullptr;
    if (!console_tried) {
        console_tried = true;
        console_ready = AttachConsole(ATTACH_PARENT_PROCESS) || AllocConsole();
    }
    if (!console_ready) return nullptr;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    return out == INVALID_HANDLE_VALUE ? nullptr : out;
}

} // namespace

bool capture_standard_stream(int stream, bool console, CaptureSink sink) {
    if (stream < 0 || stream > 1) return false;
    const DWORD kind = stream == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    std::FILE* file = stream == 0 ? stdout : stderr;
    const int standard_number = stream + 1;
    Pump& pump = pumps[stream];
    pump.target = inherited_target(kind, console);
    pump.sink = sink;
    pump.stream = stream;

    const std::wstring name = L"\\\\.\\pipe\\brelk-log-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(stream);
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return false;
    HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        CloseHandle(server);
        return false;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(client), _O_WRONLY | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(client);
        CloseHandle(server);
        return false;
    }
    if (_fileno(file) < 0) {
        std::FILE* reopened = nullptr;
        freopen_s(&reopened, "NUL", "w", file);
    }
    _dup2(descriptor, _fileno(file));
    if (_fileno(file) != standard_number) _dup2(descriptor, standard_number);
    _close(descriptor);
    std::setvbuf(file, nullptr, _IONBF, 0);
    SetStdHandle(kind, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    pump.pipe = server;
    pump.drain_request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pump.drained = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    pump.running.store(pump.drain_request != nullptr && pump.drained != nullptr);
    HANDLE thread = pump.running.load() ? CreateThread(nullptr, 0, pump_thread, &pump, 0, nullptr) : nullptr;
    if (thread == nullptr) pump.running.store(false);
    if (thread) {
        using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
        const auto set_description = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
        if (set_description) set_description(thread, stream == 0 ? L"Log pump (stdout)" : L"Log pump (stderr)");
        CloseHandle(thread);
    }
    return true;
}

void drain_captured_streams() {
    std::unique_lock lock(*drain_mutex, std::chrono::milliseconds(drain_patience_ms));
    if (!lock.owns_lock()) return;
    for (int stream = 0; stream < 2; ++stream) {
        Pump& pump = pumps[stream];
        if (!pump.running.load()) continue;
        ResetEvent(pump.drained);
        SetEvent(pump.drain_request);
        WaitForSingleObject(pump.drained, drain_patience_ms);
    }
}

} // namespace platform
