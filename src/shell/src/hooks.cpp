// Game hooks: the raw cartridge read, debugging switches, the idle yield and widescreen.
#include "brelk/hooks.hpp"

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "brelk/config.hpp"
#include "brelk/services.hpp"
#include "brelk/shell.hpp"
#include "vesper/guest_memory.hpp"
#include "vesper/messages.hpp"
#include "vesper/threads.hpp"
#include "zirera/rom.hpp"
#include "zirera/runtime_state.hpp"

namespace {

// Implements the hooks that run() registers for the game. Each takes its arguments from the guest
// registers in ctx, reads and writes guest memory through rdram, and leaves its result in one of
// the two. Environment switches are read once and then kept. The widescreen hooks act when the
// aspect setting is "expand", and set_output_aspect supplies the ratio that rescale_screen_x
// divides by.
std::atomic<int> open_bus_warnings{0};
// Starts at 4:3, at which rescale_screen_x changes nothing until a real size is set.
std::atomic<float> output_aspect{4.0f / 3.0f};

uint32_t csr() {
#if defined(__x86_64__) || defined(_M_X64)
    return _mm_getcsr();
#else
    return 0;
#endif
}

const char* env_once_fixed_seed() {
    static const char* value = std::getenv("BRELK_FIXED_SEED");
    return value;
}
// Being set is what counts, so even the value "0" switches the log on.
bool fight_log() {
    static const bool on = std::getenv("BRELK_FIGHT_LOG") != nullptr;
    return on;
}
bool fight_force() {
    static const bool on = std::getenv("BRELK_FIGHT_FORCE") != nullptr;
    return on;
}

} // namespace

namespace brelk::hooks {

// The upper half is the low 16 bits of the address, the lower half the same plus 2: 0x1FF01234
// gives 0x12341236. The addition wraps within 16 bits.
uint32_t open_bus_value(uint32_t address) { return ((address + 2) & 0xFFFFu) | (address << 16); }

void override_rand_seed(uint8_t*, zirera_context* ctx) {
    if (const char* text = env_once_fixed_seed()) {
        // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal; unreadable text
        // gives 0.
        const uint32_t value = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
        std::fprintf(stderr, "[brelk] rand seed 0x%08X replaced by BRELK_FIXED_SEED=0x%08X\n",
                     static_cast<uint32_t>(ctx->r3), value);
        // Sign-extended, the way a 64-bit MIPS register holds a 32-bit value: 0x80000000 becomes
        // 0xFFFFFFFF80000000.
        ctx->r3 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
    }
    std::fprintf(stderr, "[brelk] main game thread MXCSR 0x%04X\n", csr());
}

void fight_meter_debug(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t record = static_cast<uint32_t>(ctx->r7);
    // Written before the log reads the same field, so a forced meter is logged as 100.0.
    if (fight_force()) vesper::write_u32(rdram, record + 0x2B0, std::bit_cast<uint32_t>(100.0f));
    if (fight_log()) {
        const float meter = std::bit_cast<float>(vesper::read_u32(rdram, record + 0x2B0));
        std::fprintf(stderr, "[brelk] fight meter: player struct %08X -> %.1f\n", record, meter);
    }
}

void fight_start_log(uint8_t*, zirera_context*) {
    if (fight_log()) std::fprintf(stderr, "[brelk] fight starts at t=%.2f\n", game_time());
}

// One pass of a loop in which the game waits for its scheduler to finish graphics tasks. On the
// console the spinning thread only let interrupts and higher threads in, and the wait was short;
// here a frame can take seconds (first shader compiles, a slow GPU), and a thread below the
// spinner whose queue fills up meanwhile would block the scheduler's reply for good: the spinner
// yields to every ready thread, as if it were blocked.
void idle_yield(uint8_t* rdram, zirera_context*) {
    // Gathers the six exception flags of this thread for the report in update_gfx.
    sticky_fpu_flags.fetch_or(csr() & 0x3Fu);
    vesper::wait_for_external_message_timeout(rdram, 1);
    // Tested after the wait, so an exit during it is noticed. The thread then sleeps for good
    // instead of returning into game code while the program ends.
    if (zirera::exited.load()) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    vesper::yield_to_ready_thread(rdram);
}

void widen_scissor(uint8_t* rdram, zirera_context* ctx) {
    if (!config::aspect_ratio_is_expand()) return;
    const uint32_t address = static_cast<uint32_t>(ctx->r3);
    uint32_t w0 = vesper::read_u32(rdram, address);
    uint32_t w1 = vesper::read_u32(rdram, address + 4);
    const uint32_t x0 = (w0 >> 12) & 0xFFF;
    const uint32_t x1 = (w1 >> 12) & 0xFFF;
    // Clamping before the shift keeps the edges within 0 and 1280. Coordinates are in quarter
    // pixels, so each side gains up to 12 pixels: 48 to 1232 becomes 0 to 1280, and 0 to 1280
    // stays as it is.
    const uint32_t new_x0 = std::max<uint32_t>(x0, 48) - 48;
    const uint32_t new_x1 = std::min<uint32_t>(x1, 1232) + 48;
    // Replaces just the x field; the command bits above and the y field below are kept.
    w0 = (w0 & ~(0xFFFu << 12)) | (new_x0 << 12);
    w1 = (w1 & ~(0xFFFu << 12)) | (new_x1 << 12);
    vesper::write_u32(rdram, address, w0);
    vesper::write_u32(rdram, address + 4, w1);
}

void rescale_screen_x(uint8_t* rdram, zirera_context* ctx) {
    if (!config::aspect_ratio_is_expand()) return;
    const float ratio = output_aspect.load() / 1.3333334f;
    if (!(ratio > 1.0f)) return;
    const uint32_t address = static_cast<uint32_t>(ctx->r29) + 0xFC;
    const int16_t x = static_cast<int16_t>(vesper::read_u16(rdram, address));
    // Pulls x towards the centre at 160. At 16:9 the ratio is about 1.333, so 170 gives 7.5, cut
    // to 7, and ends at 167; 150 ends at 153.
    const float scaled = (static_cast<float>(x) - 160.0f) / ratio;
    const int32_t t = static_cast<int32_t>(std::trunc(scaled));
    const int32_t result = std::clamp(t + 160, -32768, 32767);
    vesper::write_u16(rdram, address, static_cast<uint16_t>(static_cast<int16_t>(result)));
}

void set_output_aspect(uint32_t width, uint32_t height) {
    // A zero side, which would give a useless ratio, leaves the last one in place.
    if (width != 0 && height != 0) output_aspect.store(static_cast<float>(width) / static_cast<float>(height));
}

} // namespace brelk::hooks

extern "C" void osPiRawReadIo(uint8_t* rdram, zirera_context* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->r4);
    const uint32_t offset = address & 0x0FFFFFFFu;
    const std::span<const uint8_t> rom = zirera::get_rom();
    uint32_t value = 0;
    // All four bytes must lie inside the ROM: with a size of 0x100, offset 0xFC is read and 0xFD
    // gets the open-bus value.
    if (static_cast<uint64_t>(offset) + 4 > rom.size()) {
        value = brelk::hooks::open_bus_value(address);
        // Limits the warnings, as a game may repeat such reads endlessly.
        if (open_bus_warnings.load() < 16) {
            open_bus_warnings.fetch_add(1);
            std::fprintf(stderr, "[brelk] osPiRawReadIo past ROM end: devAddr %08X -> open bus %08X\n", address, value);
        }
    } else {
        // Built from single bytes in big-endian order, so the host's byte order does not matter:
        // 80 37 12 40 gives 0x80371240.
        value = (uint32_t(rom[offset]) << 24) | (uint32_t(rom[offset + 1]) << 16) | (uint32_t(rom[offset + 2]) << 8) |
                uint32_t(rom[offset + 3]);
    }
    vesper::write_u32(rdram, static_cast<uint32_t>(ctx->r5), value);
    // Reports success in both cases, an out-of-range read included.
    ctx->r2 = 0;
}
