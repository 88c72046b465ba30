// Crash reports, thread dumps, the diagnostic timers and the per-thread trace ring.
#pragma once
#include <cstdint>
#include <cstdio>

namespace brelk::crash {

struct TraceRing {
    const char* names[256];
    uint8_t directions[256];
    uint32_t head;
    uint32_t count;
};

void install();
void set_message_box_allowed(bool allowed);
void set_rdram_base(const uint8_t* base);
void init_trace();
void print_trace(std::FILE* out);
void dump_threads(std::FILE* out);

} // namespace brelk::crash
