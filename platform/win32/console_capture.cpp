// Stream capture on Windows: a named pipe per stream, read by an overlapped pump thread.
#include "platform/console_capture.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace platform {
namespace {

struct Pump {
    HANDLE pipe = nullptr;
    HANDLE target = nullptr;
    CaptureSink sink = nullptr;
    int stream = 0;
};
Pump pumps[2];
bool console_tried = false;
bool console_ready = false;

DWORD WINAPI pump_thread(void* raw) {
    Pump* pump = static_cast<Pump*>(raw);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[4096];
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD got = 0;
        if (!ReadFile(pump->pipe, buffer, sizeof buffer, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) break;
        if (!GetOverlappedResult(pump->pipe, &overlapped, &got, TRUE) || got == 0) break;
        if (pump->sink) pump->sink(pump->stream, buffer, got);
        if (pump->target) {
            DWORD written = 0;
            WriteFile(pump->target, buffer, got, &written, nullptr);
        }
    }
    CloseHandle(event);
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
    HANDLE thread = CreateThread(nullptr, 0, pump_thread, &pump, 0, nullptr);
    if (thread) {
        using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
        const auto set_description = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
        if (set_description) set_description(thread, stream == 0 ? L"Log pump (stdout)" : L"Log pump (stderr)");
        CloseHandle(thread);
    }
    return true;
}

std::size_t captured_bytes_pending() {
    std::size_t total = 0;
    for (Pump& pump : pumps) {
        DWORD waiting = 0;
        if (pump.pipe && PeekNamedPipe(pump.pipe, nullptr, 0, nullptr, &waiting, nullptr)) total += waiting;
    }
    return total;
}

} // namespace platform
