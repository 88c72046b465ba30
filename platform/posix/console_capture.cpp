// Stream capture on POSIX: pipe and dup2, one pump thread per stream. Bytes leave a pipe only
// under its pump's lock, so a drain that takes the lock knows the pipe holds the rest.
#include "platform/console_capture.hpp"
#include "platform/thread.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// A drain waits this long for a pump that is writing out a chunk (a target that blocks).
constexpr auto drain_patience = std::chrono::seconds(2);

struct Pump {
    std::atomic<int> read_end{-1};  // non-blocking
    int target = -1;
    CaptureSink sink = nullptr;
    int stream = 0;
    std::timed_mutex forwarding;
};

// Never destroyed: the pumps outlive the static destructors of the exiting process.
Pump* const pumps = new Pump[2];

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Under the pump's lock: hands everything the pipe holds to the sink and the target. False once
// the pipe has no writer left or cannot be read.
bool forward_waiting(Pump& pump) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pump.read_end.load(), buffer, sizeof buffer);
        if (got > 0) {
            if (pump.sink) pump.sink(pump.stream, buffer, static_cast<std::size_t>(got));
            if (pump.target >= 0) write_all(pump.target, buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void pump_thread(Pump* pump) {
    set_current_thread_name(pump->stream == 0 ? "Log pump (out)" : "Log pump (err)");
    for (;;) {
        pollfd ready{pump->read_end.load(), POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::lock_guard lock(pump->forwarding);
        if (!forward_waiting(*pump)) return;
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
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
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

void drain_captured_streams() {
    for (int stream = 0; stream < 2; ++stream) {
        Pump& pump = pumps[stream];
        if (pump.read_end.load() < 0) continue;
        std::unique_lock lock(pump.forwarding, drain_patience);
        if (lock.owns_lock()) forward_waiting(pump);
    }
}

} // namespace platform
