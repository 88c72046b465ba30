// Test seam of the file operations: every system call they make to change a file (create,
// write, flush, close, rename, folder flush, remove) and every read passes here first, so a
// test can make a chosen call fail, or stop every call from a chosen one on, leaving the files
// as a process killed at that point leaves them. Unarmed it costs one relaxed load per call.
#pragma once
#include <array>
#include <cstddef>
#include <system_error>

namespace platform::file_faults {

enum class Call : std::size_t { Create, Write, Flush, Close, Rename, FolderFlush, Remove, Read, count };

struct Plan {
    Call call = Call::Create;
    int occurrence = 0;  // the n-th such call after arming (1 = the first); 0 never fires
    // Instead of failing one call: that call and every later one are skipped and fail, as if
    // the process had been killed just before it.
    bool halt = false;
    std::errc error = std::errc::io_error;
};

using Counts = std::array<int, static_cast<std::size_t>(Call::count)>;

// Arms the plan and resets the counts; disarm() ends faults (the counts stay readable).
void arm(const Plan& plan);
void disarm();
// Calls seen since arming, by kind; and whether the planned fault has fired.
Counts counts();
bool fired();

// For the implementations: true when the call must not be made; `error` then holds its error.
bool intercept(Call call, std::error_code& error);

} // namespace platform::file_faults
