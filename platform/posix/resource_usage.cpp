// POSIX resource figures: each thread's times and name from /proc/self/task (Linux), the peak
// resident set from getrusage.
#include "platform/resource_usage.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {

std::vector<ThreadTime> thread_cpu_times() {
    std::vector<ThreadTime> threads;
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ThreadTime thread;
        thread.id = std::strtoull(entry.path().filename().c_str(), nullptr, 10);
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, thread.name);
        // The fields after the name, which is in parentheses and may hold anything: utime and
        // stime are the 12th and 13th of them.
        std::ifstream stat_file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;  // the thread ended while we looked
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int k = 1; k <= 13 && fields >> field; ++k) {
            if (k == 12) user = std::strtoull(field.c_str(), nullptr, 10);
            if (k == 13) system = std::strtoull(field.c_str(), nullptr, 10);
        }
        thread.cpu_seconds = static_cast<double>(user + system) / ticks_per_second;
        threads.push_back(std::move(thread));
    }
    return threads;
}

std::uint64_t peak_memory_bytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes on Linux
}

} // namespace platform
