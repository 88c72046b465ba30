// The clock of the diagnostic instruments and their reset for tests.
#include "instruments.hpp"

#include "brelk/devtools.hpp"
#include "brelk/input/game_clock.hpp"

namespace brelk {

namespace {
std::atomic<double (*)()> test_clock{nullptr};
} // namespace

double instruments::now() {
    double (*clock)() = test_clock.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : game_time();
}

void devtools::set_clock_for_tests(double (*clock)()) { test_clock.store(clock); }

void devtools::reset_for_tests() {
    detail::reset_display_list_instruments();
    detail::reset_memory_instruments();
    detail::reset_frame_log();
}

} // namespace brelk
