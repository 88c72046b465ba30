// What the file operations share on every platform: their own error codes and the fault seam.
#include "platform/file.hpp"
#include "platform/file_faults.hpp"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// Provides the error category for file errors the system has no code for, and a switchable fault
// plan that makes chosen file calls fail. Once a plan is armed, intercept counts calls by kind and
// reports an error at the planned one, or also at those after it if the plan halts. One mutex
// guards the plan and its counters.
class FileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "platform file"; }
    std::string message(int code) const override {
        switch (static_cast<file_error>(code)) {
        case file_error::not_a_regular_file: return "not a regular file";
        }
        return "unknown file error";
    }
};

} // namespace

const std::error_category& file_category() {
    // A single object, because error categories are compared by address.
    static const FileCategory category;
    return category;
}

std::error_code make_error_code(file_error error) { return {static_cast<int>(error), file_category()}; }

} // namespace platform

namespace platform::file_faults {
namespace {

std::atomic<bool> armed{false};
std::mutex mutex;
Plan plan;
Counts seen{};
bool has_fired = false;
bool halted = false;

} // namespace

void arm(const Plan& next) {
    std::lock_guard lock(mutex);
    plan = next;
    seen = {};
    has_fired = false;
    halted = false;
    armed.store(true, std::memory_order_relaxed);
}

// The counts and the fired flag stay readable until the next arm.
void disarm() {
    std::lock_guard lock(mutex);
    armed.store(false, std::memory_order_relaxed);
    halted = false;
}

Counts counts() {
    std::lock_guard lock(mutex);
    return seen;
}

bool fired() {
    std::lock_guard lock(mutex);
    return has_fired;
}

bool intercept(Call call, std::error_code& error) {
    if (!armed.load(std::memory_order_relaxed)) return false;
    std::lock_guard lock(mutex);
    // Asked again under the lock, since disarm may have run after the first, unlocked test.
    if (!armed.load(std::memory_order_relaxed)) return false;
    const int count = ++seen[static_cast<std::size_t>(call)];
    // Occurrences count from 1, per kind of call: 3 fails the third.
    if (!halted && call == plan.call && count == plan.occurrence) {
        has_fired = true;
        halted = plan.halt;
        error = std::make_error_code(plan.error);
        return true;
    }
    if (halted) {
        error = std::make_error_code(std::errc::io_error);
        return true;
    }
    return false;
}

} // namespace platform::file_faults
