// What the process has used so far: the processor time of each of its threads, and its peak
// memory. For figures a run prints about itself, not for pacing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ThreadTime {
    std::uint64_t id = 0;     // the OS thread id
    std::string name;         // as the thread named itself (UTF-8), empty when unnamed
    double cpu_seconds = 0;   // user plus system time since the thread started
};

// Every thread of this process that is alive now. Empty where the OS gives no such list.
std::vector<ThreadTime> thread_cpu_times();
// The most memory the process has held in RAM at once (its peak resident set or working set),
// in bytes; 0 when the OS does not say.
std::uint64_t peak_memory_bytes();

} // namespace platform
