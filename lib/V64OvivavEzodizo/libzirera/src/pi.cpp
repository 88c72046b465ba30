// Cartridge DMA: ROM and save-memory transfers into and out of guest memory.
#include "zirera/pi.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "vesper/error_handling.hpp"
#include "vesper/messages.hpp"
#include "zirera/rom.hpp"
#include "zirera/save.hpp"

namespace zirera {

namespace {

constexpr uint32_t guest_base = 0x80000000;
constexpr uint64_t guest_window_end = 0xA0000000;
constexpr uint32_t rom_base = 0x10000000;
constexpr uint32_t save_base = 0x08000000;

// Staging for save-memory transfers; only the running game thread uses it.
std::vector<uint8_t> pi_scratch;

// Refuses a guest range that leaves the usable guest window: nothing may be written or read
// outside it.
void check_guest_range(uint64_t address, uint64_t size, const char* function) {
    if (address >= guest_base && address + size <= guest_window_end) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof(text),
                  "PI DMA of 0x%llX bytes at guest address 0x%08llX lies outside guest memory (0x80000000-0x9FFFFFFF)",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(address));
    vesper::error_handling::message_box(text);
    vesper::error_handling::quick_exit(__FILE__, __LINE__, function, 1);
}

uint8_t open_bus_byte(uint32_t physical_addr) {
    uint32_t word = pi_open_bus_word(physical_addr & ~3u);
    return static_cast<uint8_t>(word >> (24 - 8 * (physical_addr & 3)));
}

// Big-endian device bytes to guest memory: byte i lands at (dram + i) XOR 3. Once the guest
// address is word-aligned, whole words are byte-swapped, two per step.
void copy_to_guest(uint8_t* rdram, uint32_t dram_addr, const uint8_t* source, uint64_t size) {
    uint64_t offset = dram_addr - guest_base;
    uint64_t i = 0;
    for (; i < size && ((offset + i) & 3) != 0; i++) {
        rdram[(offset + i) ^ 3] = source[i];
    }
    for (; i + 8 <= size; i += 8) {
        uint64_t pair;
        std::memcpy(&pair, source + i, 8);
        pair = std::rotl(__builtin_bswap64(pair), 32);
        std::memcpy(rdram + offset + i, &pair, 8);
    }
    for (; i + 4 <= size; i += 4) {
        uint32_t word;
        std::memcpy(&word, source + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(rdram + offset + i, &word, 4);
    }
    for (; i < size; i++) {
        rdram[(offset + i) ^ 3] = source[i];
    }
}

void copy_from_guest(const uint8_t* rdram, uint32_t dram_addr, uint8_t* destination, uint64_t size) {
    uint64_t offset = dram_addr - guest_base;
    for (uint64_t i = 0; i < size; i++) {
        destination[i] = rdram[(offset + i) ^ 3];
    }
}

// The ROM part of a transfer comes from the ROM buffer; whatever lies past the ROM's end is
// the open bus.
void copy_rom_to_guest(uint8_t* rdram, uint32_t dram_addr, uint32_t physical_addr, uint64_t size) {
    std::span<const uint8_t> image = get_rom();
    uint64_t rom_offset = physical_addr - rom_base;
    uint64_t from_rom = rom_offset < image.size() ? std::min<uint64_t>(size, image.size() - rom_offset) : 0;
    if (from_rom != 0) {
        copy_to_guest(rdram, dram_addr, image.data() + rom_offset, from_rom);
    }
    uint64_t offset = dram_addr - guest_base;
    for (uint64_t i = from_rom; i < size; i++) {
        rdram[(offset + i) ^ 3] = open_bus_byte(static_cast<uint32_t>(physical_addr + i));
    }
}

} // namespace

void read_rom(uint8_t* rdram, uint64_t ram_addr, uint32_t physical_addr, uint64_t size) {
    // Guest addresses arrive sign-extended to 64 bits; anything else is outside the window.
    bool sign_extended = static_cast<int64_t>(ram_addr) == static_cast<int32_t>(ram_addr);
    uint64_t address = sign_extended ? static_cast<uint32_t>(ram_addr) : ram_addr;
    check_guest_range(address, size, "read_rom");
    copy_rom_to_guest(rdram, static_cast<uint32_t>(address), physical_addr, size);
}

} // namespace zirera

extern "C" void do_dma(uint8_t* rdram, uint32_t mq_addr, uint32_t dram_addr, uint32_t physical_addr, uint32_t size,
                       int32_t direction) {
    using namespace zirera;
    if (physical_addr >= rom_base) {
        if (direction != 0) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        check_guest_range(dram_addr, size, "do_dma");
        copy_rom_to_guest(rdram, dram_addr, physical_addr, size);
    } else if (physical_addr >= save_base) {
        if (!sram_allowed()) {
            vesper::error_handling::message_box("Attempted to use SRAM saving with other save type");
            vesper::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
        }
        check_guest_range(dram_addr, size, "do_dma");
        uint32_t offset = physical_addr - save_base;
        pi_scratch.resize(size);
        if (direction == 0) {
            save_read(pi_scratch.data(), offset, size);
            copy_to_guest(rdram, dram_addr, pi_scratch.data(), size);
        } else {
            copy_from_guest(rdram, dram_addr, pi_scratch.data(), size);
            save_write(pi_scratch.data(), offset, size);
        }
    } else {
        std::fprintf(stderr,
                     direction == 0 ? "[WARN] PI DMA read from unknown region, phys address 0x%08X\n"
                                    : "[WARN] PI DMA write to unknown region, phys address 0x%08X\n",
                     physical_addr);
        return;
    }
    vesper::enqueue_external_message(mq_addr, 0, false, vesper::kind_pi);
}

namespace {

uint32_t guest_word(const uint8_t* rdram, uint64_t address) {
    uint32_t word;
    std::memcpy(&word, rdram + (static_cast<uint32_t>(address) - 0x80000000u), 4);
    return word;
}

} // namespace

// a2 = direction, a3 = device address, sp+0x10 = guest address, sp+0x14 = size,
// sp+0x18 = message queue. Every device address is taken as a ROM offset.
extern "C" void os_start_pi_dma(uint8_t* rdram, zirera_context* ctx) {
    int32_t direction = static_cast<int32_t>(ctx->r6);
    uint32_t device_addr = static_cast<uint32_t>(ctx->r7);
    uint64_t sp = ctx->r29;
    uint32_t dram_addr = guest_word(rdram, sp + 0x10);
    uint32_t size = guest_word(rdram, sp + 0x14);
    uint32_t mq_addr = guest_word(rdram, sp + 0x18);
    do_dma(rdram, mq_addr, dram_addr, (device_addr & 0x0FFFFFFF) | 0x10000000, size, direction);
    ctx->r2 = 0;
}

// The game's code creates its PI manager directly; the host serves DMA without one.
extern "C" void os_create_pi_manager(uint8_t* rdram, zirera_context* ctx) {}
