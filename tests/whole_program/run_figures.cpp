// The figures' sampler of the test program.
#include "run_figures.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "brelk/input/game_clock.hpp"
#include "platform/resource_usage.hpp"
#include "platform/thread.hpp"

namespace brelk::whole_program {

namespace {

void print_figures(double time) {
    std::string line;
    char entry[64];
    for (const platform::ThreadTime& thread : platform::thread_cpu_times()) {
        // Only the id and the seconds pass through the fixed buffer; the name is joined as a
        // string, so its length can't cut the entry short.
        std::snprintf(entry, sizeof entry, "|%llu|%.3f;", static_cast<unsigned long long>(thread.id), thread.cpu_seconds);
        line += thread.name + entry;
    }
    std::fprintf(stderr, "[brelk] figures t=%.2f peak=%llu cpu=%s\n", time,
                 static_cast<unsigned long long>(platform::peak_memory_bytes()), line.c_str());
}

} // namespace

FigureSampler::FigureSampler() {
    thread_ = std::thread([this] {
        platform::set_current_thread_name(std::string_view("Figures"));
        double next = 1.0;
        while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double now = game_time();
            if (now < next) continue;
            print_figures(now);
            // Truncating gives the next whole second: 3.01 leads to 4.0. After a jump from 1.0 to
            // 4.3 one line is printed and 5.0 is next, so skipped seconds aren't made up.
            next = static_cast<double>(static_cast<long>(now)) + 1.0;
        }
    });
}

FigureSampler::~FigureSampler() {
    // Must come before the join, which otherwise waits for ever on the sampling loop.
    stop_ = true;
    thread_.join();
}

} // namespace brelk::whole_program
