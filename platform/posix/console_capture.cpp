// Stream capture on POSIX: pipe and dup2, one pump thread per stream.
#include "platform/console_capture.hpp"
#include "platform/thread.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

struct Pump {
    std::atomic<int> read_end{-1};
    int target = -1;
    CaptureSink sink = nullptr;
    int stream = 0;
};
Pump pumps[2];

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void pump_thread(Pump* pump) {
    set_current_thread_name(pump->stream == 0 ? "Log pump (out)" : "Log pump (err)");
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(pump->read_end.load(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        if (pump->sink) pump->sink(pump->stream, buffer, static_cast<std::size_t>(got));
        if (pump->target >= 0) write_all(pump->target, buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

bool capture_standard_stream(int stream, bool, CaptureSink sink) {
    if (stream < 0 || stream > 1) return false;
    const int descriptor = stream + 1;
    int ends[2];
    if (::pipe(ends) != 0) return false;
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    Pump& pump = pumps[stream];
    pump.target = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    pump.sink = sink;
    pump.stream = stream;
    if (::dup2(ends[1], descriptor) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        if (pump.target >= 0) ::close(pump.target);
        pump.target = -1;
        return false;
    }
    ::close(ends[1]);
    pump.read_end.store(ends[0]);
    std::thread(pump_thread, &pump).detach();
    return true;
}

std::size_t captured_bytes_pending() {
    std::size_t total = 0;
    for (Pump& pump : pumps) {
        int fd = pump.read_end.load();
        int waiting = 0;
        if (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) total += static_cast<std::size_t>(waiting);
    }
    return total;
}

} // namespace platform
